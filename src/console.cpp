// The console layer: raw reads and writes on the standard descriptors, and when to make them.
#include "console.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Input stays in the C runtime's text mode, where CR LF reads as a newline and Ctrl-Z, from
// the console or a pipe, is the end of the input. Output is written in binary mode, its
// newlines already translated.
long long readBytes(int fd, char* into, std::size_t size) {
  return _read(fd, into, static_cast<unsigned>(size));
}
long long writeBytes(int fd, const char* from, std::size_t size) {
  return _write(fd, from, static_cast<unsigned>(size));
}
bool isWouldBlock(int /*error*/) { return false; }
bool awaitReady(int /*fd*/, bool /*forWriting*/) { return false; }

// Copies `size` bytes to `into`, each newline as CR LF; returns the size of the copy.
std::size_t toCrLf(const char* from, std::size_t size, char* into) {
  char* next = into;
  for (const char* end = from + size; from != end;) {
    const auto* newline =
        static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
    const char* stop = newline != nullptr ? newline : end;
    std::memcpy(next, from, static_cast<std::size_t>(stop - from));
    next += stop - from;
    from = stop;
    if (newline != nullptr) {
      *next++ = '\r';
      *next++ = '\n';
      ++from;
    }
  }
  return static_cast<std::size_t>(next - into);
}
#else
long long readBytes(int fd, char* into, std::size_t size) { return ::read(fd, into, size); }
long long writeBytes(int fd, const char* from, std::size_t size) { return ::write(fd, from, size); }
bool isWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Blocks until a descriptor that its opener left non-blocking can be used; false if it cannot
// be waited on at all.
bool awaitReady(int fd, bool forWriting) {
  pollfd entry{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, -1);
    if (ready > 0) {
      return true;
    }
    if (ready < 0 && errno != EINTR) {
      return false;
    }
  }
}
#endif

// The chunk limits keep every count within what both platforms' calls take.
static_assert(ConsoleBuf::BUFFER_SIZE <= 0x7fffffff);

}  // namespace

ConsoleBuf::ConsoleBuf(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  setp(output_.data(), output_.data() + output_.size());
#ifdef _WIN32
  translateNewlines_ = _setmode(outputFd_, _O_BINARY) == _O_TEXT;
#endif
}

ConsoleBuf::~ConsoleBuf() {
  writeOut();
#ifdef _WIN32
  if (translateNewlines_) {
    _setmode(outputFd_, _O_TEXT);
  }
#endif
}

ConsoleBuf::int_type ConsoleBuf::underflow() {
  if (gptr() != egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  // This is where the program may block, so what it has written must be out first. Once
  // output has failed nobody sees the dialogue, and reading on could only wait for nothing.
  if (!writeOut()) {
    return traits_type::eof();
  }
  for (;;) {
    const long long got = readBytes(inputFd_, input_.data(), input_.size());
    if (got > 0) {
      setg(input_.data(), input_.data(), input_.data() + got);
      return traits_type::to_int_type(*gptr());
    }
    if (got < 0 && (errno == EINTR || (isWouldBlock(errno) && awaitReady(inputFd_, false)))) {
      continue;
    }
    // The end, or a read error (a closed descriptor, a directory): no more input either way.
    return traits_type::eof();
  }
}

ConsoleBuf::int_type ConsoleBuf::overflow(int_type byte) {
  if (traits_type::eq_int_type(byte, traits_type::eof())) {
    return writeOut() ? traits_type::not_eof(byte) : traits_type::eof();
  }
  const char c = traits_type::to_char_type(byte);
  return xsputn(&c, 1) == 1 ? byte : traits_type::eof();
}

std::streamsize ConsoleBuf::xsputn(const char* text, std::streamsize count) {
  if (count <= 0) {
    return 0;
  }
  return put({text, static_cast<std::size_t>(count)}) ? count : 0;
}

// Fills the buffer, writes it out and goes on, as often as the text needs.
bool ConsoleBuf::putSlowly(std::string_view text) {
  while (!text.empty()) {
    if (pptr() == epptr() && !writeOut()) {
      return false;
    }
    const std::size_t part = std::min(text.size(), static_cast<std::size_t>(epptr() - pptr()));
    std::memcpy(pptr(), text.data(), part);
    pbump(static_cast<int>(part));
    text.remove_prefix(part);
  }
  return true;
}

int ConsoleBuf::sync() { return writeOut() ? 0 : -1; }

// Writes out the held-back output and empties the buffer. After a failure the buffer stays
// closed, so every later write reaches here and fails too.
bool ConsoleBuf::writeOut() {
  if (outputFailed_) {
    return false;
  }
  const char* data = pbase();
  auto size = static_cast<std::size_t>(pptr() - pbase());
#ifdef _WIN32
  if (translateNewlines_) {
    size = toCrLf(data, size, translated_.data());
    data = translated_.data();
  }
#endif
  if (size > 0 && !writeAll(data, size)) {
    outputFailed_ = true;
    setp(nullptr, nullptr);
    return false;
  }
  setp(output_.data(), output_.data() + output_.size());
  return true;
}

bool ConsoleBuf::writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    ++writeCalls_;
    const long long put = writeBytes(outputFd_, data, size);
    if (put > 0) {
      data += put;
      size -= static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && (errno == EINTR || (isWouldBlock(errno) && awaitReady(outputFd_, true)))) {
      continue;
    }
    return false;
  }
  return true;
}
