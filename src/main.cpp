// Entry point: hands the console layer to the dialogue and turns how the dialogue ended into
// the exit status. Arguments are ignored.
#include <cstdlib>

#include "console.h"
#include "dialogue.h"

int main() {
  letBadDescriptorsFail();
  ConsoleBuf console(STANDARD_INPUT, STANDARD_OUTPUT);
  // An input that ended first and an output that failed both count as failure.
  return runDialogue(console, console) == DialogueEnd::Chosen ? EXIT_SUCCESS : EXIT_FAILURE;
}
