// Weights of models 10 to 18; see models_10_18_weights.h.
#include "models_10_18_weights.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "lattice_fit.h"
#include "models_10_18_bits.h"
#include "models_10_18_input_sum.h"
#include "models_10_18_range.h"

namespace datagen::models_10_18 {

namespace {

constexpr int ns = 544, nx = 124;

std::string fmt(const char *f, double a, double b = 0, double c = 0, double d = 0)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, b, c, d);
    return buf;
}

double trend_of(const std::vector<double> &beta, const double *x)
{
    double t = beta[0];
    for (int k = 0; k < nx; ++k) {
        double p = beta[k + 1] * x[k];
        t = p + t;
    }
    return t;
}

// The magnitudes the free weights are drawn from: `count` of them in
// [lo, hi] (log-uniform), the rest in the default band.
struct band { int count; double lo, hi; };

// A weight vector with the stated weights, the stated numbers of positive
// and negative weights, every free weight inside the stated extremes and
// the ranks of the largest magnitudes, and above the smallest stated
// magnitude with room to spare.
// lo_margin and hi_margin: the projections keep magnitudes within
// [lo * lo_margin, hi / hi_margin].
struct box {
    std::vector<double> w, lo, hi;
    std::vector<int> sign;
    std::vector<char> fixed;
    double lo_margin = 1.5, hi_margin = 1.05;
};

// The stated count of positive weights: the free weights, in an order drawn
// at random, stay positive until the count is made up and turn negative
// after; the box takes the signed weights.
void take_signs(box &bx, std::vector<double> &w, const std::vector<char> &taken, const std::vector<int> &free,
                int positive, rng &r)
{
    int pos = 0;
    for (int i = 0; i < ns; ++i) pos += taken[i] && w[i] > 0;
    std::vector<int> order = free;
    for (int i = static_cast<int>(order.size()) - 1; i > 0; --i) std::swap(order[i], order[r.below(i + 1)]);
    for (std::size_t q = 0; q < order.size(); ++q)
        if (static_cast<int>(q) >= positive - pos) w[order[q]] = -w[order[q]], bx.sign[order[q]] = -1;
    bx.w = w;
}

box shaped(const model_facts &f, rng &r)
{
    std::vector<double> w(ns, 0.0);
    std::vector<char> taken(ns, 0);
    for (const weight &g : f.given) w[g.i - 1] = g.v, taken[g.i - 1] = 1;
    double cap = std::min(std::fabs(w[f.max_at - 1]), std::fabs(w[f.min_at - 1]));
    // Listed ranks of magnitude that are not stated: just below the one
    // listed before them.
    for (std::size_t q = 0; q < f.largest.size(); ++q) {
        const int i = f.largest[q] - 1;
        if (taken[i]) {
            cap = std::min(cap, std::fabs(w[i]));
            continue;
        }
        const double above = std::fabs(w[f.largest[q - 1] - 1]);
        w[i] = round15((r.uniform() < 0.5 ? -1 : 1) * above * 0.96);
        taken[i] = 1;
        cap = std::min(cap, std::fabs(w[i]));
    }
    cap *= 0.85;
    double lo = 0.03;
    if (f.least_at) lo = std::max(lo, 5 * std::fabs(w[f.least_at - 1]));

    std::vector<int> free;
    for (int i = 0; i < ns; ++i)
        if (!taken[i]) free.push_back(i);
    for (int i = static_cast<int>(free.size()) - 1; i > 0; --i) std::swap(free[i], free[r.below(i + 1)]);

    std::vector<band> bands;
    // (Model 13 has 70 magnitudes above 1: a band of them between 1 and 3
    // leaves no weights in the box that also give the values at the
    // designs, so its weights take the one band and that count stays open.)
    if (f.model == 13) {
        // 70 magnitudes beyond 1, six of them (all stated) beyond 3.
        int over1 = 0;
        for (const weight &g : f.given) over1 += std::fabs(g.v) > 1;
        box bx;
        bx.lo.assign(ns, 0.0), bx.hi.assign(ns, 0.0), bx.sign.assign(ns, 1), bx.fixed = taken;
        for (std::size_t q = 0; q < free.size(); ++q) {
            const bool big = static_cast<int>(q) < 70 - over1;
            const double l = big ? 1.08 : lo, h = big ? std::min(cap, 2.9) : 0.93;
            w[free[q]] = l * std::exp(r.uniform() * std::log(h / l));
            bx.lo[free[q]] = l, bx.hi[free[q]] = h;
        }
        take_signs(bx, w, taken, free, f.positive, r);
        bx.lo_margin = bx.hi_margin = 1.02;
        return bx;
    }
    if (f.model == 16) {
        // Magnitudes by rank: 70 beyond 1 (63 of them among samples 301 to
        // 544), 21 beyond 2 (18 of them late), one between the magnitudes of
        // samples 17 and 406 (rank 3), the rest below 1.  Counted with the
        // stated weights.
        auto late = [](int i) { return i >= 300; };
        int over1[2] = {0, 0}, over2[2] = {0, 0};
        for (const weight &g : f.given) {
            const double a = std::fabs(g.v);
            over1[late(g.i - 1)] += a > 1, over2[late(g.i - 1)] += a > 2;
        }
        std::vector<int> early_free, late_free;
        for (int i : free) (late(i) ? late_free : early_free).push_back(i);
        box bx;
        bx.lo.assign(ns, 0.0), bx.hi.assign(ns, 0.0), bx.sign.assign(ns, 1), bx.fixed = taken;
        auto put = [&](int i, double l, double h) {
            w[i] = l * std::exp(r.uniform() * std::log(h / l));
            bx.lo[i] = l, bx.hi[i] = h;
        };
        std::size_t e = 0, q = 0;
        put(late_free[q++], 4.25, 4.45);
        for (int n = over2[1] + 1; n < 18; ++n) put(late_free[q++], 2.15, 3.6);
        for (int n = over1[1] - over2[1]; n < 63 - 18; ++n) put(late_free[q++], 1.1, 1.85);
        for (int n = over2[0]; n < 3; ++n) put(early_free[e++], 2.15, 3.6);
        for (int n = over1[0] - over2[0]; n < 7 - 3; ++n) put(early_free[e++], 1.1, 1.85);
        for (; q < late_free.size(); ++q) put(late_free[q], 0.03, 0.95);
        for (; e < early_free.size(); ++e) put(early_free[e], 0.03, 0.95);
        take_signs(bx, w, taken, free, f.positive, r);
        bx.lo_margin = bx.hi_margin = 1.01;
        return bx;
    }
    if (f.model == 15) {
        // The positive weights add up to less than 331.
        bands.push_back({static_cast<int>(free.size()), lo, std::min(cap, 4.0)});
    } else {
        bands.push_back({static_cast<int>(free.size()), lo, cap});
    }
    box bx;
    bx.lo.assign(ns, 0.0), bx.hi.assign(ns, 0.0), bx.sign.assign(ns, 1), bx.fixed = taken;
    std::size_t at = 0;
    for (const band &b : bands)
        for (int n = 0; n < b.count; ++n, ++at) {
            w[free[at]] = b.lo * std::exp(r.uniform() * std::log(b.hi / b.lo));
            bx.lo[free[at]] = b.lo, bx.hi[free[at]] = b.hi;
        }

    take_signs(bx, w, taken, free, f.positive, r);
    return bx;
}

