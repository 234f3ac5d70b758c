// SPDX-FileCopyrightText: 2026 The roster authors
// SPDX-License-Identifier: MIT
// The dialogue over the console layer on real descriptors: when output goes out, how few
// writes it takes, texts across the edge of its buffer, and what failed, interrupted, slow or
// non-blocking descriptors do to it.
#include "console.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <sys/stat.h>
// Without min and max as macros, which would break std::min.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#endif

#include <gtest/gtest.h>

#include "dialogue.h"
#include "dialogue_texts.h"
#ifndef _WIN32
#include "ready.h"
#endif
#include "test_streams.h"

namespace {

using enum DialogueEnd;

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
int openUnwritable() {
  int fd = -1;
  return _sopen_s(&fd, "NUL", _O_RDONLY, _SH_DENYNO, 0) == 0 ? fd : -1;
}
// A scratch file in the user's temporary folder, deleted once closed. tmpfile would make it in
// the root of the drive, where only an administrator may write.
std::FILE* openScratchFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > DWORD{MAX_PATH} || GetTempFileNameW(folder, L"rst", 0, path) == 0) {
    return nullptr;
  }
  int fd = -1;
  if (_wsopen_s(&fd, path, _O_RDWR | _O_BINARY | _O_TEMPORARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) !=
      0) {
    (void)DeleteFileW(path);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "w+b");
  if (file == nullptr) {
    _close(fd);
  }
  return file;
}
int fileFd(std::FILE* file) { return _fileno(file); }
// Bytes that a pipe holds, unread.
std::size_t bytesWaiting(int fd) {
  DWORD waiting = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) != 0 ? waiting : 0;
}
#else
int makePipe(int (&ends)[2]) { return pipe(ends); }
int closeFd(int fd) { return close(fd); }
long long readFd(int fd, char* into, std::size_t size) { return read(fd, into, size); }
long long writeFd(int fd, const char* from, std::size_t size) { return write(fd, from, size); }
int openUnwritable() { return open("/dev/null", O_RDONLY); }
std::FILE* openScratchFile() { return std::tmpfile(); }
int fileFd(std::FILE* file) { return fileno(file); }
std::size_t bytesWaiting(int fd) {
  int waiting = 0;
  return ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}
void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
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
    closeReadEnd();
    closeWriteEnd();
  }

  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }
  void closeReadEnd() { closeEnd(0); }
  void closeWriteEnd() { closeEnd(1); }

  bool write(std::string_view text) const { return writeWhole(ends_[1], text); }

  static bool writeWhole(int fd, std::string_view text) {
    while (!text.empty()) {
      const long long put = writeFd(fd, text.data(), text.size());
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

// A scratch file, closed when it goes.
struct FileCloser {
  void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
using ScratchFile = std::unique_ptr<std::FILE, FileCloser>;

// What a file holds, from its start.
std::string contentsOf(std::FILE* file) {
  std::string contents;
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    return contents;
  }
  char chunk[4096];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
    contents.append(chunk, got);
    if (got < sizeof chunk) {
      return contents;
    }
  }
}

struct ConsoleRun {
  DialogueEnd end;
  std::size_t writeCalls;
};

// The whole dialogue over the console layer, as main wires it, but on the given descriptors.
ConsoleRun runOnConsole(int inputFd, int outputFd) {
  const auto console = std::make_unique<ConsoleBuf>(inputFd, outputFd);
  const DialogueEnd end = runDialogue(*console, *console);
  return {end, console->writeCalls()};
}

// `count` invalid entries, then 6.
std::string invalidThenSix(std::size_t count) {
  std::string entries;
  for (std::size_t entry = 0; entry < count; ++entry) {
    entries += "9\n";
  }
  return entries + "6\n";
}

TEST(ConsoleTest, WaitingInputIsAnsweredInFullBuffers) {
  constexpr std::size_t ENTRIES = 10000;
  Pipe input;
  ASSERT_TRUE(input.write(invalidThenSix(ENTRIES)));
  input.closeWriteEnd();

  const ScratchFile output(openScratchFile());
  ASSERT_NE(output, nullptr);
  const ConsoleRun run = runOnConsole(input.readEnd(), fileFd(output.get()));
  const std::string written = contentsOf(output.get());

  const std::string expected = transcript(repeated(INVALID, ENTRIES));
  EXPECT_EQ(run.end, Chosen);
  EXPECT_TRUE(sameText(written, expected));
  // The first menu goes out before the first read, then only full buffers, then the rest at
  // the end; a write for every entry would be 10,001.
  EXPECT_LE(run.writeCalls, expected.size() / ConsoleBuf::BUFFER_SIZE + 2);
}

#ifdef __linux__
// The README promises output in pieces of 64 KiB: read from a record socket, where each write
// arrives as one record of its own, every write between the first (the menu, before the first
// read) and the last is that size, whatever the code's constant says.
TEST(ConsoleTest, OutputGoesOutInPiecesOf64KiB) {
  constexpr std::size_t PIECE = std::size_t{64} * 1024;
  int records[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, records), 0);
  Pipe input;
  ASSERT_TRUE(input.write(invalidThenSix(3000)));
  input.closeWriteEnd();
  std::vector<std::size_t> sizes;
  std::thread reader([&sizes, end = records[1]] {
    std::vector<char> record(4 * PIECE);
    for (;;) {
      const ssize_t got = ::recv(end, record.data(), record.size(), 0);
      if (got <= 0) {
        return;
      }
      sizes.push_back(static_cast<std::size_t>(got));
    }
  });
  const ConsoleRun run = runOnConsole(input.readEnd(), records[0]);
  closeFd(records[0]);
  reader.join();
  closeFd(records[1]);

  EXPECT_EQ(run.end, Chosen);
  ASSERT_GE(sizes.size(), 3U);
  for (std::size_t index = 1; index + 1 < sizes.size(); ++index) {
    EXPECT_EQ(sizes[index], PIECE) << "write " << index << " of " << sizes.size();
  }
  EXPECT_LE(sizes.back(), PIECE);
}
#endif

