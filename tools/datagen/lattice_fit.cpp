// Weights whose sample outputs lie on a decimal grid while linear
// conditions hold: continuous least change, rounding, then small whole-step
// moves found by lattice reduction, then a polish against the library's
// prediction.  See lattice_fit.h.
#include "lattice_fit.h"

#include <Eigen/Dense>
#include <fplll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <cstdlib>

#include "datagen.h"
#include "lattice_embedding.h"
#include "lattice_fit_io.h"

namespace datagen::lattice {

using ld = long double;
using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;

double correlation(const model_record &m, const double *a, const double *b)
{
    double sum = 0.0;
    for (int k = 0; k < m.n_x; ++k) {
        double d = std::fabs(a[k] - b[k]);
        double t = m.theta[k] * std::pow(d, m.p);
        sum = t + sum;
    }
    return std::exp(-sum);
}

std::vector<double> correlations(const model_record &m, const std::vector<double> &x)
{
    std::vector<double> c(static_cast<std::size_t>(m.n_s));
    for (int j = 0; j < m.n_s; ++j) c[static_cast<std::size_t>(j)] = correlation(m, x.data(), m.row(j).data());
    return c;
}


namespace {

std::string fmt(const char *f, double a, double b = 0, double c = 0)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

// One linear condition on the weights, lo <= a.w <= hi, in the latent space.
struct cond {
    VecL a;
    ld lo, hi;
    ld tol;              // tolerance aimed at (latent units)
    bool exact_sum = false;
    int output = -1;     // an output condition (index into problem.outputs)
    std::string what;
    ld mid() const { return 0.5L * (lo + hi); }
};

// The weights not held are the unknowns; every sample output (on the grid
// or not) and every condition is a row of the least-squares system
// M w = b(y), each row scaled by one over its tolerance.  (The outputs off
// the grid are rows too: without them the system would leave most weights
// undetermined, and its basic solution would set them to zero.)  The part
// of b(y) that no weights can reach, N' b(y) with N an orthonormal basis of
// the complement of M's range, must be small: that is what the targets y
// are chosen for.
struct solver {
    const problem &p;
    const model_record &m;
    int n;
    bool log_out;
    double inv_step = 0;   // 1/step when it is a whole number
    MatL R;
    // The correlations in double, as the library computes them, and the
    // trend at every sample: the prediction at a sample from these is the
    // library's bit for bit, without recomputing n * n_x powers per call.
    std::vector<double> Rd, trend_d;
    VecL trend;
    std::vector<cond> cs;
    std::vector<char> grid_ok, movable, pinned;
    std::vector<int> G, F;  // rows: every sample; unknowns: free weights
    std::vector<double> tl;  // latent grid tolerance per sample
    VecL fixed_w;            // held weights (0 elsewhere)
    MatL M, N;
    // The unreachable directions that the movable targets off the grid
    // cannot absorb (an orthonormal basis of the complement of their reach
    // in N's columns): only these are left for whole-step moves of the grid
    // targets, which is what the search and its residual measure.
    MatL P;
    Eigen::HouseholderQR<MatL> qr;
    std::vector<std::string> report;

    explicit solver(const problem &pr) : p(pr), m(pr.model), n(pr.model.n_s), log_out(pr.model.uselog != 0) {}

    double latent(double v) const { return log_out ? std::log(v - m.offset) : v; }
    double output_of(double y) const { return log_out ? std::exp(y) + m.offset : y; }
    double slope(double v) const { return log_out ? 1.0 / (v - m.offset) : 1.0; }
    double grid_value(long long k) const
    {
        return inv_step > 0 ? static_cast<double>(k) / inv_step : static_cast<double>(k) * p.step;
    }
    long long grid_index(double v) const { return std::llround(inv_step > 0 ? v * inv_step : v / p.step); }
    double trend_at(const double *x) const
    {
        double yj = m.beta[0];
        for (int k = 0; k < m.n_x; ++k) {
            double t = m.beta[k + 1] * x[k];
            yj = t + yj;
        }
        return yj;
    }
    int rows() const { return static_cast<int>(G.size() + cs.size()); }

