// Moves of the values under other orders of summation, and the walk over
// equivalent weights that steers them; see models_39_55_orders.h.
#include "models_39_55_orders.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace datagen::m3955 {

namespace {

// For two doubles of one sign, the bit patterns read as integers run in the order of the
// magnitudes, so their difference counts the steps between neighbouring doubles: 1.0 and the next
// double above it give 1.
long long ulps_between(double a, double b)
{
    long long ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    return std::llabs(ia - ib);
}

// Adds the weighted terms onto start, so the trend is the first summand in either direction. With
// fused, each product enters the addition unrounded.
double sum_of(const std::vector<double> &c, const std::vector<double> &w, double start, double wf, bool down, bool fused)
{
    const int n = static_cast<int>(w.size());
    double y = start;
    for (int m = 0; m < n; ++m) {
        const int i = down ? n - 1 - m : m;
        // The scaled weight is rounded before the branch, so this rounding is the same in every
        // order and adds nothing to the moves.
        const double wi = wf * w[i];
        if (fused) {
            y = std::fma(c[i], wi, y);
        } else {
            const double t = c[i] * wi;
            y = t + y;
        }
    }
    return y;
}

// Distance of the moves from the goal: 0 when every order moves some
// value, none beyond the most, and the largest is the most.
long long goal_distance(const std::array<long long, 3> &m, long long most)
{
    // With most = 3, the moves {0, 5, 2} give 100 for the order that moves nothing plus 2 for the
    // excess, 102 in all; {1, 2, 1} gives 1, as its largest move is one short.
    long long d = 0, top = 0;
    for (long long v : m) {
        d += std::max(0LL, v - most);
        if (v == 0) d += 100;
        top = std::max(top, v);
    }
    return d + std::max(0LL, most - top);
}

}  // namespace

// Everything computed here is independent of the weights, so the walk needs it once and
// order_moves only repeats the sums over the samples. rec.beta must hold a constant followed by
// one coefficient per input.
order_factors factors_for_orders(const model_record &rec, const std::vector<std::vector<double>> &inputs)
{
    order_factors f;
    f.weight_factor = 1.0 - rec.evp;
    const int nx = rec.n_x, ns = rec.n_s;
    std::vector<double> d(nx);
    for (const std::vector<double> &x : inputs) {
        std::vector<double> own(ns), down(ns), fused(ns);
        for (int i = 0; i < ns; ++i) {
            for (int k = 0; k < nx; ++k) {
                double v = x[k] - rec.sample(i, k);
                v = std::fabs(v);
                d[k] = std::pow(v, rec.p);
            }
            double a = 0.0, b = 0.0, c = 0.0;
            for (int k = 0; k < nx; ++k) {
                const double t = rec.theta[k] * d[k];
                a = t + a;
                c = std::fma(rec.theta[k], d[k], c);
            }
            // Two terms add to the same double in either direction, so the reversed sum can differ
            // only from three inputs on.
            for (int k = nx - 1; k >= 0; --k) {
                const double t = rec.theta[k] * d[k];
                b = t + b;
            }
            own[i] = std::exp(-a), down[i] = std::exp(-b), fused[i] = std::exp(-c);
        }
        f.own.push_back(own), f.inputs_down.push_back(down), f.fused.push_back(fused);
        f.trend.push_back(trend_of(rec, x.data()));
        double t = rec.beta[0];
        for (int k = 0; k < nx; ++k) t = std::fma(rec.beta[k + 1], x[k], t);
        f.trend_fused.push_back(t);
    }
    return f;
}

// Each entry is the largest move over all inputs, not a total: inputs summed in reverse, samples
// summed in reverse, then fused arithmetic throughout, trend included.
std::array<long long, 3> order_moves(const order_factors &f, const std::vector<double> &w)
{
    std::array<long long, 3> most{0, 0, 0};
    for (std::size_t x = 0; x < f.own.size(); ++x) {
        const double y = sum_of(f.own[x], w, f.trend[x], f.weight_factor, false, false);
        const double other[3] = {sum_of(f.inputs_down[x], w, f.trend[x], f.weight_factor, false, false),
                                 sum_of(f.own[x], w, f.trend[x], f.weight_factor, true, false),
                                 sum_of(f.fused[x], w, f.trend_fused[x], f.weight_factor, false, true)};
        for (int how = 0; how < 3; ++how) most[how] = std::max(most[how], ulps_between(other[how], y));
    }
    return most;
}