// Alternating projections between the weights that meet A w = b (the
// stated ones held) and the box of signs and magnitudes.
void project(box &bx, const Eigen::MatrixXd &A, const Eigen::VectorXd &b)
{
    Eigen::MatrixXd AF = A;
    for (int i = 0; i < ns; ++i)
        if (bx.fixed[i]) AF.col(i).setZero();
    const Eigen::LDLT<Eigen::MatrixXd> G(AF * AF.transpose());
    Eigen::VectorXd w(ns);
    for (int i = 0; i < ns; ++i) w(i) = bx.w[i];
    const int iterations = 400;
    for (int it = 0; it < iterations; ++it) {
        for (int pass = 0; pass < 2; ++pass) w += AF.transpose() * G.solve(b - A * w);
        if (it == iterations - 1) break;
        for (int i = 0; i < ns; ++i)
            if (!bx.fixed[i]) w(i) = bx.sign[i] * std::clamp(bx.sign[i] * w(i), bx.lo_margin * bx.lo[i], bx.hi[i] / bx.hi_margin);
    }
    // The last step onto the conditions can carry weights across zero or
    // below their band, so the signs would no longer be the stated ones:
    // such weights are held at the low end of their band (spread a little
    // so that they stay distinct) and the others projected again, until
    // every free weight keeps its sign and band.
    std::vector<char> held(bx.fixed.begin(), bx.fixed.end());
    for (int round = 0; round < 50; ++round) {
        bool clean = true;
        for (int i = 0; i < ns; ++i)
            if (!held[i] && bx.sign[i] * w(i) < bx.lo[i]) {
                w(i) = bx.sign[i] * bx.lo[i] * (bx.lo_margin + 0.6 * (bx.lo_margin - 1) * (i % 97) / 97.0);
                held[i] = 1;
                AF.col(i).setZero();
                clean = false;
            }
        if (clean) break;
        const Eigen::LDLT<Eigen::MatrixXd> H(AF * AF.transpose());
        for (int pass = 0; pass < 2; ++pass) w += AF.transpose() * H.solve(b - A * w);
    }
    for (int i = 0; i < ns; ++i)
        if (!bx.fixed[i]) bx.w[i] = w(i);
}

// A linear condition on the weights, |sum_i a(i) w(i) - target| <= tol,
// the sum taken exactly.
struct lin_cond {
    std::vector<double> a;
    double target, tol;
    std::string what;
    bool output = false;  // a value at a design or sample (latent), not a sum
};