    void setup()
    {
        if (p.step > 0) {
            const double r = std::round(1.0 / p.step);
            if (r >= 1 && std::fabs(r * p.step - 1.0) < 1e-12) inv_step = r;
        }
        R.resize(n, n);
        Rd.assign(static_cast<std::size_t>(n) * n, 0.0);
        std::vector<std::vector<double>> rw(n);
        for (int i = 0; i < n; ++i) rw[i] = m.row(i);
        for (int i = 0; i < n; ++i) {
            const double zero = 0.0;
            double sum = 0.0;
            for (int k = 0; k < m.n_x; ++k) sum = m.theta[k] * std::pow(zero, m.p) + sum;
            Rd[static_cast<std::size_t>(i) * n + i] = std::exp(-sum);
            R(i, i) = Rd[static_cast<std::size_t>(i) * n + i];
            for (int j = 0; j < i; ++j) {
                const double c = correlation(m, rw[i].data(), rw[j].data());
                Rd[static_cast<std::size_t>(i) * n + j] = Rd[static_cast<std::size_t>(j) * n + i] = c;
                R(i, j) = R(j, i) = c;
            }
        }
        trend.resize(n);
        trend_d.resize(n);
        for (int i = 0; i < n; ++i) trend(i) = trend_d[i] = trend_at(rw[i].data());
        grid_ok.assign(n, 1);
        movable.assign(n, 1);
        pinned.assign(n, 0);
        for (int i = 0; i < n; ++i) {
            if (!p.on_grid.empty()) grid_ok[i] = p.on_grid[i];
            if (!p.movable.empty()) movable[i] = p.movable[i];
        }
        if (p.step <= 0) std::fill(grid_ok.begin(), grid_ok.end(), 0);
        fixed_w = VecL::Zero(n);
        for (auto [i, v] : p.fixed) pinned[i] = 1, fixed_w(i) = v;
        for (int i = 0; i < n; ++i) {
            G.push_back(i);
            if (!pinned[i]) F.push_back(i);
        }
        tl.resize(n);
        for (int i = 0; i < n; ++i) tl[i] = p.tol * slope(p.target[i]);
        const ld fine = 0.01L * p.tol;
        for (const weight_condition &w : p.weights) {
            cond c;
            c.a.resize(n);
            for (int i = 0; i < n; ++i) c.a(i) = w.a[i];
            c.lo = w.lo, c.hi = w.hi;
            c.tol = std::max<ld>(fine, 0.5L * (w.hi - w.lo));
            c.exact_sum = w.exact_sum;
            c.what = w.what;
            cs.push_back(c);
        }
        for (std::size_t q = 0; q < p.outputs.size(); ++q) {
            const output_condition &o = p.outputs[q];
            cond c;
            c.a.resize(n);
            for (int i = 0; i < n; ++i) c.a(i) = correlation(m, o.x.data(), rw[i].data());
            const double tx = trend_at(o.x.data());
            c.lo = latent(o.lo) - tx, c.hi = latent(o.hi) - tx;
            c.tol = std::max<ld>(0.01L * tl[0], 0.5L * (c.hi - c.lo));
            c.output = static_cast<int>(q);
            c.what = o.what;
            cs.push_back(c);
        }
        const int nr = rows(), nf = static_cast<int>(F.size());
        M.resize(nr, nf);
        for (std::size_t g = 0; g < G.size(); ++g)
            for (int j = 0; j < nf; ++j) M(g, j) = R(G[g], F[j]) / tl[G[g]];
        for (std::size_t c = 0; c < cs.size(); ++c)
            for (int j = 0; j < nf; ++j) M(G.size() + c, j) = cs[c].a(F[j]) / cs[c].tol;
        qr.compute(M);
        const int d = std::max(0, nr - nf);
        MatL Qf = qr.householderQ();
        N = Qf.rightCols(d);
        P = MatL::Identity(d, d);
        std::vector<int> off;
        for (int i = 0; i < n; ++i)
            if (movable[i] && !grid_ok[i]) off.push_back(i);
        if (d > 0 && !off.empty()) {
            const MatL D = ny();
            MatL Do(d, static_cast<int>(off.size()));
            for (std::size_t j = 0; j < off.size(); ++j) Do.col(static_cast<int>(j)) = D.col(off[j]);
            Eigen::ColPivHouseholderQR<MatL> dq(Do);
            dq.setThreshold(1e-12L);
            const int rank = static_cast<int>(dq.rank());
            const MatL Qd = dq.householderQ();
            P = Qd.rightCols(d - rank);
        }
    }

    // The right-hand side for latent targets y.
    VecL rhs(const VecL &y) const
    {
        VecL b(rows());
        const VecL held = R * fixed_w;
        for (std::size_t g = 0; g < G.size(); ++g) {
            const int i = G[g];
            b(g) = (y(i) - trend(i) - held(i)) / tl[i];
        }
        for (std::size_t c = 0; c < cs.size(); ++c) b(G.size() + c) = (cs[c].mid() - cs[c].a.dot(fixed_w)) / cs[c].tol;
        return b;
    }
    // d (N' b) / d y(i): column of N' for the row of sample i (0 if none).
    MatL ny() const
    {
        MatL D = MatL::Zero(N.cols(), n);
        for (std::size_t g = 0; g < G.size(); ++g) D.col(G[g]) = N.row(g).transpose() / tl[G[g]];
        return D;
    }

