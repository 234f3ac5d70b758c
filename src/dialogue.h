// The program's dialogue: the menu, the prompt and the check of each choice, over any input
// stream buffer and any sink for its texts. It knows nothing of where either comes from.
#ifndef ROSTER_DIALOGUE_H
#define ROSTER_DIALOGUE_H

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <streambuf>
#include <string_view>
#include <utility>

#include "reader.h"
#include "roster.h"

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

// How a dialogue ended.
enum class DialogueEnd {
  Chosen,        // a choice from 1 to 6 was read
  InputEnded,    // the input ended before such a choice
  OutputFailed,  // something could not be written; nothing more was read after that
};

// Where the texts go. put takes one whole text, false if not all of it went in; flush writes
// out whatever is held back, false if it could not. The loop is made for each sink, so that a
// sink with an inline put costs no call per text.
template <class Sink>
concept TextSink = requires(Sink& sink, std::string_view text) {
  { sink.put(text) } -> std::same_as<bool>;
  { sink.flush() } -> std::same_as<bool>;
};

// Any stream buffer as a sink: one sputn per text, with no stream sentry around it.
class StreamSink {
public:
  explicit StreamSink(std::streambuf& buffer) : buffer_(buffer) {}

  bool put(std::string_view text) {
    return buffer_.sputn(text.data(), static_cast<std::streamsize>(text.size())) ==
           static_cast<std::streamsize>(text.size());
  }
  bool flush() { return buffer_.pubsync() == 0; }

private:
  std::streambuf& buffer_;
};

// The whole run: sets up the roster, then shows the menu until a choice from 1 to 6 is read
// from `input`, and ends with everything written out to `output`.
template <TextSink Sink>
DialogueEnd runDialogue(std::streambuf& input, Sink& output) {
  Roster roster{};
  setUpRoster(roster);

  // A text that does not go in whole makes the dialogue a failure for good.
  bool noPutFailed = true;
  const auto writeText = [&output, &noPutFailed](std::string_view text) {
    if (!output.put(text)) {
      noPutFailed = false;
    }
  };
  // One put per text, each with a length known when the loop is compiled: a plain loop over
  // the texts costs half as many instructions again per menu.
  const auto writeMenu = [&writeText]<std::size_t... Index>(std::index_sequence<Index...>) {
    (writeText(MENU_TEXTS[Index]), ...);
  };
  const auto finishWith = [&output, &noPutFailed](DialogueEnd end) {
    const bool flushed = output.flush();
    return flushed && noPutFailed ? end : DialogueEnd::OutputFailed;
  };

  ByteSource source(input);
  std::int16_t choice = 0;
  std::int16_t asking = 1;
  while (asking == 1) {
    writeMenu(std::make_index_sequence<MENU_TEXTS.size()>());
    // Nobody can see the dialogue once output fails, so reading on could only wait or spin.
    if (!noPutFailed) {
      return DialogueEnd::OutputFailed;
    }
    const ReadOutcome outcome = readChoice(source, choice);
    if (outcome == ReadOutcome::EndOfInput) {
      return finishWith(DialogueEnd::InputEnded);
    }
    if (choice < FIRST_CHOICE || choice > LAST_CHOICE) {
      writeText(INVALID_CHOICE_TEXT);
      // A number that merely lies outside the menu leaves the rest of its line to be read;
      // an entry that could not be read takes its line with it.
      if (outcome != ReadOutcome::Ok) {
        discardLine(source);
      }
      continue;
    }
    asking = 0;
  }
  return finishWith(DialogueEnd::Chosen);
}

#endif
