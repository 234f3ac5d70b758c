// The console layer: raw reads and writes on the standard descriptors, and when to make them.
#include "console.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#if defined(_MSC_VER) && defined(_DEBUG)
#include <crtdbg.h>
#endif

#include "crlf.h"
#else
#include <unistd.h>

#include "ready.h"
#endif

// Every count handed to a read or write call, or to pbump, is at most one buffer.
static_assert(ConsoleBuf::BUFFER_SIZE <= INT_MAX);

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

// The C runtime's answer to a call on a descriptor that is not open. Its default ends the
// process abnormally; returning instead lets the call fail with EBADF, so that a closed
// standard output is a failed write like any other.
void ignoreInvalidParameter(const wchar_t* /*expression*/, const wchar_t* /*function*/,
                            const wchar_t* /*file*/, unsigned /*line*/,
                            std::uintptr_t /*reserved*/) {}
#else
long long readBytes(int fd, char* into, std::size_t size) { return ::read(fd, into, size); }
long long writeBytes(int fd, const char* from, std::size_t size) { return ::write(fd, from, size); }
bool isWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
#endif

}  // namespace

#ifdef _WIN32
void letBadDescriptorsFail() {
  _set_invalid_parameter_handler(ignoreInvalidParameter);
#if defined(_MSC_VER) && defined(_DEBUG)
  // The debug runtime would also report it first, on standard error or in a dialog box.
  (void)_CrtSetReportMode(_CRT_ASSERT, 0);
#endif
}
#else
void letBadDescriptorsFail() {}
#endif

ConsoleBuf::ConsoleBuf(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  setp(output_.data(), output_.data() + output_.size());
#ifdef _WIN32
  translateNewlines_ = _setmode(outputFd_, _O_BINARY) == _O_TEXT;
#endif
}

ConsoleBuf::~ConsoleBuf() {
  flush();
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
  if (!flush()) {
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
    return flush() ? traits_type::not_eof(byte) : traits_type::eof();
  }
  const char c = traits_type::to_char_type(byte);
  return put({&c, 1}) ? byte : traits_type::eof();
}

std::streamsize ConsoleBuf::xsputn(const char* text, std::streamsize count) {
  if (count <= 0) {
    return 0;
  }
  return put({text, static_cast<std::size_t>(count)}) ? count : 0;
}

// Fills the buffer, writes it out and goes on, as often as the text needs.
bool ConsoleBuf::putSlowly(std::string_view text) {
  if (outputFailed_) {
    return false;
  }
  while (!text.empty()) {
    if (pptr() == epptr() && !flush()) {
      return false;
    }
    const std::size_t part = std::min(text.size(), static_cast<std::size_t>(epptr() - pptr()));
    std::memcpy(pptr(), text.data(), part);
    pbump(static_cast<int>(part));
    text.remove_prefix(part);
  }
  return true;
}

int ConsoleBuf::sync() { return flush() ? 0 : -1; }

// Empties the buffer. After a failure the buffer stays closed, so every later write reaches
// here and fails too.
bool ConsoleBuf::flush() {
  if (outputFailed_) {
    return false;
  }
  const std::string_view held(pbase(), static_cast<std::size_t>(pptr() - pbase()));
#ifdef _WIN32
  const bool written = translateNewlines_ ? writeTranslated(held) : writeAll(held);
#else
  const bool written = writeAll(held);
#endif
  if (!written) {
    outputFailed_ = true;
    setp(nullptr, nullptr);
    return false;
  }
  setp(output_.data(), output_.data() + output_.size());
  return true;
}

bool ConsoleBuf::writeAll(std::string_view data) {
  while (!data.empty()) {
    ++writeCalls_;
    const long long wrote = writeBytes(outputFd_, data.data(), data.size());
    if (wrote > 0) {
      data.remove_prefix(static_cast<std::size_t>(wrote));
      continue;
    }
    if (wrote < 0 && (errno == EINTR || (isWouldBlock(errno) && awaitReady(outputFd_, true)))) {
      continue;
    }
    return false;
  }
  return true;
}

#ifdef _WIN32
// A buffer's worth of translated output a write, as elsewhere.
bool ConsoleBuf::writeTranslated(std::string_view data) {
  while (!data.empty()) {
    const std::size_t size = toCrLf(data, translated_.data(), translated_.size());
    if (!writeAll({translated_.data(), size})) {
      return false;
    }
  }
  return true;
}
#endif
