// Models 39 to 55 over sample set H, fitted by one routine with a row of
// facts per model (models_39_55_facts.h): the stated scales and slopes,
// the unstated ones drawn to the stated floor, distinct-value and sign
// counts, and the weights drawn in their stated shape
// (models_39_55_weights.h) with the stated weights held, the zero sum (and,
// for a linear trend, the orthogonality to every input column) and the
// stated values at named samples and at the uniform designs as linear
// conditions, those values then met against the library's own prediction
// by the last digits of a few small weights.  A plain-output model with a
// stated decimal grid of its values at the samples then takes its weights
// from models_39_55_grid.h, from the shaped ones; a log-scale model with
// such a grid from models_39_55_more.h.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "datagen.h"
#include "lattice_fit.h"
#include "models_39_55_facts.h"
#include "models_39_55_grid.h"
#include "models_39_55_m394447.h"
#include "models_39_55_m3947.h"
#include "models_39_55_m47.h"
#include "models_39_55_more.h"
#include "models_39_55_m5153.h"
#include "models_39_55_m5153s.h"
#include "models_39_55_m53.h"
#include "models_39_55_weights.h"
#include "values_within.h"

namespace datagen {

namespace {

using m3955::facts_of;
using m3955::model_facts;

double floor_scale(const problem_tables &t, int k) { return round15(0.001 / std::pow(t.xu[k] - t.xl[k], 1.9)); }

// The open scales written to 15 digits, each moved up by parts in 1e9 until
// it differs from every stated scale and from the open ones before it.
void put_open_scales(std::vector<double> &theta, const std::vector<bool> &given, const std::vector<double> &stated,
                     const std::vector<int> &open, const std::vector<double> &want)
{
    std::set<double> values;
    for (std::size_t k = 0; k < given.size(); ++k)
        if (given[k]) values.insert(stated[k]);
    for (std::size_t j = 0; j < open.size(); ++j) {
        double v = round15(want[j]);
        while (values.count(v)) v = round15(v * (1 + 1e-9));
        values.insert(v);
        theta[open[j]] = v;
    }
}

// Ranges of the unstated slopes of the linear-trend models: magnitudes of
// negative and positive slopes below these, above the least.
struct slope_room {
    int model;
    double neg_hi, pos_hi, least;
};
constexpr slope_room slope_rooms[] = {
    {42, 0.0055, 0.0009, 1e-5}, {44, 0.0038, 0.001, 1e-5}, {45, 0.11, 0.14, 1e-4}, {54, 1.9, 1.9, 0.003}};

// Whether a model's facts name a value in a `theta_share` line.
bool ff_names_share(const fact_file &ff, double v)
{
    for (const fact *a : ff.all("theta_share"))
        if (a->num(0) == v) return true;
    return false;
}

// The inputs named in one fact line (1-based in the file), 0-based, from
// its value `from` on.
std::vector<int> inputs_named(const fact &a, std::size_t from)
{
    std::vector<int> ks;
    for (std::size_t j = from; j < a.values.size(); ++j) ks.push_back(std::stoi(a.values[j]) - 1);
    return ks;
}

// The scales: the stated ones; of the others, as many on their input's
// floor as the stated counts ask, the rest each its own value a little
// above the floor.  A model's facts may also place inputs on their floor
// (`theta_on_floor k...`), at a multiple of it (`theta_ratio k r`), in a
// band from a multiple of it up to a value (`theta_above r hi k...`), keep
// the rest within a share of their floor (`theta_near_floor rel`), say
// how many inputs hold a value (`theta_share value count`; a value not
// named is then held once at most), and draw the open inputs off the floor
// in bands (`theta_band lo hi n`: the next n of them in input order, each
// between lo, or a little above its floor, and hi).
void fill_scales(const problem_tables &t, const model_facts &f, const fact_file &ff, std::vector<double> &theta, rng &r)
{
    std::vector<bool> given;
    stated_scales(ff, 124, theta, given);
    for (const fact *a : ff.all("theta_on_floor"))
        for (int k : inputs_named(*a, 0)) theta.at(k) = floor_scale(t, k), given[k] = true;
    for (const fact *a : ff.all("theta_ratio")) {
        const int k = a->integer(0) - 1;
        theta.at(k) = round15(floor_scale(t, k) * a->num(1)), given[k] = true;
    }
    for (const fact *a : ff.all("theta_above")) {
        std::set<double> taken;
        for (int k = 0; k < 124; ++k)
            if (given[k]) taken.insert(theta[k]);
        for (int k : inputs_named(*a, 2)) {
            if (given.at(k)) continue;
            const double lo = floor_scale(t, k) * a->num(0), hi = a->num(1);
            double v;
            do v = round15(lo * std::exp(r.uniform() * std::log(hi / lo)));
            while (taken.count(v));
            taken.insert(v);
            theta[k] = v, given[k] = true;
        }
    }
    const double near_floor = ff.num("theta_near_floor", 0.0);
    std::map<double, int> share_left;  // how many more inputs may hold a value
    const bool shares = !ff.all("theta_share").empty();
    for (const fact *a : ff.all("theta_share")) share_left[a->num(0)] = a->integer(1);
    std::vector<int> open;
    int on_floor = 0;
    std::set<double> used;
    for (int k = 0; k < 124; ++k) {
        if (given[k]) {
            on_floor += theta[k] == floor_scale(t, k);
            used.insert(theta[k]);
            if (shares) share_left.emplace(theta[k], 1).first->second -= 1;
        } else {
            open.push_back(k);
        }
    }
    if (open.empty()) return;
    // Whether an input may go to its floor under the stated shares.
    auto may_share = [&](int k) { return !shares || share_left.emplace(floor_scale(t, k), 1).first->second > 0; };
    auto take_share = [&](int k) {
        if (shares) --share_left[floor_scale(t, k)];
    };
    // How many open inputs go to the floor: from the stated floor count, or
    // else from the stated number of distinct values.
    int to_floor = 0;
    if (f.theta_floor >= 0) {
        to_floor = std::max(0, f.theta_floor - on_floor);
    } else if (f.theta_distinct > 0) {
        // The first open inputs go to their floors, the others each to a
        // value of its own: take the number on the floor that gives the
        // stated count of distinct values.
        for (int n = static_cast<int>(open.size()); n >= 0; --n) {
            std::set<double> values = used;
            for (int j = 0; j < n; ++j) values.insert(floor_scale(t, open[j]));
            if (static_cast<int>(values.size()) + static_cast<int>(open.size()) - n == f.theta_distinct) {
                to_floor = n;
                break;
            }
        }
    }
    to_floor = std::min<int>(to_floor, static_cast<int>(open.size()));
    // Which open inputs go to the floor: first ones whose floor value is
    // new, as many as the stated count of distinct values asks, then ones
    // whose floor value is there already; none that would come before the
    // stated smallest scale.
    const int tmin = f.theta_argmin - 1;
    auto before_min = [&](int k) {
        if (tmin < 0 || !given[tmin]) return false;
        const double fl = floor_scale(t, k);
        return fl < theta[tmin] || (fl == theta[tmin] && k < tmin);
    };
    const int own = static_cast<int>(open.size()) - to_floor;
    int new_values = f.theta_distinct > 0 ? f.theta_distinct - own - static_cast<int>(used.size()) : 0;
    std::vector<char> to_fl(124, 0);
    std::set<double> values = used;
    int chosen = 0;
    // The stated shares first: open inputs whose floor is a shared value, in
    // input order, until the value has its count.
    if (shares)
        for (int k : open) {
            if (chosen == to_floor) break;
            const auto it = share_left.find(floor_scale(t, k));
            if (it == share_left.end() || it->second <= 0 || before_min(k) || !ff_names_share(ff, it->first)) continue;
            to_fl[k] = 1, values.insert(it->first), ++chosen, --it->second;
        }
    for (int k : open) {
        if (chosen == to_floor || new_values <= 0) break;
        if (to_fl[k] || values.count(floor_scale(t, k)) || before_min(k) || !may_share(k)) continue;
        to_fl[k] = 1, values.insert(floor_scale(t, k)), ++chosen, --new_values, take_share(k);
    }
    for (int pass = 0; pass < 2; ++pass)
        for (int k : open) {
            if (chosen == to_floor) break;
            if (to_fl[k] || before_min(k) || (pass == 0 && !values.count(floor_scale(t, k))) || !may_share(k)) continue;
            to_fl[k] = 1, values.insert(floor_scale(t, k)), ++chosen, take_share(k);
        }
    std::vector<std::pair<double, double>> band_of(124, {0.0, 0.0});
    {
        std::size_t j = 0;
        for (const fact *a : ff.all("theta_band"))
            for (int n = a->integer(2); n > 0; --n) {
                while (j < open.size() && to_fl[open[j]]) ++j;
                if (j == open.size()) break;
                const int k = open[j++];
                band_of[k] = {std::max(a->num(0), 1.05 * floor_scale(t, k)), a->num(1)};
            }
    }
    for (int k : open) {
        if (to_fl[k]) {
            theta[k] = floor_scale(t, k);
            continue;
        }
        double v;
        if (band_of[k].second > 0) {
            const auto [lo, hi] = band_of[k];
            do v = round15(lo * std::exp(r.uniform() * std::log(hi / lo)));
            while (used.count(v));
        } else if (near_floor > 0)
            do v = round15(floor_scale(t, k) * (1 + near_floor * (0.05 + 0.9 * r.uniform())));
            while (used.count(v));
        else
            do v = round15(floor_scale(t, k) * 1.05 * std::exp(r.uniform() * std::log(6.0)));
            while (used.count(v));
        used.insert(v);
        theta[k] = v;
    }
}

// The slopes: the stated ones; the others non-zero, distinct, with signs
// that complete the stated counts.
void fill_slopes(const model_facts &f, const fact_file &ff, std::vector<double> &beta, rng &r)
{
    std::vector<bool> given(124, false);
    for (const fact *a : ff.all("slope")) {
        const int k = a->integer(0) - 1;
        beta.at(k + 1) = a->num(1);
        given[k] = true;
    }
    slope_room room{0, 1e-3, 1e-3, 1e-6};
    for (const slope_room &s : slope_rooms)
        if (s.model == f.model) room = s;
    int neg = 0;
    std::vector<int> open;
    std::set<double> used;
    for (int k = 0; k < 124; ++k) {
        if (given[k]) neg += beta[k + 1] < 0, used.insert(beta[k + 1]);
        else open.push_back(k);
    }
    int want_neg = std::max(0, f.slope_neg - neg);
    for (std::size_t n = open.size(); n > 1; --n) std::swap(open[n - 1], open[r.below(static_cast<int>(n))]);
    for (int k : open) {
        const bool negative = want_neg-- > 0;
        const double hi = negative ? room.neg_hi : room.pos_hi;
        double v;
        do v = round15(room.least * std::exp(r.uniform() * std::log(hi / room.least)));
        while (used.count(negative ? -v : v));
        beta[k + 1] = negative ? -v : v;
        used.insert(beta[k + 1]);
    }
    // A stated least slope (`slope_least v`) replaces the open slope of its
    // sign with the smallest magnitude.
    if (const fact *a = ff.one("slope_least")) {
        const double v = a->num(0);
        int at = -1;
        for (int k : open)
            if ((beta[k + 1] < 0) == (v < 0) && (at < 0 || std::fabs(beta[k + 1]) < std::fabs(beta[at + 1]))) at = k;
        if (at >= 0) beta[at + 1] = v;
    }
}

// Small weights for the samples `pins` (0-based, near the end of the
// order, not stated) such that every value stated to the bit (an input and
// the value before any exponential) and, where asked, the running sum of
// the weights can come out (models_39_55_m3947.h): the terms after the last
// free weight before them are theirs and those of the stated weights.
// Returns the weights chosen (none when no try serves).
std::map<int, double> pin_near_end(const model_record &rec, const std::map<int, double> &fixed,
                                   const std::vector<std::pair<std::vector<double>, double>> &wants, bool running,
                                   double running_want, const std::vector<int> &pins, const std::vector<double> &starts,
                                   std::vector<std::string> &report)
{
    const int ns = rec.n_s;
    int a = *std::min_element(pins.begin(), pins.end()) - 1;
    while (a > 0 && fixed.count(a)) --a;
    std::vector<double> tail_w;
    std::vector<int> at;
    for (int i = a + 1; i < ns; ++i) {
        const auto p = std::find(pins.begin(), pins.end(), i);
        if (p != pins.end()) at.push_back(static_cast<int>(tail_w.size()));
        tail_w.push_back(p != pins.end() ? 0.0 : fixed.count(i) ? fixed.at(i) : 0.0);
    }
    std::vector<m3955::pin_chain> chains;
    for (const auto &[x, want] : wants) {
        m3955::pin_chain ch;
        for (int i = a + 1; i < ns; ++i) ch.c.push_back(lattice::correlation(rec, x.data(), rec.row(i).data()));
        ch.want = want;
        chains.push_back(ch);
    }
    if (running) chains.push_back({std::vector<double>(tail_w.size(), 1.0), running_want});
    std::map<int, double> out;
    const bool ok = m3955::pin_weights(chains, tail_w, at, starts, 200000, 0x9173ull + static_cast<unsigned>(ns));
    std::string what;
    for (std::size_t p = 0; p < pins.size(); ++p) {
        if (ok) out[pins[p]] = tail_w[at[p]];
        char part[80];
        std::snprintf(part, sizeof part, " %d (%.15g)", pins[p] + 1, tail_w[at[p]]);
        what += part;
    }
    report.push_back("  weights" + what + (ok ? " chosen" : " not found") +
                     " so that every value stated to the bit can come out through the terms after sample " + std::to_string(a + 1));
    return out;
}

// The values at the samples on their decimal grid, from the shaped weights
// (plain output, constant trend): the weights' bands as drawn, the stated
// range, mean and sums of magnitudes, and every stated value to the bit.
void fit_on_grid(const context &c, fitted_model &fm, const model_facts &f, const fact_file &ff,
                 const m3955::weight_request &wq)
{
    const int ns = fm.sp.ns;
    m3955::grid_request q;
    q.rec = record_of(c, fm);
    q.w0 = fm.pcoef;
    q.fixed = wq.fixed;
    q.step = f.grid_step;
    q.tol = f.grid_tol;
    q.seed = 0x39A1Dull + static_cast<unsigned>(f.model);
    if (f.model == 39) {
        q.window_per_reach = 0.2, q.shape.floor = 0.3, q.range_margin = 2e-3;
        q.least_largest = true, q.bit_restarts = 1, q.bit_window = 0.92;
        // The exact sum is an odd multiple of 2^-57, and weights of at least
        // the least magnitude 0.3 are multiples of 2^-54: one weight below
        // 2^-4 (a multiple of 2^-57), the drawn one of least magnitude in
        // the first block, held with the three bits the sum needs.
        const double unit = 0x1p-57;
        const long long want = std::llround(ff.num("pcoef_exact_sum", 0.0) / unit);
        int s = -1;
        for (int i = 0; i < 300; ++i)
            if (!q.fixed.count(i) && (s < 0 || std::fabs(fm.pcoef[i]) < std::fabs(fm.pcoef[s]))) s = i;
        const double sg = fm.pcoef[s] < 0 ? -1.0 : 1.0;
        for (int k = 0; k < 64; ++k) {
            const double v = round15(sg * (0.045 + k * 1e-16));
            if ((((std::llround(v / unit) - want) % 8) + 8) % 8 == 0) {
                q.fixed[s] = v;
                break;
            }
        }
    }
    if (f.model == 39) {
        // The four weights between the stated ones of samples 509 and 514
        // small (a unit of their last digit moves the values by a tenth of
        // their spacing there) and such that every stated value can come
        // out through the last six terms; held in the fit, they are the
        // finest moves of the last-digit search.
        std::vector<std::pair<std::vector<double>, double>> wants;
        const std::vector<int> entries = entries_of(c.t, fm.sp.input);
        for (const fact *a : ff.all("out_entry")) wants.push_back({entry_input(c.t, entries, a->num(0)), a->num(1)});
        for (const fact *a : ff.all("out_sample")) wants.push_back({q.rec.row(a->integer(0) - 1), a->num(1)});
        for (const fact *a : ff.all("out_beyond_upper")) {
            std::vector<double> x(fm.sp.nx);
            for (int k = 0; k < fm.sp.nx; ++k) x[k] = c.t.xu[k] + a->num(0);
            wants.push_back({x, a->num(1)});
        }
        std::vector<int> pins;
        std::vector<double> starts;
        for (int i = ns - 2; i >= 0 && !q.fixed.count(i); --i) {
            const double v = 0.65 - 0.03 * static_cast<double>(pins.size());
            pins.push_back(i);
            starts.push_back(fm.pcoef[i] > 0 ? v : -v);
        }
        for (auto [i, v] : pin_near_end(q.rec, q.fixed, wants, false, 0, pins, starts, fm.report)) {
            q.fixed[i] = v;
            q.fine_tail.insert(i);
        }
        q.tail_search = true;
        // The values at the uniform designs formed in the other orders of
        // summation move by at most the stated units, the largest that.
        if (const fact *a = ff.one("order_moves_most")) {
            for (const fact *e : ff.all("out_entry")) q.order_inputs.push_back(entry_input(c.t, entries, e->num(0)));
            q.order_most = a->integer(0);
        }
    }
    // Bands: the stated weights as they are; free weights drawn above the
    // cap of the others keep their sign and band; the rest below the cap.
    m3955::grid_shape &sh = q.shape;
    sh.lo.assign(ns, 0.0), sh.hi.assign(ns, 0.0), sh.sign_free.assign(ns, 1);
    sh.negatives = f.neg;
    for (int i = 0; i < ns; ++i) {
        const double a = std::fabs(fm.pcoef[i]);
        if (wq.fixed.count(i) || a < sh.cap) continue;
        sh.sign_free[i] = 0;
        sh.lo[i] = fm.pcoef[i] > 0 ? 84 : -125;
        sh.hi[i] = fm.pcoef[i] > 0 ? 125 : -84;
    }
    for (const fact *a : ff.all("pcoef_abs_mean")) {
        const int first = a->integer(0) - 1, last = a->integer(1);
        // Only the first block's mean is a condition of its own: the total
        // of the magnitudes fixes the second.
        if (last < ns) sh.blocks.push_back({first, last, a->num(2) * (last - first), 0.004 * (last - first)});
    }
    if (const fact *a = ff.one("pcoef_abs_sum")) sh.blocks.push_back({0, ns, a->num(0), 8e-10});
    q.exact_sum = ff.num("pcoef_exact_sum", 0.0);
    if (const fact *a = ff.one("out_sample_range")) q.out_lo = a->num(0), q.out_hi = a->num(1);
    q.mean = ff.num("out_sample_mean", 0.5 * (q.out_lo + q.out_hi));
    for (const fact *a : ff.all("out_sample")) {
        const int i = a->integer(0) - 1;
        const double v = a->num(1);
        if (v == q.out_lo) q.argmin = i;
        else if (v == q.out_hi) q.argmax = i;
        else q.samples.push_back({i, v});
    }
    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    for (const fact *a : ff.all("out_entry"))
        q.outputs.push_back({entry_input(c.t, entries, a->num(0)), a->num(1), "design " + a->values[0]});
    for (const fact *a : ff.all("out_beyond_upper")) {
        std::vector<double> x(fm.sp.nx);
        for (int k = 0; k < fm.sp.nx; ++k) x[k] = c.t.xu[k] + a->num(0);
        q.outputs.push_back({x, a->num(1), "beyond the upper bounds by " + a->values[0]});
    }
    fm.pcoef = m3955::grid_weights(c.sets.at('h'), q, fm.report);
}

// Model 51's free weights dealt out among its groups of samples so that
// the spread samples (rows 1 to 312 but 2, 120, 281, 309 and the nine off
// the grid) carry a mean magnitude of about 1.0 and none above the stated
// 5.01665644067983 of sample 54, the nine off-grid samples about 8.4, and
// the clustered ones (2, 120, 281, 309, 313 to 514) about 3.5 with every
// free weight above 10.  Only the places change: signs, magnitudes and
// every count over them stay as drawn.
void group_weights_51(std::vector<double> &w, const std::map<int, double> &fixed, std::vector<std::string> &report)
{
    const std::set<int> off = {4, 9, 11, 13, 17, 21, 27, 48, 204}, early = {2, 120, 281, 309};
    auto group = [&](int i) { return off.count(i + 1) ? 2 : (i + 1 > 312 || early.count(i + 1)) ? 1 : 0; };
    const int n = static_cast<int>(w.size());
    std::vector<int> slots[3];
    double want[3] = {299 * 1.0, 206 * 3.5, 9 * 8.4};
    std::vector<double> pool;
    for (int i = 0; i < n; ++i) {
        if (fixed.count(i)) want[group(i)] -= std::fabs(w[i]);
        else slots[group(i)].push_back(i), pool.push_back(w[i]);
    }
    std::sort(pool.begin(), pool.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    // The smallest to the spread samples, the next to the off-grid ones,
    // the rest to the clustered; then swaps with the clustered bring the
    // two smaller groups to their sums.
    std::vector<double> part[3];
    const std::size_t ns = slots[0].size(), no = slots[2].size();
    for (std::size_t a = 0; a < pool.size(); ++a) part[a < ns ? 0 : a < ns + no ? 2 : 1].push_back(pool[a]);
    auto total = [](const std::vector<double> &v) {
        double t = 0;
        for (double x : v) t += std::fabs(x);
        return t;
    };
    const double cap[3] = {5.01665644067983 * 0.97, 10 * 0.97, 1e9};
    for (int g : {0, 2}) {
        for (int it = 0; it < 2000; ++it) {
            const double gap = want[g] - total(part[g]);
            if (std::fabs(gap) < 0.2) break;
            // The swap with a clustered weight that comes closest.
            double best = std::fabs(gap);
            std::size_t ba = 0, bb = 0;
            for (std::size_t a = 0; a < part[g].size(); ++a)
                for (std::size_t b = 0; b < part[1].size(); ++b) {
                    if (std::fabs(part[1][b]) > cap[g]) continue;
                    const double d = std::fabs(gap - (std::fabs(part[1][b]) - std::fabs(part[g][a])));
                    if (d < best) best = d, ba = a, bb = b;
                }
            if (best >= std::fabs(gap)) break;
            std::swap(part[g][ba], part[1][bb]);
        }
    }
    rng r(0x51A5ull);
    for (int g = 0; g < 3; ++g) {
        for (std::size_t a = part[g].size(); a > 1; --a) std::swap(part[g][a - 1], part[g][r.below(static_cast<int>(a))]);
        for (std::size_t a = 0; a < slots[g].size(); ++a) w[slots[g][a]] = part[g][a];
    }
    char line[200];
    std::snprintf(line, sizeof line, "  weights dealt to the groups: free magnitudes %.4g (spread), %.4g (clustered), %.4g (off the grid), wanted %.4g, %.4g, %.4g",
                  total(part[0]), total(part[1]), total(part[2]), want[0], want[1], want[2]);
    report.push_back(line);
}

// Per weight the range it may move in, inside its sign and magnitude class
// (the magnitudes between neighbouring edges): `range(w, a, b)` gives the
// least and largest magnitude allowed to the weight w, of magnitude a, in
// class b.
template <class Range>
void class_boxes(const std::vector<double> &w, int n, const std::vector<double> &edges, Range range,
                 std::vector<double> &lo, std::vector<double> &hi)
{
    const int classes = static_cast<int>(edges.size()) - 1;
    lo.resize(n), hi.resize(n);
    for (int i = 0; i < n; ++i) {
        const double a = std::fabs(w[i]);
        int b = 0;
        while (b + 1 < classes && a > edges[b + 1]) ++b;
        const auto [mlo, mhi] = range(w[i], a, b);
        lo[i] = w[i] > 0 ? mlo : -mhi;
        hi[i] = w[i] > 0 ? mhi : -mlo;
    }
}

// The values at the samples of a log-scale model on their decimal grid
// (model 47: a fixed distance below it), from the shaped weights, with the
// stated values to the bit.
void fit_log_grid(const context &c, fitted_model &fm, const model_facts &f, const fact_file &ff,
                  const m3955::weight_request &wq)
{
    if (f.model == 51) group_weights_51(fm.pcoef, wq.fixed, fm.report);
    m3955::log_grid_request q;
    q.rec = record_of(c, fm);
    q.fixed = wq.fixed;
    q.seed = 0x4751ull + static_cast<unsigned>(f.model);
    q.sum_tol = f.sum_tol;
    q.minimax = f.model == 51;
    q.model_number = f.model;
    m3955::extras x;
    if (f.model == 53) {

        // Every free weight in its sign and magnitude class (below 1, to
        // 10, above 10), inside the two extremes.
        const std::vector<double> edges = {0.0, 1, 10, 1e9};
        const double neg_floor = -23.579576155334, pos_cap = 16.1342384476213;
        auto boxes = [&](double inside, std::vector<double> &lo, std::vector<double> &hi) {
            class_boxes(fm.pcoef, fm.sp.ns, edges, [&](double w, double a, int b) {
                return std::pair{std::min(a, b == 0 ? 1e-4 : edges[b] * (1 + inside)),
                                 std::max(a, std::min(edges[b + 1] * (1 - inside), (1 - inside) * (w < 0 ? -neg_floor : pos_cap)))};
            }, lo, hi);
        };
        // The flattening below keeps the weights 2% inside their classes,
        // so that the weight-space stage, in the whole classes, starts with
        // every weight off the edge of its box (a weight at the edge makes
        // the lattice's numbers too large for its fast arithmetic).
        boxes(0.02, q.box_lo, q.box_hi);
        boxes(1e-6, x.ws_box_lo, x.ws_box_hi);
        x.margin_floor = 0.02;
        // The grid values chosen in weight space, the values kept within
        // five steps of the shaped ones.
        q.minimax = true;
        q.weight_space = true;
        q.value_margin = 3e-5, q.value_window = 5;
        // The last digits reach every value at a sample and the centre
        // design's value before the exponential in a few sweeps; more do
        // not bring the values stated to the bit (within reach with the
        // chosen scales, but left a few units of the last place off).
        q.settle_sweeps = 15;
        // The values before the exponential at the samples brought into
        // [2.4, 4.6] (delivered values under 100), around the trend: values far
        // above it are spaced too coarsely by the doubles before the
        // exponential for the grid tolerance.
        q.flat_lo = 2.4, q.flat_hi = 4.6;
        // Every value at a sample between the stated least (sample 160) and
        // greatest (sample 275), which are held at their values with the
        // other stated ones: every other sample's band lies 0.2 inside them
        // (far more than what the nearest point leaves beyond the bands, at
        // most 3e-4 before the exponential, and than the grid stage's window
        // of steps).
        if (const fact *a = ff.one("out_sample_range")) {
            const double edge = 0.2;
            const double zlo = m3955::log_grid::latent_of(fm.offset, a->num(0) + edge);
            const double zhi = m3955::log_grid::latent_of(fm.offset, a->num(1) - edge);
            x.band_lo.assign(fm.sp.ns, zlo), x.band_hi.assign(fm.sp.ns, zhi);
            for (const fact *b : ff.all("out_sample")) {
                const int i = b->integer(0) - 1;
                x.band_lo[i] = x.band_hi[i] = m3955::log_grid::latent_of(fm.offset, b->num(1));
            }
            q.flat_lo = zlo, q.flat_hi = zhi;
            x.neg_floor = neg_floor, x.pos_cap = pos_cap;
            x.below_one = 285, x.above_ten = 12;
        }
        // The conditions of the lattice as orthonormal combinations.
        x.whiten_rows = true;
        x.restore_outputs = true;
        // The positive and the negative weights each add up to about 449
        // in magnitude.
        x.sign_sum = 449;
    }
    if (f.model == 51) {
        // Values before the exponential up to 11 make the delivered values
        // at the samples up to 6e4, where neighbouring doubles before the
        // exponential lie 1e-10 apart after it, and the rounding of the sum
        // before it (about 1e-13) moves them by 1e-9: brought under 4.3.  Every
        // free weight stays in its sign and magnitude class, inside the
        // five largest of each sign and above the two smallest magnitudes.
        q.flat_lo = 0.5, q.flat_hi = 4.3;
        const std::vector<double> edges = {0.0082337238098076 * 1.001, 0.1, 1, 5, 10, 15, 20, 1e9};
        const double neg_floor = -13.1781631546721, pos_cap = 12.2687870983332;
        // Kept 3% inside the class, since the grid fit moves the weights
        // again afterwards.
        class_boxes(fm.pcoef, fm.sp.ns, edges, [&](double w, double, int b) {
            return std::pair{edges[b] * 1.03, std::min(edges[b + 1] * 0.97, 0.97 * (w < 0 ? -neg_floor : pos_cap))};
        }, q.box_lo, q.box_hi);
        // The groups' sums of magnitudes (mean magnitudes about 1.0, 3.5 and
        // 8.4, read as within 0.05): what the dealing leaves is closed by
        // scaling inside the boxes (each sign by its own factor, the sum of
        // the weights kept); the flattening keeps them, and the grid stage
        // holds them as conditions.
        const std::set<int> off = {4, 9, 11, 13, 17, 21, 27, 48, 204}, early = {2, 120, 281, 309};
        x.group.resize(fm.sp.ns);
        for (int i = 0; i < fm.sp.ns; ++i) x.group[i] = off.count(i + 1) ? 2 : (i + 1 > 312 || early.count(i + 1)) ? 1 : 0;
        x.group_sum = {299 * 1.0, 206 * 3.5, 9 * 8.4};
        m3955::scale_groups(q.rec.pcoef, q.fixed, x, q.box_lo, q.box_hi, fm.report);
        // The grid values chosen in weight space, so that every weight stays
        // in its box (the lattice over the values moves the weights through
        // the inverse of the correlations, far out of their classes for
        // some shapes), in boxes 1.5% inside the classes, a little wider
        // than the flattening's.
        q.weight_space = true, q.minimax = true;
        q.value_margin = 3e-5, q.value_window = 5;
        x.weight_rows_from_groups = true;
        x.margin_floor = 0.02;
        class_boxes(fm.pcoef, fm.sp.ns, edges, [&](double w, double, int b) {
            return std::pair{edges[b] * 1.015, std::min(edges[b + 1] * 0.985, 0.985 * (w < 0 ? -neg_floor : pos_cap))};
        }, x.ws_box_lo, x.ws_box_hi);
    }
    if (f.model == 44) {
        // Every free weight keeps its sign, inside the two extremes; the
        // orthogonality to every input column held.  The tolerance of the
        // grid (1e-8 at values near 1.5e4) lies far above what the rounding
        // of the weights moves the values by, and no value is stated to
        // the bit: no polish after the weight space stage.
        const double neg_floor = -1.17649852629742, pos_cap = 1.81060886392186;
        class_boxes(fm.pcoef, fm.sp.ns, {0.0, 1e9}, [&](double w, double a, int) {
            return std::pair{0.3 * a, std::max(a, (1 - 1e-6) * (w < 0 ? -neg_floor : pos_cap))};
        }, q.box_lo, q.box_hi);
        const sample_set &st = c.sets.at('h');
        for (int k = 0; k < fm.sp.nx; ++k) {
            std::vector<double> a(fm.sp.ns);
            for (int i = 0; i < fm.sp.ns; ++i) a[i] = st.at(i, k);
            q.weight_rows.push_back({a, 0.0});
        }
        q.weight_space = true, q.value_margin = 1e-3, q.value_window = 3, q.polish = false;
    }
    if (f.model == 47) {
        // Every free weight keeps its sign and stays below the fifth
        // largest magnitude; the sum of the magnitudes held.
        class_boxes(fm.pcoef, fm.sp.ns, {0.0, 1e9}, [&](double, double a, int) {
            return std::pair{0.3 * a, std::max(a, 14.2 * (1 - 1e-6))};
        }, q.box_lo, q.box_hi);
        std::vector<double> sg(fm.sp.ns);
        double mag = 0;
        for (int i = 0; i < fm.sp.ns; ++i) sg[i] = fm.pcoef[i] < 0 ? -1.0 : 1.0, mag += std::fabs(fm.pcoef[i]);
        q.weight_rows.push_back({sg, mag});
        q.weight_space = true, q.value_margin = 3e-5, q.value_window = 5, q.minimax = true;
        // Between 2.08e-12 and 1.32e-11 below six decimals: the middle of
        // that band, and half its width.
        q.step = 1e-6, q.below = 7.64e-12, q.tol = 5e-12;
        q.sum_target = -1.7763568394002505e-13, q.running_bits = true;
    } else {
        q.step = f.grid_step, q.tol = f.grid_tol;
    }
    if (const fact *a = ff.one("out_sample_range")) q.out_lo = a->num(0), q.out_hi = a->num(1);
    for (const fact *a : ff.all("out_sample")) q.samples.push_back({a->integer(0) - 1, a->num(1)});
    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    for (const fact *a : ff.all("out_entry")) {
        // Model 53: the value before the exponential at the centre design
        // within 1e-14 of the stated one.
        if (f.model == 53 && a->num(0) == 0.5) q.latent_tols.push_back({static_cast<int>(q.outputs.size()), 0.8e-14});
        q.outputs.push_back({entry_input(c.t, entries, a->num(0)), a->num(1), "design " + a->values[0]});
    }
    fm.pcoef = f.model == 51 || f.model == 53 ? m3955::log_grid_weights_5153(q, x, fm.report) : m3955::log_grid_weights(q, fm.report);
    if (f.model == 53) {
        // The values stated to the bit (within reach with the chosen
        // scales) by the last digits of late weights.
        model_record rec = record_of(c, fm);
        std::vector<m3955::value_to_the_bit> stated;
        for (const auto &o : q.outputs) stated.push_back({o.x, o.value});
        for (auto [i, v] : q.samples) stated.push_back({rec.row(i), v});
        std::set<int> fixed;
        for (const auto &[i, v] : q.fixed) fixed.insert(i);
        // The search is a walk whose draws decide where it ends: a few more
        // walks with draws of their own, each from the best state so far.
        int met = 0;
        for (int walk = 0; walk < 2 && met < static_cast<int>(stated.size()); ++walk)
            met = m3955::bits_by_late_weights(rec, fixed, stated, f.grid_step, f.grid_tol, f.sum_tol, fm.report,
                                              0x5153B175ull + 0x9E3779B97F4A7C15ull * static_cast<unsigned>(walk));
        fm.pcoef = rec.pcoef;
    }
}

// The exact sum of the weights brought to `want` by the last digits of one
// free weight: the one of least magnitude at or above 1e-3 (whose 15th
// digit is a unit of at most 1e-17), away from the samples whose values are
// held.  The move is the size of the sum's error, some 1e-14, far below
// what the values at the samples feel.
void steer_exact_sum(std::vector<double> &w, const std::map<int, double> &fixed, const std::map<int, double> &held,
                     double want, std::vector<std::string> &report)
{
    int j = -1;
    for (int i = 0; i < static_cast<int>(w.size()); ++i)
        if (!fixed.count(i) && !held.count(i) && std::fabs(w[i]) >= 1e-3 && (j < 0 || std::fabs(w[i]) < std::fabs(w[j])))
            j = i;
    if (j < 0) return;
    const double before = quad_sum_rounded(w);
    w[j] = round15(w[j] + (want - before));
    char line[160];
    std::snprintf(line, sizeof line, "  exact sum of the weights %.6g -> %.6g (wanted %.6g) by the last digits of weight %d",
                  before, quad_sum_rounded(w), want, j + 1);
    report.push_back(line);
}

}  // namespace

// Model 47's open scales (53 inputs): 14 below 0.001, 25 from 0.001 up to
// 0.01 and 14 from 0.01 up to the fifth largest stated scale, each in its
// class by the rank of its drawn value; then moved (a projected gradient
// on their logarithms, inside their classes) until, at the centre design,
// the least distance sum of a sample is about 0.077 at sample 28 and the
// largest about 0.284 at sample 450, and within the bounds every sum stays
// below 1.23.
void scales_47(const context &c, fitted_model &fm, const fact_file &ff)
{
    const sample_set &st = c.sets.at('h');
    const int nx = fm.sp.nx, ns = fm.sp.ns;
    std::vector<bool> given;
    std::vector<double> stated;
    stated_scales(ff, nx, stated, given);
    std::vector<int> open;
    for (int k = 0; k < nx; ++k)
        if (!given[k]) open.push_back(k);
    const int no = static_cast<int>(open.size());
    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    const std::vector<double> centre = entry_input(c.t, entries, 0.5);
    // The classes by how much an input sets sample 450 apart from sample 28
    // at the centre: the most in the largest class.
    auto apart = [&](int k) {
        return std::pow(std::fabs(centre[k] - st.at(449, k)), 1.9) - std::pow(std::fabs(centre[k] - st.at(27, k)), 1.9);
    };
    std::vector<int> by_use = open;
    std::stable_sort(by_use.begin(), by_use.end(), [&](int a, int b) { return apart(a) > apart(b); });
    std::vector<double> lo(nx, 0), hi(nx, 0);
    for (int n = 0; n < no; ++n) {
        const int k = by_use[n];
        if (n < 14) lo[k] = 0.0102, hi[k] = 0.0390;
        else if (n < 39) lo[k] = 0.00102, hi[k] = 0.0098;
        else lo[k] = std::max(0.000372, floor_scale(c.t, k) * 1.02), hi[k] = 0.00098;
    }
    // Rows: the centre sums of every sample, then the sums at the farthest
    // corner of the bounds.
    std::vector<std::vector<double>> a;
    std::vector<double> base, row_lo, row_hi;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < ns; ++i) {
            std::vector<double> row;
            double b = 0;
            for (int k = 0; k < nx; ++k) {
                const double s = st.at(i, k);
                const double d = pass == 0 ? std::fabs(centre[k] - s) : std::max(s - c.t.xl[k], c.t.xu[k] - s);
                const double pw = std::pow(d, 1.9);
                if (given[k]) b += stated[k] * pw;
                else row.push_back(pw);
            }
            a.push_back(row), base.push_back(b);
            if (pass == 1) row_lo.push_back(0), row_hi.push_back(1.2);
            else if (i == 27) row_lo.push_back(0.0769), row_hi.push_back(0.0771);
            else if (i == 449) row_lo.push_back(0.2839), row_hi.push_back(0.2841);
            else row_lo.push_back(0.0774), row_hi.push_back(0.2836);
        }
    std::vector<double> u(no);
    for (int j = 0; j < no; ++j) {
        const int k = open[j];
        u[j] = std::log(std::clamp(fm.theta[k], lo[k], hi[k]));
    }
    auto worst = [&](std::vector<double> *grad) {
        double w = 0;
        if (grad) grad->assign(no, 0.0);
        for (std::size_t q = 0; q < a.size(); ++q) {
            double sum = base[q];
            for (int j = 0; j < no; ++j) sum += std::exp(u[j]) * a[q][j];
            double e = 0;
            if (sum < row_lo[q]) e = sum - row_lo[q];
            if (sum > row_hi[q]) e = sum - row_hi[q];
            w = std::max(w, std::fabs(e));
            if (grad && e != 0)
                for (int j = 0; j < no; ++j) (*grad)[j] += e * std::exp(u[j]) * a[q][j];
        }
        return w;
    };
    // First with every open scale anywhere between its floor and the
    // largest class's top, then with the classes dealt by the rank of what
    // that found.
    auto descend = [&](int iterations) {
        std::vector<double> g;
        double step = 1.0;
        for (int it = 0; it < iterations; ++it) {
            if (worst(&g) == 0) break;
            double gn = 0;
            for (double v : g) gn += v * v;
            gn = std::sqrt(gn);
            for (int j = 0; j < no; ++j)
                u[j] = std::clamp(u[j] - step * g[j] / gn * 0.05, std::log(lo[open[j]]), std::log(hi[open[j]]));
            if (it % 1000 == 999) step *= 0.7;
        }
    };
    {
        std::vector<double> clo = lo, chi = hi;
        for (int k : open) lo[k] = std::max(0.000372, floor_scale(c.t, k) * 1.02), hi[k] = 0.0390;
        descend(20000);
        std::vector<int> order(no);
        for (int j = 0; j < no; ++j) order[j] = j;
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return u[x] > u[y]; });
        for (int n = 0; n < no; ++n) {
            const int k = open[order[n]];
            if (n < 14) lo[k] = 0.0102, hi[k] = 0.0390;
            else if (n < 39) lo[k] = 0.00102, hi[k] = 0.0098;
            else lo[k] = std::max(0.000372, floor_scale(c.t, k) * 1.02), hi[k] = 0.00098;
            u[order[n]] = std::clamp(u[order[n]], std::log(lo[k]), std::log(hi[k]));
        }
        descend(20000);
    }
    std::vector<double> want(no);
    for (int j = 0; j < no; ++j) want[j] = std::exp(u[j]);
    put_open_scales(fm.theta, given, stated, open, want);
    char line[160];
    std::snprintf(line, sizeof line, "  open scales in their size classes: distance sums off their ranges by %.3g at worst", worst(nullptr));
    fm.report.push_back(line);
}

