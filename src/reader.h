// Reading one menu choice from the input, with the program's own number rules.
#ifndef ROSTER_READER_H
#define ROSTER_READER_H

#include <cstddef>
#include <cstdint>
#include <streambuf>

// Longest entry, sign and base prefix included; anything after it starts the next entry.
constexpr std::size_t MAX_ENTRY_LENGTH = 15;

// Bytes of the input one at a time, as values 0 to 255. Once the input has ended it stays
// ended, even where more could follow (a terminal after an end-of-file keystroke).
class ByteSource {
public:
  static constexpr int END = -1;

  explicit ByteSource(std::streambuf& buffer) : buffer_(buffer) {}

  // The next byte, left in the input, or END.
  int peek() {
    if (ended_) {
      return END;
    }
    const std::streambuf::int_type next = buffer_.sgetc();
    if (std::streambuf::traits_type::eq_int_type(next, std::streambuf::traits_type::eof())) {
      ended_ = true;
      return END;
    }
    return static_cast<unsigned char>(std::streambuf::traits_type::to_char_type(next));
  }

  // Consumes the byte that peek() returned, which must not have been END. It does not look
  // at the next byte: that could mean waiting for input the program does not need yet.
  void advance() { buffer_.sbumpc(); }

private:
  std::streambuf& buffer_;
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