// Texts that end exactly at the edge of the buffer, straddle it or are larger than it, put
// straight in or through a stream, one character at a time by put and by write included: every
// byte goes out, in order.
TEST(ConsoleBufTest, TextsAcrossTheBufferEdgeAllGoOut) {
  constexpr std::size_t FULL = ConsoleBuf::BUFFER_SIZE;
  enum class Way { Sink, StreamPut, StreamWrite };
  struct Piece {
    std::size_t size;
    Way way;
  };
  const std::vector<Piece> cases[] = {
      {{FULL, Way::Sink}, {1, Way::Sink}},  // the buffer exactly full, then the next text
      {{FULL - 1, Way::Sink}, {2, Way::Sink}},
      {{FULL, Way::Sink}, {1, Way::StreamPut}},  // one character into a full buffer
      {{FULL - 1, Way::StreamWrite}, {1, Way::StreamPut}, {1, Way::StreamPut}},
      // A write of one character is a text like any other, before the edge and at it.
      {{1, Way::StreamWrite}, {FULL - 2, Way::Sink}, {1, Way::StreamWrite}, {1, Way::StreamWrite}},
      {{1, Way::Sink}, {2 * FULL + 1, Way::Sink}},
      {{FULL + 1, Way::StreamWrite}, {FULL, Way::StreamWrite}},
  };
  for (const std::vector<Piece>& pieces : cases) {
    SCOPED_TRACE(testing::Message() << pieces.size() << " pieces, the first " << pieces[0].size);
    const ScratchFile output(openScratchFile());
    ASSERT_NE(output, nullptr);
    std::string expected;
    {
      ConsoleBuf console(-1, fileFd(output.get()));
      std::ostream out(&console);
      for (std::size_t index = 0; index < pieces.size(); ++index) {
        const std::string text(pieces[index].size, static_cast<char>('a' + index));
        expected += text;
        switch (pieces[index].way) {
          case Way::Sink:
            EXPECT_TRUE(console.put(text));
            break;
          case Way::StreamPut:
            out.put(text[0]);
            break;
          case Way::StreamWrite:
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            break;
        }
      }
      EXPECT_TRUE(out.good());
      EXPECT_TRUE(console.flush());
    }
    EXPECT_TRUE(sameText(contentsOf(output.get()), expected));
  }
}