__float128 value_of(const lin_cond &c, const std::vector<double> &w)
{
    __float128 s = 0;
    for (int i = 0; i < ns; ++i) s += static_cast<__float128>(c.a[i]) * static_cast<__float128>(w[i]);
    return s;
}

double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

// Brings the weights onto the conditions: least changes of every free
// weight, rounded to 15 digits, then whole steps in the last digits of the
// smallest free weights, whose steps are fine enough that rounding the
// steps leaves the conditions inside their tolerances.  Returns the worst
// residual in units of its tolerance.
double polish(std::vector<double> &w, const std::vector<char> &pinned, const std::vector<lin_cond> &cs, std::string &worst_what)
{
    const int q = static_cast<int>(cs.size());
    auto residuals = [&](Eigen::VectorXd &e) {
        double worst = 0;
        e.resize(q);
        for (int k = 0; k < q; ++k) {
            e(k) = static_cast<double>(static_cast<__float128>(cs[k].target) - value_of(cs[k], w));
            if (std::fabs(e(k)) / cs[k].tol > worst) worst = std::fabs(e(k)) / cs[k].tol, worst_what = cs[k].what;
        }
        return worst;
    };
    Eigen::VectorXd e;
    std::vector<int> freei;
    for (int i = 0; i < ns; ++i)
        if (!pinned[i]) freei.push_back(i);
    const int nf = static_cast<int>(freei.size());
    for (int round = 0; round < 3; ++round) {
        if (residuals(e) <= 0.1) return residuals(e);
        Eigen::MatrixXd A(q, nf);
        for (int k = 0; k < q; ++k)
            for (int j = 0; j < nf; ++j) A(k, j) = cs[k].a[freei[j]];
        const Eigen::VectorXd d = A.transpose() * (A * A.transpose()).ldlt().solve(e);
        for (int j = 0; j < nf; ++j) w[freei[j]] = round15(w[freei[j]] + d(j));
    }
    std::vector<int> small = freei;
    std::sort(small.begin(), small.end(), [&](int a, int b) { return std::fabs(w[a]) < std::fabs(w[b]); });
    small.resize(std::min<std::size_t>(small.size(), static_cast<std::size_t>(3 * q + 20)));
    const int nt = static_cast<int>(small.size());
    for (int round = 0; round < 6; ++round) {
        if (residuals(e) <= 0.3) break;
        Eigen::MatrixXd B(q, nt);
        std::vector<double> u(nt);
        for (int j = 0; j < nt; ++j) u[j] = unit15(w[small[j]]);
        for (int k = 0; k < q; ++k)
            for (int j = 0; j < nt; ++j) B(k, j) = cs[k].a[small[j]] * u[j] / cs[k].tol;
        Eigen::VectorXd es = e;
        for (int k = 0; k < q; ++k) es(k) /= cs[k].tol;
        const Eigen::VectorXd n = B.transpose() * (B * B.transpose()).ldlt().solve(es);
        for (int j = 0; j < nt; ++j) {
            const double steps = std::nearbyint(n(j));
            if (steps != 0) w[small[j]] = round15(w[small[j]] + steps * u[j]);
        }
    }
    // Sums still outside: the last digits of one small weight each, the
    // smallest first (its steps disturb the other conditions least).
    std::vector<char> used(ns, 0);
    for (int sweep = 0; sweep < 3; ++sweep) {
        residuals(e);
        for (int k = 0; k < q; ++k) {
            if (cs[k].output || std::fabs(e(k)) <= 0.3 * cs[k].tol) continue;
            for (int j : small) {
                if (used[j] || cs[k].a[j] == 0) continue;
                const double u = unit15(w[j]) * cs[k].a[j];
                const double steps = std::nearbyint(e(k) / u);
                if (std::fabs(steps) > 1e6) continue;
                w[j] = round15(w[j] + steps * unit15(w[j]));
                used[j] = 1;
                break;
            }
            residuals(e);
        }
    }
    return residuals(e);
}

// The last digits as above, and then, if a zero sum is still outside its
// tolerance (an output condition finer than the last digits can reach
// pulls the steps its way), the sums alone: they bind, the outputs follow.
double polish_sums_first(std::vector<double> &w, const std::vector<char> &pinned, const std::vector<lin_cond> &cs,
                         std::string &worst_what)
{
    const double worst = polish(w, pinned, cs, worst_what);
    std::vector<lin_cond> sums;
    bool outside = false;
    for (const lin_cond &c : cs)
        if (!c.output) {
            sums.push_back(c);
            outside = outside || std::fabs(static_cast<double>(static_cast<__float128>(c.target) - value_of(c, w))) > 0.3 * c.tol;
        }
    if (!outside) return worst;
    std::string sum_what;
    const double sum_worst = polish(w, pinned, sums, sum_what);
    worst_what = sum_what;
    double all = 0;
    for (const lin_cond &c : cs) {
        const double e = std::fabs(static_cast<double>(static_cast<__float128>(c.target) - value_of(c, w))) / c.tol;
        if (e > all) all = e, worst_what = c.what;
    }
    return sum_worst > 1 ? sum_worst : all;
}

}  // namespace

