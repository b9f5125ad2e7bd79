// The last-digit search split where the weights nearest the end begin, on
// a small synthetic model whose running sums pass through a binade twice
// as coarse as the one of the late terms: a move of an early weight
// shifts every value by a multiple of eight units in its last place, a
// move of a late weight by four, and the value itself is a double of
// spacing one.  Weights that meet everything are moved: one late weight by
// a few units, some early ones too.  Where the late move left a value with
// the wrong residue (no shift of its running sum by whole early steps
// brings it out), the shift measure says so, and the split search brings
// every stated value back to the bit and the exact sum to its value.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "../tools/datagen/datagen.h"
#include "../tools/datagen/models_39_55_late.h"

namespace {

using datagen::bit_problem;
using datagen::bit_sums;

constexpr int kEarly = 30, kLate = 7;
constexpr int kSamples = kEarly + 1 + kLate + 1;  // early, a held one, late, a held last one
constexpr int kOutputs = 2;

struct problem {
    bit_problem bp;
    std::vector<double> solution;
};

double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

problem make_problem(std::uint64_t seed)
{
    problem p;
    bit_problem &bp = p.bp;
    datagen::rng r(seed);
    bp.beta = 0;
    p.solution.resize(kSamples);
    for (int i = 0; i < kEarly; ++i) p.solution[i] = datagen::round15(3.5 + r.uniform());
    p.solution[kEarly] = -50.0;
    for (int i = kEarly + 1; i < kSamples - 1; ++i) p.solution[i] = datagen::round15(0.3 + 0.3 * r.uniform());
    p.solution[kSamples - 1] = -50.5;
    for (int o = 0; o < kOutputs; ++o) {
        std::vector<double> c(kSamples);
        for (int i = 0; i < kSamples; ++i) c[i] = 0.6 + 0.4 * r.uniform();
        c[kEarly] = 0.9, c[kSamples - 1] = 0.9;
        bp.corr.push_back(c);
    }
    for (int o = 0; o < kOutputs; ++o) bp.want.push_back(datagen::output_of(bp, o, p.solution));
    __float128 s = 0;
    for (double v : p.solution) s += static_cast<__float128>(v);
    bp.has_total = true;
    bp.total_lo = bp.total_hi = static_cast<double>(s);
    for (int i = 0; i < kSamples; ++i)
        if (i != kEarly && i != kSamples - 1) bp.adjustable.push_back(i);
    bp.keeps = [](double) { return true; };
    return p;
}

std::vector<double> moved(const std::vector<double> &w, const std::vector<std::pair<int, long>> &moves)
{
    std::vector<double> v = w;
    for (auto [j, k] : moves) v[j] = datagen::round15(v[j] + static_cast<double>(k) * unit15(v[j]));
    return v;
}

// The fixture has the binades it is meant to have: running sums of every
// value in [64, 128) over the early terms, in [32, 64) over the late ones,
// and the value in [8, 16).
TEST(LateReach, FixtureRunsThroughTheCoarseBinade)
{
    const problem p = make_problem(0x1A7Eull);
    for (int o = 0; o < kOutputs; ++o) {
        double y = p.bp.beta;
        for (int i = 0; i < kSamples; ++i) {
            double t = p.bp.corr[o][i] * p.solution[i];
            y = t + y;
            if (i >= kEarly - 8 && i < kEarly) EXPECT_TRUE(y >= 64 && y < 128) << o << " " << i << " " << y;
            if (i > kEarly && i < kSamples - 1) EXPECT_TRUE(y >= 32 && y < 64) << o << " " << i << " " << y;
        }
        EXPECT_TRUE(y >= 8 && y < 16) << y;
    }
}

// A value's shift is 0 where its terms meet it; whole early steps away
// after a move of an early weight; out of reach (-1) for some late moves,
// and for those a search over the early weights alone cannot succeed.
TEST(LateReach, ShiftsTellALateResidueFromAnEarlyShift)
{
    const problem p = make_problem(0x1A7Eull);
    const int first = kEarly + 1, from = kEarly - 16;
    const std::vector<int> at_solution = datagen::m3955::late_shifts(p.bp, p.solution, from, first, p.solution, 40);
    for (int s : at_solution) EXPECT_EQ(s, 0);
    // An early move leaves every value reachable.
    const std::vector<double> early = moved(p.solution, {{kEarly - 2, 3}, {kEarly - 5, -2}});
    for (int s : datagen::m3955::late_shifts(p.bp, early, from, first, early, 40)) EXPECT_GE(s, 0);
    // Some move of one late weight puts a residue out of reach.
    bool out_of_reach = false;
    for (long k = 1; k <= 20 && !out_of_reach; ++k) {
        const std::vector<double> late = moved(p.solution, {{kEarly + 3, k}});
        for (int s : datagen::m3955::late_shifts(p.bp, late, from, first, late, 40)) out_of_reach = out_of_reach || s < 0;
    }
    EXPECT_TRUE(out_of_reach);
}

// From a late move that left some value out of reach, plus early moves,
// the split search meets everything: every stated value to the bit, the
// exact sum, the held weights as they were, the weights distinct.
TEST(LateReach, SplitSearchMeetsEveryValueFromAWrongResidue)
{
    for (std::uint64_t seed : {0x1A7Eull, 0x2B8Full, 0x3C90ull}) {
        SCOPED_TRACE(seed);
        const problem p = make_problem(seed);
        const int first = kEarly + 1, from = kEarly - 16;
        std::vector<double> w;
        for (long k = 1; k <= 40 && w.empty(); ++k) {
            std::vector<double> v = moved(p.solution, {{kEarly + 2, k}, {3, 5}, {11, -4}, {kEarly - 1, 2}});
            bool bad = false;
            for (int s : datagen::m3955::late_shifts(p.bp, v, from, first, v, 40)) bad = bad || s < 0;
            if (bad) w = v;
        }
        ASSERT_FALSE(w.empty());
        ASSERT_GT(datagen::bit_distance(p.bp, w, bit_sums(p.bp, w)), 0);
        datagen::m3955::late_options opt;
        opt.late = kLate;
        opt.seed = seed;
        std::vector<std::string> report;
        const double left = datagen::m3955::late_reach_bits(p.bp, w, opt, report);
        for (const std::string &l : report) std::printf("%s\n", l.c_str());
        EXPECT_EQ(left, 0.0);
        for (int o = 0; o < kOutputs; ++o) EXPECT_EQ(datagen::output_of(p.bp, o, w), p.bp.want[o]);
        __float128 s = 0;
        for (double v : w) s += static_cast<__float128>(v);
        EXPECT_EQ(static_cast<double>(s), p.bp.total_lo);
        EXPECT_EQ(w[kEarly], p.solution[kEarly]);
        EXPECT_EQ(w[kSamples - 1], p.solution[kSamples - 1]);
        EXPECT_EQ(std::set<double>(w.begin(), w.end()).size(), static_cast<std::size_t>(kSamples));
    }
}

}  // namespace
