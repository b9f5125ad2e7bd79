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
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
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

// Spacing of the doubles just above |v|: a target's unit in the last place.
inline double ulp_above(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

inline double bit_distance(const bit_problem &bp, const std::vector<double> &w, const bit_sums &sums)
{
    double d = 0;
    for (std::size_t o = 0; o < bp.want.size(); ++o) {
        const double y = output_of(bp, o, w), t = bp.want[o];
        const double ulp = ulp_above(t);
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
            const double ulp = ulp_above(bp.want[o]);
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

// A walk can end where every move that brings an output still off closer
// breaks one that holds.  Outputs added up in other orders share most of
// their partial sums with the one in index order: once the two running sums
// differ by a whole number of units of the coarsest binade they pass
// through, every later term rounds the same way in both, so a move of the
// walk changes both by the same units, and only a move at a step where
// their roundings differ (a sum near the edge of a binade, or before that
// difference settled) moves one without the other.  Such moves mostly
// change a third output as well, which a second move at another such step
// then puts back; a walk that takes one move at a time never passes the
// point between them.
//
// Here every move of the walk's kind (a weight by 1 to 3 units of its last
// digit; paired, two of the same sign and unit in opposite directions) is
// taken once from w, and its effect on every output is recorded in whole
// units of that output's last place, with the sums and windows kept where
// they are.  What the outputs miss (all of it, or one output's share) is
// then looked up among the moves, among pairs of them (the second found by
// the rest the first leaves), and among three and four moves (pairs of a
// chosen set, matched by the rest one move or another pair leaves).  Last,
// where what is missed is a fraction of the unit by which nearly every move
// changes an output, a move that turns that fraction is taken first and a walk
// of `repair_steps` mends the rest.  Each candidate is tried in full
// and kept when bp's distance comes out lower; the search starts again from
// there, at most `rounds` times.  The walk's draws come from `r`.
inline bit_result bit_combine(const bit_problem &bp, std::vector<double> &w, rng &r, int rounds = 6, long repair_steps = 200000)
{
    bit_result res;
    const std::size_t no = bp.want.size();
    bit_problem sums_only = bp;
    sums_only.want.clear(), sums_only.corr.clear(), sums_only.weight.clear(), sums_only.order.clear(), sums_only.from_zero.clear();
    struct move {
        int j, j2;       // j2 < 0: a single move
        double nv, nv2;
    };
    auto apply = [&](const move &m, bit_sums &sm) {
        sm.move(bp, m.j, w[m.j], m.nv), w[m.j] = m.nv;
        if (m.j2 >= 0) sm.move(bp, m.j2, w[m.j2], m.nv2), w[m.j2] = m.nv2;
    };
    // One hash of an effect (a change in units for each output), for the
    // index of single moves and for the sorted sums of two moves.
    auto key = [no](const int *e) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (std::size_t o = 0; o < no; ++o) h = (h ^ static_cast<std::uint64_t>(e[o] + 0x40000000)) * 0x100000001B3ull;
        return h;
    };
    struct vec_hash {
        const decltype(key) &k;
        std::size_t operator()(const std::vector<int> &v) const { return k(v.data()); }
    };
    bit_sums sums(bp, w);
    double cur = bit_distance(bp, w, sums);
    for (int round = 0; round < rounds && cur > 0; ++round) {
        std::vector<double> y(no);
        std::vector<int> need(no);
        for (std::size_t o = 0; o < no; ++o) {
            y[o] = output_of(bp, o, w);
            need[o] = static_cast<int>(std::lround((bp.want[o] - y[o]) / ulp_above(bp.want[o])));
        }
        const double sums_now = bit_distance(sums_only, w, sums);
        // Every move, with its effect on the outputs.
        std::vector<move> moves;
        std::vector<int> effect;
        auto consider = [&](const move &m) {
            const std::vector<double> w_saved = w;
            bit_sums sm = sums;
            apply(m, sm);
            if (bit_distance(sums_only, w, sm) <= sums_now) {
                bool any = false;
                std::vector<int> e(no);
                for (std::size_t o = 0; o < no; ++o) {
                    e[o] = static_cast<int>(std::lround((output_of(bp, o, w) - y[o]) / ulp_above(bp.want[o])));
                    any = any || e[o] != 0;
                }
                if (any) moves.push_back(m), effect.insert(effect.end(), e.begin(), e.end());
            }
            w = w_saved;
        };
        const int na = static_cast<int>(bp.adjustable.size());
        for (int a = 0; a < na; ++a) {
            const int j = bp.adjustable[a];
            const double u = last_unit(w[j]);
            for (int k = -3; k <= 3; ++k) {
                if (k == 0) continue;
                const double nv = round15(w[j] + k * u);
                if (!(nv * w[j] > 0) || !bp.keeps(nv)) continue;
                if (!bp.paired) {
                    consider({j, -1, nv, 0.0});
                    continue;
                }
                for (int b = a + 1; b < na; ++b) {
                    const int j2 = bp.adjustable[b];
                    if ((w[j2] > 0) != (w[j] > 0) || last_unit(w[j2]) != u) continue;
                    const double nv2 = round15(w[j2] - k * u);
                    if (nv2 * w[j2] > 0 && bp.keeps(nv2)) consider({j, j2, nv, nv2});
                }
            }
        }
        const int nm = static_cast<int>(moves.size());
        auto e_of = [&](int m) { return effect.data() + static_cast<std::size_t>(m) * no; };
        std::unordered_map<std::vector<int>, std::vector<int>, vec_hash> by_effect(0, vec_hash{key});
        for (int m = 0; m < nm; ++m) by_effect[std::vector<int>(e_of(m), e_of(m) + no)].push_back(m);
        // The finest change any move makes in each output.
        std::vector<int> finest(no, 0);
        for (int m = 0; m < nm; ++m)
            for (std::size_t o = 0; o < no; ++o) {
                const int x = std::abs(e_of(m)[o]);
                if (x && (!finest[o] || x < finest[o])) finest[o] = x;
            }
        // What to look for: every miss at once, then each output's alone.
        std::vector<std::vector<int>> goals{need};
        for (std::size_t o = 0; o < no; ++o)
            if (need[o] != 0) {
                std::vector<int> g(no, 0);
                g[o] = need[o];
                if (g != need) goals.push_back(g);
            }
        long tried = 0;
        const long max_tries = 200000;
        bool better = false;
        auto try_set = [&](std::initializer_list<int> ms) {
            // Moves on distinct weights only.
            std::vector<int> touched;
            for (int m : ms) {
                touched.push_back(moves[m].j);
                if (moves[m].j2 >= 0) touched.push_back(moves[m].j2);
            }
            std::sort(touched.begin(), touched.end());
            if (std::adjacent_find(touched.begin(), touched.end()) != touched.end()) return false;
            ++tried;
            const std::vector<double> w_saved = w;
            bit_sums sm = sums;
            for (int m : ms) apply(moves[m], sm);
            const double d = bit_distance(bp, w, sm);
            if (d < cur) {
                cur = d, sums = sm;
                return true;
            }
            w = w_saved;
            return false;
        };
        for (const std::vector<int> &g : goals) {
            if (better || tried >= max_tries) break;
            if (auto it = by_effect.find(g); it != by_effect.end())
                for (int m : it->second)
                    if (!better && tried < max_tries) better = try_set({m});
            std::vector<int> rest(no);
            for (int m1 = 0; m1 < nm && !better && tried < max_tries; ++m1) {
                for (std::size_t o = 0; o < no; ++o) rest[o] = g[o] - e_of(m1)[o];
                auto it = by_effect.find(rest);
                if (it == by_effect.end()) continue;
                for (int m2 : it->second)
                    if (m2 > m1 && !better && tried < max_tries) better = try_set({m1, m2});
            }
        }
        // Three and four moves: sums of two moves of a chosen set, sorted by
        // a hash of their effect, looked up by the rest that one move (any)
        // or a second such pair leaves.  The set holds first the moves that
        // change some output by less than a multiple of twice the finest
        // change any move makes there (the only ones that turn what an
        // output misses by a fraction of a coarser binade's unit), then those
        // of the fewest side effects.
        if (!better && tried < max_tries) {
            auto spread = [&](int m) {
                int sp = 0;
                for (std::size_t o = 0; o < no; ++o) sp += std::abs(e_of(m)[o]);
                return sp;
            };
            auto turns = [&](int m) {
                for (std::size_t o = 0; o < no; ++o)
                    if (finest[o] && e_of(m)[o] % (2 * finest[o]) != 0) return true;
                return false;
            };
            std::vector<int> chosen(nm);
            for (int m = 0; m < nm; ++m) chosen[m] = m;
            std::stable_sort(chosen.begin(), chosen.end(), [&](int x, int y) {
                const bool tx = turns(x), ty = turns(y);
                return tx != ty ? tx : spread(x) < spread(y);
            });
            if (chosen.size() > 2000) chosen.resize(2000);
            auto disjoint = [&](int x, int y) {
                const move &p = moves[x], &q = moves[y];
                return p.j != q.j && p.j != q.j2 && (p.j2 < 0 || (p.j2 != q.j && p.j2 != q.j2));
            };
            struct pair_sum { std::uint64_t h; int a, b; };
            std::vector<pair_sum> pairs;
            std::vector<int> e(no);
            for (std::size_t x = 0; x < chosen.size(); ++x)
                for (std::size_t y = x + 1; y < chosen.size(); ++y) {
                    if (!disjoint(chosen[x], chosen[y])) continue;
                    for (std::size_t o = 0; o < no; ++o) e[o] = e_of(chosen[x])[o] + e_of(chosen[y])[o];
                    pairs.push_back({key(e.data()), chosen[x], chosen[y]});
                }
            std::sort(pairs.begin(), pairs.end(), [](const pair_sum &x, const pair_sum &y) { return x.h < y.h; });
            auto matches = [&](std::uint64_t h) {
                return std::equal_range(pairs.begin(), pairs.end(), pair_sum{h, 0, 0},
                                        [](const pair_sum &x, const pair_sum &y) { return x.h < y.h; });
            };
            for (const std::vector<int> &g : goals) {
                if (better || tried >= max_tries) break;
                std::vector<int> rest(no);
                for (int m1 = 0; m1 < nm && !better && tried < max_tries; ++m1) {
                    for (std::size_t o = 0; o < no; ++o) rest[o] = g[o] - e_of(m1)[o];
                    const auto [lo, hi] = matches(key(rest.data()));
                    for (auto it = lo; it != hi && !better && tried < max_tries; ++it)
                        if (disjoint(m1, it->a) && disjoint(m1, it->b)) better = try_set({m1, it->a, it->b});
                }
                for (std::size_t c = 0; c < pairs.size() && !better && tried < max_tries; ++c) {
                    for (std::size_t o = 0; o < no; ++o) rest[o] = g[o] - e_of(pairs[c].a)[o] - e_of(pairs[c].b)[o];
                    const auto [lo, hi] = matches(key(rest.data()));
                    for (auto it = lo; it != hi && !better && tried < max_tries; ++it)
                        if (it->a > pairs[c].a && disjoint(pairs[c].a, it->a) && disjoint(pairs[c].a, it->b) &&
                            disjoint(pairs[c].b, it->a) && disjoint(pairs[c].b, it->b))
                            better = try_set({pairs[c].a, pairs[c].b, it->a, it->b});
                }
            }
        }
        // Still short: where a miss is a fraction of the unit by which nearly
        // every move changes that output (the finest changes come from the
        // few steps whose running sum lies in a finer binade), a move that
        // turns it (its change there not a multiple of twice the finest)
        // comes first, taken whatever it spoils elsewhere; a walk from there
        // repairs the rest with the usual moves, which leave that fraction as
        // it is.  Kept if the whole comes out closer, else undone; the
        // moves that spoil least are tried first.
        if (!better) {
            std::vector<std::pair<double, int>> kicks;
            for (int m = 0; m < nm; ++m) {
                bool turns = false;
                for (std::size_t o = 0; o < no; ++o)
                    if (need[o] != 0 && finest[o] && need[o] % (2 * finest[o]) != 0 && e_of(m)[o] % (2 * finest[o]) != 0)
                        turns = true;
                if (!turns) continue;
                const std::vector<double> w_saved = w;
                bit_sums sm = sums;
                apply(moves[m], sm);
                kicks.push_back({bit_distance(bp, w, sm), m});
                w = w_saved;
            }
            std::stable_sort(kicks.begin(), kicks.end());
            for (std::size_t q = 0; q < kicks.size() && q < 24 && !better; ++q) {
                const std::vector<double> w_saved = w;
                bit_sums sm = sums;
                apply(moves[kicks[q].second], sm);
                bit_problem b2 = bp;
                b2.max_steps = repair_steps;
                const bit_result rep = bit_search(b2, w, r, true);
                res.steps += rep.steps;
                if (rep.distance < cur) {
                    cur = rep.distance, sums = bit_sums(bp, w), better = true;
                } else {
                    w = w_saved;
                }
            }
        }
        res.steps += tried;
        if (!better) break;
    }
    res.distance = cur;
    res.ok = cur == 0;
    return res;
}

}  // namespace datagen

#endif
