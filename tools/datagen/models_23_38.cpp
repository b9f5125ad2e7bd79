// Models 23 to 38 over sample set H.  One fitter for all sixteen, driven by
// per-model tables:
//   - scales: the stated ones as stated; the others drawn per model within
//     the stated bounds, counts and ranks (see free_scales);
//   - slopes of the linear-trend models: the stated ones, the others drawn
//     to the stated sign counts and magnitude bounds;
//   - weights of the models that state nothing about their values at the
//     samples: chosen directly, with a sign and a magnitude band per sample
//     that meet the stated counts, extremes and ranks, and moved into the
//     affine set of the stated sums (and, for a linear trend, orthogonality
//     to every column of the samples, and values stated at a sample within
//     a fraction of their magnitude) by alternating projections;
//   - weights of the models that state values at samples or designs: the
//     shared lattice fitter on targets drawn from a smooth function.
#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "datagen.h"
#include "lattice_fit.h"
#include "models_23_38_conditioned.h"
#include "models_23_38_facts.h"
#include "models_23_38_ranged.h"
#include "models_23_38_settle.h"
#include "models_23_38_bits.h"
#include "models_23_38_minimax.h"
#include "values_within.h"

namespace datagen {

namespace {

using h_models::sum_kind;
using h_models::weight_facts;
using ld = long double;

double floor_scale(double width) { return round15(0.001 / std::pow(width, 1.9)); }

double width_of(const problem_tables &t, int k) { return t.xu[k] - t.xl[k]; }

// A new value drawn log-uniformly in [lo, hi], rounded to 15 digits and not
// yet used.
double draw_new(rng &r, double lo, double hi, std::set<double> &used)
{
    for (;;) {
        const double v = round15(lo * std::pow(hi / lo, r.uniform()));
        if (used.insert(v).second) return v;
    }
}

void shuffle(std::vector<int> &v, rng &r)
{
    for (std::size_t n = v.size(); n > 1; --n) std::swap(v[n - 1], v[r.below(static_cast<int>(n))]);
}

// The scales no fact gives, per model (0-based inputs in `free`).
void free_scales(int m, const problem_tables &t, std::vector<double> &theta, std::vector<bool> &given, rng &r)
{
    std::set<double> used(theta.begin(), theta.end());
    std::vector<int> free;
    for (int k = 0; k < 124; ++k)
        if (!given[k]) free.push_back(k);
    auto span_draw = [&](int k, double tlo, double thi) {
        const double w19 = std::pow(width_of(t, k), 1.9);
        return draw_new(r, tlo / w19, thi / w19, used);
    };
    switch (m) {
    case 23:  // strictly inside (0.001, 1) per range, below theta(66)
        for (int k : free) theta[k] = span_draw(k, 0.0015, std::min(0.3, 0.15 * std::pow(width_of(t, k), 1.9)));
        break;
    case 25: {  // 7 of them at or above 0.01, the rest below; all inside (0.001, 1) per range
        shuffle(free, r);
        for (std::size_t n = 0; n < free.size(); ++n) {
            const int k = free[n];
            const double w19 = std::pow(width_of(t, k), 1.9);
            theta[k] = n < 7 ? draw_new(r, 0.012, std::min(0.3, 0.9 / w19), used)
                             : draw_new(r, 0.0015 / w19, 0.009, used);
        }
        break;
    }
    case 29: {  // inside (0.0015, 2.8) per range; input 91 the least; 3 below 0.001, the others up to 0.9
        const int k91 = 90;
        theta[k91] = round15(0.0015 / std::pow(width_of(t, k91), 1.9));
        used.insert(theta[k91]);
        std::vector<int> rest;
        for (int k : free)
            if (k != k91) rest.push_back(k);
        shuffle(rest, r);
        for (std::size_t n = 0; n < rest.size(); ++n) {
            const int k = rest[n];
            const double w19 = std::pow(width_of(t, k), 1.9);
            if (n < 2) theta[k] = draw_new(r, 0.0017 / w19, std::min(0.00095, 0.01 / w19), used);
            else theta[k] = draw_new(r, 0.00105, std::min(0.9, 2.5 / w19), used);
        }
        break;
    }
    case 30: {  // 66 inputs at the shared value, three shared floors, the rest of their own below 0.1
        const double shared = 0.000462835441774405;
        std::vector<int> pairs = {9, 120, 66, 112, 121, 122};  // 10 & 121, 67 & 113, 122 & 123
        std::vector<int> rest;
        for (int k : free)
            if (std::find(pairs.begin(), pairs.end(), k) == pairs.end()) rest.push_back(k);
        theta[9] = theta[120] = floor_scale(1.7);
        theta[66] = theta[112] = floor_scale(1.8);
        theta[121] = theta[122] = floor_scale(0.5);
        used.insert(theta[9]), used.insert(theta[66]), used.insert(theta[121]);
        std::vector<int> wide;
        for (int k : rest)
            if (std::fabs(width_of(t, k) - 1.5) < 1e-9) wide.push_back(k);
        shuffle(wide, r);
        std::set<int> at_shared(wide.begin(), wide.begin() + 66);
        for (int k : rest) theta[k] = at_shared.count(k) ? shared : draw_new(r, 0.0005, 0.09, used);
        break;
    }
    case 33:
        for (int k : free) theta[k] = draw_new(r, 0.0006, 0.018, used);
        break;
    case 35:
        for (int k : free) theta[k] = draw_new(r, 0.0006, 0.015, used);
        break;
    case 36:  // above the floor of the range, below the fifth largest; kept small
        for (int k : free) {
            const double f = floor_scale(width_of(t, k));
            theta[k] = draw_new(r, f * 1.05, f * 4, used);
        }
        break;
    case 37: {  // 16 named inputs above 0.01; 12 more below 0.001; the rest between
        const std::set<int> big = {5, 32, 42, 45, 49, 58, 61, 62, 63, 64, 66, 69, 72, 74, 116, 119};
        std::vector<int> rest;
        for (int k : free) {
            if (big.count(k + 1)) theta[k] = draw_new(r, 0.0105, 0.095, used);
            else rest.push_back(k);
        }
        shuffle(rest, r);
        for (std::size_t n = 0; n < rest.size(); ++n)
            theta[rest[n]] = n < 12 ? draw_new(r, 0.00047, 0.00098, used) : draw_new(r, 0.00102, 0.0098, used);
        break;
    }
    default:
        for (int k : free) theta[k] = floor_scale(width_of(t, k));
    }
    for (int k : free) given[k] = true;
}

// The slopes no fact gives, for the linear-trend models: signs to the stated
// counts, magnitudes within the stated bounds.
void free_slopes(int m, std::vector<double> &beta, std::vector<bool> &given, rng &r)
{
    int pos_want = 0;
    double lo = 0, hi = 0;
    std::map<int, double> sign_free;  // 0-based input: stated magnitude, sign unstated
    switch (m) {
    case 25: pos_want = 54, lo = 1e-5, hi = 0.005; break;
    case 27: pos_want = 48, lo = 2e-6, hi = 0.006; break;
    case 29: pos_want = 63, lo = 0.0006, hi = 0.5, sign_free[95] = 0.000551006271964408; break;
    case 31: pos_want = 56, lo = 2e-5, hi = 0.025, sign_free[101] = 0.0000119810591038689; break;
    default: return;
    }
    int pos = 0;
    std::vector<int> free;
    for (int k = 0; k < 124; ++k) {
        if (given[k]) pos += beta[k + 1] > 0;
        else free.push_back(k);
    }
    shuffle(free, r);
    const int need_pos = pos_want - pos;
    std::set<double> used(beta.begin(), beta.end());
    for (std::size_t n = 0; n < free.size(); ++n) {
        const int k = free[n];
        const double sign = static_cast<int>(n) < need_pos ? 1.0 : -1.0;
        double v;
        if (sign_free.count(k)) v = sign * sign_free[k];
        else v = sign * draw_new(r, lo, hi, used);
        beta[k + 1] = v;
        given[k] = true;
    }
}

// ------------------------------------------------------------ direct weights

struct box {
    double lo, hi;  // signed interval of a free weight
};

// Weights with every stated one held, every other in its box, and C w = 0
// for the rows of C (sums over the samples), found by alternating
// projections; then rounded to 15 digits with the sums restored.
// With `b`, C w = b instead (a row of the weights' signs with the total of
// the magnitudes on the right, say).
std::vector<double> project_weights(const Eigen::MatrixXd &C, const std::map<int, double> &fixed,
                                    std::vector<double> w, const std::vector<box> &boxes, std::vector<std::string> &report,
                                    const Eigen::VectorXd *b = nullptr)
{
    const int n = static_cast<int>(w.size()), q = static_cast<int>(C.rows());
    const Eigen::VectorXd rhs = b ? *b : Eigen::VectorXd::Zero(q);
    std::vector<int> freeidx;
    for (int i = 0; i < n; ++i)
        if (!fixed.count(i)) freeidx.push_back(i);
    const int nf = static_cast<int>(freeidx.size());
    // Scale each free weight's move by its band width, so that small weights
    // move little.
    Eigen::VectorXd d(nf);
    for (int a = 0; a < nf; ++a) {
        const box &b = boxes[freeidx[a]];
        d(a) = std::max(std::fabs(b.lo), std::fabs(b.hi));
    }
    Eigen::MatrixXd CF(q, nf);
    for (int a = 0; a < nf; ++a) CF.col(a) = C.col(freeidx[a]) * d(a);
    Eigen::LDLT<Eigen::MatrixXd> G(CF * CF.transpose());
    auto project = [&](std::vector<double> &v) {
        Eigen::VectorXd x(n);
        for (int i = 0; i < n; ++i) x(i) = v[i];
        Eigen::VectorXd res = rhs - C * x;
        Eigen::VectorXd lam = G.solve(res);
        lam += G.solve(res - CF * (CF.transpose() * lam));
        Eigen::VectorXd step = CF.transpose() * lam;
        for (int a = 0; a < nf; ++a) v[freeidx[a]] += step(a) * d(a);
    };
    double worst = 0;
    int it = 0;
    for (; it < 20000; ++it) {
        project(w);
        worst = 0;
        for (int i : freeidx) {
            const box &b = boxes[i];
            const double c = std::min(b.hi, std::max(b.lo, w[i]));
            worst = std::max(worst, std::fabs(c - w[i]) / std::max(std::fabs(b.lo), std::fabs(b.hi)));
            w[i] = c;
        }
        if (worst < 1e-9) break;
    }
    project(w);
    char line[200];
    std::snprintf(line, sizeof line, "  weights in their bands after %d projections (last move %.3g of a band)", it, worst);
    report.push_back(line);

    // Round to 15 digits; the unrounded remainder of the sums goes back in
    // through the free weights, a few passes.
    for (auto [i, v] : fixed) w[i] = v;
    for (int i : freeidx) w[i] = round15(w[i]);
    for (int pass = 0; pass < 4; ++pass) {
        Eigen::Matrix<ld, Eigen::Dynamic, 1> res = rhs.cast<ld>();
        for (int c = 0; c < q; ++c)
            for (int i = 0; i < n; ++i) res(c) -= static_cast<ld>(C(c, i)) * w[i];
        Eigen::VectorXd rd = res.cast<double>();
        Eigen::VectorXd lam = G.solve(rd);
        Eigen::VectorXd step = CF.transpose() * lam;
        for (int a = 0; a < nf; ++a) w[freeidx[a]] = round15(w[freeidx[a]] + step(a) * d(a));
    }
    return w;
}

ld exact_total(const std::vector<double> &w)
{
    __float128 s = 0;
    for (double v : w) s += static_cast<__float128>(v);
    return static_cast<ld>(s);
}

double running_total(const std::vector<double> &w)
{
    double s = 0;
    for (double v : w) s = s + v;
    return s;
}

double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

// Moves the last digits of one free weight of small magnitude so that the
// weights' sum meets its stated form; tries the candidates in turn.
void settle_sum(std::vector<double> &w, const std::map<int, double> &fixed, int keep, const weight_facts &f,
                double running_want, bool running_exact, std::vector<std::string> &report)
{
    const int n = static_cast<int>(w.size());
    std::vector<int> cand;
    for (int i = 0; i < n; ++i)
        if (!fixed.count(i) && i != keep) cand.push_back(i);
    std::sort(cand.begin(), cand.end(), [&](int a, int b) { return std::fabs(w[a]) < std::fabs(w[b]); });
    // The smallest weights move the exact sum finely, but a sum taken in
    // index order only changes by whole units of its partial sums; weights
    // between 0.1 and 10, whose last digits are of that size, come next.
    {
        std::vector<int> mid;
        for (int i : cand)
            if (std::fabs(w[i]) >= 0.1 && std::fabs(w[i]) <= 10) mid.push_back(i);
        if (cand.size() > 200) cand.resize(200);
        cand.insert(cand.end(), mid.begin(), mid.end());
    }
    auto ok = [&](const std::vector<double> &v) {
        const ld e = exact_total(v);
        const double rs = running_total(v);
        if (running_exact) return rs == running_want;
        switch (f.sum) {
        case sum_kind::exact: return std::fabs(static_cast<double>(e)) <= 0.5 * f.sum_tol;
        case sum_kind::running: return std::fabs(rs) <= 0.5 * f.sum_tol;
        case sum_kind::both: return std::fabs(static_cast<double>(e)) <= 0.5 * f.sum_tol && std::fabs(rs) <= 0.5 * f.sum_tol;
        default: return true;
        }
    };
    if (ok(w)) return;
    for (std::size_t c = 0; c < cand.size(); ++c) {
        const int j = cand[c];
        const double u = unit15(w[j]);
        const ld need = running_exact ? static_cast<ld>(running_want) - static_cast<ld>(running_total(w)) : -exact_total(w);
        const long long base = std::llround(static_cast<double>(need / u));
        for (long long dk = 0; dk <= 40; ++dk)
            for (int sgn : {1, -1}) {
                std::vector<double> v = w;
                v[j] = round15(w[j] + static_cast<double>(base + sgn * dk) * u);
                if ((v[j] > 0) != (w[j] > 0)) continue;
                if (ok(v)) {
                    w = v;
                    report.push_back("  sum settled by the last digits of pcoef(" + std::to_string(j + 1) + ")");
                    return;
                }
                if (dk == 0) break;
            }
    }
    // A sum taken in index order and stated exactly is rarely reached by one
    // weight: the sum's last steps are those of its late partial sums.  The
    // last free weight in index order takes up what is left, for each of
    // many small changes of one other weight, until the sum comes out.
    if (running_exact) {
        int last = -1;
        for (int i = n - 1; i >= 0 && last < 0; --i)
            if (!fixed.count(i) && i != keep) last = i;
        if (last >= 0)
            for (std::size_t c = 0; c < cand.size(); ++c) {
                const int j = cand[c];
                if (j == last) continue;
                const double u = unit15(w[j]);
                for (long long dk = -20; dk <= 20; ++dk) {
                    std::vector<double> v = w;
                    v[j] = round15(w[j] + static_cast<double>(dk) * u);
                    if ((v[j] > 0) != (w[j] > 0)) continue;
                    const double ul = unit15(v[last]);
                    const double est = round15(v[last] + (running_want - running_total(v)));
                    for (int e = -3; e <= 3; ++e) {
                        std::vector<double> t = v;
                        t[last] = round15(est + e * ul);
                        if ((t[last] > 0) != (w[last] > 0)) continue;
                        if (ok(t)) {
                            w = t;
                            report.push_back("  sum settled by the last digits of pcoef(" + std::to_string(j + 1) +
                                             ") and pcoef(" + std::to_string(last + 1) + ")");
                            return;
                        }
                    }
                }
            }
    }
    report.push_back("  sum not settled");
}

// Caps on the free weights of either sign: below the stated extremes and
// below every weight whose rank of magnitude is stated.
void free_caps(const weight_facts &f, const std::map<int, double> &fixed, double &cap_pos, double &cap_neg)
{
    cap_pos = 0.9 * fixed.at(f.argmax - 1), cap_neg = 0.9 * -fixed.at(f.argmin - 1);
    for (int s : f.top_abs) {
        if (!fixed.count(s - 1)) continue;
        const double a = std::fabs(fixed.at(s - 1));
        cap_pos = std::min(cap_pos, 0.9 * a), cap_neg = std::min(cap_neg, 0.9 * a);
    }
}

// Every exchange of two samples must move some column sum of the weights
// times the inputs: a pair of weights whose difference times the samples'
// widest input difference is small gets one free weight of it set apart
// (into its band); both are held there while the other free weights restore
// C w = 0, and stay held in later passes, which take up pairs that the
// restoring moves bring close.
void separate_pairs(const sample_set &st, const Eigen::MatrixXd &C, const Eigen::VectorXd &b,
                    const std::map<int, double> &held, const std::vector<box> &boxes, std::vector<double> &w,
                    std::vector<std::string> &report)
{
    const int n = st.ns;
    const double want = 2e-3;  // the separation sought, the test asks 3e-4
    std::vector<double> span(static_cast<std::size_t>(n) * n, 0.0);
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            double most = 0;
            for (int k = 0; k < st.nx; ++k) most = std::max(most, std::fabs(st.at(b, k) - st.at(a, k)));
            span[static_cast<std::size_t>(a) * n + b] = most;
        }
    std::map<int, double> pinned = held;
    for (int pass = 0; pass < 8; ++pass) {
        int moved = 0;
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b) {
                const double sp = span[static_cast<std::size_t>(a) * n + b];
                if (std::fabs(w[a] - w[b]) * sp > 4e-4) continue;
                // The free one of the two, not moved already; the other is
                // held as well so that the restoring moves keep them apart.
                int i = -1, o = -1;
                if (!pinned.count(b)) i = b, o = a;
                else if (!pinned.count(a)) i = a, o = b;
                if (i < 0 || sp <= 0) continue;
                const double gap = want / sp;
                const box &bx = boxes[i];
                double v = w[o] + (w[i] >= w[o] ? gap : -gap);
                if (v < bx.lo || v > bx.hi) v = w[o] - (w[i] >= w[o] ? gap : -gap);
                if (v < bx.lo || v > bx.hi) continue;
                pinned[i] = w[i] = round15(v);
                pinned[o] = w[o];
                ++moved;
            }
        if (moved == 0) break;
        report.push_back("  " + std::to_string(moved) + " weights set apart from a nearly equal one");
        w = project_weights(C, pinned, w, boxes, report, &b);
    }
}

