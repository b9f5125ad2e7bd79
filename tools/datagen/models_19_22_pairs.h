// Last-digit finish for values whose running sums stay coarser than their
// own binade up to the last terms.  Such a value moves only in whole steps
// of the coarser spacing when any one weight moves, and nearby inputs share
// most of their terms, so no single move (nor single pair) brings one value
// in without taking a neighbour out; what is needed is a combination.
//
// Each free weight's move by k units of its last digit is taken in pairs
// (a weight up by k, another of the same sign and unit down by k), which
// keep the exact sum and the sum of magnitudes.
// A pair is measured with both moves made, in the library's arithmetic, on
// every target (in units of the target's last place) and on the running sum
// of the weights: its effect vector.  (Two moves that each shift a partial
// sum by less than its spacing do not add up: one alone may cross a
// rounding boundary that both together do not.)  The pairs are indexed by
// their effects, and the combination sought is one pair, or two pairs
// meeting in the middle, whose effect is what the targets lack; the two
// add up when their moves shift the sums by whole steps, and where they do
// not, a third pair is sought for what they leave.  Every candidate is
// judged on the walk's own measure before it is taken.
#ifndef KRIGEVAL_DATAGEN_MODELS_19_22_PAIRS_H
#define KRIGEVAL_DATAGEN_MODELS_19_22_PAIRS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "models_19_22_bits.h"
#include "record.h"

