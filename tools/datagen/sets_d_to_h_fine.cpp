// Annealing over the fine block of sample set D (see sets_d_to_h_fine.h).
// Cells that must hold one value (the column groups of every fine sample)
// move together as one unit; columns that stay within 0.001 of each other
// are held so by every move.  Every statistic of the cost is kept up to
// date cell by cell.
#include "sets_d_to_h_fine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "datagen.h"
#include "problem/objective_coefficients.h"
#include "record.h"
#include "sets_d_to_h_facts.h"
#include "sets_d_to_h_search.h"

namespace datagen::dh {

namespace {

constexpr int NF = 10, NX = 124, NV = 4201;
// Positions in fine_d of samples the facts name.
constexpr int F4 = 0, F9 = 1, F11 = 2, F13 = 3, F21 = 5, F24 = 6, F53 = 8, F207 = 9;

// Distinct values of each fine row (D13, outside H, has none stated).
const int row_distinct_target[NF] = {92, 91, 97, -1, 95, 90, 97, 95, 100, 94};
// Columns whose values in H's nine fine samples are stated: distinct values
// off the grid and values off the grid.
struct h_column {
    int k, distinct_off, off;
};
const h_column h_columns[] = {{10, 9, 9}, {15, 3, 3}, {21, 6, 8},  {37, 3, 3},  {63, 8, 9},
                              {112, 1, 1}, {116, 8, 8}, {117, 4, 4}, {122, 3, 4}, {124, 8, 8}};
// Columns of H by the number of values they hold off the grid.
const int h_off_histogram[10] = {0, 1, 0, 6, 4, 3, 2, 3, 30, 75};

// Columns within 0.001 of one another in every fine sample.
const std::vector<std::vector<int>> near_classes = {
    {11, 45, 54, 56, 74, 75}, {12, 13, 16, 23, 26, 46, 65, 84, 105}, {33, 81}};

bool off_grid(long x) { return x % 50 != 0; }

// Columns whose counts of values at a bound are stated for D or for a set
// drawn from it: the fine samples keep their bounds there.
bool counted_bound(int k)
{
    static const int cols[] = {10, 11, 15, 17, 18, 21, 37, 63, 112, 116, 117, 122, 124};
    return std::find(std::begin(cols), std::end(cols), k + 1) != std::end(cols);
}

struct column_stats {
    int off_d = 0, off_h = 0, dist_d = 0, dist_h = 0, two_d = 0, two_h = 0, ext21 = 0;
    long span_h = 0, sum_d = 0, sum_h = 0;
    int missing_bound = 0, gap_h = 0, on01_d = 0, whole_h = 0, one_h = 0, two_grid_h = 0;
    double sd = 0, cost = 0;
};

struct fine_state {
    fine_rows &v;
    const fine_mask &fixed;
    long lo[NX], hi[NX];
    int n_target[NX];
    int h_dist_t[NX], h_off_t[NX];
    // Units: per row, groups of columns holding one value.
    std::vector<std::vector<std::vector<int>>> units;  // [row][unit] -> columns
    std::vector<std::vector<bool>> unit_free;
    int unit_of[NF][NX];
    int class_of[NX];
    // Statistics.
    column_stats cs[NX];
    double col_cost = 0, sd_sum = 0;
    long two_d = 0, two_h = 0, ext21 = 0, sum_d = 0, sum_h = 0;
    int hist_h[11] = {}, full_d = 0, bound_missing = 0;
    bool needs_lo[NX] = {}, needs_hi[NX] = {};
    int gap_hist[13] = {}, gap_target[NX] = {};
    std::vector<int> g_d, g_h;
    int dist_g_d = 0, dist_g_h = 0;
    std::vector<std::vector<int>> row_hist;
    int row_dist[NF] = {}, row_off[NF] = {};
    int diff[NF][NF] = {};
    long sq[NF][NF] = {};
    int row_off_target[NF];
    long want_sum_d = 0, want_sum_h = 0;
    // Values on the 0.1 grid (all ten), whole, one-decimal and grid
    // two-decimal values (H's nine): kept at their counts at the start.
    long forms[4] = {}, want_forms[4] = {};
    // The objective at each fine sample, which lies in [239.075, 251.395].
    double obj[NF] = {};
    double objective_cost() const
    {
        double c = 0;
        for (int r = 0; r < NF; ++r) {
            const double miss = std::max(239.1 - obj[r], obj[r] - 251.37);
            if (miss > 0) c += 1.0 + 4.0 * miss;
        }
        return c;
    }