// A failed write-out is a failure however it is asked for: through the sink, through a stream
// and its flush, or as a stream buffer's sync.
TEST(ConsoleBufTest, AFailedWriteOutIsReportedEveryWay) {
  const int unwritable = openUnwritable();
  ASSERT_GE(unwritable, 0);
  const struct {
    std::string_view name;
    bool (*writeOut)(ConsoleBuf& console);
  } ways[] = {
      {"flush", [](ConsoleBuf& console) { return console.flush(); }},
      {"pubsync", [](ConsoleBuf& console) { return console.pubsync() == 0; }},
      {"std::ostream::flush",
       [](ConsoleBuf& console) {
         std::ostream out(&console);
         out.flush();
         return !out.bad();
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(std::string(way.name));
    ConsoleBuf console(-1, unwritable);
    ASSERT_TRUE(console.put("held back"));
    EXPECT_FALSE(way.writeOut(console)) << "the first write-out";
    EXPECT_FALSE(way.writeOut(console)) << "once failed";
  }
  closeFd(unwritable);
}

// An empty text is taken as nothing, also one that points nowhere, as an empty view may.
TEST(ConsoleBufTest, AnEmptyTextIsTakenAsNothing) {
  const ScratchFile output(openScratchFile());
  ASSERT_NE(output, nullptr);
  {
    ConsoleBuf console(-1, fileFd(output.get()));
    EXPECT_TRUE(console.put(std::string_view{}));
    EXPECT_TRUE(console.put("x"));
    EXPECT_TRUE(console.put(std::string_view{}));
    EXPECT_TRUE(console.flush());
  }
  EXPECT_EQ(contentsOf(output.get()), "x");
}

TEST(ConsoleBufTest, NothingGoesInOnceOutputHasFailed) {
  const int unwritable = openUnwritable();
  ASSERT_GE(unwritable, 0);
  {
    ConsoleBuf console(-1, unwritable);
    ASSERT_TRUE(console.put("held back"));
    EXPECT_FALSE(console.flush());
    for (const std::string& text :
         {std::string(), std::string("x"), std::string(ConsoleBuf::BUFFER_SIZE + 1, 'y')}) {
      EXPECT_FALSE(console.put(text)) << text.size() << " bytes";
    }
    std::ostream out(&console);
    out.put('x');
    EXPECT_FALSE(out.good());
    EXPECT_FALSE(console.flush());
  }
  closeFd(unwritable);
}

// What the buffer answers as a std::streambuf, and through std::ostream, with "held back"
// already in it: on an output that works; on one that fails, before its first failure, where
// a text that fits is only held back but one past the buffer's room needs a write-out on the
// way, which fails; and on one that has failed, where nothing is taken any more.
TEST(ConsoleBufTest, AnswersAsAStreamBufferWhetherOutputWorksOrNot) {
  const std::string longText(ConsoleBuf::BUFFER_SIZE + 1, 'x');
  const auto longSize = static_cast<long long>(longText.size());
  const auto written = [](std::ostream& out) { return out.good() ? 1LL : 0LL; };
  const struct {
    std::string_view name;
    std::function<long long(ConsoleBuf&)> call;
    long long works;
    long long fails;
    long long hasFailed;
  } rows[] = {
      {"sputn of nothing", [](ConsoleBuf& console) { return console.sputn("", 0); }, 0, 0, 0},
      {"sputn of a short text", [](ConsoleBuf& console) { return console.sputn("text", 4); }, 4, 4,
       0},
      {"sputn past the room left",
       [&](ConsoleBuf& console) {
         return console.sputn(longText.data(), static_cast<std::streamsize>(longText.size()));
       },
       longSize, 0, 0},
      {"pubsync", [](ConsoleBuf& console) { return console.pubsync(); }, 0, -1, -1},
      {"ostream::write of a short text",
       [&](ConsoleBuf& console) {
         std::ostream out(&console);
         return written(out.write("text", 4));
       },
       1, 1, 0},
      {"ostream::write past the room left",
       [&](ConsoleBuf& console) {
         std::ostream out(&console);
         return written(out.write(longText.data(), static_cast<std::streamsize>(longText.size())));
       },
       1, 0, 0},
      {"ostream::flush",
       [&](ConsoleBuf& console) {
         std::ostream out(&console);
         return written(out.flush());
       },
       1, 0, 0},
  };
  const ScratchFile output(openScratchFile());
  ASSERT_NE(output, nullptr);
  const int unwritable = openUnwritable();
  ASSERT_GE(unwritable, 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    {
      ConsoleBuf console(-1, fileFd(output.get()));
      ASSERT_TRUE(console.put("held back"));
      EXPECT_EQ(row.call(console), row.works) << "on an output that works";
    }
    {
      ConsoleBuf console(-1, unwritable);
      ASSERT_TRUE(console.put("held back"));
      EXPECT_EQ(row.call(console), row.fails) << "before the output's first failure";
    }
    {
      ConsoleBuf console(-1, unwritable);
      ASSERT_TRUE(console.put("held back"));
      ASSERT_FALSE(console.flush());
      EXPECT_EQ(row.call(console), row.hasFailed) << "once the output has failed";
    }
  }
  closeFd(unwritable);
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
  EXPECT_EQ(run.get().end, OutputFailed);
  closeFd(unwritable);
}

struct SessionOptions {
  bool nonBlockingInput = false;
  bool nonBlockingOutput = false;
  bool terminalInput = false;  // a terminal, its echo off, instead of a pipe
  bool screenHeld = false;     // nothing is read from the output until releaseScreen()
};

// The dialogue on a thread of its own over its input and a pipe for its output, and what it
// writes collected on another, so that each line is typed only once its prompt has been seen,
// as a person would.
class Session {
public:
  explicit Session(SessionOptions options = {}) : screenHeld_(options.screenHeld) {
    programInput_ = input_.readEnd();
    keyboard_ = input_.writeEnd();
#ifndef _WIN32
    // A reader that goes away must fail a write, not end the test binary.
    (void)std::signal(SIGPIPE, SIG_IGN);
    if (options.terminalInput) {
      useTerminal();
    }
    if (options.nonBlockingInput) {
      setNonBlocking(programInput_);
    }
    if (options.nonBlockingOutput) {
      setNonBlocking(output_.writeEnd());
    }
#endif
    program_ = std::thread([this] {
#ifndef _WIN32
      const auto start = threadCpuTime();
#endif
      const DialogueEnd end = runOnConsole(programInput_, output_.writeEnd()).end;
#ifndef _WIN32
      programCpu_ = threadCpuTime() - start;
#endif
      output_.closeWriteEnd();
      const std::lock_guard<std::mutex> lock(mutex_);
      end_ = end;
      programDone_ = true;
      changed_.notify_all();
    });
    screen_ = std::thread([this] { collect(); });
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // The end of the input lets the program end, whatever state a failed test left it in.
  ~Session() {
    finish();
#ifndef _WIN32
    if (terminal_ >= 0) {
      close(terminal_);
    }
#endif
  }

  bool type(std::string_view text) const { return Pipe::writeWhole(keyboard_, text); }

  // Waits until the program has read everything typed so far; fails if it ends or stops
  // writing first, as one that loops without reading does once its screen has gone.
  testing::AssertionResult awaitTaken() {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    for (std::size_t waiting = 0; (waiting = bytesWaiting(programInput_)) > 0;) {
      const char* gaveUp = nullptr;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (programDone_) {
          gaveUp = "the program ended";
        } else if (closed_) {
          gaveUp = "the program's screen closed";
        }
      }
      if (gaveUp == nullptr && std::chrono::steady_clock::now() > deadline) {
        gaveUp = "it was still there after the time allowed";
      }
      if (gaveUp != nullptr) {
        return gaveUpWaiting("the program to read what was typed (" + std::to_string(waiting) +
                                 " bytes left unread)",
                             gaveUp);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return testing::AssertionSuccess();
  }

  // Waits until the program has ended by itself, its input still open.
  testing::AssertionResult awaitEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, PATIENCE, [&] { return programDone_; })) {
      return testing::AssertionSuccess();
    }
    lock.unlock();
    return gaveUpWaiting("the program to end by itself, its input open", "it went on waiting");
  }

  // Waits until `count` prompts have been shown in all; fails if they do not come in time, or
  // the program stops writing first.
  testing::AssertionResult awaitPrompts(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, PATIENCE, [&] { return promptsIn(seen_) >= count || closed_; });
    if (promptsIn(seen_) >= count) {
      return testing::AssertionSuccess();
    }
    const bool closed = closed_;
    lock.unlock();
    return gaveUpWaiting("prompt " + std::to_string(count),
                         closed ? "the program's screen closed" : "it did not come in time");
  }

  void releaseScreen() {
    const std::lock_guard<std::mutex> lock(mutex_);
    screenHeld_ = false;
  }

  // The reader of the output goes away, as a closed window or a finished pager does.
  void closeScreen() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopScreen_ = true;
    changed_.wait(lock, [&] { return closed_; });
  }

  std::string seen() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

  // Ends the input and returns how the dialogue ended; nothing if it was still going after
  // PATIENCE, stuck, and had to be stopped by taking its screen away.
  std::optional<DialogueEnd> finish() {
    // The keyboard gone, a terminal reads as ended too, but its hang-up drops what it still
    // holds: that must be read first.
    if (terminal_ >= 0 && keyboard_ >= 0) {
      (void)awaitTaken();
    }
    if (keyboard_ == input_.writeEnd()) {
      input_.closeWriteEnd();
    } else if (keyboard_ >= 0) {
      closeFd(keyboard_);
    }
    keyboard_ = -1;
    bool ended = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ended = changed_.wait_for(lock, PATIENCE, [&] { return programDone_; });
    }
    if (!ended) {
      closeScreen();
    }
    if (program_.joinable()) {
      program_.join();
    }
    if (screen_.joinable()) {
      screen_.join();
    }
    return ended ? std::optional(end_) : std::nullopt;
  }

  std::thread& program() { return program_; }
  // CPU time that the program's thread used, once it has ended.
  std::chrono::nanoseconds programCpu() const { return programCpu_; }