namespace datagen {

namespace pair_finish_detail {

// One move of a weight's last digit.
struct move {
    int j, k;
    double to;
};

inline std::uint64_t hash_of(const std::vector<long long> &e)
{
    std::uint64_t h = 1469598103934665603ull;
    for (long long v : e) {
        h ^= static_cast<std::uint64_t>(v);
        h *= 1099511628211ull;
        h ^= h >> 29;
    }
    return h;
}

inline double running_of(const std::vector<double> &w)
{
    double s = 0.0;
    for (double v : w) s = s + v;
    return s;
}

}  // namespace pair_finish_detail

// Moves of the weights in pool by up to max_k units of their last digit,
// combined as described above; at most `rounds` combinations are taken,
// each only if it lowers the walk's distance, and for each shift sought at
// most max_checks candidates are judged.  Returns a line of report.
inline std::string finish_by_combined_pairs(const bit_problem &bp, std::vector<double> &w, const std::vector<int> &pool,
                                            int rounds, int max_k = 4, long max_checks = 5000)
{
    using namespace pair_finish_detail;
    const std::size_t nt = bp.want.size();
    const double fine = 0x1p-60;
    double cur = bit_distance(bp, w, bit_sums(bp, w));
    const double first = cur;
    long checked = 0;
    int taken = 0;
    std::size_t n_pairs = 0;
    for (int round = 0; round < rounds && cur > 0; ++round) {
        const bit_sums sums(bp, w);
        std::vector<double> y0(nt), unit(nt);
        for (std::size_t o = 0; o < nt; ++o) {
            y0[o] = output_of(bp, o, w);
            unit[o] = ulp_above(bp.want[o]);
        }
        const double run0 = running_of(w);
        // What the targets (and the running sum) lack.
        std::vector<long long> need(nt + 1);
        for (std::size_t o = 0; o < nt; ++o) need[o] = std::llround((bp.want[o] - y0[o]) / unit[o]);
        need[nt] = bp.has_running ? std::llround((bp.running - run0) / fine) : 0;

        // Every single move.
        std::vector<move> moves;
        for (int j : pool) {
            const double u = last_unit(w[j]);
            for (int k = -max_k; k <= max_k; ++k) {
                if (k == 0) continue;
                const double nv = round15(w[j] + k * u);
                if (nv * w[j] > 0 && bp.keeps(nv)) moves.push_back({j, k, nv});
            }
        }
        // The pairs that keep the sums, indexed by their effect.
        struct pair_ref {
            std::uint64_t h;
            int a, b;
            std::vector<long long> e;  // its effect
        };
        // A pair's effect is measured with both moves made: two moves that
        // each shift a partial sum by less than its spacing do not add up
        // (one alone may cross a boundary that both together do not).  The
        // sums up to the first of the two are those of the current weights.
        const std::size_t n = w.size();
        std::vector<std::vector<double>> before(nt + 1, std::vector<double>(n + 1));
        for (std::size_t o = 0; o < nt; ++o) {
            double y = bp.beta;
            for (std::size_t i = 0; i < n; ++i) before[o][i] = y, y = bp.corr[o][i] * w[i] + y;
            before[o][n] = y;
        }
        {
            double y = 0.0;
            for (std::size_t i = 0; i < n; ++i) before[nt][i] = y, y = y + w[i];
            before[nt][n] = y;
        }
        std::vector<pair_ref> pairs;
        std::vector<long long> e(nt + 1);
        std::vector<double> vp = w;
        for (std::size_t a = 0; a < moves.size(); ++a)
            for (std::size_t b = 0; b < moves.size(); ++b) {
                const move &ma = moves[a], &mb = moves[b];
                if (ma.j >= mb.j || ma.k != -mb.k || (w[ma.j] > 0) != (w[mb.j] > 0) || last_unit(w[ma.j]) != last_unit(w[mb.j]))
                    continue;
                vp[ma.j] = ma.to, vp[mb.j] = mb.to;
                const std::size_t from = static_cast<std::size_t>(ma.j);
                for (std::size_t o = 0; o < nt; ++o) {
                    double y = before[o][from];
                    const std::vector<double> &c = bp.corr[o];
                    for (std::size_t i = from; i < n; ++i) y = c[i] * vp[i] + y;
                    e[o] = std::llround((y - y0[o]) / unit[o]);
                }
                {
                    double y = before[nt][from];
                    for (std::size_t i = from; i < n; ++i) y = y + vp[i];
                    e[nt] = bp.has_running ? std::llround((y - run0) / fine) : 0;
                }
                vp[ma.j] = w[ma.j], vp[mb.j] = w[mb.j];
                pairs.push_back({hash_of(e), static_cast<int>(a), static_cast<int>(b), e});
            }
        n_pairs = pairs.size();
        std::sort(pairs.begin(), pairs.end(), [](const pair_ref &x, const pair_ref &y) { return x.h < y.h; });

        std::vector<double> best_w;
        double best_d = cur;
        long checks = 0;
        // Judges the moves given, on the walk's measure; v is left with
        // them applied (empty when a weight would move twice).
        std::vector<double> v;
        auto judge = [&](std::initializer_list<int> ms) {
            v = w;
            bit_sums vs = sums;
            for (int m : ms) {
                if (v[moves[m].j] != w[moves[m].j]) return v.clear();  // one weight twice
                vs.move(bp, moves[m].j, w[moves[m].j], moves[m].to);
                v[moves[m].j] = moves[m].to;
            }
            ++checks;
            const double d = bit_distance(bp, v, vs);
            if (d < best_d) best_d = d, best_w = v;
        };
        // What the moves applied in v still leave of the shift sought.
        auto left_of = [&](const std::vector<long long> &target) {
            for (std::size_t o = 0; o < nt; ++o) e[o] = target[o] - std::llround((output_of(bp, o, v) - y0[o]) / unit[o]);
            e[nt] = target[nt] - (bp.has_running ? std::llround((running_of(v) - run0) / fine) : 0);
        };
        auto matching = [&](std::uint64_t h) {
            return std::equal_range(pairs.begin(), pairs.end(), pair_ref{h, 0, 0, {}},
                                    [](const pair_ref &x, const pair_ref &y) { return x.h < y.h; });
        };
        // The shifts sought: everything the targets lack; that with one
        // target left where it is; one target alone, every other value
        // (and the running sum) left where it is.  Each has its own share of
        // the checks, so that a whole that no combination meets does not
        // use them up before the smaller shifts are tried.
        std::vector<std::vector<long long>> wanted{need};
        for (std::size_t o = 0; o < nt; ++o)
            if (need[o] != 0) {
                std::vector<long long> rest = need;
                rest[o] = 0;
                wanted.push_back(rest);
            }
        for (std::size_t o = 0; o < nt; ++o)
            if (need[o] != 0) {
                std::vector<long long> one(nt + 1, 0);
                one[o] = need[o];
                one[nt] = need[nt];
                wanted.push_back(one);
            }
        for (const std::vector<long long> &target : wanted) {
            if (best_d == 0) break;
            checked += checks;
            checks = 0;
            // One pair.
            for (auto [lo, hi] = matching(hash_of(target)); lo != hi && checks < max_checks; ++lo) judge({lo->a, lo->b});
            // Two pairs meeting in the middle.
            for (const pair_ref &p : pairs) {
                if (checks >= max_checks || best_d == 0) break;
                bool still = true;
                const std::vector<long long> &pe = p.e;
                for (std::size_t q = 0; q <= nt; ++q) {
                    e[q] = target[q] - pe[q];
                    still = still && e[q] == target[q];
                }
                if (still) continue;  // a pair that moves nothing: the one-pair case
                for (auto [lo, hi] = matching(hash_of(e)); lo != hi && checks < max_checks && best_d > 0; ++lo) {
                    judge({p.a, p.b, lo->a, lo->b});
                    if (v.empty() || best_d == 0) continue;
                    // The effects did not add up exactly (a move shifted a
                    // later partial sum across a boundary of a coarser
                    // binade): a third pair for what is left.
                    left_of(target);
                    const int a2 = lo->a, b2 = lo->b;
                    for (auto [lo3, hi3] = matching(hash_of(e)); lo3 != hi3 && checks < max_checks && best_d > 0; ++lo3)
                        judge({p.a, p.b, a2, b2, lo3->a, lo3->b});
                }
            }
        }
        checked += checks;
        if (best_w.empty()) break;
        w = std::move(best_w), cur = best_d, ++taken;
    }
    char line[200];
    std::snprintf(line, sizeof line, "combined pairs of last digits: %.3g -> %.3g (%zu pairs indexed, %ld combinations judged, %d taken)",
                  first, cur, n_pairs, checked, taken);
    return line;
}

}  // namespace datagen

#endif
