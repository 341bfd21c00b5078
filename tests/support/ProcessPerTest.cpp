#include "support/ProcessPerTest.h"

#include "support/ChildProcess.h"

#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace clipdeck::test {
namespace {

// Set in the processes started for one test each: they run their test themselves.
constexpr const char* kOneTestVariable = "CLIPDECK_TEST_IN_A_PROCESS_OF_ITS_OWN";

// The tests a run with these arguments chooses, as "Suite.Name", from the program's own
// listing of them (which applies the filter given).
QStringList chosenTests(const QString& program, const QStringList& arguments)
{
    bool ok = false;
    const QByteArray listing = runProgram(program, arguments + QStringList{"--gtest_list_tests"}, &ok);
    if (!ok)
        return {};
    QStringList tests;
    QString suite;
    for (const QByteArray& line : listing.split('\n')) {
        // "Suite.", or "Prefix/Suite.  # TypeParam = ...", then each test as "  Name" with an
        // optional "  # GetParam() = ..." after it.
        const QString text = QString::fromUtf8(line);
        const QString name = text.trimmed().section(QLatin1Char(' '), 0, 0);
        if (name.isEmpty())
            continue;
        if (!text.startsWith(QLatin1Char(' ')))
            suite = name;
        else if (!suite.isEmpty())
            tests << suite + name;
    }
    return tests;
}

// Runs the program with arguments, its output going where this process's goes: whether it
// exited with 0, and how it ended otherwise.
bool runToItsEnd(const std::string& program, const std::vector<std::string>& arguments, std::string* howItEnded)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = 0;
    if (const int failure = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ)) {
        *howItEnded = std::string("could not be started: ") + std::strerror(failure);
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            *howItEnded = std::string("could not be waited for: ") + std::strerror(errno);
            return false;
        }
    }
    if (WIFSIGNALED(status)) {
        *howItEnded = std::string("ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                      strsignal(WTERMSIG(status)) + ")";
        return false;
    }
    *howItEnded = "exited with " + std::to_string(WEXITSTATUS(status));
    return WEXITSTATUS(status) == 0;
}

} // namespace

std::optional<int> runEachTestInAProcessOfItsOwn(int argc, char** argv)
{
    if (std::getenv(kOneTestVariable))
        return std::nullopt;
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("--gtest_list_tests")))
            return std::nullopt;
        arguments << argument;
    }
    // The program itself, wherever it was started from.
    const std::string program = "/proc/self/exe";
    char resolved[4096];
    const ssize_t length = readlink(program.c_str(), resolved, sizeof resolved - 1);
    if (length <= 0)
        return std::nullopt;
    resolved[length] = '\0';
    ::setenv(kOneTestVariable, "1", 1);
    const QStringList tests = chosenTests(QString::fromLocal8Bit(resolved), arguments);
    if (tests.size() <= 1) {
        ::unsetenv(kOneTestVariable);
        return std::nullopt;
    }

    std::vector<std::string> common;
    for (const QString& argument : std::as_const(arguments))
        common.push_back(argument.toStdString());
    std::vector<std::string> failed;
    for (const QString& test : tests) {
        std::vector<std::string> childArguments = common;
        childArguments.push_back("--gtest_filter=" + test.toStdString()); // the last filter holds
        std::string howItEnded;
        if (!runToItsEnd(resolved, childArguments, &howItEnded))
            failed.push_back(test.toStdString() + ": " + howItEnded);
    }
    std::printf("[==========] %lld tests ran, each in a process of its own.\n", static_cast<long long>(tests.size()));
    std::printf("[  PASSED  ] %lld tests.\n", static_cast<long long>(tests.size()) - static_cast<long long>(failed.size()));
    for (const std::string& failure : failed)
        std::printf("[  FAILED  ] %s\n", failure.c_str());
    std::fflush(stdout);
    return failed.empty() ? 0 : 1;
}

} // namespace clipdeck::test
