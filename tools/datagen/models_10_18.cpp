// Models 10 to 18 over sample set D: scales drawn into the bands their
// counts describe, slopes with the stated signs and ranks (and the trend's
// exact values at the uniform designs met by the last digits of small
// slopes), and weights shaped to the stated signs, extremes and magnitudes
// that hold the stated weights, the zero sums and the values at the
// designs (models_10_18_weights.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "datagen.h"
#include "lattice_fit.h"
#include "models_10_18_facts.h"
#include "models_10_18_grid.h"
#include "models_10_18_m17.h"
#include "models_10_18_weights.h"

namespace datagen {

namespace {

using namespace models_10_18;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A value log-uniform in [lo, hi], to 15 significant digits.
double draw(rng &r, double lo, double hi) { return round15(std::exp(std::log(lo) + r.uniform() * (std::log(hi) - std::log(lo)))); }

std::vector<int> shuffled(std::vector<int> v, rng &r)
{
    for (int i = static_cast<int>(v.size()) - 1; i > 0; --i) std::swap(v[i], v[r.below(i + 1)]);
    return v;
}

// Model 12's scales add up to this: from fifty units outside every range on
// (in any mix of directions) each distance sum exceeds 50^1.9 times it,
// about 778, and every correlation term is exactly 0, while the scales
// measured on the normalised design stay below log 3 in all.
constexpr double scale_total_12 = 0.46;

// Model 14's scales measured on the normalised design add up to this, a
// little over 3.36: across the box every distance sum stays below 3.37.
constexpr double normalised_total_14 = 3.3625;

// Scales: the stated ones, the floor for the inputs the counts put there,
// and draws within the bands for the rest (normalised scale given).
struct band { int count; double lo, hi; bool normalised; };

void fill_scales(std::vector<double> &theta, std::vector<bool> &set, const std::vector<int> &free,
                 const std::vector<band> &bands, rng &r)
{
    std::vector<int> order = shuffled(free, r);
    std::size_t at = 0;
    std::set<double> used(theta.begin(), theta.end());
    for (const band &b : bands)
        for (int n = 0; n < b.count && at < order.size(); ++n) {
            const int k = order[at++];
            const double f = b.normalised ? 1.0 / std::pow(width(k), 1.9) : 1.0;
            double t;
            do t = draw(r, b.lo * f, b.hi * f); while (used.count(t));
            used.insert(t);
            theta[k - 1] = t;
            set[k - 1] = true;
        }
}

void scales(int m, std::vector<double> &theta, std::vector<bool> &set, rng &r)
{
    std::vector<int> free;
    for (int k = 1; k <= 124; ++k)
        if (!set[k - 1]) free.push_back(k);
    auto floor_rest = [&] {
        for (int k = 1; k <= 124; ++k)
            if (!set[k - 1]) theta[k - 1] = floor_scale(k), set[k - 1] = true;
    };
    switch (m) {
    case 10:  // 11 below 0.001, 30 from 0.001 to 0.01, 5 from 0.01 to below the fifth largest
        fill_scales(theta, set, free, {{11, 0.00047, 0.00099, false}, {30, 0.00101, 0.0099, false}, {5, 0.0101, 0.0195, false}}, r);
        break;
    case 12: {  // ratios to the floor: 10 below two, 18 from two to ten, 16 from twenty to fifty
        fill_scales(theta, set, free, {{10, 0.00102, 0.0019, true}, {18, 0.0021, 0.0095, true}, {16, 0.02, 0.05, true}}, r);
        // The sixteen of ten times the floor or more are then scaled
        // together so that all the scales add up to their total.
        double fixed = 0, drawn = 0;
        for (int k = 1; k <= 124; ++k) {
            if (!set[k - 1]) continue;
            const double t = theta[k - 1];
            const bool top_band = std::find(free.begin(), free.end(), k) != free.end() && t >= 10 * floor_scale(k);
            (top_band ? drawn : fixed) += t;
        }
        for (int k = 1; k <= 124; ++k)
            if (!set[k - 1]) fixed += floor_scale(k);
        const double f = (scale_total_12 - fixed) / drawn;
        for (int k : free)
            if (set[k - 1] && theta[k - 1] >= 10 * floor_scale(k)) theta[k - 1] = round15(theta[k - 1] * f);
        break;
    }
    case 14: {  // between the ends: 90 and 78 next after 21, the others below them
        std::vector<int> between = {22, 49, 50, 51, 77, 79, 83, 86, 87, 89, 92, 104, 108, 111, 113};
        fill_scales(theta, set, {90, 78}, {{2, 0.09, 0.13, true}}, r);
        fill_scales(theta, set, between, {{15, 0.002, 0.06, true}}, r);
        floor_rest();
        // The fifteen below 90 and 78 are then scaled together so that the
        // normalised scales of all inputs add up to their total (the grid
        // fit's Newton steps keep it).
        double fixed = 0, drawn = 0;
        for (int k = 1; k <= 124; ++k) {
            const double nz = theta[k - 1] * std::pow(width(k), 1.9);
            (std::find(between.begin(), between.end(), k) != between.end() ? drawn : fixed) += nz;
        }
        const double f = (normalised_total_14 - fixed) / drawn;
        for (int k : between) theta[k - 1] = round15(theta[k - 1] * f);
        break;
    }
    case 15: {  // seven more of 0.01 or above, the rest above the floor and below 0.01
        fill_scales(theta, set, {5, 32, 38, 41, 43, 72, 90}, {{7, 0.0105, 0.038, false}}, r);
        std::vector<int> rest;
        for (int k : free)
            if (!set[k - 1]) rest.push_back(k);
        fill_scales(theta, set, rest, {{static_cast<int>(rest.size()), 0.00049, 0.0095, false}}, r);
        break;
    }
    case 17: {  // 28 inputs of range 1.5 and three others (116 among them) between the ends
        // (drawn in the upper part of the band: the larger the scales, the
        // better conditioned the correlations, and the less the grid fit
        // moves the weights and slopes)
        std::vector<int> wide;
        for (int k : free)
            if (std::fabs(width(k) - 1.5) < 1e-9) wide.push_back(k);
        fill_scales(theta, set, wide, {{27, 0.3, 0.95, true}}, r);
        fill_scales(theta, set, {116, 10, 113}, {{3, 0.3, 0.95, true}}, r);
        floor_rest();
        break;
    }
    default:
        break;
    }
    floor_rest();
}

// Slopes of the linear-trend models: the stated ones, then draws with the
// stated signs and below the stated ranks.
void slopes(int m, std::vector<double> &beta, std::vector<bool> &set, rng &r)
{
    std::set<double> used(beta.begin(), beta.end());
    auto put = [&](int k, double lo, double hi, int sign) {
        double b;
        do b = sign * draw(r, lo, hi); while (used.count(b));
        used.insert(b);
        beta[k] = b;
        set[k - 1] = true;
    };
    std::vector<int> free;
    for (int k = 1; k <= 124; ++k)
        if (!set[k - 1]) free.push_back(k);
    if (m == 14) {
        const std::set<int> negative = {3, 7, 8, 10, 12, 13, 16, 19, 23, 35, 44, 47, 54, 57,
                                        60, 68, 96, 98, 108, 114, 115, 116, 117, 119, 121, 122, 123};
        put(78, 0.04, 0.05, 1);
        for (int k : free) {
            if (set[k - 1]) continue;
            if (negative.count(k)) put(k, 2e-5, 0.0012, -1);
            else put(k, 2e-5, 0.02, 1);
        }
    } else if (m == 16) {
        // The five largest changes across the range, then 78 positive and 46
        // negative in all.
        put(49, 0.14 / 1.5, 0.142 / 1.5, 1);
        put(76, 0.121 / 1.5, 0.123 / 1.5, 1);
        put(100, 0.118 / 1.5, 0.1195 / 1.5, 1);
        int pos = 0, neg = 0;
        for (int k = 1; k <= 124; ++k)
            if (set[k - 1]) (beta[k] > 0 ? pos : neg)++;
        std::vector<int> rest;
        for (int k : free)
            if (!set[k - 1]) rest.push_back(k);
        rest = shuffled(rest, r);
        const int need = 46 - neg;
        for (std::size_t q = 0; q < rest.size(); ++q)
            if (static_cast<int>(q) < need) put(rest[q], 2e-4, 0.01, -1);
            else put(rest[q], 0.002, 0.04, 1);
        // The trend rises by 4.4729600247122985 - 3.0192069835376643 across
        // the box and is 3.0192069835376643 at its lower corner: the drawn
        // positive and negative slopes are scaled (each sign by its own
        // factor) so that both sums come out, leaving the last digits to
        // the exact fit.
        double pw = 0, nw = 0, pl = 0, nl = 0, sw = 0, sl = 0;
        for (int k = 1; k <= 124; ++k) {
            const double wk = width(k), lk = design_lower(k);
            const bool drawn = std::find(rest.begin(), rest.end(), k) != rest.end();
            if (!drawn) sw += beta[k] * wk, sl += beta[k] * lk;
            else if (beta[k] > 0) pw += beta[k] * wk, pl += beta[k] * lk;
            else nw += beta[k] * wk, nl += beta[k] * lk;
        }
        const double tw = 4.4729600247122985 - 3.0192069835376643 - sw, tl = 3.0192069835376643 - beta[0] - sl;
        const double det = pw * nl - nw * pl;
        const double fp = (tw * nl - nw * tl) / det, fn = (pw * tl - tw * pl) / det;
        if (fp > 0 && fn > 0)
            for (int k : rest) beta[k] = round15(beta[k] * (beta[k] > 0 ? fp : fn));
    } else if (m == 17) {
        int pos = 0, neg = 0;
        for (int k = 1; k <= 124; ++k)
            if (set[k - 1]) (beta[k] > 0 ? pos : neg)++;
        const std::vector<int> rest = shuffled(free, r);
        const int need = 39 - neg;
        // Magnitudes well above the smallest stated one: the grid fit moves
        // the free slopes a little, and none may change its sign.
        for (std::size_t q = 0; q < rest.size(); ++q) put(rest[q], 0.03, 0.25, static_cast<int>(q) < need ? -1 : 1);
    } else if (m == 18) {
        // Ten between 0.01 and 0.1 in the stated order, the rest small.
        const int order[] = {41, 100, 43, 23, 99, 49, 21, 71};
        double hi = 0.0408650863198523;
        for (int q = 0; q < 8; ++q) {
            const double lo = 0.0100777807260862 + (0.0408650863198523 - 0.0100777807260862) * (7 - q) / 9.0;
            put(order[q], lo * 1.001, std::min(hi * 0.999, lo + 0.003), 1);
            hi = beta[order[q]];
        }
        // The rest small, with the stated signs; the negative ones above the
        // most negative stated slope.
        static const std::set<int> negative = {2,  3,  7,  9,  10, 11, 14, 17, 18, 28, 29, 36, 37,
                                               39, 40, 50, 52, 57, 59, 75, 77, 78, 79, 80, 87, 89,
                                               91, 92, 93, 97, 98, 103, 104, 114, 115, 116, 118, 119};
        for (int k : free)
            if (!set[k - 1]) {
                if (negative.count(k)) put(k, 2e-5, 0.004, -1);
                else put(k, 2e-5, 0.006, 1);
            }
    }
}

// Model 18's trend is stated by its values: at the lower and upper bounds,
// at sample 1, and at the two corners of the box where it is least and
// greatest (the corners follow the signs of the slopes).  The small free
// slopes are moved to those values: first the positive and the negative
// ones each by a common factor (the rise across the box and the box's
// width are sums of the slopes times the widths, by sign), then by the
// least change relative to their size that meets the four independent
// values in real arithmetic.  The last digits follow in trend_exact.
void trend_18(std::vector<double> &beta, const std::vector<bool> &stated, const std::vector<double> &sample1)
{
    const double t0 = 2.511464238707851, t1 = 3.6501716036702354, blo = 2.4667770357680516,
                 bhi = 3.6948588066100343, ts = 2.920795858151102;
    std::vector<int> small;
    for (int k = 1; k <= 124; ++k)
        if (!stated[k - 1] && std::fabs(beta[k]) < 0.01) small.push_back(k);
    // Rise across the box (t1 - t0) and its width (bhi - blo): the positive
    // slopes carry half their sum, the negative ones half their difference.
    double pw = 0, nw = 0, fixed_p = 0, fixed_n = 0;
    for (int k = 1; k <= 124; ++k) {
        const double c = beta[k] * width(k);
        const bool is_small = std::find(small.begin(), small.end(), k) != small.end();
        if (beta[k] > 0) (is_small ? pw : fixed_p) += c;
        else (is_small ? nw : fixed_n) += c;
    }
    const double want_p = 0.5 * ((t1 - t0) + (bhi - blo)), want_n = 0.5 * ((t1 - t0) - (bhi - blo));
    const double fp = (want_p - fixed_p) / pw, fn = (want_n - fixed_n) / nw;
    for (int k : small) beta[k] *= beta[k] > 0 ? fp : fn;
    // The four values as rows over the small slopes, the change scaled by
    // each slope's size so that none changes sign.
    const int n = static_cast<int>(small.size());
    Eigen::MatrixXd A(4, n);
    Eigen::VectorXd res(4);
    std::vector<double> lo(124), sgn(124);
    for (int k = 1; k <= 124; ++k) lo[k - 1] = design_lower(k), sgn[k - 1] = beta[k] > 0 ? 1.0 : -1.0;
    auto rows = [&](Eigen::VectorXd &rv) {
        long double a = beta[0], b = 0, c = 0, d = beta[0];
        for (int k = 1; k <= 124; ++k) {
            a += static_cast<long double>(beta[k]) * lo[k - 1];
            b += static_cast<long double>(beta[k]) * width(k);
            c += static_cast<long double>(beta[k]) * width(k) * sgn[k - 1];
            d += static_cast<long double>(beta[k]) * sample1[k - 1];
        }
        rv.resize(4);
        rv << static_cast<double>(t0 - a), static_cast<double>((t1 - t0) - b), static_cast<double>((bhi - blo) - c),
            static_cast<double>(ts - d);
    };
    for (int round = 0; round < 3; ++round) {
        rows(res);
        for (int j = 0; j < n; ++j) {
            const int k = small[j];
            const double sz = std::fabs(beta[k]);
            A(0, j) = lo[k - 1] * sz, A(1, j) = width(k) * sz, A(2, j) = width(k) * sgn[k - 1] * sz,
            A(3, j) = sample1[k - 1] * sz;
        }
        const Eigen::VectorXd u = A.transpose() * (A * A.transpose()).ldlt().solve(res);
        for (int j = 0; j < n; ++j) beta[small[j]] = round15(beta[small[j]] * (1.0 + u(j) * sgn[small[j] - 1]));
    }
}

double trend_at(const std::vector<double> &beta, const std::vector<double> &x)
{
    double t = beta[0];
    for (int k = 0; k < 124; ++k) {
        double p = beta[k + 1] * x[k];
        t = p + t;
    }
    return t;
}

double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

// Meets trend values at given inputs bit for bit: a least-squares change of
// a few adjustable slopes, then whole steps of their 15th digits.  Only
// the first `solved` inputs enter the least-squares change (the others may
// depend on them linearly); every input counts in the steps.
bool trend_exact(std::vector<double> &beta, const std::vector<std::vector<double>> &xs, const std::vector<double> &want,
                 const std::vector<int> &adjust, rng &r, int solved = -1, long steps = 200000, bool warm = false)
{
    const int q = solved >= 0 ? solved : static_cast<int>(xs.size()), a = static_cast<int>(adjust.size());
    for (int round = 0; round < 3; ++round) {
        // Normal equations of the change, small enough to solve by hand.
        std::vector<double> G(static_cast<std::size_t>(q) * q, 0.0), res(q);
        for (int c = 0; c < q; ++c) res[c] = want[c] - trend_at(beta, xs[c]);
        for (int c = 0; c < q; ++c)
            for (int d = 0; d < q; ++d)
                for (int j = 0; j < a; ++j) G[c * q + d] += xs[c][adjust[j] - 1] * xs[d][adjust[j] - 1];
        // Gaussian elimination with pivoting.
        std::vector<double> lam = res;
        std::vector<double> M = G;
        for (int c = 0; c < q; ++c) {
            int piv = c;
            for (int d = c + 1; d < q; ++d)
                if (std::fabs(M[d * q + c]) > std::fabs(M[piv * q + c])) piv = d;
            for (int e = 0; e < q; ++e) std::swap(M[c * q + e], M[piv * q + e]);
            std::swap(lam[c], lam[piv]);
            for (int d = c + 1; d < q; ++d) {
                const double f = M[d * q + c] / M[c * q + c];
                for (int e = c; e < q; ++e) M[d * q + e] -= f * M[c * q + e];
                lam[d] -= f * lam[c];
            }
        }
        for (int c = q - 1; c >= 0; --c) {
            for (int e = c + 1; e < q; ++e) lam[c] -= M[c * q + e] * lam[e];
            lam[c] /= M[c * q + c];
        }
        for (int j = 0; j < a; ++j) {
            double d = 0;
            for (int c = 0; c < q; ++c) d += lam[c] * xs[c][adjust[j] - 1];
            beta[adjust[j]] = round15(beta[adjust[j]] + d);
        }
    }
    const int all = static_cast<int>(xs.size());
    auto miss = [&] {
        double s = 0;
        for (int c = 0; c < all; ++c) {
            const double t = trend_at(beta, xs[c]);
            s += std::fabs(t - want[c]) / (std::nextafter(std::fabs(want[c]), 1e308) - std::fabs(want[c]));
        }
        return s;
    };
    // With several values at once the walk can stop where every single
    // move costs a unit somewhere: a warm walk takes a point one unit worse
    // now and then, and ends on the best point it saw.
    double best = miss(), cur = best;
    std::vector<double> kept = beta;
    for (long it = 0; it < steps && best > 0; ++it) {
        const int k = adjust[r.below(a)];
        const double old = beta[k];
        const double step = unit15(old) * (1 + r.below(40)) * (r.uniform() < 0.5 ? -1 : 1);
        beta[k] = round15(old + step);
        const double now = miss();
        if (now <= cur || (warm && now <= cur + 1.5 && r.uniform() < 0.02)) {
            cur = now;
            if (cur < best) best = cur, kept = beta;
        } else {
            beta[k] = old;
        }
    }
    if (warm) beta = kept;
    return best == 0;
}

// The band each free scale of models 10, 12 and 15 keeps while the grid
// fit moves it: the class its count puts it in, inside its ends.
void scale_band(int m, int k, double t, double &lo, double &hi)
{
    const double f = floor_scale(k + 1);
    if (m == 10) {
        if (t < 0.001) lo = f * 1.02, hi = 0.00099;
        else if (t < 0.01) lo = 0.00102, hi = 0.0098;
        else lo = 0.0102, hi = 0.0195;
    } else if (m == 12) {
        const double q = t / f;
        if (q < 2) lo = 1.02 * f, hi = 1.95 * f;
        else if (q < 10) lo = 2.05 * f, hi = 9.7 * f;
        else lo = 10.3 * f, hi = 97 * f;
    } else {
        if (t >= 0.01) lo = 0.0102, hi = 0.0385;
        else lo = 1.02 * f, hi = 0.0098;
    }
}

// Models 10, 12 and 15: every value at the samples onto its 0.01 grid,
// the stated weights and the zero sum held, by the free scales.
void grid_fit_log(const context &c, int m, const model_facts &mf, const std::vector<bool> &stated_theta, fitted_model &fm)
{
    log_grid_problem p;
    p.model = record_of(c, fm);
    p.model.pcoef = fm.pcoef;
    for (const weight &g : mf.given) p.fixed[g.i - 1] = g.v;
    for (int k = 0; k < 124; ++k) {
        if (stated_theta[k] || fm.theta[k] == floor_scale(k + 1)) continue;
        double lo, hi;
        scale_band(m, k, fm.theta[k], lo, hi);
        // Each scale's band its own, so that two scales held at an end of
        // their bands stay distinct.
        const double h = ((k * 37 + m * 11) % 101) / 101.0;
        lo *= 1 + 1e-3 * h, hi *= 1 - 1e-3 * h;
        p.scales.push_back(k), p.scale_lo.push_back(lo), p.scale_hi.push_back(hi);
    }
    // The shape: the stated count of positive weights, the free weights
    // of stated rank held, the others inside the stated extremes (model
    // 10: below the fourth largest magnitude).
    p.positive = mf.positive;
    for (int i : mf.largest)
        if (!p.fixed.count(i - 1)) p.ranked.push_back(i - 1);
    double top = std::min(std::fabs(fm.pcoef[mf.max_at - 1]), 1e300), bottom = -std::fabs(fm.pcoef[mf.min_at - 1]);
    for (int i : p.ranked) top = std::min(top, std::fabs(fm.pcoef[i])), bottom = std::max(bottom, -std::fabs(fm.pcoef[i]));
    p.ceiling = 0.97 * top, p.floor_ = 0.97 * bottom;
    p.tol = mf.grid_tol;
    p.sum_bound = mf.sum_bound;
    p.aim = (m == 12 ? 0.2 : 0.3) * mf.grid_tol;
    if (m == 10) {
        // The weights sum to about 1.1e-13.
        p.sum_target = 1.1e-13, p.sum_window = 0.05e-13;
        p.tries = 60000;  // (the held sum leaves the search fewer moves)
        p.lo = 13.36, p.hi = 24.14;
        for (const design_value &d : mf.designs) {
            const double half = d.d == 0 ? 0.004 : 0.04;
            p.inputs.push_back(uniform_design(d.d)), p.input_lo.push_back(d.v - half), p.input_hi.push_back(d.v + half);
        }
    } else if (m == 12) {
        // The least value 7.76 and the largest 11.56 at the samples that
        // hold them, the others strictly between.
        p.lo = 7.77, p.hi = 11.55;
        int imin = 0, imax = 0;
        std::vector<double> v(544);
        for (int i = 0; i < 544; ++i) {
            const std::vector<double> x = p.model.row(i);
            v[i] = naive_predict(p.model, x.data());
            if (v[i] < v[imin]) imin = i;
            if (v[i] > v[imax]) imax = i;
        }
        p.held[imin] = 7.76, p.held[imax] = 11.56;
    } else {
        p.lo = 24.0, p.hi = 55.0;
    }
    if (m == 12) {
        // The free scales keep the total of all of them.
        double fixed = 0;
        for (int k = 0; k < 124; ++k)
            if (std::find(p.scales.begin(), p.scales.end(), k) == p.scales.end()) fixed += fm.theta[k];
        p.total_weight.assign(p.scales.size(), 1.0);
        p.total_target = scale_total_12 - fixed;
    }
    fm.report.push_back("model " + std::to_string(m) + ": grid fit over " + std::to_string(p.scales.size()) + " free scales");
    const log_grid_result res = log_grid_fit(p, fm.report);
    fm.report.push_back("model " + std::to_string(m) + (res.ok ? ": values on their grid" : ": values NOT on their grid"));
    fm.theta = res.theta;
    fm.pcoef = res.pcoef;
    if (std::getenv("KRIGEVAL_DATAGEN_TRACE")) {
        for (const std::string &line : fm.report) std::fprintf(stderr, "m%d| %s\n", m, line.c_str());
        const model_record rec = record_of(c, fm);
        struct other {};
        const record_lookup look = [&](int k) -> const model_record & {
            if (k != m) throw other{};
            return rec;
        };
        for (const fact_check &check : all_fact_checks()) {
            violations v;
            try {
                check.run(look, v);
            } catch (const other &) {
                continue;
            }
            for (const std::string &s : v.lines) std::fprintf(stderr, "m%d| check %s: %s\n", m, check.name, s.c_str());
        }
    }
}

// Model 14's values at the samples on their grid: the unstated slopes but
// the sixth largest move with the free weights, each slope in the band its
// sign and the stated extremes leave (above the magnitude of the one nearest
// zero; the negative ones above the most negative, the positive ones below
// the sixth largest), each free weight below the third largest magnitude;
// the seventeen scales strictly between the ends that are not stated take
// what the lattice leaves of the conditions, inputs 90 and 78 between the
// others and input 21, all of them keeping the total of the normalised
// scales.
void grid_fit_14(const context &c, const sample_set &st, const model_facts &mf, const fact_file &ff, fitted_model &fm)
{
    trend_grid_options o;
    o.label = "model 14";
    o.fixed_slope.assign(124, false);
    for (const fact *f : ff.all("slope")) o.fixed_slope[f->integer(0) - 1] = true;
    o.fixed_slope[78 - 1] = true;
    const double least = 1.10401476045481e-05, most_negative = 0.0013102889723774, sixth = fm.beta[78];
    o.slope_lo.assign(124, least * 1.1);
    o.slope_hi.assign(124, 0.0);
    for (int k = 1; k <= 124; ++k) o.slope_hi[k - 1] = fm.beta[k] < 0 ? most_negative * 0.985 : sixth * 0.97;
    o.cap_pos = o.cap_neg = 0.9 * 7.41551535314446;
    o.w_min = 1.3 * 0.0016330830564975;
    o.lattice_tols = {1e-5L, 1e-8L};
    const double top = 0.0739972285869893 * std::pow(width(21), 1.9);
    for (int k : {22, 49, 50, 51, 77, 78, 79, 83, 86, 87, 89, 90, 92, 104, 108, 111, 113}) {
        const double f = 1.0 / std::pow(width(k), 1.9);
        const bool upper = k == 78 || k == 90;
        o.newton.push_back({k, (upper ? 0.078 : 0.0012) * f, (upper ? 0.97 * top : 0.074) * f});
        o.newton_total.weight.push_back(std::pow(width(k), 1.9));
    }
    // (the moving scales keep the total of all the normalised scales)
    long double fixed = 0;
    for (int k = 1; k <= 124; ++k)
        if (std::none_of(o.newton.begin(), o.newton.end(), [k](const auto &b) { return b.k == k; }))
            fixed += fm.theta[k - 1] * std::pow(width(k), 1.9);
    o.newton_total.target = normalised_total_14 - fixed;
    // (Where the grid is not met the fit before it is kept: its scales,
    // slopes and weights meet every other fact.)
    const fitted_model before = fm;
    if (!grid_fit_trend(c, st, mf, o, fm)) {
        std::vector<std::string> lines = std::move(fm.report);
        fm = before;
        fm.report = std::move(lines);
        fm.report.push_back("model 14: grid not met, the fit before it kept");
    }
}

}  // namespace

fitted_model fit_models_10_18(const context &c, int m, const fact_file &ff)
{
    const sample_set &st = c.sets.at('d');
    const model_facts &mf = facts_of(m);
    fitted_model fm = stated_scalars(m, ff);
    rng r(0x1018000ull + static_cast<unsigned>(m));
    const bool linear = ff.text("trend", "constant") == "linear";

    std::vector<bool> tset;
    stated_scales(ff, 124, fm.theta, tset);
    const std::vector<bool> stated_theta = tset;
    scales(m, fm.theta, tset, r);

    fm.beta.assign(125, 0.0);
    fm.beta[0] = ff.num("beta1", 1.0);
    if (linear) {
        std::vector<bool> bset(124, false);
        if (const fact *f = ff.one("slopes"))
            for (int k = 0; k < 124; ++k) fm.beta[k + 1] = f->num(k), bset[k] = true;
        for (const fact *f : ff.all("slope")) fm.beta.at(f->integer(0)) = f->num(1), bset[f->integer(0) - 1] = true;
        std::vector<bool> stated = bset;
        slopes(m, fm.beta, bset, r);
        // Exact values of the trend alone, met by small unstated slopes.
        std::vector<std::vector<double>> xs;
        std::vector<double> want;
        if (m == 16) {
            xs = {uniform_design(0), uniform_design(1)};
            want = {3.0192069835376643, 4.4729600247122985};
        } else if (m == 18) {
            const std::vector<double> sample1(st.s.begin(), st.s.begin() + 124);
            trend_18(fm.beta, stated, sample1);
            std::vector<double> blo(124), bhi(124);
            for (int k = 1; k <= 124; ++k) {
                const bool up = fm.beta[k] > 0;
                blo[k - 1] = up ? design_lower(k) : design_upper(k);
                bhi[k - 1] = up ? design_upper(k) : design_lower(k);
            }
            // The first four are independent; the centre and the upper
            // corner follow from them in real arithmetic.
            xs = {uniform_design(0), uniform_design(1), sample1, blo, uniform_design(0.5), bhi};
            want = {2.511464238707851, 3.6501716036702354, 2.920795858151102, 2.4667770357680516,
                    3.0808179211890434, 3.6948588066100343};
        }
        if (!xs.empty()) {
            std::vector<int> adjust;
            for (int k = 1; k <= 124; ++k)
                if (!stated[k - 1] && std::fabs(fm.beta[k]) < 0.004 && std::fabs(fm.beta[k]) > 5e-4) adjust.push_back(k);
            adjust = shuffled(adjust, r);
            adjust.resize(std::min<std::size_t>(adjust.size(), m == 18 ? 30 : 12));
            // The walk has its own stream: the weights' fit below then draws
            // the same numbers whatever the walk took.  (Its seed is one
            // whose trend bits let the weights' last digits meet all eight
            // of their exact values; of three tried, one did.)
            rng rt(2);
            const bool ok = m == 18 ? trend_exact(fm.beta, xs, want, adjust, rt, 4, 2000000, true)
                                    : trend_exact(fm.beta, xs, want, adjust, r);
            fm.report.push_back("model " + std::to_string(m) + ": trend values " + (ok ? "met" : "NOT met"));
        }
    }

    // The weights: shaped to the stated facts, their last digits set so
    // that the zero sums and the stated values hold.
    fit_weights(c, st, mf, fm, r);
    if (m == 17) {
        // Values at the samples on their grid: the free slopes move with
        // the weights.
        std::vector<bool> fixed(124, false);
        for (const fact *f : ff.all("slope")) fixed[f->integer(0) - 1] = true;
        grid_fit_17(c, st, mf, fixed, fm);
    }
    if (m == 10 || m == 12 || m == 15) grid_fit_log(c, m, mf, stated_theta, fm);
    if (m == 14) grid_fit_14(c, st, mf, ff, fm);
    return fm;
}

}  // namespace datagen