void fit_weights(const context &c, const sample_set &st, const model_facts &f, fitted_model &fm, rng &r)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int m = f.model;
    const bool log_out = fm.uselog != 0;
    const bool ranged = f.out_lo <= f.out_hi;
    const bool linear = std::any_of(fm.beta.begin() + 1, fm.beta.end(), [](double b) { return b != 0.0; });
    auto latent = [&](double out) { return log_out ? std::log(out - fm.offset) : out; };
    auto output = [&](double y) { return log_out ? std::exp(y) + fm.offset : y; };

    fm.pcoef.assign(ns, 0.0);
    lattice::problem p;
    p.model = record_of(c, fm);
    const Eigen::MatrixXd R = correlation_matrix(st, fm.theta);
    std::vector<double> trend(ns);
    std::vector<std::vector<double>> rows(ns);
    for (int i = 0; i < ns; ++i) rows[i] = p.model.row(i), trend[i] = trend_of(fm.beta, rows[i].data());

    // Linear conditions on the weights in the latent space: the zero sums,
    // and the values at the designs and at named samples.
    struct lin { std::vector<double> a; double b; };
    std::vector<lin> conds;
    conds.push_back({std::vector<double>(ns, 1.0), 0.0});
    if (linear)
        for (int k = 0; k < nx; ++k) {
            std::vector<double> a(ns);
            for (int i = 0; i < ns; ++i) a[i] = st.at(i, k);
            conds.push_back({a, 0.0});
        }
    for (const design_value &d : f.designs) {
        const std::vector<double> x = uniform_design(d.d);
        std::vector<double> a(ns);
        for (int j = 0; j < ns; ++j) a[j] = lattice::correlation(p.model, x.data(), rows[j].data());
        conds.push_back({a, latent(d.v) - trend_of(fm.beta, x.data())});
    }
    for (const weight &s : f.sample_values) {
        std::vector<double> a(ns);
        for (int j = 0; j < ns; ++j) a[j] = R(s.i - 1, j);
        conds.push_back({a, latent(s.v) - trend[s.i - 1]});
    }

    std::vector<double> w0;
    std::vector<char> held(ns, 0);
    for (const weight &g : f.given) held[g.i - 1] = 1;
    box bx;
    {
        bx = shaped(f, r);
        for (int i : f.largest) bx.fixed[i - 1] = 1;
        std::vector<lin> all = conds;
        if (f.designs.empty() && f.sample_values.empty()) {
            // Weights orthogonal to the smoothest directions of the
            // correlations keep the values at the samples in a narrow band.
            const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(R);
            const int K = 100;
            for (int q = 0; q < K; ++q) {
                const Eigen::VectorXd v = es.eigenvectors().col(ns - 1 - q);
                all.push_back({std::vector<double>(v.data(), v.data() + ns), 0.0});
            }
        }
        Eigen::MatrixXd A(all.size(), ns);
        Eigen::VectorXd b(all.size());
        for (std::size_t q = 0; q < all.size(); ++q) {
            for (int i = 0; i < ns; ++i) A(q, i) = all[q].a[i];
            b(q) = all[q].b;
        }
        project(bx, A, b);
        // Weights the projection left at a bound of the box would repeat
        // one another (and the other models' weights): a small change of
        // each, which the last digits then bring back onto the conditions.
        for (int i = 0; i < ns; ++i)
            if (!bx.fixed[i]) bx.w[i] *= 1 + 1e-6 * (r.uniform() - 0.5);
        w0 = bx.w;
    }

    // Values at the samples inside the stated range (model 12: between the
    // least value L and 2 L above the offset), the extremes held at chosen
    // samples where no stated sample holds them.
    std::vector<weight> extremes;
    double range_lo = f.out_lo, range_hi = f.out_hi;
    if (m == 12) range_lo = 3.96 + 3.8, range_hi = 3.96 + 7.6;
    if (ranged || m == 12 || m == 13) {
        Eigen::VectorXd wv0 = Eigen::Map<const Eigen::VectorXd>(w0.data(), ns);
        Eigen::VectorXd tr = Eigen::Map<const Eigen::VectorXd>(trend.data(), ns);
        const Eigen::VectorXd y0 = tr + R * wv0;
        bool lo_named = false, hi_named = false;
        for (const weight &s : f.sample_values) lo_named |= s.v == range_lo, hi_named |= s.v == range_hi;
        int imin = -1, imax = -1;
        for (int i = 0; i < ns; ++i) {
            bool named = false;
            for (const weight &s : f.sample_values) named |= s.i == i + 1;
            if (named) continue;
            if (imin < 0 || y0(i) < y0(imin)) imin = i;
            if (imax < 0 || y0(i) > y0(imax)) imax = i;
        }
        const double ex_lo = m == 10 ? 13.4 : range_lo, ex_hi = m == 10 ? 24.1 : range_hi;
        // (Model 15's range is a bound only; model 13 has none.)
        if (m != 13 && m != 15 && !lo_named) extremes.push_back({imin + 1, ex_lo});
        if (m != 13 && m != 15 && !hi_named) extremes.push_back({imax + 1, ex_hi});
        range_problem rp;
        rp.R = R;
        rp.trend = tr;
        rp.fixed = bx.fixed;
        rp.lo.resize(ns), rp.hi.resize(ns);
        // Weights the projection leaves at a bound of their band would share
        // their value (within the model and with the other models): each
        // weight's bounds are its own, spread by a part in ten thousand.
        for (int i = 0; i < ns; ++i) {
            const double h = static_cast<double>((static_cast<unsigned>(i) * 2654435761u + static_cast<unsigned>(m) * 40503u) % 10007u) / 10007.0;
            rp.lo[i] = bx.lo_margin * bx.lo[i] * (1 + 1e-4 * h), rp.hi[i] = bx.hi[i] / bx.hi_margin * (1 - 1e-4 * h);
        }
        rp.positive = f.positive;
        if (m == 18) {
            // The positive and the negative weights sum to 53.708... and
            // -53.708...; the free weights stay below 1 in magnitude (the
            // eight stated ones are all that reach it) and may come down
            // to 0.002 to make room.
            rp.pos_sum = 53.70806709645108, rp.neg_sum = -53.708067096451096;
            for (int i = 0; i < ns; ++i)
                if (!rp.fixed[i]) rp.lo[i] = 0.002 * (1 + 1e-4 * (i % 97) / 97.0), rp.hi[i] = std::min(rp.hi[i], 0.97 * (1 - 1e-4 * (i % 89) / 89.0));
            // Eight weights between 2^-11 and 2^-10, the only free ones
            // whose last bit is 2^-63: the exact sum of the weights, an odd
            // multiple of 2^-63 once the weight of sample 419 is taken off,
            // needs them.
            for (int i = 59; i < ns; i += 60)
                if (!rp.fixed[i]) rp.lo[i] = 0.00053 * (1 + 1e-3 * i / 544.0), rp.hi[i] = 0.00093 * (1 - 1e-3 * i / 544.0);
        }
        if (m == 16) {
            // The magnitudes by block: about 0.23 on average over samples 1
            // to 300 and 0.81 over 301 to 544, about 267 in all.  The small
            // weights may come down to 0.002 to make room for them.
            for (int i = 0; i < ns; ++i)
                if (!rp.fixed[i] && bx.hi[i] < 1) rp.lo[i] = 0.002 * (1 + 1e-4 * (i % 97) / 97.0);
            // The fine samples' weights stay above that of sample 37.
            for (int i : {4, 9, 11, 13, 17, 21, 24, 37, 53, 207})
                if (!rp.fixed[i - 1]) rp.lo[i - 1] = std::max(rp.lo[i - 1], 0.0229087264914425 * 1.3 * (1 + 1e-4 * i / 207.0));
            // The blocks' means within 0.004 of 0.23 and 0.81 and the whole
            // sum within 0.4 of 267, so that the blocks can trade magnitude
            // against each other: the values in range pull the first block
            // up and the second down, and two narrow bands of their own
            // (69 to 69.4 and 197.6 to 198) left both at their ends with
            // no weights in range.
            range_problem::group early{std::vector<char>(ns, 0), 67.8, 70.2}, late{std::vector<char>(ns, 0), 196.7, 198.6},
                all{std::vector<char>(ns, 1), 266.6, 267.4};
            for (int i = 0; i < ns; ++i) (i < 300 ? early : late).member[i] = 1;
            rp.groups = {early, late, all};
        }
        // Model 10's values at the designs are stated as "about": windows.
        const std::size_t first_design = linear ? 125 : 1;
        for (std::size_t q = 0; q < conds.size(); ++q) {
            const Eigen::VectorXd a = Eigen::Map<const Eigen::VectorXd>(conds[q].a.data(), ns);
            if (m == 10 && q >= first_design && q < first_design + f.designs.size()) {
                const design_value &d = f.designs[q - first_design];
                const double half = 0.8 * (d.d == 0 ? 0.004 : 0.04), shift = conds[q].b - latent(d.v);
                rp.win_a.push_back(a), rp.win_lo.push_back(latent(d.v - half) + shift), rp.win_hi.push_back(latent(d.v + half) + shift);
            } else {
                rp.eq_a.push_back(a), rp.eq_b.push_back(conds[q].b);
            }
        }
        for (const weight &e : extremes) rp.eq_a.push_back(R.row(e.i - 1).transpose()), rp.eq_b.push_back(latent(e.v) - trend[e.i - 1]);
        // (Model 10: its extremes 13.4 and 24.1 are held, the others may
        // lie anywhere within what rounds to them.)
        const double margin = 0.06;
        rp.y_lo.assign(ns, latent(m == 10 ? 13.36 : range_lo + margin));
        rp.y_hi.assign(ns, latent(m == 10 ? 24.14 : range_hi - margin));
        if (m == 13) rp.y_lo.assign(ns, -1e3), rp.y_hi.assign(ns, 1e3);  // no stated range
        // Samples whose values are held: their bounds let the value in.
        for (const weight &e : extremes) rp.y_lo[e.i - 1] = rp.y_hi[e.i - 1] = latent(e.v);
        for (const weight &e : f.sample_values) rp.y_lo[e.i - 1] = rp.y_hi[e.i - 1] = latent(e.v);
        if (m == 15) rp.pos_cap = rp.neg_cap = 320;
        // (Model 16's sums of magnitudes by block need room below the
        // small weights' band: with the band from 0.03 up they leave the
        // problem without weights in range.)
        rp.iterations = m == 10 || m == 16 ? 60000 : 20000;
        // (Model 16's first signs can leave the blocks' sums without room:
        // up to three rounds of ten weights of each sign changing sign.)
        if (m == 16) rp.sign_rounds = 3, rp.sign_flips = 10;
        rp.rho = 40;
        w0 = weights_in_range(rp, w0, fm.report);
        if (m != 13) {
            const Eigen::VectorXd y = tr + R * Eigen::Map<const Eigen::VectorXd>(w0.data(), ns);
            fm.report.push_back("model " + std::to_string(m) + fmt(": values in range from %.6g to %.6g, stated %.6g to %.6g",
                                                                     output(y.minCoeff()), output(y.maxCoeff()), range_lo, range_hi));
        }
    }
    Eigen::VectorXd wv(ns);
    for (int i = 0; i < ns; ++i) wv(i) = w0[i];
    const Eigen::VectorXd Rw = R * wv;
    {
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < ns; ++i) lo = std::min(lo, trend[i] + Rw(i)), hi = std::max(hi, trend[i] + Rw(i));
        int zeros = 0;
        for (double x : w0) zeros += x == 0.0;
        fm.report.push_back("model " + std::to_string(m) + fmt(": the shaped weights give latent values %.4g to %.4g, %g zero weights", lo, hi, zeros));
    }

    p.step = f.grid_step;
    p.tol = f.grid_tol > 0 ? f.grid_tol : 1e-10;
    p.attempts = 3;
    p.free_count = 260;
    p.block_size = 12;
    p.seed = 0x1018ull + static_cast<unsigned>(m);
    p.target.resize(ns);
    for (int i = 0; i < ns; ++i) p.target[i] = output(trend[i] + Rw(i));
    p.movable.assign(ns, 1);
    if (ranged || m == 12) {
        p.lo.assign(ns, range_lo + 0.02);
        p.hi.assign(ns, range_hi - 0.02);
    }
    for (const weight &s : f.sample_values) {
        double v = s.v;
        if (m == 18 && s.i == 1) v = 11.069999999999835;
        p.target[s.i - 1] = v;
        p.movable[s.i - 1] = 0;
        if (!p.lo.empty()) p.lo[s.i - 1] = std::min(p.lo[s.i - 1], v), p.hi[s.i - 1] = std::max(p.hi[s.i - 1], v);
        const double tol = m == 18 && s.i == 1 ? 0.0 : 0.5 * (f.grid_tol > 0 ? f.grid_tol : 1e-12 * std::fabs(v));
        p.outputs.push_back({rows[s.i - 1], v - tol, v + tol, "sample " + std::to_string(s.i)});
    }
    for (const weight &g : f.given) p.fixed[g.i - 1] = g.v;

    double mag = 0;
    for (double x : w0) mag += std::fabs(x);
    {
        lattice::weight_condition w;
        w.a.assign(ns, 1.0);
        const double tol = f.sum_bound > 0 ? 0.5 * f.sum_bound : 0.3e-15 * mag;
        w.lo = -tol, w.hi = tol;
        // Model 11's weights sum to about 2e-14.
        if (m == 11) w.lo = 1.7e-14, w.hi = 2.3e-14;
        w.exact_sum = true;
        w.what = "sum of the weights";
        p.weights.push_back(w);
    }
    if (linear)
        for (int k = 0; k < nx; ++k) {
            lattice::weight_condition w;
            w.a.resize(ns);
            double terms = 0;
            for (int i = 0; i < ns; ++i) w.a[i] = st.at(i, k), terms += std::fabs(w0[i] * st.at(i, k));
            const double tol = f.slope_sum_bound > 0 ? 0.4 * f.slope_sum_bound : 0.3e-15 * terms;
            w.lo = -tol, w.hi = tol;
            if (m == 13) {
                // Of the sums against the inputs, the one against input 116
                // is the largest.
                if (k == 115) w.lo = 0.85 * f.slope_sum_bound, w.hi = 0.95 * f.slope_sum_bound;
                else w.lo = -0.3 * f.slope_sum_bound, w.hi = 0.3 * f.slope_sum_bound;
            }
            w.exact_sum = true;
            w.what = "weights against input " + std::to_string(k + 1);
            p.weights.push_back(w);
        }
    for (const design_value &d : f.designs) {
        const std::vector<double> x = uniform_design(d.d);
        double lo, hi;
        if (f.design_rel) lo = d.v - 0.5 * f.design_tol * std::fabs(d.v), hi = d.v + 0.5 * f.design_tol * std::fabs(d.v);
        else if (m == 10) lo = d.v - (d.d == 0 ? 0.004 : 0.04), hi = d.v + (d.d == 0 ? 0.004 : 0.04);
        else {
            lo = hi = d.v;
            for (int u = 0; u < static_cast<int>(f.design_tol / 2); ++u)
                lo = std::nextafter(lo, -1e308), hi = std::nextafter(hi, 1e308);
        }
        p.outputs.push_back({x, lo, hi, "design " + shortest(d.d)});
    }

    // The same conditions for the last digits.
    std::vector<lin_cond> lc;
    for (const lattice::weight_condition &w : p.weights) lc.push_back({w.a, 0.5 * (w.lo + w.hi), 0.5 * (w.hi - w.lo), w.what});
    for (std::size_t q = 0; q < conds.size(); ++q) {
        const std::size_t base = linear ? 125 : 1, nd = f.designs.size(), nsv = f.sample_values.size();
        if (q < base) continue;
        const lattice::output_condition &o = q - base < nd ? p.outputs[nsv + (q - base)] : p.outputs[q - base - nd];
        const double mid = 0.5 * (o.lo + o.hi);
        const double tol = std::max(0.5 * (o.hi - o.lo), 1e-16 * std::fabs(mid)) / (log_out ? mid - fm.offset : 1.0);
        lc.push_back({conds[q].a, conds[q].b, tol, o.what, true});
    }
    // Model 10's values at the designs are windows: the last digits keep
    // them where the weights put them instead of pulling them to the
    // middle (which, through the near-singular correlations, would move
    // the values at the samples out of their range).
    if (m == 10)
        for (lin_cond &q : lc)
            if (q.output) {
                const double now = static_cast<double>(value_of(q, w0));
                q.tol -= std::fabs(now - q.target);
                q.target = now;
            }
    // The extremes held at chosen samples.
    for (const weight &e : extremes) {
        const int i = e.i - 1;
        p.target[i] = e.v;
        p.movable[i] = 0;
        p.lo[i] = std::min(p.lo[i], e.v), p.hi[i] = std::max(p.hi[i], e.v);
        // (No output condition: the held target is the value, and the
        // weights are solved from it.)
        const double tol = 0.5 * f.grid_tol;
        std::vector<double> a(ns);
        for (int j = 0; j < ns; ++j) a[j] = R(i, j);
        // Model 12's extremes are a relation to within the grid's
        // tolerance, model 18's largest value is that very number: both
        // are met even while the grid is not.
        if (m == 12 || m == 18)
            lc.push_back({a, latent(e.v) - trend[i], tol / (log_out ? e.v - fm.offset : 1.0), "extreme at sample " + std::to_string(e.i), true});
    }
    lattice::result res;
    // The lattice search for the grid does not reach the zero sums (for a
    // linear trend 125 of them) with the targets it frees, and moves the
    // weights off their shape: the correlations among the samples of set D
    // are so close to singular that moves of four to seven grid steps at
    // some sixty samples change single weights by up to 24 (model 12) and
    // 59 (model 10), and even with 260 freed targets the weight sum stays
    // near 1e-9 against its 1e-13.  The shaped weights are kept (their
    // values in range), and the grid is left open.
    const bool search_grid = false;
    if (p.step == 0 || !search_grid) {
        // No grid: the shaped weights meet the conditions already; their
        // last digits are set after rounding.
        res.pcoef = w0;
        for (int i = 0; i < ns; ++i) res.pcoef[i] = held[i] ? p.fixed.at(i) : round15(w0[i]);
        // Model 18's sums and values to the bit are left to the last-digit
        // search alone: the least changes for its 125 zero sums, through
        // the near-collinear inputs at the samples, move the weights by
        // 5e-10 and its values at the samples by 2e-8.
        if (m != 18) {
            std::string worst_what;
            const double worst = polish_sums_first(res.pcoef, held, lc, worst_what);
            res.ok = worst <= 1;
            res.report.push_back(fmt("conditions met to %.3g of their tolerances", worst) + " (worst: " + worst_what + ")");
        }
        if (m == 13) {
            // The running sum in index order within 5e-15 of zero as well
            // as the exact one: pairs of free weights of one decade move by
            // opposite whole units of their last digit (the exact sum stays,
            // the rounding of the running sum changes) while that brings
            // the running sum nearer zero.
            std::vector<int> pool;
            for (int i = 0; i < ns; ++i)
                if (!held[i] && std::fabs(res.pcoef[i]) >= 0.1 && std::fabs(res.pcoef[i]) < 0.9) pool.push_back(i);
            double cur = std::fabs(index_order_sum(res.pcoef));
            for (int it = 0; it < 200000 && cur >= 2e-15 && pool.size() > 1; ++it) {
                const int i = pool[r.below(static_cast<int>(pool.size()))], j = pool[r.below(static_cast<int>(pool.size()))];
                if (i == j) continue;
                const double k = (1 + r.below(5)) * 1e-15, wi = res.pcoef[i], wj = res.pcoef[j];
                res.pcoef[i] = round15(wi + k), res.pcoef[j] = round15(wj - k);
                const double now = std::fabs(index_order_sum(res.pcoef));
                if (now < cur && res.pcoef[i] * wi > 0 && res.pcoef[j] * wj > 0) cur = now;
                else res.pcoef[i] = wi, res.pcoef[j] = wj;
            }
            res.report.push_back(fmt("index-order sum of the weights %.3g, exact sum %.3g", index_order_sum(res.pcoef),
                                     static_cast<double>(quad_sum(res.pcoef))));
        }
        if (m == 16 || m == 18) {
            // The values stated to the bit: at the designs (model 18: its
            // latent values are stated too) and model 18's sample 1.
            model_record md = p.model;
            md.pcoef = res.pcoef;
            model_record lat = md;
            lat.uselog = 0;
            std::vector<bit_target> ts;
            const double yj18[] = {2.5741060459342497, 3.1863132782633676, 3.6814986481796748};
            for (std::size_t q = 0; q < f.designs.size(); ++q) {
                const std::vector<double> x = uniform_design(f.designs[q].d);
                const double now = naive_predict(lat, x.data());
                ts.push_back({x, m == 18 ? yj18[q] : latent_for(f.designs[q].v, fm.offset, now), "design " + shortest(f.designs[q].d)});
            }
            if (m == 18) {
                // The stated samples (sample 1 to the bit) and the largest.
                std::vector<weight> at = f.sample_values;
                at[0].v = 11.069999999999835;
                for (const weight &e : extremes) at.push_back(e);
                // Only sample 1 is stated to the bit; the others are met
                // within the tolerance of their two decimals.
                for (const weight &e : at) {
                    const double yj = latent_for(e.v, fm.offset, naive_predict(lat, rows[e.i - 1].data()));
                    const double ulp = std::nextafter(yj, 1e308) - yj;
                    const double slack = e.i == 1 ? 0.0 : std::floor(0.8 * f.grid_tol / (e.v - fm.offset) / ulp);
                    ts.push_back({rows[e.i - 1], yj, "sample " + std::to_string(e.i), slack});
                }
            }
            std::vector<bit_window> ws;
            for (const lattice::weight_condition &q : p.weights) ws.push_back({q.a, 0.9 * q.lo, 0.9 * q.hi});
            std::vector<char> pinned = held;
            for (int i : f.largest) pinned[i - 1] = 1;
            // Model 18's sums of the positive and of all the weights: the
            // exact sum is -9.881527020250136e-15 itself (a whole number of
            // units of 2^-64, the last bit of the weight of sample 419),
            // and the positive weights' exact sum lies 0.11 to 0.5 units of
            // its last place above 53.70806709645108, which rounds the
            // negative weights' sum to -53.708067096451096 and the
            // magnitudes' to 107.41613419290218.
            const double total18 = -9.881527020250136e-15, pos18 = 53.70806709645108;
            if (m == 18) {
                const double u = std::nextafter(pos18, 1e308) - pos18;
                std::vector<double> a(ns);
                for (int i = 0; i < ns; ++i) a[i] = res.pcoef[i] > 0;
                ws.push_back({a, 0.2 * u, 0.4 * u, pos18});
                ws.push_back({std::vector<double>(ns, 1.0), total18 - 2e-15, total18 + 2e-15});
            }
            const int met = bit_search(md, res.pcoef, pinned, ts, ws, r, res.report);
            if (m == 18) {
                const bool exact = exact_sum_search(md, res.pcoef, pinned, ts, ws, total18, res.report);
                res.ok = met == static_cast<int>(ts.size()) && exact;
                // The largest of the sums against the inputs, taken exactly
                // and rounded once: 1.1747572522859283e-13 in magnitude, at
                // input 67.
                if (res.ok) input_sum_search(md, res.pcoef, pinned, ts, 66, 1.1747572522859283e-13, f.slope_sum_bound, res.report);
            }
        }
    } else {
        res = lattice::fit(p);
    }
    fm.pcoef = usable_weights(res.pcoef, st, fm, p.target, fm.report);
    double moved = 0;
    for (int i = 0; i < ns; ++i) moved = std::max(moved, std::fabs(fm.pcoef[i] - w0[i]));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fm.report.push_back("model " + std::to_string(m) +
                        (res.ok ? ": conditions met" : ": conditions NOT met") +
                        fmt(", largest change from the shaped weights %.3g", moved) +
                        fmt(" (%.1f s)", secs));
    for (const std::string &s : res.report) fm.report.push_back("  " + s);
}

}  // namespace datagen::models_10_18
