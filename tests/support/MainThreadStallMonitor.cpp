#include "support/MainThreadStallMonitor.h"

#include <algorithm>

namespace clipdeck::test {

MainThreadStallMonitor::MainThreadStallMonitor() : lastPass_(std::chrono::steady_clock::now()) {
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, [this] { pass(); });
  timer_.start();
}

void MainThreadStallMonitor::reset() {
  lastPass_ = std::chrono::steady_clock::now();
  longest_ = {};
}

std::chrono::milliseconds MainThreadStallMonitor::longestGap() const {
  const auto open = std::chrono::steady_clock::now() - lastPass_;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(longest_, open));
}

void MainThreadStallMonitor::pass() {
  const auto now = std::chrono::steady_clock::now();
  longest_ = std::max(longest_, now - lastPass_);
  lastPass_ = now;
}

} // namespace clipdeck::test
