#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

namespace clipdeck::test {

QByteArray runProgram(const QString& program, const QStringList& arguments, bool* ok, int timeLimitMs)
{
    *ok = false;
    // Everything the child needs is made before the fork: after it, only async-signal-safe
    // calls until the exec.
    std::vector<QByteArray> storage{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const int nowhere = open("/dev/null", O_RDWR);
        dup2(nowhere, 0);
        dup2(output[1], 1);
        dup2(nowhere, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(output[1]);
    QByteArray result;
    bool overTime = false;
    if (pid > 0) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
        char buffer[65536];
        for (;;) {
            if (timeLimitMs >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      giveUp - std::chrono::steady_clock::now()).count();
                pollfd readable{output[0], POLLIN, 0};
                const int ready = left > 0 ? poll(&readable, 1, int(left)) : 0;
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready <= 0) {
                    overTime = true;
                    kill(pid, SIGKILL);
                    break;
                }
            }
            const ssize_t count = read(output[0], buffer, sizeof buffer);
            if (count > 0)
                result.append(buffer, count);
            else if (count == 0 || errno != EINTR)
                break;
        }
    }
    close(output[0]);
    if (pid < 0)
        return {};
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *ok = !overTime && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

void printThreadsOf(long processId)
{
    bool ok = false;
    const QByteArray stacks = runProgram("gdb", {"-p", QString::number(processId), "-batch", "-ex",
                                                 "thread apply all bt 30"},
                                         &ok, 120000);
    fprintf(stderr, "The threads of process %ld as it hangs%s:\n%s\n", processId,
            ok ? "" : " (gdb did not finish)", stacks.constData());
}

} // namespace clipdeck::test
