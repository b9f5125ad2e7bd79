// The generator's nearest-point solver for two-sided linear conditions: a
// point already inside is kept, points outside come back to the nearest
// point of the set for shapes whose nearest point is known in closed form
// (a box, a hyperplane, a slab), equalities are met exactly even when the
// same one comes twice, and a walk of nearest points that carries the
// iterates from one start to the next ends inside the set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "../tools/datagen/nearest_feasible.h"

namespace {

using datagen::nearest_feasible;
using datagen::nearest_feasible_solver;
using Eigen::MatrixXd;
using Eigen::VectorXd;

struct known_case {
    const char *name;
    MatrixXd A;
    VectorXd lo, hi, x0, nearest;
};

VectorXd vec(std::initializer_list<double> v)
{
    VectorXd r(static_cast<Eigen::Index>(v.size()));
    Eigen::Index i = 0;
    for (double x : v) r(i++) = x;
    return r;
}

std::vector<known_case> known_cases()
{
    std::vector<known_case> cs;
    // A box: the nearest point clips each coordinate.
    cs.push_back({"box", MatrixXd::Identity(3, 3), vec({0, 0, 0}), vec({1, 1, 1}), vec({1.5, -0.25, 0.5}), vec({1, 0, 0.5})});
    // A hyperplane x + 2y - z = 2 (an equality): x0 less its distance along
    // the normal.
    {
        MatrixXd A(1, 3);
        A << 1, 2, -1;
        const VectorXd x0 = vec({1, 1, 1});
        const double t = (A.row(0).dot(x0) - 2) / A.row(0).squaredNorm();
        cs.push_back({"hyperplane", A, vec({2}), vec({2}), x0, x0 - t * A.row(0).transpose()});
    }
    // The same equality twice (a held value stated again) and a box that
    // does not bind.
    {
        MatrixXd A(5, 3);
        A << 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1;
        cs.push_back({"repeated equality", A, vec({3, 3, -10, -10, -10}), vec({3, 3, 10, 10, 10}), vec({0, 0, 0}),
                      vec({1, 1, 1})});
    }
    // A slab 1 <= x - y <= 2 scaled by 4 (rows are normalised inside):
    // a point above it comes down to its upper face.
    {
        MatrixXd A(1, 2);
        A << 4, -4;
        cs.push_back({"scaled slab", A, vec({4}), vec({8}), vec({3, -1}), vec({2, 0})});
    }
    return cs;
}

TEST(NearestFeasible, KnownNearestPoints)
{
    for (const known_case &c : known_cases()) {
        SCOPED_TRACE(c.name);
        VectorXd excess;
        const VectorXd x = nearest_feasible(c.A, c.lo, c.hi, c.x0, 4000, 1.0, excess);
        EXPECT_LE((x - c.nearest).cwiseAbs().maxCoeff(), 1e-6);
        EXPECT_LE(excess.maxCoeff(), 1e-6);
        // A point already inside stays where it is.
        const VectorXd again = nearest_feasible(c.A, c.lo, c.hi, c.nearest, 4000, 1.0, excess);
        EXPECT_LE((again - c.nearest).cwiseAbs().maxCoeff(), 1e-6);
    }
}

TEST(NearestFeasible, EqualitiesMetExactlyAtTheEnd)
{
    // Few iterations leave the inequalities unsettled, but the equalities
    // (here the same one twice) are met by the closing least change.
    const known_case c = known_cases()[2];
    VectorXd excess;
    const VectorXd x = nearest_feasible(c.A, c.lo, c.hi, vec({5, -2, 0.5}), 3, 1.0, excess);
    EXPECT_NEAR(x.sum(), 3.0, 1e-12);
    EXPECT_LE(excess.head(2).maxCoeff(), 1e-12);
}

TEST(NearestFeasible, CarriedWalkEndsInside)
{
    // Bands on random combinations of 12 weights, a box, and a sum held:
    // the shape of the bands problem the fits solve, small.
    const int n = 12, m = 20;
    MatrixXd A(n + m + 1, n);
    VectorXd lo(n + m + 1), hi(n + m + 1), x0(n);
    unsigned s = 12345;
    auto next = [&] { s = s * 1103515245u + 12345u; return static_cast<double>((s >> 8) & 0xFFFF) / 65536.0; };
    A.topRows(n).setIdentity();
    for (int i = 0; i < n; ++i) lo(i) = -2, hi(i) = 2, x0(i) = 4 * next() - 2;
    for (int r = 0; r < m; ++r) {
        for (int i = 0; i < n; ++i) A(n + r, i) = next() - 0.5;
        lo(n + r) = -0.1, hi(n + r) = 0.1;
    }
    A.row(n + m).setOnes(), lo(n + m) = hi(n + m) = 0.5;
    const nearest_feasible_solver solver(A, lo, hi, 2.0);
    nearest_feasible_solver::state carry;
    VectorXd excess, x = x0;
    int rounds = 0;
    for (; rounds < 40; ++rounds) {
        x = solver.solve(x, 200, excess, &carry);
        if (excess.maxCoeff() <= 1e-9) break;
    }
    EXPECT_LT(rounds, 40) << "the carried walk did not reach the set; excess " << excess.maxCoeff();
    EXPECT_LE(excess.maxCoeff(), 1e-9);
}

}  // namespace
