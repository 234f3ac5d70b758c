// The roster's starting contents, down to every unused byte.
#include "roster.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <gtest/gtest.h>

namespace {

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

TEST_F(RosterTest, OccupiedRowsHoldTheirPeople) {
  for (std::size_t row = 0; row < std::size(EXPECTED); ++row) {
    SCOPED_TRACE(row);
    const ExpectedPerson& person = EXPECTED[row];
    std::array<char, NAME_SIZE> field{};
    std::memcpy(field.data(), person.name.data(), person.name.size());
    // The whole field: the name, its terminator and zeros to the 30th byte.
    EXPECT_EQ(roster_.names[row], field);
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
  const std::array<char, NAME_SIZE> empty{};
  for (std::size_t row = 5; row < MAX_PEOPLE; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(roster_.names[row], empty);
    EXPECT_EQ(roster_.ages[row], 0);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(roster_.gpas[row]), 0U);
  }
}

}  // namespace