    fine_state(fine_rows &vv, const fine_mask &ff) : v(vv), fixed(ff) {}

    column_stats column(int k) const
    {
        column_stats c;
        long xs[NF];
        long mn = 1L << 40, mx = -1, mnh = 1L << 40, mxh = -1;
        const double w = static_cast<double>(hi[k] - lo[k]);
        double s1 = 0, s2 = 0;
        for (int r = 0; r < NF; ++r) {
            const long x = v[r][k];
            xs[r] = x;
            mn = std::min(mn, x), mx = std::max(mx, x);
            const double p = static_cast<double>(x - lo[k]) / w;
            s1 += p, s2 += p * p;
            c.sum_d += x;
            c.on01_d += x % 100 == 0;
            if (r != F13) c.whole_h += x % 1000 == 0, c.one_h += x % 1000 != 0 && x % 100 == 0, c.two_grid_h += x % 100 != 0 && x % 50 == 0;
            if (off_grid(x)) ++c.off_d, c.two_d += x % 10 == 0;
            if (r != F13) {
                mnh = std::min(mnh, x), mxh = std::max(mxh, x);
                c.sum_h += x;
                if (off_grid(x)) ++c.off_h, c.two_h += x % 10 == 0;
            }
        }
        c.ext21 = xs[F21] == mn || xs[F21] == mx;
        c.missing_bound = (needs_lo[k] && mn != lo[k]) + (needs_hi[k] && mx != hi[k]);
        c.span_h = mxh - mnh;
        const double mean = s1 / NF;
        c.sd = std::sqrt(std::max(0.0, s2 / NF - mean * mean));
        // Distinct values off the grid, over all ten and over H's nine.
        for (int r = 0; r < NF; ++r) {
            if (!off_grid(xs[r])) continue;
            bool seen = false, seen_h = false;
            for (int q = 0; q < r; ++q)
                if (xs[q] == xs[r]) {
                    seen = true;
                    if (q != F13) seen_h = true;
                }
            if (!seen) ++c.dist_d;
            if (r != F13 && !seen_h) ++c.dist_h;
        }
        // Smallest gap between distinct values of H's column (every level
        // is held by grid samples too).
        long gap = 50;
        for (int r = 0; r < NF; ++r) {
            if (r == F13 || !off_grid(xs[r])) continue;
            const long m = xs[r] % 50;
            gap = std::min(gap, std::min(m, 50 - m));
            for (int q = 0; q < NF; ++q)
                if (q != F13 && q != r && off_grid(xs[q]) && xs[q] != xs[r]) gap = std::min(gap, std::labs(xs[q] - xs[r]));
        }
        c.gap_h = static_cast<int>(std::min(gap, 12L));
        double cost = std::abs(c.dist_d - n_target[k]);
        if (gap_target[k] > 0) cost += std::abs(c.gap_h - gap_target[k]);
        if (k == 111) cost += std::abs(c.off_d - 1);
        if (h_dist_t[k] >= 0) cost += std::abs(c.dist_h - h_dist_t[k]) + std::abs(c.off_h - h_off_t[k]);
        if (c.span_h > 640) cost += 0.05 * static_cast<double>(c.span_h - 640);
        c.cost = cost;
        return c;
    }

    void add_column(int k, int sign)
    {
        const column_stats &c = cs[k];
        col_cost += sign * c.cost;
        sd_sum += sign * c.sd;
        two_d += sign * c.two_d, two_h += sign * c.two_h, ext21 += sign * c.ext21;
        sum_d += sign * c.sum_d, sum_h += sign * c.sum_h;
        hist_h[c.off_h] += sign;
        full_d += sign * (c.off_d == 10);
        bound_missing += sign * c.missing_bound;
        gap_hist[c.gap_h] += sign;
        forms[0] += sign * c.on01_d, forms[1] += sign * c.whole_h, forms[2] += sign * c.one_h, forms[3] += sign * c.two_grid_h;
    }

    void count_value(int r, long x, int sign)
    {
        std::vector<int> &h = row_hist[static_cast<std::size_t>(r)];
        if (sign > 0 && h[static_cast<std::size_t>(x)]++ == 0) ++row_dist[r];
        if (sign < 0 && --h[static_cast<std::size_t>(x)] == 0) --row_dist[r];
        if (!off_grid(x)) return;
        row_off[r] += sign;
        if (sign > 0 && g_d[static_cast<std::size_t>(x)]++ == 0) ++dist_g_d;
        if (sign < 0 && --g_d[static_cast<std::size_t>(x)] == 0) --dist_g_d;
        if (r == F13) return;
        if (sign > 0 && g_h[static_cast<std::size_t>(x)]++ == 0) ++dist_g_h;
        if (sign < 0 && --g_h[static_cast<std::size_t>(x)] == 0) --dist_g_h;
    }

