// SPDX-FileCopyrightText: 2026 The roster authors
// SPDX-License-Identifier: MIT
// Benchmark anchor: the same dialogue in C stdio, fputs for each text and scanf for the choice.
#include <cstdio>

#include "dialogue.h"

int main() {
  short choice = 0;
  for (;;) {
    // The texts are string literals, so each view ends at a terminating zero.
    for (const std::string_view text : MENU_TEXTS) {
      (void)std::fputs(text.data(), stdout);  // NOLINT(bugprone-suspicious-stringview-data-usage)
    }
    const int got = std::scanf("%15hi", &choice);
    if (got == EOF) {
      return 1;
    }
    if (got == 0) {
      // Drops the rest of the line. Kept, not cast away, as a fortified scanf insists; where
      // the input ended instead, the next read says so.
      const int dropped = std::scanf("%*[^\n]");
      static_cast<void>(dropped);
      choice = 0;
    }
    if (choice >= FIRST_CHOICE && choice <= LAST_CHOICE) {
      return 0;
    }
    (void)std::fputs(
        INVALID_CHOICE_TEXT.data(),  // NOLINT(bugprone-suspicious-stringview-data-usage)
        stdout);
  }
}
