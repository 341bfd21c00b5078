// The runner that gives each chosen test a process of its own (ProcessPerTest.h), on a probe
// program of three tests: a whole run ends with a failure whenever one of its tests fails or is
// ended by a signal, else with success, and no two tests share a process.
#include "support/ChildProcess.h"
#include "support/ProcessPerTest.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace clipdeck::test;

TEST(ProcessPerTest, AWholeRunFailsWhenAnyOfItsTestsFailsOrEndsByASignalAndEachTestHasAProcessOfItsOwn)
{
    const struct {
        const char* outcome;
        bool passes;
    } cases[] = {{"pass", true}, {"fail", false}, {"signal", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        qputenv("CLIPDECK_PROBE_OUTCOME", c.outcome);
        bool passed = false;
        const QByteArray output = runProgram(QStringLiteral(PROCESS_PER_TEST_PROBE), {}, &passed, 120000);
        qunsetenv("CLIPDECK_PROBE_OUTCOME");
        EXPECT_EQ(passed, c.passes) << output.toStdString();
        EXPECT_EQ(output.contains("[  FAILED  ] Probe.Second"), !c.passes) << output.toStdString();
        QSet<QByteArray> processes;
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("probe process "))
                processes.insert(line);
        }
        EXPECT_EQ(processes.size(), 3) << output.toStdString();
    }
}
