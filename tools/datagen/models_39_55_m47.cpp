// Model 47: a value stated to the bit in a second order of addition
// (models_39_55_m47.h).
#include "models_39_55_m47.h"

#include <fplll.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <set>

#include "datagen.h"
#include "record.h"
#include "lattice_embedding.h"
#include "models_19_22_bits.h"
#include "models_19_22_grid.h"
#include "lattice_fit.h"
#include "nearest_feasible.h"

namespace datagen::m3955 {

using m1922::format;

namespace {

double spacing_of(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

// The weight moved by k units of its last digit; 0 where it would change
// sign.
double moved(double v, long k)
{
    const double nv = round15(v + static_cast<double>(k) * last_unit(v));
    return nv * v > 0 ? nv : 0.0;
}

double running_sum(const std::vector<double> &w)
{
    double s = 0.0;
    for (double v : w) s = s + v;
    return s;
}

}  // namespace

double ordered_sum(const order_problem &q, const ordered_value &v, const std::vector<double> &w)
{
    const int ns = static_cast<int>(w.size());
    double y = q.beta;
    if (v.descending) {
        for (int n = ns - 1; n >= 0; --n) {
            const double t = v.corr[n] * w[n];
            y = t + y;
        }
    } else {
        for (int n = 0; n < ns; ++n) {
            const double t = v.corr[n] * w[n];
            y = t + y;
        }
    }
    return y;
}

int order_bits(const order_problem &q, std::vector<double> &w, std::vector<std::string> &report)
{
    const int ns = static_cast<int>(w.size());
    const int nv = static_cast<int>(q.values.size());
    // The spacing each value is measured in: that of its running sum
    // before the last term (the values in the library's order), or of the
    // value itself (the others).
    std::vector<double> spacing(nv);
    for (int o = 0; o < nv; ++o) {
        const ordered_value &v = q.values[o];
        double y = q.beta;
        if (!v.descending) {
            for (int n = 0; n < ns - 1; ++n) {
                const double t = v.corr[n] * w[n];
                y = t + y;
            }
            spacing[o] = std::max(spacing_of(y), spacing_of(v.want));
        } else {
            spacing[o] = spacing_of(v.want);
        }
    }
    double run_spacing = 1;
    if (q.has_running) {
        double s = 0.0;
        for (int n = 0; n < ns - 1; ++n) s = s + w[n];
        run_spacing = std::max(spacing_of(s), spacing_of(q.running));
    }
    // (held: what the library's order and the running sum are off by;
    // other: what the values in the other order are off by.)
    struct state {
        double held = 0, other = 0;
    };
    auto measure = [&](const std::vector<double> &x) {
        state s;
        for (int o = 0; o < nv; ++o) {
            const double d = std::fabs(ordered_sum(q, q.values[o], x) - q.values[o].want) / spacing[o];
            (q.values[o].descending ? s.other : s.held) += d;
        }
        if (q.has_running) s.held += std::fabs(running_sum(x) - q.running) / run_spacing;
        return s;
    };
    // The windows hold the values as the library forms them (each product
    // rounded, the terms added in sample order): a move of any weight
    // changes the roundings of every later partial sum, by far more than
    // the exact sum moves, so only the library's own arithmetic tells
    // whether a value is still inside.  Measured only for a move that the
    // other conditions would let through, since it costs a sum over every
    // sample for every window.
    const int nw = static_cast<int>(q.window_corr.size());
    auto window_excess = [&](const std::vector<double> &x) {
        double e = 0;
        for (int o = 0; o < nw; ++o) {
            const double z = value_at(*q.window_corr[o], q.beta, x);
            if (z < q.window_lo[o]) e += 1 + (q.window_lo[o] - z) / 1e-16;
            if (z > q.window_hi[o]) e += 1 + (z - q.window_hi[o]) / 1e-16;
        }
        return e;
    };
    std::vector<double> cur = w;
    state now = measure(cur);
    now.held += window_excess(cur);
    const state start = now;
    if (now.other == 0 && now.held == 0) return 0;

    std::vector<int> J;
    for (int j : q.adjustable)
        if (w[j] != 0) J.push_back(j);
    std::sort(J.begin(), J.end());
    const int m = static_cast<int>(J.size());
    if (m < 4) return nv;
    // The conditions of the lattice: the values in the library's order
    // (one per design) and the running sum.
    std::vector<int> held_values;
    for (int o = 0; o < nv; ++o)
        if (!q.values[o].descending) held_values.push_back(o);
    const int nc = static_cast<int>(held_values.size()) + (q.has_running ? 1 : 0);
    rng r(q.seed);
    long trials = 0, kept = 0;
    std::vector<double> v = cur;
    auto try_move = [&](const std::vector<long> &k) {
        bool ok = true;
        for (int a = 0; a < m && ok; ++a)
            if (k[a]) {
                v[J[a]] = moved(cur[J[a]], k[a]);
                ok = v[J[a]] != 0;
            }
        ++trials;
        bool keep = false;
        state s;
        if (ok) {
            s = measure(v);
            keep = s.held < now.held || (s.held == now.held && (s.other < now.other || (s.other == now.other && r.below(2) == 0)));
            // The windows' excess is never negative: they are measured
            // only for a move that would be kept without them.
            if (keep && nw > 0) {
                const double e = window_excess(v);
                if (e > 0) {
                    s.held += e;
                    keep = s.held < now.held || (s.held == now.held && s.other < now.other);
                }
            }
        }
        for (int a = 0; a < m; ++a)
            if (k[a]) {
                if (keep) cur[J[a]] = v[J[a]];
                else v[J[a]] = cur[J[a]];
            }
        if (keep) now = s, ++kept;
    };
    const double scale = 1000, so = 3;
    for (int round = 0; round < q.rounds && (now.held > 0 || now.other > 0); ++round) {
        fplll::ZZ_mat<mpz_t> B;
        const auto effect = [&](int a, int c) {
            const int j = J[a];
            const double u = last_unit(cur[j]);
            if (c < static_cast<int>(held_values.size())) {
                const int o = held_values[c];
                return so * q.values[o].corr[j] * u / spacing[o];
            }
            return so * u / run_spacing;
        };
        const auto target = [&](int c) {
            if (c < static_cast<int>(held_values.size())) {
                const int o = held_values[c];
                return so * (ordered_sum(q, q.values[o], cur) - q.values[o].want) / spacing[o];
            }
            return so * (running_sum(cur) - q.running) / run_spacing;
        };
        if (!lattice::reduced_embedding(B, m, nc, scale, effect, target)) break;
        lattice::embedding_rows er = lattice::read_embedding(B, m, scale);
        for (const std::vector<long> &k : er.carrying) try_move(k);
        std::vector<std::vector<long>> &shorts = er.shorts;
        lattice::add_unit_moves(shorts, m);
        const long budget = q.trials / q.rounds;
        std::vector<long> k(m);
        for (long t = 0; t < budget && (now.held > 0 || now.other > 0); ++t) {
            lattice::random_combination(k, shorts, r);
            try_move(k);
        }
    }
    // Kept only with every weight still distinct and nearer as a whole.
    std::set<double> distinct(cur.begin(), cur.end());
    const bool better = now.held < start.held || (now.held == start.held && now.other < start.other);
    if (better && static_cast<int>(distinct.size()) == ns) w = cur;
    state fin = measure(w);
    fin.held += window_excess(w);
    report.push_back(format("  values in two orders: %d weights, %ld trials (%ld kept): the library's order and the running sum off by %.3g spacings, the other order by %.3g",
                            m, trials, kept, fin.held, fin.other));
    int off = 0;
    for (int o = 0; o < nv; ++o) off += ordered_sum(q, q.values[o], w) != q.values[o].want;
    if (q.has_running) off += running_sum(w) != q.running;
    return off;
}

double value_at(const std::vector<double> &corr, double beta, const std::vector<double> &w)
{
    double y = beta;
    for (std::size_t n = 0; n < w.size(); ++n) {
        const double t = corr[n] * w[n];
        y = t + y;
    }
    return y;
}

int onto_windows(const std::vector<std::vector<double>> &corr, double beta, const std::vector<double> &lo,
                 const std::vector<double> &hi, const std::vector<int> &movable, std::vector<double> &w,
                 std::vector<std::string> &report, int counted_rows)
{
    const int ns = static_cast<int>(corr.size()), n = static_cast<int>(movable.size());
    const int counted = counted_rows < 0 ? ns : counted_rows;
    auto outside = [&](const std::vector<double> &x, double *worst) {
        int bad = 0;
        double far = 0;
        for (int i = 0; i < counted; ++i) {
            const double z = value_at(corr[i], beta, x);
            const double half = 0.5 * (hi[i] - lo[i]), mid = 0.5 * (hi[i] + lo[i]);
            far = std::max(far, std::fabs(z - mid) / half);
            bad += z < lo[i] || z > hi[i];
        }
        if (worst) *worst = far;
        return bad;
    };
    double far0 = 0;
    const int bad0 = outside(w, &far0);
    report.push_back(format("  values into their windows: %d outside at the start (at worst %.3g half widths from the middle)", bad0, far0));
    // Each round starts from the values the last one left (a round that
    // lands no better still draws the roundings afresh); the best is kept.
    // The rounds go on while a value lies outside or far from the middle,
    // since the library's roundings move every value again at each later
    // change of the weights.
    std::vector<double> cur = w, best = w;
    int best_bad = bad0;
    double best_far = far0;
    for (int round = 0; round < 8 && (best_bad > 0 || best_far > 0.6); ++round) {
        Eigen::MatrixXd B(ns, n);
        std::vector<double> unit(n);
        for (int a = 0; a < n; ++a) unit[a] = last_unit(cur[movable[a]]);
        Eigen::VectorXd t(ns);
        for (int i = 0; i < ns; ++i) {
            const double half = 0.5 * (hi[i] - lo[i]), mid = 0.5 * (hi[i] + lo[i]);
            for (int a = 0; a < n; ++a) B(i, a) = corr[i][movable[a]] * unit[a] / half;
            t(i) = (mid - value_at(corr[i], beta, cur)) / half;
        }
        const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(B);
        const Eigen::MatrixXd R = qr.matrixR().topLeftCorner(n, n).triangularView<Eigen::Upper>();
        const Eigen::VectorXd c = (qr.householderQ().transpose() * t).head(n);
        const int rank = static_cast<int>(qr.rank());
        Eigen::VectorXd k = Eigen::VectorXd::Zero(n);
        for (int j = rank - 1; j >= 0; --j) {
            double s = c(j);
            for (int l = j + 1; l < rank; ++l) s -= R(j, l) * k(l);
            k(j) = std::nearbyint(s / R(j, j));
        }
        const Eigen::VectorXd moves = qr.colsPermutation() * k;
        std::vector<double> x = cur;
        for (int a = 0; a < n; ++a)
            if (moves(a) != 0) {
                const double nv = round15(cur[movable[a]] + moves(a) * unit[a]);
                if (nv * cur[movable[a]] > 0) x[movable[a]] = nv;
            }
        double far = 0;
        const int bad = outside(x, &far);
        report.push_back(format("  values into their windows: round %d, %d outside (at worst %.3g half widths from the middle)", round + 1, bad, far));
        if (bad < best_bad || (bad == best_bad && far < best_far)) best = x, best_bad = bad, best_far = far;
        cur = x;
    }
    std::set<double> distinct(best.begin(), best.end());
    if (distinct.size() == best.size()) w = best;
    return outside(w, nullptr);
}

std::vector<double> flat_samples_47(const model_record &rec, const std::map<int, double> &fixed, double lo, double hi,
                                    const std::vector<double> &box_lo, const std::vector<double> &box_hi,
                                    const std::vector<std::pair<std::vector<double>, double>> &outputs,
                                    const std::vector<std::vector<double>> &kept, std::vector<std::string> &report)
{
    const int ns = rec.n_s;
    std::vector<int> fr;
    for (int i = 0; i < ns; ++i)
        if (!fixed.count(i)) fr.push_back(i);
    const int n = static_cast<int>(fr.size()), no = static_cast<int>(outputs.size());
    const int rows = ns + no + 2 + static_cast<int>(kept.size()) + n;
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(rows, n);
    Eigen::VectorXd l(rows), h(rows), x0(n);
    for (int a = 0; a < n; ++a) x0(a) = rec.pcoef[fr[a]];
    int r = 0;
    auto linear = [&](const std::vector<double> &cr, double want_lo, double want_hi) {
        double rest = rec.beta[0];
        for (int j = 0; j < ns; ++j)
            if (fixed.count(j)) rest += cr[j] * rec.pcoef[j];
        for (int a = 0; a < n; ++a) A(r, a) = cr[fr[a]];
        l(r) = want_lo - rest, h(r) = want_hi - rest, ++r;
    };
    for (int i = 0; i < ns; ++i) linear(lattice::correlations(rec, rec.row(i)), lo, hi);
    for (const auto &[x, v] : outputs) {
        const double z = std::log(v - rec.offset);
        linear(lattice::correlations(rec, x), z, z);
    }
    double fixed_sum = 0, fixed_mag = 0, mag = 0;
    for (int j = 0; j < ns; ++j) {
        if (fixed.count(j)) fixed_sum += rec.pcoef[j], fixed_mag += std::fabs(rec.pcoef[j]);
        mag += std::fabs(rec.pcoef[j]);
    }
    for (int a = 0; a < n; ++a) A(r, a) = 1.0;
    l(r) = h(r) = -fixed_sum, ++r;
    for (int a = 0; a < n; ++a) A(r, a) = rec.pcoef[fr[a]] < 0 ? -1.0 : 1.0;
    l(r) = h(r) = mag - fixed_mag, ++r;
    for (const std::vector<double> &k : kept) {
        double v = 0, rest = 0;
        for (int j = 0; j < ns; ++j) v += k[j] * rec.pcoef[j];
        for (int j = 0; j < ns; ++j)
            if (fixed.count(j)) rest += k[j] * rec.pcoef[j];
        for (int a = 0; a < n; ++a) A(r, a) = k[fr[a]];
        l(r) = h(r) = v - rest, ++r;
    }
    for (int a = 0; a < n; ++a) A(r, a) = 1.0, l(r) = box_lo[fr[a]], h(r) = box_hi[fr[a]], ++r;
    Eigen::VectorXd excess;
    const Eigen::VectorXd x = nearest_feasible(A, l, h, x0, 3000, 1.0, excess);
    std::vector<double> w = rec.pcoef;
    double moved = 0;
    for (int a = 0; a < n; ++a) w[fr[a]] = round15(x(a)), moved = std::max(moved, std::fabs(x(a) - x0(a)));
    report.push_back(format("  values at the samples flattened with the stated outputs and sums kept: weights moved by up to %.3g, conditions off by %.3g at worst",
                            moved, excess.maxCoeff()));
    return w;
}

}  // namespace datagen::m3955
