#pragma once
// The scheduler's account of one thread (/proc/thread-self/schedstat, opened on that thread,
// or that of a thread of another process): how long it has run on a core and how long it has
// waited, ready, for one. Made on the thread it reads, or for a thread named by its process
// and thread ids; read() may then be called from anywhere. Zeros where the system does not
// tell.

#include <chrono>
#include <utility>
#include <vector>

namespace clipdeck::test {

class ThreadSchedulerAccount {
public:
  struct Times {
    std::chrono::nanoseconds ran{};
    std::chrono::nanoseconds waited{};
  };

  ThreadSchedulerAccount();
  // A thread of another process (the main thread's id is the process's).
  ThreadSchedulerAccount(int processId, int threadId);
  ~ThreadSchedulerAccount();
  ThreadSchedulerAccount(const ThreadSchedulerAccount&) = delete;
  ThreadSchedulerAccount& operator=(const ThreadSchedulerAccount&) = delete;

  Times read() const;

  // How long each thread of a process has waited for a core so far, by thread id (none where
  // the system does not tell).
  static std::vector<std::pair<int, std::chrono::nanoseconds>> waitsOfThreadsOf(int processId);

private:
  int file_ = -1;
};

} // namespace clipdeck::test
