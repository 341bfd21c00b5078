#include "support/MainThreadStallMonitor.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace clipdeck::test {

MainThreadStallMonitor::MainThreadStallMonitor()
    : schedstat_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {
  reset();
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, [this] { pass(); });
  timer_.start();
}

MainThreadStallMonitor::~MainThreadStallMonitor() {
  if (schedstat_ >= 0)
    ::close(schedstat_);
}

void MainThreadStallMonitor::reset() {
  lastPass_ = std::chrono::steady_clock::now();
  waitedAtLastPass_ = waitedForACore();
  longest_ = {};
}

std::chrono::milliseconds MainThreadStallMonitor::longestGap() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(longest_, gapSinceLastPass()));
}

void MainThreadStallMonitor::pass() {
  longest_ = std::max(longest_, gapSinceLastPass());
  lastPass_ = std::chrono::steady_clock::now();
  waitedAtLastPass_ = waitedForACore();
}

std::chrono::steady_clock::duration MainThreadStallMonitor::gapSinceLastPass() const {
  const auto wall = std::chrono::steady_clock::now() - lastPass_;
  const auto waited = waitedForACore() - waitedAtLastPass_;
  return std::max<std::chrono::steady_clock::duration>(wall - waited, {});
}

std::chrono::nanoseconds MainThreadStallMonitor::waitedForACore() const {
  // "time on a core, time waiting on a run queue, time slices", in nanoseconds.
  char text[128];
  const ssize_t size = schedstat_ >= 0 ? ::pread(schedstat_, text, sizeof text - 1, 0) : -1;
  if (size <= 0)
    return {};
  text[size] = '\0';
  unsigned long long ran = 0, waited = 0;
  if (std::sscanf(text, "%llu %llu", &ran, &waited) != 2)
    return {};
  return std::chrono::nanoseconds(waited);
}

} // namespace clipdeck::test
