#pragma once
// Measures how long the main thread's event loop goes without a pass: a zero-interval timer
// fires once per pass of the loop, and the longest gap between two firings is the longest
// time a key or MIDI press arriving then would have waited. Made and read on the main
// thread; it measures while the loop runs (QTest::qWaitFor, a local event loop, ...).
// What the gap counts is the program's own: the time the thread ran, or slept on a lock or
// the disk. The time it was ready to run while other processes held every core (a loaded
// test machine) is left out, as the scheduler accounts it.

#include "support/ThreadSchedulerAccount.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace clipdeck::test {

class MainThreadStallMonitor : public QObject {
public:
  MainThreadStallMonitor();

  // Forgets the gaps measured so far; the next gap starts now.
  void reset();
  // The longest gap between two passes since construction or the last reset, the gap
  // still open included.
  std::chrono::milliseconds longestGap() const;
  // Stops measuring at the first pass that finds done() true: the gap that pass ends, in
  // which what made it true happened (a result arriving on the main thread), is left out.
  void measureUntil(std::function<bool()> done);

private:
  void pass();
  // The gap from the last pass to now, waited (the main thread's wait for a core so far).
  std::chrono::steady_clock::duration gapTo(std::chrono::steady_clock::time_point now,
                                            std::chrono::nanoseconds waited) const;

  QTimer timer_;
  ThreadSchedulerAccount mainThread_; // made on the main thread
  std::chrono::steady_clock::time_point lastPass_;
  std::chrono::nanoseconds waitedAtLastPass_{};
  std::chrono::steady_clock::duration longest_{};
  std::function<bool()> done_;
  bool stopped_ = false;
};

} // namespace clipdeck::test
