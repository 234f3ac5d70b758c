// Reading one menu choice from the input, with the program's own number rules.
#ifndef ROSTER_READER_H
#define ROSTER_READER_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

// Longest entry, sign and base prefix included; anything after it starts the next entry.
constexpr std::size_t MAX_ENTRY_LENGTH = 15;

// Bytes of the input one at a time, as values 0 to 255. Before it would have to wait for
// bytes that have not arrived, it writes out the output held back in `pendingOutput`, so a
// prompt is on the screen while the program waits, yet input that is already there costs
// no write. End of input and a failed read both end the input for good.
class ByteSource {
public:
  static constexpr int END = -1;

  explicit ByteSource(std::streambuf& buffer, std::ostream* pendingOutput = nullptr)
      : buffer_(buffer), pendingOutput_(pendingOutput) {}

  // The next byte, left in the input, or END.
  int peek();
  // Consumes the byte that peek() returned.
  void advance();

private:
  std::streambuf& buffer_;
  std::ostream* pendingOutput_;
  bool ended_ = false;
};

enum class ReadOutcome {
  Ok,          // `choice` holds the entry's value
  OutOfRange,  // the value did not fit in 16 bits; `choice` holds the nearest limit
  NoDigits,    // the entry held no digit; `choice` is 0
  EndOfInput,  // only white space was left; `choice` is unchanged
};

// Skips white space and reads one entry: an optional sign, then a number whose base follows
// from its prefix ("0x" or "0X" hexadecimal, another leading "0" octal, else decimal). The
// byte that ends the entry, and everything after its 15th byte, stay in the input.
ReadOutcome readChoice(ByteSource& input, std::int16_t& choice);

// Drops the rest of the current line, its newline included.
void discardLine(ByteSource& input);

#endif
