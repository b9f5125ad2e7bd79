// Least largest distance of the values at the samples from their grid; see
// models_39_55_m39.h.
#include "models_39_55_m39.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "lattice_fit.h"
#include "models_23_38_settle.h"

namespace datagen::m3955 {

std::vector<double> least_largest_grid(const least_largest_problem &p, double &largest, std::vector<std::string> &report)
{
    using Mat = Eigen::MatrixXd;
    using Vec = Eigen::VectorXd;
    const auto t0 = std::chrono::steady_clock::now();
    const int n = p.model.n_s;
    std::vector<std::vector<double>> samples(n);
    for (int i = 0; i < n; ++i) samples[i] = p.model.row(i);
    const h_models::outputs_at ev(p.model, samples);
    std::vector<int> F;
    for (int j = 0; j < n; ++j)
        if (!p.fixed.count(j)) F.push_back(j);
    const int nf = static_cast<int>(F.size());
    const int nk = static_cast<int>(p.rows.size() + p.keep.size());
    // The directions of the free weights that keep every row and every
    // value at the kept inputs.
    Mat A(nf, nk);
    for (std::size_t r = 0; r < p.rows.size(); ++r)
        for (int a = 0; a < nf; ++a) A(a, static_cast<int>(r)) = p.rows[r][F[a]];
    for (std::size_t c = 0; c < p.keep.size(); ++c) {
        const int col = static_cast<int>(p.rows.size() + c);
        for (int a = 0; a < nf; ++a) A(a, col) = lattice::correlation(p.model, p.keep[c].data(), samples[F[a]].data());
    }
    const Eigen::HouseholderQR<Mat> aq(A);
    const Mat Qa = aq.householderQ();
    const Mat K = Qa.rightCols(nf - nk);
    Mat RF(n, nf);
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < nf; ++a) RF(i, a) = ev.corr[i][F[a]];
    const Mat B = RF * K;
    // The values B cannot move: the errors left lie in e + range(B), i.e.
    // N' r = N' e.
    const Eigen::ColPivHouseholderQR<Mat> bq(B);
    const int rank = static_cast<int>(bq.rank());
    const Mat Qb = bq.householderQ();
    const Mat N = Qb.rightCols(n - rank);

    auto errors = [&](const std::vector<double> &w, Vec &e) {
        e.resize(n);
        double most = 0;
        for (int i = 0; i < n; ++i) {
            const double y = ev.output(i, w);
            const auto t = p.target.find(i);
            const double g = t != p.target.end() ? t->second : std::round(y * p.inv_step) / p.inv_step;
            e(i) = y - g;
            most = std::max(most, std::fabs(e(i)));
        }
        return most;
    };
    std::vector<double> w = p.model.pcoef;
    Vec e;
    const double before = errors(w, e);
    double best = before, continuous = before;
    int outer = 0;
    for (; outer < p.outer && best > p.aim; ++outer) {
        errors(w, e);
        // Lawson: least sum of r_i^2 / v_i with N' r = c has
        // r = V N (N' V N)^-1 c; the weights v grow with |r|.
        const Vec c = N.transpose() * e;
        Vec v = Vec::Constant(n, 1.0 / n), r_best = e;
        double tau_best = e.cwiseAbs().maxCoeff();
        for (int k = 0; k < p.rounds; ++k) {
            const Mat VN = v.asDiagonal() * N;
            const Mat G = N.transpose() * VN;
            const Vec r = VN * G.ldlt().solve(c);
            const double tau = r.cwiseAbs().maxCoeff();
            if (tau < tau_best) tau_best = tau, r_best = r;
            if (tau <= 0.3 * p.aim) break;
            v = v.cwiseProduct(r.cwiseAbs());
            const double s = v.sum();
            if (!(s > 0)) break;
            v /= s;
            v = v.cwiseMax(1e-14 / n);
        }
        continuous = std::min(continuous, tau_best);
        const Vec t = bq.solve(Vec(r_best - e));
        const Vec dw = K * t;
        std::vector<double> cand = w;
        for (int a = 0; a < nf; ++a) {
            const double nv = round15(w[F[a]] + dw(a));
            if (nv * w[F[a]] > 0) cand[F[a]] = nv;
        }
        Vec e2;
        const double most = errors(cand, e2);
        if (most < best) best = most, w = std::move(cand);
    }
    largest = best;
    char line[220];
    std::snprintf(line, sizeof line,
                  "  least largest error: %.3g -> %.3g from the grid (continuous %.3g, aim %.3g, %d free, %d out of "
                  "reach, %d rounds, %.1f s)",
                  before, best, continuous, p.aim, nf, n - rank, outer,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    report.push_back(line);
    return w;
}

}  // namespace datagen::m3955
