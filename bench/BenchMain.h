#pragma once
// The benchmarks' main: a Qt core application around Google Benchmark's runner
// (sessions, sockets and timers need the application object).
#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace tolvek::bench {

inline int RunQtBenchmarks(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace tolvek::bench

#define TOLVEK_BENCHMARK_MAIN()                                                                                        \
    int main(int argc, char **argv) { return tolvek::bench::RunQtBenchmarks(argc, argv); }
