// SPDX-FileCopyrightText: 2026 The roster authors
// SPDX-License-Identifier: MIT
// The dialogue on in-process streams: exact output, which entries end it, one call per text,
// and what failed output does to it.
#include "dialogue.h"

#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue_texts.h"
#include "test_streams.h"

namespace {

using enum DialogueEnd;

struct RunResult {
  DialogueEnd end;
  std::string output;
  std::string rest;
};

RunResult run(const std::string& input) {
  std::stringbuf in(input);
  BoundedStringBuf out;
  StreamSink sink(out);
  const DialogueEnd end = runDialogue(in, sink);
  EXPECT_FALSE(out.overran()) << "the dialogue went on writing without reading";
  std::string rest(std::istreambuf_iterator<char>(&in), {});
  return {end, out.str(), rest};
}

TEST(DialogueTest, WholeDialogueByteForByte) {
  const RunResult result = run("9\n6\n");
  EXPECT_EQ(result.end, Chosen);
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
  Replies replies;  // drawn before the end
  DialogueEnd end;
};

TEST(DialogueTest, EndsOnTheFirstChoiceFromOneToSix) {
  const DialogueCase cases[] = {
      {"1\n", {}, Chosen},
      {"2\n", {}, Chosen},
      {"3\n", {}, Chosen},
      {"4\n", {}, Chosen},
      {"5\n", {}, Chosen},
      {"6\n", {}, Chosen},
      {"6", {}, Chosen},  // no newline before the end
      {"0\n7\n-2\n6\n", {INVALID, INVALID, INVALID}, Chosen},
      {"\n\n   4\n", {}, Chosen},  // blank lines bring no new menu
      {"+3\n", {}, Chosen},
      {"05\n", {}, Chosen},
      {"0x6\n", {}, Chosen},
      {"0X6\n", {}, Chosen},
      {"010\n6\n", {INVALID}, Chosen},            // octal 8
      {"08\n6\n", {INVALID, INVALID}, Chosen},    // 0, then the 8 left behind
      {"9 2\n", {INVALID}, Chosen},               // the 2 on the same line still counts
      {"0000000000000004\n", {INVALID}, Chosen},  // 15 zeros, then 4 as an entry of its own
      {"32768\n6\n", {INVALID}, Chosen},
      {"abc\n6\n", {INVALID}, Chosen},
      {"abc 5\n", {INVALID}, InputEnded},    // an unreadable entry takes its line with it
      {"32768 5\n", {INVALID}, InputEnded},  // so does one out of range
      {"abc 5\n6\n", {INVALID}, Chosen},
      {"6\r\n", {}, Chosen},
      {std::string_view("\0\x80\xff\n6\n", 6), {INVALID}, Chosen},
      {"", {}, InputEnded},
      {"  \n\t", {}, InputEnded},
      {"9\n", {INVALID}, InputEnded},
      {"abc", {INVALID}, InputEnded},
  };
  for (const DialogueCase& row : cases) {
    SCOPED_TRACE("input \"" + escaped(row.input) + "\"");
    const RunResult result = run(std::string(row.input));
    EXPECT_EQ(result.end, row.end);
    EXPECT_TRUE(sameText(result.output, transcript(row.replies)));
  }
}

TEST(DialogueTest, RestOfTheInputIsNeverRead) {
  EXPECT_EQ(run("3abc\n9\n").rest, "abc\n9\n");
  EXPECT_EQ(run("9 2 7\n").rest, " 7\n");
}

TEST(DialogueTest, EachTextIsOnePut) {
  std::stringbuf in("9\n6\n");
  RecordingSink sink;
  ASSERT_EQ(runDialogue(in, sink), Chosen);
  ASSERT_FALSE(sink.overran) << "the dialogue went on writing without reading";

  std::vector<std::string> expected(MENU_TEXTS.begin(), MENU_TEXTS.end());
  expected.emplace_back(INVALID_CHOICE_TEXT);
  expected.insert(expected.end(), MENU_TEXTS.begin(), MENU_TEXTS.end());
  EXPECT_EQ(sink.texts, expected);
}

// Output that fails is never success, whether a text was refused or only the final write-out.
// Once a text is refused nobody can see the dialogue, and endless input must not keep it
// going: not one entry is read after the first menu.
TEST(DialogueTest, OutputThatFailsIsNotSuccess) {
  const struct {
    std::string_view input;
    bool refusePuts;
    std::string_view rest;
  } cases[] = {
      {"6\n", true, "6\n"}, {"", true, ""}, {"9\n9\n6\n", true, "9\n9\n6\n"},
      {"6\n", false, "\n"},  // every text went in, but they could not be written out
      {"9\n", false, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE("input \"" + std::string(row.input) +
                 (row.refusePuts ? "\", texts" : "\", flush"));
    std::stringbuf in{std::string(row.input)};
    RecordingSink sink;
    sink.refusePuts = row.refusePuts;
    sink.refuseFlush = true;
    EXPECT_EQ(runDialogue(in, sink), OutputFailed);
    EXPECT_FALSE(sink.overran) << "the dialogue went on writing without reading";
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(&in), {}), row.rest);
  }
}

}  // namespace
