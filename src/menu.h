// The program's dialogue: the menu, the prompt and the check of each choice.
#ifndef ROSTER_MENU_H
#define ROSTER_MENU_H

#include <array>
#include <istream>
#include <ostream>
#include <string_view>

constexpr std::array<std::string_view, 8> MENU_TEXTS{
    "\nMenu Choices:\n\n",
    "1. Display the list of People\n",
    "2. Add a new person to the list\n",
    "3. Change a person's name\n",
    "4. Change a person's age\n",
    "5. Change a person's GPA\n\n",
    "6. Quit this program\n\n",
    "Enter your choice: ",
};
constexpr std::string_view INVALID_CHOICE_TEXT = "\n\n*** Invalid Choice: Please Reenter ***\n\n";

constexpr int FIRST_CHOICE = 1;
constexpr int LAST_CHOICE = 6;

constexpr int STATUS_CHOSEN = 0;
constexpr int STATUS_INPUT_ENDED = 1;
constexpr int STATUS_OUTPUT_FAILED = 1;

// The whole run: sets up the roster, then shows the menu until a choice from 1 to 6 is read.
// Returns the process exit status: STATUS_CHOSEN, STATUS_INPUT_ENDED when the input ends
// first, or STATUS_OUTPUT_FAILED once anything could not be written.
int runProgram(std::istream& in, std::ostream& out);

#endif
