#pragma once
// The scheduler's account of one thread (/proc/thread-self/schedstat, opened on that thread):
// how long it has run on a core and how long it has waited, ready, for one. Made on the
// thread it reads; read() may then be called from anywhere. Zeros where the system does not
// tell.

#include <chrono>

namespace clipdeck::test {

class ThreadSchedulerAccount {
public:
  struct Times {
    std::chrono::nanoseconds ran{};
    std::chrono::nanoseconds waited{};
  };

  ThreadSchedulerAccount();
  ~ThreadSchedulerAccount();
  ThreadSchedulerAccount(const ThreadSchedulerAccount&) = delete;
  ThreadSchedulerAccount& operator=(const ThreadSchedulerAccount&) = delete;

  Times read() const;

private:
  int file_ = -1;
};

} // namespace clipdeck::test
