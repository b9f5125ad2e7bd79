// Last-digit search on a model's weights: small whole moves of the last of
// the 15 significant digits of weights that no fact pins, until outputs
// stated bit for bit come out exactly (as the library adds the terms, in
// index order from the trend) and the weights' sums take their stated
// values (the exact sum, rounded once, and the running sum in index order).
//
// A move of one unit in the last digit of a small weight changes each
// output by less than a unit in its last place, and the rounding of the
// running sums turns that into a change of the result by a whole unit or
// none; a greedy walk that accepts every move not increasing the total
// distance (in units of the last place for outputs, in units of the finest
// weight bit for sums) settles on a point where all hold at once.
#ifndef KRIGEVAL_DATAGEN_MODELS_19_22_BITS_H
#define KRIGEVAL_DATAGEN_MODELS_19_22_BITS_H

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "datagen.h"

namespace datagen {

struct bit_problem {
    double beta = 0;                          // constant trend
    std::vector<std::vector<double>> corr;    // per output: the correlation of each sample
    std::vector<double> want;                 // per output: the stated value
    std::vector<double> weight;               // per output: how much a unit off counts (empty: 1)
    bool has_total = false;                   // exact sum, rounded once
    double total_lo = 0, total_hi = 0;        // its window (equal ends: that value)
    bool has_running = false;                 // running sum in index order
    double running = 0;
    struct window {
        std::vector<double> a;
        long double lo, hi;
    };
    std::vector<window> windows;              // lo <= sum a(i) w(i) <= hi, summed exactly enough
    std::vector<int> adjustable;              // weights that may move
    std::function<bool(double)> keeps;        // a new value keeps the weight's stated form
    long max_steps = 1500000;
    // Moves in pairs: one weight up by k units of its last digit and another
    // of the same sign and unit down by k, which leaves the exact sum and
    // the sum of magnitudes where they are (up to the weights' own
    // rounding) and changes only the rounding of the running sums.
    bool paired = false;
    // Outputs added up in another way than the library's: per output, the
    // order of the terms (empty: index order), and whether the sum starts
    // at zero with the trend added last (empty or 0: from the trend).
    std::vector<std::vector<int>> order;
    std::vector<char> from_zero;
    double sum_weight = 1;                    // how much the sums' distance counts
    double window_weight = 1;                 // and the windows', on top of that
};

struct bit_result {
    bool ok = false;
    double distance = 0;                      // what is left (0: everything holds)
    long steps = 0;
};

inline double output_of(const bit_problem &bp, std::size_t o, const std::vector<double> &w)
{
    const std::vector<double> &c = bp.corr[o];
    const std::vector<int> *ord = o < bp.order.size() && !bp.order[o].empty() ? &bp.order[o] : nullptr;
    const bool zero = o < bp.from_zero.size() && bp.from_zero[o];
    double y = zero ? 0.0 : bp.beta;
    for (std::size_t n = 0; n < w.size(); ++n) {
        const std::size_t i = ord ? static_cast<std::size_t>((*ord)[n]) : n;
        double term = c[i] * w[i];
        y = term + y;
    }
    return zero ? y + bp.beta : y;
}

// The exact sum of the weights and the windows' sums, kept up to date
// move by move (the exact sum in quadruple precision, where every partial
// sum of these weights is exact).
struct bit_sums {
    __float128 total = 0;
    std::vector<long double> win;

