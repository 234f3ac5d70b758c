// SPDX-FileCopyrightText: 2026 The roster authors
// SPDX-License-Identifier: MIT
// Test doubles that behave like the program's real streams where string streams cannot: input
// arriving in pieces, output refused or bounded, each text seen on its own, and a terminal; and
// bytes shown as they are in a failure.
#ifndef ROSTER_TEST_STREAMS_H
#define ROSTER_TEST_STREAMS_H

#include <cstddef>
#include <cstdio>
#include <ios>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#endif

// Hands out its pieces one per refill, as a terminal hands out lines; an empty piece reads as
// one end of file, as Ctrl-D gives on a terminal, and the input goes on after it.
class PieceBuf : public std::streambuf {
public:
  explicit PieceBuf(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}

  // How many pieces have been asked for so far: whether the reader looked further than it had to.
  std::size_t handedOut() const { return next_; }

  std::string rest() {
    std::string left(gptr(), egptr());
    for (; next_ < pieces_.size(); ++next_) {
      left += pieces_[next_];
    }
    return left;
  }

protected:
  int_type underflow() override {
    if (gptr() != egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    if (next_ == pieces_.size()) {
      return traits_type::eof();
    }
    std::string& piece = pieces_[next_++];
    if (piece.empty()) {
      return traits_type::eof();
    }
    setg(piece.data(), piece.data(), piece.data() + piece.size());
    return traits_type::to_int_type(*gptr());
  }

private:
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
};

// Far more than any test's dialogue writes in-process, and reached in moments by one that loops
// without reading: where the in-process sinks refuse more.
constexpr std::size_t DIALOGUE_LIMIT = std::size_t{1} << 20;

// A sink for the dialogue's texts that notes each one, or refuses them, or refuses to write
// them out at the end, as a full disk can do either. Past a bound on what it holds, it refuses
// every text: a dialogue that loops without reading then fails in moments, and says so, rather
// than filling memory until its time limit.
struct RecordingSink {
  std::vector<std::string> texts;
  std::size_t bytes = 0;
  bool overran = false;
  bool refusePuts = false;
  bool refuseFlush = false;

  bool put(std::string_view text) {
    if (refusePuts) {
      return false;
    }
    if (text.size() > DIALOGUE_LIMIT - bytes) {
      overran = true;
      return false;
    }
    bytes += text.size();
    texts.emplace_back(text);
    return true;
  }
  bool flush() const { return !refuseFlush; }
};

// Far more than any dialogue in the tests writes, and reached in moments by one that loops
// without reading: where the tests stop reading a program's output, or cut off its file.
constexpr std::size_t OUTPUT_LIMIT = std::size_t{16} << 20;

// A string buffer that refuses a text, written with sputn, once the texts would come to more
// than `limit` bytes: a dialogue that loops without reading then ends with failed output in
// moments, instead of filling memory until its time limit.
class BoundedStringBuf : public std::stringbuf {
public:
  explicit BoundedStringBuf(std::streamsize limit = static_cast<std::streamsize>(DIALOGUE_LIMIT))
      : left_(limit) {}

  // Whether more was written than the limit allows: a loop, not a failure of the output.
  bool overran() const { return overran_; }

protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (count > left_) {
      overran_ = true;
      return 0;
    }
    left_ -= count;
    return std::stringbuf::xsputn(text, count);
  }

private:
  std::streamsize left_;
  bool overran_ = false;
};

// Bytes as a C string literal would spell them, so that a failure shows newlines, NULs and
// bytes above 0x7f as they are.
inline std::string escaped(std::string_view bytes) {
  std::string shown;
  for (const char character : bytes) {
    const auto code = static_cast<unsigned char>(character);
    if (character == '\n') {
      shown += "\\n";
    } else if (character == '\r') {
      shown += "\\r";
    } else if (character == '\t') {
      shown += "\\t";
    } else if (character == '"' || character == '\\') {
      shown += '\\';
      shown += character;
    } else if (code < 0x20 || code >= 0x7f) {
      char hex[5];
      (void)std::snprintf(hex, sizeof hex, "\\x%02x", code);
      shown += hex;
    } else {
      shown += character;
    }
  }
  return shown;
}

#ifndef _WIN32
// A pseudo-terminal: the side a terminal window holds, and the path and an open descriptor of
// the side a program reads and writes. Neither becomes this process's controlling terminal.
// All -1 and empty if there is none; the caller closes what it was given.
struct Terminal {
  int window = -1;
  int programSide = -1;
  std::string path;
};

inline Terminal openTerminal() {
  Terminal terminal;
  const int window = posix_openpt(O_RDWR | O_NOCTTY);
  if (window < 0) {
    return terminal;
  }
  const char* path = grantpt(window) == 0 && unlockpt(window) == 0 ? ptsname(window) : nullptr;
  const int programSide = path != nullptr ? open(path, O_RDWR | O_NOCTTY) : -1;
  if (programSide < 0) {
    close(window);
    return terminal;
  }
  return {window, programSide, path};
}
#endif

#endif
