/*
 * Reads the kernel's per-thread scheduling figures from procfs. An object holds one open
 * descriptor that read() goes back to, while waitsOfThreadsOf() makes a short-lived object for
 * each thread it finds.
 */
#include "support/ThreadSchedulerAccount.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace clipdeck::test {

// thread-self is resolved at the open, so the descriptor stays with the constructing thread
// whichever thread reads it later.
ThreadSchedulerAccount::ThreadSchedulerAccount()
    : file_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}

ThreadSchedulerAccount::ThreadSchedulerAccount(int processId, int threadId) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/schedstat", processId, threadId);
  file_ = ::open(path, O_RDONLY | O_CLOEXEC);
}

ThreadSchedulerAccount::~ThreadSchedulerAccount() {
  if (file_ >= 0)
    ::close(file_);
}

ThreadSchedulerAccount::Times ThreadSchedulerAccount::read() const {
  // "time on a core, time waiting on a run queue, time slices", in nanoseconds.
  char text[128];
  // Reading at offset 0 gets fresh figures on each call and moves no file position, so calls from
  // several threads do not disturb each other.
  const ssize_t size = file_ >= 0 ? ::pread(file_, text, sizeof text - 1, 0) : -1;
  if (size <= 0)
    return {};
  text[size] = '\0';
  unsigned long long ran = 0, waited = 0;
  if (std::sscanf(text, "%llu %llu", &ran, &waited) != 2)
    return {};
  return {std::chrono::nanoseconds(ran), std::chrono::nanoseconds(waited)};
}

std::vector<std::pair<int, std::chrono::nanoseconds>> ThreadSchedulerAccount::waitsOfThreadsOf(int processId) {
  std::vector<std::pair<int, std::chrono::nanoseconds>> waits;
  char folder[64];
  std::snprintf(folder, sizeof folder, "/proc/%d/task", processId);
  DIR* tasks = ::opendir(folder);
  if (!tasks)
    return waits;
  while (const dirent* entry = ::readdir(tasks)) {
    const int thread = std::atoi(entry->d_name);
    // "." and ".." become 0 here and are passed over. A thread that ends before its file is opened
    // is listed with a wait of zero.
    if (thread > 0)
      waits.emplace_back(thread, ThreadSchedulerAccount(processId, thread).read().waited);
  }
  ::closedir(tasks);
  return waits;
}

} // namespace clipdeck::test