// Direct weights of the models without stated values at samples but those
// within a fraction of their magnitude, which are rows of the projection.
std::vector<double> direct_weights(const sample_set &st, const weight_facts &f, const std::map<int, double> &fixed,
                                   double typical, double spread, const std::vector<value_within> &within, rng &r,
                                   std::vector<std::string> &report)
{
    const int n = st.ns;
    const double wmax = fixed.at(f.argmax - 1), wmin = fixed.at(f.argmin - 1);
    double cap_pos, cap_neg;
    free_caps(f, fixed, cap_pos, cap_neg);
    const double floor_abs = f.argminabs ? 1.5 * f.minabs : 0.0;
    std::map<int, double> held = fixed;
    int keep = -1;
    if (f.argminabs && !held.count(f.argminabs - 1)) keep = f.argminabs - 1;

    // Signs: the stated ones, then the counts.
    int pos = 0, neg = 0;
    for (auto [i, v] : held) (v > 0 ? pos : neg)++;
    std::vector<int> freeidx;
    for (int i = 0; i < n; ++i)
        if (!held.count(i) && i != keep) freeidx.push_back(i);
    if (keep >= 0) {
        // The smallest magnitude, sign unstated: the sign that the counts need more.
        const double sgn = (f.pos - pos) * 1.0 / std::max(1, f.pos - pos + f.neg - neg) > 0.5 ? 1.0 : -1.0;
        held[keep] = sgn * f.minabs;
        (sgn > 0 ? pos : neg)++;
    }
    shuffle(freeidx, r);
    std::vector<double> w(n, 0.0);
    std::vector<box> boxes(n, {0, 0});
    const int need_pos = f.pos - pos;
    for (std::size_t a = 0; a < freeidx.size(); ++a) {
        const int i = freeidx[a];
        const bool positive = static_cast<int>(a) < need_pos;
        const double cap = positive ? cap_pos : cap_neg;
        double mag = typical * std::exp(spread * r.normal());
        double blo = std::max(floor_abs, 1e-300), bhi = cap;
        if (f.model == 29) {
            // 14 more of magnitude 100 or more, 14 more below 1, the rest between.
            const int rank = static_cast<int>(a < static_cast<std::size_t>(need_pos) ? a : a - need_pos);
            const bool big = rank < 7, tiny = rank >= 7 && rank < 14;
            if (big) blo = 100.5, bhi = std::min(cap, 140.0);
            else if (tiny) blo = floor_abs, bhi = 0.98;
            else blo = 1.05, bhi = 95;
            mag = big ? 120 : tiny ? 0.4 : std::min(60.0, std::max(2.0, mag));
        }
        if (f.model != 29) blo = std::max(blo, 0.01 * typical);
        // Bands of slightly different ends, so that no two weights come to
        // rest on the same bound.
        if (f.model == 29) {
            // Every weight is tied to its sample by the column sums only if
            // no two weights of a sign come out nearly equal: the bands' ends
            // (where weights come to rest) are spread by rank, not drawn.
            const int rank = static_cast<int>(a < static_cast<std::size_t>(need_pos) ? a : a - need_pos);
            const double u = (static_cast<double>(a) + 0.5) / static_cast<double>(freeidx.size());
            if (rank >= 7 && rank < 14) blo *= 1 + 0.5 * (rank - 7), bhi *= 1 - 0.01 * (rank - 7);
            else blo *= 1 + 0.3 * u, bhi *= 1 - 0.03 * u;
            r.uniform(), r.uniform();
        } else {
            blo *= 1 + 0.3 * r.uniform();
            bhi *= 1 - 0.03 * r.uniform();
        }
        mag = std::min(0.8 * bhi, std::max(1.5 * blo, mag));
        w[i] = positive ? mag : -mag;
        boxes[i] = positive ? box{blo, bhi} : box{-bhi, -blo};
    }
    for (auto [i, v] : held) w[i] = v;

    // Model 29: the total of the magnitudes is a condition of the solve, a
    // row of the signs (each weight keeps the sign of its box) with the
    // stated total on the right, rather than whatever the draw gives.
    const bool total_row = f.model == 29 && f.abs_sum > 0;
    // The values stated at samples within a fraction: a row each.
    const int base_rows = (f.linear ? 125 : 1) + (total_row ? 1 : 0);
    const int rows = base_rows + static_cast<int>(within.size());
    Eigen::MatrixXd C(rows, n);
    Eigen::VectorXd b = Eigen::VectorXd::Zero(rows);
    for (int i = 0; i < n; ++i) {
        C(0, i) = 1.0;
        if (f.linear)
            for (int k = 0; k < 124; ++k) C(k + 1, i) = st.at(i, k);
        if (total_row) C(base_rows - 1, i) = w[i] > 0 ? 1.0 : -1.0;
        for (std::size_t e = 0; e < within.size(); ++e) C(base_rows + static_cast<int>(e), i) = within[e].a[i];
    }
    if (total_row) b(base_rows - 1) = f.abs_sum;
    for (std::size_t e = 0; e < within.size(); ++e) b(base_rows + static_cast<int>(e)) = within[e].latent;
    w = project_weights(C, held, w, boxes, report, &b);
    if (f.model == 29) separate_pairs(st, C, b, held, boxes, w, report);
    if (f.sum != sum_kind::none || !f.linear) settle_sum(w, held, keep, f, 0, false, report);
    return w;
}

