// Model 53's own stages; see models_39_55_m53.h.
#include "models_39_55_m53.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <Eigen/Dense>

#include "datagen.h"
#include "digits.h"
#include "lattice_fit.h"
#include "models_23_38_settle.h"
#include "models_39_55_more.h"
#include "nearest_feasible.h"

namespace datagen::m3955 {

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

std::vector<double> flatten_banded(const model_record &m, const std::map<int, double> &fixed, const std::vector<double> &lo,
                                   const std::vector<double> &hi, const std::vector<double> &box_lo,
                                   const std::vector<double> &box_hi, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int n = m.n_s;
    log_grid::flat_start st(m, fixed, box_lo, box_hi);
    const int nf = st.nf;
    const Eigen::MatrixXd &RF = st.RF;
    std::vector<double> &w = st.w;
    const Eigen::VectorXd &y0 = st.y0;
    Eigen::VectorXd &wf = st.wf;
    // The aim inside each band (5% of its width inside; a held value is
    // its own aim), and the tolerance on a held value.
    const double held_tol = 1e-9;
    Eigen::VectorXd in_lo(n), in_hi(n), mid(n);
    for (int i = 0; i < n; ++i) {
        const double inset = 0.05 * (hi[i] - lo[i]);
        in_lo(i) = lo[i] + inset, in_hi(i) = hi[i] - inset, mid(i) = 0.5 * (lo[i] + hi[i]);
    }
    auto beyond = [&](const Eigen::VectorXd &y) {
        double most = 0;
        for (int i = 0; i < n; ++i) {
            const double slack = lo[i] == hi[i] ? held_tol : 0.0;
            most = std::max({most, y(i) - hi[i] - slack, lo[i] - slack - y(i)});
        }
        return most;
    };
    char line[240];
    std::snprintf(line, sizeof line, "  values before the exponential at the samples from %.4g to %.4g, %.3g beyond their bands",
                  y0.minCoeff(), y0.maxCoeff(), beyond(y0));
    report.push_back(line);
    if (beyond(y0) <= 0) return w;
    const Eigen::VectorXd w0 = wf;
    const double total = wf.sum();
    const double eta = st.gradient_step();
    // Onto the boxes with the sum kept: a common shift found by bisection.
    auto project = [&](const Eigen::VectorXd &v) {
        Eigen::VectorXd c(nf);
        double a = -50, b = 50;
        for (int it = 0; it < 200; ++it) {
            const double s = 0.5 * (a + b);
            c = (v.array() - s).max(st.bl.array()).min(st.bh.array()).matrix();
            (c.sum() > total ? a : b) = s;
        }
        return c;
    };
    // A smooth first move: ridge regression of every sample towards the
    // middle of its band, with the smallest ridge that brings every sample
    // inside its aim, then clipped into the boxes.
    {
        const Eigen::MatrixXd G = RF.transpose() * RF;
        const double g0 = G.diagonal().mean();
        const Eigen::VectorXd rhs = -RF.transpose() * (y0 - mid);
        for (int it = 0; it < 40; ++it) {
            Eigen::MatrixXd H = G;
            H.diagonal().array() += g0 * std::pow(0.5, it);
            const Eigen::VectorXd dw = H.ldlt().solve(rhs);
            const Eigen::VectorXd y = y0 + RF * dw;
            if (((y - in_lo).array() >= -held_tol).all() && ((in_hi - y).array() >= -held_tol).all()) {
                wf = project(w0 + dw);
                break;
            }
        }
    }
    // Then an accelerated projected gradient (FISTA) on the squared excess
    // beyond the aims, until no sample lies beyond its band.
    auto excess = [&](const Eigen::VectorXd &v) {
        const Eigen::VectorXd y = y0 + RF * (v - w0);
        Eigen::VectorXd h = Eigen::VectorXd::Zero(n);
        for (int i = 0; i < n; ++i) {
            if (y(i) > in_hi(i)) h(i) = y(i) - in_hi(i);
            if (y(i) < in_lo(i)) h(i) = y(i) - in_lo(i);
        }
        return h;
    };
    int it = 0;
    double viol = 0;
    Eigen::VectorXd prev = wf, z = wf;
    double tk = 1;
    for (; it < 15000; ++it) {
        viol = beyond(y0 + RF * (wf - w0));
        if (viol <= 0) break;
        wf = project(z - eta * (RF.transpose() * excess(z)));
        const double tn = 0.5 * (1 + std::sqrt(1 + 4 * tk * tk));
        z = wf + ((tk - 1) / tn) * (wf - prev);
        prev = wf, tk = tn;
    }
    for (int a = 0; a < nf; ++a) w[st.F[a]] = round15(wf(a));
    Eigen::VectorXd y(n);
    for (int i = 0; i < n; ++i) y(i) = st.ev.output(i, w);
    std::snprintf(line, sizeof line, "  flattened into the bands in %d steps by weight moves of at most %.3g; %.3g beyond at worst (%.1f s)", it,
                  (wf - w0).cwiseAbs().maxCoeff(), beyond(y), seconds_since(t0));
    report.push_back(line);
    return w;
}

void magnitude_boxes(const std::vector<double> &w, const std::map<int, double> &fixed, double inside, double neg_floor,
                     double pos_cap, bool by_rank, int below_one, int above_ten, std::vector<double> &lo,
                     std::vector<double> &hi)
{
    const int n = static_cast<int>(w.size());
    const double edges[4] = {0.0, 1, 10, 1e9};
    std::vector<int> cls(n);
    for (int i = 0; i < n; ++i) {
        const double a = std::fabs(w[i]);
        cls[i] = a < 1 ? 0 : a <= 10 ? 1 : 2;
    }
    if (by_rank) {
        std::vector<int> free;
        for (int i = 0; i < n; ++i)
            if (!fixed.count(i)) free.push_back(i);
            else below_one -= cls[i] == 0, above_ten -= cls[i] == 2;
        std::stable_sort(free.begin(), free.end(), [&](int a, int b) { return std::fabs(w[a]) < std::fabs(w[b]); });
        const int nf = static_cast<int>(free.size());
        for (int r = 0; r < nf; ++r) cls[free[r]] = r < below_one ? 0 : r >= nf - above_ten ? 2 : 1;
    }
    lo.resize(n), hi.resize(n);
    for (int i = 0; i < n; ++i) {
        const int b = cls[i];
        const double a = std::fabs(w[i]), cap = w[i] < 0 ? -neg_floor : pos_cap;
        double mlo = b == 0 ? 1e-4 : edges[b] * (1 + inside);
        double mhi = std::min(edges[b + 1] * (1 - inside), (1 - inside) * cap);
        if (!by_rank) mlo = std::min(a, mlo), mhi = std::max(a, mhi);
        lo[i] = w[i] > 0 ? mlo : -mhi;
        hi[i] = w[i] > 0 ? mhi : -mlo;
    }
}

std::vector<double> nearest_in_bands(const model_record &m, const std::map<int, double> &fixed, const std::vector<double> &lo,
                                     const std::vector<double> &hi, const std::vector<double> &box_lo,
                                     const std::vector<double> &box_hi, const std::vector<weight_equality> &eq,
                                     int iterations, double band_slack, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    const double box_slack = 1e-6;
    const int n = m.n_s;
    const log_grid::free_columns fc(m, fixed, false);
    const h_models::outputs_at &ev = fc.ev;
    const std::vector<int> &F = fc.F;
    const int nf = static_cast<int>(F.size()), ne = static_cast<int>(eq.size());
    const int nr = nf + n + 1 + ne;
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(nr, nf);
    Eigen::VectorXd l(nr), u(nr), x0(nf);
    std::vector<double> w = m.pcoef;
    double total = 0;
    for (int a = 0; a < nf; ++a) {
        x0(a) = w[F[a]], total += w[F[a]];
        A(a, a) = 1, l(a) = box_lo[F[a]], u(a) = box_hi[F[a]];
    }
    // The bands, less what the trend and the stated weights give.
    std::vector<double> wfix(n, 0.0);
    for (const auto &[j, v] : fixed) wfix[j] = w[j];
    for (int i = 0; i < n; ++i) {
        const double base = ev.output(i, wfix);
        for (int a = 0; a < nf; ++a) A(nf + i, a) = ev.corr[i][F[a]];
        l(nf + i) = lo[i] - base, u(nf + i) = hi[i] - base;
    }
    // The sum of all weights zero.
    A.row(nf + n).setOnes();
    l(nf + n) = u(nf + n) = total = 0;
    for (const auto &[j, v] : fixed) l(nf + n) = u(nf + n) = total -= w[j];
    for (int e = 0; e < ne; ++e) {
        double b = eq[e].b;
        for (const auto &[j, v] : fixed) b -= eq[e].a[j] * w[j];
        for (int a = 0; a < nf; ++a) A(nf + n + 1 + e, a) = eq[e].a[F[a]];
        l(nf + n + 1 + e) = u(nf + n + 1 + e) = b;
    }
    {
        // Nothing to do where the given weights meet every condition.
        const Eigen::VectorXd ax = A * x0;
        double box = 0, band = 0, cond = 0;
        for (int r = 0; r < nr; ++r) {
            const double e = std::max({0.0, l(r) - ax(r), ax(r) - u(r)});
            (r < nf ? box : r < nf + n ? band : cond) = std::max(r < nf ? box : r < nf + n ? band : cond, e);
        }
        if (box == 0 && band <= band_slack && cond <= 1e-12) {
            char msg[200];
            std::snprintf(msg, sizeof msg, "  weights in the bands already: %.3g beyond the bands, the conditions within %.3g", band, cond);
            report.push_back(msg);
            return w;
        }
    }
    if (const char *dir = std::getenv("KRIGEVAL_DATAGEN_M53_DUMP")) {
        // The problem as text, for study elsewhere: rows, then per row lo hi
        // and its entries.
        std::FILE *f = std::fopen((std::string(dir) + "/bands.txt").c_str(), "w");
        if (f) {
            std::fprintf(f, "%d %d %d %d\n", nr, nf, n, ne);
            for (int r = 0; r < nr; ++r) {
                std::fprintf(f, "%.17g %.17g", l(r), u(r));
                for (int a = 0; a < nf; ++a) std::fprintf(f, " %.17g", A(r, a));
                std::fprintf(f, "\n");
            }
            for (int a = 0; a < nf; ++a) std::fprintf(f, "%d %.17g\n", F[a], x0(a));
            std::fclose(f);
        }
    }
    // In rounds: each starts from the last round's point (a proximal-point
    // walk towards the feasible set), until nothing lies beyond.  The
    // conditions' iterates and multipliers go on from round to round: started
    // afresh, every round spent most of its iterations finding them again,
    // and the walk stopped short of the bands after every round it had.
    Eigen::VectorXd excess, x = x0;
    const nearest_feasible_solver nearest(A, l, u, 2.0);
    nearest_feasible_solver::state carry;
    for (int round = 0; round < 16; ++round) {
        x = nearest.solve(x, iterations, excess, &carry);
        char msg[200];
        std::snprintf(msg, sizeof msg, "  nearest weights in the bands, round %d: beyond the boxes %.3g, the bands %.3g", round + 1,
                      excess.head(nf).maxCoeff(), excess.segment(nf, n).maxCoeff());
        report.push_back(msg);
        if (excess.head(nf).maxCoeff() <= box_slack && excess.segment(nf, n).maxCoeff() <= band_slack) break;
    }
    // Every weight into its box (the equalities are met again afterwards,
    // by restore_outputs).
    for (int a = 0; a < nf; ++a) x(a) = std::clamp(x(a), l(a), u(a));
    {
        const Eigen::VectorXd ax = A * x;
        for (int r = 0; r < nr; ++r) excess(r) = std::max({0.0, l(r) - ax(r), ax(r) - u(r)});
    }
    for (int a = 0; a < nf; ++a) w[F[a]] = round15(x(a));
    double box_out = 0, band_out = 0, eq_out = 0;
    for (int a = 0; a < nf; ++a) box_out = std::max(box_out, excess(a));
    for (int i = 0; i < n; ++i) band_out = std::max(band_out, excess(nf + i));
    for (int r = nf + n; r < nr; ++r) eq_out = std::max(eq_out, excess(r));
    char line[240];
    std::snprintf(line, sizeof line,
                  "  nearest weights in the bands: moved by at most %.3g; beyond the boxes %.3g, the bands %.3g, the conditions %.3g (%.1f s)",
                  (x - x0).cwiseAbs().maxCoeff(), box_out, band_out, eq_out, seconds_since(t0));
    report.push_back(line);
    return w;
}

}  // namespace datagen::m3955
