// What every benchmark program shares: a console reporter that keeps each benchmark's time
// per iteration, so that a program can print its ratios against a peer or a floor measured in
// the same run, and the run that refuses arguments the library does not know.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace lv::bench {

/// Console output as usual; keeps the real time per iteration, in seconds, of every run that
/// did not fail, under the benchmark's name without the library's suffixes
/// ("BM_Crop/4608/1", not "BM_Crop/4608/1/real_time" or "BM_Pdf/iterations:5").
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
                const std::string& args = run.run_name.args;
                m_seconds[run.run_name.function_name + (args.empty() ? "" : "/" + args)] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    /// Seconds per iteration; 0 when the benchmark did not run or failed.
    double seconds(const std::string& name) const
    {
        const auto it = m_seconds.find(name);
        return it == m_seconds.end() ? 0.0 : it->second;
    }

    /// a's time over b's; 0 when either did not run.
    double ratio(const std::string& a, const std::string& b) const
    {
        const double ta = seconds(a);
        const double tb = seconds(b);
        return ta > 0 && tb > 0 ? ta / tb : 0.0;
    }

    /// One line "what  ratio  (target t) ok" (or "ABOVE TARGET"); nothing when either did
    /// not run.
    void printRatio(const char* what, const std::string& a, const std::string& b,
                    double target) const
    {
        const double value = ratio(a, b);
        if (value > 0) {
            std::printf("%-52s %6.2f  (target %.1f) %s\n", what, value, target,
                        value <= target ? "ok" : "ABOVE TARGET");
        }
    }

    /// One line "text: ours is Nx as fast" (peer's time over ours); nothing when either did
    /// not run.
    void printSpeedUp(const char* text, const std::string& ours, const std::string& peer) const
    {
        const double value = ratio(peer, ours);
        if (value > 0) {
            std::printf("%s: ours is %.2fx as fast\n", text, value);
        }
    }

private:
    std::map<std::string, double> m_seconds;
};

/// Runs the benchmarks the command line selects, then `summary` with their figures (it
/// prints the program's ratios). 1, after the library's message, for an argument it does
/// not know; else 0.
template <class Summary>
int runBenchmarks(int argc, char** argv, Summary&& summary)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(static_cast<const RatioReporter&>(reporter));
    benchmark::Shutdown();
    return 0;
}

}  // namespace lv::bench
