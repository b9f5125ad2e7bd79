// Newton's method on the free scales of a linear-trend model; see
// models_10_18_trend.h.
#include "models_10_18_trend.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace datagen::models_10_18 {

namespace {

using ld = long double;
using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;

}  // namespace

// Each pass rebuilds the bordered system at the current theta, solves it for all coefficients, and
// steps the logarithms of the band scales along the linearised conditions. theta is both input and
// result, and ends at the best point measured, which need not be the last one tried. At least one
// band and one condition are needed, since the largest residual and the largest step are taken
// over them.
long double newton_scales(const sample_set &st, std::vector<double> &theta, const std::vector<scale_band> &bands,
                          const std::vector<long double> &y, const std::vector<stated_coefficient> &stated,
                          int iterations, const std::string &label, std::vector<std::string> &report,
                          const scale_total &total)
{
    const int ns = st.ns, nx = st.nx, ne = ns + nx + 1, nb = static_cast<int>(bands.size());
    // (the total, when given, is the last condition)
    const bool with_total = !total.weight.empty();
    const int ncoef = static_cast<int>(stated.size()), nc = ncoef + (with_total ? 1 : 0);
    std::vector<char> moving(nx, 0);
    for (const scale_band &b : bands) moving[b.k - 1] = 1;
    // Powered distances of the moving inputs, and the distance sums of the
    // others (which stay).
    std::vector<Eigen::MatrixXd> D(nb, Eigen::MatrixXd::Zero(ns, ns));
    // The part of the exponent that no step changes is summed once here, so a pass only adds the
    // moving inputs' terms before taking exp.
    Eigen::MatrixXd base = Eigen::MatrixXd::Zero(ns, ns);
    for (int i = 0; i < ns; ++i)
        for (int j = 0; j < i; ++j) {
            double s = 0;
            for (int k = 0; k < nx; ++k)
                if (!moving[k]) s += theta[k] * std::pow(std::fabs(st.at(i, k) - st.at(j, k)), 1.9);
            base(i, j) = base(j, i) = s;
            for (int a = 0; a < nb; ++a) {
                const int k = bands[a].k - 1;
                D[a](i, j) = D[a](j, i) = std::pow(std::fabs(st.at(i, k) - st.at(j, k)), 1.9);
            }
        }
    // The last nx + 1 entries stay zero: they are the right-hand side of F' w = 0.
    VecL b = VecL::Zero(ne);
    for (int i = 0; i < ns; ++i) b(i) = y[i];
    // A latent value that is a logarithm of zero or less would arrive as -inf or NaN; theta is
    // then left untouched.
    if (!b.allFinite()) {
        report.push_back(label + ": scales not moved: the latent values are not all finite");
        return 1e300L;
    }
    std::vector<char> frozen(nb, 0);
    ld worst = 1e300L, best = 1e300L;
    std::vector<double> best_theta = theta;
    char buf[200];
    // The bound is inclusive so that the point reached by the last step is still measured; with
    // iterations = 0 the residual is only reported.
    for (int it = 0; it <= iterations; ++it) {
        MatL K = MatL::Zero(ne, ne);
        for (int i = 0; i < ns; ++i) {
            for (int j = 0; j < i; ++j) {
                ld s = base(i, j);
                for (int a = 0; a < nb; ++a) s += static_cast<ld>(theta[bands[a].k - 1]) * D[a](i, j);
                K(i, j) = K(j, i) = std::exp(-s);
            }
            K(i, i) = 1;
            K(i, ns) = K(ns, i) = 1;
            for (int k = 0; k < nx; ++k) K(i, ns + 1 + k) = K(ns + 1 + k, i) = st.at(i, k);
        }
        // The zero block at the lower right makes K indefinite, so a Cholesky factorisation would
        // not do. The same factors serve the derivatives below.
        const Eigen::PartialPivLU<MatL> lu(K);
        const VecL z = lu.solve(b);
        VecL F(nc);
        for (int c = 0; c < ncoef; ++c) F(c) = z(stated[c].at) - stated[c].v;
        if (with_total) {
            ld sum = 0;
            for (int a = 0; a < nb; ++a) sum += static_cast<ld>(total.weight[a]) * theta[bands[a].k - 1];
            F(ncoef) = sum - total.target;
        }
        worst = F.cwiseAbs().maxCoeff();
        // Written as a negation so that a NaN residual also ends the loop.
        if (!(worst < best)) {
            // (no better than the best point so far: back to it, and done)
            if (!(worst == worst)) worst = 1e300L;
            std::snprintf(buf, sizeof buf, "%s: scales, step %d: off by %.3Lg, no better", label.c_str(), it, worst);
            report.push_back(buf);
            break;
        }
        best = worst, best_theta = theta;
        std::snprintf(buf, sizeof buf, "%s: scales, step %d: stated coefficients%s off by %.3Lg at most", label.c_str(), it,
                      with_total ? " and the total" : "", worst);
        report.push_back(buf);
        if (it == iterations || worst < 1e-16L) break;
        // dz/dlog theta_k = theta_k K^-1 (R o D_k) w  (K is symmetric).
        MatL E = MatL::Zero(ne, ncoef);
        // Unit columns pick out the stated rows of K^-1, which symmetry lets one solve deliver;
        // each band then costs only a product with v.
        for (int c = 0; c < ncoef; ++c) E(stated[c].at, c) = 1;
        const MatL Y = lu.solve(E);
        MatL J(nc, nb);
        for (int a = 0; a < nb; ++a) {
            VecL v = VecL::Zero(ns);
            for (int i = 0; i < ns; ++i) {
                ld s = 0;
                for (int j = 0; j < ns; ++j)
                    if (j != i) s += K(i, j) * D[a](i, j) * z(j);
                v(i) = s;
            }
            const ld t = theta[bands[a].k - 1];
            // The sign is positive because dz = -K^-1 dK z and dK itself carries a minus from
            // exp(-s). A zero column for a frozen scale leaves the correction to the others.
            for (int c = 0; c < ncoef; ++c) J(c, a) = frozen[a] ? 0 : t * Y.col(c).head(ns).dot(v);
            // (the total is linear in the scales: its change per unit of
            // log theta is the scale's own share of it)
            if (with_total) J(ncoef, a) = frozen[a] ? 0 : static_cast<ld>(total.weight[a]) * t;
        }
        MatL JJ = J * J.transpose();
        // The ridge is relative to the mean diagonal, so it steadies nearly dependent conditions
        // without noticeably shifting the step.
        const ld ridge = 1e-24L * JJ.trace() / nc;
        for (int c = 0; c < nc; ++c) JJ(c, c) += ridge;
        const VecL u = J.transpose() * JJ.ldlt().solve(VecL(-F));
        if (!u.allFinite()) break;
        const ld most = u.cwiseAbs().maxCoeff();
        // One factor shortens the whole step and keeps its direction: with a largest entry of 0.2,
        // cut is 0.25 and that scale changes by exp(0.05), about 5 percent.
        const ld cut = most > 0.05L ? 0.05L / most : 1.0L;
        for (int a = 0; a < nb; ++a) {
            if (frozen[a]) continue;
            double &t = theta[bands[a].k - 1];
            t = static_cast<double>(t * std::exp(cut * u(a)));
            // Reaching a bound freezes the scale for the rest of the call: with lo = 0.1, a step
            // to 0.08 is set back to 0.1 and stays there.
            if (t <= bands[a].lo || t >= bands[a].hi) t = std::clamp(t, bands[a].lo, bands[a].hi), frozen[a] = 1;
        }
    }
    // Undoes a last step that did not improve the residual, so theta matches the value returned.
    theta = best_theta;
    return best;
}

}  // namespace datagen::models_10_18
