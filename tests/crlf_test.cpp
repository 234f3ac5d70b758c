// SPDX-FileCopyrightText: 2026 The roster authors
// SPDX-License-Identifier: MIT
// Newline translation into a buffer of fixed room: what fits goes in, CR LF never split, and
// not a byte past the room.
#include "crlf.h"

#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

TEST(CrLfTest, TranslatesWhatFitsAndNoMore) {
  const struct {
    std::string_view from;
    std::size_t room;
    std::string_view copied;
    std::string_view left;
  } cases[] = {
      {"", 3, "", ""},
      {"", 0, "", ""},
      {"ab", 1, "a", "b"},
      {"\n", 1, "", "\n"},  // CR LF needs two bytes: the newline waits for the next buffer
      {"\n", 2, "\r\n", ""},
      {"\n", 3, "\r\n", ""},
      {"a\n", 2, "a", "\n"},
      {"a\n", 3, "a\r\n", ""},
      {"ab\n", 3, "ab", "\n"},  // a newline at the last free byte
      {"ab\nc", 4, "ab\r\n", "c"},
      {"\n\n\n", 5, "\r\n\r\n", "\n"},  // newlines only
      {"\n\n\n", 6, "\r\n\r\n\r\n", ""},
      {"abc", 3, "abc", ""},
      {"abcd", 3, "abc", "d"},
      {"a\nb\n", 64, "a\r\nb\r\n", ""},
  };
  constexpr char GUARD = '#';
  constexpr std::size_t GUARD_BYTES = 4;
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << "room " << row.room << ", " << row.from.size() << " bytes");
    // Guard bytes after the room show a write past its end.
    std::string into(row.room + GUARD_BYTES, GUARD);
    std::string_view from = row.from;
    const std::size_t size = toCrLf(from, into.data(), row.room);
    EXPECT_EQ(std::string_view(into).substr(0, size), row.copied);
    EXPECT_EQ(from, row.left);
    EXPECT_EQ(into.substr(row.room), std::string(GUARD_BYTES, GUARD));
  }
}

}  // namespace
