// The dialogue on in-process streams: exact output, which entries end it, and when output is
// written out.
#include "menu.h"

#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue_texts.h"
#include "test_streams.h"

namespace {

struct RunResult {
  int status;
  std::string output;
  std::string rest;
};

RunResult run(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  const int status = runProgram(in, out);
  std::string rest(std::istreambuf_iterator<char>(in.rdbuf()), {});
  return {status, out.str(), rest};
}

TEST(MenuTest, WholeDialogueByteForByte) {
  const RunResult result = run("9\n6\n");
  EXPECT_EQ(result.status, STATUS_CHOSEN);
  EXPECT_EQ(result.output,
            "\nMenu Choices:\n\n1. Display the list of People\n2. Add a new person to the list\n"
            "3. Change a person's name\n4. Change a person's age\n5. Change a person's GPA\n\n"
            "6. Quit this program\n\nEnter your choice: "
            "\n\n*** Invalid Choice: Please Reenter ***\n\n"
            "\nMenu Choices:\n\n1. Display the list of People\n2. Add a new person to the list\n"
            "3. Change a person's name\n4. Change a person's age\n5. Change a person's GPA\n\n"
            "6. Quit this program\n\nEnter your choice: ");
}

struct DialogueCase {
  std::string_view input;
  int invalid;  // invalid-choice messages before the end
  int status;
};

const DialogueCase DIALOGUE_CASES[] = {
    {"1\n", 0, STATUS_CHOSEN},
    {"2\n", 0, STATUS_CHOSEN},
    {"3\n", 0, STATUS_CHOSEN},
    {"4\n", 0, STATUS_CHOSEN},
    {"5\n", 0, STATUS_CHOSEN},
    {"6\n", 0, STATUS_CHOSEN},
    {"6", 0, STATUS_CHOSEN},  // no newline before the end
    {"0\n7\n-2\n6\n", 3, STATUS_CHOSEN},
    {"\n\n   4\n", 0, STATUS_CHOSEN},  // blank lines bring no new menu
    {"+3\n", 0, STATUS_CHOSEN},
    {"05\n", 0, STATUS_CHOSEN},
    {"0x6\n", 0, STATUS_CHOSEN},
    {"0X6\n", 0, STATUS_CHOSEN},
    {"010\n6\n", 1, STATUS_CHOSEN},            // octal 8
    {"08\n6\n", 2, STATUS_CHOSEN},             // 0, then the 8 left behind
    {"9 2\n", 1, STATUS_CHOSEN},               // the 2 on the same line still counts
    {"0000000000000004\n", 1, STATUS_CHOSEN},  // 15 zeros, then 4 as an entry of its own
    {"32768\n6\n", 1, STATUS_CHOSEN},
    {"abc\n6\n", 1, STATUS_CHOSEN},
    {"abc 5\n", 1, STATUS_INPUT_ENDED},    // an unreadable entry takes its line with it
    {"32768 5\n", 1, STATUS_INPUT_ENDED},  // so does one out of range
    {"abc 5\n6\n", 1, STATUS_CHOSEN},
    {"6\r\n", 0, STATUS_CHOSEN},
    {std::string_view("\0\x80\xff\n6\n", 6), 1, STATUS_CHOSEN},
    {"", 0, STATUS_INPUT_ENDED},
    {"  \n\t", 0, STATUS_INPUT_ENDED},
    {"9\n", 1, STATUS_INPUT_ENDED},
    {"abc", 1, STATUS_INPUT_ENDED},
};

TEST(MenuTest, EndsOnTheFirstChoiceFromOneToSix) {
  for (const DialogueCase& row : DIALOGUE_CASES) {
    SCOPED_TRACE("input \"" + std::string(row.input) + "\"");
    const RunResult result = run(std::string(row.input));
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.output, dialogue(row.invalid));
  }
}

TEST(MenuTest, RestOfTheInputIsNeverRead) {
  EXPECT_EQ(run("3abc\n9\n").rest, "abc\n9\n");
  EXPECT_EQ(run("9 2 7\n").rest, " 7\n");
}

TEST(MenuTest, EachTextIsOneWrite) {
  std::istringstream in("9\n6\n");
  RecordingBuf sink;
  std::ostream out(&sink);
  ASSERT_EQ(runProgram(in, out), STATUS_CHOSEN);

  std::vector<std::string> expected(MENU_TEXTS.begin(), MENU_TEXTS.end());
  expected.emplace_back(INVALID_CHOICE_TEXT);
  expected.insert(expected.end(), MENU_TEXTS.begin(), MENU_TEXTS.end());
  EXPECT_EQ(sink.calls, expected);
}

TEST(MenuTest, OutputThatFailsIsNotSuccess) {
  for (const std::string_view input : {"6\n", "", "9\n9\n9\n"}) {
    SCOPED_TRACE("input \"" + std::string(input) + "\"");
    std::istringstream in{std::string(input)};
    RecordingBuf sink;
    sink.refuse = true;
    std::ostream out(&sink);
    EXPECT_EQ(runProgram(in, out), STATUS_OUTPUT_FAILED);
  }
}

// Once nothing can be shown, endless input must not keep the program going: not one entry
// is read after the first menu is refused.
TEST(MenuTest, StopsReadingOnceOutputFails) {
  std::istringstream in("9\n9\n6\n");
  RecordingBuf sink;
  sink.refuse = true;
  std::ostream out(&sink);
  EXPECT_EQ(runProgram(in, out), STATUS_OUTPUT_FAILED);
  EXPECT_EQ(in.rdbuf()->in_avail(), 6);
}

}  // namespace