// Pairs of samples whose exchange moves no column sum of the weights times
// the inputs by more than 3e-4 (with a margin).
int exchange_failures(const sample_set &st, const std::vector<double> &p)
{
    const int n = st.ns;
    int bad = 0;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            double most = 0;
            for (int k = 0; k < st.nx && most <= 4e-4; ++k)
                most = std::max(most, std::fabs((p[a] - p[b]) * (st.at(b, k) - st.at(a, k))));
            bad += most <= 4e-4;
        }
    return bad;
}

// ------------------------------------------------------------ lattice weights

struct lattice_setup {
    double step, tol;
    double lo, hi;  // range of the smooth targets
    std::vector<std::pair<int, double>> held;         // sample outputs held (1-based)
    std::vector<std::pair<double, double>> designs;   // design d: output stated
    double design_tol;                                // window half-width (0: a few units in the last place)
};

lattice_setup lattice_of(int m)
{
    switch (m) {
    case 24: return {1e-5, 5e-11, 445.93665, 1246.2233, {{1, 893.14276}, {95, 1246.2233}, {343, 445.93665}},
                     {{0, 1079.7981517217665}, {0.5, 651.258059036249}, {1, 516.5910616846097}}, 0};
    case 28: return {1e-5, 1e-9, 125, 485, {}, {}, 0};
    case 32: return {0, 0, 260, 600, {{1, 572.5}}, {{0.5, 267.5}}, 0.4};
    case 33: return {0, 0, 215, 340, {{1, 250.9205}}, {{0, 330.7433193}, {0.5, 253.5719362}, {1, 222.9963561}}, 2e-8};
    case 36: return {1e-5, 1e-10, 340, 400, {{313, 370.60809}}, {}, 0};
    case 37: return {0, 0, 27, 39, {{1, 30.859276000000662}, {514, 34.22789800000243}},
                     {{0, 37.57499750071347}, {0.5, 33.20225605124949}, {1, 27.89080729599782}}, 0};
    default: return {0, 0, 200, 700, {{1, 655.4368300000008}}, {{0.5, 220.0094623248965}}, 2e-10};
    }
}

