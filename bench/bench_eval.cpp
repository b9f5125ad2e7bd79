// Cost of one full evaluation and of one model of each sample set, against
// the bare cost of the same pow calls on the same arguments.  The order of
// operations is fixed, so an evaluation should cost little more than the
// pow calls it must make.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "krigeval.h"
#include "harness.h"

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

// The pow calls of one evaluation of the centre design, on the same
// arguments: every model's distances between its input and its samples,
// read from the records that krigeval-dump prints.
void BM_BarePow(benchmark::State &state)
{
    std::vector<double> d;
    std::vector<double> x(124, 0.5);
    std::vector<double> xx = kt::scaled(x.data());
    for (int k = 1; k <= 68; ++k) {
        const kt::record &r = kt::dumped(k);
        std::vector<double> in = kt::gathered(k, xx.data());
        for (int c = 0; c < r.n_x; ++c)
            for (int i = 0; i < r.n_s; ++i) d.push_back(std::fabs(in[c] - r.sample(i, c)));
    }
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
