// The grid-value solver of the constant-trend models: its greedy moves
// trade the values' window against the weights' intervals, and with the
// weights kept they never take a weight out of its interval to bring a
// value into its window.
//
// Fixture: four samples with no correlation between them (R = I, trend 0),
// so that each weight equals its value and one step of the grid moves one
// weight by 0.01.  Sample 1's weight belongs in [0.10, 0.20] while the
// window of the free values starts at 0.30: the two cannot both hold, and
// only the greedy moves decide which gives way.  Samples 2 to 4 sit inside
// both.
//
// Second fixture: sixteen samples correlated along a line, the shape vector
// at zero and two conditions with incommensurate coefficients whose stated
// sums lie many orders of tolerance away from it, so that the rounding that
// meets them works with coefficients too large for doubles to hold exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../tools/datagen/models_19_22_grid.h"

namespace {

using datagen::m1922::grid_problem;
using datagen::m1922::grid_result;
using datagen::m1922::linear_row;

grid_problem conflicting_window(bool keeps_weights)
{
    grid_problem p;
    p.R = Eigen::MatrixXd::Identity(4, 4);
    p.trend = 0;
    p.step = 0.01;
    p.w0 = {0.15, 0.45, 0.45, 0.45};
    p.margin = {0.05, 0.1, 0.1, 0.1};
    p.lo = {0.10, 0.35, 0.35, 0.35};
    p.hi = {0.20, 0.55, 0.55, 0.55};
    p.v0 = p.w0;
    p.window = true;
    p.n_lo = 30;
    p.n_hi = 60;
    linear_row total;
    total.a = {0, 1, 1, 1};
    total.b = 1.35;
    total.tol = 0.5;
    total.what = "total of samples 2 to 4";
    p.rows.push_back(total);
    p.greedy_keeps_weights = keeps_weights;
    return p;
}

TEST(GridValues, GreedyMovesTradeTheWindowAgainstTheWeightsUnlessTheWeightsAreKept)
{
    struct expectation {
        bool keeps_weights;
        bool first_weight_inside;  // sample 1's weight within [0.10, 0.20]
    };
    const expectation cases[] = {{false, false}, {true, true}};
    for (const expectation &e : cases) {
        SCOPED_TRACE(e.keeps_weights ? "weights kept" : "weights traded");
        const grid_problem p = conflicting_window(e.keeps_weights);
        std::vector<std::string> report;
        const grid_result g = datagen::m1922::solve_grid(p, report);
        ASSERT_EQ(g.n.size(), 4u);
        // The nearest point holds sample 1 at its shape value, 15 steps; the
        // greedy moves take its value towards the window either way, up to
        // the edge of its weight's interval (19 steps, inside the buffer of
        // the moves) when the weights are kept, beyond it when they are not.
        EXPECT_GE(g.n[0], 19) << "sample 1 at " << g.n[0] << " steps";
        EXPECT_LT(g.n[0], p.n_lo) << "sample 1 at " << g.n[0] << " steps";
        EXPECT_EQ(g.w[0] > p.lo[0] && g.w[0] < p.hi[0], e.first_weight_inside) << "pcoef(1) = " << g.w[0];
        // The samples that fit both stay inside both, and the condition holds.
        for (int i = 1; i < 4; ++i) {
            EXPECT_GT(g.w[i], p.lo[i]) << "sample " << i + 1;
            EXPECT_LT(g.w[i], p.hi[i]) << "sample " << i + 1;
            EXPECT_GE(g.n[i], p.n_lo) << "sample " << i + 1;
            EXPECT_LE(g.n[i], p.n_hi) << "sample " << i + 1;
        }
        EXPECT_NEAR(g.w[1] + g.w[2] + g.w[3], 1.35, 0.5);
    }
}

// Correlations exp(-0.7 |i - j|) among 16 samples, trend 0, shape vector 0;
// conditions sum sqrt(2 + i + 3 r) w(i) = +-target within tol (r = 0, 1).
grid_problem far_conditions(double tol, double target)
{
    const int ns = 16;
    grid_problem p;
    p.R.resize(ns, ns);
    for (int i = 0; i < ns; ++i)
        for (int j = 0; j < ns; ++j) p.R(i, j) = std::exp(-0.7 * std::fabs(static_cast<double>(i - j)));
    p.trend = 0;
    p.step = 0.01;
    p.w0.assign(ns, 0.0);
    p.margin.assign(ns, 1.0);
    for (int r = 0; r < 2; ++r) {
        linear_row row;
        for (int i = 0; i < ns; ++i) row.a.push_back(std::sqrt(2.0 + i + 3 * r));
        row.b = r == 0 ? target : -target;
        row.tol = tol;
        row.what = "condition " + std::to_string(r + 1);
        p.rows.push_back(row);
    }
    return p;
}

TEST(GridValues, ConditionsFarFromTheShapeVectorAreMetOnTheGrid)
{
    struct setting {
        double tol, target;  // the target lies target / tol tolerances from the shape vector
    };
    const setting cases[] = {{1e-13, 1.0}, {1e-14, 1.0}, {1e-14, 2.0}};
    for (const setting &c : cases) {
        char label[80];
        std::snprintf(label, sizeof label, "tolerance %g, target %g", c.tol, c.target);
        SCOPED_TRACE(label);
        const grid_problem p = far_conditions(c.tol, c.target);
        std::vector<std::string> report;
        const grid_result g = datagen::m1922::solve_grid(p, report);
        // Before the last part is absorbed the lattice point itself meets
        // the conditions within their tolerances.
        EXPECT_LE(g.worst_row, 1.0);
        // The weights of the grid values, solved again from the steps.
        const int ns = static_cast<int>(p.R.rows());
        Eigen::VectorXd y(ns);
        for (int i = 0; i < ns; ++i) y(i) = p.step * static_cast<double>(g.n[i]) - p.trend;
        const Eigen::VectorXd w = p.R.fullPivLu().solve(y);
        for (const linear_row &row : p.rows) {
            long double s = 0;
            for (int i = 0; i < ns; ++i) s += static_cast<long double>(row.a[i]) * w(i);
            EXPECT_LE(std::fabs(static_cast<double>(s - row.b)), row.tol) << row.what;
        }
    }
}

}  // namespace
