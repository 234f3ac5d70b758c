// SPDX-FileCopyrightText: 2026 The roster authors
// SPDX-License-Identifier: MIT
// The one model, for the C++ tests, of what the program writes for an input: its texts, spelled
// out here rather than taken from the program so that a changed byte there shows, and how they
// follow one another. It also holds the live conversations that both the in-process and the
// process harness play, and how a test shows a dialogue that is not the one it expected.
#ifndef ROSTER_DIALOGUE_TEXTS_H
#define ROSTER_DIALOGUE_TEXTS_H

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue.h"
#include "test_streams.h"

inline constexpr std::string_view MENU =
    "\nMenu Choices:\n\n"
    "1. Display the list of People\n"
    "2. Add a new person to the list\n"
    "3. Change a person's name\n"
    "4. Change a person's age\n"
    "5. Change a person's GPA\n\n"
    "6. Quit this program\n\n"
    "Enter your choice: ";
inline constexpr std::string_view PROMPT = "Enter your choice: ";

// The replies: what the program writes for an entry after which it asks again. A choice that
// ends the run has none.
inline constexpr std::string_view INVALID = "\n\n*** Invalid Choice: Please Reenter ***\n\n";

using Replies = std::vector<std::string_view>;

// What the program writes for an input that draws `replies`: the menu, then each reply
// followed by the menu again. How the run ends adds nothing.
inline std::string transcript(std::span<const std::string_view> replies) {
  std::string text(MENU);
  for (const std::string_view reply : replies) {
    text += reply;
    text += MENU;
  }
  return text;
}
inline std::string transcript(std::initializer_list<std::string_view> replies) {
  return transcript(std::span(replies.begin(), replies.size()));
}

// `count` times the same reply, for the long dialogues.
inline Replies repeated(std::string_view reply, std::size_t count) {
  Replies replies(count, reply);
  return replies;
}

// How many prompts `seen` holds: how far a live dialogue has come.
inline std::size_t promptsIn(std::string_view seen) {
  std::size_t found = 0;
  for (auto at = seen.find(PROMPT); at != std::string_view::npos; at = seen.find(PROMPT, at + 1)) {
    ++found;
  }
  return found;
}

// The last `count` bytes of `seen`, escaped: what a test had seen when it gave up waiting.
inline std::string tailOf(std::string_view seen, std::size_t count = 120) {
  return (seen.size() > count ? "..." : "") +
         escaped(seen.substr(seen.size() - std::min(seen.size(), count)));
}

// Whether a dialogue is the expected one; where it is not, the first byte at which the two
// differ, with some bytes on either side of it, rather than two long texts to compare by eye.
inline testing::AssertionResult sameText(std::string_view seen, std::string_view expected) {
  if (seen == expected) {
    return testing::AssertionSuccess();
  }
  std::size_t at = 0;
  while (at < seen.size() && at < expected.size() && seen[at] == expected[at]) {
    ++at;
  }
  constexpr std::size_t AROUND = 40;
  const std::size_t from = at - std::min(at, AROUND);
  return testing::AssertionFailure()
         << seen.size() << " bytes where " << expected.size()
         << " were expected, differing first at byte " << at << ", after \""
         << escaped(expected.substr(from, at - from)) << "\": \""
         << escaped(seen.substr(at, AROUND)) << "\" where \""
         << escaped(expected.substr(at, AROUND)) << "\" was expected";
}

// A line typed into a live dialogue once its prompt is out, and the replies that the program
// writes for it. A text without a newline is handed over as it stands: a terminal's harness
// ends it with the end-of-file key, as a person would.
struct TypedLine {
  std::string_view text;
  Replies replies;
};

// A live dialogue: the program must have each prompt out while it waits for the next line,
// and the last line ends the run with a choice while the input is still open, so that a
// program that waits for a byte it does not need shows as one that does not end.
struct Script {
  std::string_view name;
  std::vector<TypedLine> lines;

  // The replies drawn by the first `lines` lines: what the program has written once it has
  // read them is the transcript of these.
  Replies repliesAfter(std::size_t count) const {
    Replies replies;
    for (std::size_t line = 0; line < count; ++line) {
      replies.insert(replies.end(), lines[line].replies.begin(), lines[line].replies.end());
    }
    return replies;
  }
};

// Made when asked for: a table of vectors made before main could throw where nothing catches.
inline std::vector<Script> scripts() {
  return {
      {"lines left over",
       {
           // The 8 is left over once the octal 0 is read, and read next.
           {"08\n", {INVALID, INVALID}},
           // An unreadable entry takes the rest of its line with it.
           {"abc 5\n", {INVALID}},
           // A blank line brings no new prompt; it is read like any other.
           {"\n", {}},
           // One invalid choice, then 2 ends the run.
           {"   9 2x\n", {INVALID}},
       }},
      {"a full entry",
       {
           {"000000000000006", {}},  // 15 characters: complete, whatever may follow
       }},
  };
}

// DialogueEnd by its name in a failure, not as the bytes of an enum.
// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest looks for.
inline void PrintTo(DialogueEnd end, std::ostream* out) {
  switch (end) {
    case DialogueEnd::Chosen:
      *out << "Chosen";
      return;
    case DialogueEnd::InputEnded:
      *out << "InputEnded";
      return;
    case DialogueEnd::OutputFailed:
      *out << "OutputFailed";
      return;
  }
  *out << "DialogueEnd(" << static_cast<int>(end) << ")";
}

#endif
