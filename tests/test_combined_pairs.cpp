// The last-digit finish by combined pairs of moves.  Its fixture is the
// shape that defeats single moves: every value's running sum stays in
// binades 16 to 32 times coarser than the value's own until one last pinned
// term takes it back down, so a weight's move changes a value only by whole
// steps of many units, and the values, at nearby inputs, share most of their
// terms: a move that brings one in takes the others out.
//
// Fixture: twelve free weights of 400 to 900 (last digits of 1e-12) with
// correlations of 0.6 to 0.9, the same for four or five values up to a few
// percent, then a pinned weight of -6000 with correlation 1 at every value.
// The targets are the values at the weights with two pairs moved (so a
// combination exists).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../tools/datagen/models_19_22_pairs.h"

namespace {

using datagen::bit_distance;
using datagen::bit_problem;
using datagen::bit_sums;
using datagen::last_unit;
using datagen::output_of;
using datagen::round15;

struct fixture {
    bit_problem bp;
    std::vector<double> w;       // the start
    std::vector<int> pool;       // the free weights
};

double running(const std::vector<double> &w)
{
    double s = 0.0;
    for (double v : w) s = s + v;
    return s;
}

fixture make(std::uint64_t seed, int nt, double spread)
{
    constexpr int nf = 12, n = nf + 1;
    datagen::rng r(seed);
    fixture f;
    f.w.resize(n);
    for (int i = 0; i < nf; ++i) f.w[i] = round15(400 + 500 * r.uniform());
    f.w[nf] = -6000.0;
    std::vector<double> base(n);
    for (int i = 0; i < nf; ++i) base[i] = 0.6 + 0.3 * r.uniform();
    for (int o = 0; o < nt; ++o) {
        std::vector<double> c(n);
        for (int i = 0; i < nf; ++i) c[i] = base[i] * (1 + spread * (r.uniform() - 0.5));
        c[nf] = 1.0;
        f.bp.corr.push_back(c);
    }
    // Two pairs moved: a, b by k1 and -k1, c, d by k2 and -k2.
    std::vector<double> ws = f.w;
    const int a = r.below(nf);
    int b, c, d;
    do b = r.below(nf); while (b == a);
    do c = r.below(nf); while (c == a || c == b);
    do d = r.below(nf); while (d == a || d == b || d == c);
    const int k1 = 1 + r.below(4), k2 = 1 + r.below(4);
    auto move = [&](int j, int k) { ws[j] = round15(ws[j] + k * last_unit(ws[j])); };
    move(a, k1), move(b, -k1), move(c, k2), move(d, -k2);
    for (int o = 0; o < nt; ++o) f.bp.want.push_back(output_of(f.bp, o, ws));
    long double t = 0;
    for (double v : ws) t += v;
    f.bp.has_total = true, f.bp.total_lo = static_cast<double>(t) - 1e-12, f.bp.total_hi = static_cast<double>(t) + 1e-12;
    f.bp.has_running = true, f.bp.running = running(ws);
    f.bp.keeps = [](double) { return true; };
    for (int i = 0; i < nf; ++i) f.pool.push_back(i);
    return f;
}

double distance(const fixture &f, const std::vector<double> &w) { return bit_distance(f.bp, w, bit_sums(f.bp, w)); }

// The least distance any one pair of moves (up to 4 units each way) reaches.
double best_single_pair(const fixture &f)
{
    double best = distance(f, f.w);
    for (int j : f.pool)
        for (int j2 : f.pool)
            for (int k = -4; k <= 4; ++k) {
                if (j == j2 || k == 0) continue;
                std::vector<double> v = f.w;
                v[j] = round15(v[j] + k * last_unit(v[j])), v[j2] = round15(v[j2] - k * last_unit(v[j2]));
                best = std::min(best, distance(f, v));
            }
    return best;
}

// The weights reach every target, keep the running sum, the exact sum in
// its window, every sign and the 15-digit form, and leave the weights
// outside the pool alone.
void expect_met(const fixture &f, const std::vector<double> &w, const std::string &line)
{
    EXPECT_EQ(distance(f, w), 0) << line;
    for (std::size_t o = 0; o < f.bp.want.size(); ++o) EXPECT_EQ(output_of(f.bp, o, w), f.bp.want[o]) << "value " << o;
    EXPECT_EQ(running(w), f.bp.running);
    long double t = 0;
    for (double v : w) t += v;
    EXPECT_GE(static_cast<double>(t), f.bp.total_lo);
    EXPECT_LE(static_cast<double>(t), f.bp.total_hi);
    for (std::size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(w[i] > 0, f.w[i] > 0) << "weight " << i;
        EXPECT_EQ(w[i], round15(w[i])) << "weight " << i;
    }
    EXPECT_EQ(w.back(), f.w.back()) << "a weight outside the pool moved";
}

TEST(CombinedPairs, MeetsValuesNoSinglePairReaches)
{
    for (std::uint64_t seed : {3u, 13u, 29u, 39u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        fixture f = make(seed, 4, 0.05);
        ASSERT_GT(best_single_pair(f), 0) << "the fixture must need a combination";
        std::vector<double> w = f.w;
        const std::string line = datagen::finish_by_combined_pairs(f.bp, w, f.pool, 6);
        expect_met(f, w, line);
    }
}

TEST(CombinedPairs, MeetsValuesWhereMovesMeasuredOneAtATimeDoNotAddUp)
{
    // Five values within 2% of each other: here the moves' effects, each
    // measured alone, sum to the shift sought for combinations that miss
    // it (a move alone crosses a rounding boundary that the pair does not).
    for (std::uint64_t seed : {8u, 10u, 12u, 27u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        fixture f = make(seed, 5, 0.02);
        std::vector<double> w = f.w;
        const std::string line = datagen::finish_by_combined_pairs(f.bp, w, f.pool, 6);
        expect_met(f, w, line);
    }
}

}  // namespace