double ulp(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

// The smooth targets' weights brought to the stated shape: held weights
// at their values, the sign counts met by turning the smallest of the
// sign in excess, magnitudes kept below the stated extremes and ranks and
// above the stated least magnitude.
std::vector<double> shaped_weights(std::vector<double> w, const weight_facts &f, const std::map<int, double> &held_in,
                                   rng &r)
{
    const int n = static_cast<int>(w.size());
    std::map<int, double> held = held_in;
    int pos = 0, neg = 0;
    for (auto [i, v] : held) (v > 0 ? pos : neg)++;
    if (f.argminabs && !held.count(f.argminabs - 1)) {
        const double sgn = f.pos - pos >= f.neg - neg ? 1.0 : -1.0;
        held[f.argminabs - 1] = sgn * f.minabs;
    }
    for (auto [i, v] : held) w[i] = v;
    const double wmax = held.at(f.argmax - 1), wmin = held.at(f.argmin - 1);
    // The stated ranks of magnitude: held ones set the caps; the others of
    // them take magnitudes just below the previous rank.
    double cap = std::max(wmax, -wmin);
    std::set<int> ranked;
    for (int s : f.top_abs) {
        const int i = s - 1;
        ranked.insert(i);
        if (held.count(i)) cap = std::min(cap, std::fabs(held.at(i)));
        else {
            cap *= 0.97;
            w[i] = (w[i] >= 0 ? 1.0 : -1.0) * cap;
        }
    }
    const double cap_pos = 0.95 * std::min(cap, wmax), cap_neg = 0.95 * std::min(cap, -wmin);
    const double floor_abs = 1.5 * f.minabs;
    std::vector<int> freeidx;
    for (int i = 0; i < n; ++i)
        if (!held.count(i) && !ranked.count(i)) freeidx.push_back(i);
    for (int i : freeidx) {
        if (w[i] > cap_pos) w[i] = cap_pos * (1 - 0.05 * r.uniform());
        if (w[i] < -cap_neg) w[i] = -cap_neg * (1 - 0.05 * r.uniform());
        if (std::fabs(w[i]) < floor_abs) w[i] = (w[i] >= 0 ? 1.0 : -1.0) * floor_abs * (1 + 0.5 * r.uniform());
    }
    pos = 0;
    for (double v : w) pos += v > 0;
    std::vector<int> order = freeidx;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(w[a]) < std::fabs(w[b]); });
    const bool too_many_pos = pos > f.pos;
    int excess = std::abs(pos - f.pos);
    for (int i : order) {
        if (excess == 0) break;
        if ((w[i] > 0) == too_many_pos) w[i] = -w[i], --excess;
    }
    if (f.sum != sum_kind::none) {
        // Back to a zero sum by shrinking the free weights of the sign in
        // excess in proportion (so that no cap is passed).
        double total = 0, mags = 0;
        for (double v : w) total += v;
        for (int i : freeidx)
            if ((w[i] > 0) == (total > 0)) mags += std::fabs(w[i]);
        const double shrink = std::min(0.9, std::fabs(total) / mags);
        for (int i : freeidx)
            if ((w[i] > 0) == (total > 0)) w[i] *= 1 - shrink;
    }
    for (int i = 0; i < n; ++i)
        if (!held.count(i)) w[i] = round15(w[i]);
    return w;
}

// Shaped weights whose outputs at the samples stay near the smooth
// targets: the components of the weights along the correlation matrix's
// leading eigenvectors (which carry the outputs) are held at those of the
// smooth weights, while every free weight keeps the sign and the band of
// magnitude the shape gave it; alternating projections between the two.
std::vector<double> range_kept(const Eigen::MatrixXd &R, const std::vector<double> &ws, const std::vector<double> &shaped,
                               const std::map<int, double> &held, const std::set<int> &ranked, const weight_facts &f,
                               double limit, const Eigen::MatrixXd &extra, const Eigen::VectorXd &extra_b,
                               std::vector<std::string> &report)
{
    const int n = static_cast<int>(ws.size());
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(R);
    const Eigen::VectorXd &lam = es.eigenvalues();
    std::vector<int> freeidx;
    for (int i = 0; i < n; ++i)
        if (!held.count(i)) freeidx.push_back(i);
    const int nf = static_cast<int>(freeidx.size());
    // Bands: sign as shaped, magnitude between the least stated one (with
    // margin) and the caps; the ranked ones close to their shaped value.
    std::vector<double> lo(n), hi(n);
    double cap_pos = 0, cap_neg = 0;
    for (int i : freeidx)
        if (!ranked.count(i)) (shaped[i] > 0 ? cap_pos : cap_neg) = std::max(shaped[i] > 0 ? cap_pos : cap_neg, std::fabs(shaped[i]));
    const double floor_abs = 1.3 * f.minabs;
    for (int i : freeidx) {
        const double a = std::fabs(shaped[i]);
        double blo = floor_abs, bhi = shaped[i] > 0 ? cap_pos : cap_neg;
        if (ranked.count(i)) blo = 0.995 * a, bhi = 1.005 * a;
        lo[i] = shaped[i] > 0 ? blo : -bhi;
        hi[i] = shaped[i] > 0 ? bhi : -blo;
    }
    std::vector<double> best = shaped;
    double best_moved = 1e300;
    (void)lam;
    for (int k : {60, 120, 160, 200, 240, 280, 320, 360}) {
        // Conditions: the leading components as those of the smooth
        // weights, and the extra rows (sums, stated outputs) exactly.
        const int ne = static_cast<int>(extra.rows());
        Eigen::MatrixXd V(n, k + ne);
        V.leftCols(k) = es.eigenvectors().rightCols(k);
        if (ne) V.rightCols(ne) = extra.transpose();
        Eigen::MatrixXd VF(nf, k + ne);
        for (int a = 0; a < nf; ++a) VF.row(a) = V.row(freeidx[a]);
        Eigen::VectorXd want(k + ne);
        want.head(k) = V.leftCols(k).transpose() * Eigen::Map<const Eigen::VectorXd>(ws.data(), n);
        if (ne) want.tail(ne) = extra_b;
        for (auto [i, v] : held) want -= V.row(i).transpose() * v;
        Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> G(VF.transpose() * VF);
        Eigen::VectorXd x(nf);
        for (int a = 0; a < nf; ++a) x(a) = shaped[freeidx[a]];
        double worst = 0;
        int it = 0;
        for (; it < 3000; ++it) {
            x -= VF * G.solve(VF.transpose() * x - want);
            worst = 0;
            for (int a = 0; a < nf; ++a) {
                const int i = freeidx[a];
                const double cl = std::clamp(x(a), lo[i], hi[i]);
                worst = std::max(worst, std::fabs(cl - x(a)) / std::max(1.0, std::fabs(cl)));
                x(a) = cl;
            }
            if (worst < 1e-9) break;
        }
        std::vector<double> w = shaped;
        for (int a = 0; a < nf; ++a) w[freeidx[a]] = x(a);
        Eigen::VectorXd dw(n);
        for (int i = 0; i < n; ++i) dw(i) = w[i] - ws[i];
        const double moved = (R * dw).cwiseAbs().maxCoeff();
        char line[200];
        std::snprintf(line, sizeof line, "  %d leading directions held: outputs move up to %.3g, bands met to %.2g after %d rounds",
                      k, moved, worst, it);
        report.push_back(line);
        if (worst > 1e-6) break;
        if (moved < best_moved) best = w, best_moved = moved;
        if (moved <= limit) break;
    }
    for (int i : freeidx) best[i] = round15(best[i]);
    return best;
}

// Model 36: a band of magnitude and a sign for every weight, meeting the
// counts by threshold (14 of at least 3000, 97 of at least 1000, 427 of at
// least 100), the ranks of the ten largest magnitudes and the sign counts;
// then moved within the bands to a zero sum and the stated output.
std::vector<double> bands_36(const Eigen::MatrixXd &R, const std::vector<Eigen::VectorXd> &rows,
                             const std::vector<double> &rhs, const std::map<int, double> &fixed, const weight_facts &f,
                             rng &r, std::vector<std::string> &report)
{
    const int n = static_cast<int>(R.rows());
    std::map<int, double> held = fixed;
    int pos = 0;
    for (auto [i, v] : held) pos += v > 0;
    std::vector<double> mlo(n, 0), mhi(n, 0);
    std::vector<int> ranked;
    for (std::size_t a = 0; a < f.top_abs.size(); ++a)
        if (!held.count(f.top_abs[a] - 1)) ranked.push_back(f.top_abs[a] - 1);
    // Ranks 3 to 10 from 4400 down by steps of 150, each within 15 of its mark.
    for (std::size_t a = 0; a < ranked.size(); ++a) {
        const double mark = 4400 - 150.0 * static_cast<double>(a);
        mlo[ranked[a]] = mark - 15, mhi[ranked[a]] = mark + 15;
    }
    std::vector<int> rest;
    for (int i = 0; i < n; ++i)
        if (!held.count(i) && std::find(ranked.begin(), ranked.end(), i) == ranked.end() && i != f.argminabs - 1)
            rest.push_back(i);
    shuffle(rest, r);
    // Classes by threshold, less the held and ranked weights already in them.
    auto count_at_least = [&](double t) {
        int c = 0;
        for (auto [i, v] : held) c += std::fabs(v) >= t;
        for (int i : ranked) c += mlo[i] >= t;
        return c;
    };
    const int c3000 = 14 - count_at_least(3000), c1000 = 97 - 14 - (count_at_least(1000) - count_at_least(3000)),
              c100 = 427 - 97 - (count_at_least(100) - count_at_least(1000));
    std::size_t at = 0;
    auto take = [&](int count, double lo, double hi) {
        for (int k = 0; k < count; ++k, ++at) mlo[rest.at(at)] = lo, mhi[rest.at(at)] = hi;
    };
    take(c3000, 3030, 3250);
    take(c1000, 1030, 2950);
    take(c100, 103, 970);
    take(static_cast<int>(rest.size() - at), 3 * f.minabs, 97);
    // Signs: the least magnitude takes the sign the counts need more; the
    // rest in the shuffled order.
    std::vector<double> sg(n, 0);
    const int argmin = f.argminabs - 1;
    const int free_n = n - static_cast<int>(held.size());
    const double sgn_min = (f.pos - pos) * 2 >= free_n ? 1.0 : -1.0;
    held[argmin] = sgn_min * f.minabs;
    pos += sgn_min > 0;
    std::vector<int> order = ranked;
    order.insert(order.end(), rest.begin(), rest.end());
    shuffle(order, r);
    for (std::size_t a = 0; a < order.size(); ++a) sg[order[a]] = static_cast<int>(a) < f.pos - pos ? 1.0 : -1.0;
    h_models::ranged_problem rp;
    rp.R = R;
    rp.rows.resize(static_cast<int>(rows.size()), n);
    rp.row_want.resize(static_cast<int>(rows.size()));
    for (std::size_t e = 0; e < rows.size(); ++e) rp.rows.row(e) = rows[e].transpose(), rp.row_want(e) = rhs[e];
    // No bounds on the outputs at the samples: they carry no weight in the
    // projections.
    rp.ulo.assign(n, -1e300), rp.uhi.assign(n, 1e300);
    rp.output_scale = 1e100;
    rp.held = held;
    rp.wlo.assign(n, 0), rp.whi.assign(n, 0), rp.start.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        if (held.count(i)) continue;
        rp.wlo[i] = sg[i] > 0 ? mlo[i] : -mhi[i];
        rp.whi[i] = sg[i] > 0 ? mhi[i] : -mlo[i];
        rp.start[i] = sg[i] * (mlo[i] + (mhi[i] - mlo[i]) * (0.2 + 0.6 * r.uniform()));
    }
    for (auto [i, v] : held) rp.start[i] = v;
    std::vector<double> w = h_models::ranged_shape(rp, report);
    for (int i = 0; i < n; ++i)
        if (!held.count(i)) w[i] = round15(w[i]);
        else w[i] = held.at(i);
    return w;
}