    void init()
    {
        for (int k = 0; k < NX; ++k) {
            lo[k] = lower_thousandths(k + 1), hi[k] = upper_thousandths(k + 1);
            n_target[k] = d_distinct_per_input[static_cast<std::size_t>(k)] - static_cast<int>((hi[k] - lo[k]) / 50 + 1);
            h_dist_t[k] = h_off_t[k] = -1;
            class_of[k] = -1;
        }
        gap_target[54] = 7, gap_target[61] = 9, gap_target[14] = 11;
        for (int k : lower_fine_vars) needs_lo[k - 1] = true;
        for (int k : upper_fine_vars) needs_hi[k - 1] = true;
        for (const h_column &hc : h_columns) h_dist_t[hc.k - 1] = hc.distinct_off, h_off_t[hc.k - 1] = hc.off;
        for (std::size_t c = 0; c < near_classes.size(); ++c)
            for (int k : near_classes[c]) class_of[k - 1] = static_cast<int>(c);
        for (int r = 0; r < NF; ++r) row_off_target[r] = fine_counts[static_cast<std::size_t>(r)][0];
        // Units of every row.
        units.assign(NF, {});
        unit_free.assign(NF, {});
        for (int r = 0; r < NF; ++r) {
            std::vector<std::vector<int>> groups;
            for (const auto &g : fine_groups) groups.push_back(g);
            auto merge = [&](int a, int b) {
                int ga = -1, gb = -1;
                for (std::size_t q = 0; q < groups.size(); ++q) {
                    if (std::find(groups[q].begin(), groups[q].end(), a) != groups[q].end()) ga = static_cast<int>(q);
                    if (std::find(groups[q].begin(), groups[q].end(), b) != groups[q].end()) gb = static_cast<int>(q);
                }
                if (ga < 0) groups.push_back({a}), ga = static_cast<int>(groups.size()) - 1;
                if (gb < 0) groups.push_back({b}), gb = static_cast<int>(groups.size()) - 1;
                if (ga == gb) return;
                groups[static_cast<std::size_t>(ga)].insert(groups[static_cast<std::size_t>(ga)].end(),
                                                            groups[static_cast<std::size_t>(gb)].begin(),
                                                            groups[static_cast<std::size_t>(gb)].end());
                groups.erase(groups.begin() + gb);
            };
            // The groups of inputs 12 and 16, and of 54 and 74, share one
            // value in every fine sample but sample 9, where they differ by
            // 0.001; so do 11 and 54 where the sample's layout says so.
            if (r != F9) merge(12, 16), merge(54, 74);
            if (fine_plans[static_cast<std::size_t>(r)].shared_11) merge(11, 54);
            std::vector<bool> in_group(NX, false);
            for (const auto &g : groups)
                for (int k : g) in_group[k - 1] = true;
            for (int k = 1; k <= NX; ++k)
                if (!in_group[k - 1]) groups.push_back({k});
            for (auto &g : groups) {
                std::vector<int> cols;
                for (int k : g) cols.push_back(k - 1);
                std::sort(cols.begin(), cols.end());
                bool free = true;
                long anchor = v[r][cols[0]];
                for (int k : cols)
                    if (fixed[r][k]) free = false, anchor = v[r][k];
                for (int k : cols) {
                    v[r][k] = anchor;
                    unit_of[r][k] = static_cast<int>(units[r].size());
                }
                units[r].push_back(cols);
                unit_free[r].push_back(free);
            }
            // Near classes: every unit of a class at the class's anchor
            // (sample 9: the second groups one above the first).
            for (const auto &cl : near_classes) {
                long anchor = v[r][cl[0] - 1];
                for (int k : cl)
                    if (fixed[r][k - 1]) anchor = v[r][k - 1];
                for (int k : cl) {
                    const int u = unit_of[r][k - 1];
                    if (!unit_free[r][static_cast<std::size_t>(u)]) continue;
                    for (int c : units[r][static_cast<std::size_t>(u)]) v[r][c] = anchor;
                }
            }
            if (r == F9)
                for (auto [a, b] : {std::pair<int, int>{12, 16}, {54, 74}}) {
                    const int u = unit_of[r][b - 1];
                    long x = v[r][a - 1] + 1;
                    if (!off_grid(x)) x = v[r][a - 1] - 1;
                    if (unit_free[r][static_cast<std::size_t>(u)])
                        for (int c : units[r][static_cast<std::size_t>(u)]) v[r][c] = x;
                }
        }
        // Statistics.
        g_d.assign(NV, 0), g_h.assign(NV, 0);
        row_hist.assign(NF, std::vector<int>(NV, 0));
        for (int r = 0; r < NF; ++r)
            for (int k = 0; k < NX; ++k) count_value(r, v[r][k], +1);
        for (int k = 0; k < NX; ++k) cs[k] = column(k), add_column(k, +1);
        for (int r = 0; r < NF; ++r) {
            obj[r] = 0;
            for (int k = 0; k < NX; ++k) obj[r] += krigeval::objective_coefficients[k] * static_cast<double>(v[r][k]) / 1000.0;
        }
        for (int a = 0; a < NF; ++a)
            for (int b = 0; b < NF; ++b) {
                diff[a][b] = 0, sq[a][b] = 0;
                for (int k = 0; k < NX; ++k) diff[a][b] += v[a][k] != v[b][k], sq[a][b] += (v[a][k] - v[b][k]) * (v[a][k] - v[b][k]);
            }
    }

