// Benchmark anchor: the same dialogue as the textbook writes it, with the console streams as
// they come (synchronised with C stdio, std::cout tied to std::cin) and operator>> into a short.
#include <iostream>
#include <limits>

namespace {

constexpr const char* MENU_TEXTS[] = {
    "\nMenu Choices:\n\n",          "1. Display the list of People\n",
    "2. Add a new person to the list\n", "3. Change a person's name\n",
    "4. Change a person's age\n",   "5. Change a person's GPA\n\n",
    "6. Quit this program\n\n",     "Enter your choice: ",
};

}  // namespace

int main() {
  // No base set: the prefix picks it, as the program does.
  std::cin.unsetf(std::ios_base::basefield);
  short choice = 0;
  for (;;) {
    for (const char* text : MENU_TEXTS) {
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
    if (choice >= 1 && choice <= 6) {
      return 0;
    }
    std::cout << "\n\n*** Invalid Choice: Please Reenter ***\n\n";
  }
}
