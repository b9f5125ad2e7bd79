// Model 17's grid fit; see models_10_18_m17.h.
#include "models_10_18_m17.h"

#include <Eigen/Dense>
#include <fplll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lattice_fit.h"
#include "record.h"

namespace datagen::models_10_18 {

namespace {

using ld = long double;
using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;

constexpr int ns = 544, nx = 124;
constexpr ld step = 0.01L;

std::string fmt(const char *f, double a, double b = 0, double c = 0, double d = 0)
{
    char buf[300];
    std::snprintf(buf, sizeof buf, f, a, b, c, d);
    return buf;
}

// The system of the free unknowns and what the fixed ones contribute.
struct system {
    std::vector<int> fw;   // free weights (0-based samples)
    std::vector<int> fb;   // free trend coefficients (beta index 1..124)
    MatL A;                // (ns + nx + 1) x (fw + fb)
    VecL cy, co;           // fixed part of the values and of the sums
};

// Values at the samples as the library computes them, from the
// correlations it computes (the exponentials do not depend on the weights).
std::vector<double> values(const Eigen::MatrixXd &R, const std::vector<double> &beta, const std::vector<double> &w,
                           const sample_set &st)
{
    std::vector<double> y(ns);
    for (int i = 0; i < ns; ++i) {
        double t = beta[0];
        for (int k = 0; k < nx; ++k) {
            const double p = beta[k + 1] * st.at(i, k);
            t = p + t;
        }
        for (int j = 0; j < ns; ++j) {
            const double p = R(i, j) * w[j];
            t = p + t;
        }
        y[i] = t;
    }
    return y;
}

// The orthogonality sums, exactly (products of doubles are exact in
// quadruple precision).
VecL sums(const std::vector<double> &w, const sample_set &st)
{
    VecL s(nx + 1);
    __float128 t = 0;
    for (int i = 0; i < ns; ++i) t += static_cast<__float128>(w[i]);
    s(0) = static_cast<ld>(t);
    for (int k = 0; k < nx; ++k) {
        t = 0;
        for (int i = 0; i < ns; ++i) t += static_cast<__float128>(w[i]) * static_cast<__float128>(st.at(i, k));
        s(k + 1) = static_cast<ld>(t);
    }
    return s;
}

// The sums as the checks take them (in floating point, in sample order),
// each over the sum of the magnitudes of its terms.
double sums_in_order(const std::vector<double> &w, const sample_set &st)
{
    double worst = 0, s = 0, m = 0;
    for (double x : w) s += x, m += std::fabs(x);
    worst = std::fabs(s) / m;
    for (int k = 0; k < nx; ++k) {
        double t = 0, mm = 0;
        for (int i = 0; i < ns; ++i) {
            const double p = w[i] * st.at(i, k);
            t += p, mm += std::fabs(p);
        }
        worst = std::max(worst, std::fabs(t) / mm);
    }
    return worst;
}

std::string put_number(ld v)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.0Lf", std::round(v));
    return buf;
}

// Whole-step moves a (on the samples J) with |G_J a + rho| <= tol, as short
// as the reduction finds them; empty when none is found.  The embedding
// (rows: a unit move and what it does to the conditions over their
// tolerance; one row with the target) is reduced at coarse tolerances
// first, and each finer one starts from the basis the coarser one left,
// which is far cheaper than one reduction at the finest tolerance; the
// block reduction runs at the finest only.
struct moves {
    std::vector<std::vector<long long>> found;      // rows that carry the target once
    std::vector<std::vector<long long>> relations;  // rows without it: moves that barely touch the conditions
};

moves lattice_moves(const MatL &G, const VecL &rho, const std::vector<int> &J, const std::vector<ld> &tols, int block)
{
    const int nf = static_cast<int>(J.size()), q = static_cast<int>(G.rows());
    const ld S = 65536.0L;
    // A step of one value costs as much as a condition off by its tolerance.
    const long Dz = static_cast<long>(S);
    const int dim = nf + q + 1;
    // Each row as a whole combination of the unit moves and of the target.
    std::vector<std::vector<long long>> comb(nf + 1, std::vector<long long>(nf + 1, 0));
    for (int j = 0; j <= nf; ++j) comb[j][j] = 1;
    // The library's process-wide parallel enumeration is switched off once,
    // before the first reduction (its per-object enumeration is used).
    static const bool own_enumeration = (fplll::set_external_enumerator(nullptr), true);
    (void)own_enumeration;
    fplll::ZZ_mat<mpz_t> B(nf + 1, dim);
    for (std::size_t t = 0; t < tols.size(); ++t) {
        const ld tol = tols[t];
        for (int row = 0; row <= nf; ++row) {
            VecL g = VecL::Zero(q);
            for (int j = 0; j < nf; ++j) {
                B[row][j] = static_cast<long>(comb[row][j] * Dz);
                if (comb[row][j]) g += G.col(J[j]) * static_cast<ld>(comb[row][j]);
            }
            g += rho * static_cast<ld>(comb[row][nf]);
            for (int c = 0; c < q; ++c) mpz_set_str(B[row][nf + c].get_data(), put_number(S * g(c) / tol).c_str(), 10);
            B[row][dim - 1] = static_cast<long>(comb[row][nf] * static_cast<long>(S));
        }
        const bool last = t + 1 == tols.size();
        const fplll::ZZ_mat<mpz_t> unreduced = B;
        try {
            fplll::lll_reduction(B);
            if (last && block > 2) fplll::bkz_reduction(B, block, fplll::BKZ_DEFAULT, fplll::FT_DEFAULT, 0);
        } catch (const std::exception &) {
            B = unreduced;
            try {
                fplll::lll_reduction(B);
                if (last && block > 2) fplll::bkz_reduction(B, block, fplll::BKZ_DEFAULT, fplll::FT_MPFR, 160);
            } catch (const std::exception &) {
                return {};
            }
        }
        for (int row = 0; row <= nf; ++row) {
            for (int j = 0; j < nf; ++j) comb[row][j] = B[row][j].get_si() / Dz;
            comb[row][nf] = B[row][dim - 1].get_si() / static_cast<long>(S);
        }
    }
    moves out;
    for (int row = 0; row <= nf; ++row) {
        if (comb[row][nf] == 0) {
            out.relations.emplace_back(comb[row].begin(), comb[row].begin() + nf);
            continue;
        }
        if (std::llabs(comb[row][nf]) != 1) continue;
        const long long sg = comb[row][nf];
        std::vector<long long> a(nf);
        for (int j = 0; j < nf; ++j) a[j] = comb[row][j] * sg;
        out.found.push_back(a);
    }
    return out;
}

// What a second pass (after the scales moved) takes over from the first.
struct held_grid {
    std::vector<long long> n;
    std::vector<double> w_shape, beta_shape;
    // what the second pass found without room: (sample, weight), (input, slope)
    mutable std::vector<std::pair<int, ld>> bad_w, bad_b;
};

bool grid_fit_impl(const context &c, const sample_set &st, const model_facts &f, const trend_grid_options &o,
                   fitted_model &fm, const held_grid *held);

}  // namespace

