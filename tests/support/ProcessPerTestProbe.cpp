// A test program run the way the shell's test programs are, each chosen test in a process of
// its own (ProcessPerTest.h), for the test of that runner: every test says which process it
// ran in, and the second one fails or ends by a signal where CLIPDECK_PROBE_OUTCOME asks it to
// ("fail", "signal").
#include "support/ProcessPerTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void sayProcess()
{
    std::printf("probe process %d\n", int(::getpid()));
    std::fflush(stdout);
}

} // namespace

TEST(Probe, First) { sayProcess(); }

TEST(Probe, Second)
{
    sayProcess();
    const char* asked = std::getenv("CLIPDECK_PROBE_OUTCOME");
    const std::string outcome = asked ? asked : "";
    if (outcome == "signal")
        std::raise(SIGKILL);
    EXPECT_NE(outcome, "fail") << "asked to fail";
}

TEST(Probe, Third) { sayProcess(); }

int main(int argc, char** argv)
{
    if (const std::optional<int> wholeRun = clipdeck::test::runEachTestInAProcessOfItsOwn(argc, argv))
        return *wholeRun;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
