// Grid values at the samples for models 19 to 22 (see the header).
#include "models_19_22_grid.h"

#include <fplll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace datagen::m1922 {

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

namespace {

using ld = long double;
using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;

// Rows of `basis` (real) to an integer matrix at the given scale.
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

// LLL with the transformation; false when the reduction failed.
bool reduce(fplll::ZZ_mat<mpz_t> &A, fplll::ZZ_mat<mpz_t> &U, double delta)
{
    U.gen_identity(A.get_rows());
    try {
        return fplll::lll_reduction(A, U, delta) == fplll::RED_SUCCESS;
    } catch (const std::exception &) {
        return false;
    }
}

// The transformation of a reduction as a real matrix.
Eigen::MatrixXd integer_matrix(const fplll::ZZ_mat<mpz_t> &U)
{
    Eigen::MatrixXd G(U.get_rows(), U.get_cols());
    for (int a = 0; a < U.get_rows(); ++a)
        for (int b = 0; b < U.get_cols(); ++b) G(a, b) = static_cast<double>(mpz_get_si(U[a][b].get_data()));
    return G;
}

}  // namespace

grid_result solve_grid(const grid_problem &p, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const int ns = static_cast<int>(p.R.rows());
    int nc = static_cast<int>(p.rows.size());
    std::vector<char> is_held(ns, 0);
    for (int h : p.held) is_held[h] = 1;
    std::vector<int> J;
    for (int j = 0; j < ns; ++j)
        if (!is_held[j]) J.push_back(j);
    const int m = static_cast<int>(J.size());
    const bool values = !p.v0.empty();
    const int nv = values ? m : 0;  // value coordinates of the lattice

    const MatL RL = p.R.cast<ld>();
    const Eigen::PartialPivLU<MatL> lu(RL);
    const MatL Ri = lu.inverse();
    VecL D(ns), w0(ns);
    for (int i = 0; i < ns; ++i) D(i) = 1.0L / p.margin[i], w0(i) = p.w0[i];
    const ld E = 1.0L / p.vmargin;

    // Weights for an integer vector n (all samples).
    auto weights_of = [&](const std::vector<long long> &n) {
        VecL y(ns);
        for (int i = 0; i < ns; ++i) y(i) = static_cast<ld>(p.step) * static_cast<ld>(n[i]) - p.trend;
        VecL w = lu.solve(y);
        w += lu.solve(y - RL * w);
        return w;
    };

    // 1. Nearest lattice point to w0 in the margin measure (and to v0, the
    // values in units of vmargin).
    Eigen::MatrixXd B1 = Eigen::MatrixXd::Zero(m, ns + nv);
    for (int a = 0; a < m; ++a) {
        for (int i = 0; i < ns; ++i) B1(a, i) = static_cast<double>(p.step * D(i) * Ri(i, J[a]));
        if (values) B1(a, ns + a) = static_cast<double>(p.step * E);
    }
    const double scale1 = 16777216.0;
    fplll::ZZ_mat<mpz_t> A1 = to_integers(B1, scale1), U1;
    if (!reduce(A1, U1, p.delta)) report.push_back("  " + p.label + ": first reduction failed");
    const Eigen::MatrixXd Ar1 = to_reals(A1, scale1);
    VecL off = VecL::Constant(ns, -p.trend);
    for (std::size_t h = 0; h < p.held.size(); ++h) off(p.held[h]) += p.step * static_cast<ld>(p.held_n[h]);
    const VecL w_off = Ri * off;  // the weights' part from the trend and the held values
    Eigen::VectorXd t1(ns + nv);
    for (int i = 0; i < ns; ++i) t1(i) = static_cast<double>(D(i) * (w0(i) - w_off(i)));
    for (int a = 0; a < nv; ++a) t1(ns + a) = static_cast<double>(E * p.v0[J[a]]);
    const Eigen::VectorXd z1 = nearest_plane(Ar1, t1);
    // Integer moves of the reduced vectors, in the movable samples.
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
    // With value coordinates, the values' part of a report line: how far
    // they moved, and how many values are outside the window and (in
    // thousands) weights outside their interval.
    auto values_part = [&](const VecL &wv, bool first) {
        if (!values) return std::string(",");
        int outside = 0;
        for (int i = 0; i < ns; ++i) outside += 1000 * (wv(i) <= p.lo[i] || wv(i) >= p.hi[i]);
        double move = 0;
        for (int a = 0; a < m; ++a) {
            const int i = J[a];
            if (p.window) outside += n[i] < p.n_lo || n[i] > p.n_hi;
            move = std::max(move, std::fabs(p.step * static_cast<double>(n[i]) - p.v0[i]));
        }
        return format("; values moved %.3g%s; outside (weights x1000 + values) %d;", move, first ? " at most" : "", outside);
    };
    // A report line: the weights' moves, the values, the conditions (when
    // measured), the time.
    auto status = [&](const char *stage, double worst, int beyond, const std::string &vals, bool with_cond, double cond) {
        std::string s = format("  %s: %s %.3g of the margin at most, %d beyond", p.label.c_str(), stage, worst, beyond) + vals;
        if (with_cond) s += format(" conditions at %.3g of their tolerance,", cond);
        report.push_back(s + format(" %.1f s", seconds()));
    };
    {
        int beyond;
        const double worst = share(w, beyond);
        status("nearest point", worst, beyond, values_part(w, true), false, 0);
    }

    // 2. The conditions, on combinations of the reduced vectors.
    const ld tighten = 3.0L;
    MatL dW(ns, m);  // weight change of each reduced vector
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
        if (p.value_budget > 0) {
            ht(c) = p.value_budget * (Ri * Hc.row(c).transpose()).norm();
            report.push_back(format("  %s: %s within %.3Lg", p.label.c_str(), p.rows[c].what.c_str(), ht(c)));
        }
        ht(c) /= tighten;
    }
    auto residual = [&](const VecL &wv) {  // in units of the tightened tolerances
        VecL r = (hb - Hc * wv).cwiseQuotient(ht);
        return r;
    };
    const std::vector<long long> n1 = n;
    const VecL w1 = w;
    std::vector<long long> n_before;  // the values the round before ended at
    for (int round = 0;; ++round) {
        n = n1, w = w1;
        const MatL hard = (Hc * dW).array().colwise() / ht.array();
        Eigen::MatrixXd B2(m, ns + nv + nc);
        for (int a = 0; a < m; ++a) {
            for (int i = 0; i < ns; ++i) B2(a, i) = static_cast<double>(D(i) * dW(i, a));
            for (int b = 0; b < nv; ++b) B2(a, ns + b) = static_cast<double>(E * p.step * G(a, b));
            for (int c = 0; c < nc; ++c) B2(a, ns + nv + c) = static_cast<double>(hard(c, a));
        }
        const double scale2 = 1048576.0;
        fplll::ZZ_mat<mpz_t> A2 = to_integers(B2, scale2), U2;
        if (!reduce(A2, U2, fplll::LLL_DEF_DELTA)) report.push_back("  " + p.label + ": second reduction failed");
        const Eigen::MatrixXd Ar2 = to_reals(A2, scale2);
        Eigen::VectorXd t2 = Eigen::VectorXd::Zero(ns + nv + nc);
        {
            const VecL r = residual(w);
            for (int c = 0; c < nc; ++c) t2(ns + nv + c) = static_cast<double>(r(c));
            if (p.aim_shape) {
                for (int i = 0; i < ns; ++i) t2(i) = static_cast<double>(D(i) * (w0(i) - w(i)));
                for (int a = 0; a < nv; ++a) t2(ns + a) = static_cast<double>(E * (p.v0[J[a]] - p.step * static_cast<double>(n[J[a]])));
            }
        }
        const Eigen::VectorXd z2 = nearest_plane(Ar2, t2);
        const Eigen::MatrixXd G2 = integer_matrix(U2);
        // Moves in the movable samples of each vector of the second reduction.
        const Eigen::MatrixXd M2 = G2 * G;
        const MatL dW2 = dW * G2.cast<ld>().transpose();  // weight change of each new vector
        auto apply = [&](const Eigen::VectorXd &coef) {
            const Eigen::VectorXd dn = M2.transpose() * coef;
            for (int a = 0; a < m; ++a) n[J[a]] += std::llround(dn(a));
        };
        apply(z2);
        w = weights_of(n);
        // When the point of step 1 leaves the conditions very far off (in
        // units of their tolerances), the coefficients of that rounding are
        // so large that the doubles of the rounding and of the value moves
        // lose whole steps, and the conditions end far outside again.  The
        // rounding is then taken again from where it ended, on the much
        // smaller residual, as long as that brings the conditions nearer.
        for (int pass = 0; pass < 6; ++pass) {
            const ld off = residual(w).cwiseAbs().maxCoeff() / tighten;
            if (!(off > 1.0L)) break;
            Eigen::VectorXd t3 = Eigen::VectorXd::Zero(ns + nv + nc);
            const VecL r = residual(w);
            for (int c = 0; c < nc; ++c) t3(ns + nv + c) = static_cast<double>(r(c));
            if (p.aim_shape) {
                for (int i = 0; i < ns; ++i) t3(i) = static_cast<double>(D(i) * (w0(i) - w(i)));
                for (int a = 0; a < nv; ++a) t3(ns + a) = static_cast<double>(E * (p.v0[J[a]] - p.step * static_cast<double>(n[J[a]])));
            }
            const Eigen::VectorXd z3 = nearest_plane(Ar2, t3);
            if (z3.cwiseAbs().maxCoeff() == 0) break;
            const std::vector<long long> n_keep = n;
            const VecL w_keep = w;
            apply(z3);
            w = weights_of(n);
            if (!(residual(w).cwiseAbs().maxCoeff() / tighten < off)) {
                n = n_keep, w = w_keep;
                break;
            }
            report.push_back(format("  %s: rounding taken again, conditions from %.3Lg to %.3Lg of their tolerance",
                                    p.label.c_str(), off, residual(w).cwiseAbs().maxCoeff() / tighten));
        }
        {
            int beyond;
            const double worst = share(w, beyond);
            status("with the conditions", worst, beyond, values_part(w, false), true,
                   static_cast<double>(residual(w).cwiseAbs().maxCoeff() / tighten));
        }

        // 3. Greedy moves along the short vectors of the second reduction:
        // lower the excess of the weights over their intervals (and of the
        // values over their window), the conditions kept within the slack.
        {
            VecL dw = w - w0;
            VecL r = residual(w);
            // Outside its interval (with a small buffer inside it), or beyond
            // 0.85 of its margin where no interval is given.
            VecL lo(ns), hi(ns);
            for (int i = 0; i < ns; ++i) {
                if (p.lo.empty()) lo(i) = w0(i) - 0.85L * p.margin[i], hi(i) = w0(i) + 0.85L * p.margin[i];
                else {
                    const ld b = 0.05L * (p.hi[i] - p.lo[i]);
                    lo(i) = p.lo[i] + b, hi(i) = p.hi[i] - b;
                }
            }
            // The free values, in steps (with a window only).
            std::vector<long long> nn;
            if (p.window)
                for (int a = 0; a < m; ++a) nn.push_back(n[J[a]]);
            auto weight_excess = [&](const VecL &d) {
                ld e = 0;
                for (int i = 0; i < ns; ++i) {
                    const ld v = w0(i) + d(i);
                    const ld s = (v < lo(i) ? lo(i) - v : v > hi(i) ? v - hi(i) : 0.0L) * D(i);
                    e += s * s;
                }
                return e;
            };
            auto excess = [&](const VecL &d, const std::vector<long long> &nv) {
                ld e = weight_excess(d);
                for (const long long x : nv) {
                    const ld s = x < p.n_lo ? static_cast<ld>(p.n_lo - x) : x > p.n_hi ? static_cast<ld>(x - p.n_hi) : 0.0L;
                    e += 100.0L * s * s;
                }
                return e;
            };
            ld f = excess(dw, nn);
            const ld limit = std::max<ld>(tighten * p.greedy_slack, r.cwiseAbs().maxCoeff());
            // Each vector's weight change, condition change and value moves.
            std::vector<VecL> vw(m), vr(m);
            std::vector<std::vector<long long>> vn(m);
            for (int k = 0; k < m; ++k) {
                vw[k] = dW2.col(k);
                vr[k] = -(Hc * vw[k]).cwiseQuotient(ht);
                if (p.window)
                    for (int a = 0; a < m; ++a) vn[k].push_back(std::llround(M2(k, a)));
            }
            Eigen::VectorXd taken = Eigen::VectorXd::Zero(m);
            for (int sweep = 0; sweep < p.greedy_sweeps && f > 0; ++sweep) {
                bool moved = false;
                for (int k = 0; k < m; ++k)
                    for (int sg : {1, -1}) {
                        const VecL d2 = dw + static_cast<ld>(sg) * vw[k];
                        std::vector<long long> n2 = nn;
                        for (std::size_t a = 0; a < n2.size(); ++a) n2[a] += sg * vn[k][a];
                        const ld f2 = excess(d2, n2);
                        if (f2 >= f) continue;
                        if (p.greedy_keeps_weights && weight_excess(d2) > weight_excess(dw)) continue;
                        const VecL r2 = r + static_cast<ld>(sg) * vr[k];
                        if (r2.cwiseAbs().maxCoeff() > limit) continue;
                        dw = d2, r = r2, f = f2, nn = std::move(n2), taken(k) += sg, moved = true;
                    }
                if (!moved) break;
            }
            apply(taken);
            w = weights_of(n);
        }

        // Free values outside the window become conditions at its nearest
        // edge, and the round is taken again.
        if (p.window_rows) {
            if (round == p.rounds) break;
            int added = 0;
            for (int a = 0; a < m; ++a) {
                const int i = J[a];
                if (n[i] >= p.n_lo && n[i] <= p.n_hi) continue;
                const long long edge = n[i] < p.n_lo ? p.n_lo : p.n_hi;
                Hc.conservativeResize(nc + 1, ns);
                hb.conservativeResize(nc + 1);
                ht.conservativeResize(nc + 1);
                for (int j = 0; j < ns; ++j) Hc(nc, j) = RL(i, j);
                hb(nc) = static_cast<ld>(p.step) * static_cast<ld>(edge) - p.trend;
                ht(nc) = 0.3L * static_cast<ld>(p.step) / tighten;
                ++nc, ++added;
                report.push_back(format("  %s: value at sample %d (%lld steps) held at %lld steps", p.label.c_str(), i + 1, n[i], edge));
            }
            if (added == 0) break;
            continue;
        }
        // Weights that ended outside their interval are held closer in
        // another round.  A round that ends at the values of the round
        // before it (the same weights held four times closer changed
        // nothing) is taken to repeat in the rounds left, each holding the
        // same weights closer again: their margins are cut as those rounds
        // would cut them, and the rounds are not taken.
        if (p.lo.empty() || round == p.rounds) break;
        const bool repeated = round > 0 && n == n_before;
        const ld cut = repeated ? std::ldexp(1.0L, 2 * (p.rounds - round)) : 4.0L;
        n_before = n;
        bool again = false;
        for (int i = 0; i < ns; ++i)
            if (w(i) <= p.lo[i] || w(i) >= p.hi[i]) D(i) *= cut, again = true;
        if (!again) break;
        if (repeated) {
            report.push_back(format("  %s: round %d ends where round %d did; the rounds left taken as the same", p.label.c_str(),
                                    round + 1, round));
            break;
        }
    }

    grid_result out;
    out.worst_share = share(w, out.beyond_margin);
    out.worst_row = static_cast<double>(residual(w).cwiseAbs().maxCoeff() / tighten);
    const std::string vals = values_part(w, false);

    // 4. What is left of the conditions, by the least change in the values.
    {
        const MatL M = Ri * Ri;
        const MatL HM = Hc * M;
        const MatL S = HM * Hc.transpose();
        const VecL r = hb - Hc * w;
        const VecL dw = HM.transpose() * S.fullPivLu().solve(r);
        w += dw;
        if (values) {
            const VecL dy = RL * dw;
            report.push_back(format("  %s: conditions absorbed, values moved off the grid by %.3Lg at most", p.label.c_str(),
                                    dy.cwiseAbs().maxCoeff()));
        }
    }
    out.n = n;
    out.w.resize(ns);
    for (int i = 0; i < ns; ++i) out.w[i] = static_cast<double>(w(i));
    status("after the greedy moves", out.worst_share, out.beyond_margin, vals, true, out.worst_row);
    return out;
}

}  // namespace datagen::m1922
