// The moves of a plain-output model's values under other orders of
// summation, and the walk over equivalent weights that steers them, on a
// small synthetic model: a few large weights keep the running sums in a
// coarser binade than the values, many fine weights are the moves.  The
// moves measured must be those of the orders written out from the record;
// the walk must keep every stated value to the bit, the exact sum, the
// sum of the magnitudes, the windows, the signs, the 15-digit form and the
// distinctness of the weights, and reach a goal other than where it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../tools/datagen/datagen.h"
#include "../tools/datagen/models_39_55_orders.h"

namespace {

using datagen::bit_problem;
using datagen::model_record;

constexpr int kInputs = 6, kSamples = 90;

model_record make_record(int n_x, std::uint64_t seed)
{
    datagen::rng r(seed);
    model_record m;
    m.model = 1, m.n_x = n_x, m.n_s = kSamples, m.nused = kSamples, m.p = 1.9;
    m.beta.assign(n_x + 1, 0.0);
    m.beta[0] = 18.8911400339644;
    for (int k = 0; k < n_x; ++k) m.theta.push_back(datagen::round15(0.05 + 0.3 * r.uniform()));
    m.s.resize(static_cast<std::size_t>(n_x) * kSamples);
    for (double &v : m.s) v = 0.7 + 0.05 * r.below(31);
    for (int i = 0; i < kSamples; ++i) {
        // Every tenth weight large, the rest fine.
        const double sign = r.uniform() < 0.5 ? -1.0 : 1.0;
        const double a = i % 10 == 3 ? 30 + 40 * r.uniform() : 0.05 + 0.9 * r.uniform();
        m.pcoef.push_back(datagen::round15(sign * a));
    }
    return m;
}

std::vector<std::vector<double>> designs(int n_x)
{
    std::vector<std::vector<double>> x;
    for (double d : {0.8, 1.45, 2.1}) x.push_back(std::vector<double>(n_x, d));
    return x;
}

// The value formed as the library does (how -1) or in another order: the
// distance sums from the last input down (0), the samples from the last
// down (1), every product fused with the addition that follows (2).
double formed(const model_record &m, const std::vector<double> &x, const std::vector<double> &w, int how)
{
    double y = m.beta[0];
    for (int k = 0; k < m.n_x; ++k) y = how == 2 ? std::fma(m.beta[k + 1], x[k], y) : m.beta[k + 1] * x[k] + y;
    for (int n = 0; n < m.n_s; ++n) {
        const int i = how == 1 ? m.n_s - 1 - n : n;
        double sum = 0.0;
        for (int j = 0; j < m.n_x; ++j) {
            const int k = how == 0 ? m.n_x - 1 - j : j;
            const double d = std::pow(std::fabs(x[k] - m.sample(i, k)), m.p);
            sum = how == 2 ? std::fma(m.theta[k], d, sum) : m.theta[k] * d + sum;
        }
        const double c = std::exp(-sum), wi = (1.0 - m.evp) * w[i];
        y = how == 2 ? std::fma(c, wi, y) : c * wi + y;
    }
    return y;
}

long long ulps(double a, double b)
{
    long long ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    return std::llabs(ia - ib);
}

std::array<long long, 3> moves_written_out(const model_record &m, const std::vector<double> &w)
{
    std::array<long long, 3> most{0, 0, 0};
    for (const std::vector<double> &x : designs(m.n_x))
        for (int how = 0; how < 3; ++how) most[how] = std::max(most[how], ulps(formed(m, x, w, how), formed(m, x, w, -1)));
    return most;
}

// The stated values at the designs as they are, the exact sum, and one
// window on a weighted sum of the fine weights just wide enough for them.
bit_problem stated_problem(const model_record &m)
{
    bit_problem bp;
    bp.beta = m.beta[0];
    const datagen::m3955::order_factors f = datagen::m3955::factors_for_orders(m, designs(m.n_x));
    for (const std::vector<double> &c : f.own) {
        bp.corr.push_back(c);
        bp.want.push_back(datagen::output_of(bp, bp.corr.size() - 1, m.pcoef));
    }
    __float128 s = 0;
    for (double v : m.pcoef) s += static_cast<__float128>(v);
    bp.has_total = true;
    bp.total_lo = bp.total_hi = static_cast<double>(s);
    bit_problem::window win;
    long double at = 0;
    for (int i = 0; i < m.n_s; ++i) {
        win.a.push_back(i % 2 ? 1.0 : 0.0);
        at += static_cast<long double>(win.a[i]) * m.pcoef[i];
    }
    win.lo = at - 4e-15L, win.hi = at + 4e-15L;
    bp.windows.push_back(win);
    for (int i = 0; i < m.n_s; ++i) bp.adjustable.push_back(i);
    bp.keeps = [](double) { return true; };
    return bp;
}

TEST(OrderMoves, AreThoseOfTheOrdersWrittenOut)
{
    for (std::uint64_t seed : {0x0D1ull, 0x0D2ull, 0x0D3ull}) {
        const model_record m = make_record(kInputs, seed);
        const std::array<long long, 3> got = datagen::m3955::order_moves(datagen::m3955::factors_for_orders(m, designs(kInputs)), m.pcoef);
        const std::array<long long, 3> want = moves_written_out(m, m.pcoef);
        for (int how = 0; how < 3; ++how) EXPECT_EQ(got[how], want[how]) << "seed " << seed << ", order " << how;
        // The fixture is meant to round differently in the other orders.
        EXPECT_GT(got[1] + got[2], 0) << "seed " << seed;
    }
    // With one input the distance sums have one order only.
    const model_record one = make_record(1, 0x0D4ull);
    EXPECT_EQ(datagen::m3955::order_moves(datagen::m3955::factors_for_orders(one, designs(1)), one.pcoef)[0], 0);
}

TEST(OrderMoves, WalkKeepsEverythingStatedAndReachesAnotherLargestMove)
{
    model_record m = make_record(kInputs, 0x0D1ull);
    const bit_problem bp = stated_problem(m);
    const datagen::m3955::order_factors f = datagen::m3955::factors_for_orders(m, designs(kInputs));
    const std::array<long long, 3> start = datagen::m3955::order_moves(f, m.pcoef);
    const long long top = std::max({start[0], start[1], start[2]});
    for (long long goal_most : {top + 3, top > 4 ? top - 2 : top + 6}) {
        std::vector<double> w = m.pcoef;
        datagen::m3955::order_goal goal;
        goal.most = goal_most, goal.steps = 400000, goal.seed = 7;
        std::vector<std::string> report;
        const bool met = datagen::m3955::steer_order_moves(bp, f, goal, w, report);
        ASSERT_FALSE(report.empty());
        EXPECT_TRUE(met) << "goal " << goal_most << " from " << top << ": " << report.back();
        EXPECT_NE(w, m.pcoef);
        // Everything stated holds as before.
        for (std::size_t o = 0; o < bp.want.size(); ++o) EXPECT_EQ(datagen::output_of(bp, o, w), bp.want[o]) << "output " << o;
        __float128 s = 0, s0 = 0, a = 0, a0 = 0;
        std::set<double> distinct;
        long double at = 0;
        for (int i = 0; i < kSamples; ++i) {
            s += static_cast<__float128>(w[i]), s0 += static_cast<__float128>(m.pcoef[i]);
            a += static_cast<__float128>(std::fabs(w[i])), a0 += static_cast<__float128>(std::fabs(m.pcoef[i]));
            at += static_cast<long double>(bp.windows[0].a[i]) * w[i];
            EXPECT_GT(w[i] * m.pcoef[i], 0) << "weight " << i << " changed its sign";
            EXPECT_EQ(w[i], datagen::round15(w[i])) << "weight " << i;
            distinct.insert(w[i]);
        }
        EXPECT_TRUE(s == s0) << "exact sum moved";
        EXPECT_TRUE(a == a0) << "sum of the magnitudes moved";
        EXPECT_GE(at, bp.windows[0].lo);
        EXPECT_LE(at, bp.windows[0].hi);
        EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kSamples));
        // The goal as the orders written out measure it.
        const std::array<long long, 3> now = moves_written_out(m, w);
        if (met) {
            EXPECT_EQ(std::max({now[0], now[1], now[2]}), goal_most);
            for (long long v : now) {
                EXPECT_GT(v, 0);
                EXPECT_LE(v, goal_most);
            }
        }
    }
}

TEST(OrderMoves, WalkLeavesWeightsThatMissAStatedValue)
{
    model_record m = make_record(kInputs, 0x0D2ull);
    bit_problem bp = stated_problem(m);
    bp.want[1] = std::nextafter(bp.want[1], 1e308);
    std::vector<double> w = m.pcoef;
    std::vector<std::string> report;
    datagen::m3955::order_goal goal;
    EXPECT_FALSE(datagen::m3955::steer_order_moves(bp, datagen::m3955::factors_for_orders(m, designs(kInputs)), goal, w, report));
    EXPECT_EQ(w, m.pcoef);
}

}  // namespace
