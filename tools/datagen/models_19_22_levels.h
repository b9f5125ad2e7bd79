// Last-digit finish level by level, for values whose running sums lie in
// coarser binades than their own over most of the terms.  A move of an
// early weight reaches such a value only through the coarse roundings, by
// whole multiples of a coarse step (8, 16 or 32 units of its last place),
// while the weights after the last coarse stretch move it unit by unit but
// move every neighbouring value as well; no combination of a few moves
// meets every value at once.
//
// So the weights are split at a few indices into levels, the latest first.
// The moves of a level change each value by multiples of some step, and
// those of all earlier levels by multiples of a coarser one (the greatest
// common divisor of their effects).  At each level, combinations of up to
// four of its moves are sought (meeting in the middle on their effects
// reduced modulo the earlier levels' steps) that leave what every value and
// the running sum lack a whole number of the earlier steps; each is made in
// full, in the library's arithmetic, and checked.  The earliest level has
// no earlier one, so its combination meets everything exactly.  The search
// goes depth first, following a few of each level's matches, the smallest
// rest first.  Matches that take a window (a value at a sample, the sum of
// magnitudes) further out than at the start are dropped; at the end the
// exact sum, which single moves change, is taken back into its window by
// moves that change no value and not the running sum.
#ifndef KRIGEVAL_DATAGEN_MODELS_19_22_LEVELS_H
#define KRIGEVAL_DATAGEN_MODELS_19_22_LEVELS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "models_19_22_bits.h"
#include "record.h"

namespace datagen {

namespace level_finish_detail {

struct move {
    int j, k;
    double to;
};

inline std::uint64_t hash_of(const long long *e, std::size_t m)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t q = 0; q < m; ++q) {
        h ^= static_cast<std::uint64_t>(e[q]);
        h *= 1099511628211ull;
        h ^= h >> 29;
    }
    return h;
}

inline long long mod_of(long long v, long long g) { return g == 0 ? v : ((v % g) + g) % g; }

// Moves and their effects (per value in units of its last place, then the
// running sum in units of 2^-60), measured one at a time from w.
struct move_table {
    std::vector<move> moves;
    std::vector<long long> eff;  // moves.size() x dims
    std::size_t dims = 0;
    const long long *e(std::size_t m) const { return eff.data() + m * dims; }
};

struct sums_before {
    std::vector<std::vector<double>> s;  // per value (and the running sum last): the sum before term i
    std::vector<double> y0, unit;
    double run0 = 0;
};

inline sums_before prefix(const bit_problem &bp, const std::vector<double> &w)
{
    const std::size_t nt = bp.want.size(), n = w.size();
    sums_before p;
    p.s.assign(nt + 1, std::vector<double>(n + 1));
    p.y0.resize(nt), p.unit.resize(nt);
    for (std::size_t o = 0; o < nt; ++o) {
        double y = bp.beta;
        for (std::size_t i = 0; i < n; ++i) p.s[o][i] = y, y = bp.corr[o][i] * w[i] + y;
        p.s[o][n] = y, p.y0[o] = y, p.unit[o] = ulp_above(bp.want[o]);
    }
    double y = 0.0;
    for (std::size_t i = 0; i < n; ++i) p.s[nt][i] = y, y = y + w[i];
    p.s[nt][n] = y, p.run0 = y;
    return p;
}

// The effect of setting weight j to `to`, the other weights as in w.
inline void effect_of(const bit_problem &bp, const std::vector<double> &w, const sums_before &p, int j, double to, long long *e)
{
    const std::size_t nt = bp.want.size(), n = w.size();
    for (std::size_t o = 0; o < nt; ++o) {
        const std::vector<double> &c = bp.corr[o];
        double y = c[j] * to + p.s[o][j];
        for (std::size_t i = j + 1; i < n; ++i) y = c[i] * w[i] + y;
        e[o] = std::llround((y - p.y0[o]) / p.unit[o]);
    }
    double y = p.s[nt][j] + to;
    for (std::size_t i = j + 1; i < n; ++i) y = y + w[i];
    e[nt] = bp.has_running ? std::llround((y - p.run0) / 0x1p-60) : 0;
}

