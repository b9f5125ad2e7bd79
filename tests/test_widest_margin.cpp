// The generator's widest-margin solver: on small sets whose widest margin
// is known in closed form it finds that margin and its point (a slab inside
// a wide box, two conditions that cannot both hold, a set that is a single
// line, conditions on x itself that bind first); the point it returns meets
// every condition with the margin it reports, also on larger random sets;
// and told the margin wanted, it ends early once it has it or once it is
// sure not to get it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include <Eigen/Dense>

#include "../tools/datagen/widest_margin.h"

namespace {

using datagen::margin_problem;
using datagen::widest_margin;
using Eigen::MatrixXd;
using Eigen::VectorXd;

VectorXd vec(std::initializer_list<double> v)
{
    VectorXd out(static_cast<int>(v.size()));
    int i = 0;
    for (double x : v) out(i++) = x;
    return out;
}

// The least s for which x meets every condition widened by s times its scale.
double margin_of(const margin_problem &p, const VectorXd &x)
{
    const VectorXd z = p.A * x;
    double s = -1e300;
    for (int i = 0; i < z.size(); ++i) s = std::max({s, (p.lo(i) - z(i)) / p.h(i), (z(i) - p.hi(i)) / p.h(i)});
    for (int k = 0; k < x.size(); ++k) s = std::max({s, (p.xlo(k) - x(k)) / p.hx(k), (x(k) - p.xhi(k)) / p.hx(k)});
    return s;
}

struct known_case {
    const char *name;
    margin_problem p;
    double s;      // the widest margin
    VectorXd x;    // its point (empty: not unique)
};

std::vector<known_case> known_cases()
{
    std::vector<known_case> out;
    {
        // 0 <= x <= 2 inside the box [-10, 10]: the middle, one scale to spare.
        margin_problem p;
        p.A = MatrixXd::Ones(1, 1), p.lo = vec({0}), p.hi = vec({2}), p.h = vec({1});
        p.xlo = vec({-10}), p.xhi = vec({10}), p.hx = vec({1});
        out.push_back({"slab in a wide box", p, -1.0, vec({1})});
    }
    {
        // x >= 3 and x <= 1 (scales 1 and 3): they meet when widened by
        // 0.5, at x = 2.5.
        margin_problem p;
        p.A = MatrixXd::Ones(2, 1), p.lo = vec({3, -100}), p.hi = vec({100, 1}), p.h = vec({1, 3});
        p.xlo = vec({-1000}), p.xhi = vec({1000}), p.hx = vec({1000});
        out.push_back({"conditions that cannot both hold", p, 0.5, vec({2.5})});
    }
    {
        // x + y = 1 exactly: no margin at all, whatever x - y.
        margin_problem p;
        p.A.resize(2, 2);
        p.A << 1, 1, 1, -1;
        p.lo = vec({1, 0}), p.hi = vec({1, 2}), p.h = vec({1, 1});
        p.xlo = vec({-5, -5}), p.xhi = vec({5, 5}), p.hx = vec({1, 1});
        out.push_back({"a line", p, 0.0, VectorXd()});
    }
    {
        // The row leaves x + y all of [0, 10]; x in [4, 5] (scale 1) and y in
        // [-1, 1] (scale 2) bind first: at (4.5, 0) each has half a scale to
        // spare, and no point has more.
        margin_problem p;
        p.A = MatrixXd::Ones(1, 2), p.lo = vec({0}), p.hi = vec({10}), p.h = vec({1});
        p.xlo = vec({4, -1}), p.xhi = vec({5, 1}), p.hx = vec({1, 2});
        out.push_back({"bounds of x bind first", p, -0.5, vec({4.5, 0})});
    }
    return out;
}

TEST(WidestMargin, FindsKnownMarginsAndPoints)
{
    for (const known_case &c : known_cases()) {
        SCOPED_TRACE(c.name);
        VectorXd x;
        const double s = widest_margin(c.p, x);
        EXPECT_NEAR(s, c.s, 1e-3);
        // The point meets the conditions with the margin reported.
        EXPECT_LE(margin_of(c.p, x), s + 1e-9);
        if (c.x.size()) EXPECT_LT((x - c.x).cwiseAbs().maxCoeff(), 1e-2);
    }
}

TEST(WidestMargin, PointMeetsEveryConditionWithTheReportedMarginOnRandomSets)
{
    std::mt19937_64 gen(7);
    std::normal_distribution<double> nd;
    std::uniform_real_distribution<double> ud(0.1, 2.0);
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const int m = 40, n = 12;
        margin_problem p;
        p.A = MatrixXd::NullaryExpr(m, n, [&] { return nd(gen); });
        // Windows around the values of a random point, so that the set is
        // not empty; some narrow, some wide.
        VectorXd x0 = VectorXd::NullaryExpr(n, [&] { return nd(gen); });
        const VectorXd z0 = p.A * x0;
        p.lo.resize(m), p.hi.resize(m), p.h.resize(m);
        for (int i = 0; i < m; ++i) {
            const double a = ud(gen) * (i % 3 == 0 ? 0.01 : 1.0), b = ud(gen);
            p.lo(i) = z0(i) - a, p.hi(i) = z0(i) + b, p.h(i) = ud(gen);
        }
        p.xlo = x0.array() - 3.0, p.xhi = x0.array() + 3.0, p.hx = VectorXd::Constant(n, 1.0);
        VectorXd x;
        const double s = widest_margin(p, x);
        EXPECT_LT(s, 0.0);
        EXPECT_LE(margin_of(p, x), s + 1e-9);
        // No point does much better: x0 itself is inside, so the margin is
        // at least as wide as its own.
        EXPECT_LE(s, margin_of(p, x0) + 1e-3);
    }
}

TEST(WidestMargin, EndsEarlyOnceTheMarginAskedForIsMetOrOutOfReach)
{
    {
        // Met: a point with at least that margin.
        margin_problem p = known_cases()[0].p;
        p.enough = -0.5;
        VectorXd x;
        const double s = widest_margin(p, x);
        EXPECT_LT(s, -0.5);
        EXPECT_LE(margin_of(p, x), s + 1e-9);
    }
    {
        // Out of reach (the widest margin is 0.5 short of holding at all):
        // the search says so, and the margin it reports is one its point has.
        margin_problem p = known_cases()[1].p;
        p.enough = -0.5;
        VectorXd x;
        const double s = widest_margin(p, x);
        EXPECT_GT(s, 0.5 - 1e-3);
        EXPECT_LE(margin_of(p, x), s + 1e-9);
    }
}

}  // namespace
