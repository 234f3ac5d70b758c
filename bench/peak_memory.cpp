// SPDX-FileCopyrightText: 2026 The roster authors
// SPDX-License-Identifier: MIT
// Benchmark helper: runs a program with standard input from a file and its output discarded,
// then prints the program's peak resident size in KiB and its exit status. The kernel carries
// a parent's peak into a child it forks, so the child must come from a process this small:
// forked from the Python benchmark itself, every program would seem to need Python's memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    (void)std::fprintf(stderr, "usage: peak_memory PROGRAM INPUT\n");
    return 2;
  }
  const pid_t child = fork();
  if (child == 0) {
    const int input = open(argv[2], O_RDONLY);
    const int output = open("/dev/null", O_WRONLY);
    if (input < 0 || output < 0 || dup2(input, STDIN_FILENO) < 0 ||
        dup2(output, STDOUT_FILENO) < 0) {
      _exit(127);
    }
    execl(argv[1], argv[1], static_cast<char*>(nullptr));
    _exit(127);
  }
  rusage usage{};
  int status = 0;
  if (child < 0 || wait4(child, &status, 0, &usage) != child) {
    return 2;
  }
#ifdef __APPLE__
  const long peakKib = usage.ru_maxrss / 1024;  // bytes there, KiB elsewhere
#else
  const long peakKib = usage.ru_maxrss;
#endif
  std::printf("%ld %d\n", peakKib, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
