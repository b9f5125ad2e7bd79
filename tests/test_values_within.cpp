// Values stated at a sample within a fraction of their magnitude, as linear
// conditions on the weights: on small models whose value at a sample is
// known, the condition's row times the weights must give the value before
// the exponential less the trend, and the closeness test must tell a value
// just inside the fraction from one just outside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../tools/datagen/values_within.h"

namespace {

using datagen::fact;
using datagen::fact_file;
using datagen::model_record;

struct model_case {
    const char *name;
    int uselog;
    double offset;
    std::vector<double> beta;  // constant, then the slopes of the two inputs
};

const model_case kModels[] = {
    {"plain output, constant trend", 0, 0.0, {40.0, 0.0, 0.0}},
    {"plain output, linear trend", 0, 0.0, {40.0, 3.5, -1.25}},
    {"log-scale output, positive offset", 1, 120.0, {4.0, 0.2, -0.1}},
    {"log-scale output, negative offset", 1, -58.0, {5.5, 0.0, 0.0}},
};

model_record small_model(const model_case &c)
{
    model_record r;
    r.n_x = 2, r.n_s = 4, r.nused = 4, r.uselog = c.uselog;
    r.p = 1.9, r.evp = 0, r.offset = c.offset;
    r.beta = c.beta;
    r.theta = {0.7, 0.3};
    // Inputs 1 and 2 of samples 1 to 4, sample index fastest.
    r.s = {0.5, 1.0, 1.75, 2.5, 3.0, 2.0, 2.25, 1.0};
    r.pcoef = {1.5, -0.75, 0.4, -0.2};
    return r;
}

std::string exact(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

fact_file within_at(int sample, double value, double fraction)
{
    fact_file ff;
    ff.facts.push_back({"out_sample_within", {std::to_string(sample), exact(value), exact(fraction)}});
    return ff;
}

double value_at(const model_record &r, int i)
{
    const std::vector<double> x = r.row(i);
    return datagen::naive_predict(r, x.data());
}

TEST(ValuesWithin, RowTimesWeightsGivesTheLatentValueLessTheTrend)
{
    for (const model_case &c : kModels)
        for (int sample = 1; sample <= 4; ++sample) {
            const model_record r = small_model(c);
            const double v = value_at(r, sample - 1);
            const std::vector<datagen::value_within> vs = datagen::values_within(within_at(sample, v, 4.2e-13), r, 0.25);
            ASSERT_EQ(vs.size(), 1u) << c.name;
            EXPECT_EQ(vs[0].sample, sample - 1) << c.name;
            double dot = 0;
            for (int j = 0; j < r.n_s; ++j) dot += vs[0].a[j] * r.pcoef[j];
            EXPECT_NEAR(dot, vs[0].latent, 1e-13 * (1 + std::fabs(vs[0].latent))) << c.name << ", sample " << sample;
            // The tolerance carried back through the exponential.
            const double want_tol = 0.25 * 4.2e-13 * std::fabs(v) / (c.uselog ? v - c.offset : 1.0);
            EXPECT_NEAR(vs[0].latent_tol, want_tol, 1e-6 * want_tol) << c.name;
            EXPECT_TRUE(datagen::values_within_hold(vs, r)) << c.name << ", sample " << sample;
        }
}

TEST(ValuesWithin, HoldsInsideTheFractionOnly)
{
    for (const model_case &c : kModels) {
        const model_record r = small_model(c);
        const double v = value_at(r, 2);
        // Stated values 0.9 and 1.1 fractions away from the delivered one.
        for (double away : {0.9, 1.1}) {
            const double stated = v * (1 + away * 1e-9);
            const std::vector<datagen::value_within> vs = datagen::values_within(within_at(3, stated, 1e-9), r, 1.0);
            EXPECT_EQ(datagen::values_within_hold(vs, r), away < 1) << c.name << ", " << away << " fractions away";
        }
    }
}

}  // namespace