// Moves of the weights js by up to max_k units of their last digit: those
// that change something, or (idle) those that change nothing.
inline move_table table_of(const bit_problem &bp, const std::vector<double> &w, const sums_before &p, const std::vector<int> &js, int max_k,
                           bool idle)
{
    move_table t;
    t.dims = bp.want.size() + 1;
    std::vector<long long> e(t.dims);
    for (int j : js) {
        const double u = last_unit(w[j]);
        for (int k = -max_k; k <= max_k; ++k) {
            if (k == 0) continue;
            const double nv = round15(w[j] + k * u);
            if (!(nv * w[j] > 0) || !bp.keeps(nv)) continue;
            effect_of(bp, w, p, j, nv, e.data());
            const bool nothing = std::all_of(e.begin(), e.end(), [](long long v) { return v == 0; });
            if (nothing != idle) continue;
            t.moves.push_back({j, k, nv});
            t.eff.insert(t.eff.end(), e.begin(), e.end());
        }
    }
    return t;
}

// Pairs of moves (on distinct weights) of a table, sorted by the hash of
// their summed effects, each effect reduced by `reduce`.
struct pair_index {
    struct entry {
        std::uint64_t h;
        int a, b;
    };
    std::vector<entry> v;
    template <class Reduce>
    pair_index(const move_table &t, Reduce reduce)
    {
        std::vector<long long> e(t.dims);
        const std::size_t nm = t.moves.size();
        for (std::size_t a = 0; a < nm; ++a)
            for (std::size_t b = a + 1; b < nm; ++b) {
                if (t.moves[a].j == t.moves[b].j) continue;
                for (std::size_t q = 0; q < t.dims; ++q) e[q] = reduce(q, t.e(a)[q] + t.e(b)[q]);
                v.push_back({hash_of(e.data(), t.dims), static_cast<int>(a), static_cast<int>(b)});
            }
        std::sort(v.begin(), v.end(), [](const entry &x, const entry &y) { return x.h < y.h; });
    }
    std::pair<std::vector<entry>::const_iterator, std::vector<entry>::const_iterator> find(std::uint64_t h) const
    {
        return std::equal_range(v.begin(), v.end(), entry{h, 0, 0}, [](const entry &x, const entry &y) { return x.h < y.h; });
    }
};

// Calls f on every set of one to four moves of t (distinct weights, each
// set once or a few times) whose reduced effects add up to the reduced
// goal, until f returns true.
template <class Reduce, class F>
bool for_each_match(const move_table &t, const pair_index &pi, Reduce reduce, const std::vector<long long> &goal, F f)
{
    const std::size_t d = t.dims, nm = t.moves.size();
    std::vector<long long> g(d), e(d);
    for (std::size_t q = 0; q < d; ++q) g[q] = reduce(q, goal[q]);
    const std::uint64_t hg = hash_of(g.data(), d);
    auto distinct = [&](std::initializer_list<int> ms) {
        std::vector<int> js;
        for (int m : ms) js.push_back(t.moves[m].j);
        std::sort(js.begin(), js.end());
        return std::adjacent_find(js.begin(), js.end()) == js.end();
    };
    for (std::size_t a = 0; a < nm; ++a) {
        for (std::size_t q = 0; q < d; ++q) e[q] = reduce(q, t.e(a)[q]);
        if (hash_of(e.data(), d) == hg && f(std::vector<int>{static_cast<int>(a)})) return true;
    }
    for (auto [lo, hi] = pi.find(hg); lo != hi; ++lo)
        if (f(std::vector<int>{lo->a, lo->b})) return true;
    for (std::size_t a = 0; a < nm; ++a) {
        for (std::size_t q = 0; q < d; ++q) e[q] = reduce(q, goal[q] - t.e(a)[q]);
        for (auto [lo, hi] = pi.find(hash_of(e.data(), d)); lo != hi; ++lo)
            if (lo->a > static_cast<int>(a) && distinct({static_cast<int>(a), lo->a, lo->b}) &&
                f(std::vector<int>{static_cast<int>(a), lo->a, lo->b}))
                return true;
    }
    for (const auto &p : pi.v) {
        for (std::size_t q = 0; q < d; ++q) e[q] = reduce(q, goal[q] - t.e(p.a)[q] - t.e(p.b)[q]);
        for (auto [lo, hi] = pi.find(hash_of(e.data(), d)); lo != hi; ++lo)
            if (lo->a > p.a && distinct({p.a, p.b, lo->a, lo->b}) && f(std::vector<int>{p.a, p.b, lo->a, lo->b})) return true;
    }
    return false;
}

