// What the program is expected to write, spelled out here rather than taken from the program
// so that a changed byte there shows, and the live conversations that both the in-process and
// the process harness play.
#ifndef ROSTER_DIALOGUE_TEXTS_H
#define ROSTER_DIALOGUE_TEXTS_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::string_view MENU =
    "\nMenu Choices:\n\n"
    "1. Display the list of People\n"
    "2. Add a new person to the list\n"
    "3. Change a person's name\n"
    "4. Change a person's age\n"
    "5. Change a person's GPA\n\n"
    "6. Quit this program\n\n"
    "Enter your choice: ";
inline constexpr std::string_view INVALID = "\n\n*** Invalid Choice: Please Reenter ***\n\n";
inline constexpr std::string_view PROMPT = "Enter your choice: ";

// The menu, then `invalid` rounds of message and menu.
inline std::string dialogue(int invalid) {
  std::string text(MENU);
  for (int round = 0; round < invalid; ++round) {
    text += INVALID;
    text += MENU;
  }
  return text;
}

// How many prompts `seen` holds: how far a live dialogue has come.
inline std::size_t promptsIn(std::string_view seen) {
  std::size_t found = 0;
  for (auto at = seen.find(PROMPT); at != std::string_view::npos; at = seen.find(PROMPT, at + 1)) {
    ++found;
  }
  return found;
}

// A line typed into a live dialogue once its prompt is out, and how many prompts have been
// shown in all once the program has read it. A text without a newline is handed over as it
// stands: a terminal's harness ends it with the end-of-file key, as a person would.
struct TypedLine {
  std::string_view text;
  std::size_t promptsAfter;
};

// A live dialogue: the program must have each prompt out while it waits for the next line,
// and the last line ends the run with a choice while the input is still open, so that a
// program that waits for a byte it does not need shows as one that does not end. Its output
// is dialogue(prompts - 1), for the last line's count of prompts.
struct Script {
  std::string_view name;
  std::span<const TypedLine> lines;
};

inline constexpr TypedLine LINES_LEFT_OVER[] = {
    {"08\n", 3},       // the 8 is left over once the octal 0 is read, and read next
    {"abc 5\n", 4},    // an unreadable entry takes the rest of its line with it
    {"\n", 4},         // a blank line brings no new prompt; it is read like any other
    {"   9 2x\n", 5},  // one invalid choice, then 2 ends the run
};
inline constexpr TypedLine A_FULL_ENTRY[] = {
    {"000000000000006", 1},  // 15 characters: complete, whatever may follow
};
inline constexpr Script SCRIPTS[] = {
    {"lines left over", LINES_LEFT_OVER},
    {"a full entry", A_FULL_ENTRY},
};

#endif
