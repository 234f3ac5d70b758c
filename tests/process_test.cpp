// The built program as a process: exit statuses, standard error, closed and odd streams,
// and a terminal.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

constexpr std::string_view MENU =
    "\nMenu Choices:\n\n"
    "1. Display the list of People\n"
    "2. Add a new person to the list\n"
    "3. Change a person's name\n"
    "4. Change a person's age\n"
    "5. Change a person's GPA\n\n"
    "6. Quit this program\n\n"
    "Enter your choice: ";
constexpr std::string_view INVALID = "\n\n*** Invalid Choice: Please Reenter ***\n\n";
constexpr std::string_view PROMPT = "Enter your choice: ";
// Only there so a broken program fails the test instead of hanging it.
constexpr std::chrono::seconds PATIENCE{20};

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

struct Outcome {
  int status;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

class ProcessTest : public testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/roster-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const char* name : {"/in", "/out", "/err"}) {
      unlink((dir_ + name).c_str());
    }
    rmdir(dir_.c_str());
  }

  // Runs the program with `input` on standard input through a shell, so that `redirect` can
  // replace or close any of its streams, e.g. "<&-" or ">/dev/full".
  Outcome run(std::string_view input, std::string_view redirect = "",
              std::vector<std::string> args = {}) {
    std::ofstream(dir_ + "/in", std::ios::binary) << input;
    const std::string script = "exec \"$0\" \"$@\" <'" + dir_ + "/in' >'" + dir_ + "/out' 2>'" +
                               dir_ + "/err' " + std::string(redirect);
    std::vector<std::string> words = {"sh", "-c", script, ROSTER_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "could not start the program";
      return {-1, "", ""};
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return {status, readFile(dir_ + "/out"), readFile(dir_ + "/err")};
  }

  std::string dir_;
};

TEST_F(ProcessTest, ExitStatuses) {
  const struct {
    std::string_view input;
    int status;
    std::string output;
  } cases[] = {
      {"6\n", 0, std::string(MENU)},
      {"9\n1\n", 0, std::string(MENU) + std::string(INVALID) + std::string(MENU)},
      {"", 1, std::string(MENU)},  // the input ended before any choice
      {"9\n", 1, std::string(MENU) + std::string(INVALID) + std::string(MENU)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE("input \"" + std::string(row.input) + "\"");
    const Outcome result = run(row.input);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, row.output);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(ProcessTest, ArgumentsAreIgnored) {
  const Outcome result = run("9\n6\n", "", {"--help", "6", "-x"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, std::string(MENU) + std::string(INVALID) + std::string(MENU));
  EXPECT_EQ(result.err, "");
}

// Input that cannot be read is the end of input: the menu, then status 1, and no word of it.
TEST_F(ProcessTest, UnreadableInputEndsTheRun) {
  for (const std::string_view redirect : {"<&-", "</dev/null", "</"}) {
    SCOPED_TRACE(redirect);
    const Outcome result = run("6\n", redirect);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, MENU);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(ProcessTest, OutputThatCannotBeWrittenFails) {
  for (const std::string_view redirect : {">/dev/full", ">&-"}) {
    SCOPED_TRACE(redirect);
    const Outcome result = run("6\n", redirect);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
  }
}

// Reads the terminal until `count` prompts have been shown in all, or the time is up.
bool awaitPrompts(int terminal, std::string& screen, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  const auto shown = [&] {
    std::size_t found = 0;
    for (auto at = screen.find(PROMPT); at != std::string::npos;
         at = screen.find(PROMPT, at + 1)) {
      ++found;
    }
    return found;
  };
  while (shown() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{terminal, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    char chunk[4096];
    const ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got <= 0) {
      return false;
    }
    screen.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// On a terminal each prompt must be on the screen while the program waits for the next line,
// including after a line whose end is left over once its entries are read ("08").
TEST(TerminalTest, PromptShowsBeforeTheProgramWaits) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string side = ptsname(terminal);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    const int console = open(side.c_str(), O_RDWR);
    if (console < 0) {
      _exit(127);
    }
    dup2(console, STDIN_FILENO);
    dup2(console, STDOUT_FILENO);
    dup2(console, STDERR_FILENO);
    execl(ROSTER_BINARY, ROSTER_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }

  std::string screen;
  int wstatus = 0;
  EXPECT_TRUE(awaitPrompts(terminal, screen, 1)) << screen;
  EXPECT_EQ(waitpid(child, &wstatus, WNOHANG), 0) << "the program should be waiting";

  ASSERT_EQ(write(terminal, "08\n", 3), 3);
  EXPECT_TRUE(awaitPrompts(terminal, screen, 3)) << screen;
  EXPECT_EQ(waitpid(child, &wstatus, WNOHANG), 0) << "the program should be waiting";

  ASSERT_EQ(write(terminal, "6\n", 2), 2);
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  EXPECT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  close(terminal);
}

}  // namespace
