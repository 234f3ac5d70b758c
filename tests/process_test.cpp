// SPDX-FileCopyrightText: 2026 The roster authors
// SPDX-License-Identifier: MIT
// The built program as a process: exit statuses, standard error, closed and odd streams,
// and a terminal.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue_texts.h"
#include "test_streams.h"

// The environment, handed on to the programs started here. POSIX leaves its declaration to
// the program: glibc's headers have one anyway, macOS's have none.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

// Only there so a broken program fails the test instead of hanging it.
constexpr std::chrono::seconds PATIENCE{20};

// What runs the program where it was built for another machine, its words separated by
// spaces; empty where it runs as it is.
constexpr const char* EMULATOR = ROSTER_EMULATOR;

// The program's command line: the built program, after its emulator.
std::vector<std::string> programCommand() {
  std::vector<std::string> words;
  const std::string_view emulator(EMULATOR);
  for (std::size_t at = 0; at < emulator.size();) {
    const std::size_t end = std::min(emulator.find(' ', at), emulator.size());
    if (end > at) {
      words.emplace_back(emulator.substr(at, end - at));
    }
    at = end + 1;
  }
  words.emplace_back(ROSTER_BINARY);
  return words;
}

// An argv for exec or posix_spawn: pointers into `words`, then a null.
std::vector<char*> argvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  return argv;
}

// How a child started by posix_spawn begins: the streams it is given, the signals it starts
// with at their defaults whatever this process does with them, and whether it leads a process
// group of its own, so that a hang can be ended whole. Every child here starts this way but
// the terminal's, which needs a session of its own first.
class ChildSetup {
public:
  ChildSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    sigemptyset(&defaults_);
  }
  ChildSetup(const ChildSetup&) = delete;
  ChildSetup& operator=(const ChildSetup&) = delete;
  ~ChildSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }

  ChildSetup& open(int fd, const char* path, int flags) {
    posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0);
    return *this;
  }
  ChildSetup& moveTo(int from, int to) {
    posix_spawn_file_actions_adddup2(&actions_, from, to);
    return *this;
  }
  ChildSetup& atDefault(int signal) {
    sigaddset(&defaults_, signal);
    return *this;
  }
  ChildSetup& inAGroupOfItsOwn() {
    ownGroup_ = true;
    return *this;
  }

  // Starts `words`, the first found on the PATH unless it names a path; the child's pid, or
  // -1 if it could not be started.
  pid_t start(std::vector<std::string> words) {
    posix_spawnattr_setsigdefault(&attributes_, &defaults_);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (ownGroup_) {
      posix_spawnattr_setpgroup(&attributes_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes_, flags);
    const std::vector<char*> argv = argvOf(words);
    pid_t child = 0;
    return posix_spawnp(&child, argv[0], &actions_, &attributes_, argv.data(), environ) == 0 ? child
                                                                                             : -1;
  }

private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  sigset_t defaults_{};
  bool ownGroup_ = false;
};