std::vector<double> lattice_weights(const context &c, const fitted_model &fm, const fact_file &ff, const weight_facts &f,
                                    const std::vector<value_within> &within, rng &r, std::vector<std::string> &report)
{
    const sample_set &st = c.sets.at('h');
    const int n = st.ns, nx = st.nx;
    // The values stated within a fraction are held like the stated ones;
    // where the fraction is finer than the lattice's tolerance, the last
    // digits bring them in below.
    lattice_setup ls = lattice_of(fm.sp.model);
    for (const value_within &v : within) ls.held.push_back({v.sample + 1, v.value});
    lattice::problem p;
    std::vector<double> shaped_w;
    model_record &md = p.model;
    md.model = fm.sp.model, md.n_x = nx, md.n_s = n, md.nused = n, md.uselog = fm.uselog;
    md.p = 1.9, md.evp = 0, md.offset = fm.offset, md.beta = fm.beta, md.theta = fm.theta;
    md.s.resize(static_cast<std::size_t>(nx) * n);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < nx; ++k) md.s[static_cast<std::size_t>(k) * n + i] = st.at(i, k);
    p.step = ls.step;
    p.tol = ls.step > 0 ? ls.tol : 1e-10;
    p.seed = 0x2338ull + static_cast<unsigned>(fm.sp.model);
    // Kept small so that the whole generator stays within its time budget.
    p.block_size = 10;
    p.attempts = ls.step > 0 ? 2 : 1;
    p.free_count = 120;

    // Smooth targets: a tanh ridge along a random direction weighted by the
    // scales, within the range.
    std::vector<double> dir(nx), mean(nx, 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < nx; ++k) mean[k] += st.at(i, k) / n;
    for (int k = 0; k < nx; ++k) dir[k] = r.normal() * std::sqrt(fm.theta[k]);
    std::vector<double> z(n, 0.0);
    double zs = 0;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < nx; ++k) z[i] += dir[k] * (st.at(i, k) - mean[k]);
        zs += z[i] * z[i] / n;
    }
    zs = std::sqrt(zs);
    const double mid = 0.5 * (ls.lo + ls.hi), half = 0.5 * (ls.hi - ls.lo);
    p.target.resize(n);
    p.movable.assign(n, 1);
    for (int i = 0; i < n; ++i) p.target[i] = mid + 0.45 * half * std::tanh(z[i] / zs);
    if (f.sum != sum_kind::none) {
        // The level at which the smooth targets' weights sum to zero.
        const Eigen::MatrixXd R = correlation_matrix(st, fm.theta);
        Eigen::LDLT<Eigen::MatrixXd> lu(R);
        Eigen::VectorXd y(n);
        for (int i = 0; i < n; ++i) y(i) = p.target[i] - fm.beta[0];
        const Eigen::VectorXd u = lu.solve(Eigen::VectorXd::Ones(n)), v = lu.solve(y);
        const double level = -v.sum() / u.sum();
        for (int i = 0; i < n; ++i) p.target[i] += level;
        char line[120];
        std::snprintf(line, sizeof line, "  smooth targets moved by %.4g to a zero sum of weights", level);
        report.push_back(line);
    }
    for (auto [i, v] : ls.held) p.target[i - 1] = v, p.movable[i - 1] = 0;
    // Only models 24 and 28 state a range of their values at the samples.
    const bool ranged = ls.step > 0 && fm.sp.model != 36;
    if (ranged) {
        p.lo.assign(n, ls.lo);
        p.hi.assign(n, ls.hi);
    }
    for (const fact *fa : ff.all("pcoef")) p.fixed[fa->integer(0) - 1] = fa->num(1);
    {
        // Targets that the shaped weights give: the weights then stay near
        // that shape when the lattice moves the targets by a few steps.
        // Rows met exactly: the sum of the weights, the stated outputs at
        // samples and designs (latent, less the trend).
        const Eigen::MatrixXd R = correlation_matrix(st, fm.theta);
        std::vector<Eigen::VectorXd> rows;
        std::vector<double> rhs;
        std::vector<char> by_itself;
        if (f.sum != sum_kind::none) rows.push_back(Eigen::VectorXd::Ones(n)), rhs.push_back(0.0), by_itself.push_back(0);
        const model_record rec0 = record_of(c, fm);
        auto trend_at = [&](const std::vector<double> &x) {
            double yj = fm.beta[0];
            for (int k = 0; k < nx; ++k) yj = fm.beta[k + 1] * x[k] + yj;
            return yj;
        };
        for (auto [i, v] : ls.held) {
            rows.push_back(R.row(i - 1).transpose());
            rhs.push_back(v - trend_at(rec0.row(i - 1)));
            by_itself.push_back(1);
        }
        for (auto [d, v] : ls.designs) {
            const std::vector<double> x = uniform_design(d);
            const std::vector<double> a = lattice::correlations(rec0, x);
            rows.push_back(Eigen::Map<const Eigen::VectorXd>(a.data(), n));
            rhs.push_back(v - trend_at(x));
            by_itself.push_back(0);
        }
        {
            // The least move of the movable targets with which the weights
            // that reproduce them meet the rows (the held samples' rows hold
            // by themselves).
            Eigen::LDLT<Eigen::MatrixXd> lu(R);
            std::vector<int> mov, use;
            for (int i = 0; i < n; ++i)
                if (p.movable[i]) mov.push_back(i);
            for (std::size_t e = 0; e < rows.size(); ++e)
                if (!by_itself[e]) use.push_back(static_cast<int>(e));
            Eigen::VectorXd yt(n);
            for (int i = 0; i < n; ++i) yt(i) = p.target[i] - trend_at(rec0.row(i));
            const int ne = static_cast<int>(use.size());
            Eigen::MatrixXd Gm(ne, mov.size());
            Eigen::VectorXd cres(ne);
            for (int e = 0; e < ne; ++e) {
                const Eigen::VectorXd g = lu.solve(rows[use[e]]);
                cres(e) = rhs[use[e]] - g.dot(yt);
                for (std::size_t a = 0; a < mov.size(); ++a) Gm(e, a) = g(mov[a]);
            }
            double most = 0;
            if (ne) {
                const Eigen::VectorXd lam = (Gm * Gm.transpose()).completeOrthogonalDecomposition().solve(cres);
                const Eigen::VectorXd dy = Gm.transpose() * lam;
                for (std::size_t a = 0; a < mov.size(); ++a) p.target[mov[a]] += dy(a);
                most = dy.cwiseAbs().maxCoeff();
            }
            char line[160];
            std::snprintf(line, sizeof line, "  smooth targets moved by at most %.3g to meet the sums and outputs", most);
            report.push_back(line);
        }
        const std::vector<double> ws = weights_for_outputs(st, fm, p.target);
        fitted_model shaped = fm;
        if (fm.sp.model == 24) {
            // Range and shape together: the outputs at the samples of the
            // shaped weights stay within the range with margin.
            h_models::ranged_problem rp;
            rp.R = R;
            rp.rows.resize(static_cast<int>(rows.size()), n);
            rp.row_want.resize(static_cast<int>(rows.size()));
            for (std::size_t e = 0; e < rows.size(); ++e) rp.rows.row(e) = rows[e].transpose(), rp.row_want(e) = rhs[e];
            rp.ulo.assign(n, ls.lo + 0.01 - fm.beta[0]);
            rp.uhi.assign(n, ls.hi - 0.01 - fm.beta[0]);
            for (auto [i, v] : ls.held) rp.ulo[i - 1] = rp.uhi[i - 1] = v - fm.beta[0];
            rp.held = p.fixed;
            // The last free weight in the sample order comes right before
            // the stated ones, so that every partial sum after it is set by
            // the stated outputs at designs 0 and 1: small, a fine unit in
            // its 15th digit, it moves both outputs by a fraction of a unit
            // in their last place, which the outputs to the bit need.
            for (int i = n - 1; i >= 0; --i)
                if (!p.fixed.count(i)) {
                    rp.held[i] = ws[i] >= 0 ? 45.0 : -45.0;
                    break;
                }
            rp.start = ws;
            rp.positive = f.pos;
            rp.cap_pos = 0.987 * p.fixed.at(f.argmax - 1);
            rp.cap_neg = 0.987 * std::fabs(p.fixed.at(f.top_abs.at(1) - 1));
            rp.floor = 3 * f.minabs;
            rp.band_lo = 100, rp.band_hi = 1000, rp.band_count = 300;
            rp.seed = 0x2338a0ull + static_cast<unsigned>(fm.sp.model);
            shaped_w = h_models::ranged_shape(rp, report);
            for (int i = 0; i < n; ++i)
                if (!p.fixed.count(i)) shaped_w[i] = round15(shaped_w[i]);
        } else if (fm.sp.model == 36) {
            shaped_w = bands_36(R, rows, rhs, p.fixed, f, r, report);
            p.fixed[f.argminabs - 1] = shaped_w[f.argminabs - 1];
        } else {
        shaped_w = shaped_weights(ws, f, p.fixed, r);
        if (f.argminabs) p.fixed[f.argminabs - 1] = shaped_w[f.argminabs - 1];
        {
            std::map<int, double> held = p.fixed;
            std::set<int> ranked;
            for (int s : f.top_abs)
                if (!held.count(s - 1)) ranked.insert(s - 1);
            Eigen::MatrixXd extra(rows.size(), n);
            Eigen::VectorXd extra_b(rows.size());
            for (std::size_t e = 0; e < rows.size(); ++e) extra.row(e) = rows[e].transpose(), extra_b(e) = rhs[e];
            shaped_w = range_kept(R, ws, shaped_w, held, ranked, f, ranged ? 0.25 * (ls.hi - ls.lo) : 1e300, extra, extra_b,
                                  report);
        }
        }
        shaped.pcoef = shaped_w;
        const model_record rec = record_of(c, shaped);
        double most = 0;
        for (int i = 0; i < n; ++i) {
            if (!p.movable[i]) continue;
            std::vector<double> x = rec.row(i);
            double t = naive_predict(rec, x.data());
            if (ranged) t = std::clamp(t, ls.lo, ls.hi);
            most = std::max(most, std::fabs(t - p.target[i]));
            p.target[i] = t;
        }
        char line[160];
        std::snprintf(line, sizeof line, "  targets of the shaped weights: at most %.3g from the smooth ones", most);
        report.push_back(line);
    }
    if (f.sum != sum_kind::none) {
        lattice::weight_condition wc;
        wc.a.assign(n, 1.0);
        wc.exact_sum = true;
        wc.what = "weight sum";
        if (fm.sp.model == 28) wc.lo = 1.2 * h_models::running_sum_28, wc.hi = 0.8 * h_models::running_sum_28;
        else if (fm.sp.model == 38) wc.lo = 1.2 * h_models::running_sum_38, wc.hi = 0.8 * h_models::running_sum_38;
        else if (fm.sp.model == 33) wc.lo = 1.85e-11, wc.hi = 1.95e-11;
        else if (fm.sp.model == 37) wc.lo = 2.5e-14, wc.hi = 2.7e-14;
        else wc.lo = -0.3 * f.sum_tol, wc.hi = 0.3 * f.sum_tol;
        p.weights.push_back(wc);
    }
    const std::vector<int> entries = entries_of(c.t, "xxxxx");
    for (auto [d, v] : ls.designs) {
        lattice::output_condition oc;
        oc.x = entry_input(c.t, entries, d);
        const double h = ls.design_tol > 0 ? ls.design_tol : 2 * ulp(v);
        oc.lo = v - h, oc.hi = v + h;
        oc.what = "output at design " + shortest(d);
        p.outputs.push_back(oc);
    }
    lattice::result res;
    {
        const auto t0 = std::chrono::steady_clock::now();
        res = lattice::fit(p);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "model %d: lattice fit %.1f s\n", fm.sp.model, secs);
    }
    for (const std::string &l : res.report) report.push_back("  " + l);
    std::vector<double> w = usable_weights(res.pcoef, c.sets.at('h'), fm, p.target, report);
    {
        double most = 0, rms = 0;
        int flips = 0;
        for (int i = 0; i < n; ++i) {
            most = std::max(most, std::fabs(w[i] - shaped_w[i]));
            rms += (w[i] - shaped_w[i]) * (w[i] - shaped_w[i]) / n;
            flips += (w[i] > 0) != (shaped_w[i] > 0);
        }
        char line[160];
        std::snprintf(line, sizeof line, "  weights differ from the shaped ones by at most %.3g (rms %.3g), %d signs", most,
                      std::sqrt(rms), flips);
        report.push_back(line);
    }
    if (fm.sp.model == 24) {
        // The stated outputs and the exact sum by the last digits of a few
        // free weights of moderate magnitude (fine units, far from the least
        // stated magnitude).
        h_models::settle_problem sp;
        fitted_model cur = fm;
        cur.pcoef = w;
        sp.model = record_of(c, cur);
        for (auto [i, v] : ls.held) {
            h_models::settle_output o;
            o.x = sp.model.row(i - 1), o.want = v, o.tol = 0.4 * ls.tol;
            o.what = "output at sample " + std::to_string(i);
            sp.outputs.push_back(o);
        }
        // A value to the bit that no choice of the free weights reaches (the
        // stated weights at the end of the sample order fix it modulo the
        // unit of the partial sum before them) is reported and left out.
        int last_free = n - 1;
        while (last_free >= 0 && p.fixed.count(last_free)) --last_free;
        std::set<double> out_of_reach;
        for (auto [d, v] : ls.designs) {
            long long nearest = 0;
            if (!h_models::tail_reaches(sp.model, uniform_design(d), v, last_free, nearest)) {
                out_of_reach.insert(d);
                report.push_back("  output at design " + shortest(d) + " out of reach of the free weights: the nearest value "
                                 "that can come out is " + std::to_string(nearest) + " units in the last place from it");
                continue;
            }
            h_models::settle_output o;
            o.x = uniform_design(d), o.want = v, o.tol = 0;
            o.what = "output at design " + shortest(d);
            sp.outputs.push_back(o);
        }
        sp.sum = true, sp.sum_tol = 0.3 * f.sum_tol;
        sp.fixed = p.fixed;
        for (double top : {10.0, 150.0})
            for (int i = 0; i < n && sp.movable.size() < 40; ++i)
                if (!p.fixed.count(i) && std::fabs(w[i]) >= 2 * f.minabs && std::fabs(w[i]) < top &&
                    std::find(sp.movable.begin(), sp.movable.end(), i) == sp.movable.end())
                    sp.movable.push_back(i);
        w = h_models::settle_last_digits(sp, report);
        // Every sample onto the grid by the least largest error, the sum and
        // the outputs at designs 0 and 1 kept; their last bits settled again.
        h_models::minimax_problem mp;
        mp.model = sp.model;
        mp.model.pcoef = w;
        mp.inv_step = std::round(1.0 / ls.step);
        mp.aim = 0.4 * ls.tol;
        mp.staged_rounding = true;
        mp.fixed = p.fixed;
        for (auto [i, v] : ls.held) mp.stated[i - 1] = v;
        for (auto [d, v] : ls.designs)
            if (!out_of_reach.count(d)) mp.keep.push_back(uniform_design(d));
        const std::vector<double> w_settled = w;
        w = h_models::minimax_grid(mp, report);
        // The outputs at designs 0 and 1 to the bit again and the sum, by
        // pairs of weights, every sample held on its grid value.
        bool bits_met = false;
        {
            h_models::bits_problem bp;
            bp.model = sp.model;
            bp.model.pcoef = w;
            for (auto [d, v] : ls.designs)
                if (!out_of_reach.count(d)) bp.exact.push_back({uniform_design(d), v, 0});
            for (int i = 0; i < n; ++i) {
                h_models::bits_output o;
                o.x = bp.model.row(i);
                const auto st = mp.stated.find(i);
                o.want = st != mp.stated.end() ? st->second
                                               : std::round(naive_predict(bp.model, o.x.data()) * mp.inv_step) / mp.inv_step;
                o.tol = 0.9 * ls.tol;
                bp.guards.push_back(o);
            }
            bp.sum = true, bp.sum_tol = sp.sum_tol;
            bp.fixed = p.fixed;
            bp.candidates = 16, bp.window = 40, bp.redraw_unit = 1e-12;
            w = h_models::settle_bits(bp, bits_met, report);
        }
        // Otherwise the settle holds every sample on its grid value as well.
        sp.model.pcoef = w;
        // The sum and the outputs the first settle met come before the grid:
        // a move that spoils one of them for several samples is refused.
        for (h_models::settle_output &o : sp.outputs) o.priority = 1000;
        sp.sum_priority = 1000;
        sp.max_sweeps = 40;
        for (int i = 0; i < n; ++i) {
            if (mp.stated.count(i)) continue;
            h_models::settle_output o;
            o.x = sp.model.row(i);
            o.want = std::round(naive_predict(sp.model, o.x.data()) * mp.inv_step) / mp.inv_step;
            o.tol = 0.9 * ls.tol;
            o.what = "output at sample " + std::to_string(i + 1);
            sp.outputs.push_back(o);
        }
        if (!bits_met) w = h_models::settle_last_digits(sp, report);
        // Kept only when every fact the first settle met still holds.
        fitted_model now = fm;
        now.pcoef = w;
        const model_record rn = record_of(c, now);
        bool kept = std::fabs(static_cast<double>(quad_sum(w))) <= sp.sum_tol;
        for (auto [d, v] : ls.designs)
            if (!out_of_reach.count(d)) {
                const std::vector<double> x = uniform_design(d);
                kept = kept && naive_predict(rn, x.data()) == v;
            }
        for (auto [i, v] : ls.held) {
            const std::vector<double> x = rn.row(i - 1);
            kept = kept && std::fabs(naive_predict(rn, x.data()) - v) <= 0.9 * ls.tol;
        }
        if (!kept) {
            w = w_settled;
            report.push_back("  grid move dropped: the sum or a stated output no longer held");
        }
    }
    if (fm.sp.model == 36) {
        // Outputs at the samples near the edge of their grid tolerance: the
        // last digits of a few free weights bring them in, every sample and
        // the exact sum held.
        h_models::settle_problem sp;
        fitted_model cur = fm;
        cur.pcoef = w;
        sp.model = record_of(c, cur);
        for (int i = 0; i < n; ++i) {
            h_models::settle_output o;
            o.x = sp.model.row(i);
            const double y = naive_predict(sp.model, o.x.data());
            o.want = std::round(y * 1e5) / 1e5, o.tol = 0.7 * ls.tol;
            o.what = "output at sample " + std::to_string(i + 1);
            sp.outputs.push_back(o);
        }
        sp.sum = true, sp.sum_tol = 0.3 * f.sum_tol;
        sp.fixed = p.fixed;
        for (int i = 0; i < n && sp.movable.size() < 40; ++i)
            if (!p.fixed.count(i) && std::fabs(w[i]) >= 3 * f.minabs && std::fabs(w[i]) < 100) sp.movable.push_back(i);
        // The sum's tolerance is far tighter than the outputs': the moves
        // that bring outputs in must not give it away.
        sp.sum_exact_in_moves = true;
        w = h_models::settle_last_digits(sp, report);
    }
    if (fm.sp.model == 28 && !within.empty()) {
        // The values within a fraction finer than the grid's tolerance: the
        // last digits of a few free weights bring them in, every other
        // sample held on its grid value.
        h_models::settle_problem sp;
        fitted_model cur = fm;
        cur.pcoef = w;
        sp.model = record_of(c, cur);
        std::set<int> close;
        for (const value_within &v : within) {
            h_models::settle_output o;
            o.x = sp.model.row(v.sample), o.want = v.value, o.tol = 0.25 * v.fraction * std::fabs(v.value);
            o.what = v.what;
            sp.outputs.push_back(o);
            close.insert(v.sample);
        }
        for (int i = 0; i < n; ++i) {
            if (close.count(i)) continue;
            h_models::settle_output o;
            o.x = sp.model.row(i);
            const double y = naive_predict(sp.model, o.x.data());
            const double inv = std::round(1.0 / ls.step);
            o.want = std::round(y * inv) / inv, o.tol = 0.7 * ls.tol;
            o.what = "output at sample " + std::to_string(i + 1);
            sp.outputs.push_back(o);
        }
        sp.fixed = p.fixed;
        for (int i = 0; i < n && sp.movable.size() < 40; ++i)
            if (!p.fixed.count(i) && std::fabs(w[i]) >= 3 * f.minabs && std::fabs(w[i]) < 100) sp.movable.push_back(i);
        w = h_models::settle_last_digits(sp, report);
    }
    if (fm.sp.model == 28 || fm.sp.model == 38) {
        std::map<int, double> held(p.fixed.begin(), p.fixed.end());
        settle_sum(w, held, f.argminabs - 1, f, fm.sp.model == 28 ? h_models::running_sum_28 : h_models::running_sum_38,
                   true, report);
    }
    return w;
}

