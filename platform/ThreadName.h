#pragma once
// Names the calling thread for the tools that tell a program's threads apart (top -H, ps -T,
// perf, a debugger): each thread the program starts says what it is for. Linux keeps the
// first 15 bytes of a name; a longer one is cut there.
//
// A thread a library makes and runs our callbacks on (a sound server's process thread) is
// left unnamed by the library: the callback names it, once, with setCurrentOnce().
//
// Any thread; no lock, no allocation (a render thread may call either: the first call on a
// thread makes one system call, setCurrentOnce() none after it).

namespace ThreadName {

inline constexpr int kMaximumLength = 15;

void setCurrent(const char* name) noexcept;
// setCurrent() the first time the calling thread calls it; nothing afterwards.
void setCurrentOnce(const char* name) noexcept;

} // namespace ThreadName
