// Stream buffers that behave like the program's real streams where string streams cannot:
// input arriving in pieces, output refused, and each output call seen on its own.
#ifndef ROSTER_TEST_STREAMS_H
#define ROSTER_TEST_STREAMS_H

#include <cstddef>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

// Hands out its pieces one per refill, as a terminal hands out lines; an empty piece reads as
// one end of file, as Ctrl-D gives on a terminal, and the input goes on after it.
class PieceBuf : public std::streambuf {
public:
  explicit PieceBuf(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}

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

// Output that notes each separate write call, or refuses them all as a full disk does.
class RecordingBuf : public std::streambuf {
public:
  std::vector<std::string> calls;
  bool refuse = false;

protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (refuse) {
      return 0;
    }
    calls.emplace_back(text, static_cast<std::size_t>(count));
    return count;
  }
  int_type overflow(int_type byte) override {
    if (refuse || traits_type::eq_int_type(byte, traits_type::eof())) {
      return traits_type::eof();
    }
    const char c = traits_type::to_char_type(byte);
    return xsputn(&c, 1) == 1 ? byte : traits_type::eof();
  }
  int sync() override { return refuse ? -1 : 0; }
};

#endif
