// Cost of one full evaluation and of one model of each sample set, against
// the bare cost of the same pow calls on the same arguments.  The order of
// operations is fixed, so an evaluation should cost little more than the
// pow calls it must make.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "krigeval.h"

namespace {

std::vector<double> centre() { return std::vector<double>(124, 0.5); }

void BM_Evaluation(benchmark::State &state)
{
    std::vector<double> x = centre();
    double g[68];
    for (auto _ : state) {
        double f = func_and_constr_(x.data(), g);
        benchmark::DoNotOptimize(f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Evaluation)->Unit(benchmark::kMillisecond);

// The pow calls of one evaluation: every model's n_s x n_x distances to the
// power 1.9, here on distances of the same spread.
void BM_BarePow(benchmark::State &state)
{
    const int sizes[][3] = {{91, 253, 1}, {96, 188, 5}, {84, 812, 3}, {124, 544, 9}, {124, 411, 1},
                            {124, 479, 1}, {124, 445, 1}, {124, 514, 34}, {44, 218, 13}};
    std::vector<double> d;
    for (auto &s : sizes)
        for (int n = 0; n < s[2]; ++n)
            for (int i = 0; i < s[0] * s[1]; ++i) d.push_back(0.05 * ((i * 7 + n) % 31));
    volatile double p = 1.9;
    for (auto _ : state) {
        const double e = p;
        double acc = 0.0;
        for (double v : d) acc += std::pow(v, e);
        benchmark::DoNotOptimize(acc);
    }
    state.counters["pow_calls"] = static_cast<double>(d.size());
}
BENCHMARK(BM_BarePow)->Unit(benchmark::kMillisecond);

template <void (*Model)(const double *, double *), int NX>
void BM_Model(benchmark::State &state)
{
    std::vector<double> x(NX, 1.45);
    double y;
    for (auto _ : state) {
        Model(x.data(), &y);
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK_TEMPLATE(BM_Model, g1_, 91)->Name("model1_setA")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Model, g2_, 96)->Name("model2_setB")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Model, g7_, 84)->Name("model7_setC")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Model, g10_, 124)->Name("model10_setD")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Model, g19_, 124)->Name("model19_setE")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Model, g20_, 124)->Name("model20_setF")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Model, g21_, 124)->Name("model21_setG")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Model, g22_, 124)->Name("model22_setH")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Model, g56_, 44)->Name("model56_setI")->Unit(benchmark::kMicrosecond);

// Prints the ratio of an evaluation to the bare pow calls it makes.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.benchmark_name() == "BM_Evaluation") eval_ = r.GetAdjustedRealTime();
            if (r.benchmark_name() == "BM_BarePow") pow_ = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (eval_ > 0 && pow_ > 0) std::printf("evaluation / bare pow calls: %.3f\n", eval_ / pow_);
    }

private:
    double eval_ = 0, pow_ = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
