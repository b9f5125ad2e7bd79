#include "models_19_22_m22.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "lattice_fit.h"
#include "models_19_22_bits.h"
#include "models_19_22_grid.h"
#include "models_23_38_minimax.h"
#include "models_23_38_ranged.h"
#include "models_23_38_settle.h"

namespace datagen::m22 {

namespace {

const double limit = 394.778349999999;
const int n = 514;

// Samples stated to the bit (0-based) and their values.
struct stated_value {
    int i;
    double v;
};
const stated_value stated[] = {{0, 946.742799999998},    {1, 395.03820999995264}, {94, 1321.3654},
                               {115, 320.45113999996033}, {312, 394.77834999999027}, {513, 477.99441999998453}};
// Besides sample 313, the samples within 1.0 of the limit (0-based).
const int near_limit[] = {1, 116, 323, 357, 380, 399, 483};

double grid5(double v) { return std::nearbyint(v * 1e5) / 1e5; }

bool is_stated(int i)
{
    for (const stated_value &s : stated)
        if (s.i == i) return true;
    return false;
}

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

}  // namespace

// Grid values chosen in weight space (true) or by the lattice over the
// values (false), and how far a weight may move there.
const bool by_weights = false;
const double margin_cap = 2.0;
// Whether the least term at the design 0 and the terms' magnitudes at the
// design 0.5 are held in the shape stage (1) or not (0).
const int terms_held = 0;

std::vector<double> fit(const context &c, const fitted_model &fm, const fact_file &ff, const weight_classes &wc,
                        const std::vector<double> &start, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto secs = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const sample_set &st = c.sets.at('h');
    const double beta1 = fm.beta[0];
    const Eigen::MatrixXd R = correlation_matrix(st, fm.theta);
    fitted_model cur = fm;
    cur.pcoef = start;
    const model_record rec0 = record_of(c, cur);
    char line[240];
    auto shape_line = [&](const char *tag, const std::vector<double> &w) {
        int pos = 0, mid = 0, big = 0;
        double mags = 0;
        for (double v : w) pos += v > 0, mid += std::fabs(v) >= 100 && std::fabs(v) <= 10000, big += std::fabs(v) > 10000,
                           mags += std::fabs(v);
        std::snprintf(line, sizeof line, "model 22: %s: %d positive, %d in 100..10000, %d above, magnitudes %.9g, sum %.4g",
                      tag, pos, mid, big, mags, static_cast<double>(quad_sum(w)));
        report.push_back(line);
    };

    // The designs whose values are stated.
    std::vector<std::pair<double, double>> designs;
    for (const fact *f : ff.all("out_entry")) designs.push_back({f->num(0), f->num(1)});
    std::vector<Eigen::VectorXd> dcorr;
    for (auto [d, v] : designs) {
        const std::vector<double> x = uniform_design(d);
        Eigen::VectorXd a(n);
        for (int i = 0; i < n; ++i) {
            const std::vector<double> ri = rec0.row(i);
            a(i) = lattice::correlation(rec0, x.data(), ri.data());
        }
        dcorr.push_back(a);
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
    int above_count = 0;
    for (const stated_value &s : stated) fixed_side[s.i] = 1, above[s.i] = s.v > limit, above_count += s.v > limit;
    for (int i : near_limit) {
        close[i] = 1;
        if (fixed_side[i]) continue;
        fixed_side[i] = 1, above[i] = u1(i) + beta1 > limit, above_count += above[i];
    }
    std::vector<int> rest;
    for (int i = 0; i < n; ++i)
        if (!fixed_side[i]) rest.push_back(i);
    std::stable_sort(rest.begin(), rest.end(), [&](int a, int b) { return u1(a) > u1(b); });
    for (int a = 0; a < static_cast<int>(rest.size()); ++a) above[rest[a]] = a < 318 - above_count;
    // The block 314-514: its least and greatest values round to the stated
    // hundredths at the samples that come nearest.
    int i_lo = -1, i_hi = -1;
    for (int i = 313; i < n; ++i) {
        if (close[i] || is_stated(i)) continue;
        if (!above[i] && (i_lo < 0 || u1(i) < u1(i_lo))) i_lo = i;
        if (above[i] && (i_hi < 0 || u1(i) > u1(i_hi))) i_hi = i;
    }
    for (int i = 0; i < n; ++i) {
        if (is_stated(i)) continue;
        const bool first = i < 312;
        double lo = first ? lo1 + 0.3 : lo2 + 0.3, hi = first ? hi1 - 0.3 : hi2 - 0.3;
        if (close[i]) {
            if (above[i]) lo = limit + 0.25, hi = limit + 0.75;
            else lo = limit - 0.75, hi = limit - 0.25;
        } else if (above[i]) {
            lo = limit + 1.3;
        } else {
            hi = limit - 1.3;
        }
        if (i == i_lo) lo = hi = lo2;
        if (i == i_hi) lo = hi = hi2;
        rp.ulo[i] = lo - beta1, rp.uhi[i] = hi - beta1;
    }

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
    std::vector<double> least_mag(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int t = 0; t < terms_held; ++t) least_mag[i] = std::max(least_mag[i], 1.03 * term_min[t] / (*tc[t])(i));
    bool by_stated[3] = {false, false, false};
    for (auto [i, v] : wc.pinned)
        for (int t = 0; t < 3; ++t) {
            const double term = std::fabs(v) * (*tc[t])(i);
            if (term < 1.03 * term_min[t]) {
                std::snprintf(line, sizeof line, "model 22: stated weight of sample %d gives the term %.4g at the design %g", i + 1,
                              term, term_d[t]);
                report.push_back(line);
                by_stated[t] = by_stated[t] || term > 0.97 * term_min[t];
            }
        }
    std::vector<double> chosen_mag(n, 0.0);
    // At the designs 0.5 and 1 the stated weight of sample 151 alone gives
    // a term below the stated least: only the design 0 is met.
    for (int t = 0; t < terms_held; ++t) {
        if (by_stated[t]) continue;
        int best = -1;
        double best_off = 1e300;
        for (int i : freeidx) {
            if (chosen_mag[i] > 0) continue;
            const double v = term_min[t] / (*tc[t])(i);
            double other = 0;
            for (int t2 = 0; t2 < 1; ++t2)
                if (t2 != t) other = std::max(other, 1.03 * term_min[t2] / (*tc[t2])(i));
            if (v < other * 1.02 || !((v > 3 && v < 90) || (v > 115 && v < 9500))) continue;
            const double off = std::fabs(std::log(v / std::max(std::fabs(w1[i]), 1e-3)));
            if (off < best_off) best_off = off, best = i;
        }
        if (best >= 0) chosen_mag[best] = term_min[t] / (*tc[t])(best);
        std::snprintf(line, sizeof line, "model 22: smallest term at the design %g by sample %d (weight %.6g)", term_d[t],
                      best + 1, best >= 0 ? chosen_mag[best] : 0.0);
        report.push_back(line);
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
    int unmet_least = 0;
    for (int i : freeidx) {
        double lo = is_small[i] ? 8.0 : 130, hi = is_small[i] ? 90 : 9000;
        if (chosen_mag[i] > 0) lo = 0.995 * chosen_mag[i], hi = 1.005 * chosen_mag[i];
        else lo = std::max(lo, least_mag[i]);
        if (lo > hi) ++unmet_least, lo = hi;
        rp.wlo[i] = sg[i] > 0 ? lo : -hi;
        rp.whi[i] = sg[i] > 0 ? hi : -lo;
        rp.start[i] = std::clamp(w1[i], rp.wlo[i], rp.whi[i]);
    }
    std::snprintf(line, sizeof line, "model 22: %d weights cannot give terms above the least at the designs", unmet_least);
    report.push_back(line);
    // Two more rows: the sum of magnitudes, and the sum of the terms'
    // magnitudes at the design 0.5 (the terms cancel to the value, at most
    // 396 times smaller).
    {
        Eigen::MatrixXd rows2(q + 1 + terms_held, n);
        Eigen::VectorXd want2(q + 1 + terms_held);
        rows2.topRows(q) = rp.rows, want2.head(q) = rp.row_want;
        for (int i = 0; i < n; ++i) rows2(q, i) = wc.pinned.count(i) ? (wc.pinned.at(i) > 0 ? 1 : -1) : sg[i];
        want2(q) = wc.abs_sum;
        if (terms_held) {
            rows2.row(q + 1) = rows2.row(q).cwiseProduct(tc[1]->transpose());
            double y05 = 0;
            for (auto [d, v] : designs)
                if (d == 0.5) y05 = v;
            want2(q + 1) = 380 * y05;
        }
        rp.rows = rows2, rp.row_want = want2;
    }
    // Rows of unit length, held firmly: the rows of the designs far out
    // (2 and -1) have tiny correlations.
    for (int e = 0; e < rp.rows.rows(); ++e) {
        const double nr = rp.rows.row(e).norm();
        rp.rows.row(e) /= nr, rp.row_want(e) /= nr;
    }
    rp.row_scale = 1e-3;
    rp.rounds = 20000;
    std::vector<double> w2 = h_models::ranged_shape(rp, report);
    report.back() = "model 22: values and weights in their bands" + report.back().substr(report.back().find(':'));
    {
        // The rows exactly, by the least change of the free weights.
        for (auto [i, v] : wc.pinned) w2[i] = v;
        for (int pass = 0; pass < 3; ++pass) {
            const Eigen::Map<const Eigen::VectorXd> wv(w2.data(), n);
            const Eigen::VectorXd r2 = rp.row_want - rp.rows * wv;
            Eigen::MatrixXd Cf = rp.rows;
            for (auto [i, v] : wc.pinned) Cf.col(i).setZero();
            const Eigen::VectorXd dw = Cf.transpose() * (Cf * Cf.transpose()).ldlt().solve(r2);
            for (int i = 0; i < n; ++i) w2[i] += dw(i);
        }
    }
    for (int i = 0; i < n; ++i) w2[i] = wc.pinned.count(i) ? wc.pinned.at(i) : round15(w2[i]);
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

    // Stage 2: whole grid steps by the lattice.
    lattice::problem p;
    p.model = rec0;
    p.step = 1e-5;
    p.tol = 7.0e-11;
    p.seed = 0x22a0ull;
    p.block_size = 10;
    p.attempts = 2;
    p.free_count = 120;
    cur.pcoef = w2;
    const model_record rec2 = record_of(c, cur);
    p.target.resize(n);
    p.movable.assign(n, 1);
    for (int i = 0; i < n; ++i) {
        const std::vector<double> x = rec2.row(i);
        p.target[i] = naive_predict(rec2, x.data());
    }
    for (const stated_value &s : stated) p.target[s.i] = grid5(s.v), p.movable[s.i] = 0;
    p.target[i_lo] = lo2, p.movable[i_lo] = 0;
    p.target[i_hi] = hi2, p.movable[i_hi] = 0;
    p.fixed = wc.pinned;
    {
        lattice::weight_condition sum;
        sum.a.assign(n, 1.0);
        sum.exact_sum = true;
        sum.lo = wc.total - 2e-14, sum.hi = wc.total + 2e-14;
        sum.what = "weight sum";
        p.weights.push_back(sum);
        lattice::weight_condition mags;
        mags.a.resize(n);
        for (int i = 0; i < n; ++i) mags.a[i] = w2[i] > 0 ? 1.0 : -1.0;
        mags.lo = wc.abs_sum - 1e-3, mags.hi = wc.abs_sum + 1e-3;
        mags.what = "sum of magnitudes";
        p.weights.push_back(mags);
    }
    // The designs far out (2 and -1) are left to the last digits: their
    // terms are tiny, and every condition here takes a direction from the
    // grid.
    for (auto [d, v] : designs) {
        if (d > 1 || d < 0) continue;
        lattice::output_condition oc;
        oc.x = uniform_design(d);
        const double h = 3 * (std::nextafter(std::fabs(v), 1e308) - std::fabs(v));
        oc.lo = v - h, oc.hi = v + h;
        oc.what = "output at design " + shortest(d);
        p.outputs.push_back(oc);
    }
    std::vector<double> w;
    if (!by_weights) {
        const lattice::result res = lattice::fit(p);
        for (const std::string &l : res.report) report.push_back("model 22:   " + l);
        w = usable_weights(res.pcoef, st, fm, p.target, report);
    } else {
        // The grid values chosen in weight space: each weight moves within a
        // margin inside its band.
        m1922::grid_problem gp;
        gp.R = R;
        gp.trend = beta1;
        gp.step = 1e-5;
        gp.w0 = w2;
        gp.margin.assign(n, 0), gp.lo.assign(n, 0), gp.hi.assign(n, 0);
        for (int i = 0; i < n; ++i) {
            const double a = std::fabs(w2[i]);
            double lo_b, hi_b;
            if (wc.pinned.count(i)) {
                lo_b = 0.5 * a, hi_b = 1.5 * a;
                gp.margin[i] = 0.5 * a;
            } else {
                lo_b = is_small[i] ? 1.0 : 100.5, hi_b = is_small[i] ? 99.5 : 9990;
                if (chosen_mag[i] > 0) lo_b = 0.97 * chosen_mag[i], hi_b = 1.03 * chosen_mag[i];
                else lo_b = std::max(lo_b, std::min(least_mag[i], a));
                gp.margin[i] = std::max(1e-3, std::min({a - lo_b, hi_b - a, margin_cap}));
            }
            if (w2[i] > 0) gp.lo[i] = lo_b, gp.hi[i] = hi_b;
            else gp.lo[i] = -hi_b, gp.hi[i] = -lo_b;
        }
        for (int i = 0; i < n; ++i)
            if (!p.movable[i]) gp.held.push_back(i), gp.held_n.push_back(std::llround(p.target[i] * 1e5));
        for (auto [i, v] : wc.pinned) {
            m1922::linear_row row;
            row.a.assign(n, 0.0);
            row.a[i] = 1.0;
            row.b = v, row.tol = 3e-9;
            row.what = "pcoef(" + std::to_string(i + 1) + ")";
            gp.rows.push_back(row);
        }
        {
            m1922::linear_row row;
            row.a.assign(n, 1.0);
            row.b = wc.total, row.tol = 1e-10, row.what = "total of the weights";
            gp.rows.push_back(row);
            for (int i = 0; i < n; ++i) row.a[i] = w2[i] > 0 ? 1.0 : -1.0;
            row.b = wc.abs_sum, row.tol = 1e-3, row.what = "sum of magnitudes";
            gp.rows.push_back(row);
        }
        for (std::size_t e = 0; e < designs.size(); ++e) {
            if (designs[e].first > 1 || designs[e].first < 0) continue;
            m1922::linear_row row;
            row.a.assign(dcorr[e].data(), dcorr[e].data() + n);
            row.b = designs[e].second - beta1, row.tol = 1e-11;
            row.what = "output at design " + shortest(designs[e].first);
            gp.rows.push_back(row);
        }
        gp.greedy_slack = 3.0;
        gp.delta = 0.95;
        const m1922::grid_result g = m1922::solve_grid(gp, report);
        w.resize(n);
        for (int i = 0; i < n; ++i) w[i] = wc.pinned.count(i) ? wc.pinned.at(i) : round15(g.w[i]);
        std::snprintf(line, sizeof line, "model 22: grid weights, %d beyond their margin, worst share %.3g, rows at %.3g",
                      g.beyond_margin, g.worst_share, g.worst_row);
        report.push_back(line);
    }
    shape_line("after the lattice", w);
    {
        double most = 0;
        for (int i = 0; i < n; ++i) most = std::max(most, std::fabs(w[i] - w2[i]));
        std::snprintf(line, sizeof line, "model 22: the lattice moved the weights by %.3g at most", most);
        report.push_back(line);
    }
    std::snprintf(line, sizeof line, "model 22: lattice %.1f s", secs());
    report.push_back(line);

    // Stage 3: the stated values to the bit and the exact sum by the last
    // digits of a few free weights of moderate magnitude.
    cur.pcoef = w;
    const model_record rec3 = record_of(c, cur);
    h_models::settle_problem sp;
    sp.model = with_offset_sample(rec3, wc.total);
    for (const stated_value &s : stated) {
        h_models::settle_output o;
        o.x = rec3.row(s.i), o.want = s.v, o.tol = 0;
        o.what = "output at sample " + std::to_string(s.i + 1);
        sp.outputs.push_back(o);
    }
    for (auto [d, v] : designs) {
        h_models::settle_output o;
        o.x = uniform_design(d), o.want = v, o.tol = 0;
        o.what = "output at design " + shortest(d);
        sp.outputs.push_back(o);
    }
    sp.sum = true, sp.sum_tol = 1.5e-14;
    sp.fixed = wc.pinned;
    sp.fixed[n] = -wc.total;
    for (int i = 0; i < n && sp.movable.size() < 40; ++i)
        if (!wc.pinned.count(i) && std::fabs(w[i]) >= 5 && std::fabs(w[i]) < 400) sp.movable.push_back(i);
    sp.model.pcoef = w, sp.model.pcoef.push_back(-wc.total);
    std::vector<double> we = h_models::settle_last_digits(sp, report);
    we.resize(n);

    // Stage 4: every sample onto its grid value, the designs kept.
    h_models::minimax_problem mp;
    mp.model = rec3;
    mp.model.pcoef = we;
    mp.inv_step = 1e5;
    mp.aim = 3e-11;
    mp.fixed = wc.pinned;
    for (const stated_value &s : stated) mp.stated[s.i] = s.v;
    for (auto [d, v] : designs)
        if (d >= 0 && d <= 1) mp.keep.push_back(uniform_design(d));
    std::vector<double> wg = h_models::minimax_grid(mp, report);
    shape_line("after the grid stage", wg);

    // Stage 5: the exact values again, now with every sample held within its
    // grid tolerance; the exact values and the sum come first.
    sp.model.pcoef = wg, sp.model.pcoef.push_back(-wc.total);
    for (h_models::settle_output &o : sp.outputs) o.priority = 1000;
    sp.sum_priority = 1000;
    sp.max_sweeps = 40;
    for (int i = 0; i < n; ++i) {
        if (is_stated(i)) continue;
        h_models::settle_output o;
        o.x = rec3.row(i);
        o.want = grid5(naive_predict(sp.model, o.x.data()));
        o.tol = 7.5e-11;
        o.what = "output at sample " + std::to_string(i + 1);
        sp.outputs.push_back(o);
    }
    std::vector<double> wf = h_models::settle_last_digits(sp, report);
    wf.resize(n);
    std::snprintf(line, sizeof line, "model 22: last digits %.1f s", secs());
    report.push_back(line);

    // Stage 6: the running sum by pairs of last digits, which keep the exact
    // sum and the sum of magnitudes; the values that hold to the bit stay,
    // every sample stays within its grid tolerance.
    cur.pcoef = wf;
    const model_record rec6 = record_of(c, cur);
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
    std::vector<std::pair<std::vector<double>, double>> exact;
    for (const stated_value &s : stated) exact.push_back({rec6.row(s.i), s.v});
    for (auto [d, v] : designs) exact.push_back({uniform_design(d), v});
    for (auto &[x, v] : exact) {
        const std::vector<double> cv = corr_of(x);
        const double y = naive_predict(rec6, x.data());
        if (y == v) {
            bp.corr.push_back(cv), bp.want.push_back(v);
        } else {
            window_at(cv, y - 1e-12, y + 1e-12);
        }
    }
    for (int i = 0; i < n; ++i) {
        if (is_stated(i)) continue;
        const std::vector<double> x = rec6.row(i);
        const double g = grid5(naive_predict(rec6, x.data()));
        const double y = naive_predict(rec6, x.data());
        window_at(corr_of(x), std::min(g - 7.6e-11, y - 1e-12), std::max(g + 7.6e-11, y + 1e-12));
    }
    bp.has_total = true;
    {
        // Sums that do not hold yet are kept where they are.
        const double t = static_cast<double>(quad_sum(wf));
        bp.total_lo = std::min(wc.total - 3e-14, t - 1e-15), bp.total_hi = std::max(wc.total + 3e-14, t + 1e-15);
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
        if (!wc.pinned.count(i) && a > 200 && a < 9000) bp.adjustable.push_back(i);
    }
    bp.keeps = [](double) { return true; };
    bp.max_steps = 300000;
    rng r(0x22b0ull);
    const bit_result br = bit_search(bp, wf, r, false);
    std::snprintf(line, sizeof line,
                  "model 22: running sum by pairs of last digits %s after %ld steps (distance left %.3g), %.1f s in all",
                  br.ok ? "met" : "not met", br.steps, br.distance, secs());
    report.push_back(line);
    return wf;
}

}  // namespace datagen::m22