// ------------------------------------------------------------ conditioned weights

// Models whose outputs are stated at a few inputs only (no grid at the
// samples): weights chosen in shape directly, then moved to meet the sums
// and the outputs; see models_23_38_conditioned.h.
std::vector<double> conditioned_fit(const context &c, const fitted_model &fm, const weight_facts &f,
                                    const std::map<int, double> &fixed, const std::vector<value_within> &within, rng &r,
                                    std::vector<std::string> &report)
{
    const sample_set &st = c.sets.at('h');
    const int n = st.ns, m = fm.sp.model;
    h_models::conditioned_problem p;
    p.model = record_of(c, fm);
    p.seed = 0x2338c0ull + static_cast<unsigned>(m);
    p.held = fixed;
    double cap_pos, cap_neg;
    free_caps(f, fixed, cap_pos, cap_neg);
    int pos = 0, neg = 0;
    for (auto [i, v] : p.held) (v > 0 ? pos : neg)++;
    if (f.argminabs && !p.held.count(f.argminabs - 1)) {
        // The least magnitude, sign unstated: the sign the counts need more.
        const double sgn = f.pos - pos >= f.neg - neg ? 1.0 : -1.0;
        p.held[f.argminabs - 1] = sgn * f.minabs;
        (sgn > 0 ? pos : neg)++;
    }
    std::vector<int> freeidx;
    for (int i = 0; i < n; ++i)
        if (!p.held.count(i)) freeidx.push_back(i);
    shuffle(freeidx, r);
    const int need_pos = f.pos - pos;
    p.w0.assign(n, 0.0), p.lo.assign(n, 0.0), p.hi.assign(n, 0.0);
    for (auto [i, v] : p.held) p.w0[i] = v;
    const double floor_abs = 1.5 * f.minabs;
    // Magnitude band of a free weight: [blo, bhi] and a start inside.
    auto place = [&](int i, bool positive, double blo, double bhi, double mag) {
        blo *= 1 + 0.2 * r.uniform();
        bhi *= 1 - 0.03 * r.uniform();
        mag = std::min(0.9 * bhi, std::max(1.1 * blo, mag));
        p.w0[i] = positive ? mag : -mag;
        p.lo[i] = positive ? blo : -bhi;
        p.hi[i] = positive ? bhi : -blo;
    };
    if (m == 32) {
        // Magnitudes by decade: the stated counts less the held weights; the
        // weights above 1000 on the clustered samples and three fine ones.
        const std::set<int> big_fine = {21, 27, 204};
        auto clustered = [](int s) { return s == 2 || s == 120 || s == 281 || s == 309 || s >= 314; };
        std::vector<int> cl, rest;
        for (int i : freeidx) {
            if (big_fine.count(i + 1)) continue;
            (clustered(i + 1) ? cl : rest).push_back(i);
        }
        std::set<int> big;
        for (int s : big_fine) big.insert(s - 1);
        int held_big = 0;
        for (auto [i, v] : p.held) held_big += std::fabs(v) > 1000;
        const int want_big = 86 - held_big - 3;
        for (int a = 0; a < want_big; ++a) big.insert(cl[a]);
        for (int a = want_big; a < static_cast<int>(cl.size()); ++a) rest.push_back(cl[a]);
        std::sort(rest.begin(), rest.end());
        shuffle(rest, r);
        int held_dec[4] = {0, 0, 0, 0};
        for (auto [i, v] : p.held) {
            const double a = std::fabs(v);
            if (a < 1000) held_dec[a < 1 ? 0 : a < 10 ? 1 : a < 100 ? 2 : 3]++;
        }
        const int want_dec[4] = {1 - held_dec[0], 10 - held_dec[1], 99 - held_dec[2], 318 - held_dec[3]};
        std::map<int, int> decade;
        int at = 0;
        for (int dd = 0; dd < 4; ++dd)
            for (int k = 0; k < want_dec[dd]; ++k) decade[rest.at(at++)] = dd;
        for (std::size_t a = 0; a < freeidx.size(); ++a) {
            const int i = freeidx[a];
            const bool positive = static_cast<int>(a) < need_pos;
            const double cap = positive ? cap_pos : cap_neg;
            if (big.count(i)) {
                place(i, positive, 1040, std::min(cap, 3100.0), 1050 * std::pow(2.9, r.uniform()));
                continue;
            }
            static const double dlo[4] = {0.6, 1.1, 11, 110}, dhi[4] = {0.98, 9.8, 98, 980};
            const int dd = decade.at(i);
            const double lo = std::max(dlo[dd], dd == 0 ? floor_abs : 0.0);
            place(i, positive, lo, dhi[dd], lo * std::pow(dhi[dd] / lo, 0.1 + 0.8 * r.uniform()));
        }
    } else {
        // Log-normal magnitudes about a typical value that gives the stated
        // total of magnitudes.
        double held_abs = 0;
        for (auto [i, v] : p.held) held_abs += std::fabs(v);
        const double total = m == 37 ? 2 * 523.229 : f.abs_sum;
        const double spread = 0.8;
        const double typical = (total - held_abs) / static_cast<double>(freeidx.size()) / std::exp(0.5 * spread * spread);
        for (std::size_t a = 0; a < freeidx.size(); ++a) {
            const int i = freeidx[a];
            const bool positive = static_cast<int>(a) < need_pos;
            const double cap = positive ? cap_pos : cap_neg;
            if (m == 37 && i >= n - 30) {
                // Small weights late in the sample order: their last units
                // settle outputs stated to the last digit.
                place(i, positive, std::max(floor_abs, 0.004), 0.04, 0.01 * std::exp(r.normal()));
                p.tune.push_back(i);
                continue;
            }
            place(i, positive, std::max(floor_abs, 0.01 * typical), cap, typical * std::exp(spread * r.normal()));
        }
        std::sort(p.tune.begin(), p.tune.end());
    }

    // Sums: the exact sum, the total of the magnitudes (or of the positive
    // weights) with the signs as placed.
    h_models::sum_target total;
    total.a.assign(n, 1.0);
    total.what = "exact sum of the weights";
    switch (m) {
    case 32: total.aim = 0, total.lo = -0.5e-10, total.hi = 0.5e-10; break;
    case 33: total.aim = 1.9e-11, total.lo = 1.86e-11, total.hi = 1.94e-11; break;
    case 37: total.aim = 2.6e-14, total.lo = 2.53e-14, total.hi = 2.67e-14; break;
    default: total.aim = h_models::running_sum_38, total.lo = total.aim - 0.5e-10, total.hi = total.aim + 0.5e-10;
    }
    p.sums.push_back(total);
    h_models::sum_target mags;
    mags.a.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        const double s = p.w0[i] > 0 ? 1.0 : -1.0;
        mags.a[i] = m == 37 ? (s > 0 ? 1.0 : 0.0) : s;
    }
    mags.aim = m == 37 ? 523.229 : f.abs_sum;
    mags.lo = m == 37 ? mags.aim - 0.3 : 0.97 * mags.aim;
    mags.hi = m == 37 ? mags.aim + 0.3 : 1.03 * mags.aim;
    mags.what = m == 37 ? "total of the positive weights" : "total of the magnitudes";
    p.sums.push_back(mags);

    // Outputs at sample 1 and at the uniform designs.
    const lattice_setup ls = lattice_of(m);
    auto tol_of = [&](double v) {
        if (m == 32) return 0.45;
        if (m == 33) return 4e-8;
        if (m == 38) return 5e-10;
        return 3 * ulp(v);
    };
    for (auto [i, v] : ls.held) {
        h_models::output_target o;
        o.x.resize(st.nx);
        for (int k = 0; k < st.nx; ++k) o.x[k] = st.at(i - 1, k);
        o.want = v, o.tol = tol_of(v);
        o.what = "output at sample " + std::to_string(i);
        p.outputs.push_back(o);
    }
    for (auto [d, v] : ls.designs) {
        h_models::output_target o;
        o.x = uniform_design(d);
        o.want = v, o.tol = tol_of(v);
        o.what = "output at design " + shortest(d);
        p.outputs.push_back(o);
    }
    // Values stated within a fraction of their magnitude, aimed at a
    // quarter of it.
    for (const value_within &v : within) {
        h_models::output_target o;
        o.x = p.model.row(v.sample);
        o.want = v.value, o.tol = 0.25 * v.fraction * std::fabs(v.value);
        o.what = v.what;
        p.outputs.push_back(o);
    }
    switch (m) {
    case 32: p.running = true, p.run_lo = -0.9e-10, p.run_hi = 0.9e-10; break;
    case 37: p.running = true, p.run_lo = 3.52e-14, p.run_hi = 3.68e-14; break;
    case 38: p.running = true, p.running_exact = true, p.run_lo = p.run_hi = h_models::running_sum_38; break;
    default: break;
    }
    return h_models::conditioned_weights(p, report);
}

}  // namespace