    // Sets one cell and brings every statistic along.
    void set(int r, int k, long x)
    {
        const long old = v[r][k];
        if (old == x) return;
        add_column(k, -1);
        count_value(r, old, -1);
        for (int s = 0; s < NF; ++s) {
            if (s == r) continue;
            const long y = v[s][k];
            const int dd = (x != y) - (old != y);
            const long dq = (x - y) * (x - y) - (old - y) * (old - y);
            diff[r][s] += dd, diff[s][r] += dd, sq[r][s] += dq, sq[s][r] += dq;
        }
        v[r][k] = x;
        obj[r] += krigeval::objective_coefficients[k] * static_cast<double>(x - old) / 1000.0;
        count_value(r, x, +1);
        cs[k] = column(k);
        add_column(k, +1);
    }


    double pair_cost() const
    {
        double c = 0;
        for (int a = 0; a < NF; ++a)
            for (int b = a + 1; b < NF; ++b) {
                const bool h = a != F13 && b != F13;
                if (a == F24 && b == F207) c += 2.0 * std::abs(diff[a][b] - 76);
                else if (h && diff[a][b] < 103) c += 103 - diff[a][b];
                const double q = static_cast<double>(sq[a][b]);
                if (a == F11 && b == F53) c += std::max(0.0, std::fabs(q - 19572.0) - 8.0) / 20.0;
                else if (q < 26000.0) c += (26000.0 - q) / 200.0;
                if (a == F21 && b == F53) c += std::max(0.0, std::fabs(q - 6232512.0) - 120.0) / 500.0;
                else if (q > 6200000.0) c += (q - 6200000.0) / 2000.0;
            }
        return c;
    }

    double total() const
    {
        double c = col_cost;
        c += std::abs(dist_g_d - 653) + std::abs(dist_g_h - 612);
        c += std::abs(two_d - 94) + std::abs(two_h - 88);
        c += 3.0 * std::abs(ext21 - 109);
        c += 20000.0 * std::max(0.0, std::fabs(sd_sum / NX - 0.04) - 0.001);
        c += 0.2 * static_cast<double>(std::labs(sum_d - want_sum_d) + std::labs(sum_h - want_sum_h));
        for (int q = 0; q < 4; ++q) c += static_cast<double>(std::labs(forms[q] - want_forms[q]));
        for (int r = 0; r < NF; ++r) {
            if (row_distinct_target[r] >= 0) c += std::abs(row_dist[r] - row_distinct_target[r]);
            c += 3.0 * std::abs(row_off[r] - row_off_target[r]);
        }
        for (int j = 0; j <= 10; ++j) c += std::abs(hist_h[j] - (j < 10 ? h_off_histogram[j] : 0));
        c += 0.5 * std::abs(full_d - 74) + 10.0 * bound_missing;
        static const int gap_want[13] = {0, 58, 29, 10, 5, 9, 10, 1, 0, 1, 0, 1, 0};
        for (int j = 0; j < 13; ++j) c += 0.5 * std::abs(gap_hist[j] - gap_want[j]);
        c += pair_cost();
        c += objective_cost();
        return c;
    }