private:
  // A wait that gave up: what it waited for, why it stopped, and what the screen had shown.
  testing::AssertionResult gaveUpWaiting(const std::string& awaited, const char* why) {
    const std::string shown = seen();
    return testing::AssertionFailure()
           << "waited for " << awaited << "; " << why << ", " << promptsIn(shown)
           << " prompts shown in " << shown.size() << " bytes, ending \"" << tailOf(shown) << "\"";
  }

#ifndef _WIN32
  // The program reads the terminal; the keyboard types into it, whole lines as it takes them.
  void useTerminal() {
    const Terminal terminal = openTerminal();
    keyboard_ = terminal.window;
    terminal_ = programInput_ = terminal.programSide;
    // Nobody reads the echo, which would fill the terminal's output until typing stops.
    termios settings{};
    if (terminal_ < 0 || tcgetattr(terminal_, &settings) != 0) {
      ADD_FAILURE() << "no terminal";
      return;
    }
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    tcsetattr(terminal_, TCSANOW, &settings);
  }
#endif

  // Reads the output while the screen is not held, until the program has closed it or the
  // screen is taken away. It looks before it reads, so that taking it away is seen at once.
  void collect() {
    char chunk[4096];
    for (;;) {
      bool held = false;
      bool stop = false;
      bool done = false;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        held = screenHeld_;
        stop = stopScreen_;
        done = programDone_;
      }
      if (stop) {
        break;
      }
      const std::size_t waiting = held ? 0 : bytesWaiting(output_.readEnd());
      if (waiting == 0 && (held || !done)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      // Once the program is done its end is closed, and a read cannot wait.
      const long long got =
          readFd(output_.readEnd(), chunk, done ? sizeof chunk : std::min(waiting, sizeof chunk));
      if (got <= 0) {
        break;
      }
      const std::lock_guard<std::mutex> lock(mutex_);
      seen_.append(chunk, static_cast<std::size_t>(got));
      changed_.notify_all();
      // A dialogue that loops without reading: its screen goes, so that its next write fails.
      if (seen_.size() > OUTPUT_LIMIT) {
        break;
      }
    }
    output_.closeReadEnd();
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  Pipe input_;
  Pipe output_;
  int programInput_ = -1;
  int keyboard_ = -1;
  int terminal_ = -1;  // the program's side of the terminal, when its input is one
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string seen_;
  bool screenHeld_;
  bool stopScreen_ = false;
  bool closed_ = false;
  bool programDone_ = false;
  DialogueEnd end_ = InputEnded;
  std::chrono::nanoseconds programCpu_{};
  std::thread program_;
  std::thread screen_;
};

