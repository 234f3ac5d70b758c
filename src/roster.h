// The roster of people the program holds: three parallel fixed-width arrays and a count.
#ifndef ROSTER_ROSTER_H
#define ROSTER_ROSTER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "GPAs are stored as 32-bit IEEE 754 values");

constexpr std::size_t MAX_PEOPLE = 50;
// One name field in bytes, the terminating zero included.
constexpr std::size_t NAME_SIZE = 30;

// Person i is names[i], ages[i], gpas[i]. Rows from numPeople on are all zero.
struct Roster {
  std::array<std::array<char, NAME_SIZE>, MAX_PEOPLE> names;
  std::array<std::int32_t, MAX_PEOPLE> ages;
  std::array<float, MAX_PEOPLE> gpas;
  std::int16_t numPeople;
};

// Fills `roster` with its five starting people and empties every other row, whatever the
// storage held before.
void setUpRoster(Roster& roster);

#endif
