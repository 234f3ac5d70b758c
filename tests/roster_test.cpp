// SPDX-FileCopyrightText: 2026 The roster authors
// SPDX-License-Identifier: MIT
// The roster's starting contents, down to every unused byte.
#include "roster.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include <gtest/gtest.h>

namespace {

// The stated widths, written out here so that a changed constant in the program shows.
constexpr std::size_t ROWS = 50;
constexpr std::size_t NAME_BYTES = 30;

struct ExpectedPerson {
  std::string_view name;
  std::int32_t age;
  std::uint32_t gpaBits;
};

constexpr ExpectedPerson EXPECTED[] = {
    {"Vurle, Tane", 21, 0x403C28F6},       {"Korth, Lisl", 24, 0x4040A3D7},
    {"Quintaver, Solena", 22, 0x40147AE1}, {"Ru, Pim", 23, 0x4070A3D7},
    {"Malvorde, Irsen", 32, 0x40500000},
};

// A name field as the bytes it holds, however wide the program made it.
std::string bytesOf(const std::array<char, NAME_SIZE>& field) {
  return {field.begin(), field.end()};
}

// Set-up must not rely on zeroed storage: start from every byte set.
class RosterTest : public testing::Test {
protected:
  void SetUp() override {
    std::memset(static_cast<void*>(&roster_), 0xA5, sizeof roster_);
    setUpRoster(roster_);
  }
  Roster roster_{};
};

TEST_F(RosterTest, HoldsFivePeople) { EXPECT_EQ(roster_.numPeople, 5); }

TEST(RosterLayoutTest, HasTheStatedWidths) {
  EXPECT_EQ(MAX_PEOPLE, ROWS);
  EXPECT_EQ(NAME_SIZE, NAME_BYTES);
  const Roster roster{};
  EXPECT_EQ(sizeof roster.names, ROWS * NAME_BYTES);
  EXPECT_EQ(std::size(roster.names), ROWS);
  EXPECT_EQ(std::size(roster.ages), ROWS);
  EXPECT_EQ(std::size(roster.gpas), ROWS);
  static_assert(std::is_same_v<std::remove_cvref_t<decltype(roster.ages[0])>, std::int32_t>);
  static_assert(std::is_same_v<std::remove_cvref_t<decltype(roster.gpas[0])>, float>);
  static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);
  static_assert(std::is_same_v<decltype(roster.numPeople), std::int16_t>);
}

TEST_F(RosterTest, OccupiedRowsHoldTheirPeople) {
  for (std::size_t row = 0; row < std::size(EXPECTED); ++row) {
    SCOPED_TRACE(row);
    const ExpectedPerson& person = EXPECTED[row];
    // The whole field: the name, its terminator and zeros to the 30th byte.
    std::string field(person.name);
    field.resize(NAME_BYTES, '\0');
    EXPECT_EQ(bytesOf(roster_.names[row]), field);
    EXPECT_EQ(roster_.ages[row], person.age);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(roster_.gpas[row]), person.gpaBits);
  }
}

TEST_F(RosterTest, GpasAreSinglePrecision) {
  EXPECT_EQ(roster_.gpas[1], 3.01F);
  EXPECT_NE(static_cast<double>(roster_.gpas[1]), 3.01);
  EXPECT_EQ(roster_.gpas[4], 3.25F);
}

TEST_F(RosterTest, EveryLaterRowIsEmpty) {
  const std::string empty(NAME_BYTES, '\0');
  for (std::size_t row = 5; row < ROWS; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(bytesOf(roster_.names[row]), empty);
    EXPECT_EQ(roster_.ages[row], 0);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(roster_.gpas[row]), 0U);
  }
}

}  // namespace
