// SPDX-FileCopyrightText: 2026 The roster authors
// SPDX-License-Identifier: MIT
// Benchmark anchor: the pipe's own limit. Writes the given number of bytes to standard output
// from one buffer, 64 KiB a write, doing nothing else.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  static std::array<char, std::size_t{64} * 1024> buffer;
  // Real bytes: an untouched buffer would all be one shared page of zeros, cheaper to copy.
  buffer.fill('x');
  unsigned long long left = std::strtoull(argv[1], nullptr, 10);
  while (left > 0) {
    const std::size_t size = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    const ssize_t put = write(STDOUT_FILENO, buffer.data(), size);
    if (put <= 0) {
      return 1;
    }
    left -= static_cast<unsigned long long>(put);
  }
  return 0;
}
