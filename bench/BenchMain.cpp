// Runs every benchmark, then prints one "ratio NAME VALUE" line per pair of
// "NAME/qel" and "NAME/raw" benchmarks: raw time over qel time, so a value
// above 1 means the project's code is faster than the raw baseline.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            // The name as registered, without the suffixes that settings
            // such as Iterations() or UseManualTime() add.
            const std::string name = run.run_name.function_name;
            const auto slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            const std::string figure = name.substr(0, slash);
            const std::string side = name.substr(slash + 1);
            const double perIteration = run.GetAdjustedRealTime();
            if (side == "qel") times_[figure].first = perIteration;
            if (side == "raw") times_[figure].second = perIteration;
        }
    }

    void printRatios() const {
        for (const auto& [figure, pair] : times_) {
            if (pair.first > 0 && pair.second > 0) {
                std::printf("ratio %s %.3f\n", figure.c_str(), pair.second / pair.first);
            }
        }
    }

private:
    std::map<std::string, std::pair<double, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
