// Waiting until a descriptor that its opener left non-blocking can be read or written (POSIX).
// A header of its own so that the tests can hand it a poll that refuses, as some systems' poll
// refuses terminals, and reach the select that stands in for it there.
#ifndef ROSTER_READY_H
#define ROSTER_READY_H

#include <cerrno>

#include <poll.h>
#include <sys/select.h>

// The system's poll, or a stand-in with its signature.
using PollCall = int (*)(pollfd* entries, nfds_t count, int timeout);

// Waits with select, for a descriptor that poll cannot wait on.
inline bool awaitBySelect(int fd, bool forWriting) {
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
    if (count < 0 && errno != EINTR) {
      return false;
    }
  }
}

// Blocks until `fd` can be read from (or written to), through signals; false if it cannot be
// waited on at all. Never true for a descriptor that would only refuse again, so that the
// caller's retry cannot turn into a loop at full speed.
inline bool awaitReady(int fd, bool forWriting, PollCall pollCall = ::poll) {
  const short wanted = forWriting ? POLLOUT : POLLIN;
  pollfd entry{fd, wanted, 0};
  int count = 0;
  do {
    count = pollCall(&entry, 1, -1);
  } while (count < 0 && errno == EINTR);
  if (count <= 0) {
    return false;
  }
  if ((entry.revents & POLLNVAL) != 0) {
    return awaitBySelect(fd, forWriting);
  }
  // A hang-up is the end of the input, which the next read reports. A writer is also woken
  // by an error or a hang-up, such as a pipe whose reader has gone, where poll may answer
  // POLLERR alone: the next write then fails with what happened (EPIPE and SIGPIPE, EIO),
  // not with another refusal, so the caller's retry ends.
  const auto usable = static_cast<short>(wanted | POLLHUP | (forWriting ? POLLERR : 0));
  return (entry.revents & usable) != 0;
}

#endif