// A random walk over pairs of weights moved by opposite units. On entry w must already meet the
// stated values, otherwise it is left untouched and the result is false. A false result after the
// walk still leaves in w the best weights found.
bool steer_order_moves(const bit_problem &bp, const order_factors &f, const order_goal &goal, std::vector<double> &w,
                       std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    bit_sums sums(bp, w);
    if (bit_distance(bp, w, sums) != 0) {
        report.push_back("  other orders of summation: the stated values do not all hold, moves not steered");
        return false;
    }
    // The window excess at the start is the ceiling for the whole walk: a step may lower it but
    // never lift it above this.
    const long double excess = window_excess(bp, sums);
    std::array<long long, 3> m = order_moves(f, w);
    const std::array<long long, 3> start = m;
    long long cur = goal_distance(m, goal.most);
    // The weights whose unit moves change no stated value by more than half
    // a unit in its last place.
    std::vector<int> fine;
    // For a stated value with spacing 2.2e-16 and a weight unit of 1e-15, a correlation of 0.1
    // gives about 0.45 and the weight qualifies; 0.2 gives about 0.9 and it does not. One stated
    // value above the limit is enough to exclude a weight.
    for (int j : bp.adjustable) {
        double worst = 0;
        for (std::size_t o = 0; o < bp.want.size(); ++o)
            worst = std::max(worst, std::fabs(bp.corr[o][j] * last_unit(w[j])) / ulp_above(bp.want[o]));
        if (worst <= 0.5) fine.push_back(j);
    }
    std::unordered_set<double> values(w.begin(), w.end());
    rng r(goal.seed);
    const int nf = static_cast<int>(fine.size());
    long tried = 0, kept = 0, taken = 0, step = 0;
    std::vector<double> best = w;
    long long best_d = cur;
    std::array<long long, 3> best_m = m;
    // Skipped draws count as steps too, so the loop ends even when no pair fits. It does not run
    // at all if the goal is met at the start.
    for (; step < goal.steps && cur > 0 && nf > 1; ++step) {
        const int j = fine[r.below(nf)], j2 = fine[r.below(nf)];
        // Both weights must have the same sign, since opposite moves would otherwise change the
        // sum of the magnitudes.
        if (j == j2 || (w[j] > 0) != (w[j2] > 0)) continue;
        const double u = last_unit(w[j]);
        // Units of different size could not cancel, and the sum of the weights would shift.
        if (last_unit(w[j2]) != u) continue;
        const double k = r.uniform() < 0.5 ? 1.0 : -1.0;
        const double a = w[j], b = w[j2];
        const double na = round15(a + k * u), nb = round15(b - k * u);
        if (!(na * a > 0) || !(nb * b > 0) || !bp.keeps(na) || !bp.keeps(nb)) continue;
        // The same change of both doubles, exactly: the exact sum and the
        // sum of the magnitudes stay.
        if (static_cast<__float128>(na) - static_cast<__float128>(a) != static_cast<__float128>(b) - static_cast<__float128>(nb))
            continue;
        // A new weight may not coincide with a value already among the weights.
        if (values.count(na) || values.count(nb)) continue;
        ++tried;
        // The sums are updated in place for the trial, so a copy is kept and put back on
        // rejection, together with both weights.
        const bit_sums saved = sums;
        sums.move(bp, j, a, na), w[j] = na;
        sums.move(bp, j2, b, nb), w[j2] = nb;
        // This check comes before order_moves, which runs through all samples several times for
        // each input and is spent only on pairs that keep the stated values.
        if (bit_distance(bp, w, sums) != 0 || window_excess(bp, sums) > excess) {
            w[j] = a, w[j2] = b, sums = saved;
            continue;
        }
        ++kept;
        const std::array<long long, 3> m2 = order_moves(f, w);
        const long long d = goal_distance(m2, goal.most);
        // Sideways moves are taken, and now and then a worse one, so that
        // the walk wanders among equivalent weights.
        if (d <= cur || r.uniform() < 0.05) {
            // The set follows accepted moves only, as a rejected pair never entered it.
            values.erase(a), values.erase(b), values.insert(na), values.insert(nb);
            cur = d, m = m2, ++taken;
            if (d < best_d) best_d = d, best = w, best_m = m;
        } else {
            w[j] = a, w[j2] = b, sums = saved;
        }
    }
    // The walk may end on a worse point than it passed: the best it passed.
    w = best, m = best_m;
    char line[260];
    std::snprintf(line, sizeof line,
                  "  other orders of summation: moves %lld, %lld, %lld -> %lld, %lld, %lld units (goal %lld) over %zu fine "
                  "weights, %ld pairs tried, %ld keep every stated value, %ld taken, %.1f s",
                  start[0], start[1], start[2], m[0], m[1], m[2], goal.most, fine.size(), tried, kept, taken,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    report.push_back(line);
    return best_d == 0;
}

}  // namespace datagen::m3955
