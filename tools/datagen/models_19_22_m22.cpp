#include "models_19_22_m22.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>
#include <tuple>

#include <fplll.h>

#include "digit_moves.h"
#include "lattice_embedding.h"
#include "lattice_fit.h"
#include "limit_sides.h"
#include "models_19_22_bits.h"
#include "models_19_22_levels.h"
#include "models_19_22_pairs.h"
#include "models_19_22_walk_end.h"
#include "models_23_38_minimax.h"
#include "models_23_38_ranged.h"
#include "models_23_38_settle.h"
#include "widest_margin.h"

namespace datagen::m22 {

namespace {

// A sample stated to the bit (0-based) and its value.
struct stated_value {
    int i;
    double v;
};
// Besides sample 313, the samples within 1.0 of the limit (0-based).
const int near_limit[] = {1, 116, 323, 357, 380, 399, 483};

double grid5(double v) { return std::nearbyint(v * 1e5) / 1e5; }

// The record with one more sample far from every input, whose weight is
// minus the stated exact sum: the last-digit settle holds the sum of all
// weights near zero, and so the real weights' sum at the stated value; the
// far sample's term is exactly 0 at every input of interest.
model_record with_offset_sample(const model_record &r, double total)
{
    model_record e = r;
    e.n_s = e.nused = r.n_s + 1;
    e.s.assign(static_cast<std::size_t>(r.n_x) * e.n_s, 0.0);
    for (int k = 0; k < r.n_x; ++k) {
        for (int i = 0; i < r.n_s; ++i) e.s[static_cast<std::size_t>(k) * e.n_s + i] = r.sample(i, k);
        e.s[static_cast<std::size_t>(k) * e.n_s + r.n_s] = 1e6;
    }
    e.pcoef = r.pcoef;
    e.pcoef.push_back(-total);
    return e;
}

// Block sizes of the grid reduction's BKZ: the small one first, the larger
// one again when the grid stage leaves a value at the edge of its
// tolerance (7.91e-11): within 7.8e-11 the settle that follows takes every
// value back within 7.5e-11, and the larger reduction costs some 40 s.
const int grid_block = 12, grid_block_retry = 20;
const double grid_edge = 7.8e-11;

// Grid values of the samples chosen so that the values stay reachable: the
// weights that give the values y are R^-1 (y - trend), and the stated
// weights and the rows (exact sum, outputs at the designs) hold exactly
// when y lies on the affine set V of values reachable with them.  With Q an
// orthonormal basis of the directions across V (the span of R^-1 times the
// stated weights' unit vectors and the rows), y lies on V when
// Q^T (y - y0) = 0 for a point y0 of V.  The grid values are the nearest
// ones to y0 moved by whole steps chosen by a lattice reduction so that
// Q^T (y - y0) is small; the weights then follow by the least change, which
// moves the values by Q times what is left.  The embedding measures the
// steps themselves and Q^T (y - y0) in units of 1e-10; the reduction (LLL,
// then small blocks) finds steps of a few units at a few samples, which
// move the weights by well under one, so the weights stay in their bands.
//
// Besides the best, the reduced basis gives other choices nearly as good:
// the best moved by one of the basis vectors that leave the embedding's
// last column at 0 (whole steps whose effect across V is small).  They
// lead to other weights, whose terms round differently at the designs far
// out; the nearest of them across V are kept as alternatives.
struct grid_choice {
    std::vector<double> y;      // the values at the samples
    double across = 0;          // |Q^T (y - y0)| left
    std::vector<grid_choice> others;  // the alternatives, nearest first
};

grid_choice choose_grid(const Eigen::MatrixXd &R, const std::vector<double> &y0, const std::vector<char> &movable,
                        const std::vector<double> &held_value, const Eigen::MatrixXd &across_dirs, int count, int block,
                        int alternatives, std::vector<std::string> &report)
{
    const int n = static_cast<int>(R.rows());
    const int q = static_cast<int>(across_dirs.cols());
    char line[200];
    // Orthonormal directions across V.
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(across_dirs);
    const Eigen::MatrixXd Q = qr.householderQ() * Eigen::MatrixXd::Identity(n, q);
    std::vector<long long> n0(n);
    Eigen::VectorXd g0(n);
    for (int i = 0; i < n; ++i) {
        const double y = movable[i] ? grid5(y0[i]) : held_value[i];
        n0[i] = std::llround(y0[i] * 1e5);
        g0(i) = static_cast<double>(static_cast<long double>(y) - static_cast<long double>(y0[i]));
    }
    const Eigen::VectorXd z0 = Q.transpose() * g0;
    // The movable samples that move across V the most.
    std::vector<int> pool;
    for (int i = 0; i < n; ++i)
        if (movable[i]) pool.push_back(i);
    std::stable_sort(pool.begin(), pool.end(), [&](int a, int b) { return Q.row(a).squaredNorm() > Q.row(b).squaredNorm(); });
    const int nf = std::min<int>(count, static_cast<int>(pool.size()));
    std::vector<int> J(pool.begin(), pool.begin() + nf);
    std::sort(J.begin(), J.end());
    const long double S = 65536.0L, tolz = 1e-10L;
    const long Dz = std::max<long>(1, std::lround(static_cast<double>(S / std::sqrt(static_cast<long double>(nf)))));
    const int dim = nf + q + 1;
    fplll::ZZ_mat<mpz_t> B(nf + 1, dim);
    auto put = [&](int row, int col, long double v) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%.0Lf", std::round(v));
        mpz_set_str(B[row][col].get_data(), buf, 10);
    };
    for (int j = 0; j < nf; ++j) {
        B[j][j] = Dz;
        for (int c = 0; c < q; ++c) put(j, nf + c, S * 1e-5L * static_cast<long double>(Q(J[j], c)) / tolz);
    }
    for (int c = 0; c < q; ++c) put(nf, nf + c, S * static_cast<long double>(z0(c)) / tolz);
    B[nf][dim - 1] = static_cast<long>(S);
    static const bool own_enumeration = (fplll::set_external_enumerator(nullptr), true);
    (void)own_enumeration;
    grid_choice out;
    out.y.resize(n);
    for (int i = 0; i < n; ++i) out.y[i] = movable[i] ? static_cast<double>(n0[i]) / 1e5 : held_value[i];
    out.across = z0.norm();
    try {
        fplll::lll_reduction(B);
        fplll::bkz_reduction(B, block, fplll::BKZ_DEFAULT, fplll::FT_DEFAULT, 0);
    } catch (const std::exception &) {
        report.push_back("model 22: the grid reduction failed");
        return out;
    }
    double best = z0.norm();
    std::vector<long long> best_d(nf, 0);
    for (const std::vector<long long> &d : lattice::embedded_moves(B, nf, static_cast<long>(S), Dz)) {
        Eigen::VectorXd z = z0;
        for (int j = 0; j < nf; ++j) z += Q.row(J[j]).transpose() * (1e-5 * static_cast<double>(d[j]));
        if (z.norm() < best) best = z.norm(), best_d = d;
    }
    long long most = 0, moved = 0;
    for (int j = 0; j < nf; ++j) {
        out.y[J[j]] = static_cast<double>(n0[J[j]] + best_d[j]) / 1e5;
        most = std::max(most, std::llabs(best_d[j])), moved += best_d[j] != 0;
    }
    out.across = best;
    // The alternatives: the best moved by each basis vector (either sign)
    // whose last column is 0, the nearest across V first.
    std::vector<std::pair<double, std::vector<long long>>> alt;
    for (int row = 0; row < B.get_rows() && alternatives > 0; ++row) {
        if (B[row][dim - 1].get_si() != 0) continue;
        std::vector<long long> step(nf);
        bool whole = true;
        for (int j = 0; j < nf; ++j) {
            const long v = B[row][j].get_si();
            whole = whole && v % Dz == 0;
            step[j] = v / Dz;
        }
        if (!whole || std::all_of(step.begin(), step.end(), [](long long v) { return v == 0; })) continue;
        for (int sgn = -1; sgn <= 1; sgn += 2) {
            std::vector<long long> d = best_d;
            Eigen::VectorXd z = z0;
            for (int j = 0; j < nf; ++j) {
                d[j] += sgn * step[j];
                z += Q.row(J[j]).transpose() * (1e-5 * static_cast<double>(d[j]));
            }
            alt.push_back({z.norm(), std::move(d)});
        }
    }
    std::sort(alt.begin(), alt.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (int a = 0; a < alternatives && a < static_cast<int>(alt.size()); ++a) {
        grid_choice g;
        g.y = out.y;
        for (int j = 0; j < nf; ++j) g.y[J[j]] = static_cast<double>(n0[J[j]] + alt[a].second[j]) / 1e5;
        g.across = alt[a].first;
        out.others.push_back(std::move(g));
    }
    std::snprintf(line, sizeof line,
                  "model 22: grid values by %d samples' steps: %lld moved, at most %lld steps; across the reachable set %.3g (from %.3g)",
                  nf, moved, most, best, z0.norm());
    report.push_back(line);
    return out;
}

// The designs far out (2 and -1): every term there is tiny and the sum
// stays in one binade from the trend on, so the library's value is the
// trend plus each term rounded to the unit of that binade.  The exact sum
// of the terms is held at the stated value by the weights; what the
// library's value lacks is a whole number of units of the rounding errors,
// and only terms carried across a rounding boundary change it, one unit
// each.  The last digit of a weight moves no term that far, so the terms
// to carry are moved by a few 1e-9 of their weights, and every other
// weight takes up what that does to the values at the samples.
//
// Which terms to carry is chosen one at a time, the cheapest first (the
// least move of its weight): a term joins when the conditions still hold
// with room to spare, which a linear programme of widest margin decides.
// Its conditions: every value at a sample within its window (those stated
// to the bit where they are), the weights' sum and the sum of their
// magnitudes where they are, the values at the nearer designs at their
// stated values; each term at a far design in its rounding cell (not
// nearer its edges than a margin), the carried ones in the next cell.  Its
// solution is rounded to 15 digits in two steps: the weights of 1000 and
// above (whose last digit is coarser) first, the others then solved again
// around them, so that the rounding takes up only part of the margin; and
// what the library's own roundings then leave beyond their aim (values at
// samples, nearer designs) is aimed inwards by as much and solved again.
struct far_problem {
    const std::vector<std::vector<double>> *Cs = nullptr;  // per sample: its correlations with the samples
    std::vector<std::vector<double>> corr;                 // per far design: the correlations
    std::vector<double> want;                              // and its stated value
    std::vector<std::vector<double>> held;                 // correlations of the nearer designs
    std::vector<double> held_want;                         // and their stated values
    double held_tol = 3e-12;   // how near them the exact values are taken
    double held_aim = 8;       // where the library's values are aimed at, in units
    double beta = 0;
    std::vector<char> pinned, stated;
    double window = 5.5e-11;   // the values at the samples within this of their grid values
    double margin = 0.01;      // of a term from the edges of its rounding cell, in units
    double room = 0.7;         // the margin wanted, in units of the conditions' scales
    double row_tol = 1e-11;    // of the two sums
    double reach = 1e-6;       // the most a weight moves
    int tries = 40;            // terms tried
    // Where the values at the samples are aimed at, in the library's
    // arithmetic, and where they must end (within the tolerance that the
    // last-digit settle keeps, with room for the walks that follow).
    double aim_window = 6e-11, final_window = 7e-11;
    int repairs = 12;             // rounds of narrowed windows for those beyond the aim
};

// The library's value for the correlations c and the weights w: the trend,
// then each term c[i] w[i] added in sample order, bit for bit.
double sum_of_terms(const std::vector<double> &c, const std::vector<double> &w, double beta)
{
    double y = beta;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double t = c[i] * w[i];
        y = t + y;
    }
    return y;
}

std::string far_carries(const far_problem &fp, std::vector<double> &w)
{
    const int n = static_cast<int>(w.size()), nd = static_cast<int>(fp.want.size());
    auto ulp = [](double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); };
    char line[300];
    // Units off at each far design, and whether its sum stays in the binade
    // of its stated value.
    std::vector<long> need(nd);
    for (int e = 0; e < nd; ++e) {
        const double u = ulp(fp.want[e]);
        double y = fp.beta;
        bool one_binade = ulp(y) == u;
        for (int i = 0; i < n; ++i) {
            const double t = fp.corr[e][i] * w[i];
            y = t + y;
            one_binade = one_binade && ulp(y) == u;
        }
        if (!one_binade) return "model 22: a far design's sum leaves the binade of its value: not carried";
        need[e] = std::lround((fp.want[e] - y) / u);
    }
    // Where each term lies in its rounding cell, in units (-0.5 to 0.5).
    auto place = [&](int e, int k) {
        const double t = fp.corr[e][k] * w[k] / ulp(fp.want[e]);
        return t - std::nearbyint(t);
    };
    // The moves of weight k that keep its term at each far design in its
    // cell, or carry it one cell in the direction dir[e].
    auto interval = [&](int k, const std::vector<int> &dir, double &lo, double &hi) {
        lo = -fp.reach, hi = fp.reach;
        for (int e = 0; e < nd; ++e) {
            const double c = fp.corr[e][k], u = ulp(fp.want[e]), f = place(e, k);
            if (!(c > 0)) continue;
            double a, b;
            if (dir[e] > 0) {
                a = (0.5 - f + fp.margin) * u / c, b = (1.5 - f - fp.margin) * u / c;
            } else if (dir[e] < 0) {
                a = (-1.5 - f + fp.margin) * u / c, b = (-0.5 - f - fp.margin) * u / c;
            } else {
                // A term already within the margin of an edge may stay.
                a = std::min((-0.5 - f + fp.margin) * u / c, -1e-13), b = std::max((0.5 - f - fp.margin) * u / c, 1e-13);
            }
            lo = std::max(lo, a), hi = std::min(hi, b);
        }
    };
    std::vector<int> free_w;
    for (int k = 0; k < n; ++k)
        if (!fp.pinned[k]) free_w.push_back(k);
    const int nf = static_cast<int>(free_w.size());
    // Weights in units of 1e-9, values in units of 1e-11.
    const double sx = 1e-9, su = 1e-11;
    const int q = 2 + static_cast<int>(fp.held.size());
    margin_problem mp;
    mp.A.resize(n + q, nf);
    for (int a = 0; a < nf; ++a) {
        const int k = free_w[a];
        for (int i = 0; i < n; ++i) mp.A(i, a) = (*fp.Cs)[i][k];
        mp.A(n, a) = 1;
        mp.A(n + 1, a) = w[k] > 0 ? 1 : -1;
        for (std::size_t b = 0; b < fp.held.size(); ++b) mp.A(n + 2 + b, a) = fp.held[b][k];
    }
    mp.A *= sx / su;
    mp.lo.resize(n + q), mp.hi.resize(n + q), mp.h.resize(n + q);
    for (int i = 0; i < n; ++i) {
        const double y = sum_of_terms((*fp.Cs)[i], w, fp.beta);
        if (fp.stated[i]) {
            mp.lo(i) = -1e-12, mp.hi(i) = 1e-12, mp.h(i) = 0.1;
        } else {
            // (A value already beyond the window may stay where it is.)
            const double g = grid5(y);
            mp.lo(i) = std::min(-3e-12, g - fp.window - y), mp.hi(i) = std::max(3e-12, g + fp.window - y), mp.h(i) = 1;
        }
    }
    for (int e = 0; e < q; ++e) mp.lo(n + e) = -fp.row_tol, mp.hi(n + e) = fp.row_tol, mp.h(n + e) = fp.row_tol / su;
    // The nearer designs are moved towards their stated values.
    for (std::size_t b = 0; b < fp.held.size(); ++b) {
        const double to = fp.held_want[b] - sum_of_terms(fp.held[b], w, fp.beta);
        mp.lo(n + 2 + b) = to - fp.held_tol, mp.hi(n + 2 + b) = to + fp.held_tol, mp.h(n + 2 + b) = fp.held_tol / su;
    }
    mp.lo /= su, mp.hi /= su;
    mp.enough = -fp.room;
    auto bounds = [&](const std::vector<std::vector<int>> &dirs, const std::vector<int> &vars, margin_problem &p) {
        p.xlo.resize(static_cast<int>(vars.size())), p.xhi.resize(p.xlo.size()), p.hx.resize(p.xlo.size());
        for (std::size_t b = 0; b < vars.size(); ++b) {
            const int k = free_w[vars[b]];
            double lo, hi;
            interval(k, dirs[k], lo, hi);
            if (lo > hi) return false;
            p.xlo(b) = lo / sx, p.xhi(b) = hi / sx, p.hx(b) = std::min(1e-3, 0.5 * (p.xhi(b) - p.xlo(b)));
        }
        return true;
    };
    std::vector<int> all(nf);
    std::iota(all.begin(), all.end(), 0);
    std::vector<std::vector<int>> dirs(n, std::vector<int>(nd, 0));
    auto solve = [&](Eigen::VectorXd &x) {
        if (!bounds(dirs, all, mp)) return 1e300;
        return widest_margin(mp, x);
    };
    // The candidates: per far design still short, each free term that its
    // least move carries the right way, the cheapest first.
    std::vector<std::tuple<double, int, int>> cand;
    for (int e = 0; e < nd; ++e) {
        if (need[e] == 0) continue;
        for (int k : free_w) {
            std::vector<int> d(nd, 0);
            d[e] = need[e] > 0 ? 1 : -1;
            double lo, hi;
            interval(k, d, lo, hi);
            if (lo <= hi) cand.push_back({std::min(std::fabs(lo), std::fabs(hi)), e, k});
        }
    }
    std::sort(cand.begin(), cand.end());
    std::vector<long> carried(nd, 0);
    Eigen::VectorXd x, best_x;
    int tried = 0;
    for (const auto &[cost, e, k] : cand) {
        bool done = true;
        for (int e2 = 0; e2 < nd; ++e2) done = done && carried[e2] == std::labs(need[e2]);
        if (done || tried >= fp.tries) break;
        if (carried[e] == std::labs(need[e]) || std::any_of(dirs[k].begin(), dirs[k].end(), [](int v) { return v != 0; }))
            continue;
        ++tried;
        dirs[k][e] = need[e] > 0 ? 1 : -1;
        if (solve(x) < -fp.room) ++carried[e], best_x = x;
        else dirs[k][e] = 0;
    }
    std::string l = "model 22: far designs:";
    for (int e = 0; e < nd; ++e) {
        std::snprintf(line, sizeof line, " %ld of %ld units carried;", carried[e] * (need[e] > 0 ? 1 : -1), need[e]);
        l += line;
    }
    std::snprintf(line, sizeof line, " %d terms tried", tried);
    l += line;
    if (best_x.size() == 0) return l;
    // Rounded: the weights of 1000 and above first, the others solved again
    // with those where they are.
    std::vector<double> nw = w;
    std::vector<int> rest;
    Eigen::VectorXd shift = Eigen::VectorXd::Zero(n + q);
    for (int a = 0; a < nf; ++a) {
        const int k = free_w[a];
        if (std::fabs(w[k]) >= 1000) {
            nw[k] = round15(w[k] + best_x(a) * sx);
            shift += mp.A.col(a) * ((nw[k] - w[k]) / sx);
        } else {
            rest.push_back(a);
        }
    }
    margin_problem m2;
    m2.A.resize(n + q, static_cast<int>(rest.size()));
    for (std::size_t b = 0; b < rest.size(); ++b) m2.A.col(b) = mp.A.col(rest[b]);
    m2.lo = mp.lo - shift, m2.hi = mp.hi - shift, m2.h = mp.h, m2.enough = mp.enough;
    bounds(dirs, rest, m2);
    // The library's values differ from the exact ones by the roundings of
    // its running sums, which every move draws anew (some 1e-11 with terms
    // of 10^4): a value that ends beyond the window has its window narrowed
    // by what it lacks, and the others are solved again.
    std::vector<double> old_value(n), grid_value(n);
    for (int i = 0; i < n; ++i) old_value[i] = sum_of_terms((*fp.Cs)[i], w, fp.beta), grid_value[i] = grid5(old_value[i]);
    // The round whose values lie nearest their grid is kept.
    double s2 = 0, worst = 1e300;
    int repairs = 0;
    std::vector<double> best_w = nw;
    for (;; ++repairs) {
        Eigen::VectorXd x2;
        const double sr = widest_margin(m2, x2);
        for (std::size_t b = 0; b < rest.size(); ++b) {
            const int k = free_w[rest[b]];
            nw[k] = round15(w[k] + x2(b) * sx);
        }
        int beyond = 0;
        double most = 0;
        for (int i = 0; i < n; ++i) {
            if (fp.stated[i]) continue;
            const double y = sum_of_terms((*fp.Cs)[i], nw, fp.beta), off = y - grid_value[i];
            most = std::max(most, std::fabs(off));
            if (std::fabs(off) <= fp.aim_window) continue;
            ++beyond;
            const double lack = (std::fabs(off) - fp.aim_window + 3e-12) / su;
            if (off > 0) m2.hi(i) -= lack;
            else m2.lo(i) += lack;
        }
        // The nearer designs likewise, within a few units of their stated
        // values.
        for (std::size_t b = 0; b < fp.held.size(); ++b) {
            const double off = sum_of_terms(fp.held[b], nw, fp.beta) - fp.held_want[b];
            if (std::fabs(off) <= fp.held_aim * ulp(fp.held_want[b])) continue;
            ++beyond;
            m2.lo(n + 2 + b) -= off / su, m2.hi(n + 2 + b) -= off / su;
        }
        if (most < worst) worst = most, best_w = nw, s2 = sr;
        if (beyond == 0 || repairs == fp.repairs) break;
    }
    nw = best_w;
    // Taken if it brings the far designs nearer, in the library's arithmetic.
    long before = 0, after = 0;
    for (int e = 0; e < nd; ++e) {
        const double u = ulp(fp.want[e]);
        before += std::labs(std::lround((sum_of_terms(fp.corr[e], w, fp.beta) - fp.want[e]) / u));
        after += std::labs(std::lround((sum_of_terms(fp.corr[e], nw, fp.beta) - fp.want[e]) / u));
    }
    std::snprintf(line, sizeof line,
                  "; rounded (margin %.3g, %d repairs): %ld -> %ld units off, values at samples within %.3g of their grid%s", s2,
                  repairs, before, after, worst, after < before && worst <= fp.final_window ? "" : ": not taken");
    l += line;
    if (after < before && worst <= fp.final_window) w = std::move(nw);
    return l;
}

