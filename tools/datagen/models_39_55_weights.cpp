// Weights of models 39 to 55 drawn in their stated shape; see
// models_39_55_weights.h.
#include "models_39_55_weights.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "lattice_fit.h"
#include "models_39_55_facts.h"

namespace datagen::m3955 {

namespace {

using ld = long double;
using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;

// A group of free weights of one model drawn in a band of magnitudes:
// `count` of them among samples first..last (1-based), with magnitudes in
// [lo, hi]; mean > 0 draws them around that mean, else log-uniformly.
struct band_spec {
    int model, count;
    double lo, hi;
    int first, last;
    double mean;
};

// Magnitude classes and ranks the facts state beyond the signs and the
// extremes.  The free weights not named here are drawn below the caps of
// their sign (below the stated extremes, or below the stated ranks).
constexpr band_spec band_specs[] = {
    // Model 39: the ten largest magnitudes among samples 372 to 513 (two of
    // them stated), the others below sample 514's; mean magnitudes 5.53
    // over samples 1-300 and 34.94 over 301-514.
    {39, 8, 84, 125, 372, 513, 0},
    {39, 299, 0.05, 60, 1, 300, 5.54},
    {39, 203, 0.3, 70, 301, 514, 30.8},
    // Model 50: magnitude classes by powers of ten: 5 below 10, 66 below
    // 100, 307 below 1000, 132 below 10000, 4 above (the stated ones).
    {50, 4, 2.1, 9.5, 1, 514, 0},
    {50, 65, 10.5, 95, 1, 514, 0},
    {50, 303, 105, 950, 1, 514, 0},
    {50, 128, 1050, 9000, 1, 514, 0},
    // Model 51: 17 magnitudes below 0.1, 282 above 1, 47 above 5, 18 above
    // 10, 5 above 15, 1 above 20; the five lowest and highest are stated.
    {51, 8, 10.3, 12.0, 1, 514, 0},
    {51, 27, 5.2, 9.8, 1, 514, 0},
    {51, 235, 1.05, 4.9, 1, 514, 0},
    {51, 214, 0.105, 0.98, 1, 514, 0},
    {51, 15, 0.011, 0.095, 1, 514, 0},
    // Model 47: the last free weight small, so that the last digits of its
    // decimal reach every last bit of the plain loop's sum.
    {47, 1, 0.011, 0.09, 513, 513, 0},
    // Model 53: 285 magnitudes below 1 (one stated), 12 above 10 (three
    // stated), the rest between; the magnitudes add up to about 898.
    {53, 9, 10.4, 15.5, 1, 514, 0},
    {53, 284, 0.02, 0.96, 1, 514, 0.45},
    {53, 217, 1.05, 9.6, 1, 514, 1.9},
    // Model 44: magnitudes adding up to about 77, none so small that the
    // grid fit's moves of the values (a few 1e-4 in the weights) could
    // carry it across zero.
    {44, 510, 0.012, 1.1, 1, 514, 0.13},
};

// Caps on the free magnitudes below the stated extremes: the fraction of
// the extreme of each sign, or an absolute cap where ranks are stated.
struct cap_spec {
    int model;
    double neg, pos;
};
constexpr cap_spec cap_specs[] = {
    {39, 70, 70},        // below sample 514's 76.58 (not among the ten largest)
    {47, 14.2, 14.2},    // below the fifth largest magnitude, sample 510's 14.84
    {51, 12.9, 12.1},    // above the fifth lowest (-13.18), below the fifth highest (12.27)
};

struct drawn {
    std::vector<int> sign;
    std::vector<double> lo, hi, w;
    std::vector<char> free;
};

drawn draw(const weight_request &q, rng &r)
{
    const model_facts &f = facts_of(q.model);
    const int n = q.n;
    drawn d;
    d.sign.assign(n, 1);
    d.lo.assign(n, 0);
    d.hi.assign(n, 0);
    d.w.assign(n, 0);
    d.free.assign(n, 1);
    int fixed_neg = 0;
    for (auto [i, v] : q.fixed) d.free[i] = 0, d.w[i] = v, d.sign[i] = v < 0 ? -1 : 1, fixed_neg += v < 0;
    const double negmax = -q.fixed.at(f.argmin - 1), posmax = q.fixed.at(f.argmax - 1);
    // The extremes bound every free weight; the ranks, those not banded.
    const double neg_ext = 0.97 * negmax, pos_ext = 0.97 * posmax;
    double neg_cap = neg_ext, pos_cap = pos_ext;
    for (const cap_spec &c : cap_specs)
        if (c.model == q.model) neg_cap = c.neg, pos_cap = c.pos;
    const double floor_mag = f.argminabs ? 1.3 * std::fabs(q.fixed.at(f.argminabs - 1)) : 1e-4 * std::min(neg_cap, pos_cap);

    std::vector<int> open;
    for (int i = 0; i < n; ++i)
        if (d.free[i]) open.push_back(i);
    // Signs: the stated count of negatives among the free weights, at random.
    std::vector<int> order = open;
    for (std::size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[r.below(static_cast<int>(k))]);
    const int want_neg = f.neg - fixed_neg;
    for (std::size_t k = 0; k < order.size(); ++k) d.sign[order[k]] = static_cast<int>(k) < want_neg ? -1 : 1;

    // Bands: the stated classes first, each at random among its samples.
    std::vector<char> banded(n, 0);
    for (const band_spec &b : band_specs) {
        if (b.model != q.model) continue;
        std::vector<int> pool;
        for (int i = b.first - 1; i < b.last; ++i)
            if (d.free[i] && !banded[i]) pool.push_back(i);
        for (std::size_t k = pool.size(); k > 1; --k) std::swap(pool[k - 1], pool[r.below(static_cast<int>(k))]);
        for (int k = 0; k < b.count && k < static_cast<int>(pool.size()); ++k) {
            const int i = pool[k];
            banded[i] = 1;
            d.lo[i] = b.lo, d.hi[i] = b.hi;
            double m;
            if (b.mean > 0) {
                do m = -b.mean * std::log(std::max(1e-12, r.uniform()));
                while (m < b.lo || m > b.hi);
            } else {
                m = b.lo * std::exp(r.uniform() * std::log(b.hi / b.lo));
            }
            d.w[i] = d.sign[i] * m;
        }
    }
    for (int i : open) {
        const double cap = d.sign[i] < 0 ? neg_cap : pos_cap;
        if (banded[i]) {
            d.hi[i] = std::min(d.hi[i], d.sign[i] < 0 ? neg_ext : pos_ext);
            d.w[i] = d.sign[i] * std::min(std::fabs(d.w[i]), 0.98 * d.hi[i]);
            continue;
        }
        d.lo[i] = floor_mag, d.hi[i] = cap;
        const double a = std::max(floor_mag * 1.5, 0.003 * cap), b = 0.5 * cap;
        d.w[i] = d.sign[i] * a * std::exp(r.uniform() * std::log(b / a));
    }
    return d;
}

// The least relative change of the free weights that meets every
// condition at its target.
void project(const weight_request &q, const std::vector<linear_condition> &cs, drawn &d)
{
    const int n = q.n, m = static_cast<int>(cs.size());
    if (m == 0) return;
    MatL A(m, n);
    VecL res(m);
    for (int c = 0; c < m; ++c) {
        ld s = 0;
        for (int i = 0; i < n; ++i) A(c, i) = cs[c].a[i], s += static_cast<ld>(cs[c].a[i]) * d.w[i];
        res(c) = cs[c].target - s;
    }
    VecL D(n);
    for (int i = 0; i < n; ++i) D(i) = d.free[i] ? static_cast<ld>(d.w[i]) * d.w[i] : 0.0L;
    const MatL AD = A * D.asDiagonal();
    const MatL G = AD * A.transpose();
    const VecL lam = G.ldlt().solve(res);
    const VecL delta = AD.transpose() * lam;
    for (int i = 0; i < n; ++i)
        if (d.free[i]) d.w[i] = static_cast<double>(d.w[i] + delta(i));
}

// Clamps every free weight into its sign and band, each to a point of its
// own inside; true if any moved.
bool clamp(drawn &d, rng &r)
{
    bool moved = false;
    for (std::size_t i = 0; i < d.w.size(); ++i) {
        if (!d.free[i]) continue;
        const double a = d.sign[i] * d.w[i];
        if (a >= d.lo[i] && a <= d.hi[i]) continue;
        d.w[i] = d.sign[i] * std::clamp(a, d.lo[i] * (1.02 + 0.1 * r.uniform()), d.hi[i] * (0.98 - 0.1 * r.uniform()));
        moved = true;
    }
    return moved;
}

ld exact_dot(const std::vector<double> &a, const std::vector<double> &w)
{
    __float128 s = 0;
    for (std::size_t i = 0; i < w.size(); ++i) s += static_cast<__float128>(a[i]) * static_cast<__float128>(w[i]);
    return static_cast<ld>(s);
}

// The unit of the 15th significant digit of v.
double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

// Brings each condition back within a quarter of its tolerance by the last
// digits of one free weight, the smallest that can carry the change.
void settle(const weight_request &q, const std::vector<linear_condition> &cs, drawn &d)
{
    for (int sweep = 0; sweep < 4; ++sweep) {
        bool changed = false;
        for (const linear_condition &c : cs) {
            const ld need = c.target - exact_dot(c.a, d.w);
            if (std::fabs(need) <= 0.25L * c.tol) continue;
            int pick = -1;
            double best = 0;
            for (int i = 0; i < q.n; ++i) {
                if (!d.free[i] || c.a[i] == 0) continue;
                const double u = unit15(d.w[i]) * std::fabs(c.a[i]);
                if (u > 0.1 * c.tol || std::fabs(static_cast<double>(need)) / u > 1e6) continue;
                if (pick < 0 || std::fabs(d.w[i]) < best) pick = i, best = std::fabs(d.w[i]);
            }
            if (pick < 0) continue;
            const double u = unit15(d.w[pick]);
            const long long steps = std::llround(static_cast<double>(need / (c.a[pick] * u)));
            d.w[pick] = round15(d.w[pick] + static_cast<double>(steps) * u);
            changed = true;
        }
        if (!changed) break;
    }
}

// Hits the stated running sum and exact sum (bit for bit, or within the
// running tolerance) by the last digits of a few weights, keeping every
// condition within its tolerance.
bool settle_bits(const weight_request &q, const std::vector<linear_condition> &cs, drawn &d, rng &r,
                 std::vector<std::string> &dbg)
{
    std::vector<int> open;
    for (int i = 0; i < q.n; ++i)
        if (d.free[i]) open.push_back(i);
    auto pick = [&]() { return open[r.below(static_cast<int>(open.size()))]; };
    auto conditions_hold = [&]() {
        for (const linear_condition &c : cs)
            if (std::fabs(static_cast<double>(c.target - exact_dot(c.a, d.w))) > 0.5 * c.tol) return false;
        return true;
    };
    if (q.exact_sum_bits && quad_sum_rounded(d.w) != q.exact_sum) {
        // One weight takes exactly what the others leave to the sum; a unit
        // of the last digit of another changes what they leave.
        __float128 total = 0;
        for (double v : d.w) total += static_cast<__float128>(v);
        bool hit = false;
        for (int attempt = 0; attempt < 100000 && !hit; ++attempt) {
            const int k = pick();
            const double old_k = d.w[k];
            d.w[k] = round15(old_k + (r.below(2) ? 1 : -1) * unit15(old_k) * (1 + r.below(3)));
            total += static_cast<__float128>(d.w[k]) - static_cast<__float128>(old_k);
            for (int t = 0; t < 40 && !hit; ++t) {
                const int j = pick();
                if (j == k) continue;
                const __float128 want = static_cast<__float128>(q.exact_sum) - (total - static_cast<__float128>(d.w[j]));
                const double v = static_cast<double>(want);
                if (static_cast<__float128>(v) != want || round15(v) != v || v * d.w[j] <= 0 ||
                    std::fabs(v - d.w[j]) > 1e-9 * std::fabs(d.w[j]))
                    continue;
                const double old_j = d.w[j];
                d.w[j] = v;
                if (quad_sum_rounded(d.w) == q.exact_sum && conditions_hold()) hit = true;
                else d.w[j] = old_j;
            }
            if (!hit) {
                total += static_cast<__float128>(old_k) - static_cast<__float128>(d.w[k]);
                d.w[k] = old_k;
            }
        }
        if (!hit) return false;
    }
    if (!q.running_sum_bits && q.running_tol <= 0) return true;
    auto off = [&]() {
        const double s = index_order_sum(d.w) - q.running_sum;
        return q.running_sum_bits ? std::fabs(s) : std::fabs(s) / q.running_tol;
    };
    auto done = [&](double o) { return q.running_sum_bits ? o == 0 : o <= 1; };
    double cur = off();
    // First the last free weight alone, step by step in its last digit.
    {
        const int j = open.back();
        const double old = d.w[j];
        for (int step = 1; step <= 5000 && !done(cur); ++step)
            for (int sg : {1, -1}) {
                d.w[j] = round15(old + sg * step * unit15(old));
                const double now = off();
                if (done(now) && conditions_hold()) {
                    cur = now;
                    break;
                }
                d.w[j] = old;
            }
    }
    // Late weights move the plain loop's sum most directly; any weight will do.
    for (int attempt = 0; attempt < 200000 && !done(cur); ++attempt) {
        const int j = pick();
        const double old = d.w[j];
        d.w[j] = round15(old + (r.below(2) ? 1 : -1) * unit15(old) * (1 + r.below(5)));
        const double now = off();
        if (now <= cur && conditions_hold() &&
            (!q.exact_sum_bits || quad_sum_rounded(d.w) == q.exact_sum)) {
            cur = now;
        } else {
            d.w[j] = old;
        }
    }
    if (!done(cur)) {
        char line[200];
        std::snprintf(line, sizeof line, "  plain-loop sum %.17g, wanted %.17g", index_order_sum(d.w), q.running_sum);
        dbg.push_back(line);
        for (const linear_condition &c : cs) {
            std::snprintf(line, sizeof line, "  %s off by %.3g (tolerance %.3g)", c.what.c_str(),
                          static_cast<double>(c.target - exact_dot(c.a, d.w)), c.tol);
            dbg.push_back(line);
        }
    }
    return done(cur);
}

// Meets the stated outputs against the library's prediction: each by the
// last digits of a small weight of its own that the input correlates
// with, the sums then settled again by other weights, for a few sweeps.
void settle_outputs(const weight_request &q, drawn &d, std::vector<std::string> &report)
{
    if (q.outputs.empty()) return;
    model_record rec = q.rec;
    const int n = q.n;
    auto latent = [&](double v) { return rec.uselog ? std::log(v - rec.offset) : v; };
    // The factors exp(-sum) of each output's input with every sample, formed
    // as the library forms them, so that the prediction below is the
    // library's to the bit.
    std::vector<std::vector<double>> corr;
    std::vector<double> trend;
    for (const output_target &o : q.outputs) {
        std::vector<double> a(n);
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int k = 0; k < rec.n_x; ++k) {
                const double t = rec.theta[k] * std::pow(std::fabs(o.x[k] - rec.sample(j, k)), rec.p);
                sum = t + sum;
            }
            a[j] = std::exp(-sum);
        }
        corr.push_back(a);
        double yj = rec.beta[0];
        for (int k = 0; k < rec.n_x; ++k) {
            const double t = rec.beta[k + 1] * o.x[k];
            yj = t + yj;
        }
        trend.push_back(yj);
    }
    auto predict_at = [&](std::size_t o) {
        double yj = trend[o];
        for (int i = 0; i < n; ++i) {
            double w = 1.0 - rec.evp;
            w = w * d.w[i];
            const double term = corr[o][i] * w;
            yj = term + yj;
        }
        if (rec.uselog != 0) {
            const double e = std::exp(yj);
            return e + rec.offset;
        }
        return yj;
    };
    // The tuning weight of each output: the smallest in magnitude among
    // those the input correlates with by more than 0.2, each used once; not
    // the last free weight (it settles the plain loop's sum).
    // A tuning weight per output and one for the sum: small ones (fine last
    // digits), each output's the one its input correlates with most; the
    // sum's the one the inputs correlate with least.
    int last_free = -1;
    for (int i = 0; i < n; ++i)
        if (d.free[i]) last_free = i;
    std::vector<char> taken(n, 0);
    // Small: below 0.05, or among the 60 smallest free ones.
    std::vector<double> mags;
    for (int i = 0; i < n; ++i)
        if (d.free[i]) mags.push_back(std::fabs(d.w[i]));
    std::sort(mags.begin(), mags.end());
    const double small_cut = std::max(0.05, mags[std::min<std::size_t>(60, mags.size() - 1)]);
    auto small = [&](int j) { return d.free[j] && !taken[j] && j != last_free && std::fabs(d.w[j]) <= small_cut; };
    std::vector<int> tuner;
    for (std::size_t o = 0; o < q.outputs.size(); ++o) {
        int pick = -1;
        for (int j = 0; j < n; ++j)
            if (small(j) && (pick < 0 || corr[o][j] > corr[o][pick])) pick = j;
        if (pick < 0) {
            report.push_back("  no weight left to tune the stated outputs");
            return;
        }
        tuner.push_back(pick);
        taken[pick] = 1;
    }
    int sum_tuner = -1;
    double sum_corr = 0;
    for (int j = 0; j < n; ++j) {
        if (!small(j)) continue;
        double c = 0;
        for (std::size_t o = 0; o < q.outputs.size(); ++o) c = std::max(c, corr[o][j]);
        if (sum_tuner < 0 || c < sum_corr) sum_tuner = j, sum_corr = c;
    }
    if (sum_tuner < 0) {
        report.push_back("  no weight left to tune the sum");
        return;
    }
    tuner.push_back(sum_tuner);
    const double sum_target = q.exact_sum_bits ? q.exact_sum : q.conditions.front().target;
    const int m = static_cast<int>(tuner.size());
    MatL M(m, m);
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < m; ++c)
            M(r, c) = r + 1 < m ? static_cast<ld>(corr[r][tuner[c]]) : 1.0L;
    const Eigen::PartialPivLU<MatL> lu(M);
    // Jointly: the outputs before the exponential and the exact sum.
    for (int it = 0; it < 8; ++it) {
        VecL need(m);
        for (int o = 0; o + 1 < m; ++o)
            need(o) = static_cast<ld>(latent(q.outputs[o].value)) - static_cast<ld>(latent(predict_at(o)));
        std::vector<double> ones(n, 1.0);
        need(m - 1) = static_cast<ld>(sum_target) - exact_dot(ones, d.w);
        const VecL delta = lu.solve(need);
        bool moved = false;
        for (int p = 0; p < m; ++p) {
            const int j = tuner[p];
            const double u = unit15(d.w[j]);
            const long long steps = std::llround(static_cast<double>(delta(p)) / u);
            if (steps == 0) continue;
            d.w[j] = round15(d.w[j] + static_cast<double>(steps) * u);
            moved = true;
        }
        if (!moved) break;
    }
    // The last bits: a scan of each tuning weight's last digit.
    for (int sweep = 0; sweep < 3; ++sweep)
        for (int o = 0; o + 1 < m; ++o) {
            const output_target &t = q.outputs[o];
            if (!t.bits || predict_at(o) == t.value) continue;
            const int j = tuner[o];
            const double base = d.w[j];
            bool hit = false;
            for (int k = 1; k <= 60 && !hit; ++k)
                for (int sg : {1, -1}) {
                    d.w[j] = round15(base + sg * k * unit15(base));
                    if (predict_at(o) == t.value) {
                        hit = true;
                        break;
                    }
                }
            if (!hit) d.w[j] = base;
        }
    // A stated exact sum to the bit: the sum's tuning weight takes exactly
    // what the others leave, after a unit of the last digit of another small
    // weight where it cannot; the outputs must keep their bits.
    if (q.exact_sum_bits) {
        // (The outputs that hold their bits keep them.)
        std::vector<char> held(m, 0);
        for (int o = 0; o + 1 < m; ++o) held[o] = q.outputs[o].bits && predict_at(o) == q.outputs[o].value;
        auto outputs_hold = [&]() {
            for (int o = 0; o + 1 < m; ++o)
                if (held[o] && predict_at(o) != q.outputs[o].value) return false;
            return true;
        };
        std::vector<int> movers;
        for (int j = 0; j < n; ++j)
            if (small(j) && j != sum_tuner) movers.push_back(j);
        rng g(0x5eedull + static_cast<unsigned>(q.model));
        bool hit = quad_sum_rounded(d.w) == q.exact_sum;
        for (int trial = 0; trial < 20000 && !hit && !movers.empty(); ++trial) {
            const int k = movers[g.below(static_cast<int>(movers.size()))];
            const double old_k = d.w[k], old_t = d.w[sum_tuner];
            if (trial > 0) d.w[k] = round15(old_k + (g.below(2) ? 1 : -1) * unit15(old_k));
            __float128 rest = 0;
            for (int i = 0; i < n; ++i)
                if (i != sum_tuner) rest += static_cast<__float128>(d.w[i]);
            const __float128 want = static_cast<__float128>(q.exact_sum) - rest;
            const double v = static_cast<double>(want);
            if (static_cast<__float128>(v) == want && round15(v) == v && v * old_t > 0) {
                d.w[sum_tuner] = v;
                if (quad_sum_rounded(d.w) == q.exact_sum && outputs_hold()) {
                    hit = true;
                    break;
                }
            }
            d.w[k] = old_k, d.w[sum_tuner] = old_t;
        }
        if (!hit) report.push_back("  exact sum bits not hit with the outputs held; set by any weight");
    }
    for (std::size_t o = 0; o < q.outputs.size(); ++o) {
        const output_target &t = q.outputs[o];
        const double y = predict_at(o);
        const bool ok = t.bits ? y == t.value : std::fabs(latent(y) - latent(t.value)) <= t.tol;
        if (!ok) {
            char line[200];
            std::snprintf(line, sizeof line, "  output not met: %s is %.17g, wanted %.17g", t.what.c_str(), y, t.value);
            report.push_back(line);
        }
    }
}

}  // namespace

