// The generator's cyclic projections onto half-spaces inside a box: a start
// already inside is left as it is, starts outside end inside every
// half-space and the box, and what cannot be met (half-spaces that exclude
// each other, or that the box keeps out of reach, or a row of zeros) is
// reported as the violation left, never as met.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../tools/datagen/datagen.h"
#include "../tools/datagen/half_spaces.h"

namespace {

using datagen::project_onto_half_spaces;
using rows_t = std::vector<std::vector<double>>;

double worst_violation(const std::vector<double> &x, const rows_t &rows, const std::vector<double> &rhs)
{
    double worst = 0;
    for (std::size_t j = 0; j < rows.size(); ++j) {
        double v = -rhs[j];
        for (std::size_t n = 0; n < x.size(); ++n) v += rows[j][n] * x[n];
        worst = std::max(worst, v);
    }
    return worst;
}

void expect_in_box(const std::vector<double> &x, const std::vector<double> &lo, const std::vector<double> &hi)
{
    for (std::size_t n = 0; n < x.size(); ++n) {
        EXPECT_GE(x[n], lo[n]) << "coordinate " << n;
        EXPECT_LE(x[n], hi[n]) << "coordinate " << n;
    }
}

struct reachable_case {
    const char *name;
    rows_t rows;
    std::vector<double> rhs, lo, hi, start;
};

TEST(HalfSpaces, StartsOutsideEndInsideEveryHalfSpaceAndTheBox)
{
    const reachable_case cases[] = {
        // A triangle x >= 0.2, y >= 0.1, x + y <= 0.5, from a corner of the box.
        {"triangle", {{-1, 0}, {0, -1}, {1, 1}}, {-0.2, -0.1, 0.5}, {0, 0}, {1, 1}, {1, 1}},
        // A thin slab 0.30 <= x + 2y <= 0.31 that the box cuts.
        {"thin slab", {{1, 2}, {-1, -2}}, {0.31, -0.30}, {0, 0.1}, {1, 1}, {0, 1}},
        // Both bounds of one coordinate, another one free inside its box.
        {"band on one coordinate", {{1, 0, 0}, {-1, 0, 0}}, {0.6, -0.55}, {0, 0, 0}, {1, 1, 1}, {0.1, 0.9, 0.4}},
    };
    for (const reachable_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x = c.start;
        EXPECT_EQ(project_onto_half_spaces(x, c.lo, c.hi, c.rows, c.rhs, 10000), 0.0);
        EXPECT_LT(worst_violation(x, c.rows, c.rhs), 1e-13);
        expect_in_box(x, c.lo, c.hi);
    }
}

// Many half-spaces around an inner point of a box in 20 dimensions, each
// passing at some distance from it: the start at a corner of the box ends
// inside all of them.
TEST(HalfSpaces, ManyHalfSpacesInTwentyDimensions)
{
    constexpr int n = 20, m = 300;
    datagen::rng r(0xbad5eed);
    std::vector<double> inner(n), lo(n, 0.0), hi(n, 1.0);
    for (double &v : inner) v = 0.3 + 0.4 * r.uniform();
    rows_t rows;
    std::vector<double> rhs;
    for (int j = 0; j < m; ++j) {
        std::vector<double> a(n);
        double at = 0;
        for (int k = 0; k < n; ++k) a[k] = r.uniform() - 0.5, at += a[k] * inner[k];
        rows.push_back(a), rhs.push_back(at + 0.01 + 0.05 * r.uniform());
    }
    std::vector<double> x(n, 1.0);
    EXPECT_EQ(project_onto_half_spaces(x, lo, hi, rows, rhs, 20000), 0.0);
    EXPECT_LT(worst_violation(x, rows, rhs), 1e-13);
    expect_in_box(x, lo, hi);
}

TEST(HalfSpaces, AStartInsideIsLeftAsItIs)
{
    const rows_t rows = {{-1, 0}, {0, -1}, {1, 1}};
    const std::vector<double> rhs = {-0.2, -0.1, 0.5}, lo = {0, 0}, hi = {1, 1}, start = {0.25, 0.15};
    std::vector<double> x = start;
    EXPECT_EQ(project_onto_half_spaces(x, lo, hi, rows, rhs, 100), 0.0);
    EXPECT_EQ(x, start);
}

struct unreachable_case {
    const char *name;
    rows_t rows;
    std::vector<double> rhs, lo, hi;
    double least_left;  // the violation left is at least this
};

TEST(HalfSpaces, WhatCannotBeMetIsReportedAsLeft)
{
    const unreachable_case cases[] = {
        // x <= 0.2 and x >= 0.5 exclude each other.
        {"half-spaces apart", {{1}, {-1}}, {0.2, -0.5}, {0}, {1}, 0.1},
        // x + y >= 3 lies beyond the unit box.
        {"out of the box", {{-1, -1}}, {-3}, {0, 0}, {1, 1}, 0.99},
        // 0 x <= -1 holds nowhere, and no step can be taken for it.
        {"a row of zeros", {{0, 0}, {1, 0}}, {-1, 0.5}, {0, 0}, {1, 1}, 0.99},
    };
    for (const unreachable_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x(c.lo.size(), 0.9);
        const double left = project_onto_half_spaces(x, c.lo, c.hi, c.rows, c.rhs, 500);
        EXPECT_GE(left, c.least_left);
        expect_in_box(x, c.lo, c.hi);
    }
}

}  // namespace