// The status a shell reports: the exit status, or 128 + the signal that ended the program.
int shellStatus(int wstatus) {
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Waits until PATIENCE from now for `child` to end, and reaps it, its resource use into
// `usage` if given; if it is still running then, kills `target` (the child, or its process
// group as -pid) first. The shell status, or -1 if it had to be killed or could not be waited
// for, which fails the test: a child that cannot be waited for says nothing of how it ended.
int awaitChild(pid_t child, pid_t target, rusage* usage = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  int wstatus = 0;
  for (;;) {
    const pid_t waited = wait4(child, &wstatus, WNOHANG, usage);
    if (waited == child) {
      return shellStatus(wstatus);
    }
    if (waited < 0 && errno != EINTR) {
      ADD_FAILURE() << "could not wait for the program: " << std::strerror(errno);
      return -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(target, SIGKILL);
      waitpid(child, &wstatus, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A pipe whose ends lie above the standard descriptors and close when a child starts, so that
// neither can take the place of a stream that this process was started without, nor be left
// open in the child unless moved to one of its streams. False if there is none.
bool makePipe(int (&ends)[2]) {
  int made[2] = {-1, -1};
  if (pipe(made) != 0) {
    return false;
  }
  for (int end = 0; end < 2; ++end) {
    ends[end] = fcntl(made[end], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  }
  close(made[0]);
  close(made[1]);
  if (ends[0] < 0 || ends[1] < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  return true;
}

// The whole suite waits for its children itself, whatever its parent left SIGCHLD at: ignored,
// the system would reap them and no status could be had.
[[maybe_unused]] const bool CHILDREN_WAITED_FOR = signal(SIGCHLD, SIG_DFL) != SIG_ERR;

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

  // Runs `script` with sh in a folder of its own holding `input` as the file "in"; "$@" is the
  // program's command line, the `args` included. Returns the shell's status and the files "out" and
  // "err".
  Outcome runShell(const std::string& script, std::string_view input = "",
                   std::vector<std::string> args = {}) {
    std::ofstream(dir_ + "/in", std::ios::binary) << input;
    // A file of the program's may grow to OUTPUT_LIMIT, counted in blocks of 512 bytes.
    const std::string limit = "ulimit -f " + std::to_string(OUTPUT_LIMIT / 512) + " && ";
    std::vector<std::string> words = {"/bin/sh", "-c", limit + "cd '" + dir_ + "' && " + script,
                                      "sh"};
    const std::vector<std::string> command = programCommand();
    words.insert(words.end(), command.begin(), command.end());
    words.insert(words.end(), args.begin(), args.end());
    // Whatever this test inherited, the program starts with SIGPIPE's default action.
    const pid_t child = ChildSetup().atDefault(SIGPIPE).inAGroupOfItsOwn().start(std::move(words));
    if (child < 0) {
      ADD_FAILURE() << "could not start the shell";
      return {-1, "", ""};
    }

    const int status = awaitChild(child, -child);
    if (status < 0) {
      ADD_FAILURE() << "still running after " << PATIENCE.count() << " s: " << script;
    }
    return {status, readFile(dir_ + "/out"), readFile(dir_ + "/err")};
  }

  // Runs the program on `input`, with `redirect` replacing or closing any of its streams,
  // e.g. "<&-" or ">/dev/full".
  Outcome run(std::string_view input, std::string_view redirect = "",
              std::vector<std::string> args = {}) {
    return runShell(R"(exec "$@" <in >out 2>err )" + std::string(redirect), input, std::move(args));
  }

  // Runs the program on the file "in" with its output into a pipe, left non-blocking or not,
  // that nobody reads; once the pipe is full and the program waits to write, the reader goes
  // away. Returns the exit status, or 128 + signal; -1 if the program did not fill the pipe or
  // did not end.
  int runUntilReaderGoes(bool nonBlocking, bool pipeSignalIgnored) {
    int out[2];
    if (!makePipe(out)) {
      return -1;
    }
    if (nonBlocking) {
      (void)fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
    }
    const std::string input = dir_ + "/in";
    // An ignored signal stays ignored in the program; one set to its default is at its default.
    ChildSetup setup;
    setup.open(STDIN_FILENO, input.c_str(), O_RDONLY).moveTo(out[1], STDOUT_FILENO);
    if (!pipeSignalIgnored) {
      setup.atDefault(SIGPIPE);
    }
    const auto previous = signal(SIGPIPE, SIG_IGN);
    const pid_t child = setup.start(programCommand());
    (void)signal(SIGPIPE, previous);
    close(out[1]);
    if (child < 0) {
      close(out[0]);
      return -1;
    }

    // Full once it has stopped filling, with the program still there: it waits to write.
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    int waiting = 0;
    for (int last = -1; waiting == 0 || waiting != last;) {
      last = waiting;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (ioctl(out[0], FIONREAD, &waiting) != 0 || std::chrono::steady_clock::now() > deadline) {
        break;
      }
    }
    int wstatus = 0;
    const bool running = waitpid(child, &wstatus, WNOHANG) == 0;
    close(out[0]);
    if (!running || waiting == 0) {
      ADD_FAILURE() << "the program ended or wrote nothing before its reader went";
      if (running) {
        (void)awaitChild(child, child);
      }
      return -1;
    }
    const int status = awaitChild(child, child);
    if (status < 0) {
      ADD_FAILURE() << "still running " << PATIENCE.count() << " s after its reader went";
    }
    return status;
  }

  std::string dir_;
};

TEST_F(ProcessTest, ExitStatuses) {
  const struct {
    std::string_view input;
    int status;
    std::string output;
  } cases[] = {
      {"6\n", 0, transcript({})},
      {"9\n1\n", 0, transcript({INVALID})},
      {"", 1, transcript({})},  // the input ended before any choice
      {"9\n", 1, transcript({INVALID})},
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
  EXPECT_EQ(result.out, transcript({INVALID}));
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
  // A full disk, where the system has a device that plays one.
  const bool haveFullDevice = access("/dev/full", W_OK) == 0;
  for (const std::string_view redirect : {">&-", ">/dev/full"}) {
    if (!haveFullDevice && redirect == ">/dev/full") {
      continue;
    }
    SCOPED_TRACE(redirect);
    const Outcome result = run("6\n", redirect);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
  }
  if (!haveFullDevice) {
    GTEST_SKIP() << "no /dev/full here: only a closed standard output was tried";
  }
}

// Endless input, and output into a pipe whose reader has gone: the program must not spin.
TEST_F(ProcessTest, ReaderGoneEndsTheRun) {
  const struct {
    std::string_view setup;
    int status;
  } cases[] = {
      {"", 128 + SIGPIPE},
      {"trap '' PIPE;", 1},  // where SIGPIPE is ignored, the failed write ends the run
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.setup);
    const Outcome result = runShell(std::string(row.setup) +
                                    " yes 9 2>/dev/null | { \"$@\" 2>err; echo $? >out; }"
                                    " | head -c 1000 >/dev/null");
    EXPECT_EQ(result.out, std::to_string(row.status) + "\n");
    EXPECT_EQ(result.err, "");
  }
}

// The program waits to write into a full pipe, left non-blocking by its parent or not, when
// the pipe's reader goes away: it ends as it does when the reader goes during a write, by
// SIGPIPE at its default and with status 1 where SIGPIPE is ignored, and does not spin.
TEST_F(ProcessTest, ReaderGoneWhileTheProgramWaitsToWrite) {
  // Far more output than a pipe holds.
  std::string entries;
  for (int entry = 0; entry < 20000; ++entry) {
    entries += "9\n";
  }
  std::ofstream(dir_ + "/in", std::ios::binary) << entries;
  const struct {
    bool nonBlocking;
    bool pipeSignalIgnored;
    int status;
  } cases[] = {
      {false, false, 128 + SIGPIPE},
      {true, false, 128 + SIGPIPE},
      {false, true, 1},
      {true, true, 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.nonBlocking ? "non-blocking" : "blocking") + " pipe, SIGPIPE " +
                 (row.pipeSignalIgnored ? "ignored" : "at its default"));
    const int status = runUntilReaderGoes(row.nonBlocking, row.pipeSignalIgnored);
    // A program that hangs takes its whole time again in every case: its first says enough,
    // well within the test's own limit.
    ASSERT_NE(status, -1);
    EXPECT_EQ(status, row.status);
  }
}

// ru_maxrss in KiB: macOS counts it in bytes, Linux and the BSDs in KiB.
long maxResidentKib(const rusage& usage) {
#ifdef __APPLE__
  return static_cast<long>(usage.ru_maxrss / 1024);
#else
  return usage.ru_maxrss;
#endif
}

// Peak resident memory of the program, in KiB, given one line of `lineBytes` bytes of `fill`,
// then "6", through a pipe; -1 if the run did not end with that choice. Started with
// posix_spawn, the child's peak is its own; a child made with fork would start out with this
// process's peak counted in, and hide the program's.
long peakResidentKib(char fill, std::size_t lineBytes) {
  const std::string chunk(std::size_t{1} << 20, fill);
  int toChild[2];
  if (!makePipe(toChild)) {
    return -1;
  }
  const pid_t child = ChildSetup()
                          .moveTo(toChild[0], STDIN_FILENO)
                          .open(STDOUT_FILENO, "/dev/null", O_WRONLY)
                          .start(programCommand());
  close(toChild[0]);
  if (child < 0) {
    close(toChild[1]);
    return -1;
  }
  // If the program stops reading, the rest of the line is not delivered: early, once it has
  // chosen, or for good, by a fault that loops.
  const auto previous = signal(SIGPIPE, SIG_IGN);
  (void)fcntl(toChild[1], F_SETFL, fcntl(toChild[1], F_GETFL) | O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  const auto deliver = [&](const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t put = write(toChild[1], data, size);
      if (put > 0) {
        data += put;
        size -= static_cast<std::size_t>(put);
      } else if (put < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < deadline) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(toChild[1], &writable);
        timeval pause{0, 100'000};
        (void)select(toChild[1] + 1, nullptr, &writable, nullptr, &pause);
      } else {
        return false;
      }
    }
    return true;
  };
  bool delivered = true;
  for (std::size_t left = lineBytes; left > 0 && delivered;) {
    const std::size_t part = std::min(left, chunk.size());
    delivered = deliver(chunk.data(), part);
    left -= part;
  }
  delivered = delivered && deliver("\n6\n", 3);
  close(toChild[1]);
  (void)signal(SIGPIPE, previous);
  rusage usage{};
  if (awaitChild(child, child, &usage) != 0 || !delivered) {
    return -1;
  }
  return maxResidentKib(usage);
}

// An entry that cannot be read takes the rest of its line with it; however long that line,
// it is dropped as it goes by, not gathered up.
TEST(ProcessMemoryTest, ALongDroppedLineTakesNoMemory) {
  const long small = peakResidentKib('x', 10);
  ASSERT_GT(small, 0);
  const long large = peakResidentKib('x', std::size_t{100} << 20);
  ASSERT_GT(large, 0);
  constexpr long SLACK_KIB = 8L * 1024;
  EXPECT_LT(large, small + SLACK_KIB)
      << "KiB at the peak, against " << small << " for a short line";
}

// The program in a live dialogue, as a person or a driving program has it: started on a
// terminal or on a pair of pipes, answered only once its prompts have been seen.
class Conversation {
public:
  enum class Channel { Terminal, Pipes };

  explicit Conversation(Channel channel) : isTerminal_(channel == Channel::Terminal) {
    int childIn = -1;
    int childOut = -1;
    std::string terminal;
    if (channel == Channel::Terminal) {
      // Its program side held open here as well, so that the program's exit does not close the
      // terminal's last program side: on macOS that close throws away what the screen has not
      // read yet.
      const Terminal opened = openTerminal();
      if (opened.window < 0) {
        return;
      }
      keyboard_ = screen_ = opened.window;
      programSide_ = opened.programSide;
      terminal = opened.path;
    } else {
      int toChild[2];
      int fromChild[2];
      if (!makePipe(toChild) || !makePipe(fromChild)) {
        return;
      }
      childIn = toChild[0];
      keyboard_ = toChild[1];
      screen_ = fromChild[0];
      childOut = fromChild[1];
      // A program that has ended must fail the next line typed, not end the test binary.
      (void)signal(SIGPIPE, SIG_IGN);
    }

    // Started by fork, not ChildSetup: on a terminal the program must lead a session of its
    // own before it opens the terminal, so that the terminal becomes its controlling one, and
    // posix_spawn has no portable way to ask for that. Made before the fork: the child may
    // only exec.
    std::vector<std::string> command = programCommand();
    const std::vector<char*> argv = argvOf(command);
    child_ = fork();
    if (child_ != 0) {
      if (childIn >= 0) {
        close(childIn);
        close(childOut);
      }
      // Only this side's end: the program's own streams stay as a parent would leave them.
      (void)fcntl(screen_, F_SETFL, fcntl(screen_, F_GETFL) | O_NONBLOCK);
      return;
    }
    // The program holds only its own ends, so that it sees its input end and its reader go,
    // and starts with SIGPIPE at its default whatever this process does with it.
    close(keyboard_);
    if (screen_ != keyboard_) {
      close(screen_);
    }
    if (programSide_ >= 0) {
      close(programSide_);
    }
    (void)signal(SIGPIPE, SIG_DFL);
    if (channel == Channel::Terminal) {
      setsid();
      childIn = childOut = open(terminal.c_str(), O_RDWR);
    }
    if (childIn < 0 || dup2(childIn, STDIN_FILENO) < 0 || dup2(childOut, STDOUT_FILENO) < 0) {
      _exit(127);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }

  ~Conversation() {
    if (child_ > 0 && !exited_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(keyboard_);
    if (screen_ != keyboard_) {
      close(screen_);
    }
    if (programSide_ >= 0) {
      close(programSide_);
    }
  }

  bool started() const { return child_ > 0; }

  // Reads the output until `count` prompts have been shown in all; fails, saying what it had
  // seen, if the time is up or the output ends first. The screen does not block, and is tried
  // again after a pause: poll is no help here, as some systems' poll refuses terminals.
  testing::AssertionResult awaitPrompts(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (promptsShown() < count) {
      const bool more = readSome();
      if (!more || std::chrono::steady_clock::now() > deadline) {
        return testing::AssertionFailure()
               << "waited for prompt " << count << "; "
               << (more ? "it did not come in time" : "the output ended") << ", " << shown();
      }
    }
    return testing::AssertionSuccess();
  }

  // What the screen has shown: for a test that gave up waiting.
  std::string shown() const {
    return std::to_string(promptsShown()) + " prompts shown in " + std::to_string(seen_.size()) +
           " bytes, ending \"" + tailOf(seen_) + "\"";
  }

  // Whether the program is still running; an exit found here is kept for awaitExit.
  bool stillWaiting() {
    reap();
    return !exited_;
  }

  // Types `text`, waiting for room where the terminal or pipe is full. A text without a
  // newline is handed over as it stands: on a terminal, with the end-of-file key.
  bool type(std::string_view text) const {
    const bool partLine = isTerminal_ && !text.empty() && text.back() != '\n';
    return typeWhole(text) && (!partLine || typeWhole(END_OF_FILE_KEY));
  }

  // The exit status once the program has ended by itself, reading its output meanwhile and
  // then all that is left of it; -1 if it is still running after PATIENCE.
  int awaitExit() {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!reap()) {
      if (std::chrono::steady_clock::now() > deadline || overran()) {
        return -1;
      }
      if (!readSome()) {
        std::this_thread::sleep_for(PAUSE);  // the output has ended before the program
      }
    }
    // A pipe ends once the program has gone. A terminal, its program side held here, never
    // does, and may still be moving the program's last output across: it is read until a
    // pause brings nothing more.
    drain();
    do {
      std::this_thread::sleep_for(DRAIN_PAUSE);
    } while (drain());
    return shellStatus(wstatus_);
  }

  const std::string& seen() const { return seen_; }

private:
  // A terminal's default end-of-file key: mid-line, it hands over what is typed so far.
  static constexpr std::string_view END_OF_FILE_KEY = "\x04";
  static constexpr std::chrono::milliseconds PAUSE{1};
  static constexpr std::chrono::milliseconds DRAIN_PAUSE{20};

  // Whether the program has exited, its status kept; waited for once only, so that its pid,
  // free for reuse from then on, is never waited on or signalled again.
  bool reap() {
    if (!exited_ && child_ > 0 && waitpid(child_, &wstatus_, WNOHANG) == child_) {
      exited_ = true;
    }
    return exited_;
  }

  std::size_t promptsShown() const { return promptsIn(seen_); }

  // Reads all that the screen holds now; whether there was anything.
  bool drain() {
    bool any = false;
    char chunk[4096];
    for (ssize_t got = 0; !overran() && (got = read(screen_, chunk, sizeof chunk)) > 0;) {
      seen_.append(chunk, static_cast<std::size_t>(got));
      any = true;
    }
    return any;
  }

  // A program that loops without reading: no more of its output is read.
  bool overran() const { return seen_.size() > OUTPUT_LIMIT; }

  // Reads what the screen holds, after a pause if it holds nothing yet; false once the output
  // has ended, or has grown past any dialogue's.
  bool readSome() {
    if (overran()) {
      return false;
    }
    char chunk[4096];
    const ssize_t got = read(screen_, chunk, sizeof chunk);
    if (got > 0) {
      seen_.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      std::this_thread::sleep_for(PAUSE);
      return true;
    }
    return false;
  }

  bool typeWhole(std::string_view text) const {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!text.empty()) {
      const ssize_t put = write(keyboard_, text.data(), text.size());
      if (put > 0) {
        text.remove_prefix(static_cast<std::size_t>(put));
        continue;
      }
      if (put == 0 || (errno != EAGAIN && errno != EINTR) ||
          std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(PAUSE);
    }
    return true;
  }

  pid_t child_ = -1;
  bool isTerminal_ = false;
  bool exited_ = false;
  int wstatus_ = 0;
  int keyboard_ = -1;
  int screen_ = -1;
  int programSide_ = -1;  // the terminal's, held open by this side too
  std::string seen_;
};

// Every prompt is out while the program waits for the next line, whether a person types on a
// terminal or another program writes into a pipe, and the line that holds the choice ends the
// run at once, with the input still open. The first prompt that does not come ends the test.
TEST(ConversationTest, EveryPromptIsOutBeforeTheProgramWaits) {
  for (const auto channel : {Conversation::Channel::Terminal, Conversation::Channel::Pipes}) {
    for (const Script& script : scripts()) {
      SCOPED_TRACE(
          std::string(channel == Conversation::Channel::Terminal ? "terminal, " : "pipes, ") +
          std::string(script.name));
      Conversation talk(channel);
      ASSERT_TRUE(talk.started());
      ASSERT_TRUE(talk.awaitPrompts(1));
      for (std::size_t line = 0; line + 1 < script.lines.size(); ++line) {
        EXPECT_TRUE(talk.stillWaiting());
        ASSERT_TRUE(talk.type(script.lines[line].text));
        ASSERT_TRUE(talk.awaitPrompts(promptsIn(transcript(script.repliesAfter(line + 1)))));
      }
      EXPECT_TRUE(talk.stillWaiting());
      ASSERT_TRUE(talk.type(script.lines.back().text));
      EXPECT_EQ(talk.awaitExit(), 0)
          << "waited for the program to end by itself, its input open; " << talk.shown();
      const std::string expected = transcript(script.repliesAfter(script.lines.size()));
      EXPECT_EQ(promptsIn(talk.seen()), promptsIn(expected));
      // A terminal also shows what was typed; a pipe holds the program's output alone.
      if (channel == Conversation::Channel::Pipes) {
        EXPECT_TRUE(sameText(talk.seen(), expected));
      }
    }
  }
}

// A program that has ended while more is typed: its exit is seen by whichever call looks
// first and kept, and a line typed into a pipe that nobody reads any more fails, where it would
// otherwise end this test binary by SIGPIPE.
TEST(ConversationTest, AProgramThatEndsEarlyIsSeenToEnd) {
  for (const auto channel : {Conversation::Channel::Terminal, Conversation::Channel::Pipes}) {
    const bool pipes = channel == Conversation::Channel::Pipes;
    SCOPED_TRACE(pipes ? "pipes" : "terminal");
    Conversation talk(channel);
    ASSERT_TRUE(talk.started());
    ASSERT_TRUE(talk.awaitPrompts(1));
    ASSERT_TRUE(talk.type("6\n"));
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (talk.stillWaiting() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(talk.stillWaiting())
        << "waited for the program to end after choice 6; " << talk.shown();
    if (pipes) {
      EXPECT_FALSE(talk.type("9\n")) << "typed into a pipe that nobody reads";
    }
    EXPECT_EQ(talk.awaitExit(), 0) << "waited for the program to exit; " << talk.shown();
    EXPECT_EQ(promptsIn(talk.seen()), 1U);
  }
}

}  // namespace