    // Whether value x suits cell (r, k) of a free unit.
    bool cell_ok(int r, int k, long x) const
    {
        if (x <= lo[k] || x >= hi[k]) return false;
        if (k == 66 && (x < 2332 || x > 2423)) return false;
        if (k != 118 && x >= v[r][118]) return false;
        if (r == F4 && k != 39 && x <= 714) return false;
        return true;
    }

    // Spread of a near class in row r if unit u took x.
    bool classes_ok(int r, int u, long x) const
    {
        const std::vector<int> &cols = units[r][static_cast<std::size_t>(u)];
        for (int c : cols) {
            const int cl = class_of[c];
            if (cl < 0) continue;
            long mn = x, mx = x;
            for (int k : near_classes[static_cast<std::size_t>(cl)]) {
                const long y = unit_of[r][k - 1] == u ? x : v[r][k - 1];
                mn = std::min(mn, y), mx = std::max(mx, y);
            }
            if (mx - mn > 1) return false;
        }
        if (r == F9) {
            auto val = [&](int k) { return unit_of[r][k - 1] == u ? x : v[r][k - 1]; };
            if (std::labs(val(12) - val(16)) != 1 || std::labs(val(54) - val(74)) != 1) return false;
        }
        return true;
    }
};

// A start that has the block's shape: nine samples close together around
// one centre per column (next to the bound in columns where some of them
// sit at it), and sample 21 away from them by about a seventh of the range.
void place_cluster(fine_rows &v, const fine_mask &fixed, rng &r)
{
    for (int k = 0; k < NX; ++k) {
        const long lo = lower_thousandths(k + 1), hi = upper_thousandths(k + 1), w = hi - lo;
        // The centre: the mean of the stated values of the nine where there
        // are any, else of their drawn values.
        long centre = 0, stated = 0;
        int n = 0, n_stated = 0, at_lo = 0, at_hi = 0;
        for (int f = 0; f < NF; ++f) {
            if (f == F21) continue;
            if (fixed[f][k] || v[f][k] == lo || v[f][k] == hi) {
                at_lo += v[f][k] == lo, at_hi += v[f][k] == hi;
                if (v[f][k] != lo && v[f][k] != hi ) stated += v[f][k], ++n_stated;
            } else {
                centre += v[f][k], ++n;
            }
        }
        if (n == 0) continue;
        centre = n_stated > 0 ? stated / n_stated : centre / n;
        if (at_lo > 0) centre = lo + 6;
        if (at_hi > 0) centre = hi - 6;
        centre = std::clamp(centre, lo + 3, hi - 3);
        if (k == 66) centre = std::clamp(centre, 2340L, 2415L);
        for (int f = 0; f < NF; ++f) {
            if (f == F21 || fixed[f][k] || v[f][k] == lo || v[f][k] == hi) continue;
            long x = centre + std::lround(5.0 * r.normal());
            if (at_lo > 0) x = lo + 1 + r.below(9);
            if (at_hi > 0) x = hi - 1 - r.below(9);
            v[f][k] = std::clamp(x, lo + 1, hi - 1);
        }
        if (!fixed[F21][k] && v[F21][k] != lo && v[F21][k] != hi) {
            const long d = std::lround(0.13 * static_cast<double>(w) * (0.1 + 1.8 * r.uniform()));
            long x = r.uniform() < 0.5 ? centre - d : centre + d;
            if (x <= lo || x >= hi) x = 2 * centre - x;
            v[F21][k] = std::clamp(x, lo + 1, hi - 1);
        }
    }
    // The limits every free value keeps: input 67 within 2.332..2.423, each
    // sample's largest value at input 119, sample 4's smallest at input 40.
    for (int f = 0; f < NF; ++f)
        for (int k = 0; k < NX; ++k) {
            if (fixed[f][k]) continue;
            long &x = v[f][k];
            if (x == lower_thousandths(k + 1) || x == upper_thousandths(k + 1)) continue;
            if (k == 66) x = std::clamp(x, 2332L, 2423L);
            if (k != 118 && x >= v[f][118]) x = v[f][118] - 3 - r.below(20);
            if (f == F4 && k != 39 && x <= 714) x = 715 + r.below(10);
        }
}

// Moves the block's objective toward its range before the annealing: whole
// columns, all ten values off the grid and free, stepped by 0.05 (which
// keeps every value's residue, so its form and distance from the grid), a
// column of a large objective coefficient one way and one of a small
// coefficient the other, so that every column sum but theirs and the
// block's sums stay.  Columns of a shared-value group or a near class stay.
void shift_toward_objective(fine_rows &v, const fine_mask &fixed)
{
    std::vector<bool> bundled(NX, false);
    for (const auto &g : fine_groups)
        for (int k : g) bundled[static_cast<std::size_t>(k - 1)] = true;
    for (const auto &cl : near_classes)
        for (int k : cl) bundled[static_cast<std::size_t>(k - 1)] = true;
    for (int k : {11, 12, 16, 54, 74, 119}) bundled[static_cast<std::size_t>(k - 1)] = true;
    std::vector<int> cols;
    for (int k = 0; k < NX; ++k) {
        if (bundled[static_cast<std::size_t>(k)] || k == 66) continue;
        bool ok = true;
        for (int f = 0; f < NF; ++f) ok = ok && !fixed[f][k] && off_grid(v[f][k]);
        if (ok) cols.push_back(k);
    }
    std::sort(cols.begin(), cols.end(), [](int a, int b) {
        return krigeval::objective_coefficients[a] > krigeval::objective_coefficients[b] ||
               (krigeval::objective_coefficients[a] == krigeval::objective_coefficients[b] && a < b);
    });
    auto objective = [&](int f) {
        double o = 0;
        for (int k = 0; k < NX; ++k) o += krigeval::objective_coefficients[k] * static_cast<double>(v[f][k]) / 1000.0;
        return o;
    };
    // Whether every value of column k can move by d and stay inside the
    // range and below the row's largest value.
    auto can = [&](int k, long d) {
        for (int f = 0; f < NF; ++f) {
            const long x = v[f][k] + d;
            if (x <= lower_thousandths(k + 1) || x >= upper_thousandths(k + 1) || x >= v[f][118]) return false;
            if (f == F4 && x <= 714) return false;
        }
        return true;
    };
    const double target = 246.0;
    // No column moves by more than 0.15.
    std::vector<int> moved(NX, 0);
    for (int step = 0; step < 400; ++step) {
        double mean = 0;
        for (int f = 0; f < NF; ++f) mean += objective(f);
        mean /= NF;
        const bool down = mean > target + 1.0, up = mean < target - 1.0;
        if (!down && !up) break;
        // a: the column of largest coefficient that can step (down when the
        // objective is too high), b: that of smallest coefficient that can
        // step the other way.
        int a = -1, b = -1;
        for (int k : cols)
            if (moved[static_cast<std::size_t>(k)] < 3 && can(k, down ? -50 : 50)) {
                a = k;
                break;
            }
        for (auto it = cols.rbegin(); it != cols.rend(); ++it)
            if (*it != a && moved[static_cast<std::size_t>(*it)] < 3 && can(*it, down ? 50 : -50)) {
                b = *it;
                break;
            }
        if (a < 0 || b < 0 || krigeval::objective_coefficients[a] <= krigeval::objective_coefficients[b]) break;
        for (int f = 0; f < NF; ++f) v[f][a] += down ? -50 : 50, v[f][b] += down ? 50 : -50;
        ++moved[static_cast<std::size_t>(a)], ++moved[static_cast<std::size_t>(b)];
    }
}

}  // namespace

double tune_fine_block(fine_rows &v, const fine_mask &fixed, long sum_d, long sum_h, std::uint64_t seed,
                       long iterations)
{
    rng r(seed);
    fine_state st(v, fixed);
    st.want_sum_d = sum_d, st.want_sum_h = sum_h;
    {
        // The counts of value forms before the pass.
        fine_rows copy = v;
        fine_state before(copy, fixed);
        before.init();
        for (int q = 0; q < 4; ++q) st.want_forms[q] = before.forms[q];
    }
    place_cluster(v, fixed, r);
    shift_toward_objective(v, fixed);
    st.init();
    double cost = st.total();
    std::printf("set D fine block: cost %.3f at the start (columns %.1f, spread %.4f, pairs %.2f, sample 21 extreme in %ld)\n",
                cost, st.col_cost, st.sd_sum / NX, st.pair_cost(), st.ext21);
    std::vector<std::pair<int, int>> free_units;
    for (int f = 0; f < NF; ++f)
        for (std::size_t u = 0; u < st.units[f].size(); ++u)
            if (st.unit_free[f][u]) free_units.push_back({f, static_cast<int>(u)});
    const double t0 = 0.6, t1 = 0.02;
    // The move just made is kept when it lowers the cost, or by the chance
    // the annealing gives it at this temperature; otherwise the caller
    // undoes it.
    auto kept = [&](double temp) { return annealing_keeps(cost, st.total(), temp, r); };
    // Units u (columns ca, at a) and u2 (cb, at b) of row f moved to na and
    // nb together, where the classes and cells allow each, and kept as
    // `kept` decides.
    auto move_pair = [&](int f, int u, const std::vector<int> &ca, long a, long na, int u2, const std::vector<int> &cb, long b,
                         long nb, double temp) {
        bool ok = st.classes_ok(f, u, na);
        for (int c : ca) ok = ok && st.cell_ok(f, c, na);
        if (!ok) return;
        for (int c : ca) st.set(f, c, na);
        bool ok2 = st.classes_ok(f, u2, nb);
        for (int c : cb) ok2 = ok2 && st.cell_ok(f, c, nb);
        if (!ok2) {
            for (int c : ca) st.set(f, c, a);
            return;
        }
        for (int c : cb) st.set(f, c, nb);
        if (!kept(temp)) {
            for (int c : cb) st.set(f, c, b);
            for (int c : ca) st.set(f, c, a);
        }
    };
    for (long it = 0; it < iterations && cost > 0; ++it) {
        const double temp = t0 * std::pow(t1 / t0, static_cast<double>(it) / static_cast<double>(iterations));
        const auto [f, u] = free_units[static_cast<std::size_t>(r.below(static_cast<int>(free_units.size())))];
        if (r.uniform() < 0.03) {
            // A bound of the row moved to another column where fine
            // samples may sit at that bound (the row keeps its counts).
            const std::vector<int> &cols_a = st.units[f][static_cast<std::size_t>(u)];
            const int ka = cols_a[0];
            const bool at_lo = v[f][ka] == st.lo[ka], at_hi = v[f][ka] == st.hi[ka];
            if (!at_lo && !at_hi) continue;
            const std::vector<int> &cand = at_lo ? lower_fine_vars : upper_fine_vars;
            const int kb = cand[static_cast<std::size_t>(r.below(static_cast<int>(cand.size())))] - 1;
            const int u2 = st.unit_of[f][kb];
            if (u2 == u || !st.unit_free[f][static_cast<std::size_t>(u2)]) continue;
            const std::vector<int> &cols_b = st.units[f][static_cast<std::size_t>(u2)];
            if (cols_b.size() != cols_a.size() || st.class_of[kb] >= 0) continue;
            bool counted = false;
            for (int c : cols_a) counted = counted || counted_bound(c);
            for (int c : cols_b) counted = counted || counted_bound(c);
            if (counted) continue;
            if (v[f][kb] == st.lo[kb] || v[f][kb] == st.hi[kb]) continue;
            const long b_old = v[f][kb];
            const long b_new = at_lo ? st.lo[kb] : st.hi[kb];
            const long a_new = at_lo ? st.lo[ka] + 1 + r.below(12) : st.hi[ka] - 1 - r.below(12);
            bool ok = true;
            for (int c : cols_a) ok = ok && st.cell_ok(f, c, a_new);
            for (int c : cols_b) ok = ok && (c == 118 || b_new < v[f][118]);
            if (!ok || !off_grid(a_new)) continue;
            for (int c : cols_a) st.set(f, c, a_new);
            for (int c : cols_b) st.set(f, c, b_new);
            if (!kept(temp)) {
                for (int c : cols_b) st.set(f, c, b_old);
                for (int c : cols_a) st.set(f, c, at_lo ? st.lo[ka] : st.hi[ka]);
            }
            continue;
        }
        if (r.uniform() < 0.15) {
            // Two units of the row of one size moved by one step in opposite
            // directions, which keeps the row's sum.
            const int u2 = r.below(static_cast<int>(st.units[f].size()));
            if (u2 == u || !st.unit_free[f][static_cast<std::size_t>(u2)]) continue;
            const std::vector<int> &ca = st.units[f][static_cast<std::size_t>(u)], &cb = st.units[f][static_cast<std::size_t>(u2)];
            if (ca.size() != cb.size()) continue;
            const long a = v[f][ca[0]], b = v[f][cb[0]];
            if (a == st.lo[ca[0]] || a == st.hi[ca[0]] || b == st.lo[cb[0]] || b == st.hi[cb[0]]) continue;
            // Mostly in the direction that brings the row's objective into
            // its range.
            long dir = r.uniform() < 0.5 ? -1 : 1;
            double ca_sum = 0;
            for (int c : ca) ca_sum += krigeval::objective_coefficients[c];
            for (int c : cb) ca_sum -= krigeval::objective_coefficients[c];
            if (r.uniform() < 0.8 && (st.obj[f] > 251.3 || st.obj[f] < 239.2)) dir = (st.obj[f] > 251.3) == (ca_sum > 0) ? -1 : 1;
            const long step = dir * (1 + r.below(6));
            const long na = a + step, nb = b - step;
            if (off_grid(na) != off_grid(a) || off_grid(nb) != off_grid(b)) continue;
            move_pair(f, u, ca, a, na, u2, cb, b, nb, temp);
            continue;
        }
        if (r.uniform() < 0.1) {
            // One unit of the row onto the grid and another off it, so the
            // row keeps its count of values off the grid.
            const int u2 = r.below(static_cast<int>(st.units[f].size()));
            if (u2 == u || !st.unit_free[f][static_cast<std::size_t>(u2)]) continue;
            const std::vector<int> &ca = st.units[f][static_cast<std::size_t>(u)], &cb = st.units[f][static_cast<std::size_t>(u2)];
            const long a = v[f][ca[0]], b = v[f][cb[0]];
            if (off_grid(a) == off_grid(b) || a == st.lo[ca[0]] || a == st.hi[ca[0]] || b == st.lo[cb[0]] || b == st.hi[cb[0]]) continue;
            const long na = off_grid(a) ? 50 * ((a + 25) / 50) : a + (r.uniform() < 0.5 ? -1 : 1) * (1 + r.below(24));
            const long nb = off_grid(b) ? 50 * ((b + 25) / 50) : b + (r.uniform() < 0.5 ? -1 : 1) * (1 + r.below(24));
            move_pair(f, u, ca, a, na, u2, cb, b, nb, temp);
            continue;
        }
        const std::vector<int> &cols = st.units[f][static_cast<std::size_t>(u)];
        const int k0 = cols[0];
        const long old = v[f][k0];
        if (old == st.lo[k0] || old == st.hi[k0]) continue;
        long x = old;
        const double p = r.uniform();
        if (p < 0.3) {
            x = old + (r.uniform() < 0.5 ? -1 : 1) * (1 + r.below(4));
        } else if (p < 0.45) {
            const int partner = f == F24 ? F207 : f == F207 ? F24 : -1;
            x = v[partner >= 0 && r.uniform() < 0.5 ? partner : r.below(NF)][k0];
        } else if (p < 0.6) {
            x = v[f][r.below(NX)];
        } else if (p < 0.7) {
            x = 50 * ((old + 25) / 50) + 50L * (r.below(3) - 1);
        } else if (p < 0.85) {
            x = v[r.below(NF)][r.below(NX)];
        } else {
            x = old + (r.uniform() < 0.5 ? -1 : 1) * (5 + r.below(f == F21 ? 40 : 10));
        }
        if (x == old || std::labs(x - old) > (f == F21 ? 60 : 30)) continue;
        bool ok = st.classes_ok(f, u, x);
        for (int c : cols) ok = ok && st.cell_ok(f, c, x);
        if (!ok) continue;
        for (int c : cols) st.set(f, c, x);
        if (!kept(temp)) {
            for (int c : cols) st.set(f, c, old);
        }
    }
    // Report.
    std::printf("set D fine block: cost %.3f at the end (columns %.1f, distinct %d/%d, two-decimal %ld/%ld, "
                "sample 21 extreme in %ld, spread %.4f, pairs %.2f, objective %.2f)\n",
                cost, st.col_cost, st.dist_g_d, st.dist_g_h, st.two_d, st.two_h, st.ext21, st.sd_sum / NX, st.pair_cost(),
                st.objective_cost());
    for (auto [a, b] : {std::pair<int, int>{F11, F53}, {F21, F53}, {F24, F207}})
        std::printf("  pair %d %d: differ in %d, distance %.4f\n", fine_d[static_cast<std::size_t>(a)],
                    fine_d[static_cast<std::size_t>(b)], st.diff[a][b], std::sqrt(static_cast<double>(st.sq[a][b])) / 1000.0);
    for (int k = 0; k < NX; ++k)
        if (st.cs[k].cost > 0)
            std::printf("  column %d: cost %.2f (distinct off the grid %d, want %d; span %ld)\n", k + 1, st.cs[k].cost,
                        st.cs[k].dist_d, st.n_target[k], st.cs[k].span_h);
    for (int f = 0; f < NF; ++f)
        std::printf("  fine row %d: %d distinct, %d off the grid, objective %.3f\n", fine_d[static_cast<std::size_t>(f)], st.row_dist[f],
                    st.row_off[f], st.obj[f]);
    return cost;
}

}  // namespace datagen::dh
