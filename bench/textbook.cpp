// SPDX-FileCopyrightText: 2026 The roster authors
// SPDX-License-Identifier: MIT
// Benchmark anchor: the same dialogue as the textbook writes it, with the console streams as
// they come (synchronised with C stdio, std::cout tied to std::cin) and operator>> into a short.
#include <iostream>
#include <limits>

#include "dialogue.h"

int main() {
  // No base set: the prefix picks it, as the program does.
  std::cin.unsetf(std::ios_base::basefield);
  short choice = 0;
  for (;;) {
    for (const std::string_view text : MENU_TEXTS) {
      std::cout << text;
    }
    if (!(std::cin >> choice)) {
      if (std::cin.eof()) {
        return 1;
      }
      std::cin.clear();
      std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      choice = 0;
    }
    if (choice >= FIRST_CHOICE && choice <= LAST_CHOICE) {
      return 0;
    }
    std::cout << INVALID_CHOICE_TEXT;
  }
}
