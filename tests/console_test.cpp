// The dialogue over the console layer on real descriptors: when output goes out, how few
// writes it takes, and what a failed, interrupted or non-blocking descriptor does to it.
#include "console.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <future>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#endif

#include <gtest/gtest.h>

#include "dialogue_texts.h"
#include "menu.h"

namespace {

// Only there so that a broken program fails the test instead of hanging it.
constexpr std::chrono::seconds PATIENCE{20};

#ifdef _WIN32
constexpr unsigned PIPE_SIZE = 1U << 16;
int makePipe(int (&ends)[2]) { return _pipe(ends, PIPE_SIZE, _O_BINARY); }
int closeFd(int fd) { return _close(fd); }
long long readFd(int fd, char* into, std::size_t size) {
  return _read(fd, into, static_cast<unsigned>(size));
}
long long writeFd(int fd, const char* from, std::size_t size) {
  return _write(fd, from, static_cast<unsigned>(size));
}
int openUnwritable() { return _open("NUL", _O_RDONLY); }
int fileFd(std::FILE* file) { return _fileno(file); }
#else
int makePipe(int (&ends)[2]) { return pipe(ends); }
int closeFd(int fd) { return close(fd); }
long long readFd(int fd, char* into, std::size_t size) { return read(fd, into, size); }
long long writeFd(int fd, const char* from, std::size_t size) { return write(fd, from, size); }
int openUnwritable() { return open("/dev/null", O_RDONLY); }
int fileFd(std::FILE* file) { return fileno(file); }
#endif

// Both ends of a pipe, each closed at most once.
class Pipe {
public:
  Pipe() {
    if (makePipe(ends_) != 0) {
      ends_[0] = ends_[1] = -1;
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }

  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }
  void closeWriteEnd() { closeEnd(1); }