// Every prompt is out while the program waits for the next line, and the line that holds the
// choice ends the run at once, with the input still open.
TEST(ConsoleTest, EveryPromptIsOutBeforeTheProgramWaits) {
  for (const Script& script : scripts()) {
    SCOPED_TRACE(std::string(script.name));
    Session session;
    ASSERT_TRUE(session.awaitPrompts(1));
    for (std::size_t line = 0; line + 1 < script.lines.size(); ++line) {
      ASSERT_TRUE(session.type(script.lines[line].text));
      ASSERT_TRUE(session.awaitPrompts(promptsIn(transcript(script.repliesAfter(line + 1)))));
      // Also where no new prompt shows: a read of one byte is input like any other.
      ASSERT_TRUE(session.awaitTaken());
    }
    ASSERT_TRUE(session.type(script.lines.back().text));
    EXPECT_TRUE(session.awaitEnd());
    EXPECT_EQ(session.finish(), Chosen);
    EXPECT_TRUE(sameText(session.seen(), transcript(script.repliesAfter(script.lines.size()))));
  }
}

// The last texts are written out only after the choice; if that fails, so has the dialogue.
TEST(ConsoleTest, AChoiceWhoseLastWriteFailsIsNoSuccess) {
  Session session;
  ASSERT_TRUE(session.awaitPrompts(1));
  session.closeScreen();
  ASSERT_TRUE(session.type("9\n6\n"));
  EXPECT_EQ(session.finish(), OutputFailed);
}

