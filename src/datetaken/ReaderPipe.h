#pragma once

#include <cstddef>

namespace kelvaro {

// The reader process's pipe to the program that started it: its standard input and output.

// Up to n bytes from the parent, at least one; 0 when the pipe is closed.
std::size_t ReadFromParent(unsigned char* p, std::size_t n);
// All n bytes to the parent: false when the pipe is closed.
bool WriteToParent(const char* p, std::size_t n);
// Ends the reader process straight away: nothing of its state is worth an orderly exit, and no
// exit handler should run under the sandbox.
[[noreturn]] void EndReaderProcess(int nStatus);

}  // namespace kelvaro
