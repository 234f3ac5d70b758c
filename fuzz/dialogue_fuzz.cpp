// SPDX-FileCopyrightText: 2026 The roster authors
// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes as the whole input of a dialogue, checked for what must hold
// whatever the input: the run ends, with no more output than its input can account for, the output
// is the menu followed by any number of (invalid-choice message, menu) pairs and nothing else, no
// entry is longer than 15 bytes, and a second reading of the same bytes, done another way, finds
// the same invalid choices and the same end.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue.h"
#include "reader.h"
#include "test_streams.h"

namespace {

// The longest entry, written out here rather than taken from the reader, whose value it checks.
constexpr std::size_t ENTRY_BYTES = 15;

// How many bytes of the input a violation shows on either side of where it was found.
constexpr std::size_t CONTEXT_BYTES = 24;

// Stops the run where `what` does not hold, naming the place in the input where the dialogue
// went wrong and the bytes around it: an input of thousands of bytes is read by nobody.
void require(bool holds, const char* what, std::string_view input, std::size_t at) {
  if (holds) {
    return;
  }
  at = std::min(at, input.size());
  const std::size_t from = at - std::min(at, CONTEXT_BYTES);
  const std::string before = escaped(input.substr(from, at - from));
  const std::string after = escaped(input.substr(at, CONTEXT_BYTES));
  (void)std::fprintf(stderr,
                     "violated: %s\n  at byte %zu of the %zu-byte input: %s\"%s\" ^ \"%s\"%s\n",
                     what, at, input.size(), from > 0 ? "..." : "", before.c_str(), after.c_str(),
                     at + CONTEXT_BYTES < input.size() ? "..." : "");
  std::abort();
}

bool isSeparator(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' ||
         byte == '\f';
}

struct Verdict {
  DialogueEnd end;
  std::vector<std::size_t> invalid;  // where each entry that gets the message starts
  std::size_t endsAt;                // where the choice starts, or the input's size

  // Where the entry that draws message `count` (from 0), or else the end, starts.
  std::size_t entryAt(std::size_t count) const {
    return count < invalid.size() ? invalid[count] : endsAt;
  }
};

// The dialogue read a second time, on purpose without the program's reader: the input as one
// string, an entry as its first 15 bytes, digits converted by std::from_chars.
Verdict expectedVerdict(std::string_view input) {
  constexpr std::string_view SEPARATORS = " \t\n\v\f\r";
  Verdict verdict{DialogueEnd::InputEnded, {}, input.size()};
  std::size_t at = 0;
  for (;;) {
    at = input.find_first_not_of(SEPARATORS, at);
    if (at == std::string_view::npos) {
      return verdict;
    }
    const std::string_view entry = input.substr(at, ENTRY_BYTES);
    std::size_t digitsAt = entry[0] == '+' || entry[0] == '-' ? 1 : 0;
    int base = 10;
    if (entry.substr(digitsAt, 2) == "0x" || entry.substr(digitsAt, 2) == "0X") {
      base = 16;
      digitsAt += 2;
    } else if (entry.substr(digitsAt, 1) == "0") {
      base = 8;  // the 0 is a digit of its own here
    }
    std::uint64_t magnitude = 0;  // 15 hexadecimal digits fit with room to spare
    const char* digitsEnd = entry.data() + entry.size();
    const auto [end, error] = std::from_chars(entry.data() + std::min(digitsAt, entry.size()),
                                              digitsEnd, magnitude, base);
    const bool readable = error == std::errc();
    const bool negative = entry[0] == '-';
    const bool fits = readable && (negative ? magnitude <= 32768 : magnitude <= 32767);
    const bool chosen = fits && !negative && magnitude >= 1 && magnitude <= 6;
    if (chosen) {
      verdict.end = DialogueEnd::Chosen;
      verdict.endsAt = at;
      return verdict;
    }
    verdict.invalid.push_back(at);
    if (fits) {
      at += static_cast<std::size_t>(end - entry.data());
      continue;
    }
    // Nothing readable, or too large: the rest of the line goes.
    at = input.find('\n', at);
    if (at == std::string_view::npos) {
      return verdict;
    }
    ++at;
  }
}

// Where the input stands now.
std::size_t readPosition(std::stringbuf& in) {
  return static_cast<std::size_t>(in.pubseekoff(0, std::ios_base::cur, std::ios_base::in));
}

// The dialogue's sink, noting where in the input the dialogue stood each time it wrote the
// invalid-choice message, so that a violation can name the entry that drew a wrong one.
class PlacingSink {
public:
  PlacingSink(std::streambuf& output, std::stringbuf& input) : sink_(output), input_(input) {}