// What the walk leaves of the values stated to the bit (a few units at
// one of them), by moves that reach the value directly.  A value's running
// sum passes through coarser binades than its own before it settles, and
// a move of a weight before the last such point reaches the value only
// through that coarser rounding, by whole steps of several units or none;
// only the weights after it act on the value unit by unit.  So each late
// free weight is moved by a few units of its last digit, and a weight of
// the same unit and sign anywhere in the pool by as many the other way
// (the exact sum and the sum of magnitudes stay); every pair is judged on
// the walk's own measure (each value in the library's arithmetic, the
// sums, the windows), and the best one taken, while it helps.
std::string finish_late(const bit_problem &bp, std::vector<double> &w, const std::vector<int> &late, const std::vector<int> &pool,
                        int rounds)
{
    const bit_sums sums(bp, w);
    double cur = bit_distance(bp, w, sums);
    const double first = cur;
    long tried = 0;
    int taken = 0;
    for (int round = 0; round < rounds && cur > 0; ++round) {
        std::vector<double> best_w;
        double best_d = cur;
        for (int j : late)
            for (int k = -6; k <= 6; ++k) {
                if (k == 0) continue;
                const double u = last_unit(w[j]);
                const double nv = round15(w[j] + k * u);
                if (!(nv * w[j] > 0) || !bp.keeps(nv)) continue;
                for (int j2 : pool) {
                    if (j2 == j || (w[j2] > 0) != (w[j] > 0) || last_unit(w[j2]) != u) continue;
                    const double nv2 = round15(w[j2] - k * u);
                    if (!(nv2 * w[j2] > 0) || !bp.keeps(nv2)) continue;
                    std::vector<double> v = w;
                    v[j] = nv, v[j2] = nv2;
                    bit_sums vs = sums;
                    vs.move(bp, j, w[j], nv), vs.move(bp, j2, w[j2], nv2);
                    ++tried;
                    const double d = bit_distance(bp, v, vs);
                    if (d < best_d) best_d = d, best_w = std::move(v);
                }
            }
        if (best_w.empty()) break;
        w = std::move(best_w), cur = best_d, ++taken;
    }
    char line[200];
    std::snprintf(line, sizeof line, "model 22: late pairs of last digits: %.3g -> %.3g (%ld pairs tried, %d taken)", first, cur,
                  tried, taken);
    return line;
}

// The correlations of the samples with x as the library forms them, with
// every pow result moved by `pow_dir` and every exp result by `exp_dir`
// units in the last place (0: as is, 1: up, -1: down towards 0).
double nudged(double v, int dir)
{
    if (dir == 0 || (dir < 0 && v == 0)) return v;
    return std::nextafter(v, dir > 0 ? INFINITY : 0.0);
}

// The correlations with the distance sums formed otherwise: over the
// inputs in descending order, or by fused multiply-adds.
std::vector<double> rearranged_correlations(const model_record &m, const std::vector<double> &x, bool backwards, bool fused)
{
    std::vector<double> c(static_cast<std::size_t>(m.n_s));
    for (int j = 0; j < m.n_s; ++j) {
        double sum = 0.0;
        for (int q = 0; q < m.n_x; ++q) {
            const int k = backwards ? m.n_x - 1 - q : q;
            const double d = std::pow(std::fabs(x[k] - m.sample(j, k)), m.p);
            sum = fused ? std::fma(m.theta[k], d, sum) : m.theta[k] * d + sum;
        }
        c[static_cast<std::size_t>(j)] = std::exp(-sum);
    }
    return c;
}

