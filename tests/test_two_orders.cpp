// The generator's search for a value stated to the bit in two orders of
// addition, on small synthetic sums: when it reports every value met, the
// values in both orders and the running sum of the weights come out to the
// bit, and every window holds for the value as the library sums it (each
// product rounded, the terms added in order), not only for its exact sum.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "../tools/datagen/datagen.h"
#include "../tools/datagen/models_19_22_bits.h"
#include "../tools/datagen/models_39_55_m47.h"

namespace {

using datagen::m3955::order_problem;
using datagen::m3955::ordered_sum;
using datagen::m3955::ordered_value;
using datagen::m3955::value_at;

constexpr int kWeights = 90;

struct setup {
    const char *name;
    int windows;         // values at points held inside windows
    double half_width;   // of each window around its value, in units in the last place
};

// Narrow windows: a few units in the last place of the value, less than
// the exact sum and the library's rounded sum differ by at many points.
const setup kCases[] = {
    {"no windows", 0, 0},
    {"wide windows", 40, 4000},
    {"narrow windows", 40, 50},
};

double running(const std::vector<double> &w)
{
    double s = 0.0;
    for (double v : w) s = s + v;
    return s;
}

long double exact_sum(const std::vector<double> &corr, double beta, const std::vector<double> &w)
{
    long double s = beta;
    for (std::size_t n = 0; n < w.size(); ++n) s += static_cast<long double>(corr[n]) * w[n];
    return s;
}

struct instance {
    order_problem q;
    std::vector<double> start, goal;
    std::vector<std::vector<double>> window_rows;
};

// Weights of mixed magnitudes (large ones make the library's roundings
// differ from the exact sums), correlations like a kriging model's (0.3 to
// 1); every value stated at the goal weights, the search starting from
// weights moved off them by a few units of their last digits.
instance make_instance(const setup &c)
{
    instance in;
    datagen::rng r(0x2047);
    in.goal.resize(kWeights);
    for (int j = 0; j < kWeights; ++j) {
        const double mag = j % 9 == 0 ? 8 + 16 * r.uniform() : j % 3 == 0 ? 1 + 4 * r.uniform() : 0.05 + 0.9 * r.uniform();
        in.goal[j] = datagen::round15(r.below(2) ? mag : -mag);
    }
    auto corr_row = [&] {
        std::vector<double> a(kWeights);
        for (double &v : a) v = 0.3 + 0.7 * r.uniform();
        return a;
    };
    order_problem &q = in.q;
    q.beta = 3.44512434249567;
    for (int o = 0; o < 3; ++o) {
        ordered_value v;
        v.corr = corr_row();
        v.descending = o == 2;
        v.want = ordered_sum(q, v, in.goal);
        v.what = "value " + std::to_string(o + 1);
        q.values.push_back(v);
    }
    q.has_running = true, q.running = running(in.goal);
    in.window_rows.resize(c.windows);
    for (int o = 0; o < c.windows; ++o) {
        in.window_rows[o] = corr_row();
        const double z = value_at(in.window_rows[o], q.beta, in.goal);
        const double ulp = std::nextafter(z, 1e308) - z;
        q.window_lo.push_back(z - c.half_width * ulp), q.window_hi.push_back(z + c.half_width * ulp);
    }
    for (const std::vector<double> &row : in.window_rows) q.window_corr.push_back(&row);
    for (int j = 0; j < kWeights; ++j)
        if (std::fabs(in.goal[j]) < 1) q.adjustable.push_back(j);
    q.trials = 400000, q.rounds = 4, q.seed = 0x47ull;
    in.start = in.goal;
    for (std::size_t a = 0; a < q.adjustable.size(); a += 5) {
        const int j = q.adjustable[a];
        in.start[j] = datagen::round15(in.goal[j] + static_cast<double>(1 + r.below(3)) * datagen::last_unit(in.goal[j]));
    }
    return in;
}

class TwoOrders : public ::testing::TestWithParam<setup> {};

TEST_P(TwoOrders, WhatItReportsMetHoldsInTheLibrarysArithmetic)
{
    const setup &c = GetParam();
    instance in = make_instance(c);
    std::vector<double> w = in.start;
    std::vector<std::string> report;
    // Off at the start: the moved weights change the stated values.
    int off_start = 0;
    for (const ordered_value &v : in.q.values) off_start += ordered_sum(in.q, v, w) != v.want;
    ASSERT_GT(off_start, 0);

    const int off = datagen::m3955::order_bits(in.q, w, report);
    ASSERT_EQ(off, 0) << (report.empty() ? std::string() : report.back());
    for (const ordered_value &v : in.q.values) EXPECT_EQ(ordered_sum(in.q, v, w), v.want) << v.what;
    EXPECT_EQ(running(w), in.q.running);
    int exact_only = 0;
    for (int o = 0; o < c.windows; ++o) {
        const double z = value_at(in.window_rows[o], in.q.beta, w);
        EXPECT_GE(z, in.q.window_lo[o]) << "window " << o;
        EXPECT_LE(z, in.q.window_hi[o]) << "window " << o;
        const long double e = exact_sum(in.window_rows[o], in.q.beta, w);
        exact_only += e >= in.q.window_lo[o] && e <= in.q.window_hi[o] && (z < in.q.window_lo[o] || z > in.q.window_hi[o]);
    }
    EXPECT_EQ(exact_only, 0);
    // Only the adjustable weights move, each keeping its sign, all distinct.
    std::set<int> adj(in.q.adjustable.begin(), in.q.adjustable.end());
    for (int j = 0; j < kWeights; ++j) {
        if (!adj.count(j)) EXPECT_EQ(w[j], in.start[j]) << "weight " << j;
        EXPECT_GT(w[j] * in.start[j], 0) << "weight " << j;
    }
    EXPECT_EQ(std::set<double>(w.begin(), w.end()).size(), w.size());
}

// The narrow windows bite: at the goal weights every window holds, yet the
// exact sums of some lie outside, so a search measuring exact sums would
// judge those values wrongly.
TEST(TwoOrdersFixture, NarrowWindowsSeparateTheLibrarysSumFromTheExactOne)
{
    instance in = make_instance(kCases[2]);
    int exact_outside = 0;
    for (int o = 0; o < kCases[2].windows; ++o) {
        const long double e = exact_sum(in.window_rows[o], in.q.beta, in.goal);
        exact_outside += e < in.q.window_lo[o] || e > in.q.window_hi[o];
    }
    EXPECT_GT(exact_outside, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoOrders, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<setup> &i) {
                             std::string n = i.param.name;
                             for (char &ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

}  // namespace
