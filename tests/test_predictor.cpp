// The prediction of every model against a plain loop over its dumped
// record, bit for bit, and the predictor's edge cases on small records.
#include <gtest/gtest.h>

#include <random>

#include "harness.h"
#include "kriging/kriging_model.h"

namespace {

std::vector<std::vector<double>> inputs_for(const kt::record &r)
{
    std::vector<std::vector<double>> out;
    for (int i : {0, r.n_s / 2, r.n_s - 1}) {
        std::vector<double> x(r.n_x);
        for (int k = 0; k < r.n_x; ++k) x[k] = r.sample(i, k);
        out.push_back(x);
    }
    std::mt19937_64 g(1000 + r.model);
    for (double lo : {0.7, -3.0}) {
        std::uniform_real_distribution<double> u(lo, lo < 0 ? 8.0 : 2.2);
        std::vector<double> x(r.n_x);
        for (double &v : x) v = u(g);
        out.push_back(x);
    }
    // Half-way between two samples, and special values at one position.
    std::vector<double> mid(r.n_x);
    for (int k = 0; k < r.n_x; ++k) mid[k] = 0.5 * (r.sample(0, k) + r.sample(r.n_s - 1, k));
    out.push_back(mid);
    for (double special : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -0.0}) {
        std::vector<double> x = mid;
        x[r.n_x / 3] = special;
        out.push_back(x);
    }
    return out;
}

TEST(Predictor, EveryModelMatchesThePlainLoopBitForBit)
{
    for (int k = 1; k <= 68; ++k) {
        const kt::record &r = kt::dumped(k);
        ASSERT_EQ(r.n_x, kt::input_length(k));
        for (const auto &x : inputs_for(r)) {
            double y = -1.0;
            std::vector<double> copy = x;
            kt::lib().model[k](copy.data(), &y);
            double want = kt::naive_predict(r, x.data());
            EXPECT_TRUE(kt::same_bits(y, want)) << "model " << k << ": " << y << " vs " << want;
            EXPECT_EQ(std::memcmp(copy.data(), x.data(), sizeof(double) * x.size()), 0) << "model " << k << " wrote xin";
        }
    }
}

TEST(Predictor, NaNAndInfinityFollowTheTrend)
{
    for (int k = 1; k <= 68; ++k) {
        const kt::record &r = kt::dumped(k);
        const bool linear = r.beta[1] != 0.0;
        std::vector<double> x(r.n_x);
        for (int i = 0; i < r.n_x; ++i) x[i] = r.sample(0, i);
        double y;
        x[0] = std::nan("");
        kt::lib().model[k](x.data(), &y);
        EXPECT_TRUE(std::isnan(y)) << k;
        x[0] = HUGE_VAL;
        kt::lib().model[k](x.data(), &y);
        if (!linear) {
            EXPECT_TRUE(std::isnan(y)) << k;  // zero slope times infinity
        } else if (r.uselog) {
            EXPECT_TRUE(y == HUGE_VAL || y == r.offset) << k;
        } else {
            EXPECT_TRUE(std::isinf(y)) << k;
        }
    }
}

TEST(Predictor, FarFromEverySampleOnlyTheTrendRemains)
{
    for (int k = 1; k <= 68; ++k) {
        const kt::record &r = kt::dumped(k);
        if (r.beta[1] != 0.0) continue;
        for (double far : {1000.0, -1000.0}) {
            std::vector<double> x(r.n_x, far);
            double y;
            kt::lib().model[k](x.data(), &y);
            double want = r.uselog ? std::exp(r.beta[0]) + r.offset : r.beta[0];
            EXPECT_TRUE(kt::same_bits(y, want)) << "model " << k << " at " << far << ": " << y;
        }
    }
}

// Small records through the library's own predictor code.
struct tiny {
    krigeval::kriging_model<1, 1> m{};
    double s = 1.0, theta = 1.0, beta[2] = {2.0, 0.0}, pcoef = 3.0;
    double run(double x, double evp = 0.0, int uselog = 0, double offset = 0.0, int nused = 1)
    {
        m = {};
        krigeval::model_constants c{nused, uselog, 1.9, {&s, 1, nullptr}, &theta, evp, beta, &pcoef, offset};
        double y = -7.0;
        krigeval::kriging_call(m, c, &x, &y);
        return y;
    }
};

TEST(Predictor, SmallRecordEdgeCases)
{
    tiny t;
    EXPECT_EQ(t.run(1.0), 5.0);
    const double at2 = std::exp(-1.0) * 3.0 + 2.0;
    EXPECT_TRUE(kt::same_bits(t.run(2.0), at2));
    EXPECT_EQ(t.run(1.0, 0.5), 3.5);
    EXPECT_TRUE(kt::same_bits(t.run(1.0, 0.0, 1, -1.0), std::exp(5.0) - 1.0));
    for (double x : {1.0, 2.0, -40.0, 1e10}) EXPECT_EQ(t.run(x, 0.0, 0, 0.0, 0), 2.0) << x;
    EXPECT_EQ(t.run(1.0, 0.0, 0, 0.0, -5), 2.0);
    // With no sample summed the distance table is still filled and sum kept.
    t.run(3.0, 0.0, 0, 0.0, 0);
    EXPECT_TRUE(kt::same_bits(t.m.dxp[0], std::pow(2.0, 1.9)));
    EXPECT_EQ(t.m.i, 1);
    EXPECT_EQ(t.m.sum, 0.0);
    // After a call with one sample summed: counters and working values.
    t.run(2.0);
    EXPECT_EQ(t.m.loaded, 1);
    EXPECT_EQ(t.m.i, 2);
    EXPECT_EQ(t.m.j, 2);
    EXPECT_EQ(t.m.k, 2);
    EXPECT_EQ(t.m.sum, 1.0);
    EXPECT_TRUE(kt::same_bits(t.m.yj, at2));
    // A log-scale model whose exponential underflows delivers its offset.
    t.beta[0] = -1000.0;
    EXPECT_EQ(t.run(50.0, 0.0, 1, -1.25), -1.25);
    t.beta[0] = 2.0;
    // The sign of a zero difference does not matter: |-0| is +0.
    t.s = -0.0;
    EXPECT_EQ(t.run(0.0), 5.0);
}

TEST(Predictor, SetUpOnceThenConstants)
{
    tiny t;
    t.run(1.0);
    // A later call does not store the constants again.
    krigeval::model_constants other{1, 0, 1.9, {&t.s, 1, nullptr}, &t.theta, 0.0, t.beta, &t.pcoef, 0.0};
    double changed = 100.0, y;
    other.pcoef = &changed;
    double x = 1.0;
    krigeval::kriging_call(t.m, other, &x, &y);
    EXPECT_EQ(y, 5.0);
}

}  // namespace