#ifndef _WIN32
// Gives the program time to get into its wait.
void letItWait() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

extern "C" void ignoreSignal(int /*signal*/) {}

// SIGUSR1 caught, and without SA_RESTART, so that it interrupts whatever call it lands in.
class InterruptingSignal {
public:
  InterruptingSignal() {
    struct sigaction interrupting = {};
    interrupting.sa_handler = ignoreSignal;
    installed_ = sigaction(SIGUSR1, &interrupting, &previous_) == 0;
  }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;
  ~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }

  bool installed() const { return installed_; }
  static void send(std::thread& to) {
    for (int signal = 0; signal < 3; ++signal) {
      pthread_kill(to.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

private:
  struct sigaction previous_ = {};
  bool installed_ = false;
};

// Waiting for input, then for room in the output: whether the descriptors block or were left
// non-blocking by a parent, whatever signals come meanwhile, the dialogue goes on once it can,
// and while it waits it uses next to no CPU.
TEST(ConsoleTest, WaitsOutInputAndOutputCheaplyThroughSignals) {
  // Far more output than a pipe holds, so that the writer must wait for its reader.
  constexpr std::size_t ENTRIES = 1000;
  // The program waits twice as long as this; spinning would use most of that time.
  constexpr std::chrono::milliseconds CPU_ALLOWED{100};
  const struct {
    std::string_view name;
    SessionOptions options;
  } cases[] = {
      {"blocking pipes", {}},
      {"non-blocking input", {.nonBlockingInput = true}},
      {"non-blocking output", {.nonBlockingOutput = true}},
      {"both non-blocking", {.nonBlockingInput = true, .nonBlockingOutput = true}},
      // A terminal, which macOS's poll would refuse to wait on.
      {"non-blocking terminal", {.nonBlockingInput = true, .terminalInput = true}},
  };
  const InterruptingSignal signal;
  ASSERT_TRUE(signal.installed());
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.name));
    SessionOptions options = row.options;
    options.screenHeld = true;
    Session session(options);
    letItWait();
    InterruptingSignal::send(session.program());
    // Typed from a thread of its own: a terminal may take only a little at a time (about
    // 1 KiB on macOS), and the program, its screen held, stops taking any.
    auto typed = std::async(std::launch::async, [&session] {
      const std::string entries = invalidThenSix(ENTRIES);
      return session.type(entries);
    });
    letItWait();
    InterruptingSignal::send(session.program());
    session.releaseScreen();
    EXPECT_TRUE(typed.get());
    EXPECT_EQ(session.finish(), Chosen);
    EXPECT_TRUE(sameText(session.seen(), transcript(repeated(INVALID, ENTRIES))));
    EXPECT_LT(session.programCpu(), CPU_ALLOWED);
  }
}

// Whether `fd` would take more within `time`. A timeval's microseconds stay below a second:
// macOS refuses more with EINVAL.
bool takesMoreWithin(int fd, std::chrono::milliseconds time) {
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(fd, &writable);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
  timeval timeout{
      static_cast<time_t>(seconds.count()),
      static_cast<suseconds_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(time - seconds).count())};
  int count = 0;
  do {
    count = select(fd + 1, nullptr, &writable, nullptr, &timeout);
  } while (count < 0 && errno == EINTR);
  return count > 0;
}

// Fills a descriptor until it takes no more, leaving it non-blocking. A terminal moves what
// it holds on to its reader's side a little later, and then takes more: it is full only once
// it has stayed so for a while.
void fillUp(int fd) {
  setNonBlocking(fd);
  const std::string chunk(4096, 'x');
  do {
    while (writeFd(fd, chunk.data(), chunk.size()) > 0) {
    }
  } while (takesMoreWithin(fd, std::chrono::milliseconds(100)));
}

