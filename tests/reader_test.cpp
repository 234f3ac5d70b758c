// SPDX-FileCopyrightText: 2026 The roster authors
// SPDX-License-Identifier: MIT
// The choice reader on its own: each entry's outcome, value and what it leaves in the input.
#include "reader.h"

#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "test_streams.h"

namespace {

constexpr std::int16_t UNTOUCHED = 1234;

struct ReadCase {
  std::string_view input;
  ReadOutcome outcome;
  std::int16_t value;
  std::string_view rest;
};

using enum ReadOutcome;
using namespace std::string_view_literals;

const ReadCase READ_CASES[] = {
    {"6", Ok, 6, ""},
    {" \t\n\r\v\f6\n", Ok, 6, "\n"},
    {"+3", Ok, 3, ""},
    {"-2", Ok, -2, ""},
    {"0", Ok, 0, ""},
    {"-0", Ok, 0, ""},
    {"05", Ok, 5, ""},
    {"010", Ok, 8, ""},
    {"0x6", Ok, 6, ""},
    {"0X6", Ok, 6, ""},
    {"0xfF", Ok, 255, ""},
    {"0xabc", Ok, 2748, ""},
    {"0xdef", Ok, 3567, ""},
    {"0XABC", Ok, 2748, ""},
    {"0XDEF", Ok, 3567, ""},
    {"-0x1a", Ok, -26, ""},
    {"08", Ok, 0, "8"},      // 8 is no octal digit
    {"0b1", Ok, 0, "b1"},    // no binary prefix: octal 0
    {"1e3", Ok, 1, "e3"},    // no exponent in a whole number
    {"0x1e3", Ok, 483, ""},  // ...but e is a hexadecimal digit
    {"3abc", Ok, 3, "abc"},
    {"9 2", Ok, 9, " 2"},
    {"6\r\n", Ok, 6, "\r\n"},
    {"32767", Ok, 32767, ""},
    {"-32768", Ok, -32768, ""},
    {"0x7fff", Ok, 32767, ""},
    {"-0x8000", Ok, -32768, ""},
    {"077777", Ok, 32767, ""},
    {"000000000000004", Ok, 4, ""},    // exactly 15 characters
    {"0000000000000004", Ok, 0, "4"},  // the 16th character starts the next entry
    {"+00000000000006", Ok, 6, ""},    // the sign counts towards the 15
    {"+000000000000006", Ok, 0, "6"},
    {"-0x000000000005", Ok, -5, ""},  // so does the prefix
    {"-0x0000000000005", Ok, 0, "5"},
    {"32768", OutOfRange, 32767, ""},
    {"-32769", OutOfRange, -32768, ""},
    {"0x8000", OutOfRange, 32767, ""},
    {"0100000", OutOfRange, 32767, ""},
    {"99999999999999999999", OutOfRange, 32767, "99999"},  // saturates, never overflows
    {"-99999999999999", OutOfRange, -32768, ""},
    {"0xFFFFFFFFFFFFFFFFFF", OutOfRange, 32767, "FFFFF"},
    {"abc", NoDigits, 0, "abc"},
    {"+", NoDigits, 0, ""},
    {"-", NoDigits, 0, ""},
    {"+ 5", NoDigits, 0, " 5"},  // the sign must touch the digits
    {"--5", NoDigits, 0, "-5"},
    {"0x", NoDigits, 0, ""},  // the 0 of the prefix is not a digit
    {"0xg", NoDigits, 0, "g"},
    // The bytes just outside each run of digits in ASCII, where an off-by-one would let them in.
    {"0x/", NoDigits, 0, "/"},
    {"0x:", NoDigits, 0, ":"},
    {"0x@", NoDigits, 0, "@"},
    {"0xG", NoDigits, 0, "G"},
    {"0x`", NoDigits, 0, "`"},
    {"9:", Ok, 9, ":"},
    {"07:", Ok, 7, ":"},
    {"079", Ok, 7, "9"},                    // nor is 9 in octal
    {"\0"sv, NoDigits, 0, "\0"sv},          // NUL is not white space
    {"\xa0\x35", NoDigits, 0, "\xa0\x35"},  // nor is a byte above 0x7f: "\xa0", then "5"
    {"\xff", NoDigits, 0, "\xff"},
    {"\b6", NoDigits, 0, "\b6"},  // the control bytes around tab to carriage return
    {"\x0e"
     "6",
     NoDigits, 0,
     "\x0e"
     "6"},  // are not white space
    {"", EndOfInput, UNTOUCHED, ""},
    {" \n\t\r\v\f", EndOfInput, UNTOUCHED, ""},
};

std::string escaped(std::string_view text) {
  std::ostringstream out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out << c;
    } else {
      out << "\\x" << std::hex << static_cast<unsigned>(byte);
    }
  }
  return out.str();
}