fitted_model fit_models_23_38(const context &c, int m, const fact_file &ff)
{
    const sample_set &st = c.sets.at('h');
    fitted_model fm = stated_scalars(m, ff);
    const int nx = fm.sp.nx, ns = fm.sp.ns;
    rng r(0x23380000ull + static_cast<unsigned>(m));

    std::vector<bool> given;
    stated_scales(ff, nx, fm.theta, given);
    free_scales(m, c.t, fm.theta, given, r);

    fm.beta.assign(nx + 1, 0.0);
    fm.beta[0] = ff.num("beta1", 0.0);
    if (ff.text("trend", "constant") == "linear") {
        std::vector<bool> sgiven(nx, false);
        if (const fact *f = ff.one("slopes")) {
            std::vector<double> v = numbers_of(f);
            for (int k = 0; k < nx; ++k) fm.beta[k + 1] = v.at(k), sgiven[k] = true;
        }
        for (const fact *f : ff.all("slope")) {
            const int k = f->integer(0) - 1;
            fm.beta.at(k + 1) = f->num(1);
            sgiven[k] = true;
        }
        free_slopes(m, fm.beta, sgiven, r);
    }

    const weight_facts &f = *h_models::weight_facts_of(m);
    std::map<int, double> fixed;
    for (const fact *fa : ff.all("pcoef")) fixed[fa->integer(0) - 1] = fa->num(1);
    fm.report.push_back("model " + std::to_string(m) + ":");
    // Typical magnitude and spread of the unstated weights, per model.
    struct band { int m; double typical, spread; };
    static const band bands[] = {{23, 0.41, 0.9}, {25, 0.08, 0.9}, {26, 500, 0.9}, {27, 0.08, 0.9}, {29, 24, 0.8},
                                 {30, 150, 1.0}, {31, 0.7, 0.9},  {34, 0.45, 0.9}, {35, 117, 0.9}};
    const std::vector<value_within> within = values_within(ff, record_of(c, fm), 1.0);
    bool direct = false;
    for (const band &b : bands)
        if (b.m == m) {
            fm.pcoef = direct_weights(st, f, fixed, b.typical, b.spread, within, r, fm.report);
            // Model 29: every exchange of two samples must move a column sum
            // by more than 3e-4; weights that leave a pair nearly equal are
            // drawn again (the generator's own state moves on).
            // The stated total of the magnitudes must hold for a new draw too;
            // when no draw meets both, the first is kept.
            auto total_ok = [&](const std::vector<double> &w) {
                double t = 0;
                for (double v : w) t += std::fabs(v);
                return f.abs_sum <= 0 || std::fabs(t - f.abs_sum) <= 0.04 * f.abs_sum;
            };
            const std::vector<double> first = fm.pcoef;
            bool ok = m != 29 || exchange_failures(st, fm.pcoef) == 0;
            for (int again = 0; !ok && again < 12; ++again) {
                fm.report.push_back("  " + std::to_string(exchange_failures(st, fm.pcoef)) +
                                    " pairs of weights too close or the total off: drawn again");
                fm.pcoef = direct_weights(st, f, fixed, b.typical, b.spread, within, r, fm.report);
                ok = exchange_failures(st, fm.pcoef) == 0 && total_ok(fm.pcoef);
            }
            if (!ok) fm.pcoef = first;
            direct = true;
        }
    if (!direct && (m == 32 || m == 33 || m == 37 || m == 38)) {
        fm.pcoef = conditioned_fit(c, fm, f, fixed, within, r, fm.report);
        direct = true;
    }
    if (!direct) fm.pcoef = lattice_weights(c, fm, ff, f, within, r, fm.report);
    if (!within.empty()) {
        fm.report.push_back(values_within_hold(within, record_of(c, fm)) ? "  values within their stated fraction"
                                                                          : "  values within their stated fraction: not met");
    }
    (void)ns;
    return fm;
}

}  // namespace datagen
