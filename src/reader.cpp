// The choice reader: white space, sign, base prefix, digits, saturation at the 16-bit limits.
#include "reader.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::int32_t CHOICE_MIN = std::numeric_limits<std::int16_t>::min();
constexpr std::int32_t CHOICE_MAX = std::numeric_limits<std::int16_t>::max();
// The magnitude stops growing here: past every 16-bit value, far from overflowing.
constexpr std::int32_t MAGNITUDE_CAP = -CHOICE_MIN + 1;
// Sign, "0" and "x" must all fit before the first digit.
static_assert(MAX_ENTRY_LENGTH >= 3);

bool isSeparator(int byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' ||
         byte == '\f';
}

// The byte's value as a digit of `base`, or -1 if it is not one.
int digitValue(int byte, int base) {
  int value = -1;
  if (byte >= '0' && byte <= '9') {
    value = byte - '0';
  } else if (byte >= 'a' && byte <= 'f') {
    value = byte - 'a' + 10;
  } else if (byte >= 'A' && byte <= 'F') {
    value = byte - 'A' + 10;
  }
  return value < base ? value : -1;
}

}  // namespace

int ByteSource::peek() {
  if (ended_) {
    return END;
  }
  if (pendingOutput_ != nullptr && buffer_.in_avail() <= 0) {
    pendingOutput_->flush();
  }
  try {
    const std::streambuf::int_type next = buffer_.sgetc();
    if (!std::streambuf::traits_type::eq_int_type(next, std::streambuf::traits_type::eof())) {
      return static_cast<unsigned char>(std::streambuf::traits_type::to_char_type(next));
    }
  } catch (...) {
    // A file buffer may throw on a failed read (a directory, a closed descriptor). Nothing
    // more can come from it, which is end of input as far as the menu is concerned.
  }
  ended_ = true;
  return END;
}

void ByteSource::advance() {
  if (ended_) {
    return;
  }
  try {
    buffer_.sbumpc();
  } catch (...) {
    ended_ = true;
  }
}

ReadOutcome readChoice(ByteSource& input, std::int16_t& choice) {
  while (isSeparator(input.peek())) {
    input.advance();
  }
  if (input.peek() == ByteSource::END) {
    return ReadOutcome::EndOfInput;
  }

  std::size_t length = 0;
  const auto take = [&input, &length] {
    input.advance();
    ++length;
  };

  const bool negative = input.peek() == '-';
  if (negative || input.peek() == '+') {
    take();
  }

  int base = 10;
  bool sawDigit = false;
  if (input.peek() == '0') {
    take();
    if (input.peek() == 'x' || input.peek() == 'X') {
      // The "0" of "0x" is only a prefix: "0x" alone holds no digit.
      take();
      base = 16;
    } else {
      base = 8;
      sawDigit = true;
    }
  }

  std::int32_t magnitude = 0;
  while (length < MAX_ENTRY_LENGTH) {
    const int digit = digitValue(input.peek(), base);
    if (digit < 0) {
      break;
    }
    take();
    sawDigit = true;
    magnitude = std::min(magnitude * base + digit, MAGNITUDE_CAP);
  }

  if (!sawDigit) {
    choice = 0;
    return ReadOutcome::NoDigits;
  }
  const std::int32_t value = negative ? -magnitude : magnitude;
  if (value > CHOICE_MAX) {
    choice = static_cast<std::int16_t>(CHOICE_MAX);
    return ReadOutcome::OutOfRange;
  }
  if (value < CHOICE_MIN) {
    choice = static_cast<std::int16_t>(CHOICE_MIN);
    return ReadOutcome::OutOfRange;
  }
  choice = static_cast<std::int16_t>(value);
  return ReadOutcome::Ok;
}

void discardLine(ByteSource& input) {
  for (int byte = input.peek(); byte != ByteSource::END; byte = input.peek()) {
    input.advance();
    if (byte == '\n') {
      return;
    }
  }
}