  bool put(std::string_view text) {
    if (text == INVALID_CHOICE_TEXT) {
      messagesAt.push_back(readPosition(input_));
    }
    return sink_.put(text);
  }
  bool flush() { return sink_.flush(); }

  std::vector<std::size_t> messagesAt;

private:
  StreamSink sink_;
  std::stringbuf& input_;
};

// Where the dialogue first answered otherwise than the second reading: the first message
// written while the input stood anywhere but from the start of the entry that should draw it
// to the start of the next, or else the entry that should have drawn a message and did not.
std::size_t firstDifference(const std::vector<std::size_t>& messagesAt, const Verdict& expected) {
  for (std::size_t message = 0; message < messagesAt.size(); ++message) {
    const std::size_t at = messagesAt[message];
    if (message >= expected.invalid.size() || at < expected.entryAt(message) ||
        at > expected.entryAt(message + 1)) {
      return at;
    }
  }
  return expected.entryAt(messagesAt.size());
}

void checkDialogue(const std::string& input) {
  static const std::string MENU = [] {
    std::string whole;
    for (const std::string_view text : MENU_TEXTS) {
      whole += text;
    }
    return whole;
  }();
  // Each invalid choice takes at least one byte of the input, so the output can hold no more
  // than a message and a menu for each: past that, the dialogue loops without reading, and is
  // stopped there rather than left to fill memory.
  const auto bound = static_cast<std::streamsize>(
      MENU.size() + input.size() * (INVALID_CHOICE_TEXT.size() + MENU.size()));
  std::stringbuf in(input);
  BoundedStringBuf out(bound);
  PlacingSink sink(out, in);
  const DialogueEnd end = runDialogue(in, sink);
  const std::size_t readUpTo = readPosition(in);
  require(!out.overran(), "no more than a message and a menu for each byte of input", input,
          readUpTo);
  require(end != DialogueEnd::OutputFailed, "output into a string never fails", input, readUpTo);
  if (end == DialogueEnd::InputEnded) {
    require(in.in_avail() <= 0, "a run without a choice reads all its input", input, readUpTo);
  }

  const Verdict expected = expectedVerdict(input);
  const std::size_t differsAt = firstDifference(sink.messagesAt, expected);
  const std::string output = out.str();
  std::string_view rest(output);
  require(rest.starts_with(MENU), "output starts with the menu", input, 0);
  rest.remove_prefix(MENU.size());
  std::size_t invalid = 0;
  while (!rest.empty()) {
    require(rest.starts_with(INVALID_CHOICE_TEXT), "each later menu follows the message", input,
            differsAt);
    rest.remove_prefix(INVALID_CHOICE_TEXT.size());
    require(rest.starts_with(MENU), "the message is followed by the menu", input, differsAt);
    rest.remove_prefix(MENU.size());
    ++invalid;
  }
  require(invalid == expected.invalid.size(), "as many invalid choices as a second reading finds",
          input, differsAt);
  require(end == expected.end, "the same end as a second reading finds", input, expected.endsAt);
}

// Reads the input entry by entry as the menu loop does, measuring each entry.
void checkEntries(const std::string& input) {
  std::stringbuf buffer(input);
  ByteSource source(buffer);
  std::size_t position = 0;
  for (;;) {
    std::int16_t choice = 0;
    const ReadOutcome outcome = readChoice(source, choice);
    const std::size_t now = readPosition(buffer);
    while (position < now && isSeparator(input[position])) {
      ++position;
    }
    require(now - position <= ENTRY_BYTES, "an entry takes at most 15 bytes", input, position);
    const std::size_t entry = position;
    position = now;
    if (outcome == ReadOutcome::EndOfInput) {
      require(position == input.size(), "input ends only at its end", input, position);
      return;
    }
    if (outcome == ReadOutcome::NoDigits) {
      require(choice == 0, "an entry without digits is choice 0", input, entry);
    }
    if (outcome != ReadOutcome::Ok) {
      discardLine(source);
      position = readPosition(buffer);
    }
  }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  checkDialogue(input);
  checkEntries(input);
  return 0;
}