struct level_search {
    const bit_problem &bp;
    const std::vector<std::vector<int>> &levels;  // weights by level, the latest first
    std::vector<int> ks;                          // the most units of a move, by level
    long branch;                                  // matches followed per level
    long collect;                                 // of the matches found per level
    long long cap;                                // the most steps beyond the lack a move may change
    long budget;                                  // levels entered, at most
    std::vector<double> best_w;                   // the nearest end so far
    double best_d;
    long matched, judged, entered;

    // What each value and the running sum lack, from the sums in p.
    std::vector<long long> lack(const sums_before &p) const
    {
        const std::size_t nt = bp.want.size();
        std::vector<long long> r(nt + 1);
        for (std::size_t o = 0; o < nt; ++o) r[o] = std::llround((bp.want[o] - p.y0[o]) / p.unit[o]);
        r[nt] = bp.has_running ? std::llround((bp.running - p.run0) / 0x1p-60) : 0;
        return r;
    }

    // The exact sum taken back into its window by moves that alone change
    // no value and not the running sum, the largest first; the distance left.
    double mend_total(std::vector<double> &x, const sums_before &p) const
    {
        std::vector<int> all;
        for (const std::vector<int> &lv : levels) all.insert(all.end(), lv.begin(), lv.end());
        const move_table idle = table_of(bp, x, p, all, 3, true);
        std::vector<std::size_t> order(idle.moves.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        auto dw = [&](std::size_t m) { return std::fabs(idle.moves[m].to - x[idle.moves[m].j]); };
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return dw(a) > dw(b); });
        bit_sums s(bp, x);
        double dd = bit_distance(bp, x, s);
        for (std::size_t m : order) {
            if (dd == 0) break;
            const move &mv = idle.moves[m];
            const double was = x[mv.j];
            bit_sums s2 = s;
            s2.move(bp, mv.j, was, mv.to);
            x[mv.j] = mv.to;
            const double d2 = bit_distance(bp, x, s2);
            if (d2 < dd) dd = d2, s = s2;
            else x[mv.j] = was;
        }
        return dd;
    }

    // Level l onwards from v; true when everything holds.
    bool run(std::size_t l, const std::vector<double> &v)
    {
        if (++entered > budget) return false;
        const sums_before p = prefix(bp, v);
        const std::vector<long long> need = lack(p);
        const std::size_t d = need.size();
        if (std::all_of(need.begin(), need.end(), [](long long x) { return x == 0; })) {
            ++judged;
            std::vector<double> x = v;
            double dd = bit_distance(bp, x, bit_sums(bp, x));
            if (dd > 0) dd = mend_total(x, p);
            if (dd < best_d) best_d = dd, best_w = x;
            return dd == 0;
        }
        if (l >= levels.size()) return false;
        // The weights of the later levels stay; those of the earlier ones
        // set the steps this level has to leave whole.
        std::vector<int> earlier, free_here;
        for (std::size_t m = l + 1; m < levels.size(); ++m)
            for (int j : levels[m])
                if (v[j] == best_start[j]) earlier.push_back(j);
        for (int j : levels[l])
            if (v[j] == best_start[j]) free_here.push_back(j);
        std::vector<long long> step(d, 0);
        if (!earlier.empty()) {
            const move_table et = table_of(bp, v, p, earlier, 3, false);
            for (std::size_t m = 0; m < et.moves.size(); ++m)
                for (std::size_t q = 0; q < d; ++q) step[q] = std::gcd(step[q], std::llabs(et.e(m)[q]));
        }
        const move_table t = table_of(bp, v, p, free_here, ks[l], false);
        auto reduce = [&](std::size_t q, long long x) { return mod_of(x, step[q]); };
        // Moves far larger than the steps left are of no use here.
        move_table small;
        small.dims = t.dims;
        for (std::size_t m = 0; m < t.moves.size(); ++m) {
            bool big = false;
            for (std::size_t q = 0; q < d; ++q) {
                const long long s = step[q] ? step[q] : std::max(1LL, std::llabs(need[q]));
                big = big || std::llabs(t.e(m)[q]) > cap * s + std::llabs(need[q]);
            }
            if (big) continue;
            small.moves.push_back(t.moves[m]);
            small.eff.insert(small.eff.end(), t.e(m), t.e(m) + d);
        }
        const pair_index pi(small, reduce);
        // The matches, the smallest rest (in steps) first.
        std::vector<std::pair<double, std::vector<double>>> found;
        for_each_match(small, pi, reduce, need, [&](const std::vector<int> &ms) {
            std::vector<double> x = v;
            for (int m : ms) x[small.moves[m].j] = small.moves[m].to;
            const sums_before px = prefix(bp, x);
            const std::vector<long long> r = lack(px);
            double size = 0;
            for (std::size_t q = 0; q < d; ++q) {
                if (mod_of(r[q], step[q]) != 0) return false;
                size += step[q] ? std::fabs(static_cast<double>(r[q] / step[q])) : 1e3 * std::fabs(static_cast<double>(r[q]));
            }
            // The windows (values at the samples, the sum of magnitudes)
            // no further out than where the search began.
            if (window_excess(bp, bit_sums(bp, x)) > excess0) return false;
            ++matched;
            found.push_back({size, std::move(x)});
            return static_cast<long>(found.size()) >= collect;
        });
        std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        bool done = false;
        for (std::size_t c = 0; c < found.size() && static_cast<long>(c) < branch && !done && entered < budget; ++c)
            done = run(l + 1, found[c].second);
        return done;
    }
    std::vector<double> best_start;               // the weights the search began with
    long double excess0;                          // and how far out their windows were
};

}  // namespace level_finish_detail

