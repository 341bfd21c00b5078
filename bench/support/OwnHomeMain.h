#pragma once
// The main of a benchmark program whose objects need a Qt application and a home of their
// own, as the tests have (user defaults, temporary folders): the home is made before the
// application and removed after it. Application is the program's own for benchmarks of
// its windows.

#include "support/TestEnvironment.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace clipdeck::bench {

template <class Application = QCoreApplication>
int runInOwnHome(int argc, char** argv)
{
    clipdeck::test::prepareEnvironment();
    int result = 0;
    {
        Application app(argc, argv);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    clipdeck::test::cleanUpEnvironment();
    return result;
}

} // namespace clipdeck::bench