    // Least change of the latent targets marked free (in output units) that
    // makes the unreachable part vanish, keeping the bounds.
    VecL continuous(VecL y, std::vector<char> free) const
    {
        if (N.cols() == 0 || std::none_of(free.begin(), free.end(), [](char c) { return c != 0; })) return y;
        const MatL D = ny();
        VecL unbounded = y;
        for (int round = 0; round < 30; ++round) {
            VecL wgt(n);
            for (int i = 0; i < n; ++i) {
                const double s = slope(output_of(static_cast<double>(y(i))));
                wgt(i) = free[i] ? static_cast<ld>(s * s) : 0.0L;
            }
            const VecL r = -(N.transpose() * rhs(y));
            const MatL Gm = D * wgt.asDiagonal() * D.transpose();
            VecL lam = Gm.completeOrthogonalDecomposition().solve(r);
            if ((Gm * lam - r).cwiseAbs().maxCoeff() > 1e-3L) {
                // Directions of very different reach (a held weight, met
                // through the samples' tight tolerances, next to an output
                // condition with a wide window) make Gm too badly scaled for
                // its rank to be seen: solve it equilibrated, and refine.
                VecL sc(Gm.rows());
                for (int c = 0; c < Gm.rows(); ++c) sc(c) = Gm(c, c) > 0 ? 1.0L / std::sqrt(Gm(c, c)) : 1.0L;
                const MatL Ge = sc.asDiagonal() * Gm * sc.asDiagonal();
                const Eigen::CompleteOrthogonalDecomposition<MatL> cod(Ge);
                lam = sc.asDiagonal() * cod.solve(sc.asDiagonal() * r);
                for (int it = 0; it < 3; ++it) {
                    const VecL e = r - Gm * lam;
                    if (e.cwiseAbs().maxCoeff() <= 1e-6L) break;
                    lam += sc.asDiagonal() * cod.solve(sc.asDiagonal() * e);
                }
            }
            y += wgt.asDiagonal() * (D.transpose() * lam);
            if (round == 0) unbounded = y;
            if (p.lo.empty() || round == 29) break;
            bool clipped = false;
            for (int i = 0; i < n; ++i) {
                const double v = output_of(static_cast<double>(y(i)));
                if (v < p.lo[i] || v > p.hi[i]) {
                    y(i) = latent(std::clamp(v, p.lo[i], p.hi[i]));
                    free[i] = 0;
                    clipped = true;
                }
            }
            if (!clipped) break;
        }
        // Bounds that cannot be kept together with the conditions give way.
        if ((N.transpose() * rhs(y)).cwiseAbs().maxCoeff() > 1e-3) return unbounded;
        return y;
    }

    // The unreachable part for targets y, as a multiple of what the lattice
    // search aims at (at most 1: every condition within its tolerance).
    ld residual(const VecL &y) const
    {
        const int q = static_cast<int>(P.cols());
        if (q == 0) return 0;
        const ld tolc = p.margin / std::sqrt(static_cast<ld>(q));
        return (P.transpose() * (N.transpose() * rhs(y))).cwiseAbs().maxCoeff() / tolc;
    }

    // Whole-step moves of grid targets found by one lattice search.
    struct moves {
        ld worst = 1e300L;                          // residual after them (see residual())
        std::vector<std::pair<int, long long>> by;  // sample, steps
    };
    void apply(const moves &mv, std::vector<long long> &k, VecL &y) const
    {
        for (auto [i, z] : mv.by) {
            k[i] += z;
            y(i) = latent(grid_value(k[i]));
        }
    }

