// What the program is expected to write, spelled out here rather than taken from the program
// so that a changed byte there shows.
#ifndef ROSTER_DIALOGUE_TEXTS_H
#define ROSTER_DIALOGUE_TEXTS_H

#include <cstddef>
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

#endif
