// Model 19's grid weights and their last digits (see the header).
#include "models_19_22_m19.h"

#include <fplll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "lattice_fit.h"
#include "models_19_22_bits.h"
#include "models_23_38_minimax.h"

namespace datagen::m19 {

namespace {

using ld = long double;
using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;

fplll::ZZ_mat<mpz_t> to_integers(const Eigen::MatrixXd &basis, double scale)
{
    fplll::ZZ_mat<mpz_t> A(static_cast<int>(basis.rows()), static_cast<int>(basis.cols()));
    for (Eigen::Index r = 0; r < basis.rows(); ++r)
        for (Eigen::Index c = 0; c < basis.cols(); ++c)
            mpz_set_d(A[r][c].get_data(), std::nearbyint(basis(r, c) * scale));
    return A;
}

Eigen::MatrixXd to_reals(const fplll::ZZ_mat<mpz_t> &A, double scale)
{
    Eigen::MatrixXd out(A.get_rows(), A.get_cols());
    for (int r = 0; r < A.get_rows(); ++r)
        for (int c = 0; c < A.get_cols(); ++c) out(r, c) = mpz_get_d(A[r][c].get_data()) / scale;
    return out;
}

bool reduce(fplll::ZZ_mat<mpz_t> &A, fplll::ZZ_mat<mpz_t> &U, double delta)
{
    U.gen_identity(A.get_rows());
    try {
        return fplll::lll_reduction(A, U, delta) == fplll::RED_SUCCESS;
    } catch (const std::exception &) {
        return false;
    }
}

// Nearest-plane rounding of t in the lattice spanned by the rows of B.
Eigen::VectorXd nearest_plane(const Eigen::MatrixXd &B, const Eigen::VectorXd &t)
{
    const Eigen::Index k = B.rows();
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(B.transpose());
    const Eigen::MatrixXd Rq = qr.matrixQR().topRows(k).triangularView<Eigen::Upper>();
    const Eigen::VectorXd c = (qr.householderQ().transpose() * t).head(k);
    Eigen::VectorXd z(k);
    for (Eigen::Index i = k - 1; i >= 0; --i) {
        double s = c(i);
        for (Eigen::Index j = i + 1; j < k; ++j) s -= Rq(i, j) * z(j);
        z(i) = std::nearbyint(s / Rq(i, i));
    }
    return z;
}

Eigen::MatrixXd integer_matrix(const fplll::ZZ_mat<mpz_t> &U)
{
    Eigen::MatrixXd G(U.get_rows(), U.get_cols());
    for (int a = 0; a < U.get_rows(); ++a)
        for (int b = 0; b < U.get_cols(); ++b) G(a, b) = static_cast<double>(mpz_get_si(U[a][b].get_data()));
    return G;
}

// Correlations of an input with every sample, in the library's order.
struct fitted_rows {
    const model_record &model;
    std::vector<std::vector<double>> samples;
    explicit fitted_rows(const model_record &m) : model(m)
    {
        for (int j = 0; j < m.n_s; ++j) samples.push_back(m.row(j));
    }
    std::vector<double> corr_at(const std::vector<double> &x) const
    {
        std::vector<double> c(model.n_s);
        for (int j = 0; j < model.n_s; ++j) c[j] = lattice::correlation(model, x.data(), samples[j].data());
        return c;
    }
};

}  // namespace

void save(const grid_problem &p, const char *path)
{
    FILE *f = std::fopen(path, "wb");
    if (!f) return;
    const int ns = static_cast<int>(p.R.rows()), nh = static_cast<int>(p.held.size()), nc = static_cast<int>(p.rows.size());
    auto put = [&](const void *d, std::size_t n) { std::fwrite(d, 1, n, f); };
    put(&ns, sizeof ns), put(&nh, sizeof nh), put(&nc, sizeof nc);
    put(p.R.data(), sizeof(double) * ns * ns);
    put(&p.trend, sizeof(double)), put(&p.step, sizeof(double)), put(&p.vmargin, sizeof(double));
    put(&p.n_lo, sizeof(long long)), put(&p.n_hi, sizeof(long long));
    put(&p.value_budget, sizeof(double));
    for (const std::vector<double> *v : {&p.w0, &p.margin, &p.lo, &p.hi, &p.v0}) put(v->data(), sizeof(double) * ns);
    put(p.held.data(), sizeof(int) * nh), put(p.held_n.data(), sizeof(long long) * nh);
    for (const m1922::linear_row &r : p.rows) put(r.a.data(), sizeof(double) * ns), put(&r.b, sizeof(double)), put(&r.tol, sizeof(double));
    std::fclose(f);
}

grid_problem load(const char *path)
{
    grid_problem p;
    FILE *f = std::fopen(path, "rb");
    if (!f) return p;
    auto get = [&](void *d, std::size_t n) { if (std::fread(d, 1, n, f) != n) std::fprintf(stderr, "short read\n"); };
    int ns, nh, nc;
    get(&ns, sizeof ns), get(&nh, sizeof nh), get(&nc, sizeof nc);
    p.R.resize(ns, ns);
    get(p.R.data(), sizeof(double) * ns * ns);
    get(&p.trend, sizeof(double)), get(&p.step, sizeof(double)), get(&p.vmargin, sizeof(double));
    get(&p.n_lo, sizeof(long long)), get(&p.n_hi, sizeof(long long));
    get(&p.value_budget, sizeof(double));
    for (std::vector<double> *v : {&p.w0, &p.margin, &p.lo, &p.hi, &p.v0}) v->resize(ns), get(v->data(), sizeof(double) * ns);
    p.held.resize(nh), p.held_n.resize(nh);
    get(p.held.data(), sizeof(int) * nh), get(p.held_n.data(), sizeof(long long) * nh);
    p.rows.resize(nc);
    for (m1922::linear_row &r : p.rows) {
        r.a.resize(ns);
        get(r.a.data(), sizeof(double) * ns), get(&r.b, sizeof(double)), get(&r.tol, sizeof(double));
        r.what = "row " + std::to_string(&r - p.rows.data());
    }
    std::fclose(f);
    return p;
}

m1922::grid_result solve(const grid_problem &p, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const int ns = static_cast<int>(p.R.rows()), nc = static_cast<int>(p.rows.size());
    std::vector<char> is_held(ns, 0);
    for (int h : p.held) is_held[h] = 1;
    std::vector<int> J;
    for (int j = 0; j < ns; ++j)
        if (!is_held[j]) J.push_back(j);
    const int m = static_cast<int>(J.size());

    const MatL RL = p.R.cast<ld>();
    const Eigen::PartialPivLU<MatL> lu(RL);
    const MatL Ri = lu.inverse();
    VecL D(ns), w0(ns);
    for (int i = 0; i < ns; ++i) D(i) = 1.0L / p.margin[i], w0(i) = p.w0[i];
    const ld E = 1.0L / p.vmargin;

    auto weights_of = [&](const std::vector<long long> &n) {
        VecL y(ns);
        for (int i = 0; i < ns; ++i) y(i) = static_cast<ld>(p.step) * static_cast<ld>(n[i]) - p.trend;
        VecL w = lu.solve(y);
        w += lu.solve(y - RL * w);
        return w;
    };

    // 1. Nearest lattice point to (w0, v0), weights in the margin measure,
    // values in units of vmargin.
    Eigen::MatrixXd B1 = Eigen::MatrixXd::Zero(m, ns + m);
    for (int a = 0; a < m; ++a) {
        for (int i = 0; i < ns; ++i) B1(a, i) = static_cast<double>(p.step * D(i) * Ri(i, J[a]));
        B1(a, ns + a) = static_cast<double>(p.step * E);
    }
    const double scale1 = 16777216.0;
    fplll::ZZ_mat<mpz_t> A1 = to_integers(B1, scale1), U1;
    if (!reduce(A1, U1, p.delta)) report.push_back("  grid 19: first reduction failed");
    const Eigen::MatrixXd Ar1 = to_reals(A1, scale1);
    VecL off = VecL::Constant(ns, -p.trend);
    for (std::size_t h = 0; h < p.held.size(); ++h) off(p.held[h]) += p.step * static_cast<ld>(p.held_n[h]);
    const VecL w_off = Ri * off;
    Eigen::VectorXd t1(ns + m);
    for (int i = 0; i < ns; ++i) t1(i) = static_cast<double>(D(i) * (w0(i) - w_off(i)));
    for (int a = 0; a < m; ++a) t1(ns + a) = static_cast<double>(E * p.v0[J[a]]);
    const Eigen::VectorXd z1 = nearest_plane(Ar1, t1);
    const Eigen::MatrixXd G = integer_matrix(U1);
    std::vector<long long> n(ns, 0);
    for (std::size_t h = 0; h < p.held.size(); ++h) n[p.held[h]] = p.held_n[h];
    {
        const Eigen::VectorXd nJ = G.transpose() * z1;
        for (int a = 0; a < m; ++a) n[J[a]] = std::llround(nJ(a));
    }
    VecL w = weights_of(n);
    auto share = [&](const VecL &wv, int &beyond) {
        double worst = 0;
        beyond = 0;
        for (int i = 0; i < ns; ++i) {
            const double s = static_cast<double>(std::fabs(wv(i) - w0(i)) * D(i));
            worst = std::max(worst, s);
            beyond += s >= 1.0;
        }
        return worst;
    };
    // Values outside their window, and (in thousands) weights outside
    // their interval.
    auto value_stats = [&](const std::vector<long long> &nv, double &move) {
        int outside = 0;
        for (int i = 0; i < ns; ++i) outside += 1000 * (w(i) <= p.lo[i] || w(i) >= p.hi[i]);
        move = 0;
        for (int a = 0; a < m; ++a) {
            const int i = J[a];
            outside += nv[i] < p.n_lo || nv[i] > p.n_hi;
            move = std::max(move, std::fabs(p.step * static_cast<double>(nv[i]) - p.v0[i]));
        }
        return outside;
    };
    char line[300];
    {
        int beyond;
        double move;
        const double worst = share(w, beyond);
        const int outside = value_stats(n, move);
        std::snprintf(line, sizeof line,
                      "  grid 19: nearest point %.3g of the margin at most, %d beyond; values moved %.3g at most; outside (weights x1000 + values) %d; %.1f s",
                      worst, beyond, move, outside, seconds());
        report.push_back(line);
    }

    // 2. The conditions, on combinations of the reduced vectors.
    const ld tighten = 3.0L;
    MatL dW(ns, m);
    {
        MatL RiJ(ns, m);
        for (int a = 0; a < m; ++a) RiJ.col(a) = Ri.col(J[a]);
        dW = static_cast<ld>(p.step) * RiJ * G.cast<ld>().transpose();
    }
    MatL Hc(nc, ns);
    VecL hb(nc), ht(nc);
    for (int c = 0; c < nc; ++c) {
        for (int i = 0; i < ns; ++i) Hc(c, i) = p.rows[c].a[i];
        hb(c) = p.rows[c].b, ht(c) = p.rows[c].tol;
        // A residual r of the row is absorbed by a change of the values of
        // size r / |R^-1 a| at least.
        if (p.value_budget > 0) ht(c) = p.value_budget * (Ri * Hc.row(c).transpose()).norm();
        std::snprintf(line, sizeof line, "  grid 19: %s within %.3Lg", p.rows[c].what.c_str(), ht(c));
        report.push_back(line);
        ht(c) /= tighten;
    }
    auto residual = [&](const VecL &wv) { return VecL((hb - Hc * wv).cwiseQuotient(ht)); };
    const std::vector<long long> n1 = n;
    for (int round = 0;; ++round) {
        n = n1;
        w = weights_of(n);
        const MatL hard = (Hc * dW).array().colwise() / ht.array();
        Eigen::MatrixXd B2(m, ns + m + nc);
        for (int a = 0; a < m; ++a) {
            for (int i = 0; i < ns; ++i) B2(a, i) = static_cast<double>(D(i) * dW(i, a));
            for (int b = 0; b < m; ++b) B2(a, ns + b) = static_cast<double>(E * p.step * G(a, b));
            for (int c = 0; c < nc; ++c) B2(a, ns + m + c) = static_cast<double>(hard(c, a));
        }
        const double scale2 = 1048576.0;
        fplll::ZZ_mat<mpz_t> A2 = to_integers(B2, scale2), U2;
        if (!reduce(A2, U2, fplll::LLL_DEF_DELTA)) report.push_back("  grid 19: second reduction failed");
        const Eigen::MatrixXd Ar2 = to_reals(A2, scale2);
        Eigen::VectorXd t2 = Eigen::VectorXd::Zero(ns + m + nc);
        {
            // Aimed at the shape vector and the values' targets themselves,
            // not at the point of the first reduction.
            const VecL r = residual(w);
            for (int c = 0; c < nc; ++c) t2(ns + m + c) = static_cast<double>(r(c));
            if (p.aim_shape) {
                for (int i = 0; i < ns; ++i) t2(i) = static_cast<double>(D(i) * (w0(i) - w(i)));
                for (int a = 0; a < m; ++a) t2(ns + a) = static_cast<double>(E * (p.v0[J[a]] - p.step * static_cast<double>(n[J[a]])));
            }
        }
        const Eigen::VectorXd z2 = nearest_plane(Ar2, t2);
        const Eigen::MatrixXd G2 = integer_matrix(U2);
        const Eigen::MatrixXd M2 = G2 * G;  // moves in the free samples of each new vector
        const MatL dW2 = dW * G2.cast<ld>().transpose();
        auto apply = [&](const Eigen::VectorXd &coef) {
            const Eigen::VectorXd dn = M2.transpose() * coef;
            for (int a = 0; a < m; ++a) n[J[a]] += std::llround(dn(a));
        };
        apply(z2);
        w = weights_of(n);
        {
            int beyond;
            double move;
            const double worst = share(w, beyond);
            const int outside = value_stats(n, move);
            std::snprintf(line, sizeof line,
                          "  grid 19: with the conditions %.3g of the margin at most, %d beyond; values moved %.3g; outside (weights x1000 + values) %d; "
                          "conditions at %.3g of their tolerance, %.1f s",
                          worst, beyond, move, outside, static_cast<double>(residual(w).cwiseAbs().maxCoeff() / tighten),
                          seconds());
            report.push_back(line);
        }

        // 3. Greedy moves along the short vectors of the second reduction:
        // lower the excess of the weights over their intervals and of the
        // values over their window, the conditions kept within the slack.
        {
            VecL dw = w - w0;
            VecL r = residual(w);
            VecL lo(ns), hi(ns);
            for (int i = 0; i < ns; ++i) {
                const ld b = 0.05L * (p.hi[i] - p.lo[i]);
                lo(i) = p.lo[i] + b, hi(i) = p.hi[i] - b;
            }
            std::vector<long long> nn(m);
            for (int a = 0; a < m; ++a) nn[a] = n[J[a]];
            auto excess = [&](const VecL &d, const std::vector<long long> &nv) {
                ld e = 0;
                for (int i = 0; i < ns; ++i) {
                    const ld v = w0(i) + d(i);
                    const ld s = (v < lo(i) ? lo(i) - v : v > hi(i) ? v - hi(i) : 0.0L) * D(i);
                    e += s * s;
                }
                for (int a = 0; a < m; ++a) {
                    const long long x = nv[a];
                    const ld s = x < p.n_lo ? static_cast<ld>(p.n_lo - x) : x > p.n_hi ? static_cast<ld>(x - p.n_hi) : 0.0L;
                    e += 100.0L * s * s;
                }
                return e;
            };
            ld f = excess(dw, nn);
            const ld limit = std::max<ld>(tighten * p.greedy_slack, r.cwiseAbs().maxCoeff());
            std::vector<VecL> vw(m), vr(m);
            std::vector<std::vector<long long>> vn(m, std::vector<long long>(m));
            for (int k = 0; k < m; ++k) {
                vw[k] = dW2.col(k);
                vr[k] = -(Hc * vw[k]).cwiseQuotient(ht);
                for (int a = 0; a < m; ++a) vn[k][a] = std::llround(M2(k, a));
            }
            Eigen::VectorXd taken = Eigen::VectorXd::Zero(m);
            for (int sweep = 0; sweep < 8 && f > 0; ++sweep) {
                bool moved = false;
                for (int k = 0; k < m; ++k)
                    for (int sg : {1, -1}) {
                        const VecL d2 = dw + static_cast<ld>(sg) * vw[k];
                        std::vector<long long> n2 = nn;
                        for (int a = 0; a < m; ++a) n2[a] += sg * vn[k][a];
                        const ld f2 = excess(d2, n2);
                        if (f2 >= f) continue;
                        const VecL r2 = r + static_cast<ld>(sg) * vr[k];
                        if (r2.cwiseAbs().maxCoeff() > limit) continue;
                        dw = d2, r = r2, f = f2, nn = std::move(n2), taken(k) += sg, moved = true;
                    }
                if (!moved) break;
            }
            apply(taken);
            w = weights_of(n);
        }

        if (round == p.rounds) break;
        bool again = false;
        for (int i = 0; i < ns; ++i)
            if (w(i) <= p.lo[i] || w(i) >= p.hi[i]) D(i) *= 4, again = true;
        if (!again) break;
    }

    m1922::grid_result out;
    out.worst_share = share(w, out.beyond_margin);
    out.worst_row = static_cast<double>(residual(w).cwiseAbs().maxCoeff() / tighten);
    double move;
    const int outside = value_stats(n, move);

    // 4. What is left of the conditions, by the least change in the values.
    {
        const MatL M = Ri * Ri;
        const MatL HM = Hc * M;
        const MatL S = HM * Hc.transpose();
        const VecL r = hb - Hc * w;
        const VecL dw = HM.transpose() * S.fullPivLu().solve(r);
        w += dw;
        const VecL dy = RL * dw;
        std::snprintf(line, sizeof line, "  grid 19: conditions absorbed, values moved off the grid by %.3Lg at most", dy.cwiseAbs().maxCoeff());
        report.push_back(line);
    }
    out.n = n;
    out.w.resize(ns);
    for (int i = 0; i < ns; ++i) out.w[i] = static_cast<double>(w(i));
    std::snprintf(line, sizeof line,
                  "  grid 19: after the greedy moves %.3g of the margin at most, %d beyond; values moved %.3g; outside (weights x1000 + values) %d; "
                  "conditions at %.3g of their tolerance, %.1f s",
                  out.worst_share, out.beyond_margin, move, outside, out.worst_row, seconds());
    report.push_back(line);
    return out;
}

std::vector<double> finish(const finish_problem &p, rng &r, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int n = p.model.n_s;
    std::vector<double> w = p.model.pcoef;
    // Onto the grid by the least largest error, the total and the design
    // outputs kept.
    h_models::minimax_problem mp;
    mp.model = p.model;
    mp.inv_step = 100;
    mp.aim = 0.1 * p.tol;
    mp.fixed = p.fixed;
    mp.stated = p.stated;
    for (const auto &d : p.designs) mp.keep.push_back(d.first);
    mp.outer = 8;
    mp.rounds = 80;
    w = h_models::minimax_grid(mp, report);

    // The last digits: the design outputs and the stated sample values to
    // the bit, every other sample within its window (summed exactly
    // enough, with a margin for the library's rounding), the total below
    // its bound.  Two walks from the same weights, a plain one and one that
    // finishes with the finest moves; the one that ends nearer is kept.
    fitted_rows rows(p.model);
    bit_problem bp;
    bp.beta = p.model.beta[0];
    for (const auto &d : p.designs) {
        bp.corr.push_back(rows.corr_at(d.first));
        bp.want.push_back(d.second);
    }
    for (auto [i, v] : p.stated)
        if (p.bits.count(i) && p.bits.at(i)) {
            bp.corr.push_back(rows.corr_at(p.model.row(i)));
            bp.want.push_back(v);
        }
    for (int i = 0; i < n; ++i) {
        if (p.bits.count(i) && p.bits.at(i)) continue;
        const std::vector<double> a = rows.corr_at(p.model.row(i));
        const auto st = p.stated.find(i);
        const double g = st != p.stated.end() ? st->second : std::round(naive_predict(p.model, p.model.row(i).data()) * 100) / 100;
        bp.windows.push_back({a, static_cast<long double>(g) - bp.beta - 0.85L * p.tol, static_cast<long double>(g) - bp.beta + 0.85L * p.tol});
    }
    bp.has_total = true;
    bp.total_lo = -0.5 * p.sum_tol;
    bp.total_hi = 0.5 * p.sum_tol;
    for (int i = 0; i < n; ++i)
        if (!p.fixed.count(i)) bp.adjustable.push_back(i);
    bp.keeps = [](double) { return true; };
    bp.max_steps = 1500000;
    std::vector<double> plain = w, finished = w;
    rng r2 = r;
    const bit_result b1 = bit_search(bp, plain, r, false);
    const bit_result b2 = bit_search(bp, finished, r2, true);
    const bit_result br = b2.distance < b1.distance ? b2 : b1;
    w = b2.distance < b1.distance ? finished : plain;
    char line[200];
    std::snprintf(line, sizeof line, "  last digits: %s after %ld steps (distance left %.3g), %.1f s for the last stages",
                  br.ok ? "every condition met" : "not met", br.steps, br.distance,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    report.push_back(line);
    return w;
}

}  // namespace datagen::m19