    // After the reduction: a candidate from the rows that carry the target
    // (combined by Euclid's algorithm when none carries it once, then
    // brought near the lattice by nearest-plane rounding against the rows
    // that do not carry it), and the best candidate improved move by move
    // with those rows, in the largest-residual measure the search is judged
    // by (the reduction shortens the sum of squares, not the largest one).
    // best/best_worst/best_z are replaced only by a better candidate.
    static void improve(const fplll::ZZ_mat<mpz_t> &B, int nf, int q, long Dz, ld S, const VecL &r, const MatL &dq, ld tolc,
                        int &best, ld &best_worst, std::vector<long long> &best_z)
    {
        const int dim = nf + q + 1;
        std::vector<std::vector<ld>> zero_rows, carry;
        std::vector<long long> carry_c;
        for (int row = 0; row <= nf; ++row) {
            std::vector<ld> v(dim);
            for (int c = 0; c < dim; ++c) v[c] = static_cast<ld>(B[row][c].get_d());
            const ld e = v[dim - 1] / S;
            if (e == 0) {
                bool nz = false;
                for (int c = 0; c < dim && !nz; ++c) nz = v[c] != 0;
                if (nz) zero_rows.push_back(std::move(v));
            } else {
                carry.push_back(std::move(v));
                carry_c.push_back(std::llround(static_cast<double>(e)));
            }
        }
        if (carry.empty()) return;
        // Euclid on the target's coefficients.
        while (carry.size() > 1) {
            std::size_t m = 0;
            for (std::size_t i = 1; i < carry.size(); ++i)
                if (std::llabs(carry_c[i]) < std::llabs(carry_c[m])) m = i;
            std::vector<std::vector<ld>> nc;
            std::vector<long long> ncc;
            for (std::size_t i = 0; i < carry.size(); ++i) {
                if (i == m) continue;
                const long long f = carry_c[i] / carry_c[m];
                for (int c = 0; c < dim; ++c) carry[i][c] -= static_cast<ld>(f) * carry[m][c];
                carry_c[i] -= f * carry_c[m];
                if (carry_c[i] != 0) nc.push_back(carry[i]), ncc.push_back(carry_c[i]);
                else zero_rows.push_back(carry[i]);
            }
            nc.push_back(carry[m]), ncc.push_back(carry_c[m]);
            carry = std::move(nc), carry_c = std::move(ncc);
        }
        if (std::llabs(carry_c[0]) != 1) return;
        std::vector<ld> t = carry[0];
        if (carry_c[0] < 0)
            for (ld &x : t) x = -x;
        // Nearest-plane rounding against the rows without the target.
        const int nz = static_cast<int>(zero_rows.size());
        std::vector<std::vector<ld>> gs(nz);
        std::vector<ld> gn(nz, 0);
        for (int i = 0; i < nz; ++i) {
            gs[i] = zero_rows[i];
            for (int j = 0; j < i; ++j) {
                if (gn[j] == 0) continue;
                ld d = 0;
                for (int c = 0; c < dim; ++c) d += zero_rows[i][c] * gs[j][c];
                const ld mu = d / gn[j];
                for (int c = 0; c < dim; ++c) gs[i][c] -= mu * gs[j][c];
            }
            for (int c = 0; c < dim; ++c) gn[i] += gs[i][c] * gs[i][c];
            if (gn[i] < 1e-9L * (1 + gn[i])) gn[i] = 0;
        }
        for (int i = nz - 1; i >= 0; --i) {
            if (gn[i] == 0) continue;
            ld d = 0;
            for (int c = 0; c < dim; ++c) d += t[c] * gs[i][c];
            const ld f = std::round(d / gn[i]);
            if (f != 0)
                for (int c = 0; c < dim; ++c) t[c] -= f * zero_rows[i][c];
        }
        // Moves in whole steps: the target's own columns are multiples of Dz.
        auto steps_of = [&](const std::vector<ld> &v, std::vector<long long> &z) {
            z.assign(nf, 0);
            for (int j = 0; j < nf; ++j) {
                const ld u = v[j] / static_cast<ld>(Dz);
                if (std::fabs(u - std::round(u)) > 1e-6L) return false;
                z[j] = std::llround(static_cast<double>(u));
            }
            return true;
        };
        auto worst_of = [&](const std::vector<long long> &z, VecL &rc) {
            rc = r;
            for (int j = 0; j < nf; ++j)
                if (z[j]) rc -= dq.col(j) * static_cast<ld>(z[j]);
            return rc.cwiseAbs().maxCoeff() / tolc;
        };
        VecL rc;
        std::vector<long long> z;
        if (steps_of(t, z)) {
            for (long long &x : z) x = -x;
            const ld w = worst_of(z, rc);
            if (w < best_worst) best_worst = w, best = std::max(best, 0), best_z = z;
        }
        if (best < 0) return;
        // Move by move: add or take away a row without the target while the
        // largest residual falls.
        std::vector<std::vector<long long>> u;
        std::vector<VecL> eff;
        for (const std::vector<ld> &v : zero_rows) {
            std::vector<long long> uz;
            if (!steps_of(v, uz)) continue;
            VecL e = VecL::Zero(q);
            for (int j = 0; j < nf; ++j)
                if (uz[j]) e += dq.col(j) * static_cast<ld>(uz[j]);
            u.push_back(std::move(uz)), eff.push_back(std::move(e));
        }
        z = best_z;
        ld cur = worst_of(z, rc);
        for (int pass = 0; pass < 50; ++pass) {
            bool better = false;
            for (std::size_t b = 0; b < u.size(); ++b)
                for (int sg = -1; sg <= 1; sg += 2) {
                    const VecL rn = rc - eff[b] * static_cast<ld>(sg);
                    const ld w = rn.cwiseAbs().maxCoeff() / tolc;
                    if (w < cur) {
                        cur = w, rc = rn, better = true;
                        for (int j = 0; j < nf; ++j) z[j] += sg * u[b][j];
                    }
                }
            if (!better) break;
        }
        if (cur < best_worst) best_worst = cur, best_z = z;
    }

