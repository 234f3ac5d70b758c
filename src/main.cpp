// Entry point: the console streams, handed to the dialogue. Arguments are ignored.
#include <iostream>

#include "menu.h"

int main() {
  // Unsynchronised streams buffer for themselves, which lets the reader see when input is
  // still to come and hold output back until then rather than flushing on every read.
  std::ios_base::sync_with_stdio(false);
  std::cin.tie(nullptr);
  return runProgram(std::cin, std::cout);
}