// awaitReady on a thread of its own, so that it can be signalled and watched.
class Waiter {
public:
  Waiter(int fd, bool forWriting)
      : answer_(result_.get_future()),
        thread_([this, fd, forWriting] { result_.set_value(awaitReady(fd, forWriting)); }) {}
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;
  ~Waiter() { thread_.join(); }

  bool endsWithin(std::chrono::milliseconds time) const {
    return answer_.wait_for(time) == std::future_status::ready;
  }
  // What it answered; only once it has ended.
  bool answer() { return answer_.get(); }
  std::thread& thread() { return thread_; }

private:
  std::promise<bool> result_;
  std::future<bool> answer_;
  std::thread thread_;
};

// Puts a copy of a descriptor at 0 for as long as it lives; standard input comes back after.
class AtDescriptorZero {
public:
  explicit AtDescriptorZero(int fd) : saved_(dup(0)), moved_(dup2(fd, 0) == 0) {}
  AtDescriptorZero(const AtDescriptorZero&) = delete;
  AtDescriptorZero& operator=(const AtDescriptorZero&) = delete;
  ~AtDescriptorZero() {
    if (saved_ < 0) {
      close(0);
      return;
    }
    dup2(saved_, 0);
    close(saved_);
  }
  bool moved() const { return moved_; }

private:
  int saved_;
  bool moved_;
};

