// Entry point: the console layer, handed to the dialogue as a pair of streams. Arguments are
// ignored.
#include <istream>
#include <ostream>

#include "console.h"
#include "menu.h"

int main() {
  ConsoleBuf console(STANDARD_INPUT, STANDARD_OUTPUT);
  std::istream in(&console);
  std::ostream out(&console);
  return runProgram(in, out);
}
