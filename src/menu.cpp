// The menu loop.
#include "menu.h"

#include <cstdint>

#include "reader.h"
#include "roster.h"

namespace {

void write(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Writes out whatever is held back and turns any write that failed into the exit status.
int finish(std::ostream& out, int status) {
  out.flush();
  return out ? status : STATUS_OUTPUT_FAILED;
}

}  // namespace

int runProgram(std::istream& in, std::ostream& out) {
  Roster roster{};
  setUpRoster(roster);

  ByteSource input(*in.rdbuf(), &out);
  std::int16_t choice = 0;
  std::int16_t asking = 1;
  while (asking == 1) {
    // Nobody can see the dialogue once output fails, so carrying on could only spin.
    if (!out) {
      return STATUS_OUTPUT_FAILED;
    }
    for (const std::string_view text : MENU_TEXTS) {
      write(out, text);
    }
    const ReadOutcome outcome = readChoice(input, choice);
    if (outcome == ReadOutcome::EndOfInput) {
      return finish(out, STATUS_INPUT_ENDED);
    }
    if (choice < FIRST_CHOICE || choice > LAST_CHOICE) {
      write(out, INVALID_CHOICE_TEXT);
      // A number that merely lies outside the menu leaves the rest of its line to be read;
      // an entry that could not be read takes its line with it.
      if (outcome != ReadOutcome::Ok) {
        discardLine(input);
      }
      continue;
    }
    asking = 0;
  }
  return finish(out, STATUS_CHOSEN);
}