    // Whole-step moves of a subset of the grid targets that make the
    // unreachable part small: the best the search finds, whether or not it
    // is within the tolerance.
    moves lattice(const std::vector<long long> &k, const VecL &y, std::uint64_t seed, int block)
    {
        moves out;
        const int q = static_cast<int>(P.cols());
        if (q == 0) return out.worst = 0, out;
        const VecL r = -(P.transpose() * (N.transpose() * rhs(y)));
        const ld tolc = p.margin / std::sqrt(static_cast<ld>(q));
        if (r.cwiseAbs().maxCoeff() <= tolc) return out.worst = r.cwiseAbs().maxCoeff() / tolc, out;

        std::vector<int> pool;
        for (int i = 0; i < n; ++i)
            if (grid_ok[i] && movable[i]) pool.push_back(i);
        rng g(seed);
        for (int i = static_cast<int>(pool.size()) - 1; i > 0; --i) std::swap(pool[i], pool[g.below(i + 1)]);
        const int nf = std::min<int>(p.free_count, static_cast<int>(pool.size()));
        std::vector<int> J(pool.begin(), pool.begin() + nf);
        std::sort(J.begin(), J.end());

        const MatL D = P.transpose() * ny();
        MatL dq(q, nf);
        for (int j = 0; j < nf; ++j) {
            const int i = J[j];
            const ld dy = static_cast<ld>(latent(grid_value(k[i] + 1))) - static_cast<ld>(latent(grid_value(k[i])));
            dq.col(j) = D.col(i) * dy;
        }
        const ld S = 65536.0L;
        const long Dz = std::max<long>(1, std::lround(static_cast<double>(S / std::sqrt(static_cast<ld>(nf)))));
        const int dim = nf + q + 1;
        fplll::ZZ_mat<mpz_t> B(nf + 1, dim);
        auto put = [&](int row, int col, ld v) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "%.0Lf", std::round(v));
            mpz_set_str(B[row][col].get_data(), buf, 10);
        };
        for (int j = 0; j < nf; ++j) {
            B[j][j] = Dz;
            for (int c = 0; c < q; ++c) put(j, nf + c, S * dq(c, j) / tolc);
        }
        for (int c = 0; c < q; ++c) put(nf, nf + c, S * r(c) / tolc);
        B[nf][dim - 1] = static_cast<long>(S);
        // KRIGEVAL_DATAGEN_TRACE set: progress of the reductions on stderr.
        const bool trace = std::getenv("KRIGEVAL_DATAGEN_TRACE") != nullptr;
        if (trace) std::fprintf(stderr, "lattice: %d targets, %d conditions, residual %g\n", nf, q, (double)(r.cwiseAbs().maxCoeff() / tolc));
        // Safe from several threads at once: the reduction's floating-point
        // fallbacks keep their precision per thread (the multiple-precision
        // library's default precision is thread-local), block reduction
        // without pruning uses no random numbers, and the one piece of shared
        // state, the library's built-in parallel enumeration (which runs on a
        // process-wide thread pool), is switched off once, before the first
        // reduction, for the library's own per-object enumeration.
        static const bool own_enumeration = (fplll::set_external_enumerator(nullptr), true);
        (void)own_enumeration;
        // The default floating-point type of the block reduction can lose
        // too much precision on badly scaled embeddings (the library then
        // throws); such a basis is reduced again from the start, the block
        // reduction in 160-bit multiple precision, and if that fails too
        // this attempt is lost.
        const fplll::ZZ_mat<mpz_t> unreduced = B;
        auto reduce = [&](fplll::FloatType ft, int precision) {
            fplll::lll_reduction(B);
            if (trace) std::fprintf(stderr, "lattice: reduced\n");
            if (block > 2) fplll::bkz_reduction(B, block, fplll::BKZ_DEFAULT, ft, precision);
            if (trace) std::fprintf(stderr, "lattice: block reduced\n");
        };
        try {
            reduce(fplll::FT_DEFAULT, 0);
        } catch (const std::exception &e) {
            if (trace) std::fprintf(stderr, "lattice: %s; again in multiple precision\n", e.what());
            B = unreduced;
            try {
                reduce(fplll::FT_MPFR, 160);
            } catch (const std::exception &) {
                return out;  // no moves: this attempt is lost
            }
        }

