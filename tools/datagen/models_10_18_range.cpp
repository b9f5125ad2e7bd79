// Weights of models 10 to 18 within a range of values; see the header.
#include "models_10_18_range.h"

#include "nearest_feasible.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace datagen::models_10_18 {

std::vector<double> weights_in_range(const range_problem &p, std::vector<double> w, std::vector<std::string> &report)
{
    const int n = static_cast<int>(w.size());
    std::vector<int> F;
    for (int i = 0; i < n; ++i)
        if (!p.fixed[i]) F.push_back(i);
    const int nf = static_cast<int>(F.size());
    Eigen::VectorXd wfix = Eigen::VectorXd::Zero(n);
    for (int i = 0; i < n; ++i)
        if (p.fixed[i]) wfix(i) = w[i];

    std::vector<double> press(n, 0.0);
    auto solve = [&](bool signs) {
        std::vector<Eigen::VectorXd> A;
        std::vector<double> L, U;
        auto add = [&](const Eigen::VectorXd &a_full, double l, double u) {
            Eigen::VectorXd a(nf);
            for (int j = 0; j < nf; ++j) a(j) = a_full(F[j]);
            const double fx = a_full.dot(wfix);
            A.push_back(a), L.push_back(l - fx), U.push_back(u - fx);
        };
        Eigen::VectorXd pos_row = Eigen::VectorXd::Zero(n), neg_row = Eigen::VectorXd::Zero(n);
        for (int j = 0; j < nf; ++j) {
            const int i = F[j];
            Eigen::VectorXd e = Eigen::VectorXd::Zero(n);
            e(i) = 1;
            if (!signs) add(e, -p.hi[i], p.hi[i]);
            else if (w[i] > 0) add(e, p.lo[i], p.hi[i]), pos_row(i) = 1;
            else add(e, -p.hi[i], -p.lo[i]), neg_row(i) = 1;
        }
        for (int i = 0; i < n; ++i) add(p.R.row(i).transpose(), p.y_lo[i] - p.trend(i), p.y_hi[i] - p.trend(i));
        for (std::size_t q = 0; q < p.eq_a.size(); ++q) add(p.eq_a[q], p.eq_b[q], p.eq_b[q]);
        for (std::size_t q = 0; q < p.win_a.size(); ++q) add(p.win_a[q], p.win_lo[q], p.win_hi[q]);
        if (signs && p.pos_cap > 0) add(pos_row, 0, p.pos_cap);
        if (signs && p.neg_cap > 0) add(neg_row, -p.neg_cap, 0);
        if (signs && !std::isnan(p.pos_sum)) {
            Eigen::VectorXd a = Eigen::VectorXd::Zero(n);
            for (int i = 0; i < n; ++i) a(i) = w[i] > 0;
            add(a, p.pos_sum, p.pos_sum);
        }
        if (signs && !std::isnan(p.neg_sum)) {
            Eigen::VectorXd a = Eigen::VectorXd::Zero(n);
            for (int i = 0; i < n; ++i) a(i) = w[i] < 0;
            add(a, p.neg_sum, p.neg_sum);
        }
        if (signs)
            for (const range_problem::group &g : p.groups) {
                Eigen::VectorXd a = Eigen::VectorXd::Zero(n);
                for (int i = 0; i < n; ++i)
                    if (g.member[i]) a(i) = w[i] > 0 ? 1.0 : -1.0;
                add(a, g.lo, g.hi);
            }
        Eigen::MatrixXd M(A.size(), nf);
        Eigen::VectorXd l(A.size()), u(A.size()), x0(nf);
        for (std::size_t r = 0; r < A.size(); ++r) M.row(r) = A[r].transpose(), l(r) = L[r], u(r) = U[r];
        for (int j = 0; j < nf; ++j) x0(j) = w[F[j]];
        Eigen::VectorXd excess;
        nearest_feasible_solver::state duals;
        const Eigen::VectorXd x = nearest_feasible_solver(M, l, u, p.rho).solve(x0, p.iterations, excess, &duals);
        // How hard each free weight presses its band towards zero (the
        // multiplier of its row; > 0: it would cross zero if it could).
        if (signs)
            for (int j = 0; j < nf; ++j) press[F[j]] = (w[F[j]] > 0 ? -1.0 : 1.0) * duals.u(j);
        for (int j = 0; j < nf; ++j) w[F[j]] = x(j);
        const int ne = static_cast<int>(p.eq_a.size());
        char line[256];
        std::snprintf(line, sizeof line,
                      "  weights in range%s: worst violation of the bands %.3g, of the sample range %.3g, of the equalities %.3g",
                      signs ? " (signs held)" : "", excess.head(nf).maxCoeff(), excess.segment(nf, n).maxCoeff(),
                      ne ? excess.segment(nf + n, ne).maxCoeff() : 0.0);
        report.push_back(line);
        const double worst = excess.size() ? excess.maxCoeff() : 0.0;
        return worst;
    };
    solve(false);
    // The stated numbers of signs: the smallest weights of the sign in
    // excess change sign, at the low end of their band.
    auto take_signs = [&] {
        int pos = 0;
        for (int i = 0; i < n; ++i) pos += w[i] > 0;
        std::vector<int> idx(F);
        std::sort(idx.begin(), idx.end(), [&](int a, int b) { return std::fabs(w[a]) < std::fabs(w[b]); });
        for (int i : idx) {
            if (pos == p.positive) break;
            if (pos > p.positive && w[i] > 0) w[i] = -p.lo[i], --pos;
            else if (pos < p.positive && w[i] < 0) w[i] = p.lo[i], ++pos;
        }
        // Weights left near zero take the sign they have, at the low end.
        for (int i : F)
            if (std::fabs(w[i]) < p.lo[i]) w[i] = w[i] >= 0 ? p.lo[i] : -p.lo[i];
    };
    take_signs();
    double left = solve(true);
    // Sums of magnitudes by group can leave the signs taken from the first
    // solution without a point that meets them: the weights that press
    // their bands hardest towards zero change sign, as many positive as
    // negative ones (the count stays), at the low end of the other band,
    // and the nearest point is sought again, a few times at most.
    for (int round = 0; round < p.sign_rounds && left > 1e-6; ++round) {
        std::vector<int> up, down;
        for (int i : F)
            if (press[i] > 0) (w[i] > 0 ? down : up).push_back(i);
        auto hardest = [&](int a, int b) { return press[a] > press[b]; };
        std::sort(up.begin(), up.end(), hardest), std::sort(down.begin(), down.end(), hardest);
        const std::size_t k = std::min({up.size(), down.size(), static_cast<std::size_t>(p.sign_flips)});
        if (k == 0) break;
        for (std::size_t q = 0; q < k; ++q) w[up[q]] = p.lo[up[q]], w[down[q]] = -p.lo[down[q]];
        left = solve(true);
    }
    return w;
}

}  // namespace datagen::models_10_18
