// The generator's grid-and-conditions weight solver on small synthetic
// models: the weights it returns meet what it reports as met, in the
// library's own prediction; an unsolvable problem gives usable weights and
// ok = false; and fits run from several threads at once give exactly the
// weights of one fit at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../tools/datagen/datagen.h"
#include "../tools/datagen/lattice_fit.h"

namespace {

using datagen::lattice::fit;
using datagen::lattice::output_condition;
using datagen::lattice::problem;
using datagen::lattice::result;
using datagen::lattice::weight_condition;

constexpr int kInputs = 3;
constexpr int kSamples = 60;

double smooth(const std::vector<double> &x) { return 12.0 + 3.0 * std::sin(2.0 * x[0] + x[1]) - 1.5 * x[2] * x[2]; }

struct setup {
    const char *name;
    double step;      // 0: outputs at the samples off any grid
    double tol;       // how far an output may lie from its grid value
    bool log_scale;
    bool contradictory;  // two windows on the weight sum that do not meet
    int off_grid = 0;    // the last samples whose outputs are not on the grid
};

// A model over random samples in the unit cube, smooth targets, one held
// weight, the weight sum in a narrow window and one output at the centre.
problem make_problem(const setup &c)
{
    problem p;
    datagen::model_record &m = p.model;
    m.model = 1, m.n_x = kInputs, m.n_s = kSamples, m.nused = kSamples;
    m.uselog = c.log_scale ? 1 : 0;
    m.p = 1.9, m.evp = 0.0, m.offset = c.log_scale ? 2.0 : 0.0;
    m.theta = {4.0, 3.0, 5.0};
    m.beta = {c.log_scale ? 2.0 : 10.0, 0.5, -0.25, 0.125};
    datagen::rng r(0x5eed);
    m.s.resize(static_cast<std::size_t>(kInputs) * kSamples);
    for (double &v : m.s) v = std::round(r.uniform() * 1000.0) / 1000.0;

    p.step = c.step;
    p.tol = c.tol;
    p.seed = 7;
    p.target.resize(kSamples);
    for (int i = 0; i < kSamples; ++i) p.target[i] = smooth(m.row(i));
    p.fixed[4] = 0.123456789012345;
    if (c.off_grid > 0) {
        p.on_grid.assign(kSamples, 1);
        for (int i = kSamples - c.off_grid; i < kSamples; ++i) p.on_grid[i] = 0;
    }

    weight_condition sum;
    sum.a.assign(kSamples, 1.0);
    sum.lo = -1e-12, sum.hi = 1e-12;
    sum.exact_sum = true;
    sum.what = "weight sum";
    p.weights.push_back(sum);
    if (c.contradictory) {
        weight_condition other = sum;
        other.lo = 1.0, other.hi = 1.0 + 1e-12;
        other.what = "weight sum again";
        p.weights.push_back(other);
    }
    const std::vector<double> centre(kInputs, 0.5);
    const double v = smooth(centre) + 0.01;
    p.outputs.push_back(output_condition{centre, v - 1e-7, v + 1e-7, "output at the centre"});
    // An output off the grid that is stated: a narrow window at the sample.
    for (int i = kSamples - c.off_grid; i < kSamples; ++i) {
        const double t = std::round(p.target[i] * 1e6) / 1e6 + 2.5e-7;
        p.outputs.push_back(output_condition{m.row(i), t - 3e-12, t + 3e-12, "output at sample " + std::to_string(i)});
    }
    return p;
}

std::vector<double> predictions(const problem &p, const result &res)
{
    datagen::model_record m = p.model;
    m.pcoef = res.pcoef;
    std::vector<double> out(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        const std::vector<double> x = m.row(i);
        out[i] = datagen::naive_predict(m, x.data());
    }
    return out;
}

const setup kSolvable[] = {
    {"grid of thousandths", 1e-3, 1e-9, false, false},
    {"no grid", 0.0, 1e-10, false, false},
    // On a log scale a grid step s at outputs v bends the latent targets by
    // about s * s / (2 * (v - offset)) per step moved: the tolerance must be
    // above that (here 5e-10).
    {"grid of ten-thousandths, log scale", 1e-4, 1e-8, true, false},
    // A few outputs off the grid take up what they can of the conditions;
    // the grid moves must meet the rest, and only the rest.
    {"grid of thousandths, two samples off it", 1e-3, 1e-9, false, false, 2},
};

TEST(LatticeFit, MeetsGridAndConditionsInTheLibrarysPrediction)
{
    for (const setup &c : kSolvable) {
        SCOPED_TRACE(c.name);
        const problem p = make_problem(c);
        const result res = fit(p);
        std::string report;
        for (const std::string &l : res.report) report += l + "\n";
        ASSERT_TRUE(res.ok) << report;
        ASSERT_EQ(res.pcoef.size(), static_cast<std::size_t>(kSamples));

        // Held weights exactly; every other weight a real, nonzero number.
        EXPECT_EQ(res.pcoef[4], 0.123456789012345);
        for (int i = 0; i < kSamples; ++i) {
            EXPECT_TRUE(std::isfinite(res.pcoef[i])) << "weight " << i;
            EXPECT_NE(res.pcoef[i], 0.0) << "weight " << i;
        }

        // The outputs reported are the library's, and lie on the grid.
        const std::vector<double> out = predictions(p, res);
        for (int i = 0; i < kSamples; ++i) {
            EXPECT_EQ(out[i], res.outputs[i]) << "sample " << i;
            if (c.step > 0 && (p.on_grid.empty() || p.on_grid[i])) {
                const double g = std::round(out[i] / c.step) * c.step;
                EXPECT_LE(std::fabs(out[i] - g), p.tol) << "sample " << i << " output " << out[i];
                EXPECT_LE(std::fabs(res.grid[i] - g), 1e-12) << "sample " << i;
            }
            // Conditions are met by moving the targets, but not far.
            EXPECT_LT(std::fabs(out[i] - p.target[i]), 5.0) << "sample " << i;
        }

        std::vector<double> w = res.pcoef;
        const long double sum = datagen::compensated_sum(w);
        EXPECT_GE(sum, p.weights[0].lo);
        EXPECT_LE(sum, p.weights[0].hi);
        datagen::model_record m = p.model;
        m.pcoef = res.pcoef;
        for (const output_condition &o : p.outputs) {
            const double v = datagen::naive_predict(m, o.x.data());
            EXPECT_GE(v, o.lo) << o.what;
            EXPECT_LE(v, o.hi) << o.what;
        }
    }
}

TEST(LatticeFit, UnsolvableProblemGivesUsableWeightsAndSaysSo)
{
    for (const double step : {1e-3, 0.0}) {
        SCOPED_TRACE("step " + std::to_string(step));
        const problem p = make_problem({"contradictory", step, 1e-9, false, true});
        const result res = fit(p);
        EXPECT_FALSE(res.ok);
        ASSERT_EQ(res.pcoef.size(), static_cast<std::size_t>(kSamples));
        EXPECT_EQ(res.pcoef[4], 0.123456789012345);
        for (int i = 0; i < kSamples; ++i) {
            EXPECT_TRUE(std::isfinite(res.pcoef[i])) << "weight " << i;
            EXPECT_NE(res.pcoef[i], 0.0) << "weight " << i;
        }
        bool says = false;
        for (const std::string &l : res.report) says = says || l.find("not met: weight sum") != std::string::npos;
        EXPECT_TRUE(says);
    }
}

TEST(LatticeFit, ConcurrentFitsGiveTheWeightsOfSerialOnes)
{
    std::vector<problem> ps;
    for (int copy = 0; copy < 2; ++copy)
        for (const setup &c : kSolvable) ps.push_back(make_problem(c));
    std::vector<result> serial(ps.size()), parallel(ps.size());
    for (std::size_t i = 0; i < ps.size(); ++i) serial[i] = fit(ps[i]);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ps.size(); ++i) threads.emplace_back([&, i] { parallel[i] = fit(ps[i]); });
    for (std::thread &t : threads) t.join();
    for (std::size_t i = 0; i < ps.size(); ++i) {
        SCOPED_TRACE("problem " + std::to_string(i));
        EXPECT_EQ(parallel[i].ok, serial[i].ok);
        EXPECT_EQ(parallel[i].pcoef, serial[i].pcoef);
    }
}

}  // namespace