std::vector<double> nudged_correlations(const model_record &m, const std::vector<double> &x, int pow_dir, int exp_dir)
{
    std::vector<double> c(static_cast<std::size_t>(m.n_s));
    for (int j = 0; j < m.n_s; ++j) {
        double sum = 0.0;
        for (int k = 0; k < m.n_x; ++k) {
            const double t = m.theta[k] * nudged(std::pow(std::fabs(x[k] - m.sample(j, k)), m.p), pow_dir);
            sum = t + sum;
        }
        c[static_cast<std::size_t>(j)] = nudged(std::exp(-sum), exp_dir);
    }
    return c;
}

// The designs whose values are measured under pow and exp one unit off,
// and the eight ways of moving them (every pow result, every exp result,
// or both, up or down).
const double nudge_designs[3] = {0.0, 0.5, 1.0};
const int nudge_ways[8][2] = {{0, 1}, {0, -1}, {1, 0}, {1, 1}, {1, -1}, {-1, 0}, {-1, 1}, {-1, -1}};

// How far the value at x moves, in units in its last place, when pow and
// exp are one unit off, the most over the eight ways.
double most_nudged_move(const model_record &m, const std::vector<double> &x)
{
    auto value = [&](const std::vector<double> &c) {
        double y = m.beta[0];
        for (int i = 0; i < m.nused; ++i) {
            const double t = c[static_cast<std::size_t>(i)] * m.pcoef[static_cast<std::size_t>(i)];
            y = t + y;
        }
        return y;
    };
    const double y = value(nudged_correlations(m, x, 0, 0));
    const double u = std::nextafter(std::fabs(y), INFINITY) - std::fabs(y);
    double most = 0;
    for (const auto &way : nudge_ways) most = std::max(most, std::fabs(value(nudged_correlations(m, x, way[0], way[1])) - y) / u);
    return most;
}

}  // namespace

// Samples whose steps the grid reduction chooses; weights whose last digits
// the settle moves (at most this many, magnitudes from 5 to below the cap).
const int grid_count = 200;
// Alternatives of the grid reduction taken through the grid stage when the
// best one leaves the designs far out off.
const int grid_alternatives = 8;
const int settle_count = 150;
// The least magnitude of the weights whose last digits the close moves take.
const double close_least = 10;
// Rounds of close moves at most, and how many unit moves may cross a
// sample's window for it to be a condition of the search.
const int close_rounds = 2;
const double close_window_moves = 60;
const double settle_cap = 1000;
// How far above its least every other term at the designs 0, 0.5 and 1 is
// held (the least are stated to two digits, so within 3.3% of them).
const double terms_margin = 1.03;
// The terms' magnitudes at the designs 0 and 0.5, in units of the value
// there: the least and the greatest of the three designs' ratios.
const double ratio_low = 14, ratio_high = 396;
// The band the shape stage holds the ratio at the design 0 in (and the
// ratio at the design 1 above its low end), and how low the picture that
// chooses the sides presses it.
const double ratio_band[2] = {14.05, 14.4};
const double ratio_pressed = 12;
// How far from the limit the boxes hold the values off it.  When the widest
// margin falls short with those boxes and bands (on some sets every value
// and weight is pressed to its edge and the ratio at the design 0 to its
// top at once), the same solve with thinner margins: the values this
// nearer the limit, the weights this near the classes' edge at 100, the
// ratio at the design 0 up to its top here, with a scale this many times
// the value there (narrower than the values', so that it gives up its room
// first).
const double side_gap = 1.3, thin_side_gap = 1.1, thin_class_gap = 0.8;
const double thin_ratio_high = 14.46, thin_ratio_scale = 0.01;
// The bands of the free weights' magnitudes: the small ones (below 100,
// above the least magnitude, which a stated weight has) and the others
// (100 to 10,000), each with a margin for the later stages.
const double small_band[2] = {1.5, 98}, large_band[2] = {102, 9900};
const double projected_small_band[2] = {8, 90}, projected_large_band[2] = {130, 9000};
// Which of them the shape stage holds (1: the design 0, 2: the design 0.5).
const int ratios_held = 2;
// Steps of the second walk (single last digits) when the paired one ends short.
const long walk2_steps = 400000;
// Steps of the third walk (pairs of the small weights) when the second ends short.
const long walk3_steps = 300000;
// Rounds of the late pairs when the walks end short.
const int finish_rounds = 6;
// Combinations taken at most by the finish by combined pairs (a few values
// off, each perhaps brought in on its own).
const int combined_rounds = 12;
// Seeds of the walks tried in all when they end short: on some sets only
// one in seven or so brings every target in.
const int walk_seeds = 10;
// Walks run side by side at a time.
const int walk_batch = 5;
// Splits of the weights for the finish level by level: where each level
// begins, counted back from the last sample, the most units of each
// level's moves (the latest level's larger: its weights set the values'
// last units), and how many matches of each level are followed.
struct level_split {
    std::vector<int> back, ks;
    long branch;
};
const std::vector<level_split> level_splits = {
    {{15, 64, 164, 264, 394}, {30, 3, 3, 3, 3, 3}, 8},
    {{19, 114, 214, 364}, {30, 3, 3, 3, 3}, 4},
};
// Moves that change a value by more than this many of the earlier levels'
// steps beyond what it lacks are left out; the levels entered at most
// per split (some 50 where it meets everything; each costs well under a
// second).
const long long level_cap = 30;
const long level_budget = 150;
// Rounds of tighter boxes held within their edges, and as many again
// pushed past them.
const int box_rounds = 40;
// Correlation at which two samples' values lie on one side of the limit:
// values so alike are held the width of the band round it (2.0) apart
// only by large weights of opposite signs, which their bands resist (the
// boxes then leave them beyond their bounds, or take many rounds).
const double tie_correlation = 0.9999;
// Along the diagonal (the designs 0, 1/200, ..., 1) the value falls to its
// least at the design 0.8 and rises after it: the shape stage holds every
// step to fall (or rise) by at least this much, with room of about its
// scale.
const int diagonal_steps = 200;
const double diagonal_low = 0.8, diagonal_step = 0.002, diagonal_scale = 0.02;
// With every pow or exp result one unit off, or the distance sums formed
// over the inputs backwards or by fused multiply-adds, each term at the
// designs 0, 0.5 and 1 moves by a fixed multiple of its weight; the shape
// stage holds the sum of those moves within this many units in the last
// place of the value (with room of about its scale).  What is left of the value's move
// is the rounding of the running sum, whose unit grows with the running
// sum: that is held within a bound at the designs 0.5 and 1, where the
// terms are large (the stated weights alone make steps of some 3,600).
const double nudged_units = 20, nudged_scale = 50;
const double running_bound = 6000, running_scale = 1000;

