#pragma once
// Measures how long the main thread's event loop goes without a pass: a zero-interval timer
// fires once per pass of the loop, and the longest gap between two firings is the longest
// time a key or MIDI press arriving then would have waited. Made and read on the main
// thread; it measures while the loop runs (QTest::qWaitFor, a local event loop, ...).

#include <QObject>
#include <QTimer>
#include <chrono>

namespace clipdeck::test {

class MainThreadStallMonitor : public QObject {
public:
  MainThreadStallMonitor();

  // Forgets the gaps measured so far; the next gap starts now.
  void reset();
  // The longest gap between two passes since construction or the last reset, the gap
  // still open included.
  std::chrono::milliseconds longestGap() const;

private:
  void pass();

  QTimer timer_;
  std::chrono::steady_clock::time_point lastPass_;
  std::chrono::steady_clock::duration longest_{};
};

} // namespace clipdeck::test
