// Newlines in the Windows text convention, translated a buffer at a time. A header of its own
// so that the translation is tested on every platform, not only where it is used.
#ifndef ROSTER_CRLF_H
#define ROSTER_CRLF_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

// Copies as much of the front of `from` as fits in `room` bytes at `into`, each newline as
// CR LF, and drops what it copied from `from`; returns the size of the copy, at least room - 1
// unless `from` ran out. A newline that would not fit whole stays in `from`.
inline std::size_t toCrLf(std::string_view& from, char* into, std::size_t room) {
  std::size_t size = 0;
  while (!from.empty()) {
    const std::size_t line = std::min(from.find('\n'), from.size());
    const std::size_t part = std::min(line, room - size);
    std::memcpy(into + size, from.data(), part);
    size += part;
    from.remove_prefix(part);
    if (from.empty() || room - size < 2) {
      break;
    }
    into[size++] = '\r';
    into[size++] = '\n';
    from.remove_prefix(1);
  }
  return size;
}

#endif
