// Stream buffers that behave like the program's real streams where string streams cannot:
// input arriving in pieces, reads that fail, output held back or refused.
#ifndef ROSTER_TEST_STREAMS_H
#define ROSTER_TEST_STREAMS_H

#include <cstddef>
#include <functional>
#include <ios>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

// Hands out its pieces one per refill, as a terminal hands out lines (an empty piece reads as
// one end of file), then ends or, with
// `failAtEnd`, throws as a file buffer does on a failed read. `onWait` runs before each
// refill: the moment a real program would block.
class PieceBuf : public std::streambuf {
public:
  explicit PieceBuf(std::vector<std::string> pieces, bool failAtEnd = false)
      : pieces_(std::move(pieces)), failAtEnd_(failAtEnd) {}

  std::function<void()> onWait;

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
    if (onWait) {
      onWait();
    }
    if (next_ < pieces_.size() && pieces_[next_].empty()) {
      ++next_;  // an empty piece is one end of file, as Ctrl-D gives on a terminal
      return traits_type::eof();
    }
    if (next_ == pieces_.size()) {
      if (failAtEnd_) {
        throw std::ios_base::failure("read error");
      }
      return traits_type::eof();
    }
    std::string& piece = pieces_[next_++];
    setg(piece.data(), piece.data(), piece.data() + piece.size());
    return traits_type::to_int_type(*gptr());
  }

private:
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
  bool failAtEnd_;
};

// Output that keeps what it was given in `pending` until it is flushed into `written`, and
// notes each separate write call.
class HoldingBuf : public std::streambuf {
public:
  std::string pending;
  std::string written;
  std::vector<std::string> calls;
  int flushes = 0;      // flushes that had something to write
  bool refuse = false;  // every write and flush fails, as on a full disk

protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (refuse) {
      return 0;
    }
    calls.emplace_back(text, static_cast<std::size_t>(count));
    pending.append(text, static_cast<std::size_t>(count));
    return count;
  }
  int_type overflow(int_type byte) override {
    if (refuse || traits_type::eq_int_type(byte, traits_type::eof())) {
      return traits_type::eof();
    }
    const char c = traits_type::to_char_type(byte);
    return xsputn(&c, 1) == 1 ? byte : traits_type::eof();
  }
  int sync() override {
    if (refuse) {
      return -1;
    }
    if (!pending.empty()) {
      ++flushes;
    }
    written += pending;
    pending.clear();
    return 0;
  }
};

#endif