// Level by level: the weights of pool split at the indices `cuts`, in
// descending order (the latest level first, the weights from cuts[0] on);
// ks gives the most units a move of each level takes (one more entry than
// cuts).  At most `branch` matches of each level are followed, moves that
// change a value by more than `cap` of the earlier steps beyond what it
// lacks are left out, and the search stops once it has entered `budget`
// levels (the depth-first search grows with branch^levels).  w changes
// only when everything holds.  Returns a line of report.
inline std::string finish_by_levels(const bit_problem &bp, std::vector<double> &w, const std::vector<int> &pool, const std::vector<int> &cuts,
                                    const std::vector<int> &ks, long branch = 6, long long cap = 4, long budget = 150)
{
    using namespace level_finish_detail;
    std::vector<std::vector<int>> levels(cuts.size() + 1);
    for (int j : pool) {
        std::size_t l = 0;
        while (l < cuts.size() && j < cuts[l]) ++l;
        levels[l].push_back(j);
    }
    const double first = bit_distance(bp, w, bit_sums(bp, w));
    level_search ls{bp, levels, ks, branch, 300, cap, budget, {}, first, 0, 0, 0, w, window_excess(bp, bit_sums(bp, w))};
    ls.run(0, w);
    // Taken only when everything holds.
    const bool met = !ls.best_w.empty() && ls.best_d == 0;
    if (met) w = ls.best_w;
    char line[200];
    std::snprintf(line, sizeof line, "last digits level by level: %.3g -> %s (%ld levels entered, %ld remainders met, %ld ends judged)",
                  first, met ? "0" : "not met, nothing taken", std::min(ls.entered, budget), ls.matched, ls.judged);
    return line;
}

}  // namespace datagen

#endif