fitted_model fit_models_39_55(const context &c, int m, const fact_file &ff)
{
    const model_facts &f = facts_of(m);
    const sample_set &st = c.sets.at('h');
    fitted_model fm = stated_scalars(m, ff);
    const int nx = fm.sp.nx, ns = fm.sp.ns;
    rng r(0x39550000ull + static_cast<unsigned>(m));
    fm.beta.assign(nx + 1, 0.0);
    fm.beta[0] = ff.num("beta1", 1.0);
    fill_scales(c.t, f, ff, fm.theta, r);
    if (m == 47) scales_47(c, fm, ff);
    if (m == 51) m3955::scales_51(c, fm, ff);
    if (m == 53) m3955::scales_53(c, fm, ff);
    if (m == 39) {
        // At the uniform designs 0, 0.5 and 1 every correlation factor with
        // a sample lies between 0.0519 and 0.885, i.e. every weighted
        // distance sum between 0.1222 and 2.958: the sums are linear in the
        // open scales, which a projected gradient on their logarithms
        // moves until every sum lies inside (with margin).
        std::vector<bool> given;
        std::vector<double> stated;
        stated_scales(ff, nx, stated, given);
        const std::vector<int> entries = entries_of(c.t, fm.sp.input);
        std::vector<int> open;
        for (int k = 0; k < nx; ++k)
            if (!given[k]) open.push_back(k);
        std::vector<std::vector<double>> a;    // per design and sample: powered distances of the open inputs
        std::vector<double> base;              // the stated part of each sum
        std::vector<double> row_lo, row_hi;    // the range each sum must keep
        const double want_lo = 0.1222 * 1.005, want_hi = 2.958 * 0.995;
        for (double d : {0.0, 0.5, 1.0}) {
            const std::vector<double> x = entry_input(c.t, entries, d);
            for (int i = 0; i < ns; ++i) {
                double b = 0;
                std::vector<double> row;
                for (int k = 0; k < nx; ++k) {
                    const double pw = std::pow(std::fabs(x[k] - st.at(i, k)), 1.9);
                    if (given[k]) b += fm.theta[k] * pw;
                    else row.push_back(pw);
                }
                a.push_back(row);
                base.push_back(b);
                row_lo.push_back(want_lo), row_hi.push_back(want_hi);
            }
        }
        // The value at sample 441 is an odd multiple of 2^-47.  Its last
        // term, the correlation with sample 514 times the stated weight
        // -76.575..., leaves a running sum before it near 90, a multiple of
        // 2^-46; if the term itself reaches 64 in magnitude it is one too,
        // and so is their sum.  So the distance sum of the two samples must
        // exceed log(76.575... / 64) (with a margin on each side).
        for (const fact *w : ff.all("pcoef")) {
            if (w->integer(0) != ns) continue;
            const double floor_sum = std::log(std::fabs(w->num(1)) / 64.0);
            double b = 0;
            std::vector<double> row;
            for (int k = 0; k < nx; ++k) {
                const double pw = std::pow(std::fabs(st.at(440, k) - st.at(ns - 1, k)), 1.9);
                if (given[k]) b += fm.theta[k] * pw;
                else row.push_back(pw);
            }
            a.push_back(row), base.push_back(b);
            row_lo.push_back(floor_sum + 0.004), row_hi.push_back(floor_sum + 0.009);
        }
        // The ten largest scales are stated: the open ones stay below the
        // least of them.
        const double ten_largest_least = 0.0411161450574633;
        std::vector<double> lo(open.size()), hi(open.size()), u(open.size());
        for (std::size_t j = 0; j < open.size(); ++j) {
            const int k = open[j];
            lo[j] = floor_scale(c.t, k) * 1.05;
            hi[j] = std::min(0.97 * ten_largest_least, 1.3 / std::pow(c.t.xu[k] - c.t.xl[k], 1.9));
            u[j] = std::clamp(std::log(fm.theta[k] / lo[j]), 0.0, std::log(hi[j] / lo[j]));
        }
        auto worst = [&](std::vector<double> *grad) {
            double w = 0;
            if (grad) grad->assign(open.size(), 0.0);
            for (std::size_t q = 0; q < a.size(); ++q) {
                double sum = base[q];
                for (std::size_t j = 0; j < open.size(); ++j) sum += lo[j] * std::exp(u[j]) * a[q][j];
                double e = 0;
                if (sum < row_lo[q]) e = sum - row_lo[q];
                if (sum > row_hi[q]) e = sum - row_hi[q];
                w = std::max(w, std::fabs(e));
                if (grad && e != 0)
                    for (std::size_t j = 0; j < open.size(); ++j) (*grad)[j] += e * lo[j] * std::exp(u[j]) * a[q][j];
            }
            return w;
        };
        std::vector<double> g;
        double step = 1.0;
        for (int it = 0; it < 6000; ++it) {
            const double w = worst(&g);
            if (w == 0) break;
            double gn = 0;
            for (double v : g) gn += v * v;
            gn = std::sqrt(gn);
            for (std::size_t j = 0; j < open.size(); ++j)
                u[j] = std::clamp(u[j] - step * g[j] / gn * 0.05, 0.0, std::log(hi[j] / lo[j]));
            if (it % 500 == 499) step *= 0.7;
        }
        std::vector<double> want(open.size());
        for (std::size_t j = 0; j < open.size(); ++j) want[j] = lo[j] * std::exp(u[j]);
        put_open_scales(fm.theta, given, fm.theta, open, want);
        char line[120];
        std::snprintf(line, sizeof line, "  open scales: distance sums off their range by %.3g at worst", worst(nullptr));
        fm.report.push_back(line);
    }
    std::map<int, double> pinned;  // model 47: small weights near the end, chosen with the scales
    if (m == 39 || m == 47) {
        // The values stated to the bit, and every value before the
        // exponential that gives each, reachable whatever the free weights.
        // Model 39's running sums before its last term lie above 32 at the
        // uniform designs and at samples 3, 191, 441 and 514, where their
        // spacing is two or four units in the last place of the value.
        const model_record rec = record_of(c, fm);
        const std::vector<int> entries = entries_of(c.t, fm.sp.input);
        std::vector<std::pair<std::vector<double>, std::vector<double>>> wants;
        auto latents = [&](double v) {
            std::vector<double> zs;
            if (!fm.uselog) return std::vector<double>{v};
            double z = std::log(v - fm.offset);
            for (int s = 0; s < 32; ++s) z = std::nextafter(z, -1e308);
            for (int s = 0; s < 64; ++s, z = std::nextafter(z, 1e308))
                if (std::exp(z) + fm.offset == v) zs.push_back(z);
            return zs;
        };
        for (const fact *a : ff.all("out_entry")) wants.push_back({entry_input(c.t, entries, a->num(0)), latents(a->num(1))});
        for (const fact *a : ff.all("out_sample")) wants.push_back({rec.row(a->integer(0) - 1), latents(a->num(1))});
        double last = 0, first = 0;
        for (const fact *a : ff.all("pcoef")) {
            if (a->integer(0) == ns) last = a->num(1);
            if (a->integer(0) == 1) first = a->num(1);
        }
        // Model 47's value at the centre with the terms added from the last
        // sample down ends with sample 1's term: reachable as well.
        std::vector<std::pair<std::vector<double>, std::vector<double>>> first_wants;
        if (m == 47)
            for (const fact *a : ff.all("out_entry_descending"))
                first_wants.push_back({entry_input(c.t, entries, a->num(0)), latents(a->num(1))});
        m3955::reach_by_scales(c, fm, ff, wants, last, first_wants, first);
        if (m == 47) {
            std::map<int, double> fixed;
            for (const fact *a : ff.all("pcoef")) fixed[a->integer(0) - 1] = a->num(1);
            std::vector<std::pair<std::vector<double>, double>> zs;
            for (const auto &[x, z] : wants)
                if (!z.empty()) zs.push_back({x, z.front()});
            // The weights of samples 511 and 513, between the stated ones
            // of 510, 512 and 514.
            pinned = pin_near_end(record_of(c, fm), fixed, zs, true, -1.7763568394002505e-13, {ns - 4, ns - 2}, {0.45, -0.35}, fm.report);
        }
    }
    if (m == 53) {
        // Model 53: the weights of samples 511 and 513, between the stated
        // ones of 512 and 514, chosen so that every value stated to the bit
        // can come out through the last four terms (the running sum before
        // them lies near 8, spaced four units in the last place of the
        // values before the exponential); held in the fit.
        const model_record rec = record_of(c, fm);
        const std::vector<int> entries = entries_of(c.t, fm.sp.input);
        std::map<int, double> fixed;
        for (const fact *a : ff.all("pcoef")) fixed[a->integer(0) - 1] = a->num(1);
        std::vector<std::pair<std::vector<double>, double>> zs;
        for (const fact *a : ff.all("out_entry"))
            zs.push_back({entry_input(c.t, entries, a->num(0)), m3955::log_grid::latent_of(fm.offset, a->num(1))});
        for (const fact *a : ff.all("out_sample"))
            zs.push_back({rec.row(a->integer(0) - 1), m3955::log_grid::latent_of(fm.offset, a->num(1))});
        pinned = pin_near_end(rec, fixed, zs, false, 0, {ns - 4, ns - 2}, {0.45, -0.35}, fm.report);
    }
    if (f.linear) fill_slopes(f, ff, fm.beta, r);

    // The weights: drawn in their stated shape, with the zero sum and, for
    // a linear trend, the orthogonality to every input column.
    m3955::weight_request q;
    q.model = m;
    q.n = ns;
    for (const fact *a : ff.all("pcoef")) q.fixed[a->integer(0) - 1] = a->num(1);
    for (auto [i, v] : pinned) q.fixed[i] = v;
    {
        m3955::linear_condition c;
        c.a.assign(ns, 1.0);
        c.target = 0;
        c.tol = f.sum_how == m3955::sum_kind::running ? f.sum_tol : 0.5 * f.sum_tol;
        c.what = "sum of the weights";
        if (m == 39) c.target = -9.187720029224522e-13, c.tol = 1e-14;
        if (m == 47) c.target = -1.7763568394002505e-13, c.tol = 2e-13;
        if (m == 50) c.target = -1.6e-10, c.tol = 0.02e-10;
        q.conditions.push_back(c);
    }
    if (f.linear) {
        // The relative bound applies to sums of terms of magnitude about 1e4.
        const double tol = f.orth_abs > 0 ? 0.5 * f.orth_abs : f.orth_rel * 5e3;
        for (int k = 0; k < nx; ++k) {
            m3955::linear_condition c;
            c.a.resize(ns);
            for (int i = 0; i < ns; ++i) c.a[i] = st.at(i, k);
            c.target = 0, c.tol = tol;
            c.what = "weights times input " + std::to_string(k + 1);
            q.conditions.push_back(c);
        }
    }
    // Stated values at samples: linear in the weights before the
    // exponential.
    {
        const model_record rec = record_of(c, fm);
        for (const fact *a : ff.all("out_sample")) {
            const int i = a->integer(0) - 1;
            const std::vector<double> xi = rec.row(i);
            double trend = fm.beta[0];
            for (int k = 0; k < nx; ++k) trend = fm.beta[k + 1] * xi[k] + trend;
            const double v = a->num(1);
            const double latent = fm.uselog ? std::log(v - fm.offset) : v;
            m3955::linear_condition cnd;
            cnd.a.resize(ns);
            for (int j = 0; j < ns; ++j) {
                const std::vector<double> xj = rec.row(j);
                cnd.a[j] = lattice::correlation(rec, xi.data(), xj.data());
            }
            cnd.target = latent - trend;
            // A tenth of the stated closeness, before the exponential.
            cnd.tol = 1e-10 / (fm.uselog ? v - fm.offset : 1.0);
            cnd.what = "value at sample " + std::to_string(i + 1);
            q.conditions.push_back(cnd);
        }
    }
    // Stated outputs at the uniform designs and at samples, against the
    // library's prediction.
    {
        q.rec = record_of(c, fm);
        const std::vector<int> entries = entries_of(c.t, fm.sp.input);
        for (const fact *a : ff.all("out_entry")) {
            const std::vector<double> x = entry_input(c.t, entries, a->num(0));
            const double v = a->num(1);
            q.outputs.push_back({x, v, 1e-14, true, "design " + a->values[0]});
            // Linear in the weights before the exponential, like the values
            // at samples.
            double trend = fm.beta[0];
            for (int k = 0; k < nx; ++k) trend = fm.beta[k + 1] * x[k] + trend;
            m3955::linear_condition cnd;
            cnd.a.resize(ns);
            for (int j = 0; j < ns; ++j) {
                const std::vector<double> xj = q.rec.row(j);
                cnd.a[j] = lattice::correlation(q.rec, x.data(), xj.data());
            }
            cnd.target = (fm.uselog ? std::log(v - fm.offset) : v) - trend;
            cnd.tol = 1e-12;
            cnd.what = "value at the design " + a->values[0];
            q.conditions.push_back(cnd);
        }
        for (const fact *a : ff.all("out_sample")) {
            const int i = a->integer(0) - 1;
            const double v = a->num(1);
            // Model 44 states its value within 1e-9; the others to the bit.
            const bool bits = m != 44;
            q.outputs.push_back({q.rec.row(i), v, bits ? 1e-14 : 1e-10 / (fm.uselog ? v - fm.offset : 1.0), bits,
                                 "sample " + std::to_string(i + 1)});
        }
    }
    // Values stated at samples within a fraction of their magnitude: a
    // linear condition each, and an output met against the library's own
    // prediction, both at a quarter of the fraction.
    const std::vector<value_within> within = values_within(ff, record_of(c, fm), 0.25);
    for (const value_within &v : within) {
        m3955::linear_condition cnd;
        cnd.a = v.a;
        cnd.target = v.latent, cnd.tol = v.latent_tol;
        cnd.what = v.what;
        q.conditions.push_back(cnd);
        q.outputs.push_back({q.rec.row(v.sample), v.value, v.latent_tol, false, v.what});
    }
    if (m == 39) q.exact_sum_bits = true, q.exact_sum = -9.187720029224522e-13;
    if (m == 47) q.running_sum_bits = true, q.running_sum = -1.7763568394002505e-13;
    else if (f.sum_how != m3955::sum_kind::exact) q.running_tol = f.sum_tol;
    fm.pcoef = m3955::shaped_weights(q, r, fm.report);
    if (f.grid_step > 0 && !fm.uselog && !f.linear) fit_on_grid(c, fm, f, ff, q);
    // The log-scale grid fits: the values at the samples of models 51 and
    // 53 on six decimals, every fact of their weights kept.  The whole-step
    // moves of the values reach the weights through the inverse of the
    // correlations: for model 53 they are chosen in weight space, each
    // weight kept in its sign and magnitude class.  Model 44's 124 column
    // conditions are taken mostly by its free slopes
    // (models_39_55_m394447.h).  Model 47's values at the samples are first
    // brought near the stated ones, then onto their windows below six
    // decimals (models_39_55_m394447.h).
    if (m == 44) {
        // The values at the samples on thousandths, sample 313 at its
        // stated value, the zero sum and the orthogonality to every input
        // column kept.
        m3955::many_conditions_grid g;
        g.rec = record_of(c, fm);
        g.step = f.grid_step, g.tol = f.grid_tol;
        g.fixed = q.fixed;
        for (const fact *a : ff.all("out_sample")) g.held[a->integer(0) - 1] = a->num(1);
        g.rows.push_back(std::vector<double>(ns, 1.0)), g.rhs.push_back(0.0);
        for (int k = 0; k < nx; ++k) {
            std::vector<double> col(ns);
            for (int i = 0; i < ns; ++i) col[i] = st.at(i, k);
            g.rows.push_back(col), g.rhs.push_back(0.0);
        }
        // The slopes not stated keep their sign, stay below the stated
        // bounds (4e-3 in magnitude, below the largest positive one) and
        // above the least magnitude.
        std::vector<bool> stated(nx, false);
        for (const fact *a : ff.all("slope")) stated[a->integer(0) - 1] = true;
        for (int k = 0; k < nx; ++k) {
            if (stated[k]) continue;
            const double v = fm.beta[k + 1];
            g.free_slopes.push_back(k);
            g.slope_lo.push_back(v < 0 ? -4e-3 : 2.26139904548618e-6);
            g.slope_hi.push_back(v < 0 ? -2.26139904548618e-6 : 0.00101781185910425);
        }
        const m3955::many_conditions_result res = m3955::fit_many_conditions_grid(g, fm.report);
        fm.pcoef = res.pcoef, fm.beta = res.beta;
        if (const fact *a = ff.one("pcoef_exact_sum")) steer_exact_sum(fm.pcoef, g.fixed, g.held, a->num(0), fm.report);
    }
    if (m == 47) {
        // The values before the exponential at the samples brought near
        // the stated values' (delivered values of a few tens, where the
        // doubles before the exponential are spaced finely enough for the
        // windows below six decimals), every free weight keeping its sign
        // and staying below the fifth largest magnitude.
        std::vector<double> box_lo, box_hi;
        class_boxes(fm.pcoef, fm.sp.ns, {0.0, 1e9}, [&](double, double a, int) {
            return std::pair{0.3 * a, std::max(a, 14.2 * (1 - 1e-6))};
        }, box_lo, box_hi);
        std::vector<std::pair<std::vector<double>, double>> stated;
        for (const auto &o : q.outputs) stated.push_back({o.x, o.value});
        // The magnitudes of the terms at the centre design (about 874) kept.
        const model_record rec = record_of(c, fm);
        std::vector<std::vector<double>> kept(1, lattice::correlations(rec, entry_input(c.t, entries_of(c.t, fm.sp.input), 0.5)));
        for (int i = 0; i < ns; ++i) kept[0][i] *= fm.pcoef[i] < 0 ? -1.0 : 1.0;
        const std::vector<double> shaped = fm.pcoef;
        fm.pcoef = m3955::flat_samples_47(rec, q.fixed, 3.2, 4.2, box_lo, box_hi, stated, kept, fm.report);
        m3955::fit_model_47_grid(c, fm, ff, q.fixed);
        // Where the last digits could not bring every value stated to the
        // bit with the samples held in their windows, further searches from
        // the weights reached; where those fall short too, those values
        // without the windows, from the shaped weights.
        if (!m3955::stated_bits_hold_47(c, fm, ff) && !m3955::retry_windows_47(c, fm, ff, q.fixed)) {
            fm.report.push_back("  values stated to the bit not all met with the samples in their windows: fitted without the windows");
            fm.pcoef = shaped;
            m3955::settle_model_47(c, fm, ff, q.fixed);
        }
    }
    if (m == 51 || m == 53) fit_log_grid(c, fm, f, ff, q);
    if (!within.empty())
        fm.report.push_back(values_within_hold(within, record_of(c, fm)) ? "  values within their stated fraction"
                                                                          : "  values within their stated fraction: not met");
    return fm;
}

}  // namespace datagen