  bool write(std::string_view text) const {
    while (!text.empty()) {
      const long long put = writeFd(ends_[1], text.data(), text.size());
      if (put <= 0) {
        return false;
      }
      text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }

private:
  void closeEnd(int end) {
    if (ends_[end] >= 0) {
      closeFd(ends_[end]);
      ends_[end] = -1;
    }
  }

  int ends_[2] = {-1, -1};
};

struct ConsoleRun {
  int status;
  std::size_t writeCalls;
};

// The whole program over the console layer, as main wires it, but on the given descriptors.
ConsoleRun runOnConsole(int inputFd, int outputFd) {
  const auto console = std::make_unique<ConsoleBuf>(inputFd, outputFd);
  std::istream in(console.get());
  std::ostream out(console.get());
  const int status = runProgram(in, out);
  return {status, console->writeCalls()};
}

TEST(ConsoleTest, WaitingInputIsAnsweredInFullBuffers) {
  constexpr int ENTRIES = 10000;
  Pipe input;
  std::string entries;
  for (int entry = 0; entry < ENTRIES; ++entry) {
    entries += "9\n";
  }
  entries += "6\n";
  ASSERT_TRUE(input.write(entries));
  input.closeWriteEnd();

  std::FILE* output = std::tmpfile();
  ASSERT_NE(output, nullptr);
  const ConsoleRun run = runOnConsole(input.readEnd(), fileFd(output));
  const std::string expected = dialogue(ENTRIES);
  std::string written(expected.size() + 1, '\0');
  std::rewind(output);
  written.resize(std::fread(written.data(), 1, written.size(), output));
  (void)std::fclose(output);

  EXPECT_EQ(run.status, STATUS_CHOSEN);
  EXPECT_EQ(written, expected);
  // The first menu goes out before the first read, then only full buffers, then the rest at
  // the end; a write for every entry would be 10,001.
  EXPECT_LE(run.writeCalls, expected.size() / ConsoleBuf::BUFFER_SIZE + 2);
}

// The program on a thread of its own over two pipes, and what it writes collected on another,
// so that each line is typed only once its prompt has been seen, as a person would.
class Session {
public:
  explicit Session(bool nonBlockingInput = false) {
#ifndef _WIN32
    if (nonBlockingInput) {
      fcntl(input_.readEnd(), F_SETFL, fcntl(input_.readEnd(), F_GETFL) | O_NONBLOCK);
    }
#else
    (void)nonBlockingInput;
#endif
    program_ = std::thread([this] {
      status_ = runOnConsole(input_.readEnd(), output_.writeEnd()).status;
      output_.closeWriteEnd();
    });
    screen_ = std::thread([this] { collect(); });
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // The end of the input lets the program end, whatever state a failed test left it in.
  ~Session() { finish(); }

  bool type(std::string_view line) const { return input_.write(line); }

  // Waits until `count` prompts have been shown in all; false if they do not come in time, or
  // the program stops writing first.
  bool awaitPrompts(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    shown_.wait_for(lock, PATIENCE, [&] { return promptsShown() >= count || closed_; });
    return promptsShown() >= count;
  }

  std::string seen() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

  // Ends the input and returns the program's exit status.
  int finish() {
    input_.closeWriteEnd();
    if (program_.joinable()) {
      program_.join();
    }
    if (screen_.joinable()) {
      screen_.join();
    }
    return status_;
  }

  std::thread& program() { return program_; }

private:
  void collect() {
    char chunk[4096];
    for (;;) {
      const long long got = readFd(output_.readEnd(), chunk, sizeof chunk);
      const std::lock_guard<std::mutex> lock(mutex_);
      if (got <= 0) {
        closed_ = true;
        shown_.notify_all();
        return;
      }
      seen_.append(chunk, static_cast<std::size_t>(got));
      shown_.notify_all();
    }
  }

  std::size_t promptsShown() const { return promptsIn(seen_); }

  Pipe input_;
  Pipe output_;
  int status_ = -1;
  std::mutex mutex_;
  std::condition_variable shown_;
  std::string seen_;
  bool closed_ = false;
  std::thread program_;
  std::thread screen_;
};

// Including after a line whose end is left over once its entries have been read ("08"), and
// after a blank line, which brings no new prompt.
TEST(ConsoleTest, EveryPromptIsOutBeforeTheProgramWaits) {
  Session session;
  ASSERT_TRUE(session.awaitPrompts(1)) << session.seen();
  ASSERT_TRUE(session.type("08\n"));
  ASSERT_TRUE(session.awaitPrompts(3)) << session.seen();
  ASSERT_TRUE(session.type("abc 5\n"));
  ASSERT_TRUE(session.awaitPrompts(4)) << session.seen();
  ASSERT_TRUE(session.type("\n"));
  ASSERT_TRUE(session.type("   9 2x\n"));  // one invalid choice, then 2 ends the run
  EXPECT_EQ(session.finish(), STATUS_CHOSEN);
  EXPECT_EQ(session.seen(), dialogue(4));
}

// Once nobody can see the dialogue, waiting for more input would be waiting for nothing.
TEST(ConsoleTest, NothingIsReadOnceOutputHasFailed) {
  Pipe input;  // open and empty: a read would wait for ever
  const int unwritable = openUnwritable();
  ASSERT_GE(unwritable, 0);
  auto run =
      std::async(std::launch::async, [&] { return runOnConsole(input.readEnd(), unwritable); });
  const bool ended = run.wait_for(PATIENCE) == std::future_status::ready;
  input.closeWriteEnd();
  EXPECT_TRUE(ended) << "still waiting for input";
  EXPECT_EQ(run.get().status, STATUS_OUTPUT_FAILED);
  closeFd(unwritable);
}

#ifndef _WIN32
// Gives the program time to get into its wait; a late signal or line only lets a broken
// program pass, never a sound one fail.
void letItWait() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// A parent may leave standard input non-blocking; its dialogue must not end at the first wait.
TEST(ConsoleTest, NonBlockingInputIsWaitedOn) {
  Session session(/*nonBlockingInput=*/true);
  ASSERT_TRUE(session.awaitPrompts(1)) << session.seen();
  letItWait();
  ASSERT_TRUE(session.type("9\n"));
  ASSERT_TRUE(session.awaitPrompts(2)) << session.seen();
  letItWait();
  ASSERT_TRUE(session.type("6\n"));
  EXPECT_EQ(session.finish(), STATUS_CHOSEN);
  EXPECT_EQ(session.seen(), dialogue(1));
}

extern "C" void ignoreSignal(int /*signal*/) {}

// A signal caught while the program waits interrupts the read; that is no end of input.
TEST(ConsoleTest, InterruptedReadIsRetried) {
  struct sigaction interrupting {};
  interrupting.sa_handler = ignoreSignal;  // and no SA_RESTART: the read fails with EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &interrupting, &previous), 0);

  Session session;
  ASSERT_TRUE(session.awaitPrompts(1)) << session.seen();
  for (int signal = 0; signal < 3; ++signal) {
    letItWait();
    pthread_kill(session.program().native_handle(), SIGUSR1);
  }
  ASSERT_TRUE(session.type("6\n"));
  EXPECT_EQ(session.finish(), STATUS_CHOSEN);
  EXPECT_EQ(session.seen(), dialogue(0));
  sigaction(SIGUSR1, &previous, nullptr);
}
#endif

}  // namespace
