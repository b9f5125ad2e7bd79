// The generator's step for stated values that the fine weights hardly move
// (an input far from every sample, where every correlation is small): on a
// small synthetic model whose coarse weights were moved some units of their
// 15th digit away from weights that give such a value exactly, it brings
// that value back to the bit by paired unit moves of weights of at least 1
// in magnitude,
// with the exact sum of the weights kept up to the weights' own rounding,
// no window farther out and the weights distinct; and it leaves weights
// under which the value already holds as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "../tools/datagen/datagen.h"
#include "../tools/datagen/models_39_55_m3947.h"

namespace {

using datagen::bit_problem;
using datagen::bit_sums;

constexpr int kSamples = 60;
constexpr int kFine = 40;   // weights below 10 in magnitude; the rest between 10 and 100
constexpr int kWeak = 3;    // the output far from every sample

struct setup {
    const char *name;
    int moved;      // coarse weights moved off the solution
    int most;       // by up to this many units each
};

const setup kCases[] = {
    {"a few units off", 3, 6},
    {"tens of units off", 8, 25},
};

double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

struct problem {
    bit_problem bp;
    std::vector<double> solution, start;
};

problem make_problem(const setup &c)
{
    problem p;
    bit_problem &bp = p.bp;
    datagen::rng r(0x3EA7ull + static_cast<unsigned>(c.moved));
    bp.beta = 18.8;
    p.solution.resize(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        const double mag = i < kFine ? 0.3 + 9.0 * r.uniform() : 10.0 + 89.0 * r.uniform();
        p.solution[i] = datagen::round15((i % 2 ? -1.0 : 1.0) * mag);
    }
    // Three outputs near the samples, one far from all of them.
    for (int o = 0; o < 4; ++o) {
        std::vector<double> corr(kSamples);
        for (double &v : corr) v = o == kWeak ? 1e-3 + 1e-2 * r.uniform() : 0.05 + 0.85 * r.uniform();
        bp.corr.push_back(corr);
    }
    p.start = p.solution;
    for (int m = 0; m < c.moved; ++m) {
        const int j = kFine + r.below(kSamples - kFine);
        const long k = (1 + r.below(c.most)) * (r.below(2) ? 1 : -1);
        p.start[j] = datagen::round15(p.start[j] + static_cast<double>(k) * unit15(p.start[j]));
    }
    for (int o = 0; o < 4; ++o) bp.want.push_back(datagen::output_of(bp, static_cast<std::size_t>(o), p.solution));
    __float128 total = 0;
    for (double v : p.start) total += static_cast<__float128>(v);
    bp.has_total = true;
    bp.total_lo = bp.total_hi = static_cast<double>(total);
    // Windows like those of the values at the samples: each a row of
    // correlations, with a little room around where the start puts it.
    for (int q = 0; q < 20; ++q) {
        bit_problem::window win;
        win.a.resize(kSamples);
        for (double &v : win.a) v = 0.05 + 0.85 * r.uniform();
        win.a[kFine + q] = 1.0;
        long double s = 0;
        for (int i = 0; i < kSamples; ++i) s += static_cast<long double>(win.a[i]) * p.start[i];
        win.lo = s - 1.5e-12L, win.hi = s + 1.5e-12L;
        bp.windows.push_back(win);
    }
    for (int i = 0; i < kSamples; ++i) bp.adjustable.push_back(i);
    bp.keeps = [](double) { return true; };
    return p;
}

TEST(WeakValues, TakesTheFarValueToTheBitByPairedUnitMoves)
{
    for (const setup &c : kCases) {
        SCOPED_TRACE(c.name);
        const problem p = make_problem(c);
        const double far = datagen::output_of(p.bp, kWeak, p.start);
        ASSERT_NE(far, p.bp.want[kWeak]);
        std::vector<double> w = p.start;
        std::vector<std::string> report;
        const double left = datagen::m3955::weak_values_bits(p.bp, w, report);
        EXPECT_EQ(left, 0.0) << (report.empty() ? std::string() : report.back());
        EXPECT_EQ(datagen::output_of(p.bp, kWeak, w), p.bp.want[kWeak]);
        // Only weights of at least 1 in magnitude moved, by whole units of
        // their 15th digit, each keeping its sign; no two weights alike;
        // every window held;
        // the exact sum where it was but for the weights' own rounding (a
        // single unit of a coarse weight moves it by 1e-13).
        for (int i = 0; i < kSamples; ++i) {
            if (w[i] == p.start[i]) continue;
            EXPECT_GE(std::fabs(p.start[i]), 1.0) << "weight " << i;
            EXPECT_GT(w[i] * p.start[i], 0.0) << "weight " << i;
            const double units = std::nearbyint((w[i] - p.start[i]) / unit15(p.start[i]));
            EXPECT_EQ(w[i], datagen::round15(p.start[i] + units * unit15(p.start[i]))) << "weight " << i;
        }
        EXPECT_EQ(std::set<double>(w.begin(), w.end()).size(), w.size());
        const bit_sums s(p.bp, w);
        EXPECT_EQ(datagen::window_excess(p.bp, s), 0.0L);
        EXPECT_LT(std::fabs(static_cast<double>(s.total - static_cast<__float128>(p.bp.total_lo))), 1e-14);
    }
}

TEST(WeakValues, LeavesWeightsUnderWhichTheFarValueHoldsAsTheyAre)
{
    const problem p = make_problem(kCases[1]);
    std::vector<double> w = p.solution;
    std::vector<std::string> report;
    EXPECT_EQ(datagen::m3955::weak_values_bits(p.bp, w, report), 0.0);
    EXPECT_EQ(w, p.solution);
}

}  // namespace