std::string restOf(std::streambuf& buffer) {
  return {std::istreambuf_iterator<char>(&buffer), std::istreambuf_iterator<char>()};
}

TEST(ReadChoiceTest, FollowsTheNumberRules) {
  for (const ReadCase& row : READ_CASES) {
    SCOPED_TRACE("input \"" + escaped(row.input) + "\"");
    std::stringbuf buffer{std::string(row.input)};
    ByteSource input(buffer);
    std::int16_t choice = UNTOUCHED;
    EXPECT_EQ(readChoice(input, choice), row.outcome);
    EXPECT_EQ(choice, row.value);
    EXPECT_EQ(restOf(buffer), row.rest);
  }
}

// Input reaches the program in whatever pieces the system hands over: a byte at a time must
// read the same as all at once.
TEST(ReadChoiceTest, ReadsTheSameAByteAtATime) {
  for (const ReadCase& row : READ_CASES) {
    SCOPED_TRACE("input \"" + escaped(row.input) + "\"");
    std::vector<std::string> bytes;
    for (const char c : row.input) {
      bytes.emplace_back(1, c);
    }
    PieceBuf buffer(bytes);
    ByteSource input(buffer);
    std::int16_t choice = UNTOUCHED;
    EXPECT_EQ(readChoice(input, choice), row.outcome);
    EXPECT_EQ(choice, row.value);
    EXPECT_EQ(buffer.rest(), row.rest);
  }
}

// After its 15th byte an entry is complete: the next byte could be a line not yet typed, so
// the reader must not ask for it. Before that, only the byte after the entry tells its end.
TEST(ReadChoiceTest, LooksNoFurtherThanTheEntryNeeds) {
  const struct {
    std::string_view first;
    std::int16_t value;
    std::size_t handedOut;
  } cases[] = {
      {"000000000000006", 6, 1},
      {"-0x00000000000f", -15, 1},
      {"00000000000006", 6, 2},  // 14 bytes: a 15th digit could still follow
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.first));
    PieceBuf buffer({std::string(row.first), "\n"});
    ByteSource input(buffer);
    std::int16_t choice = UNTOUCHED;
    EXPECT_EQ(readChoice(input, choice), Ok);
    EXPECT_EQ(choice, row.value);
    EXPECT_EQ(buffer.handedOut(), row.handedOut);
  }
}

TEST(ReadChoiceTest, NextReadStartsWhereTheLastStopped) {
  std::stringbuf buffer{"08 9\n"};
  ByteSource input(buffer);
  std::int16_t choice = UNTOUCHED;
  ASSERT_EQ(readChoice(input, choice), Ok);
  EXPECT_EQ(choice, 0);
  ASSERT_EQ(readChoice(input, choice), Ok);
  EXPECT_EQ(choice, 8);
  ASSERT_EQ(readChoice(input, choice), Ok);
  EXPECT_EQ(choice, 9);
  EXPECT_EQ(readChoice(input, choice), EndOfInput);
  EXPECT_EQ(choice, 9);
}

// A terminal goes on after an end-of-file keystroke; the program must not.
TEST(ReadChoiceTest, EndOfInputStaysEnded) {
  PieceBuf buffer({"7", "", "5"});
  ByteSource input(buffer);
  std::int16_t choice = UNTOUCHED;
  ASSERT_EQ(readChoice(input, choice), Ok);
  EXPECT_EQ(readChoice(input, choice), EndOfInput);
  EXPECT_EQ(choice, 7);
}

TEST(DiscardLineTest, DropsThroughTheNewlineOnly) {
  const struct {
    std::string_view input;
    std::string_view rest;
  } cases[] = {
      {"abc 5\n6\n", "6\n"},  // the rest of the line goes, the next line stays
      {"\n6", "6"},           // at the end of a line already: only the newline goes
      {"\r\n6", "6"},         // a carriage return is not the end of a line
      {"no newline", ""},     // the input ends first
      {"", ""},               // nothing left at all
  };
  for (const auto& row : cases) {
    SCOPED_TRACE("input \"" + escaped(row.input) + "\"");
    std::stringbuf buffer{std::string(row.input)};
    ByteSource input(buffer);
    discardLine(input);
    EXPECT_EQ(restOf(buffer), row.rest);
  }
}

}  // namespace
