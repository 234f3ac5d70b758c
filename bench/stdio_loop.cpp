// Benchmark anchor: the same dialogue in C stdio, fputs for each text and scanf for the choice.
#include <cstdio>

namespace {

constexpr const char* MENU_TEXTS[] = {
    "\nMenu Choices:\n\n",          "1. Display the list of People\n",
    "2. Add a new person to the list\n", "3. Change a person's name\n",
    "4. Change a person's age\n",   "5. Change a person's GPA\n\n",
    "6. Quit this program\n\n",     "Enter your choice: ",
};

}  // namespace

int main() {
  short choice = 0;
  for (;;) {
    for (const char* text : MENU_TEXTS) {
      (void)std::fputs(text, stdout);
    }
    const int got = std::scanf("%15hi", &choice);
    if (got == EOF) {
      return 1;
    }
    if (got == 0) {
      (void)std::scanf("%*[^\n]");
      choice = 0;
    }
    if (choice >= 1 && choice <= 6) {
      return 0;
    }
    (void)std::fputs("\n\n*** Invalid Choice: Please Reenter ***\n\n", stdout);
  }
}