// What a wait answers at once: ready where the next call will not refuse again, the end of
// the input or a reader gone included, so that the caller goes on to find out; not ready for a
// descriptor that cannot be waited on, or the caller would retry at full speed.
TEST(AwaitReadyTest, AnswersAtOnceWhatTheNextCallWouldFind) {
  (void)std::signal(SIGPIPE, SIG_IGN);
  int ended[2] = {-1, -1};
  ASSERT_EQ(pipe(ended), 0);
  closeFd(ended[1]);  // a reader at the end of its input
  int readerGone[2] = {-1, -1};
  ASSERT_EQ(pipe(readerGone), 0);
  closeFd(readerGone[0]);  // a writer whose reader has gone
  int closed[2] = {-1, -1};
  ASSERT_EQ(pipe(closed), 0);
  closeFd(closed[0]);
  closeFd(closed[1]);
  const struct {
    std::string_view name;
    int fd;
    bool forWriting;
    bool ready;
  } rows[] = {
      {"a reader at the end of its input", ended[0], false, true},
      {"a writer whose reader has gone", readerGone[1], true, true},
      {"a descriptor that is not open, to a reader", closed[0], false, false},
      {"a descriptor that is not open, to a writer", closed[1], true, false},
      {"a negative descriptor", -1, false, false},
      {"a descriptor past what select can hold", FD_SETSIZE, true, false},
      // A guard weakened to the edge alone would run FD_SET out of bounds past it.
      {"one past that", FD_SETSIZE + 1, true, false},
      {"the largest descriptor", std::numeric_limits<int>::max(), false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(awaitReady(row.fd, row.forWriting), row.ready);
  }
  closeFd(ended[0]);
  closeFd(readerGone[1]);
}

// A wait goes on in the direction asked, through signals, on standard input's descriptor 0 as
// well, until the descriptor is ready. Each socket here is ready the other way from the start,
// and ready the way asked only once its peer acts.
TEST(AwaitReadyTest, WaitsInTheDirectionAskedThroughSignals) {
  const InterruptingSignal signal;
  ASSERT_TRUE(signal.installed());
  for (const bool forWriting : {false, true}) {
    for (const bool onZero : {false, true}) {
      SCOPED_TRACE(std::string(forWriting ? "writing" : "reading") +
                   (onZero ? ", on descriptor 0" : ""));
      int ends[2] = {-1, -1};
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
      const int peer = ends[1];
      if (forWriting) {
        // Full, so that it takes no more, and with a byte to read.
        fillUp(ends[0]);
        ASSERT_EQ(writeFd(peer, "<", 1), 1);
      }
      std::optional<AtDescriptorZero> zero;
      if (onZero) {
        zero.emplace(ends[0]);
        ASSERT_TRUE(zero->moved());
      }
      {
        Waiter waiter(onZero ? 0 : ends[0], forWriting);
        EXPECT_FALSE(waiter.endsWithin(std::chrono::milliseconds(200))) << "it did not wait";
        InterruptingSignal::send(waiter.thread());
        EXPECT_FALSE(waiter.endsWithin(std::chrono::milliseconds(100))) << "a signal ended it";
        if (forWriting) {
          char chunk[4096];
          while (bytesWaiting(peer) > 0 && readFd(peer, chunk, sizeof chunk) > 0) {
          }
        } else {
          EXPECT_EQ(writeFd(peer, ">", 1), 1);
        }
        const bool ready = waiter.endsWithin(PATIENCE);
        // Gone, the peer leaves the waiter ready both ways, so that a wrong wait still ends.
        closeFd(peer);
        EXPECT_TRUE(ready) << "still waiting once it could go on";
        EXPECT_TRUE(waiter.answer());
      }
      zero.reset();
      closeFd(ends[0]);
    }
  }
}

// Both ends of a connection: the program's, full, and its reader's.
struct Connection {
  int writer = -1;
  int reader = -1;
};

Connection pipeConnection() {
  int ends[2] = {-1, -1};
  return pipe(ends) == 0 ? Connection{ends[1], ends[0]} : Connection{};
}
Connection socketConnection() {
  int ends[2] = {-1, -1};
  return socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0 ? Connection{ends[0], ends[1]}
                                                        : Connection{};
}
// The program writes to the terminal; the reader is the program behind it, a terminal window.
Connection terminalConnection() {
  const Terminal terminal = openTerminal();
  return {terminal.programSide, terminal.window};
}

// A writer that waits for room is woken when its reader goes away, and the next write says what
// happened rather than refusing again; otherwise the program would wait for ever, or spin. (A
// socket whose peer only stops reading, shutdown(SHUT_RD), wakes nobody on Linux: only a write
// finds out.)
TEST(AwaitReadyTest, AWaitingWriterWakesWhenItsReaderGoes) {
  (void)std::signal(SIGPIPE, SIG_IGN);
  const struct {
    std::string_view name;
    Connection (*connect)();
  } connections[] = {
      {"a pipe", pipeConnection},
      {"a socket", socketConnection},
      {"a terminal", terminalConnection},
  };
  for (const auto& connection : connections) {
    SCOPED_TRACE(std::string(connection.name));
    const Connection ends = connection.connect();
    ASSERT_GE(ends.writer, 0);
    ASSERT_GE(ends.reader, 0);
    fillUp(ends.writer);
    {
      Waiter waiter(ends.writer, true);
      EXPECT_FALSE(waiter.endsWithin(std::chrono::milliseconds(200))) << "it did not wait";
      closeFd(ends.reader);
      EXPECT_TRUE(waiter.endsWithin(PATIENCE)) << "still waiting, its reader gone";
      EXPECT_TRUE(waiter.answer()) << "woken, but not to write";
    }
    const char byte = 'x';
    const long long wrote = writeFd(ends.writer, &byte, 1);
    const int error = errno;
    EXPECT_EQ(wrote, -1);
    EXPECT_NE(error, EAGAIN) << "the write refuses again, and its retry would spin";
    closeFd(ends.writer);
  }
}

#ifdef F_SETPIPE_SZ
// A write may take less than it was given, down to one byte. On Linux a pipe of one page that
// holds a byte takes just one byte more of a larger non-blocking write: what fits into that
// page.
TEST(ConsoleBufTest, AWriteThatTakesOneByteIsNoFailure) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  Pipe output;
  ASSERT_EQ(fcntl(output.writeEnd(), F_SETPIPE_SZ, static_cast<int>(page)), static_cast<int>(page));
  ASSERT_TRUE(output.write("<"));
  setNonBlocking(output.writeEnd());

  // The reader waits until the pipe has taken its one byte, then reads all there is.
  std::string drained;
  bool tookOneByte = false;
  std::thread reader([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (bytesWaiting(output.readEnd()) < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    tookOneByte = bytesWaiting(output.readEnd()) == 2;
    char chunk[4096];
    for (long long got = 0; (got = readFd(output.readEnd(), chunk, sizeof chunk)) > 0;) {
      drained.append(chunk, static_cast<std::size_t>(got));
    }
  });
  const std::string text(page + 1, 'x');
  bool flushed = false;
  {
    ConsoleBuf console(-1, output.writeEnd());
    flushed = console.put(text) && console.flush();
  }
  output.closeWriteEnd();
  reader.join();
  if (!tookOneByte && flushed) {
    GTEST_SKIP() << "this kernel's pipe took no single byte of the write";
  }
  EXPECT_TRUE(flushed);
  EXPECT_TRUE(sameText(drained, "<" + text));
}
#endif
#endif

}  // namespace