        int best = -1;
        ld best_worst = 1e300L;
        std::vector<long long> best_z;
        const std::vector<std::vector<long long>> found = embedded_moves(B, nf, static_cast<long>(S), Dz);
        for (std::size_t cand = 0; cand < found.size(); ++cand) {
            // The rows carry the target with the sign that takes it away.
            std::vector<long long> z(nf);
            for (int j = 0; j < nf; ++j) z[j] = -found[cand][j];
            VecL rc = r;
            for (int j = 0; j < nf; ++j) rc -= dq.col(j) * static_cast<ld>(z[j]);
            const ld worst = rc.cwiseAbs().maxCoeff() / tolc;
            if (worst < best_worst) best_worst = worst, best = static_cast<int>(cand), best_z = z;
        }
        // Only a search that the reduced rows alone leave outside its
        // tolerance is improved further: the rows' own candidate takes the
        // fewest and smallest moves, which the weights' polish needs.
        if (best < 0 || best_worst > 1.0L) improve(B, nf, q, Dz, S, r, dq, tolc, best, best_worst, best_z);
        if (best < 0 || best_worst > 1.0L) {
            report.push_back(fmt("  lattice of %g targets, %g conditions: best residual %.3g of its tolerance", nf, q,
                                 best < 0 ? -1.0 : static_cast<double>(best_worst)));
            if (best < 0) return out;
        }
        long long moved = 0, largest = 0;
        out.worst = best_worst;
        for (int j = 0; j < nf; ++j) {
            if (best_z[j] == 0) continue;
            out.by.emplace_back(J[j], best_z[j]);
            ++moved;
            largest = std::max(largest, std::llabs(best_z[j]));
        }
        if (best_worst <= 1.0L)
            report.push_back(fmt("  lattice of %g targets, %g conditions: %g moved", nf, q, static_cast<double>(moved)) +
                             fmt(", at most %g steps", static_cast<double>(largest)));
        return out;
    }

    // Least-squares weights for targets y (the held ones at their values).
    VecL weights(const VecL &y) const
    {
        const VecL b = rhs(y);
        VecL wf = qr.solve(b);
        wf += qr.solve(b - M * wf);
        VecL w = fixed_w;
        for (std::size_t j = 0; j < F.size(); ++j) w(F[j]) = wf(j);
        return w;
    }

    model_record with(const std::vector<double> &w) const
    {
        model_record r = m;
        r.nused = n;
        r.pcoef = w;
        return r;
    }
    // naive_predict at every sample, from the stored correlations (the same
    // operations in the same order).
    std::vector<double> predict_samples(const std::vector<double> &w) const
    {
        std::vector<double> wv(n), out(n);
        for (int j = 0; j < n; ++j) {
            double f = 1.0 - m.evp;
            wv[j] = f * w[j];
        }
        for (int i = 0; i < n; ++i) {
            const double *ri = &Rd[static_cast<std::size_t>(i) * n];
            double yj = trend_d[i];
            for (int j = 0; j < n; ++j) {
                const double term = ri[j] * wv[j];
                yj = term + yj;
            }
            out[i] = log_out ? std::exp(yj) + m.offset : yj;
        }
        return out;
    }
    double predict_at(const std::vector<double> &w, const std::vector<double> &x) const
    {
        const model_record r = with(w);
        return naive_predict(r, x.data());
    }
    static double unit15(double v)
    {
        if (v == 0) return 1e-15;
        return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14);
    }
};

}  // namespace

