// Waiting until a descriptor that its opener left non-blocking can be read or written (POSIX).
// select, not poll: macOS's poll refuses terminals, and select waits on pipes, sockets and
// terminals alike everywhere, so the code that every Linux run tests is the code macOS runs.
// The program only ever waits on its standard descriptors, far below FD_SETSIZE.
#ifndef ROSTER_READY_H
#define ROSTER_READY_H

#include <cerrno>

#include <sys/select.h>

// Blocks until `fd` can be read from (or written to), through signals; false if it cannot be
// waited on at all. select also wakes a writer whose reader has gone, and a reader at the end
// of its input: the next call then fails or reports the end rather than refusing again, so
// that the caller's retry cannot turn into a loop at full speed.
inline bool awaitReady(int fd, bool forWriting) {
  if (fd < 0 || fd >= FD_SETSIZE) {
    return false;
  }
  for (;;) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(fd, &ready);
    const int count = ::select(fd + 1, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr,
                               nullptr, nullptr);
    if (count > 0) {
      return true;
    }
    // A closed descriptor (EBADF) or a kernel out of memory: no wait will ever answer.
    if (count < 0 && errno != EINTR) {
      return false;
    }
  }
}

#endif