bool grid_fit_17(const context &c, const sample_set &st, const model_facts &f, const std::vector<bool> &fixed_slope,
                 fitted_model &fm)
{
    trend_grid_options o;
    o.label = "model 17";
    o.fixed_slope = fixed_slope;
    o.cap_pos = 0.9 * 74.1763012892274, o.cap_neg = 0.9 * 41.2410633545929;
    return grid_fit_impl(c, st, f, o, fm, nullptr);
}

bool grid_fit_trend(const context &c, const sample_set &st, const model_facts &f, const trend_grid_options &o,
                    fitted_model &fm)
{
    return grid_fit_impl(c, st, f, o, fm, nullptr);
}

namespace {

bool grid_fit_impl(const context &c, const sample_set &st, const model_facts &f, const trend_grid_options &o,
                   fitted_model &fm, const held_grid *held)
{
    const std::vector<bool> &fixed_slope = o.fixed_slope;
    const std::string &L = o.label;
    const char *lb = L.c_str();
    const bool lg = fm.uselog != 0;
    const ld off = fm.offset;
    const bool banded = !o.slope_lo.empty();
    // The latent value of grid value n, and its change per step.
    auto ylat = [&](long long nn) { return lg ? std::log(step * static_cast<ld>(nn) - off) : step * static_cast<ld>(nn); };
    auto dy = [&](long long nn) { return lg ? step / (step * static_cast<ld>(nn) - off) : step; };
    const auto t0 = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    // KRIGEVAL_DATAGEN_TRACE set: the report lines on stderr as they come.
    static const bool trace = std::getenv("KRIGEVAL_DATAGEN_TRACE") != nullptr;
    struct tracer {
        std::vector<std::string> &to;
        void push_back(const std::string &l)
        {
            if (trace) std::fprintf(stderr, "%s\n", l.c_str());
            to.push_back(l);
        }
    } report{fm.report};
    const model_record md = record_of(c, fm);
    Eigen::MatrixXd R(ns, ns);
    for (int i = 0; i < ns; ++i) {
        const std::vector<double> ci = lattice::correlations(md, md.row(i));
        for (int j = 0; j < ns; ++j) R(i, j) = ci[j];
    }
    {
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(R, Eigen::EigenvaluesOnly);
        report.push_back(L + fmt(": correlations' eigenvalues %.3g to %.3g", es.eigenvalues()(0),
                                es.eigenvalues()(ns - 1)));
    }

    if (trace) {
        struct pr { double c; int i, j; };
        std::vector<pr> top;
        for (int i = 0; i < ns; ++i)
            for (int j = i + 1; j < ns; ++j) top.push_back({R(i, j), i, j});
        std::partial_sort(top.begin(), top.begin() + 12, top.end(), [](const pr &a, const pr &b) { return a.c > b.c; });
        for (int t = 0; t < 12; ++t) {
            std::string l = fmt("  pair %g %g: %.6f; differ in", top[t].i + 1, top[t].j + 1, top[t].c);
            for (int k = 0; k < nx; ++k)
                if (st.at(top[t].i, k) != st.at(top[t].j, k))
                    l += fmt(" %g(%.3g)", k + 1, fm.theta[k] * std::pow(std::fabs(st.at(top[t].i, k) - st.at(top[t].j, k)), 1.9));
            std::fprintf(stderr, "%s\n", l.c_str());
        }
    }
    std::vector<char> fixed_w(ns, 0);
    for (const weight &g : f.given) fixed_w[g.i - 1] = 1;
    system sy;
    for (int i = 0; i < ns; ++i)
        if (!fixed_w[i]) sy.fw.push_back(i);
    for (int k = 1; k <= nx; ++k)
        if (!fixed_slope[k - 1]) sy.fb.push_back(k);
    const int nw = static_cast<int>(sy.fw.size()), nb = static_cast<int>(sy.fb.size()), nu = nw + nb;
    const int ne = ns + nx + 1;
    sy.A = MatL::Zero(ne, nu);
    for (int i = 0; i < ns; ++i) {
        for (int j = 0; j < nw; ++j) sy.A(i, j) = R(i, sy.fw[j]);
        for (int j = 0; j < nb; ++j) sy.A(i, nw + j) = st.at(i, sy.fb[j] - 1);
    }
    for (int j = 0; j < nw; ++j) {
        sy.A(ns, j) = 1;
        for (int k = 0; k < nx; ++k) sy.A(ns + 1 + k, j) = st.at(sy.fw[j], k);
    }
    // The fixed part: stated weights and the stated trend coefficients.
    sy.cy = VecL::Zero(ns), sy.co = VecL::Zero(nx + 1);
    for (int i = 0; i < ns; ++i) {
        ld t = fm.beta[0];
        for (int k = 1; k <= nx; ++k)
            if (fixed_slope[k - 1]) t += static_cast<ld>(fm.beta[k]) * st.at(i, k - 1);
        for (const weight &g : f.given) t += static_cast<ld>(R(i, g.i - 1)) * g.v;
        sy.cy(i) = t;
    }
    for (const weight &g : f.given) {
        sy.co(0) += g.v;
        for (int k = 0; k < nx; ++k) sy.co(k + 1) += static_cast<ld>(g.v) * st.at(g.i - 1, k);
    }
    const Eigen::HouseholderQR<MatL> qr(sy.A);
    {
        ld lo = 1e300L, hi = 0;
        for (int j = 0; j < nu; ++j) lo = std::min(lo, std::fabs(qr.matrixQR()(j, j))), hi = std::max(hi, std::fabs(qr.matrixQR()(j, j)));
        report.push_back(L + fmt(": %g unknowns, %g equations; pivots %.3g to %.3g", nu, ne,
                                static_cast<double>(lo), static_cast<double>(hi)) +
                            fmt(" (%.1f s)", seconds()));
    }
    const int q = ne - nu;
    MatL E = MatL::Zero(ne, q);
    E.bottomRows(q).setIdentity();
    const MatL N = qr.householderQ() * E;
    // rho(n) = N' rhs(n) = G n - tau.
    const MatL G = step * N.topRows(ns).transpose();
    const VecL tau = N.topRows(ns).transpose() * sy.cy + N.bottomRows(nx + 1).transpose() * sy.co;

    auto rhs = [&](const std::vector<long long> &n) {
        VecL b(ne);
        for (int i = 0; i < ns; ++i) b(i) = ylat(n[i]) - sy.cy(i);
        for (int k = 0; k <= nx; ++k) b(ns + k) = -sy.co(k);
        return b;
    };

    // Unit steps of each value move the free unknowns by the columns of P.
    MatL Ey = MatL::Zero(ne, ns);
    // (On log scale a step's change of the latent value, at the values the
    // weights given on entry have.)
    std::vector<long long> n_entry(ns, 0);
    if (lg) {
        const std::vector<double> ye = values(R, fm.beta, fm.pcoef, st);
        for (int i = 0; i < ns; ++i) n_entry[i] = held ? held->n[i] : std::llround((std::exp(ye[i]) + fm.offset) / static_cast<double>(step));
    }
    for (int i = 0; i < ns; ++i) Ey(i, i) = lg ? dy(n_entry[i]) : step;
    const MatL P = qr.solve(Ey);
    std::vector<int> col_of(ns, -1);
    for (int j = 0; j < nw; ++j) col_of[sy.fw[j]] = j;

    // The shape: the signs of the given weights and slopes, every free one
    // at least a few times what the rounding of all the values and a few
    // steps of the lattice can move it by (the near pairs of samples make
    // some weights very sensitive), then brought back onto the zero sums by
    // alternating projections between those sums and the magnitudes.
    if (!held) {
        // The stated numbers of positive and negative weights: weights of
        // the sign in excess change sign, the smallest first.
        {
            int pos = 0;
            for (double x : fm.pcoef) pos += x > 0;
            std::vector<int> bym = sy.fw;
            std::stable_sort(bym.begin(), bym.end(), [&](int a, int b) { return std::fabs(fm.pcoef[a]) < std::fabs(fm.pcoef[b]); });
            for (int i : bym) {
                if (pos == f.positive) break;
                if ((pos > f.positive) == (fm.pcoef[i] > 0)) {
                    pos += fm.pcoef[i] > 0 ? -1 : 1;
                    fm.pcoef[i] = -fm.pcoef[i];
                }
            }
        }
        std::vector<ld> lo(ns, 0), hi(ns, 0);
        const double cap_pos = o.cap_pos, cap_neg = o.cap_neg;
        ld most = 0;
        int capped = 0;
        for (int j = 0; j < nw; ++j) {
            const int i = sy.fw[j];
            const double cap = fm.pcoef[i] > 0 ? cap_pos : cap_neg;
            lo[i] = std::min<ld>(0.5L * cap, 0.05L + 2.5L * P.row(j).norm());
            hi[i] = cap;
            capped += lo[i] >= 0.5L * cap;
            most = std::max(most, lo[i]);
            fm.pcoef[i] = (fm.pcoef[i] > 0 ? 1 : -1) * static_cast<double>(std::clamp<ld>(std::fabs(fm.pcoef[i]), lo[i], hi[i]));
        }
        MatL Ao(nx + 1, nw);
        VecL bo(nx + 1);
        for (int k = 0; k <= nx; ++k) bo(k) = -sy.co(k);
        Ao = sy.A.block(ns, 0, nx + 1, nw);
        const Eigen::LDLT<MatL> H(Ao * Ao.transpose());
        VecL wv(nw);
        for (int j = 0; j < nw; ++j) wv(j) = fm.pcoef[sy.fw[j]];
        for (int it = 0; it < 400; ++it) {
            wv += Ao.transpose() * H.solve(bo - Ao * wv);
            if (it == 399) break;
            for (int j = 0; j < nw; ++j) {
                const int i = sy.fw[j];
                const ld sg = fm.pcoef[i] > 0 ? 1 : -1;
                wv(j) = sg * std::clamp<ld>(sg * wv(j), 1.1L * lo[i], hi[i]);
            }
        }
        int below = 0;
        for (int j = 0; j < nw; ++j) {
            const int i = sy.fw[j];
            below += !(wv(j) * (fm.pcoef[i] > 0 ? 1 : -1) >= lo[i]);
            fm.pcoef[i] = static_cast<double>(wv(j));
        }
        // The slopes likewise, within the stated extremes.
        ld bmost = 0;
        for (int j = 0; j < nb; ++j) {
            const int k = sy.fb[j];
            const ld pn = 2.5L * P.row(nw + j).norm();
            if (banded) {
                // Inside the band, as far from its edges as the steps need.
                const ld lo = o.slope_lo[k - 1], hi = o.slope_hi[k - 1], mid = 0.5L * (lo + hi);
                const ld a = std::min(mid, lo + pn), b = std::max(mid, hi - pn);
                bmost = std::max(bmost, pn);
                fm.beta[k] = (fm.beta[k] > 0 ? 1 : -1) * static_cast<double>(std::clamp<ld>(std::fabs(fm.beta[k]), a, b));
                continue;
            }
            const ld want = std::min<ld>(0.2L, 0.002L + pn);
            bmost = std::max(bmost, want);
            fm.beta[k] = (fm.beta[k] > 0 ? 1 : -1) * static_cast<double>(std::max<ld>(std::fabs(fm.beta[k]), want));
        }
        report.push_back(L + fmt(": shape: weights' least magnitudes up to %.3g (%g capped), %g left below after "
                             "the sums; slopes' up to %.3g",
                             static_cast<double>(most), capped, below, static_cast<double>(bmost)));
    }
    if (held) fm.pcoef = held->w_shape, fm.beta = held->beta_shape;
    const std::vector<double> w_shape = fm.pcoef, beta_shape = fm.beta;
    // Tolerances of the rows: the values within 1e-12 of the grid, the sums
    // within 1e-15 of the magnitudes of their terms (taken from the shape);
    // the fit aims at a part of each.
    VecL rtol(ne);
    for (int i = 0; i < ns; ++i) rtol(i) = lg ? 0.6L * f.grid_tol * dy(n_entry[i]) / step : 6e-13L;
    {
        ld m = 0;
        for (double x : fm.pcoef) m += std::fabs(x);
        rtol(ns) = 0.5e-15L * m;
        for (int k = 0; k < nx; ++k) {
            m = 0;
            for (int i = 0; i < ns; ++i) m += std::fabs(fm.pcoef[i] * st.at(i, k));
            rtol(ns + 1 + k) = 0.5e-15L * m;
        }
    }
    // The least largest residual (over the tolerances) that leaves rho to
    // the rows: residuals r with N' r = rho (Lawson's reweighting).
    const MatL M = rtol.asDiagonal() * N;
    auto absorb = [&](const VecL &rh, VecL &r) {
        VecL v = VecL::Constant(ne, 1.0L / ne), sbest;
        ld best = 1e300L;
        for (int it = 0; it < 200; ++it) {
            const MatL H = M.transpose() * v.asDiagonal() * M;
            const VecL sc = v.asDiagonal() * (M * H.ldlt().solve(rh));
            const ld w = sc.cwiseAbs().maxCoeff();
            if (w < best) best = w, sbest = sc;
            v = v.cwiseProduct(sc.cwiseAbs());
            const ld t = v.sum();
            if (!(t > 0)) break;
            v /= t;
            v = v.cwiseMax(1e-12L);
        }
        r = rtol.cwiseProduct(sbest);
        return best;
    };

    auto solve = [&](const std::vector<long long> &n, const VecL &r) {
        const VecL b = rhs(n) + r;
        VecL u = qr.solve(b);
        u += qr.solve(b - sy.A * u);
        return u;
    };
    // A free weight is safe while it keeps the sign of the shape with room
    // (the counts of signs are the shape's), a free slope likewise.
    auto unsafe = [&](const VecL &u, std::vector<int> &bad) {
        bad.clear();
        for (int j = 0; j < nw; ++j) {
            const double ws = w_shape[sy.fw[j]];
            if (!(u(j) * (ws > 0 ? 1 : -1) > (banded ? static_cast<ld>(o.w_min) : 0.01L))) bad.push_back(sy.fw[j]);
            else if (banded && !(std::fabs(u(j)) < (ws > 0 ? o.cap_pos : o.cap_neg) / 0.9L)) bad.push_back(sy.fw[j]);
        }
        int slopes = 0;
        for (int j = 0; j < nb; ++j) {
            const ld sg = beta_shape[sy.fb[j]] > 0 ? 1 : -1;
            if (banded) {
                const bool out = !(u(nw + j) * sg > o.slope_lo[sy.fb[j] - 1] && u(nw + j) * sg < o.slope_hi[sy.fb[j] - 1]);
                slopes += out;
                if (out && held) held->bad_b.push_back({sy.fb[j], u(nw + j)});
            }
            else slopes += !(u(nw + j) * sg > 0.002L);
        }
        return static_cast<int>(bad.size()) + slopes;
    };

    // 1. The values the shaped weights give, rounded to the grid.
    const std::vector<double> y0 = values(R, fm.beta, fm.pcoef, st);
    std::vector<long long> n(ns);
    for (int i = 0; i < ns; ++i) n[i] = std::llround((lg ? std::exp(y0[i]) + fm.offset : y0[i]) / static_cast<double>(step));
    if (held) n = held->n;
    const MatL Ntop = N.topRows(ns).transpose();
    auto rho_of = [&](const std::vector<long long> &nn) {
        VecL nv(ns);
        if (lg) {
            for (int i = 0; i < ns; ++i) nv(i) = ylat(nn[i]);
            return VecL(Ntop * nv - tau);
        }
        for (int i = 0; i < ns; ++i) nv(i) = static_cast<ld>(nn[i]);
        return VecL(G * nv - tau);
    };
    // The conditions' change per step at the grid values nn (on log scale
    // the derivatives there).
    auto G_at = [&](const std::vector<long long> &nn) {
        if (!lg) return G;
        VecL d(ns);
        for (int i = 0; i < ns; ++i) d(i) = dy(nn[i]);
        return MatL(Ntop * d.asDiagonal());
    };
    report.push_back(L + fmt(": rounded values leave the %g conditions at %.3g", q,
                            static_cast<double>(rho_of(n).cwiseAbs().maxCoeff())));

    // The samples whose steps move their own weight least against its
    // margin carry the lattice's moves.
    std::vector<int> order(ns);
    for (int i = 0; i < ns; ++i) order[i] = i;
    // (room: how many steps of its value it takes to bring a free weight to
    // zero, the least over the weights)
    std::vector<ld> room(ns, 1e300L);
    for (int i = 0; i < ns; ++i)
        for (int j = 0; j < nw; ++j)
            room[i] = std::min(room[i], std::fabs(static_cast<ld>(w_shape[sy.fw[j]])) / (std::fabs(P(j, i)) + 1e-30L));
    // (and the slopes' room to the edges of their bands)
    if (banded)
        for (int i = 0; i < ns; ++i)
            for (int j = 0; j < nb; ++j) {
                const int k = sy.fb[j];
                const ld a = std::fabs(static_cast<ld>(beta_shape[k]));
                const ld margin = std::min(a - o.slope_lo[k - 1], o.slope_hi[k - 1] - a);
                room[i] = std::min(room[i], std::max<ld>(margin, 0) / (std::fabs(P(nw + j, i)) + 1e-30L));
            }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return room[a] > room[b]; });
    report.push_back(L + fmt(": steps to a weight's zero: %.3g at most, %.3g at the 300th sample, %.3g at the least",
                         static_cast<double>(room[order[0]]), static_cast<double>(room[order[299]]),
                         static_cast<double>(room[order[ns - 1]])));

    {
        std::vector<int> byg(ns);
        for (int i = 0; i < ns; ++i) byg[i] = i;
        std::stable_sort(byg.begin(), byg.end(), [&](int a, int b) { return G.col(a).norm() > G.col(b).norm(); });
        std::string line = L + ": largest condition columns:";
        for (int q2 = 0; q2 < 30; ++q2) line += fmt(" %g:%.3g", byg[q2] + 1, static_cast<double>(G.col(byg[q2]).norm()));
        line += fmt(" median %.3g", static_cast<double>(G.col(byg[ns / 2]).norm()));
        report.push_back(line);
        // How evenly the ten conditions are spread over the values.
        const MatL GG = G * G.transpose();
        const Eigen::SelfAdjointEigenSolver<MatL> es(GG);
        report.push_back(L + fmt(": condition singular values %.3g to %.3g", static_cast<double>(std::sqrt(es.eigenvalues()(0))),
                                static_cast<double>(std::sqrt(es.eigenvalues()(q - 1)))));
    }
    bool met = false;
    VecL r = VecL::Zero(ne), u;
    std::vector<int> bad;
    int left = 0;
    // At most four reductions in all (each takes some seconds).
    int reductions = 0;
    // (On log scale the lattice only brings the conditions near: one round,
    // the best candidate kept whatever its residual, and the scales take
    // the rest.  A second pass with the grid values held only solves.)
    const bool newton = lg && !o.newton.empty();
    const int max_reductions = held ? 0 : newton ? 1 : 4;
    ld best_share = 1e300L;
    std::vector<long long> best_all;
    if (held) {
        met = absorb(rho_of(n), r) <= 1;
        report.push_back(L + fmt(": with the grid values held, residual %.3g of the tolerances", static_cast<double>(absorb(rho_of(n), r))));
    }
    for (int round = 0; round < (held ? 0 : newton ? 1 : 6) && reductions < max_reductions; ++round) {
        // 2. Repairs: a weight that lost its sign or room is pushed back by
        // steps of its own value.
        for (int pass = 0; pass < 20; ++pass) {
            u = solve(n, VecL::Zero(ne));
            if (unsafe(u, bad) == 0 || bad.empty()) break;
            for (int i : bad) {
                const int j = col_of[i];
                const ld d = P(j, i), sg = w_shape[i] > 0 ? 1 : -1;
                if (std::fabs(d) < 1e-12L) continue;
                const ld want = sg * std::max<ld>(0.05L, 0.5L * std::fabs(static_cast<ld>(w_shape[i])));
                if (lg) n[i] += std::clamp<long long>(std::llround(static_cast<double>((want - u(j)) / d)), -12, 12);
                else n[i] += std::llround(static_cast<double>((want - u(j)) / d));
            }
        }
        // 3. Whole-step moves that meet the ten conditions.
        met = false;
        // A window of samples of the most room each attempt; every
        // candidate the reduction gives is measured by what the rows can
        // absorb of its residual.
        for (int attempt = 0; attempt < 4 && !met && reductions < max_reductions; ++attempt, ++reductions) {
            const int nf = 240;
            const int from = std::min(20 * (4 * round + attempt), ns - 4 - nf);
            std::vector<int> J(order.begin() + from, order.begin() + from + nf);
            std::sort(J.begin(), J.end());
            const MatL Gc = G_at(n);
            const moves mv_all = lattice_moves(Gc, rho_of(n), J, o.lattice_tols, 10);
            std::vector<std::vector<long long>> found = mv_all.found;
            // Each candidate improved by the short relations: a relation
            // added or taken away when it lowers the least-squares measure
            // of the residual.
            {
                const Eigen::LDLT<MatL> Q(M.transpose() * M);
                auto measure = [&](const VecL &rh) { return rh.dot(Q.solve(rh)); };
                std::vector<VecL> gv;
                for (const std::vector<long long> &v : mv_all.relations) {
                    VecL g = VecL::Zero(Gc.rows());
                    for (int j = 0; j < nf; ++j)
                        if (v[j]) g += Gc.col(J[j]) * static_cast<ld>(v[j]);
                    gv.push_back(g);
                }
                for (std::vector<long long> &a : found) {
                    VecL rh = rho_of(n);
                    for (int j = 0; j < nf; ++j)
                        if (a[j]) rh += Gc.col(J[j]) * static_cast<ld>(a[j]);
                    ld cur = measure(rh);
                    for (int sweep = 0; sweep < 4; ++sweep) {
                        bool better = false;
                        for (std::size_t t = 0; t < gv.size(); ++t)
                            for (int sg : {1, -1}) {
                                const VecL r2 = rh + gv[t] * static_cast<ld>(sg);
                                const ld m2 = measure(r2);
                                if (m2 < cur * (1 - 1e-9L)) {
                                    cur = m2, rh = r2, better = true;
                                    for (int j = 0; j < nf; ++j) a[j] += sg * mv_all.relations[t][j];
                                }
                            }
                        if (!better) break;
                    }
                }
            }
            ld share = 1e300L;
            std::vector<long long> best_n;
            VecL best_r;
            long long moved = 0, largest = 0;
            for (const std::vector<long long> &a : found) {
                std::vector<long long> nn = n;
                long long mv = 0, lgst = 0;
                for (int j = 0; j < nf; ++j) {
                    nn[J[j]] += a[j];
                    mv += a[j] != 0, lgst = std::max(lgst, std::llabs(a[j]));
                }
                VecL rr;
                const ld sh = absorb(rho_of(nn), rr);
                if (sh < share) share = sh, best_n = nn, best_r = rr, moved = mv, largest = lgst;
            }
            report.push_back(L + fmt(": lattice of %g values: %g candidates, the best moves %g, at most %g steps",
                                 nf, static_cast<double>(found.size()), static_cast<double>(moved),
                                 static_cast<double>(largest)) +
                             fmt("; residual %.3g of the tolerances (%.1f s)", static_cast<double>(share), seconds()));
            if (share <= 1) n = best_n, r = best_r, met = true;
            if (newton && share < best_share) best_share = share, best_all = best_n;
        }
        if (newton) {
            if (!best_all.empty()) n = best_all;
            break;
        }
        u = solve(n, r);
        left = unsafe(u, bad);
        if (met && left == 0) break;
        report.push_back(L + fmt(": %g weights or slopes without room, again", left));
    }
    if (held) {
        u = solve(n, r);
        held->bad_b.clear();
        left = unsafe(u, bad);
        held->bad_w.clear();
        for (int i : bad) held->bad_w.push_back({i, u(col_of[i])});
        if (left) {
            std::string l = L + fmt(": %g weights or slopes without room:", left);
            for (auto [i, v] : held->bad_w) l += fmt(" w%g=%.3g", i + 1, static_cast<double>(v));
            for (auto [k, v] : held->bad_b) l += fmt(" b%g=%.3g", k, static_cast<double>(v));
            report.push_back(l);
        }
    }

    if (newton && !held) {
        // The scales take the conditions the rest of the way, the grid
        // values held; then the weights and slopes are solved again.
        std::vector<long double> yl(ns);
        std::vector<stated_coefficient> sc;
        for (const weight &g : f.given) sc.push_back({g.i - 1, g.v});
        sc.push_back({ns, fm.beta[0]});
        for (int k = 1; k <= nx; ++k)
            if (fixed_slope[k - 1]) sc.push_back({ns + k, fm.beta[k]});
        bool ok = false;
        for (int cycle = 0; cycle < 3; ++cycle) {
            for (int i = 0; i < ns; ++i) yl[i] = ylat(n[i]);
            std::vector<std::string> lines;
            newton_scales(st, fm.theta, o.newton, yl, sc, o.newton_steps, L, lines, o.newton_total);
            for (const std::string &l : lines) report.push_back(l);
            report.push_back(L + fmt(": scales moved (%.1f s)", seconds()));
            const held_grid h{n, w_shape, beta_shape, {}, {}};
            ok = grid_fit_impl(c, st, f, o, fm, &h);
            if (ok || (h.bad_w.empty() && h.bad_b.empty()) || cycle == 2) break;
            // Weights or slopes that lost their room are pushed back by
            // steps of values (a weight by its own sample's, a slope by the
            // sample of the most room that moves it most), and the scales
            // take the conditions again.
            // (Two or three such weights are pushed together: the weights of
            // two near samples move nearly as much by the other's steps as
            // by their own, with the opposite sign, so that pushing each by
            // its own would move their difference twice as far as it needs
            // (samples 411 and 478 of set D: 4.59 and -4.66 per step of
            // 411's value, -4.38 and 4.6 per step of 478's).
            // Of the steps of -3 to 3 of their samples the one is taken that
            // brings them nearest their aims, inside their bands first.)
            const std::size_t nbw = h.bad_w.size();
            if (nbw >= 2 && nbw <= 3) {
                std::vector<ld> want(nbw), sgs(nbw);
                for (std::size_t a = 0; a < nbw; ++a) {
                    const int i = h.bad_w[a].first;
                    sgs[a] = w_shape[i] > 0 ? 1 : -1;
                    want[a] = sgs[a] * std::max<ld>(0.05L, 0.5L * std::fabs(static_cast<ld>(w_shape[i])));
                }
                int combos = 1;
                for (std::size_t a = 0; a < nbw; ++a) combos *= 7;
                ld best_cost = 1e300L;
                std::vector<int> best_steps(nbw, 0);
                for (int cmb = 0; cmb < combos; ++cmb) {
                    std::vector<int> steps(nbw);
                    for (std::size_t a = 0, t = cmb; a < nbw; ++a, t /= 7) steps[a] = static_cast<int>(t % 7) - 3;
                    ld cost = 0;
                    for (std::size_t a = 0; a < nbw; ++a) {
                        const int i = h.bad_w[a].first;
                        ld pred = h.bad_w[a].second;
                        for (std::size_t b = 0; b < nbw; ++b) pred += P(col_of[i], h.bad_w[b].first) * steps[b];
                        const ld mag = pred * sgs[a], cap = (w_shape[i] > 0 ? o.cap_pos : o.cap_neg) / 0.9L;
                        const ld scale = std::fabs(static_cast<ld>(w_shape[i]));
                        cost += (pred - want[a]) * (pred - want[a]) / (scale * scale);
                        if (!(mag > (banded ? static_cast<ld>(o.w_min) : 0.01L)) || (banded && !(mag < cap))) cost += 1e6L;
                    }
                    if (cost < best_cost) best_cost = cost, best_steps = steps;
                }
                for (std::size_t a = 0; a < nbw; ++a) n[h.bad_w[a].first] += best_steps[a];
            }
            for (auto [i, v] : h.bad_w) {
                if (nbw >= 2 && nbw <= 3) break;
                const int j = col_of[i];
                const ld d = P(j, i), sg = w_shape[i] > 0 ? 1 : -1;
                if (std::fabs(d) < 1e-12L) continue;
                const ld want = sg * std::max<ld>(0.05L, 0.5L * std::fabs(static_cast<ld>(w_shape[i])));
                n[i] += std::clamp<long long>(std::llround(static_cast<double>((want - v) / d)), -12, 12);
            }
            for (auto [k, v] : h.bad_b) {
                int jb = -1;
                for (int j = 0; j < nb; ++j)
                    if (sy.fb[j] == k) jb = j;
                if (jb < 0) continue;
                // (the sample whose step moves this slope most against what
                // it moves the weights by, each over its magnitude)
                int best_i = -1;
                ld best_ratio = 0;
                for (int q2 = 0; q2 < 300; ++q2) {
                    const int i = order[q2];
                    ld most = 1e-300L;
                    for (int j = 0; j < nw; ++j) most = std::max(most, std::fabs(P(j, i)) / std::fabs(static_cast<ld>(w_shape[sy.fw[j]])));
                    const ld ratio = std::fabs(P(nw + jb, i)) / most;
                    if (ratio > best_ratio) best_ratio = ratio, best_i = i;
                }
                if (best_i < 0) continue;
                const ld sg = beta_shape[k] > 0 ? 1 : -1;
                const ld want = sg * 0.5L * (o.slope_lo[k - 1] + o.slope_hi[k - 1]);
                if (std::fabs(P(nw + jb, best_i)) < 1e-300L) continue;
                n[best_i] += std::clamp<long long>(std::llround(static_cast<double>((want - v) / P(nw + jb, best_i))), -12, 12);
            }
        }
        return ok;
    }
    // 4. Weights and slopes, then corrections against the library's
    // arithmetic.
    std::vector<double> w = fm.pcoef, beta = fm.beta;
    auto take = [&](const VecL &uu) {
        for (int j = 0; j < nw; ++j) w[sy.fw[j]] = static_cast<double>(uu(j));
        for (int j = 0; j < nb; ++j) beta[sy.fb[j]] = static_cast<double>(uu(nw + j));
    };
    // e: the rows' residuals less the part meant to absorb the conditions.
    auto errors = [&](VecL &e) {
        const std::vector<double> y = values(R, beta, w, st);
        e.resize(ne);
        ld worst = 0;
        for (int i = 0; i < ns; ++i) {
            e(i) = static_cast<ld>(y[i]) - ylat(n[i]);
            worst = std::max(worst, std::fabs(e(i)));
        }
        e.tail(nx + 1) = sums(w, st);
        e -= r;
        return worst;
    };
    take(u);
    VecL e;
    ld worst = errors(e);
    std::vector<double> best_w = w, best_beta = beta;
    ld best = worst;
    for (int round = 0; round < 6; ++round) {
        VecL uu(nu);
        for (int j = 0; j < nw; ++j) uu(j) = w[sy.fw[j]];
        for (int j = 0; j < nb; ++j) uu(nw + j) = beta[sy.fb[j]];
        uu -= qr.solve(e);
        take(uu);
        worst = errors(e);
        if (worst < best) best = worst, best_w = w, best_beta = beta;
    }
    w = best_w, beta = best_beta;
    worst = errors(e);
    double dw = 0, db = 0;
    for (int i = 0; i < ns; ++i) dw = std::max(dw, std::fabs(w[i] - w_shape[i]));
    for (int k = 1; k <= nx; ++k) db = std::max(db, std::fabs(beta[k] - beta_shape[k]));
    const double ortho = sums_in_order(w, st);
    report.push_back(L + fmt(": values within %.3g of the grid, sums within %.3g of their magnitudes; "
                            "weights moved by at most %.3g, slopes by %.3g",
                            static_cast<double>(worst), ortho, dw, db) +
                        fmt(" (%.1f s)", seconds()));
    fm.pcoef = w;
    fm.beta = beta;
    // (on log scale the values' distance from the grid is the latent one
    // times the value less the offset)
    ld worst_out = 0;
    if (lg)
        for (int i = 0; i < ns; ++i) worst_out = std::max(worst_out, std::fabs(e(i) + r(i)) * (step * static_cast<ld>(n[i]) - off));
    if (lg) report.push_back(L + fmt(": values within %.3g of the grid", static_cast<double>(worst_out)));
    const bool ok = met && left == 0 && (lg ? worst_out <= 0.8L * f.grid_tol : worst <= 8e-13L) && ortho <= 8e-16;
    if (!ok) report.push_back(L + ": grid fit NOT complete");
    return ok;
}

}  // namespace

}  // namespace datagen::models_10_18
