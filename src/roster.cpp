// The roster's starting contents.
#include "roster.h"

#include <algorithm>
#include <string_view>

namespace {

struct Person {
  std::string_view name;
  std::int32_t age;
  float gpa;
};

constexpr std::array<Person, 5> INITIAL_PEOPLE{{
    {"Vurle, Tane", 21, 2.94F},
    {"Korth, Lisl", 24, 3.01F},
    {"Quintaver, Solena", 22, 2.32F},
    {"Ru, Pim", 23, 3.76F},
    {"Malvorde, Irsen", 32, 3.25F},
}};

static_assert(INITIAL_PEOPLE.size() <= MAX_PEOPLE);
static_assert(std::all_of(INITIAL_PEOPLE.begin(), INITIAL_PEOPLE.end(),
                          [](const Person& person) { return person.name.size() < NAME_SIZE; }),
              "every name must leave room for its terminator");

}  // namespace

void setUpRoster(Roster& roster) {
  // Zero everything first so unused rows and the bytes after each terminator are zero.
  roster = Roster{};
  for (std::size_t row = 0; row < INITIAL_PEOPLE.size(); ++row) {
    const Person& person = INITIAL_PEOPLE[row];
    std::copy(person.name.begin(), person.name.end(), roster.names[row].begin());
    roster.ages[row] = person.age;
    roster.gpas[row] = person.gpa;
  }
  roster.numPeople = static_cast<std::int16_t>(INITIAL_PEOPLE.size());
}
