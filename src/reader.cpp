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
// What the entry's next byte reads as once it holds MAX_ENTRY_LENGTH bytes: no digit, no
// prefix, and not the end of the input.
constexpr int ENTRY_FULL = ByteSource::END - 1;

bool isSeparator(int byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// The byte's value as a digit of `base`, or -1 if it is not one (END included).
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

ReadOutcome readChoice(ByteSource& input, std::int16_t& choice) {
  int byte = input.peek();
  while (isSeparator(byte)) {
    input.advance();
    byte = input.peek();
  }
  if (byte == ByteSource::END) {
    return ReadOutcome::EndOfInput;
  }

  std::size_t length = 0;
  // Takes the current byte into the entry and looks at the next one, unless the entry is full:
  // that byte starts the next entry, and looking at it could mean waiting for input that the
  // program does not need yet.
  const auto take = [&input, &length] {
    input.advance();
    ++length;
    return length < MAX_ENTRY_LENGTH ? input.peek() : ENTRY_FULL;
  };

  const bool negative = byte == '-';
  if (negative || byte == '+') {
    byte = take();
  }

  int base = 10;
  bool sawDigit = false;
  if (byte == '0') {
    byte = take();
    if (byte == 'x' || byte == 'X') {
      // The "0" of "0x" is only a prefix: "0x" alone holds no digit.
      byte = take();
      base = 16;
    } else {
      base = 8;
      sawDigit = true;
    }
  }

  std::int32_t magnitude = 0;
  for (int digit = digitValue(byte, base); digit >= 0; digit = digitValue(byte, base)) {
    byte = take();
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