    bit_sums(const bit_problem &bp, const std::vector<double> &w) : win(bp.windows.size(), 0.0L)
    {
        for (std::size_t i = 0; i < w.size(); ++i) {
            total += static_cast<__float128>(w[i]);
            for (std::size_t q = 0; q < bp.windows.size(); ++q)
                win[q] += static_cast<long double>(bp.windows[q].a[i]) * w[i];
        }
    }
    void move(const bit_problem &bp, int j, double from, double to)
    {
        total += static_cast<__float128>(to) - static_cast<__float128>(from);
        for (std::size_t q = 0; q < bp.windows.size(); ++q)
            win[q] += static_cast<long double>(bp.windows[q].a[j]) * (static_cast<long double>(to) - from);
    }
};

// How far the window sums lie outside their windows, added up.
inline long double window_excess(const bit_problem &bp, const bit_sums &sm)
{
    long double x = 0;
    for (std::size_t q = 0; q < bp.windows.size(); ++q) {
        const long double v = sm.win[q];
        if (v < bp.windows[q].lo) x += bp.windows[q].lo - v;
        if (v > bp.windows[q].hi) x += v - bp.windows[q].hi;
    }
    return x;
}

inline double bit_distance(const bit_problem &bp, const std::vector<double> &w, const bit_sums &sums)
{
    double d = 0;
    for (std::size_t o = 0; o < bp.want.size(); ++o) {
        const double y = output_of(bp, o, w), t = bp.want[o];
        const double ulp = std::nextafter(std::fabs(t), 1e308) - std::fabs(t);
        d += (bp.weight.empty() ? 1.0 : bp.weight[o]) * std::fabs(y - t) / ulp;
    }
    const double fine = 0x1p-60;
    // (A weight of 1 leaves every sum as it was, bit for bit.)
    const double sw = bp.sum_weight;
    if (bp.has_total) {
        const __float128 s = sums.total;
        const __float128 lo = bp.total_lo, hi = bp.total_hi;
        if (bp.total_lo == bp.total_hi) {
            if (static_cast<double>(s) != bp.total_lo) d += sw * (1 + static_cast<double>((s < lo ? lo - s : s - lo)) / fine);
        } else if (s < lo) {
            d += sw * (1 + static_cast<double>(lo - s) / fine);
        } else if (s > hi) {
            d += sw * (1 + static_cast<double>(s - hi) / fine);
        }
    }
    const double ww = sw * bp.window_weight;
    for (std::size_t q = 0; q < bp.windows.size(); ++q) {
        const long double s = sums.win[q];
        if (s < bp.windows[q].lo) d += ww * (1 + static_cast<double>((bp.windows[q].lo - s) / 1e-14L));
        if (s > bp.windows[q].hi) d += ww * (1 + static_cast<double>((s - bp.windows[q].hi) / 1e-14L));
    }
    if (bp.has_running) {
        double s = 0.0;
        for (double v : w) s = s + v;
        if (s != bp.running) d += sw * (1 + std::fabs(s - bp.running) / fine);
    }
    return d;
}

// Unit of the last of 15 significant digits of v.
inline double last_unit(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

inline bit_result bit_search(const bit_problem &bp, std::vector<double> &w, rng &r, bool finishing)
{
    bit_result res;
    bit_sums sums(bp, w);
    double cur = bit_distance(bp, w, sums);
    static const int sizes[] = {1, 1, 1, 2, 3, 5, 10, 30, 100, 300, 1000};
    const int na = static_cast<int>(bp.adjustable.size());
    // Weights whose one-unit move changes no output by more than half a
    // unit in its last place: the moves that finish the walk.
    std::vector<int> fine;
    for (int j : bp.adjustable) {
        double worst = 0;
        for (std::size_t o = 0; o < bp.want.size(); ++o) {
            const double ulp = std::nextafter(std::fabs(bp.want[o]), 1e308) - std::fabs(bp.want[o]);
            worst = std::max(worst, std::fabs(bp.corr[o][j] * last_unit(w[j])) / ulp);
        }
        if (worst <= 0.5) fine.push_back(j);
    }
    const int nfine = static_cast<int>(fine.size());
    std::vector<double> best = w;
    double best_d = cur;
    long since = 0;
    for (long it = 0; it < bp.max_steps && cur > 0 && na > 0; ++it) {
        // Near the end, worse points are taken now and then (less often as
        // the walk goes on), so that it leaves the points where every
        // single move costs a unit somewhere.
        const double temp = 1.5 * (1.0 - static_cast<double>(it) / bp.max_steps) + 0.05;
        const bool kick = ++since > 20000;
        const int moves = 1 + (r.uniform() < 0.3) + (r.uniform() < 0.1);
        std::vector<std::pair<int, double>> undo;
        const bit_sums saved = sums;
        if (bp.paired) {
            const int j = bp.adjustable[r.below(na)], j2 = bp.adjustable[r.below(na)];
            const int k = (1 + r.below(3)) * (r.uniform() < 0.5 ? -1 : 1);
            const double u = last_unit(w[j]);
            if (j != j2 && (w[j] > 0) == (w[j2] > 0) && last_unit(w[j2]) == u) {
                const double nv = round15(w[j] + k * u), nv2 = round15(w[j2] - k * u);
                if (nv * w[j] > 0 && nv2 * w[j2] > 0 && bp.keeps(nv) && bp.keeps(nv2)) {
                    undo.push_back({j, w[j]});
                    sums.move(bp, j, w[j], nv);
                    w[j] = nv;
                    undo.push_back({j2, w[j2]});
                    sums.move(bp, j2, w[j2], nv2);
                    w[j2] = nv2;
                }
            }
        }
        for (int q = 0; q < moves && !bp.paired; ++q) {
            const bool finish = finishing && cur < 40 && nfine > 0 && r.uniform() < 0.8;
            const int j = finish ? fine[r.below(nfine)] : bp.adjustable[r.below(na)];
            const int k = (finish ? 1 + r.below(3) : sizes[r.below(static_cast<int>(sizeof sizes / sizeof sizes[0]))]) *
                          (r.uniform() < 0.5 ? -1 : 1);
            const double nv = round15(w[j] + k * last_unit(w[j]));
            if (!(nv * w[j] > 0) || !bp.keeps(nv)) continue;
            undo.push_back({j, w[j]});
            sums.move(bp, j, w[j], nv);
            w[j] = nv;
        }
        if (undo.empty()) continue;
        const double d = bit_distance(bp, w, sums);
        const bool warm = finishing && cur < 40 && d < cur + 40 && r.uniform() < std::exp(-(d - cur) / temp);
        if (d <= cur || kick || warm) {
            if (d < cur) since = 0;
            if (kick) since = 0;
            cur = d;
            if (cur < best_d) best_d = cur, best = w;
        } else {
            for (auto it2 = undo.rbegin(); it2 != undo.rend(); ++it2) w[it2->first] = it2->second;
            sums = saved;
        }
        res.steps = it + 1;
    }
    if (best_d < cur) w = best, cur = best_d;
    res.distance = cur;
    res.ok = cur == 0;
    return res;
}

}  // namespace datagen

#endif
