#include "support/MainThreadStallMonitor.h"

#include <algorithm>

namespace clipdeck::test {

MainThreadStallMonitor::MainThreadStallMonitor() {
  reset();
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, [this] { pass(); });
  timer_.start();
}

void MainThreadStallMonitor::reset() {
  lastPass_ = std::chrono::steady_clock::now();
  waitedAtLastPass_ = mainThread_.read().waited;
  longest_ = {};
  stopped_ = false;
}

void MainThreadStallMonitor::measureUntil(std::function<bool()> done) { done_ = std::move(done); }

std::chrono::milliseconds MainThreadStallMonitor::longestGap() const {
  if (stopped_)
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
  const auto open = gapTo(std::chrono::steady_clock::now(), mainThread_.read().waited);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(longest_, open));
}

void MainThreadStallMonitor::pass() {
  stopped_ = stopped_ || (done_ && done_());
  if (stopped_)
    return;
  const auto now = std::chrono::steady_clock::now();
  const auto waited = mainThread_.read().waited;
  longest_ = std::max(longest_, gapTo(now, waited));
  lastPass_ = now;
  waitedAtLastPass_ = waited;
}

std::chrono::steady_clock::duration MainThreadStallMonitor::gapTo(std::chrono::steady_clock::time_point now,
                                                                  std::chrono::nanoseconds waited) const {
  return std::max<std::chrono::steady_clock::duration>((now - lastPass_) - (waited - waitedAtLastPass_), {});
}

} // namespace clipdeck::test