std::vector<double> shaped_weights(const weight_request &q0, rng &r, std::vector<std::string> &report)
{
    weight_request q = q0;
    drawn d = draw(q, r);
    // Model 39: the mean magnitudes and their total are linear once the
    // signs are drawn.
    if (q.model == 39) {
        linear_condition first, all;
        first.a.assign(q.n, 0.0);
        all.a.assign(q.n, 0.0);
        for (int i = 0; i < q.n; ++i) {
            all.a[i] = d.sign[i];
            if (i < 300) first.a[i] = d.sign[i];
        }
        first.target = 300 * 5.53, first.tol = 0.5, first.what = "magnitudes of the weights of samples 1-300";
        all.target = 9136.289262915865, all.tol = 2e-10, all.what = "magnitudes of the weights";
        q.conditions.push_back(first);
        q.conditions.push_back(all);
    }
    // The sum of all magnitudes, where the facts fix it: model 51's mean
    // magnitudes by group of samples (about 1.0, 3.5 and 8.4 over 299, 206
    // and 9 samples; the weights are dealt to the groups afterwards), model
    // 53's positive and negative weights of about 449 each in magnitude (with
    // the zero sum, 898 in all), model 43's magnitudes of about 613, model
    // 44's of about 77, model 47's of 1048.13, model 49's positive and
    // negative weights of about 521 each, model 50's of about 2.7e5 each and
    // model 55's magnitudes of about 544.
    struct magnitude_sum { int model; double target, tol; };
    constexpr magnitude_sum magnitude_sums[] = {
        {51, 299 * 1.0 + 206 * 3.5 + 9 * 8.4, 0.05}, {53, 898, 0.05}, {43, 613, 0.05}, {44, 77, 0.05},
        {47, 1048.13, 0.004}, {49, 1042, 0.05}, {50, 5.4e5, 50}, {55, 544, 0.05}};
    for (const magnitude_sum &ms : magnitude_sums) {
        if (q.model != ms.model) continue;
        linear_condition all;
        all.a.assign(q.n, 0.0);
        for (int i = 0; i < q.n; ++i) all.a[i] = d.sign[i];
        all.target = ms.target, all.tol = ms.tol, all.what = "magnitudes of the weights";
        q.conditions.push_back(all);
    }
    // Model 47: at the centre design the magnitudes of the terms add up to
    // about 874.
    if (q.model == 47)
        for (const output_target &o : q.outputs) {
            if (o.what != "design 0.5") continue;
            linear_condition centre;
            centre.a.assign(q.n, 0.0);
            for (int i = 0; i < q.n; ++i) centre.a[i] = d.sign[i] * lattice::correlation(q.rec, o.x.data(), q.rec.row(i).data());
            centre.target = 874, centre.tol = 0.3, centre.what = "magnitudes of the terms at the centre design";
            q.conditions.push_back(centre);
        }
    int rounds = 0;
    for (; rounds < 200; ++rounds) {
        project(q, q.conditions, d);
        if (!clamp(d, r)) break;
    }
    // Model 50: the weights balance no input column (each sum of the
    // weights times a column above 10 in magnitude).  A column left near
    // balance becomes a condition of its own, its sum taken to 40 (within
    // 20) on the side it lies, and the projections run again with every
    // band; a few passes, until no column is near balance.
    if (q.model == 50 && q.rec.n_s == q.n) {
        std::set<int> pushed;
        for (int pass = 0; pass < 6; ++pass) {
            int added = 0;
            for (int k = 0; k < q.rec.n_x; ++k) {
                if (pushed.count(k)) continue;
                linear_condition col;
                col.a.resize(q.n);
                for (int i = 0; i < q.n; ++i) col.a[i] = q.rec.sample(i, k);
                const double s = static_cast<double>(exact_dot(col.a, d.w));
                if (std::fabs(s) >= 25) continue;
                col.target = s < 0 ? -40 : 40, col.tol = 20;
                col.what = "weights times input " + std::to_string(k + 1) + " away from balance";
                q.conditions.push_back(col);
                pushed.insert(k);
                ++added;
            }
            if (added == 0) break;
            for (int more = 0; more < 200; ++more, ++rounds) {
                project(q, q.conditions, d);
                if (!clamp(d, r)) break;
            }
        }
        if (!pushed.empty()) {
            char line[120];
            std::snprintf(line, sizeof line, "  %zu input columns taken away from balance with the weights", pushed.size());
            report.push_back(line);
        }
    }
    for (int i = 0; i < q.n; ++i)
        if (d.free[i]) d.w[i] = round15(d.w[i]);
    // Every weight its own value: a repeated one moves by a unit of its
    // last digit.
    {
        std::set<double> seen;
        for (auto [i, v] : q.fixed) seen.insert(v);
        for (int i = 0; i < q.n; ++i) {
            if (!d.free[i]) continue;
            while (seen.count(d.w[i])) d.w[i] = round15(d.w[i] + unit15(d.w[i]));
            seen.insert(d.w[i]);
        }
    }
    settle(q, q.conditions, d);
    settle_outputs(q, d, report);
    const bool bits = settle_bits(q, q.conditions, d, r, report);
    char line[200];
    std::snprintf(line, sizeof line, "  shaped weights: %d projection rounds%s", rounds + 1,
                  bits ? "" : ", stated sum bits not hit");
    report.push_back(line);
    for (const linear_condition &c : q.conditions) {
        const double res = static_cast<double>(c.target - exact_dot(c.a, d.w));
        if (std::fabs(res) > c.tol) {
            std::snprintf(line, sizeof line, "  not met: %s off by %.3g (tolerance %.3g)", c.what.c_str(), res, c.tol);
            report.push_back(line);
        }
    }
    return d.w;
}

}  // namespace datagen::m3955
