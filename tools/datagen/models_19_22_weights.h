// Weights of a constant-trend model shaped to a stated distribution: near a
// wanted vector d, with the values at the samples near smooth targets g
// (R w close to g) and a few linear conditions C w = b met exactly.
//
//   minimise |w - d|^2 + rho |R w - g|^2  subject to  C w = b
//
// In the eigenbasis of R the penalty is diagonal, so the wanted vector sets
// the weights along the directions R barely sees and the targets set them
// along the directions it sees well.  Alternating this solve with a step
// that moves d to the nearest vector of the stated shape (signs, extremes,
// magnitude classes) gives weights of that shape which still honour the
// conditions.
#ifndef KRIGEVAL_DATAGEN_MODELS_19_22_WEIGHTS_H
#define KRIGEVAL_DATAGEN_MODELS_19_22_WEIGHTS_H

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace datagen {

struct shaped_solver {
    Eigen::MatrixXd V;
    Eigen::VectorXd lam, Rg;
    double rho = 0;

    shaped_solver(const Eigen::MatrixXd &R, const Eigen::VectorXd &g, double rho_) : rho(rho_)
    {
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(R);
        V = es.eigenvectors();
        lam = es.eigenvalues();
        Rg = R * g;
    }

    Eigen::VectorXd hinv(const Eigen::VectorXd &x) const
    {
        Eigen::VectorXd u = V.transpose() * x;
        for (Eigen::Index i = 0; i < u.size(); ++i) u(i) /= 1.0 + rho * lam(i) * lam(i);
        return V * u;
    }

    Eigen::VectorXd solve(const Eigen::VectorXd &d, const Eigen::MatrixXd &C, const Eigen::VectorXd &b) const
    {
        const Eigen::Index ns = d.size(), nc = C.rows();
        Eigen::VectorXd w = hinv(d + rho * Rg);
        if (nc == 0) return w;
        Eigen::MatrixXd HC(ns, nc);
        for (Eigen::Index a = 0; a < nc; ++a) HC.col(a) = hinv(C.row(a).transpose());
        const Eigen::MatrixXd M = C * HC;
        Eigen::FullPivLU<Eigen::MatrixXd> lu(M);
        for (int it = 0; it < 4; ++it) w -= HC * lu.solve(C * w - b);
        return w;
    }
};

// The exact sum of doubles, rounded once.
inline double exact_total(const std::vector<double> &w)
{
    __float128 s = 0;
    for (double v : w) s += static_cast<__float128>(v);
    return static_cast<double>(s);
}

inline long double exact_total_ld(const std::vector<double> &w)
{
    __float128 s = 0;
    for (double v : w) s += static_cast<__float128>(v);
    return static_cast<long double>(s);
}

inline double running_total(const std::vector<double> &w)
{
    double s = 0.0;
    for (double v : w) s = s + v;
    return s;
}

// How far the weights' magnitudes are from filling the stated classes
// (ascending upper edges, each with its count; a magnitude at an edge
// belongs to the class above it): the differences of the counts, added up
// over the classes, 0 when every class holds its count.  (For classes whose
// edges ascend strictly.)
inline int class_miscount(const std::vector<std::pair<double, int>> &classes, const std::vector<double> &w)
{
    std::vector<int> held(classes.size(), 0);
    for (double v : w) {
        const double a = std::fabs(v);
        std::size_t c = 0;
        while (c + 1 < classes.size() && a >= classes[c].first) ++c;
        ++held[c];
    }
    int off = 0;
    for (std::size_t c = 0; c < classes.size(); ++c) off += std::abs(held[c] - classes[c].second);
    return off;
}

// Unit of the last of 15 significant digits of v.
inline double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

}  // namespace datagen

#endif