std::vector<double> fit(const context &c, const fitted_model &fm, const fact_file &ff, const weight_classes &stated_wc,
                        const std::vector<double> &start, std::vector<std::string> &report)
{
    // The weights held from the shape stage on: the stated ones, then also
    // those chosen for the least terms at the designs.
    weight_classes wc = stated_wc;
    const auto t0 = std::chrono::steady_clock::now();
    auto secs = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const sample_set &st = c.sets.at('h');
    const int n = fm.sp.ns;
    const double limit = c.t.gu[fm.sp.model - 1];
    std::vector<stated_value> stated;
    for (const fact *f : ff.all("out_sample")) stated.push_back({f->integer(0) - 1, f->num(1)});
    auto is_stated = [&](int i) {
        return std::any_of(stated.begin(), stated.end(), [i](const stated_value &s) { return s.i == i; });
    };
    const double beta1 = fm.beta[0];
    const Eigen::MatrixXd R = correlation_matrix(st, fm.theta);
    fitted_model cur = fm;
    cur.pcoef = start;
    const model_record rec0 = record_of(c, cur);
    // The correlations among the samples as the library forms them, once:
    // the value at sample i for weights w is the trend plus the terms
    // Cs[i][j] w[j] added in sample order, bit for bit the library's
    // (every slope is 0, so the trend pass leaves the constant).
    std::vector<std::vector<double>> Cs(n);
    for (int i = 0; i < n; ++i) Cs[i] = lattice::correlations(rec0, rec0.row(i));
    auto at_sample = [&](int i, const std::vector<double> &wv) { return sum_of_terms(Cs[i], wv, beta1); };
    // How far the value at sample i lies from its grid value.
    auto grid_distance = [&](int i, const std::vector<double> &wv) {
        const double y = at_sample(i, wv);
        return std::fabs(y - grid5(y));
    };
    char line[320];
    // The value along the diagonal (the designs 0, 0.01, ..., 1): its least
    // and where, the steps that go the wrong way (down after the design 0.8
    // or up before it); the most that pow and exp one unit off move the
    // values at the designs 0, 0.5 and 1; the largest running sum there.
    auto diagonal_line = [&](const char *tag, const model_record &rm) {
        std::vector<double> y(101);
        for (int k = 0; k <= 100; ++k) y[k] = naive_predict(rm, uniform_design(k / 100.0).data());
        const int low = static_cast<int>(std::min_element(y.begin(), y.end()) - y.begin());
        int wrong = 0;
        for (int k = 1; k <= 100; ++k) wrong += k <= 80 ? y[k] >= y[k - 1] : y[k] <= y[k - 1];
        double moved = 0, running = 0;
        for (double d : nudge_designs) {
            const std::vector<double> x = uniform_design(d);
            moved = std::max(moved, most_nudged_move(rm, x));
            const std::vector<double> cv = lattice::correlations(rm, x);
            double p = rm.beta[0];
            for (int i = 0; i < rm.nused; ++i) {
                const double t = cv[i] * rm.pcoef[i];
                p = t + p;
                running = std::max(running, std::fabs(p));
            }
        }
        char buf[300];
        std::snprintf(buf, sizeof buf,
                      "model 22: %s: least on the diagonal %.6g at %.2f, %d steps the wrong way; pow and exp one unit off move the "
                      "designs by %.0f units at most; running sums up to %.0f",
                      tag, y[low], low / 100.0, wrong, moved, running);
        return std::string(buf);
    };
    auto shape_line = [&](const char *tag, const std::vector<double> &w) {
        int pos = 0, mid = 0, big = 0;
        double mags = 0;
        for (double v : w) pos += v > 0, mid += std::fabs(v) >= 100 && std::fabs(v) <= 10000, big += std::fabs(v) > 10000,
                           mags += std::fabs(v);
        std::snprintf(line, sizeof line, "model 22: %s: %d positive, %d in 100..10000, %d above, magnitudes %.9g, sum %.4g",
                      tag, pos, mid, big, mags, static_cast<double>(quad_sum(w)));
        report.push_back(line);
        // How far the values at the designs are from their stated values,
        // in units of their last place.
        fitted_model probe = fm;
        probe.pcoef = w;
        const model_record rp0 = record_of(c, probe);
        std::string l = "model 22: " + std::string(tag) + ": designs off by (units in the last place)";
        for (const fact *f : ff.all("out_entry")) {
            const std::vector<double> x = uniform_design(f->num(0));
            const double y = naive_predict(rp0, x.data()), t = f->num(1);
            std::snprintf(line, sizeof line, " %.3g", (y - t) / (std::nextafter(std::fabs(t), 1e308) - std::fabs(t)));
            l += line;
        }
        report.push_back(l);
        report.push_back(diagonal_line(tag, rp0));
    };

    // The designs whose values are stated.
    std::vector<std::pair<double, double>> designs;
    for (const fact *f : ff.all("out_entry")) designs.push_back({f->num(0), f->num(1)});
    std::vector<Eigen::VectorXd> dcorr;
    for (auto [d, v] : designs) {
        const std::vector<double> a = lattice::correlations(rec0, uniform_design(d));
        dcorr.push_back(Eigen::Map<const Eigen::VectorXd>(a.data(), n));
    }

    // Stage 1: the values within the blocks' ranges only, the weights
    // within their caps; the picture it gives decides which samples lie
    // above the limit.
    h_models::ranged_problem rp;
    rp.R = R;
    const double lo1 = 320.45113999996033, hi1 = 1321.3654, lo2 = 334.05, hi2 = 525.36;
    rp.ulo.assign(n, 0), rp.uhi.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        const bool first = i < 312;
        rp.ulo[i] = (first ? lo1 + 0.02 : lo2 + 0.01) - beta1;
        rp.uhi[i] = (first ? hi1 - 0.02 : hi2 - 0.01) - beta1;
    }
    for (const stated_value &s : stated) rp.ulo[s.i] = rp.uhi[s.i] = grid5(s.v) - beta1;
    rp.held = wc.pinned;
    rp.start = start;
    rp.wlo.assign(n, -9800), rp.whi.assign(n, 9800);
    // Rows: the exact sum, the outputs at the designs.
    const int q = 1 + static_cast<int>(designs.size());
    rp.rows.resize(q, n);
    rp.row_want.resize(q);
    rp.rows.row(0) = Eigen::RowVectorXd::Ones(n), rp.row_want(0) = wc.total;
    for (std::size_t e = 0; e < designs.size(); ++e)
        rp.rows.row(1 + e) = dcorr[e].transpose(), rp.row_want(1 + e) = designs[e].second - beta1;
    rp.rounds = 1500;
    std::vector<double> w1 = h_models::ranged_shape(rp, report);
    report.back() = "model 22: values in their ranges" + report.back().substr(report.back().find(':'));

    // Sides of the limit: the stated samples and the seven near the limit by
    // their values, the others by rank of their values so that 318 lie above.
    Eigen::VectorXd u1 = R * Eigen::Map<const Eigen::VectorXd>(w1.data(), n);
    std::vector<char> fixed_side(n, 0), above(n, 0), close(n, 0);
    for (const stated_value &s : stated) fixed_side[s.i] = 1, above[s.i] = s.v > limit;
    for (int i : near_limit) {
        close[i] = 1;
        if (fixed_side[i]) continue;
        fixed_side[i] = 1, above[i] = u1(i) + beta1 > limit;
    }
    // Samples so alike that their values hardly lie a band's width apart
    // share a side.
    std::vector<std::pair<int, int>> ties;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (R(i, j) >= tie_correlation) ties.push_back({i, j});
    {
        std::vector<double> picture(n);
        for (int i = 0; i < n; ++i) picture[i] = u1(i);
        sides_by_rank(picture, fixed_side, above, ties, 318);
        std::string l = "model 22: samples held on one side:";
        for (auto [a, b] : ties) {
            std::snprintf(line, sizeof line, " %d-%d %c", a + 1, b + 1, above[a] ? '+' : '-');
            l += line;
        }
        if (ties.empty()) l += " none";
        report.push_back(l);
    }
    // The block 314-514: its least and greatest values round to the stated
    // hundredths at the samples that come nearest.
    int i_lo = -1, i_hi = -1;
    for (int i = 313; i < n; ++i) {
        if (close[i] || is_stated(i)) continue;
        if (!above[i] && (i_lo < 0 || u1(i) < u1(i_lo))) i_lo = i;
        if (above[i] && (i_hi < 0 || u1(i) > u1(i_hi))) i_hi = i;
    }
    // The box of each value: inside its block's range, on its side of the
    // limit (or within the band round it).
    // The range of its block, inside by 0.3 at either end.
    auto block_range = [&](int i, double &lo, double &hi) {
        const bool first = i < 312;
        lo = (first ? lo1 : lo2) + 0.3, hi = (first ? hi1 : hi2) - 0.3;
    };
    double gap = side_gap;
    auto side_boxes = [&] {
        for (int i = 0; i < n; ++i) {
            if (is_stated(i)) continue;
            double lo, hi;
            block_range(i, lo, hi);
            if (close[i]) {
                if (above[i]) lo = limit + 0.25, hi = limit + 0.75;
                else lo = limit - 0.75, hi = limit - 0.25;
            } else if (above[i]) {
                lo = limit + gap;
            } else {
                hi = limit - gap;
            }
            if (i == i_lo) lo = hi = lo2;
            if (i == i_hi) lo = hi = hi2;
            rp.ulo[i] = lo - beta1, rp.uhi[i] = hi - beta1;
        }
    };
    side_boxes();

    // The weights' bands: signs by the first stage (the count met by
    // turning the smallest of the sign in excess), the smallest free
    // magnitudes below 100, the others in 100..10000 with margins.
    std::vector<int> freeidx;
    int pos = 0, small = 0;
    for (auto [i, v] : wc.pinned) pos += v > 0, small += std::fabs(v) < 100;
    for (int i = 0; i < n; ++i)
        if (!wc.pinned.count(i)) freeidx.push_back(i);
    std::vector<int> by_mag = freeidx;
    std::stable_sort(by_mag.begin(), by_mag.end(), [&](int a, int b) { return std::fabs(w1[a]) < std::fabs(w1[b]); });
    std::vector<double> sg(n, 0);
    int want_pos = wc.positive - pos;
    for (int i : freeidx) sg[i] = w1[i] > 0 ? 1 : -1, want_pos -= w1[i] > 0;
    for (int i : by_mag) {
        if (want_pos == 0) break;
        if (want_pos < 0 && sg[i] > 0) sg[i] = -1, ++want_pos;
        else if (want_pos > 0 && sg[i] < 0) sg[i] = 1, --want_pos;
    }
    // Every term counts at the designs 0, 0.5 and 1: the smallest term there
    // has a stated size, at a sample chosen for it; every other weight is so
    // large that its term is larger.
    const double term_d[3] = {0.0, 0.5, 1.0}, term_min[3] = {0.0014, 0.15, 0.027};
    std::vector<const Eigen::VectorXd *> tc(3, nullptr);
    for (int t = 0; t < 3; ++t)
        for (std::size_t e = 0; e < designs.size(); ++e)
            if (designs[e].first == term_d[t]) tc[t] = &dcorr[e];
    // Every free weight is so large that its terms at the three designs are
    // above their least; at each design one sample is chosen whose term is
    // the least, of the stated size, and whose terms at the other two are
    // above theirs.
    std::vector<double> least_mag(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int t = 0; t < 3; ++t) least_mag[i] = std::max(least_mag[i], terms_margin * term_min[t] / (*tc[t])(i));
    bool by_stated[3] = {false, false, false};
    for (auto [i, v] : wc.pinned)
        for (int t = 0; t < 3; ++t) {
            const double term = std::fabs(v) * (*tc[t])(i);
            if (term < terms_margin * term_min[t]) {
                std::snprintf(line, sizeof line, "model 22: stated weight of sample %d gives the term %.4g at the design %g", i + 1,
                              term, term_d[t]);
                report.push_back(line);
                by_stated[t] = by_stated[t] || term > (2.0 - terms_margin) * term_min[t];
            }
        }
    std::vector<double> chosen_mag(n, 0.0);
    for (int t = 0; t < 3; ++t) {
        if (by_stated[t]) continue;
        int best = -1;
        double best_off = 1e300;
        for (int i : freeidx) {
            if (chosen_mag[i] > 0) continue;
            const double v = term_min[t] / (*tc[t])(i);
            double other = 0;
            for (int t2 = 0; t2 < 3; ++t2)
                if (t2 != t) other = std::max(other, terms_margin * term_min[t2] / (*tc[t2])(i));
            if (v < other * 1.02 || !((v > 1.1 * wc.least && v < 90) || (v > 115 && v < 9500))) continue;
            const double off = std::fabs(std::log(v / std::max(std::fabs(w1[i]), 1e-3)));
            if (off < best_off) best_off = off, best = i;
        }
        if (best >= 0) chosen_mag[best] = term_min[t] / (*tc[t])(best);
        std::snprintf(line, sizeof line, "model 22: smallest term at the design %g by sample %d (weight %.6g)", term_d[t],
                      best + 1, best >= 0 ? chosen_mag[best] : 0.0);
        report.push_back(line);
        if (best < 0) {
            // What keeps every sample from it: the least ratio of the
            // weight its term needs to the least its other terms need.
            double most = 0;
            int at = -1;
            for (int i : freeidx) {
                const double v = term_min[t] / (*tc[t])(i);
                double other = 0;
                for (int t2 = 0; t2 < 3; ++t2)
                    if (t2 != t) other = std::max(other, terms_margin * term_min[t2] / (*tc[t2])(i));
                if (v / other > most) most = v / other, at = i;
            }
            std::snprintf(line, sizeof line, "model 22:   best: sample %d, weight %.4g, %.4g times what its other terms need",
                          at + 1, term_min[t] / (*tc[t])(at), most);
            report.push_back(line);
        }
    }
    std::vector<char> is_small(n, 0);
    int small_left = wc.small - small;
    for (int i : freeidx)
        if (chosen_mag[i] > 0 && chosen_mag[i] < 100) --small_left;
    for (int i : by_mag) {
        if (small_left <= 0) break;
        if (chosen_mag[i] > 0 || least_mag[i] > 80) continue;
        is_small[i] = 1, --small_left;
    }
    // The bands of the widest margin (wide) and of the projections (with
    // more room for their compromise).
    // (and the thinner bands of the second widest margin).
    std::vector<double> wide_lo(n), wide_hi(n), thin_lo(n), thin_hi(n);
    int unmet_least = 0;
    const double thin_small_band[2] = {small_band[0], 100 - thin_class_gap};
    const double thin_large_band[2] = {100 + thin_class_gap, large_band[1]};
    for (int i : freeidx)
        for (int wide = 0; wide < 3; ++wide) {
            const double *sb = wide == 2 ? thin_small_band : wide ? small_band : projected_small_band;
            const double *lb = wide == 2 ? thin_large_band : wide ? large_band : projected_large_band;
            double lo = is_small[i] ? sb[0] : lb[0], hi = is_small[i] ? sb[1] : lb[1];
            if (chosen_mag[i] > 0) lo = 0.995 * chosen_mag[i], hi = 1.005 * chosen_mag[i];
            else lo = std::max(lo, least_mag[i]);
            if (lo > hi) unmet_least += !wide, lo = hi;
            if (wide) {
                (wide == 2 ? thin_lo : wide_lo)[i] = sg[i] > 0 ? lo : -hi;
                (wide == 2 ? thin_hi : wide_hi)[i] = sg[i] > 0 ? hi : -lo;
                continue;
            }
            rp.wlo[i] = sg[i] > 0 ? lo : -hi;
            rp.whi[i] = sg[i] > 0 ? hi : -lo;
            rp.start[i] = std::clamp(w1[i], rp.wlo[i], rp.whi[i]);
        }
    std::snprintf(line, sizeof line, "model 22: %d weights cannot give terms above the least at the designs", unmet_least);
    report.push_back(line);
    // The chosen weights are held from here on, so that their terms keep
    // their stated sizes through every later stage.
    for (int i : freeidx)
        if (chosen_mag[i] > 0) {
            const double val = round15(sg[i] * chosen_mag[i]);
            wc.pinned[i] = val, rp.held[i] = val, rp.start[i] = val;
        }
    // Three more rows: the sum of magnitudes, and the sums of the terms'
    // magnitudes at the designs 0 and 0.5 (the terms cancel to the value,
    // there 14 and 396 times smaller).
    {
        const int nr = (ratios_held & 1) + (ratios_held >> 1 & 1);
        Eigen::MatrixXd rows2(q + 1 + nr, n);
        Eigen::VectorXd want2(q + 1 + nr);
        rows2.topRows(q) = rp.rows, want2.head(q) = rp.row_want;
        for (int i = 0; i < n; ++i) rows2(q, i) = wc.pinned.count(i) ? (wc.pinned.at(i) > 0 ? 1 : -1) : sg[i];
        want2(q) = wc.abs_sum;
        double y0 = 0, y05 = 0;
        for (auto [d, v] : designs) {
            if (d == 0.0) y0 = v;
            if (d == 0.5) y05 = v;
        }
        int e = q + 1;
        if (ratios_held & 1) rows2.row(e) = rows2.row(q).cwiseProduct(tc[0]->transpose()), want2(e++) = ratio_low * y0;
        if (ratios_held & 2) rows2.row(e) = rows2.row(q).cwiseProduct(tc[1]->transpose()), want2(e++) = ratio_high * y05;
        rp.rows = rows2, rp.row_want = want2;
    }
    // Rows of unit length, held firmly: the rows of the designs far out
    // (2 and -1) have tiny correlations.
    for (int e = 0; e < rp.rows.rows(); ++e) {
        const double nr = rp.rows.row(e).norm();
        rp.rows.row(e) /= nr, rp.row_want(e) /= nr;
    }
    // The shape by the widest margin over the free weights' affine set: the
    // rows, the stated values (and the block's extremes) and the held
    // weights exactly; every other value in its box, every free weight in
    // its band, and the terms' magnitudes at the designs 0 and 1 within
    // their bands of ratios to the value, each with the most room to spare.
    // With `picture`, the values' boxes are only their blocks' ranges and
    // the ratio at the design 0 is pressed as low as it goes (the other
    // conditions nearly met): the values it gives choose the sides.
    double yd0 = 0, yd1 = 0;
    for (auto [d, v] : designs) {
        if (d == 0.0) yd0 = v;
        if (d == 1.0) yd1 = v;
    }
    std::vector<double> sgn(n);
    for (int i = 0; i < n; ++i) sgn[i] = wc.pinned.count(i) ? (wc.pinned.at(i) > 0 ? 1 : -1) : sg[i];
    Eigen::VectorXd mag0(n), mag1(n);
    for (int i = 0; i < n; ++i) mag0(i) = sgn[i] * (*tc[0])(i), mag1(i) = sgn[i] * (*tc[2])(i);
    // Conditions of the shape beyond the values, the bands and the ratios:
    // rows a with lo <= a.w <= hi, each with its scale and kind (4: the
    // diagonal's steps, 5: the terms' moves under pow and exp one unit off,
    // 6: the running sums).
    struct weight_row {
        Eigen::VectorXd a;
        double lo, hi, h;
        int kind;
    };
    std::vector<weight_row> shape_rows;
    {
        std::vector<Eigen::VectorXd> diag(diagonal_steps + 1);
        for (int k = 0; k <= diagonal_steps; ++k) {
            const std::vector<double> a = lattice::correlations(rec0, uniform_design(k / static_cast<double>(diagonal_steps)));
            diag[k] = Eigen::Map<const Eigen::VectorXd>(a.data(), n);
        }
        for (int k = 1; k <= diagonal_steps; ++k) {
            const bool falls = k / static_cast<double>(diagonal_steps) <= diagonal_low;
            shape_rows.push_back({diag[k] - diag[k - 1], falls ? -1e4 : diagonal_step, falls ? -diagonal_step : 1e4, diagonal_scale, 4});
        }
        for (double d : nudge_designs) {
            double yd = 0;
            for (auto [e, v] : designs)
                if (e == d) yd = v;
            const double u = std::nextafter(std::fabs(yd), INFINITY) - std::fabs(yd);
            const std::vector<double> x = uniform_design(d), c0 = nudged_correlations(rec0, x, 0, 0);
            const Eigen::Map<const Eigen::VectorXd> v0(c0.data(), n);
            for (const auto &way : nudge_ways) {
                const std::vector<double> c1 = nudged_correlations(rec0, x, way[0], way[1]);
                shape_rows.push_back({(Eigen::Map<const Eigen::VectorXd>(c1.data(), n) - v0) / u, -nudged_units, nudged_units,
                                      nudged_scale, 5});
            }
            for (int way = 0; way < 2; ++way) {
                const std::vector<double> c1 = rearranged_correlations(rec0, x, way == 0, way == 1);
                shape_rows.push_back({(Eigen::Map<const Eigen::VectorXd>(c1.data(), n) - v0) / u, -nudged_units, nudged_units,
                                      nudged_scale, 5});
            }
            if (d == 0.0) continue;
            for (int j = 0; j < n; ++j) {
                Eigen::VectorXd a = Eigen::VectorXd::Zero(n);
                a.head(j + 1) = v0.head(j + 1);
                shape_rows.push_back({a, -running_bound - beta1, running_bound - beta1, running_scale, 6});
            }
        }
    }
    auto margin_shape = [&](const std::vector<double> &from, bool picture, bool thin, double &s_out, double &ratio_out) {
        const std::vector<double> &band_lo = thin ? thin_lo : wide_lo, &band_hi = thin ? thin_hi : wide_hi;
        std::vector<int> F;
        for (int i = 0; i < n; ++i)
            if (!wc.pinned.count(i)) F.push_back(i);
        const int nf = static_cast<int>(F.size());
        Eigen::VectorXd wp = Eigen::VectorXd::Zero(n), wf(nf);
        for (auto [i, v] : wc.pinned) wp(i) = v;
        for (int k = 0; k < nf; ++k) wf(k) = from[F[k]];
        auto restrict = [&](const Eigen::RowVectorXd &row) {
            Eigen::RowVectorXd r(nf);
            for (int k = 0; k < nf; ++k) r(k) = row(F[k]);
            return r;
        };
        std::vector<int> eqs;
        for (int i = 0; i < n; ++i)
            if (rp.ulo[i] == rp.uhi[i]) eqs.push_back(i);
        const int nr = static_cast<int>(rp.rows.rows()), ne = nr + static_cast<int>(eqs.size());
        Eigen::MatrixXd E(ne, nf);
        Eigen::VectorXd b(ne);
        for (int e = 0; e < nr; ++e) E.row(e) = restrict(rp.rows.row(e)), b(e) = rp.row_want(e) - rp.rows.row(e).dot(wp);
        for (std::size_t e = 0; e < eqs.size(); ++e) {
            const Eigen::RowVectorXd row = R.row(eqs[e]);
            const double nrm = row.norm();
            E.row(nr + e) = restrict(row) / nrm, b(nr + e) = (rp.ulo[eqs[e]] - row.dot(wp)) / nrm;
        }
        const Eigen::HouseholderQR<Eigen::MatrixXd> qe(E.transpose());
        const Eigen::MatrixXd Q = qe.householderQ() * Eigen::MatrixXd::Identity(nf, nf);
        const Eigen::MatrixXd N = Q.rightCols(nf - ne);
        // The point of the affine set nearest to `from`.
        const Eigen::VectorXd f0 = wf + E.transpose() * (E * E.transpose()).ldlt().solve(b - E * wf);
        Eigen::VectorXd full0 = wp;
        for (int k = 0; k < nf; ++k) full0(F[k]) = f0(k);
        const Eigen::VectorXd u0 = R * full0;
        std::vector<int> boxed;
        for (int i = 0; i < n; ++i)
            if (rp.ulo[i] != rp.uhi[i]) boxed.push_back(i);
        const int nb = static_cast<int>(boxed.size()), nx = picture ? 0 : static_cast<int>(shape_rows.size());
        const int m = nb + nf + 2 + nx;
        margin_problem mp;
        mp.A.resize(m, nf - ne);
        mp.lo.resize(m), mp.hi.resize(m), mp.h.resize(m);
        const double h_value = picture ? 1e-2 : 1.0;
        for (int e = 0; e < nb; ++e) {
            const int i = boxed[e];
            double lo = rp.ulo[i], hi = rp.uhi[i];
            if (picture && !close[i]) {
                block_range(i, lo, hi);
                lo -= beta1, hi -= beta1;
            }
            mp.A.row(e) = restrict(R.row(i)) * N;
            mp.lo(e) = lo - u0(i), mp.hi(e) = hi - u0(i), mp.h(e) = h_value;
        }
        for (int k = 0; k < nf; ++k) {
            mp.A.row(nb + k) = N.row(k);
            mp.lo(nb + k) = band_lo[F[k]] - f0(k), mp.hi(nb + k) = band_hi[F[k]] - f0(k), mp.h(nb + k) = h_value;
        }
        const double r0 = mag0.dot(full0), r1 = mag1.dot(full0);
        mp.A.row(nb + nf) = restrict(mag0.transpose()) * N;
        if (picture) {
            mp.lo(nb + nf) = -1e6 - r0, mp.hi(nb + nf) = ratio_pressed * yd0 - r0, mp.h(nb + nf) = yd0;
        } else {
            mp.lo(nb + nf) = ratio_band[0] * yd0 - r0, mp.hi(nb + nf) = (thin ? thin_ratio_high : ratio_band[1]) * yd0 - r0;
            mp.h(nb + nf) = (thin ? thin_ratio_scale : 0.05) * yd0;
        }
        mp.A.row(nb + nf + 1) = restrict(mag1.transpose()) * N;
        mp.lo(nb + nf + 1) = ratio_band[1] * yd1 - r1, mp.hi(nb + nf + 1) = 0.98 * ratio_high * yd1 - r1;
        mp.h(nb + nf + 1) = 0.05 * yd1;
        for (int e = 0; e < nx; ++e) {
            const weight_row &wr = shape_rows[e];
            const double at = wr.a.dot(full0);
            mp.A.row(nb + nf + 2 + e) = restrict(wr.a.transpose()) * N;
            mp.lo(nb + nf + 2 + e) = wr.lo - at, mp.hi(nb + nf + 2 + e) = wr.hi - at, mp.h(nb + nf + 2 + e) = wr.h;
        }
        mp.xlo = Eigen::VectorXd::Constant(nf - ne, -1e7), mp.xhi = Eigen::VectorXd::Constant(nf - ne, 1e7);
        mp.hx = Eigen::VectorXd::Ones(nf - ne);
        if (!picture) mp.enough = -0.2;
        Eigen::VectorXd z;
        s_out = widest_margin(mp, z);
        if (!picture) {
            // Which conditions bind: the least room of each kind, in its
            // own scale (negative where unmet).
            const Eigen::VectorXd az = mp.A * z;
            double room[7] = {1e300, 1e300, 1e300, 1e300, 1e300, 1e300, 1e300};
            for (int e = 0; e < m; ++e) {
                const int kind = e < nb ? 0 : e < nb + nf ? 1 : e < nb + nf + 2 ? e - nb - nf + 2 : shape_rows[e - nb - nf - 2].kind;
                room[kind] = std::min(room[kind], std::min(az(e) - mp.lo(e), mp.hi(e) - az(e)) / mp.h(e));
            }
            std::snprintf(line, sizeof line,
                          "model 22: widest margin %.3g; least room of the values %.3g, the weights %.3g, the ratios at the "
                          "designs 0 and 1 %.3g and %.3g, the diagonal %.3g, the nudged terms %.3g, the running sums %.3g",
                          s_out, room[0], room[1], room[2], room[3], room[4], room[5], room[6]);
            report.push_back(line);
        }
        const Eigen::VectorXd fz = f0 + N * z;
        std::vector<double> out(n);
        for (int i = 0; i < n; ++i) out[i] = wp(i);
        for (int k = 0; k < nf; ++k) out[F[k]] = fz(k);
        ratio_out = mag0.dot(Eigen::Map<const Eigen::VectorXd>(out.data(), n)) / yd0;
        return out;
    };
    std::vector<double> w2;
    // What the first picture chose, for the projections when the widest
    // margin leaves some condition unmet.
    const std::vector<char> above_first = above;
    const std::vector<double> ulo_first = rp.ulo, uhi_first = rp.uhi;
    bool by_margin = false, thin_margins = false;
    {
        double s_pic = 0, ratio_pic = 0;
        std::vector<double> from = rp.start;
        for (int i : freeidx)
            if (!wc.pinned.count(i)) from[i] = std::clamp(w1[i], wide_lo[i], wide_hi[i]);
        const std::vector<double> wpic = margin_shape(from, true, false, s_pic, ratio_pic);
        const Eigen::VectorXd upic = R * Eigen::Map<const Eigen::VectorXd>(wpic.data(), n);
        // The sides again from that picture: the stated samples, those near
        // the limit and the block's extremes keep theirs.
        std::vector<char> given = fixed_side;
        given[i_lo] = 1, above[i_lo] = 0, given[i_hi] = 1, above[i_hi] = 1;
        std::vector<double> picture(n);
        for (int i = 0; i < n; ++i) picture[i] = upic(i);
        const std::vector<char> before = above;
        sides_by_rank(picture, given, above, ties, 318);
        int changed = 0;
        for (int i = 0; i < n; ++i) changed += above[i] != before[i];
        side_boxes();
        std::snprintf(line, sizeof line, "model 22: sides from a picture of least ratio %.4g at the design 0 (margin %.3g): %d changed",
                      ratio_pic, s_pic, changed);
        report.push_back(line);
        double s2 = 0, ratio2 = 0;
        w2 = margin_shape(wpic, false, false, s2, ratio2);
        std::snprintf(line, sizeof line, "model 22: values and weights by the widest margin %.3g, ratio at the design 0 %.5g (%.1f s)",
                      s2, ratio2, secs());
        report.push_back(line);
        by_margin = s2 < -0.05;
        if (!by_margin) {
            gap = thin_side_gap;
            side_boxes();
            const std::vector<double> w_thin = margin_shape(wpic, false, true, s2, ratio2);
            std::snprintf(line, sizeof line,
                          "model 22: values and weights by the widest margin with thinner margins %.3g, ratio at the design 0 %.5g "
                          "(%.1f s)",
                          s2, ratio2, secs());
            report.push_back(line);
            by_margin = s2 < -0.05;
            if (by_margin) thin_margins = true, w2 = w_thin;
            else gap = side_gap, side_boxes();
        }
    }
    if (by_margin) {
        // From here on the weights keep the wide bands, and the terms'
        // magnitudes at the design 0 are held where the shape put them.
        for (int i : freeidx)
            if (!wc.pinned.count(i))
                rp.wlo[i] = thin_margins ? thin_lo[i] : wide_lo[i], rp.whi[i] = thin_margins ? thin_hi[i] : wide_hi[i];
        const int r = static_cast<int>(rp.rows.rows());
        rp.rows.conservativeResize(r + 1, Eigen::NoChange);
        rp.row_want.conservativeResize(r + 1);
        const double nrm = mag0.norm();
        rp.rows.row(r) = mag0.transpose() / nrm;
        rp.row_want(r) = mag0.dot(Eigen::Map<const Eigen::VectorXd>(w2.data(), n)) / nrm;
    }
    rp.row_scale = 1e-3;
    if (!by_margin) {
        above = above_first, rp.ulo = ulo_first, rp.uhi = uhi_first;
        rp.rounds = 20000;
        w2 = h_models::ranged_shape(rp, report);
        report.back() = "model 22: values and weights in their bands" + report.back().substr(report.back().find(':'));
    }
    // The rows exactly, by the least change of the free weights; rounded.
    auto rows_exactly = [&](std::vector<double> &w) {
        for (auto [i, v] : wc.pinned) w[i] = v;
        for (int pass = 0; pass < 3; ++pass) {
            const Eigen::Map<const Eigen::VectorXd> wv(w.data(), n);
            const Eigen::VectorXd r2 = rp.row_want - rp.rows * wv;
            Eigen::MatrixXd Cf = rp.rows;
            for (auto [i, v] : wc.pinned) Cf.col(i).setZero();
            const Eigen::VectorXd dw = Cf.transpose() * (Cf * Cf.transpose()).ldlt().solve(r2);
            for (int i = 0; i < n; ++i) w[i] += dw(i);
        }
        for (int i = 0; i < n; ++i) w[i] = wc.pinned.count(i) ? wc.pinned.at(i) : round15(w[i]);
    };
    // The conditions on the weights: the stated ones, the exact sum, the
    // outputs at the designs and the sum of magnitudes (signs as w has them).
    const int nc = static_cast<int>(wc.pinned.size()) + q + 1;
    auto conditions = [&](const std::vector<double> &w) {
        Eigen::MatrixXd C = Eigen::MatrixXd::Zero(nc, n);
        int e = 0;
        for (auto [i, v] : wc.pinned) C(e++, i) = 1.0;
        C.row(e++) = Eigen::RowVectorXd::Ones(n);
        for (std::size_t d = 0; d < designs.size(); ++d) C.row(e++) = dcorr[d].transpose();
        for (int i = 0; i < n; ++i) C(e, i) = w[i] > 0 ? 1.0 : -1.0;
        return C;
    };
    // The stated values exactly, and the least and greatest values of the
    // samples 314 to 514 at their stated hundredths, by the least change
    // of the weights that keeps the conditions.
    auto stated_exactly = [&](std::vector<double> &w) {
        std::vector<stated_value> at_value = stated;
        at_value.push_back({i_lo, lo2}), at_value.push_back({i_hi, hi2});
        const int ns = static_cast<int>(at_value.size());
        Eigen::MatrixXd A(nc + ns, n);
        Eigen::VectorXd b = Eigen::VectorXd::Zero(nc + ns);
        A.topRows(nc) = conditions(w);
        const Eigen::VectorXd u2 = R * Eigen::Map<const Eigen::VectorXd>(w.data(), n);
        for (int e = 0; e < ns; ++e) A.row(nc + e) = R.row(at_value[e].i), b(nc + e) = at_value[e].v - beta1 - u2(at_value[e].i);
        for (int pass = 0; pass < 2; ++pass) {
            const Eigen::VectorXd dw = A.transpose() * (A * A.transpose()).ldlt().solve(b);
            for (int i = 0; i < n; ++i)
                if (!wc.pinned.count(i)) w[i] += dw(i);
            const Eigen::VectorXd u3 = R * Eigen::Map<const Eigen::VectorXd>(w.data(), n);
            for (int e = 0; e < ns; ++e) b(nc + e) = at_value[e].v - beta1 - u3(at_value[e].i);
            b.head(nc).setZero();
        }
        for (int i = 0; i < n; ++i) w[i] = wc.pinned.count(i) ? wc.pinned.at(i) : round15(w[i]);
    };
    // The shape of the values is a condition, not a hope: the alternating
    // projections end at a compromise between the two boxes, and the
    // values may stay outside theirs by a fraction of their margins.  The
    // bounds that the facts set (the side of the limit with at least 1.0
    // to spare, or within 1.0 of it, inside the block's range), less a
    // small margin for the later stages, are checked; the box of each
    // value beyond them is moved inwards by its overshoot and the
    // projections go on from where they were, until none is beyond.
    std::vector<double> flo(n, -1e300), fhi(n, 1e300);
    for (int i = 0; i < n; ++i) {
        if (is_stated(i) || i == i_lo || i == i_hi) continue;
        const bool first = i < 312;
        const double slack = 0.05;
        flo[i] = (first ? lo1 : lo2) + slack, fhi[i] = (first ? hi1 : hi2) - slack;
        if (close[i]) {
            if (above[i]) flo[i] = limit + slack, fhi[i] = limit + 1.0 - slack;
            else flo[i] = limit - 1.0 + slack, fhi[i] = limit - slack;
        } else if (above[i]) {
            flo[i] = std::max(flo[i], limit + 1.0 + slack);
        } else {
            fhi[i] = std::min(fhi[i], limit - 1.0 - slack);
        }
        flo[i] -= beta1, fhi[i] -= beta1;
    }
    auto beyond = [&](const std::vector<double> &w, std::vector<double> &over) {
        const Eigen::VectorXd u = R * Eigen::Map<const Eigen::VectorXd>(w.data(), n);
        over.assign(n, 0.0);
        int count = 0;
        for (int i = 0; i < n; ++i) {
            over[i] = u(i) < flo[i] ? u(i) - flo[i] : u(i) > fhi[i] ? u(i) - fhi[i] : 0.0;
            count += over[i] != 0.0;
        }
        return count;
    };
    rows_exactly(w2);
    stated_exactly(w2);
    {
        std::vector<double> over;
        int left = beyond(w2, over), rounds = 0, pushed = 0;
        const int first_count = left;
        // Each box held within its edges first; values still beyond after
        // that have their boxes pushed past them.
        for (; left > 0 && rounds < 2 * box_rounds; ++rounds) {
            const bool past_edges = rounds >= box_rounds;
            pushed += past_edges;
            for (int i = 0; i < n; ++i)
                if (over[i] != 0.0) push_box(rp.ulo[i], rp.uhi[i], over[i], 0.05, 0.5 * (flo[i] + fhi[i]), past_edges);
            rp.start = w2;
            rp.rounds = 4000;
            std::vector<std::string> quiet;
            w2 = h_models::ranged_shape(rp, quiet);
            rows_exactly(w2);
            stated_exactly(w2);
            left = beyond(w2, over);
        }
        std::snprintf(line, sizeof line,
                      "model 22: values beyond the shape's bounds: %d, %d after %d rounds of tighter boxes (%d past their edges)",
                      first_count, left, rounds, pushed);
        report.push_back(line);
        // Which values the boxes leave beyond their bounds, on which side
        // of the limit they are meant to lie, and by how much.
        if (left > 0) {
            std::string l = "model 22: still beyond (sample, side, value, by):";
            const Eigen::VectorXd u = R * Eigen::Map<const Eigen::VectorXd>(w2.data(), n);
            for (int i = 0; i < n; ++i)
                if (over[i] != 0.0) {
                    std::snprintf(line, sizeof line, " %d %c %.4f %.3g", i + 1, above[i] ? '+' : '-', u(i) + beta1, over[i]);
                    l += line;
                }
            report.push_back(l);
        }
    }
    shape_line("shaped", w2);
    {
        const Eigen::Map<const Eigen::VectorXd> wv(w2.data(), n);
        const Eigen::VectorXd u2 = R * wv, r2 = rp.rows * wv - rp.row_want;
        double ub = 0, wb = 0;
        for (int i = 0; i < n; ++i) {
            ub = std::max({ub, rp.ulo[i] - u2(i), u2(i) - rp.uhi[i]});
            if (!wc.pinned.count(i)) wb = std::max({wb, rp.wlo[i] - w2[i], w2[i] - rp.whi[i]});
        }
        std::snprintf(line, sizeof line, "model 22: shaped: outputs beyond their bounds by %.3g, weights by %.3g, rows off by",
                      ub, wb);
        std::string l = line;
        for (int e = 0; e < r2.size(); ++e) {
            std::snprintf(line, sizeof line, " %.2g", r2(e));
            l += line;
        }
        report.push_back(l);
        l = "model 22: terms at the designs 0, 0.5, 1: least";
        for (int t = 0; t < 3; ++t) {
            double least = 1e300, mags = 0;
            for (int i = 0; i < n; ++i) {
                const double a = std::fabs((*tc[t])(i) * w2[i]);
                least = std::min(least, a), mags += a;
            }
            std::snprintf(line, sizeof line, " %.3g (sum %.4g)", least, mags);
            l += line;
        }
        report.push_back(l);
    }
    std::snprintf(line, sizeof line, "model 22: shape stages %.1f s", secs());
    report.push_back(line);

    // Stage 2: grid values that keep the values reachable with the stated
    // weights and the rows, by whole steps; the weights by the least change.
    //
    // Each choice of grid values leads to weights whose tiny terms at the
    // designs far out round in their own way, and the far-design stage can
    // carry only a few of them across their rounding boundaries; so when the
    // best choice leaves those designs some units off after the grid stage,
    // the lattice's alternatives are taken through the grid stage as well,
    // and the one that leaves them nearest is kept.
    std::vector<std::vector<double>> far_corr;
    std::vector<double> far_want;
    for (auto [d, v] : designs)
        if (d > 1.5 || d < -0.5) far_corr.push_back(lattice::correlations(rec0, uniform_design(d))), far_want.push_back(v);
    auto far_units = [&](const std::vector<double> &wv) {
        long units = 0;
        for (std::size_t e = 0; e < far_want.size(); ++e) {
            const double u = std::nextafter(std::fabs(far_want[e]), 1e308) - std::fabs(far_want[e]);
            units += std::labs(std::lround((sum_of_terms(far_corr[e], wv, beta1) - far_want[e]) / u));
        }
        return units;
    };
    std::vector<double> w, wg;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int block = attempt == 0 ? grid_block : grid_block_retry;
        std::vector<double> held_value(n, 0.0);
        std::vector<char> movable(n, 1);
        for (const stated_value &s : stated) movable[s.i] = 0, held_value[s.i] = s.v;
        const Eigen::MatrixXd Cw = conditions(w2);
        std::vector<double> y0(n);
        for (int i = 0; i < n; ++i) y0[i] = at_sample(i, w2);
        {
            double most = 0;
            for (const stated_value &s : stated) most = std::max(most, std::fabs(y0[s.i] - s.v));
            std::snprintf(line, sizeof line, "model 22: stated values off by %.3g before the grid", most);
            report.push_back(line);
        }
        const Eigen::PartialPivLU<Eigen::MatrixXd> lu(R);
        const Eigen::MatrixXd across = lu.solve(Cw.transpose());
        const grid_choice gc = choose_grid(R, y0, movable, held_value, across, grid_count, block, grid_alternatives, report);
        // The least change of the weights that keeps the conditions.
        const Eigen::HouseholderQR<Eigen::MatrixXd> qc(Cw.transpose());
        const Eigen::MatrixXd full = qc.householderQ() * Eigen::MatrixXd::Identity(n, n);
        const Eigen::MatrixXd N = full.rightCols(n - nc);
        // The samples whose values are stated come out exactly (rows weighed
        // heavily), the others as near their grid values as the conditions
        // allow.
        Eigen::MatrixXd RN = R * N;
        for (int i = 0; i < n; ++i)
            if (!movable[i]) RN.row(i) *= 1e6;
        const Eigen::HouseholderQR<Eigen::MatrixXd> qrn(RN);
        auto weights_for = [&](const grid_choice &choice, std::vector<std::string> &rep) {
            Eigen::VectorXd g(n);
            for (int i = 0; i < n; ++i) g(i) = static_cast<double>(static_cast<long double>(choice.y[i]) - y0[i]);
            for (int i = 0; i < n; ++i)
                if (!movable[i]) g(i) *= 1e6;
            const Eigen::VectorXd u = qrn.solve(g);
            for (int i = 0; i < n; ++i)
                if (!movable[i]) g(i) /= 1e6;
            const Eigen::VectorXd dw = N * u;
            std::vector<double> wl(n);
            for (int i = 0; i < n; ++i) wl[i] = wc.pinned.count(i) ? wc.pinned.at(i) : round15(w2[i] + dw(i));
            const Eigen::VectorXd left = R * dw - g;
            std::snprintf(line, sizeof line, "model 22: grid weights moved by %.3g at most, values off their grid by %.3g",
                          dw.cwiseAbs().maxCoeff(), left.cwiseAbs().maxCoeff());
            rep.push_back(line);
            return wl;
        };
        // Stage 3: every sample onto its grid value, the designs and the
        // stated values kept.
        auto grid_stage = [&](const std::vector<double> &wl, std::vector<std::string> &rep) {
            cur.pcoef = wl;
            const model_record rec3 = record_of(c, cur);
            h_models::minimax_problem mp;
            mp.model = rec3;
            mp.model.pcoef = wl;
            mp.inv_step = 1e5;
            mp.aim = 1.5e-11;
            mp.fixed = wc.pinned;
            for (const stated_value &s : stated) mp.stated[s.i] = s.v;
            for (auto [d, v] : designs) mp.keep.push_back(uniform_design(d));
            // The stated values are exact already: kept where they are.
            for (const stated_value &s : stated) mp.keep.push_back(rec3.row(s.i));
            return h_models::minimax_grid(mp, rep);
        };
        // How near the edge of its grid tolerance the grid stage leaves a value.
        auto edge_of = [&](const std::vector<double> &wv) {
            double edge = 0;
            for (int i = 0; i < n; ++i)
                if (!is_stated(i)) edge = std::max(edge, grid_distance(i, wv));
            return edge;
        };
        w = weights_for(gc, report);
        shape_line("after the lattice", w);
        {
            double most = 0;
            for (int i = 0; i < n; ++i) most = std::max(most, std::fabs(w[i] - w2[i]));
            std::snprintf(line, sizeof line, "model 22: the lattice moved the weights by %.3g at most", most);
            report.push_back(line);
        }
        std::snprintf(line, sizeof line, "model 22: lattice %.1f s", secs());
        report.push_back(line);
        wg = grid_stage(w, report);
        double edge = edge_of(wg);
        long far = far_units(wg);
        if (far > 0 && edge <= grid_edge) {
            const long first = far;
            int tried = 0, taken = -1;
            for (const grid_choice &alt : gc.others) {
                if (far == 0) break;
                ++tried;
                std::vector<std::string> quiet;
                std::vector<double> wa = weights_for(alt, quiet);
                std::vector<double> wga = grid_stage(wa, quiet);
                const double ea = edge_of(wga);
                const long fa = far_units(wga);
                if (ea <= grid_edge && fa < far) w = std::move(wa), wg = std::move(wga), edge = ea, far = fa, taken = tried;
            }
            std::snprintf(line, sizeof line,
                          "model 22: designs far out %ld units off after the grid stage; %d alternatives tried, %s%ld units off (%.1f s)",
                          first, tried, taken > 0 ? ("alternative " + std::to_string(taken) + " taken: ").c_str() : "none nearer: ", far,
                          secs());
            report.push_back(line);
        }
        std::snprintf(line, sizeof line, "model 22: grid stage with blocks of %d: values within %.3g of their grid (%.1f s)", block, edge,
                      secs());
        report.push_back(line);
        if (edge <= grid_edge) break;
    }
    // The settle of the last digits (after the grid stage): the stated
    // values, the designs and the exact sum.
    cur.pcoef = w;
    const model_record rec3 = record_of(c, cur);
    h_models::settle_problem sp;
    std::vector<int> output_sample;  // per output of the settle: its sample, or -1
    sp.model = with_offset_sample(rec3, wc.total);
    for (const stated_value &s : stated) {
        h_models::settle_output o;
        o.x = rec3.row(s.i), o.want = s.v, o.tol = 0;
        o.what = "output at sample " + std::to_string(s.i + 1);
        sp.outputs.push_back(o), output_sample.push_back(s.i);
    }
    for (auto [d, v] : designs) {
        h_models::settle_output o;
        o.x = uniform_design(d), o.want = v, o.tol = 0;
        o.what = "output at design " + shortest(d);
        sp.outputs.push_back(o), output_sample.push_back(-1);
    }
    sp.sum = true, sp.sum_tol = 1.5e-14;
    sp.fixed = wc.pinned;
    sp.fixed[n] = -wc.total;
    // Weights below the cap, whose last digits (1e-12 at most) move the
    // values by far less than their grid tolerance.
    for (int i = 0; i < n && static_cast<int>(sp.movable.size()) < settle_count; ++i)
        if (!wc.pinned.count(i) && std::fabs(w[i]) >= 5 && std::fabs(w[i]) < settle_cap) sp.movable.push_back(i);
    sp.model.pcoef = w, sp.model.pcoef.push_back(-wc.total);

    shape_line("after the grid stage", wg);

    // Stage 4b: the designs far out, by terms carried across their rounding
    // boundaries.
    {
        cur.pcoef = wg;
        const model_record rec4 = record_of(c, cur);
        far_problem fp;
        fp.Cs = &Cs;
        fp.beta = beta1;
        for (auto [d, v] : designs) {
            const std::vector<double> cv = lattice::correlations(rec4, uniform_design(d));
            if (d > 1.5 || d < -0.5) fp.corr.push_back(cv), fp.want.push_back(v);
            else fp.held.push_back(cv), fp.held_want.push_back(v);
        }
        fp.pinned.assign(n, 0), fp.stated.assign(n, 0);
        for (auto [i, v] : wc.pinned) fp.pinned[i] = 1;
        for (int i = 0; i < n; ++i) fp.stated[i] = is_stated(i);
        report.push_back(far_carries(fp, wg));
        std::snprintf(line, sizeof line, "model 22: far designs %.1f s", secs());
        report.push_back(line);
    }

    // Stage 4: the last digits of the settle's weights: sample 313 within
    // 1e-12 of its stated value (so just below the limit), the other stated
    // values within 3e-11, the designs within 3e-11 of where they are, the
    // exact sum; the other samples move by far less than what is left of
    // their grid tolerance.
    sp.model.pcoef = wg, sp.model.pcoef.push_back(-wc.total);
    sp.sum_priority = 1000;
    sp.max_sweeps = 40;
    {
        cur.pcoef = wg;
        const model_record rec5 = record_of(c, cur);
        for (h_models::settle_output &o : sp.outputs) {
            o.priority = 1000;
            if (o.what == "output at sample 313") {
                o.tol = 1e-12;
            } else if (o.what.rfind("output at sample", 0) == 0) {
                o.tol = 3e-11;
            } else {
                // A design that holds to the bit already (the far ones, once
                // their terms are carried) is held so.
                const double y = naive_predict(rec5, o.x.data());
                if (y == o.want) o.tol = 0;
                else o.want = y, o.tol = 3e-11;
            }
        }
        // Every other sample held within its grid tolerance (less a margin
        // for the walk that follows).
        for (int i = 0; i < n; ++i) {
            if (is_stated(i)) continue;
            const std::vector<double> x = rec5.row(i);
            h_models::settle_output o;
            o.x = x, o.want = grid5(at_sample(i, wg)), o.tol = 7.5e-11, o.priority = 1000;
            o.what = "grid value at sample " + std::to_string(i + 1);
            sp.outputs.push_back(o), output_sample.push_back(i);
        }
    }
    // (The correlations of the outputs at samples are known.)
    std::vector<std::vector<double>> known;
    for (int i : output_sample) known.push_back(i >= 0 ? Cs[i] : std::vector<double>());
    sp.known = &known;
    // Some 530 outputs of 515 terms, judged on every trial: measured
    // incrementally.
    sp.incremental = true;
    std::vector<double> wf = h_models::settle_last_digits(sp, report);
    wf.resize(n);
    std::snprintf(line, sizeof line, "model 22: last digits %.1f s", secs());
    report.push_back(line);

    // Stage 5: the running sum by pairs of last digits, which keep the exact
    // sum and the sum of magnitudes; the values that hold to the bit stay,
    // every sample stays within its grid tolerance.
    cur.pcoef = wf;
    const model_record rec6 = record_of(c, cur);
    // Which values stated to the bit can come out at all: the last term
    // (a stated weight, with every scale stated) is fixed, and the sum
    // before it lies on a grid coarser than the value's where it is
    // larger, so only some of the doubles near the stated value are
    // fl(P + t) for some double P.
    auto reachable = [&](const std::vector<double> &cv, const std::vector<double> &w, double want) {
        double y = beta1;
        for (int i = 0; i < n - 1; ++i) {
            const double t = cv[i] * w[i];
            y = t + y;
        }
        const double t = cv[n - 1] * w[n - 1];
        double p = y;
        for (int k = 0; k < 400; ++k) p = std::nextafter(p, -1e308);
        for (int k = 0; k < 800; ++k, p = std::nextafter(p, 1e308))
            if (t + p == want) return true;
        return false;
    };
    bit_problem bp;
    bp.beta = beta1;
    auto corr_of = [&](const std::vector<double> &x) {
        std::vector<double> cv(n);
        for (int i = 0; i < n; ++i) {
            const std::vector<double> ri = rec6.row(i);
            cv[i] = lattice::correlation(rec6, x.data(), ri.data());
        }
        return cv;
    };
    auto window_at = [&](const std::vector<double> &cv, double lo, double hi) {
        bp.windows.push_back({cv, static_cast<long double>(lo - beta1), static_cast<long double>(hi - beta1)});
    };
    // The stated values and the designs: those that hold to the bit stay
    // so; the stated values stay within the settle's tolerance of their
    // values (or where they are), the designs between where they are and
    // their stated values.
    struct exact_output {
        std::vector<double> x;
        double v, tol;
    };
    std::vector<exact_output> exact;
    for (const stated_value &s : stated) exact.push_back({rec6.row(s.i), s.v, s.i == 312 ? 1e-12 : 3e-11});
    for (auto [d, v] : designs) exact.push_back({uniform_design(d), v, 0.0});
    // The values that can come out to the bit are the walk's targets; the
    // others stay within the settle's tolerance of their stated values.
    std::string out_of_reach;
    int n_reach = 0;
    std::vector<char> sample_target;  // per target of the walk: a value at a sample (else at a design)
    for (const exact_output &o : exact) {
        const std::vector<double> cv = corr_of(o.x);
        const double y = naive_predict(rec6, o.x.data());
        // Whether the walk's moves (last digits of weights from 100 to
        // 1000, in pairs) move this output at all: at the designs far
        // out the correlations are so small that they do not (nor do
        // those of any weight's last digit).  An output that holds to the
        // bit already is held so.
        double reach = 0;
        for (int i = 0; i < n; ++i)
            if (!wc.pinned.count(i) && std::fabs(wf[i]) > 100 && std::fabs(wf[i]) < 1000)
                reach = std::max(reach, std::fabs(cv[i]) * 1e-12);
        const bool movable = reach > 0.05 * (std::nextafter(std::fabs(o.v), 1e308) - std::fabs(o.v));
        if ((movable && reachable(cv, wf, o.v)) || y == o.v) {
            bp.corr.push_back(cv), bp.want.push_back(o.v);
            sample_target.push_back(&o - exact.data() < static_cast<std::ptrdiff_t>(stated.size()));
            ++n_reach;
        } else {
            window_at(cv, std::min(y, o.v - o.tol), std::max(y, o.v + o.tol));
            if (movable) {
                // The last term, and the spacing of the doubles where the
                // sum before it lies, in units of the value's.
                const double t = cv[n - 1] * wf[n - 1], p = o.v - t;
                const double up = std::nextafter(std::fabs(p), 1e308) - std::fabs(p);
                const double uv = std::nextafter(std::fabs(o.v), 1e308) - std::fabs(o.v);
                char part[160];
                std::snprintf(part, sizeof part, " %s (%.0f units off; last term %.17g, sum before it near %.6g, spaced %g units)",
                              shortest(o.v).c_str(), (y - o.v) / uv, t, p, up / uv);
                out_of_reach += part;
            }
            else {
                double most_c = 0;
                for (int i = 0; i < n; ++i)
                    if (!wc.pinned.count(i)) most_c = std::max(most_c, std::fabs(cv[i]));
                char part[120];
                std::snprintf(part, sizeof part, " (not moved by the walk: free correlations %.3g at most) ", most_c);
                out_of_reach += part + shortest(o.v);
            }
        }
    }
    std::snprintf(line, sizeof line, "model 22: %d of %zu values stated to the bit are reachable; out of reach:", n_reach,
                  exact.size());
    report.push_back(line + out_of_reach);
    for (int i = 0; i < n; ++i) {
        if (is_stated(i)) continue;
        const double y = at_sample(i, wf), g = grid5(y);
        // The windows' sums are exact; the library's value differs from
        // the exact one by its roundings (up to a few 1e-11 with terms of
        // 10^4), which the window is shifted by; the moves change that
        // difference by far less than the margin left (1.9e-11).
        const std::vector<double> &cv = Cs[i];
        long double exact_y = beta1;
        for (int j = 0; j < n; ++j) exact_y += static_cast<long double>(cv[j]) * wf[j];
        const double shift = static_cast<double>(static_cast<long double>(y) - exact_y);
        window_at(cv, std::min(g - 6e-11, y - 1e-12) - shift, std::max(g + 6e-11, y + 1e-12) - shift);
    }
    bp.has_total = true;
    {
        // The exact sum within its tolerance (the last walk's single moves
        // take it there if the settle has not); the sum of magnitudes, if
        // it does not hold yet, kept where it is.
        bp.total_lo = wc.total - 3e-14, bp.total_hi = wc.total + 3e-14;
        std::vector<double> s(n);
        long double a = 0;
        for (int i = 0; i < n; ++i) s[i] = wf[i] > 0 ? 1.0 : -1.0, a += std::fabs(static_cast<long double>(wf[i]));
        bp.windows.push_back({s, std::min(wc.abs_sum - 2e-3L, a - 1e-6L), std::max(wc.abs_sum + 2e-3L, a + 1e-6L)});
    }
    bp.has_running = true;
    bp.running = wc.running;
    bp.paired = true;
    for (int i = 0; i < n; ++i) {
        const double a = std::fabs(wf[i]);
        // Weights whose last digit (1e-12) moves every value by less than
        // a hundredth of its grid tolerance.
        if (!wc.pinned.count(i) && a > 100 && a < 1000) bp.adjustable.push_back(i);
    }
    bp.keeps = [](double) { return true; };
    bp.max_steps = 600000;
    const std::vector<double> before_walk = wf;
    {
        // Where the walks start: each target, in units of its last place.
        std::string l = "model 22: before the walk, targets off by (units in the last place)";
        for (std::size_t o = 0; o < bp.want.size(); ++o) {
            const double y = output_of(bp, o, wf), t = bp.want[o];
            std::snprintf(line, sizeof line, " %.3g", (y - t) / ulp_above(t));
            l += line;
        }
        std::snprintf(line, sizeof line, "; distance %.3g", bit_distance(bp, wf, bit_sums(bp, wf)));
        report.push_back(l + line);
    }
    // The walks from the settle's weights with one seed; the moves undone if
    // they take a value at a sample off its grid.
    auto walks = [&](std::uint64_t seed, std::vector<double> &wv, std::vector<std::string> &rep) {
        char line[240];
        const std::vector<double> from = wv;
        bit_problem b = bp;
        rng r(seed);
        bit_result br = bit_search(b, wv, r, false);
        if (!br.ok) {
            // What the walk leaves: pairs of every free weight above 10 (units
            // from 1e-13 to 1e-11), now and then a worse point near the end.
            b.max_steps = walk2_steps;
            b.adjustable.clear();
            for (int i = 0; i < n; ++i)
                if (!wc.pinned.count(i) && std::fabs(wv[i]) > 10) b.adjustable.push_back(i);
            const long first = br.steps;
            br = bit_search(b, wv, r, true);
            br.steps += first;
        }
        if (!br.ok) {
            // What is left, by pairs of the free weights from 1 to 100, whose
            // last digits (1e-14 and 1e-13) move the values by a unit in their
            // last place or less; one at a time if the exact sum is still out
            // of its window, which their single moves move by its finest steps.
            b.max_steps = walk3_steps;
            const double t = static_cast<double>(quad_sum(wv));
            b.paired = t >= b.total_lo && t <= b.total_hi;
            b.adjustable.clear();
            for (int i = 0; i < n; ++i)
                if (!wc.pinned.count(i) && std::fabs(wv[i]) >= 1 && std::fabs(wv[i]) < 100) b.adjustable.push_back(i);
            const long first = br.steps;
            br = bit_search(b, wv, r, true);
            br.steps += first;
        }
        if (!br.ok) {
            // Per value still off: the free weights after the last point
            // where its running sum is coarser than the value itself, and
            // every free weight above 1 to pair them with.  (A value whose
            // sum is coarser up to its last term has no late weights; the
            // others are taken on their own.)
            std::vector<int> pool;
            for (int i = 0; i < n; ++i)
                if (!wc.pinned.count(i) && std::fabs(wv[i]) >= 1) pool.push_back(i);
            for (std::size_t o = 0; o < b.want.size(); ++o) {
                const double t = b.want[o], unit = std::nextafter(std::fabs(t), 1e308) - std::fabs(t);
                if (output_of(b, o, wv) == t) continue;
                int settled = 0;
                double y = b.beta;
                for (int i = 0; i < n; ++i) {
                    y = b.corr[o][i] * wv[i] + y;
                    if (std::nextafter(std::fabs(y), 1e308) - std::fabs(y) > unit) settled = i + 1;
                }
                std::vector<int> late;
                for (int i : pool)
                    if (i >= settled) late.push_back(i);
                std::snprintf(line, sizeof line, "model 22: value %s settles from sample %d on: %zu late weights",
                              shortest(t).c_str(), settled + 1, late.size());
                rep.push_back(line);
                if (!late.empty()) rep.push_back(finish_late(b, wv, late, pool, finish_rounds));
            }
            // What the late pairs leave (values whose sums are coarser up
            // to their last terms, and neighbours that move with them): by
            // combinations of pairs.
            if (bit_distance(b, wv, bit_sums(b, wv)) > 0)
                rep.push_back("model 22: " + finish_by_combined_pairs(b, wv, pool, combined_rounds));
        }
        {
            // Every value at the samples within its grid tolerance, in the
            // library's arithmetic, or no further off than before; otherwise the
            // walk's moves are undone.
            int off = 0;
            for (int i = 0; i < n; ++i) {
                if (is_stated(i)) continue;
                // (A value off before the walk counts only if the walk took it further.)
                off += grid_distance(i, wv) > std::max(7.8e-11, grid_distance(i, from));
            }
            if (off > 0) {
                std::snprintf(line, sizeof line, "model 22: the walk took %d values off their grid: undone", off);
                rep.push_back(line);
                wv = from;
            }
        }
        return br;
    };
    // Where the walks end follows the seed; when they end short, the walks
    // again with other seeds from the same weights, and the best end kept
    // (see better_end: measured as the first walk measures, every target
    // and sum, with the values at the samples first).
    bit_result br;
    auto end_of = [&](const std::vector<double> &wv) {
            walk_end e;
            e.distance = bit_distance(bp, wv, bit_sums(bp, wv));
            double targets = 0;
            for (std::size_t o = 0; o < bp.want.size(); ++o) {
                const double y = output_of(bp, o, wv), t = bp.want[o];
                targets += std::fabs(y - t) / ulp_above(t);
                e.samples_off += sample_target[o] && y != t;
            }
            e.sums_off = e.distance - targets > 0.5;
            return e;
        };
    // Every value at a sample within its grid tolerance in the library's
    // arithmetic, or no further off than before the walks.
    auto samples_kept = [&](const std::vector<double> &wv) {
        for (int i = 0; i < n; ++i)
            if (!is_stated(i) && grid_distance(i, wv) > std::max(7.8e-11, grid_distance(i, before_walk))) return false;
        return true;
    };
    {
        walk_end best_e;
        std::vector<double> best_w = wf;
        // The seeds' walks are independent of each other: they run side by
        // side, a batch at a time, each on its own thread with this fit's
        // salt, and are then taken in the order of their seeds, as one
        // after another would be (the first that meets everything ends
        // it), so the result does not depend on the threads.
        std::vector<std::vector<double>> wvs(walk_seeds, before_walk);
        std::vector<bit_result> brs(walk_seeds);
        std::vector<std::vector<std::string>> reps(walk_seeds);
        int done = 0;
        auto run_batch = [&](int from, int to) {
            const std::uint64_t salt = rng_salt;
            std::vector<std::thread> ts;
            for (int seed = from; seed < to; ++seed)
                ts.emplace_back([&, seed, salt] {
                    rng_salt = salt;
                    brs[seed] = walks(0x22b0ull + static_cast<std::uint64_t>(seed), wvs[seed], reps[seed]);
                });
            for (std::thread &t : ts) t.join();
            done = to;
        };
        for (int seed = 0; seed < walk_seeds; ++seed) {
            if (seed == done) run_batch(seed, std::min(walk_seeds, seed + walk_batch));
            std::vector<double> &wv = wvs[seed];
            const bit_result bs = brs[seed];
            report.insert(report.end(), reps[seed].begin(), reps[seed].end());
            const walk_end e = end_of(wv);
            const double d = e.distance;
            std::snprintf(line, sizeof line, "model 22: walks with seed %d end %.3g from every target, %d values at the samples off",
                          seed, d, e.samples_off);
            report.push_back(line);
            if (seed == 0 || better_end(e, best_e)) best_e = e, best_w = wv, br = bs, br.distance = d, br.ok = d == 0;
            if (d == 0) break;
        }
        wf = best_w;
    }
    // What the walks leave (values whose sums stay coarse until the last
    // terms, so that the late weights set their last units and the early
    // ones only whole coarse steps): level by level, in turn with each of
    // level_splits until one meets everything, over the weights of at
    // least 1 that are not pinned.  With each_from_w, every split starts
    // from w and its end is taken only if it keeps the values at the
    // samples (see samples_kept); else each split goes on from where the
    // one before left w.  Whether one met everything.
    auto by_levels = [&](std::vector<double> &w, bool each_from_w) {
        std::vector<int> pool;
        for (int i = 0; i < n; ++i)
            if (!wc.pinned.count(i) && std::fabs(w[i]) >= 1) pool.push_back(i);
        for (const level_split &ls : level_splits) {
            std::vector<int> cuts;
            for (int back : ls.back) cuts.push_back(n - back);
            std::vector<double> wl = w;
            report.push_back("model 22: " + finish_by_levels(bp, wl, pool, cuts, ls.ks, ls.branch, level_cap, level_budget));
            const double d = bit_distance(bp, wl, bit_sums(bp, wl));
            if (d == 0 && (!each_from_w || samples_kept(wl))) {
                w = wl;
                return true;
            }
            if (!each_from_w) w = wl;
        }
        return false;
    };
    if (!br.ok && by_levels(wf, false)) br.ok = true, br.distance = 0;
    std::uint64_t seed_base = 0x22c0;
    std::vector<double> last_start;
    for (int round = 0; !br.ok && round < close_rounds; ++round) {
        // What the walks leave, when a walk of pairs stalls far from the
        // targets: the last digits of many weights moved together, by a
        // closest-vector search on the targets' exact effects, the windows
        // and the exact sum; then the walks again from the nearest such
        // points, side by side, and the best end kept (see above); again
        // from there, round by round.
        std::vector<int> movable;
        for (int i = 0; i < n; ++i)
            if (!wc.pinned.count(i) && std::fabs(wf[i]) >= close_least && std::fabs(wf[i]) < settle_cap) movable.push_back(i);
        std::string rl;
        digit_moves_options dmo;
        dmo.window_moves = close_window_moves;
        const std::vector<digit_candidate> cands = digit_moves(bp, wf, movable, dmo, rl);
        report.push_back("model 22: " + rl);
        // A round from where the last one started (which it did not
        // better) finds the same candidates: their walks take other seeds.
        const std::vector<double> start = wf;
        if (start == last_start) seed_base += 8;
        const int nc = std::min(static_cast<int>(cands.size()), walk_batch);
        std::vector<std::vector<double>> wvs(nc);
        std::vector<bit_result> brs(nc);
        std::vector<std::vector<std::string>> reps(nc);
        {
            const std::uint64_t salt = rng_salt;
            std::vector<std::thread> ts;
            for (int k = 0; k < nc; ++k)
                ts.emplace_back([&, k, salt] {
                    rng_salt = salt;
                    wvs[k] = cands[k].w;
                    brs[k] = walks(seed_base + static_cast<std::uint64_t>(k), wvs[k], reps[k]);
                });
            for (std::thread &t : ts) t.join();
        }
        walk_end best_e = end_of(wf);
        for (int k = 0; k < nc; ++k) {
            report.insert(report.end(), reps[k].begin(), reps[k].end());
            const walk_end e = end_of(wvs[k]);
            const bool kept = samples_kept(wvs[k]);
            std::snprintf(line, sizeof line,
                          "model 22: walks from close moves %d of round %d (%.3g off) end %.3g from every target, %d values at the samples "
                          "off%s (%.1f s)",
                          k, round + 1, cands[k].distance, e.distance, e.samples_off, kept ? "" : ", samples off their grid", secs());
            report.push_back(line);
            if (kept && better_end(e, best_e)) best_e = e, wf = wvs[k], br = brs[k], br.distance = e.distance, br.ok = e.distance == 0;
            if (br.ok) break;
        }
        if (!br.ok && by_levels(wf, true)) br.ok = true, br.distance = 0;
        last_start = start;
    }
    {
        // What is left of each target, in units of its last place.
        std::string l = "model 22: after the walk, targets off by (units in the last place)";
        for (std::size_t o = 0; o < bp.want.size(); ++o) {
            const double y = output_of(bp, o, wf), t = bp.want[o];
            std::snprintf(line, sizeof line, " %.3g", (y - t) / (std::nextafter(std::fabs(t), 1e308) - std::fabs(t)));
            l += line;
        }
        double run = 0.0;
        for (double v : wf) run = run + v;
        std::snprintf(line, sizeof line, "; running sum %.17g, exact sum %.4g", run, static_cast<double>(quad_sum(wf)));
        report.push_back(l + line);
    }
    std::snprintf(line, sizeof line,
                  "model 22: running sum by pairs of last digits %s after %ld steps (distance left %.3g), %.1f s in all",
                  br.ok ? "met" : "not met", br.steps, br.distance, secs());
    report.push_back(line);
    {
        std::vector<double> over;
        std::snprintf(line, sizeof line, "model 22: %d values beyond the shape's bounds at the end", beyond(wf, over));
        report.push_back(line);
    }
    {
        cur.pcoef = wf;
        report.push_back(diagonal_line("at the end", record_of(c, cur)));
    }
    return wf;
}

}  // namespace datagen::m22