result fit(const problem &p)
{
    if (const char *dir = std::getenv("KRIGEVAL_LATTICE_SAVE")) {
        char name[64];
        std::snprintf(name, sizeof name, "/model%02d_%llx.bin", p.model.model, static_cast<unsigned long long>(p.seed));
        save_problem(p, dir + std::string(name));
    }
    result res;
    solver s(p);
    const int n = s.n;
    s.setup();
    const int q = static_cast<int>(s.N.cols());

    VecL y(n);
    for (int i = 0; i < n; ++i) y(i) = s.latent(p.target[i]);
    std::vector<long long> k(n, 0);

    // Off-grid targets move continuously and absorb what the grid leaves.
    std::vector<char> off_grid(n, 0);
    for (int i = 0; i < n; ++i) off_grid[i] = s.movable[i] && !s.grid_ok[i];

    bool lattice_ok = true;
    const int passes = s.log_out ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        y = s.continuous(y, s.movable);
        for (int i = 0; i < n; ++i)
            if (s.grid_ok[i]) {
                k[i] = s.grid_index(s.output_of(static_cast<double>(y(i))));
                y(i) = s.latent(s.grid_value(k[i]));
            }
        y = s.continuous(y, off_grid);
        // The best moves of every attempt are kept, so that a search that
        // misses its tolerance still leaves the targets as close as it got.
        // On a log scale a move of several steps changes the latent target
        // by not quite that many times one step, so the residual is taken
        // afresh after the moves, and what remains is searched again.
        // Moves that the search itself finds within the tolerance (its
        // linear measure) are taken as they are, even when the residual
        // taken afresh is not quite within it: the weights' polish and the
        // final checks decide.  Only what is then still outside is searched
        // again, and a later round is kept only when it lowers the residual.
        ld now = s.residual(y);
        bool met = now <= 1.0L;
        for (int round = 0; round < 3 && now > 1.0L; ++round) {
            solver::moves best;
            best.worst = now;
            for (int a = 0; a < p.attempts && best.worst > 1.0L; ++a) {
                const std::uint64_t seed = p.seed * 7919 + static_cast<std::uint64_t>(a) + 1000ull * pass + 100000ull * round;
                solver::moves mv = s.lattice(k, y, seed, p.block_size + 2 * a);
                if (mv.worst < best.worst) best = std::move(mv);
            }
            if (best.by.empty()) break;
            std::vector<long long> k1 = k;
            VecL y1 = y;
            s.apply(best, k1, y1);
            y1 = s.continuous(y1, off_grid);
            const ld after = s.residual(y1);
            const bool found = best.worst <= 1.0L;
            if (after >= now && !(found && !met)) break;
            k = std::move(k1), y = std::move(y1), now = after;
            met = met || found;
        }
        lattice_ok = met || now <= 1.0L;
    }

    // Weights, rounded and polished against the library's prediction: each
    // round solves the same least-squares system for the errors left.
    const VecL w0 = s.weights(y), &wy = w0;
    std::vector<double> pc(n);
    for (int i = 0; i < n; ++i) pc[i] = s.pinned[i] ? p.fixed.at(i) : round15(static_cast<double>(w0(i)));
    std::vector<double> want(n);
    for (int i = 0; i < n; ++i) want[i] = s.grid_ok[i] ? s.grid_value(k[i]) : s.output_of(static_cast<double>(y(i)));
    for (int it = 0; it < 4; ++it) {
        const std::vector<double> out = s.predict_samples(pc);
        VecL yt = y;
        double worst = 0;
        for (int i = 0; i < n; ++i) {
            // Aim the system at the grid value plus the error still made.
            yt(i) = y(i) - (static_cast<ld>(s.latent(out[i])) - y(i));
            if (s.grid_ok[i]) worst = std::max(worst, std::fabs(out[i] - want[i]));
        }
        if (worst < 0.05 * p.tol) break;
        VecL cur(n);
        for (int i = 0; i < n; ++i) cur(i) = pc[i];
        const VecL w1 = s.weights(yt);
        // w1 reproduces y plus the error relative to the current weights' own
        // reproduction: move the current weights by the difference.
        for (int i = 0; i < n; ++i)
            if (!s.pinned[i]) pc[i] = round15(static_cast<double>(cur(i) + (w1(i) - wy(i))));
    }

    // Exact sums and outputs at other inputs: the last digits of unpinned
    // weights, one weight per condition and sweep.
    std::vector<char> used = s.pinned;
    auto cond_value = [&](const cond &c) -> ld {
        if (c.output >= 0)
            return static_cast<ld>(s.latent(s.predict_at(pc, p.outputs[c.output].x))) -
                   static_cast<ld>(s.trend_at(p.outputs[c.output].x.data()));
        if (c.exact_sum) {
            std::vector<double> t(n);
            for (int i = 0; i < n; ++i) t[i] = static_cast<double>(c.a(i)) * pc[i];
            return compensated_sum(t);
        }
        ld v = 0;
        for (int i = 0; i < n; ++i) v += c.a(i) * pc[i];
        return v;
    };
    // Without a grid the outputs at the samples leave the weights free
    // below their tolerance: first move many small weights together, in
    // whole units of their last digit, so that every condition comes to its
    // midpoint at once (the rounding of each weight to 15 digits leaves the
    // conditions on many weights, such as sums, far outside narrow windows,
    // and one weight at a time would undo the conditions already met).
    if (std::none_of(s.grid_ok.begin(), s.grid_ok.end(), [](char c) { return c != 0; }) && !s.cs.empty()) {
        // The weights whose last digit moves the conditions least (relative
        // to their tolerances): rounding their moves to whole units then
        // costs little.
        std::vector<int> cand;
        std::vector<double> reach(n, 0.0);
        for (int i = 0; i < n; ++i) {
            if (s.pinned[i] || pc[i] == 0) continue;
            cand.push_back(i);
            for (const cond &c : s.cs)
                reach[i] = std::max(reach[i], static_cast<double>(std::fabs(c.a(i)) / c.tol) * solver::unit15(pc[i]));
        }
        std::stable_sort(cand.begin(), cand.end(), [&](int a, int b) { return reach[a] < reach[b]; });
        const int qc = static_cast<int>(s.cs.size());
        cand.resize(std::min<std::size_t>(cand.size(), static_cast<std::size_t>(std::max(4 * qc, 64))));
        const int kc = static_cast<int>(cand.size());
        for (int round = 0; round < 3 && kc >= qc; ++round) {
            VecL need(qc);
            bool all_in = true;
            for (int c = 0; c < qc; ++c) {
                const cond &cd = s.cs[c];
                const ld v = cond_value(cd);
                const ld inner = 0.25L * (cd.hi - cd.lo);
                if (v < cd.lo + inner || v > cd.hi - inner) all_in = false;
                need(c) = (cd.mid() - v) / cd.tol;
            }
            if (all_in) break;
            MatL A(qc, kc);
            for (int c = 0; c < qc; ++c)
                for (int j = 0; j < kc; ++j)
                    A(c, j) = s.cs[c].a(cand[j]) * static_cast<ld>(solver::unit15(pc[cand[j]])) / s.cs[c].tol;
            // Least units moved: z = A' (A A')^-1 need.
            const MatL AAt = A * A.transpose();
            const VecL z = A.transpose() * AAt.completeOrthogonalDecomposition().solve(need);
            bool moved = false;
            for (int j = 0; j < kc; ++j) {
                const ld steps = std::round(z(j));
                if (steps == 0) continue;
                pc[cand[j]] = round15(pc[cand[j]] + static_cast<double>(steps * static_cast<ld>(solver::unit15(pc[cand[j]]))));
                moved = true;
            }
            if (!moved) break;
        }
    }
    for (int sweep = 0; sweep < 3; ++sweep) {
        bool changed = false;
        for (const cond &c : s.cs) {
            const ld v = cond_value(c);
            const ld inner = 0.25L * (c.hi - c.lo);
            if (v >= c.lo + inner && v <= c.hi - inner) continue;
            const ld need = c.mid() - v;
            int pick = -1;
            double pick_unit = 0;
            for (int i = 0; i < n; ++i) {
                if (used[i] || c.a(i) == 0) continue;
                const double u = solver::unit15(pc[i]) * static_cast<double>(std::fabs(c.a(i)));
                if (static_cast<double>(std::fabs(need)) / u > 500) continue;
                if (pick < 0 || u < pick_unit) pick = i, pick_unit = u;
            }
            if (pick < 0) continue;
            const double u = solver::unit15(pc[pick]);
            const long long steps = std::llround(static_cast<double>(need / (c.a(pick) * u)));
            if (steps == 0) continue;
            pc[pick] = round15(pc[pick] + static_cast<double>(steps) * u);
            used[pick] = 1;
            changed = true;
        }
        if (!changed) break;
    }

    res.pcoef = pc;
    res.outputs = s.predict_samples(pc);
    res.grid = want;
    res.ok = lattice_ok;
    for (int i = 0; i < n; ++i) {
        res.worst_move = std::max(res.worst_move, std::fabs(want[i] - p.target[i]));
        if (!s.grid_ok[i]) continue;
        const double dist = std::fabs(res.outputs[i] - want[i]);
        res.worst_grid = std::max(res.worst_grid, dist);
        if (dist > p.tol) res.ok = false;
    }
    int missed = 0;
    for (const cond &c : s.cs) {
        const ld v = cond_value(c);
        bool ok;
        if (c.output >= 0) {
            const double o = s.predict_at(pc, p.outputs[c.output].x);
            ok = o >= p.outputs[c.output].lo && o <= p.outputs[c.output].hi;
        } else {
            ok = v >= c.lo && v <= c.hi;
        }
        if (!ok) {
            ++missed;
            res.ok = false;
            s.report.push_back("  not met: " + c.what + fmt(" (value %.17g, wanted %.17g to %.17g)", static_cast<double>(v),
                                                              static_cast<double>(c.lo), static_cast<double>(c.hi)));
        }
    }
    res.report.push_back(fmt("lattice fit: %g unreachable directions, worst grid distance %.3g, largest target move %.3g", q,
                             res.worst_grid, res.worst_move) +
                         (res.ok ? "" : fmt(", %g conditions missed", missed)));
    for (std::string &l : s.report) res.report.push_back(l);
    return res;
}

}  // namespace datagen::lattice
