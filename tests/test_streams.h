// Test doubles that behave like the program's real streams where string streams cannot: input
// arriving in pieces, output refused, and each text seen on its own.
#ifndef ROSTER_TEST_STREAMS_H
#define ROSTER_TEST_STREAMS_H

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A sink for the dialogue's texts that notes each one, or refuses them, or refuses to write
// them out at the end, as a full disk can do either.
struct RecordingSink {
  std::vector<std::string> texts;
  bool refusePuts = false;
  bool refuseFlush = false;

  bool put(std::string_view text) {
    if (refusePuts) {
      return false;
    }
    texts.emplace_back(text);
    return true;
  }
  bool flush() const { return !refuseFlush; }
};

#endif
