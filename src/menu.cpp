// The menu loop.
#include "menu.h"

#include <cstdint>
#include <streambuf>
#include <utility>

#include "console.h"
#include "reader.h"
#include "roster.h"

namespace {

// Each text goes straight into the stream buffer, with no stream sentry. Into the console
// layer it goes without even a virtual call: there the texts are the program's whole cost.
// A text that does not go in whole turns `written` false for good.
class TextWriter {
public:
  explicit TextWriter(std::streambuf& sink)
      : sink_(sink), console_(dynamic_cast<ConsoleBuf*>(&sink)) {}

  void write(std::string_view text) {
    const bool whole = console_ != nullptr
                           ? console_->put(text)
                           : sink_.sputn(text.data(), static_cast<std::streamsize>(text.size())) ==
                                 static_cast<std::streamsize>(text.size());
    if (!whole) {
      written_ = false;
    }
  }

  // One call per text, each with its length known here.
  template <std::size_t... Index>
  void writeMenu(std::index_sequence<Index...> /*texts*/) {
    (write(MENU_TEXTS[Index]), ...);
  }

  bool written() const { return written_; }

  // Writes out whatever is held back and turns any write that failed into the exit status.
  int finish(int status) {
    const bool flushed = sink_.pubsync() == 0;
    return flushed && written_ ? status : STATUS_OUTPUT_FAILED;
  }

private:
  std::streambuf& sink_;
  ConsoleBuf* console_;
  bool written_ = true;
};

}  // namespace

int runProgram(std::istream& in, std::ostream& out) {
  Roster roster{};
  setUpRoster(roster);

  ByteSource input(*in.rdbuf());
  TextWriter writer(*out.rdbuf());
  std::int16_t choice = 0;
  std::int16_t asking = 1;
  while (asking == 1) {
    writer.writeMenu(std::make_index_sequence<MENU_TEXTS.size()>());
    // Nobody can see the dialogue once output fails, so reading on could only wait or spin.
    if (!writer.written()) {
      return STATUS_OUTPUT_FAILED;
    }
    const ReadOutcome outcome = readChoice(input, choice);
    if (outcome == ReadOutcome::EndOfInput) {
      return writer.finish(STATUS_INPUT_ENDED);
    }
    if (choice < FIRST_CHOICE || choice > LAST_CHOICE) {
      writer.write(INVALID_CHOICE_TEXT);
      // A number that merely lies outside the menu leaves the rest of its line to be read;
      // an entry that could not be read takes its line with it.
      if (outcome != ReadOutcome::Ok) {
        discardLine(input);
      }
      continue;
    }
    asking = 0;
  }
  return writer.finish(STATUS_CHOSEN);
}
