// Newton's method on the free scales of a linear-trend model, on a small
// synthetic model: the stated coefficients are met, and so is a total of
// the scales when one is held (and only then); a total the bands cannot
// reach is reported as not met, the scales left inside their bands.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "../tools/datagen/datagen.h"
#include "../tools/datagen/models_10_18_trend.h"

namespace {

using datagen::models_10_18::newton_scales;
using datagen::models_10_18::scale_band;
using datagen::models_10_18::scale_total;
using datagen::models_10_18::stated_coefficient;
using ld = long double;

constexpr int kInputs = 4;
constexpr int kSamples = 40;

datagen::sample_set make_set()
{
    datagen::sample_set st;
    st.letter = 'x', st.nx = kInputs, st.ns = kSamples;
    st.s.resize(static_cast<std::size_t>(kInputs) * kSamples);
    datagen::rng r(0x7e5d);
    for (double &v : st.s) v = std::round(r.uniform() * 1000.0) / 1000.0;
    return st;
}

std::vector<ld> latent_values(const datagen::sample_set &st)
{
    std::vector<ld> y(kSamples);
    for (int i = 0; i < kSamples; ++i)
        y[i] = 2.0L + std::sin(3.0L * st.at(i, 0) + st.at(i, 1)) - 0.7L * st.at(i, 2) * st.at(i, 3);
    return y;
}

// The weights and trend coefficients that fit y at the scales theta.
Eigen::Matrix<ld, Eigen::Dynamic, 1> solution(const datagen::sample_set &st, const std::vector<double> &theta,
                                              const std::vector<ld> &y)
{
    const int ne = kSamples + kInputs + 1;
    Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic> K = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>::Zero(ne, ne);
    Eigen::Matrix<ld, Eigen::Dynamic, 1> b = Eigen::Matrix<ld, Eigen::Dynamic, 1>::Zero(ne);
    for (int i = 0; i < kSamples; ++i) {
        for (int j = 0; j < kSamples; ++j) {
            ld s = 0;
            for (int k = 0; k < kInputs; ++k) s += theta[k] * std::pow(std::fabs(st.at(i, k) - st.at(j, k)), 1.9);
            K(i, j) = std::exp(-s);
        }
        K(i, kSamples) = K(kSamples, i) = 1;
        for (int k = 0; k < kInputs; ++k) K(i, kSamples + 1 + k) = K(kSamples + 1 + k, i) = st.at(i, k);
        b(i) = y[i];
    }
    return K.partialPivLu().solve(b);
}

// Weights of the total: the scales measured on ranges of different widths.
const std::vector<double> total_weights = {1.0, std::pow(1.5, 1.9), std::pow(0.5, 1.9), 2.0};

double total_of(const std::vector<double> &theta)
{
    double s = 0;
    for (int k = 0; k < kInputs; ++k) s += total_weights[k] * theta[k];
    return s;
}

struct scale_case {
    const char *name;
    bool hold_total;
    double target_factor;  // the total held: this times the total at the reference scales
    bool reachable;
};

class TrendScales : public ::testing::TestWithParam<scale_case> {};

TEST_P(TrendScales, MeetsTheConditionsItHolds)
{
    const scale_case &c = GetParam();
    const datagen::sample_set st = make_set();
    const std::vector<ld> y = latent_values(st);
    // The stated coefficients are those of the fit at reference scales, so
    // that a solution exists; the solve starts away from them.
    const std::vector<double> reference = {2.0, 1.0, 3.0, 0.5};
    const auto z = solution(st, reference, y);
    const std::vector<stated_coefficient> stated = {{kSamples, static_cast<double>(z(kSamples))},
                                                    {kSamples + 2, static_cast<double>(z(kSamples + 2))}};
    std::vector<scale_band> bands;
    for (int k = 0; k < kInputs; ++k) bands.push_back({k + 1, 0.5 * reference[k], 2.0 * reference[k]});
    scale_total total;
    if (c.hold_total) total.weight = total_weights, total.target = c.target_factor * total_of(reference);
    std::vector<double> theta = {2.6, 0.8, 3.6, 0.45};
    std::vector<std::string> report;
    const ld left = newton_scales(st, theta, bands, y, stated, 40, "test", report, total);

    for (int k = 0; k < kInputs; ++k) {
        EXPECT_GE(theta[k], bands[k].lo) << c.name << ": input " << k + 1;
        EXPECT_LE(theta[k], bands[k].hi) << c.name << ": input " << k + 1;
    }
    if (!c.reachable) {
        EXPECT_GT(left, 1e-3L) << c.name;
        return;
    }
    EXPECT_LT(left, 1e-12L) << c.name;
    const auto at = solution(st, theta, y);
    for (const stated_coefficient &s : stated) EXPECT_NEAR(static_cast<double>(at(s.at)), s.v, 1e-11) << c.name << ": coefficient " << s.at;
    const double off = std::fabs(total_of(theta) - c.target_factor * total_of(reference));
    if (c.hold_total) EXPECT_LT(off, 1e-12) << c.name;
    // (free, the total lands where the least changes take it)
    else EXPECT_GT(off, 1e-6) << c.name;
}

const scale_case cases[] = {
    {"total free", false, 1.0, true},
    {"total held at the reference", true, 1.0, true},
    {"total held above the reference", true, 1.04, true},
    {"total held below what the bands allow", true, 0.3, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, TrendScales, ::testing::ValuesIn(cases), [](const auto &info) {
    std::string n = info.param.name;
    for (char &ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

}  // namespace
