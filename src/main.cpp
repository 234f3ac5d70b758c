// Entry point: hands the console layer to the dialogue and turns how the dialogue ended into
// the exit status. Arguments are ignored.
#include "console.h"
#include "dialogue.h"

namespace {

constexpr int STATUS_CHOSEN = 0;
constexpr int STATUS_INPUT_ENDED = 1;
constexpr int STATUS_OUTPUT_FAILED = 1;

int exitStatus(DialogueEnd end) {
  switch (end) {
    case DialogueEnd::Chosen:
      return STATUS_CHOSEN;
    case DialogueEnd::InputEnded:
      return STATUS_INPUT_ENDED;
    case DialogueEnd::OutputFailed:
      break;
  }
  return STATUS_OUTPUT_FAILED;
}

}  // namespace

int main() {
  ConsoleBuf console(STANDARD_INPUT, STANDARD_OUTPUT);
  return exitStatus(runDialogue(console, console));
}
