// The program's own console streams: a buffer each way over the standard input and output
// descriptors, written out just before the program would wait for input.
#ifndef ROSTER_CONSOLE_H
#define ROSTER_CONSOLE_H

#include <array>
#include <cstddef>
#include <cstring>
#include <streambuf>
#include <string_view>

constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;

// Process-wide settings that the console layer needs, made once where the program starts, never
// by a library or a test: on Windows a call on a descriptor that is not open then fails with
// EBADF, where the C runtime would end the process. Nothing elsewhere.
void letBadDescriptorsFail();

// One stream buffer for both directions, so that reading can see what writing holds back; its
// put and flush make it a sink for the dialogue's texts as well.
// Output is written when its buffer fills, just before the input buffer is refilled and at the
// end: input that is already waiting costs at most one write per refill. The program waits in
// two places only: in a refill, always after that write, so that a prompt is out while it waits
// for input; and in a write, until a full pipe or terminal takes more. Interrupted calls are
// retried, and a descriptor left non-blocking is waited on. A failed read is the end of the input;
// a failed write is kept, and from then on nothing more is read and every write fails.
//
// On Windows the text convention applies: newlines go out as CR LF, and Ctrl-Z ends the input.
class ConsoleBuf final : public std::streambuf {
public:
  static constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;

  ConsoleBuf(int inputFd, int outputFd);
  ConsoleBuf(const ConsoleBuf&) = delete;
  ConsoleBuf& operator=(const ConsoleBuf&) = delete;
  ConsoleBuf(ConsoleBuf&&) = delete;
  ConsoleBuf& operator=(ConsoleBuf&&) = delete;
  ~ConsoleBuf() override;

  // Appends `text` to the held-back output, as sputn does but without a virtual call. False
  // once output has failed.
  bool put(std::string_view text) {
    // Strictly less: after a failure the buffer is null and has no room at all, so that even
    // an empty text takes the slow way, is refused there, and no copy starts at null. An empty
    // view may hold null itself, which memcpy must not be given even for no bytes. That test
    // is one compare and a branch a text, which the compiler drops where it can see the
    // text's length.
    if (text.size() < static_cast<std::size_t>(epptr() - pptr())) {
      if (!text.empty()) {
        std::memcpy(pptr(), text.data(), text.size());
        pbump(static_cast<int>(text.size()));
      }
      return true;
    }
    return putSlowly(text);
  }

  // Writes out the held-back output. False if it could not be, now or at any time before.
  bool flush();

  // Write calls made so far on the output descriptor: what batching the output saves.
  std::size_t writeCalls() const { return writeCalls_; }

protected:
  int_type underflow() override;
  int_type overflow(int_type byte) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

private:
  bool putSlowly(std::string_view text);
  bool writeAll(std::string_view data);

  int inputFd_;
  int outputFd_;
  bool outputFailed_ = false;
  std::size_t writeCalls_ = 0;
  std::array<char, BUFFER_SIZE> input_{};
  std::array<char, BUFFER_SIZE> output_{};
#ifdef _WIN32
  // Output in the C runtime's text mode is switched to binary and translated here, a buffer at
  // a time: the runtime would hand it on in pieces of 2 KiB.
  bool writeTranslated(std::string_view data);

  bool translateNewlines_;
  std::array<char, BUFFER_SIZE> translated_{};
#endif
};

#endif
