#pragma once
// JACK's registry of the machine's servers, read and mended by the tests' servers.
//
// JACK keeps every running server in a registry of eight slots, the file
// "jack-shm-registry" in /dev/shm, changed only under a System V semaphore (key 0x282929).
// A server frees its slot when it stops; one killed (SIGKILL) keeps it until a server of
// the same name starts. The tests' servers have names of their own ("clipdeck-<pid>-<n>"),
// so each killed one would hold a slot for good, and a machine where other servers run
// (a user's, another checkout's tests) would soon have none left for the tests.

#include <QString>

#include <sys/types.h>

#include <vector>

namespace clipdeck::test {

struct JackRegistrySlot {
    pid_t pid = 0;
    QString name; // the server's name as the registry holds it ("jack-<uid>:<name>:")
};

// The taken slots of the registry at path; none when the file is missing or not a registry.
std::vector<JackRegistrySlot> jackRegistrySlots(const QString& path);

// Frees the slots of servers whose name starts with namePrefix and whose process is gone,
// under JACK's registry semaphore when it exists (waiting for it at most a few seconds).
// Slots of live servers and of other names stay. Answers how many slots were freed.
int freeDeadJackRegistrySlots(const QString& path, const QString& namePrefix);

// How many slots the registry has.
constexpr int JackRegistrySlotCount = 8;

// The registry's path for this machine.
QString jackRegistryPath();

// The taken slots, said for a message: "clipdeck-1-0 (pid 12), default (pid 40)".
QString describeJackRegistrySlots(const std::vector<JackRegistrySlot>& slots);

} // namespace clipdeck::test
