// Sample set I (218 samples of the 44 inputs of xrrrr): two groups of rows,
// 77 spread over the box and 141 gathered towards its lower corner, the
// latter being samples of set D at the 44 variables.
//
// Built in two steps.  First the values of every column are chosen as a
// multiset per group, so that every per-column fact (levels, counts at the
// bounds, ranges, medians and bands of the D rows, means) holds by
// construction.  Then the values are dealt to the rows and improved by
// swapping two rows' values within one column and one group, which keeps
// every column fact, against a penalty for the row, pair and correlation
// facts.  Finally the D rows are written into set D (and the sets made of
// its rows) wherever D does not already hold them.
#include <algorithm>
#include <array>
#include <memory>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "datagen.h"
#include "set_i_facts.h"

namespace datagen {

namespace {

using namespace set_i;

constexpr int nlev = 51;  // twentieths 0..50

struct column_plan {
    int own_lo = 0, own_hi = 0, d_lo = 0, d_hi = 0;
    std::vector<bool> missing = std::vector<bool>(nlev, false);
};

// Scales of the models over the set, measured on the normalised inputs
// (those of model 60, whose value at the upper ends of the ranges is
// stated and needs a sample there within the reach of its weights); and
// the weighted distance from the upper corner that one own row is brought
// within.
constexpr double up_scale[nx] = {0.001, 0.001, 0.001, 1, 0.001, 10, 10, 0.001, 0.001, 7.34337, 1, 7.84745,
                                 0.001, 0.001, 0.617812, 0.001, 0.001, 9.25304, 0.001, 1, 0.001, 10, 0.001, 1,
                                 0.001, 4.2005, 0.923514, 10, 0.001, 0.001, 1.36615, 0.001, 0.001, 0.001, 0.001,
                                 0.708, 0.319, 0.001, 0.001, 0.001, 0.001, 1, 0.001, 0.001};
constexpr double up_reach = 7.0;
bool below_one(int k) { static const std::set<int> s = {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 18, 20, 23, 25, 28, 29, 32, 36, 38, 39}; return s.count(k + 1) > 0; }
bool above_18(int k) { return k + 1 == 22 || k + 1 == 30 || k + 1 == 43 || k + 1 == 44; }
// Columns where 0.7 is the most frequent value over all rows.
bool lo_most_frequent(int k) { return columns[k].at_lo >= 30 || k + 1 == 10 || k + 1 == 27; }

column_plan plan_column(int k, rng &r)
{
    const column_fact &f = columns[k];
    const int hi = hi_m(k);
    column_plan p;
    // Levels that no row holds: inner levels away from the D rows' band,
    // the rows given in full and the stated elements.
    int miss = (hi - lo_m + 1) - f.levels;
    std::vector<int> cand_out, cand_in;
    for (int v = lo_m + 1; v < hi; ++v) {
        if (v == row_1[k] || v == row_218[k]) continue;
        if (k == 0 && (v == 16 || v == 29 || v == 33)) continue;
        if (v < f.dmin || v > f.dmax) cand_out.push_back(v);
        else if ((v < f.dband_lo || v > f.dband_hi) && v != f.dmin && v != f.dmax) cand_in.push_back(v);
    }
    while (miss > 0) {
        std::vector<int> &pool = cand_out.empty() ? cand_in : cand_out;
        int j = r.below(static_cast<int>(pool.size()));
        p.missing[pool[j]] = true;
        pool.erase(pool.begin() + j);
        --miss;
    }
    // Rows at the bounds: a few in the own rows, the rest in the D rows.
    auto split = [](int total, int lower, int upper, int pref) {
        int d = std::clamp(total - pref, lower, upper);
        return d;
    };
    if (f.dmin > lo_m) {
        p.d_lo = 0;
    } else {
        int lower = f.dmed == lo_m ? 71 : f.dband_lo == lo_m ? 15 : 1;
        int upper = f.dband_hi == lo_m ? 141 : f.dmed == lo_m ? 126 : f.dband_lo == lo_m ? 70 : 14;
        p.d_lo = split(f.at_lo, lower, upper, 2);
    }
    if (f.dmax < hi) {
        p.d_hi = 0;
    } else {
        int lower = f.dmed == hi ? 71 : f.dband_hi == hi ? 15 : 1;
        int upper = f.dband_lo == hi ? 141 : f.dmed == hi ? 126 : f.dband_hi == hi ? 70 : 14;
        p.d_hi = split(f.at_hi, lower, upper, 2);
    }
    switch (k + 1) {
    case 1: p.d_lo = 136; break;
    case 3: p.d_lo = 92; break;
    case 5: p.d_lo = 112; break;
    case 24: p.d_hi = 45; break;
    case 38: p.d_hi = 8; break;
    case 43: p.d_hi = 63; break;
    case 44: p.d_hi = 50; break;
    default: break;
    }
    p.own_lo = f.at_lo - p.d_lo;
    p.own_hi = f.at_hi - p.d_hi;
    return p;
}

// The 141 values of the D rows in one column, in increasing order.  cap
// bounds the count of each level, above22 (input 44 only) the count of
// values above 2.2.
std::vector<int> d_column(int k, const column_plan &p, double target_mean, const std::vector<int> &cap, int above22,
                          rng &r)
{
    const column_fact &f = columns[k];
    const int hi = hi_m(k), n = 141;
    std::vector<int> v(n, -1);
    std::vector<bool> fixed(n, false);
    auto pin = [&](int j, int val) { v[j] = val; fixed[j] = true; };
    for (int j = 0; j < p.d_lo; ++j) pin(j, lo_m);
    for (int j = n - p.d_hi; j < n; ++j) pin(j, hi);
    pin(0, f.dmin);
    pin(n - 1, f.dmax);
    pin(14, f.dband_lo);
    pin(70, f.dmed);
    pin(126, f.dband_hi);
    auto allowed = [&](int j, int val) {
        if (val < f.dmin || val > f.dmax || p.missing[val]) return false;
        if (val == lo_m && j >= p.d_lo) return false;
        if (val == hi && j < n - p.d_hi) return false;
        return true;
    };
    // Bounds of a free rank: the pinned values around it.
    auto bounds = [&](int j, int &lo, int &up) {
        lo = f.dmin, up = f.dmax;
        for (int a = j - 1; a >= 0; --a) if (fixed[a]) { lo = v[a]; break; }
        for (int b = j + 1; b < n; ++b) if (fixed[b]) { up = v[b]; break; }
    };
    for (int j = 0; j < n; ++j) {
        if (fixed[j]) continue;
        int lo, up;
        bounds(j, lo, up);
        std::vector<int> opts;
        for (int val = lo; val <= up; ++val) if (allowed(j, val)) opts.push_back(val);
        v[j] = opts.empty() ? lo : opts[r.below(static_cast<int>(opts.size()))];
    }
    // Keep the order: sort each run of free ranks between pinned ones.
    auto resort = [&] {
        int a = 0;
        while (a < n) {
            if (fixed[a]) { ++a; continue; }
            int b = a;
            while (b < n && !fixed[b]) ++b;
            std::sort(v.begin() + a, v.begin() + b);
            a = b;
        }
    };
    resort();
    // The value that row 218 holds must be there, and stays.
    if (std::find(v.begin(), v.end(), row_218[k]) == v.end()) {
        for (int j = 0; j < n; ++j) {
            if (fixed[j]) continue;
            int lo, up;
            bounds(j, lo, up);
            if (row_218[k] >= lo && row_218[k] <= up && allowed(j, row_218[k])) { v[j] = row_218[k]; break; }
        }
        resort();
    }
    auto count = [&](int val) { return static_cast<int>(std::count(v.begin(), v.end(), val)); };
    auto above = [&] { int c = 0; for (int x : v) c += x > 44; return c; };
    // Moves free rank j by one allowed level in direction dir, if the caps
    // and the count above 2.2 allow it.
    auto step = [&](int j, int dir, bool keep_above) {
        if (fixed[j]) return false;
        if (v[j] == row_218[k] && count(row_218[k]) == 1) return false;
        int lo, up;
        bounds(j, lo, up);
        int val = v[j] + dir;
        while (val >= lo && val <= up && !allowed(j, val)) val += dir;
        if (val < lo || val > up) return false;
        if (count(val) + 1 > cap[val]) return false;
        if (keep_above && k == 43 && ((v[j] > 44) != (val > 44))) return false;
        v[j] = val;
        resort();
        return true;
    };
    auto to_mean = [&](bool keep_above) {
        for (int it = 0; it < 40000; ++it) {
            double mean = std::accumulate(v.begin(), v.end(), 0.0) / n / 20.0;
            if (std::fabs(mean - target_mean) < 0.004) break;
            step(r.below(n), mean < target_mean ? 1 : -1, keep_above);
        }
    };
    to_mean(false);
    for (int it = 0; it < 40000; ++it) {
        bool over = false;
        for (int val = 0; val < nlev; ++val) {
            if (count(val) <= cap[val]) continue;
            over = true;
            for (int j = 0; j < n; ++j)
                if (v[j] == val && (step(j, 1, false) || step(j, -1, false))) break;
        }
        if (!over) break;
    }
    if (above22 >= 0) {
        for (int it = 0; it < 40000 && above() != above22; ++it) {
            int j = r.below(n);
            if (above() < above22 && v[j] <= 44) {
                while (v[j] <= 44 && step(j, 1, false)) {}
            } else if (above() > above22 && v[j] > 44) {
                while (v[j] > 44 && step(j, -1, false)) {}
            }
        }
    }
    to_mean(true);
    return v;
}

// The 77 values of the own rows in one column, as counts per level.
std::vector<int> own_column(int k, const column_plan &p, double target_mean, rng &r)
{
    const int hi = hi_m(k), n = 77;
    std::vector<int> cnt(nlev, 0);
    std::vector<int> need(nlev, 0);
    need[row_1[k]]++;
    if (k == 0) need[16]++, need[29]++, need[33]++;
    for (int v = lo_m + 1; v < hi; ++v) if (!p.missing[v]) cnt[v] = std::max(1, need[v]);
    cnt[lo_m] = p.own_lo;
    cnt[hi] = p.own_hi;
    int total = std::accumulate(cnt.begin(), cnt.end(), 0);
    auto free_level = [&](int v) { return v > lo_m && v < hi && !p.missing[v]; };
    while (total < n) {
        int v = lo_m + 1 + r.below(hi - lo_m - 1);
        if (!free_level(v) || cnt[v] >= 7) continue;
        ++cnt[v], ++total;
    }
    for (int it = 0; it < 20000; ++it) {
        double sum = 0;
        for (int v = 0; v < nlev; ++v) sum += static_cast<double>(v) * cnt[v];
        double mean = sum / n / 20.0;
        if (std::fabs(mean - target_mean) < 0.004) break;
        int dir = mean < target_mean ? 1 : -1;
        int v = lo_m + 1 + r.below(hi - lo_m - 1);
        if (!free_level(v) || cnt[v] <= std::max(1, need[v])) continue;
        int w = v + dir;
        while (w > lo_m && w < hi && p.missing[w]) w += dir;
        if (!free_level(w) || cnt[w] >= 7) continue;
        --cnt[v], ++cnt[w];
    }
    return cnt;
}

struct builder {
    int m[ns][nx];
    bool frozen[ns][nx] = {};
    std::vector<int> d_rows, own_rows;  // 0-based
    std::vector<std::array<int, nx>> d_samples;  // D's rows that stay, at the 44 variables
    // Pair tables over the rows of the set (i < j).
    std::vector<int> ham, l1, e2, c3, c17;
    std::vector<std::vector<int>> own_vs_d;  // own row index -> counts of |diff| >= 17 per D sample
    std::vector<int> own_index;             // row -> index in own_rows, or -1
    double own_sum[nx] = {}, own_sq[nx] = {}, all_sum[nx] = {}, all_sq[nx] = {};
    std::vector<double> own_cross, all_cross;  // nx * nx
    int hist81[nx][nlev] = {};
    long sum81[nx] = {};

    int pid(int i, int j) const { if (i > j) std::swap(i, j); return i * ns + j; }

    void pair_add(int i, int j, int k, int sign)
    {
        int d = std::abs(m[i][k] - m[j][k]);
        int p = pid(i, j);
        ham[p] += sign * (d != 0);
        l1[p] += sign * d;
        e2[p] += sign * d * d;
        c3[p] += sign * (d >= 3);
        c17[p] += sign * (d >= 17);
    }

    void init_tables()
    {
        ham.assign(ns * ns, 0), l1 = e2 = c3 = c17 = ham;
        for (int i = 0; i < ns; ++i)
            for (int j = i + 1; j < ns; ++j)
                for (int k = 0; k < nx; ++k) pair_add(i, j, k, 1);
        own_index.assign(ns, -1);
        for (std::size_t a = 0; a < own_rows.size(); ++a) own_index[own_rows[a]] = static_cast<int>(a);
        own_vs_d.assign(own_rows.size(), std::vector<int>(d_samples.size(), 0));
        for (std::size_t a = 0; a < own_rows.size(); ++a)
            for (std::size_t d = 0; d < d_samples.size(); ++d)
                for (int k = 0; k < nx; ++k) own_vs_d[a][d] += std::abs(m[own_rows[a]][k] - d_samples[d][k]) >= 17;
        own_cross.assign(nx * nx, 0.0), all_cross = own_cross;
        for (int i = 0; i < ns; ++i)
            for (int k = 0; k < nx; ++k) {
                double x = m[i][k];
                all_sum[k] += x, all_sq[k] += x * x;
                if (own_index[i] >= 0) own_sum[k] += x, own_sq[k] += x * x;
                for (int l = 0; l < nx; ++l) {
                    all_cross[k * nx + l] += x * m[i][l];
                    if (own_index[i] >= 0) own_cross[k * nx + l] += x * m[i][l];
                }
            }
        for (int i = 80; i < ns; ++i)
            for (int k = 0; k < nx; ++k) hist81[k][m[i][k]]++, sum81[k] += m[i][k];
    }

    static double corr(double n, double sx, double sxx, double sy, double syy, double sxy)
    {
        double cov = sxy - sx * sy / n, vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
        return cov / std::sqrt(vx * vy);
    }
    double own_r(int k, int l) const
    {
        return corr(77, own_sum[k], own_sq[k], own_sum[l], own_sq[l], own_cross[k * nx + l]);
    }
    double all_r(int k, int l) const
    {
        return corr(218, all_sum[k], all_sq[k], all_sum[l], all_sq[l], all_cross[k * nx + l]);
    }

    double pen_corr(int k, int l) const
    {
        if (k > l) std::swap(k, l);
        double pen = 0;
        double r = own_r(k, l);
        if (k == 4 && l == 19) pen += std::max(0.0, std::fabs(r + 0.33) - 0.003) * 1000;
        else pen += std::max(0.0, std::fabs(r) - 0.28) * 100;
        double a = all_r(k, l);
        if (k == 3 && l == 42) pen += std::max(0.0, std::fabs(a + 0.62) - 0.003) * 100;
        else if (k == 2 && l == 27) pen += std::max(0.0, std::fabs(a - 0.70) - 0.003) * 100;
        else pen += (std::max(0.0, a - 0.69) + std::max(0.0, -0.61 - a)) * 100;
        return pen;
    }

    bool is(int i, int row1) const { return i == row1 - 1; }

    double pen_pair(int i, int j) const
    {
        if (i > j) std::swap(i, j);
        const int p = pid(i, j);
        const bool di = d_row(i + 1), dj = d_row(j + 1);
        double pen = 0;
        if (is(i, ham_a) && is(j, ham_b)) pen += std::abs(ham[p] - ham_min) * 5;
        else pen += std::max(0, ham_min - ham[p]) * 5;
        if (!di && !dj) {
            pen += std::max(0, (nx - ham[p]) - 5) * 2;
            pen += std::max(0, 3600 - e2[p]) / 100.0;
        } else if (di != dj) {
            pen += std::max(0, 3600 - e2[p]) / 100.0;
        } else {
            if (is(i, close_a) && is(j, close_b)) {
                pen += c3[p] * 5 + std::abs(ham[p] - close_differ) * 5 + std::abs(e2[p] - 34);
            } else {
                pen += (c3[p] == 0) * 5;
                pen += (e2[p] <= 34) * 5;
                if (is(i, l1_a) && is(j, l1_b)) pen += std::abs(l1[p] - l1_m) * 2;
                else pen += std::max(0, l1_m + 1 - l1[p]) * 2;
            }
        }
        if (di != dj) pen += (c17[p] == 0) * 5;
        return pen;
    }

    double pen_row(int i) const
    {
        int z = 0, u = 0, s = 0;
        for (int k = 0; k < nx; ++k) z += m[i][k] == lo_m, u += m[i][k] == hi_m(k), s += m[i][k];
        const int row = i + 1;
        double pen = 0;
        if (d_row(row)) {
            bool twenty = std::find(std::begin(rows_20_lo), std::end(rows_20_lo), row) != std::end(rows_20_lo);
            bool five = std::find(std::begin(rows_5_hi), std::end(rows_5_hi), row) != std::end(rows_5_hi);
            if (row == 2) pen += std::abs(z - 18) * 3;
            else if (row == 64 || row == 78) pen += (std::max(0, 1 - z) + std::max(0, z - 4)) * 3;
            else if (twenty) pen += std::abs(z - 20) * 3;
            else pen += (std::max(0, 5 - z) + std::max(0, z - 19)) * 3;
            if (five) pen += std::abs(u - 5) * 3;
            else pen += std::max(0, u - 4) * 3;
            pen += std::max(0, s - 1099) * 0.5;
            int nearest = 1 << 30;
            for (int j : d_rows) if (j != i) nearest = std::min(nearest, e2[pid(i, j)]);
            pen += std::max(0, nearest - 2400) / 100.0;
        } else {
            pen += std::max(0, z - 4) * 3 + std::max(0, u - 4) * 3 + std::max(0, z + u - 6) * 3;
            pen += std::max(0, 1145 - s) * 0.5;
        }
        return pen;
    }

    double pen_own_d(int i) const
    {
        int a = own_index[i];
        if (a < 0) return 0;
        int bad = 0;
        for (int c : own_vs_d[a]) bad += c == 0;
        return bad * 5.0;
    }

    double pen_global() const
    {
        double pen = 0;
        int free_rows = 0, z81 = 0, z211 = 0;
        double dist81 = 0, dist201 = 0;
        for (int i : own_rows) {
            int z = 0;
            for (int k = 0; k < nx; ++k) z += m[i][k] == lo_m;
            free_rows += z == 0;
        }
        pen += std::abs(free_rows - 23) * 2;
        for (int i = 80; i < 90; ++i) for (int k = 0; k < nx; ++k) z81 += m[i][k] == lo_m;
        for (int i = 210; i < 218; ++i) for (int k = 0; k < nx; ++k) z211 += m[i][k] == lo_m;
        pen += (std::abs(z81 - 83) + std::abs(z211 - 148)) * 5;
        for (int i = 80; i < 100; ++i) for (int k = 0; k < nx; ++k) dist81 += std::abs(m[i][k] - columns[k].dmed);
        for (int i = 200; i < 218; ++i) for (int k = 0; k < nx; ++k) dist201 += std::abs(m[i][k] - columns[k].dmed);
        pen += std::max(0.0, std::fabs(dist81 / 880.0 - 3.8) - 0.03) * 200;
        pen += std::max(0.0, std::fabs(dist201 / 792.0 - 2.2) - 0.03) * 200;
        // Columns over rows 81 to 218.
        int mn7 = 1000, mx7 = 0, mn5 = 1000, mx5 = 0;
        for (int k : {0, 1, 2, 3, 4, 5, 15}) {
            int c = hist81[k][lo_m];
            mn7 = std::min(mn7, c), mx7 = std::max(mx7, c);
            if (k != 1 && k != 2) mn5 = std::min(mn5, c), mx5 = std::max(mx5, c);
            pen += std::max(0, 91 - c) + std::max(0, c - 133);
            if (k != 1 && k != 2) pen += std::max(0, 110 - c);
        }
        pen += (std::abs(mn7 - 91) + std::abs(mx7 - 133) + std::abs(mn5 - 110) + std::abs(mx5 - 133)) * 5;
        pen += (std::abs(hist81[42][44] - 62) + std::abs(hist81[43][50] - 48)) * 5;
        for (int k = 0; k < nx; ++k) {
            long s = sum81[k];
            if (below_one(k)) pen += std::max(0L, s - 2740) / 10.0;
            else if (above_18(k)) pen += std::max(0L, 4990 - s) / 10.0;
            else pen += (std::max(0L, 2780 - s) + std::max(0L, s - 4950)) / 10.0;
            const column_fact &f = columns[k];
            if (f.dmin == lo_m && f.dmax == hi_m(k))
                pen += (hist81[k][lo_m] == 0) * 3 + (hist81[k][hi_m(k)] == 0) * 3;
        }
        return pen;
    }

    // Swaps the values of rows a and b in column k, keeping every table.
    void swap_cells(int k, int a, int b)
    {
        for (int j = 0; j < ns; ++j) {
            if (j != a && j != b) pair_add(a, j, k, -1), pair_add(b, j, k, -1);
        }
        pair_add(a, b, k, -1);
        const int va = m[a][k], vb = m[b][k];
        for (int l = 0; l < nx; ++l) {
            if (l == k) continue;
            double dc = (vb - va) * static_cast<double>(m[a][l]) + (va - vb) * static_cast<double>(m[b][l]);
            all_cross[k * nx + l] += dc, all_cross[l * nx + k] += dc;
            if (own_index[a] >= 0) own_cross[k * nx + l] += dc, own_cross[l * nx + k] += dc;
        }
        for (int i : {a, b}) if (i >= 80) hist81[k][m[i][k]]--, sum81[k] -= m[i][k];
        for (int i : {a, b}) {
            int o = own_index[i];
            if (o < 0) continue;
            for (std::size_t d = 0; d < d_samples.size(); ++d) own_vs_d[o][d] -= std::abs(m[i][k] - d_samples[d][k]) >= 17;
        }
        std::swap(m[a][k], m[b][k]);
        for (int i : {a, b}) {
            int o = own_index[i];
            if (o < 0) continue;
            for (std::size_t d = 0; d < d_samples.size(); ++d) own_vs_d[o][d] += std::abs(m[i][k] - d_samples[d][k]) >= 17;
        }
        for (int i : {a, b}) if (i >= 80) hist81[k][m[i][k]]++, sum81[k] += m[i][k];
        for (int j = 0; j < ns; ++j) {
            if (j != a && j != b) pair_add(a, j, k, 1), pair_add(b, j, k, 1);
        }
        pair_add(a, b, k, 1);
    }

    // Gives row a the value val in column k, keeping every table.
    void set_cell(int k, int a, int val)
    {
        for (int j = 0; j < ns; ++j) if (j != a) pair_add(a, j, k, -1);
        const int was = m[a][k];
        const bool own = own_index[a] >= 0;
        for (int l = 0; l < nx; ++l) {
            if (l == k) continue;
            const double dc = (val - was) * static_cast<double>(m[a][l]);
            all_cross[k * nx + l] += dc, all_cross[l * nx + k] += dc;
            if (own) own_cross[k * nx + l] += dc, own_cross[l * nx + k] += dc;
        }
        const double dsq = static_cast<double>(val) * val - static_cast<double>(was) * was;
        all_sum[k] += val - was, all_sq[k] += dsq;
        all_cross[k * nx + k] += dsq;
        if (own) {
            own_sum[k] += val - was, own_sq[k] += dsq;
            own_cross[k * nx + k] += dsq;
            for (std::size_t d = 0; d < d_samples.size(); ++d)
                own_vs_d[own_index[a]][d] += (std::abs(val - d_samples[d][k]) >= 17) - (std::abs(was - d_samples[d][k]) >= 17);
        }
        if (a >= 80) hist81[k][was]--, hist81[k][val]++, sum81[k] += val - was;
        m[a][k] = val;
        for (int j = 0; j < ns; ++j) if (j != a) pair_add(a, j, k, 1);
    }

    // The penalty that the value of row a in column k takes part in.
    double local_one(int k, int a) const
    {
        double pen = pen_row(a) + pen_own_d(a) + pen_global();
        for (int j = 0; j < ns; ++j) if (j != a) pen += pen_pair(a, j);
        for (int l = 0; l < nx; ++l) if (l != k) pen += pen_corr(k, l);
        return pen;
    }

    double local(int k, int a, int b) const
    {
        double pen = pen_row(a) + pen_row(b) + pen_own_d(a) + pen_own_d(b) + pen_global();
        for (int j = 0; j < ns; ++j) {
            if (j != a && j != b) pen += pen_pair(a, j) + pen_pair(b, j);
        }
        pen += pen_pair(a, b);
        for (int l = 0; l < nx; ++l) if (l != k) pen += pen_corr(k, l);
        return pen;
    }

    double total() const
    {
        double pen = pen_global();
        for (int i = 0; i < ns; ++i) {
            pen += pen_row(i) + pen_own_d(i);
            for (int j = i + 1; j < ns; ++j) pen += pen_pair(i, j);
        }
        for (int k = 0; k < nx; ++k) for (int l = k + 1; l < nx; ++l) pen += pen_corr(k, l);
        return pen;
    }
};

// The builder of the set, kept for the adjustment made once the sets built
// from it are in place.
std::unique_ptr<builder> kept;

}  // namespace

void build_set_i(context &c)
{
    rng r(0x5E7100ull);
    auto b = std::make_unique<builder>();
    builder &B = *b;
    for (int i = 0; i < ns; ++i) (d_row(i + 1) ? B.d_rows : B.own_rows).push_back(i);

    // Rows of D that will hold the D rows of the set: the two stated ones,
    // then later rows of D that no stated fact of D singles out (nor of the
    // sets made of D's rows: D 316 is H's rounded sample, stated in full).
    const sample_set &d = c.sets.at('d');
    const std::vector<int> rr(c.t.rrrr, c.t.rrrr + nx);
    std::set<int> keep_d = {311, 364, 386, 401, 418, 424, 430, 438, 444, 449, 459, 464, 470, 474, 482, 487, 489,
                            494, 498, 502, 506, 509, 513, 517, 521, 523, 525, 528, 531, 533, 535, 536, 537, 538,
                            539, 540, 541, 542, 543, 544, 411, 478, 325, 334, 352, 372, 396, 406, 453, 519, 266,
                            363, 365, 380, 382, 515, 316, row_2_in_d, row_218_in_d};
    std::vector<int> pool;
    for (int x = 316; x <= 544; ++x) if (!keep_d.count(x)) pool.push_back(x);
    std::vector<int> target(ns, 0);
    target[1] = row_2_in_d;
    target[217] = row_218_in_d;
    for (int i : B.d_rows) {
        if (target[i]) continue;
        int j = r.below(static_cast<int>(pool.size()));
        target[i] = pool[j];
        pool.erase(pool.begin() + j);
    }
    std::set<int> overwritten(target.begin(), target.end());
    for (int x = 1; x <= d.ns; ++x) {
        if (overwritten.count(x)) continue;
        std::array<int, nx> row{};
        for (int k = 0; k < nx; ++k) row[k] = static_cast<int>(std::lround(d.at(x - 1, rr[k] - 1) * 20.0));
        B.d_samples.push_back(row);
    }

    // Column values of both groups.  The D rows' column means are aimed so
    // that they average 1.14 overall.
    std::vector<column_plan> plans;
    for (int k = 0; k < nx; ++k) plans.push_back(plan_column(k, r));
    std::vector<std::vector<int>> dvals(nx), owncnt(nx);
    for (int k = 0; k < nx; ++k) owncnt[k] = own_column(k, plans[k], k >= 42 ? 1.55 : 1.456, r);
    double d_mean_target[nx], fixed_sum = 0, mid_sum = 0;
    for (int k = 0; k < nx; ++k) {
        const column_fact &f = columns[k];
        double t = 0.5 * (f.dmed + 0.5 * (f.dband_lo + f.dband_hi)) / 20.0;
        if (below_one(k)) t = std::min(t, 0.95), fixed_sum += t;
        else if (above_18(k)) t = std::max(t, 1.9), fixed_sum += t;
        else mid_sum += t;
        d_mean_target[k] = t;
    }
    const double mid_scale = (1.14 * nx - fixed_sum) / mid_sum;
    for (int k = 0; k < nx; ++k)
        if (!below_one(k) && !above_18(k)) d_mean_target[k] = std::clamp(d_mean_target[k] * mid_scale, 1.05, 1.75);
    for (int k = 0; k < nx; ++k) {
        std::vector<int> cap(nlev, 141);
        if (lo_most_frequent(k))
            for (int val = lo_m + 1; val < nlev; ++val) cap[val] = std::max(0, columns[k].at_lo - 1 - owncnt[k][val]);
        int above22 = -1;
        if (k == 43) {
            int own_above = 0;
            for (int val = 45; val <= 50; ++val) own_above += owncnt[k][val];
            above22 = 95 - own_above;
        }
        dvals[k] = d_column(k, plans[k], d_mean_target[k], cap, above22, r);
    }

    // Deal the values: D rows farther from the medians first in row order,
    // own rows at random; the rows and elements given are pinned.
    std::vector<int> d_order;
    d_order.push_back(63), d_order.push_back(77);
    for (int i = 80; i < 217; ++i) {
        d_order.push_back(i);
        if (i == 205) d_order.push_back(1);
    }
    for (int k = 0; k < nx; ++k) {
        std::vector<int> vals = dvals[k];
        auto take = [&](int v) { vals.erase(std::find(vals.begin(), vals.end(), v)); };
        take(row_218[k]);
        B.m[217][k] = row_218[k], B.frozen[217][k] = true;
        if (k == 0) take(14), B.m[1][0] = 14, B.frozen[1][0] = true;
        const int med = columns[k].dmed;
        std::vector<std::pair<double, int>> keyed;
        for (int v : vals) keyed.push_back({-std::abs(v - med) + 0.8 * r.uniform(), v});
        std::sort(keyed.begin(), keyed.end());
        std::size_t next = 0;
        for (int i : d_order) {
            if (B.frozen[i][k]) continue;
            B.m[i][k] = keyed[next++].second;
        }
        std::vector<int> ov;
        for (int v = 0; v < nlev; ++v) for (int n = 0; n < owncnt[k][v]; ++n) ov.push_back(v);
        auto otake = [&](int v) { ov.erase(std::find(ov.begin(), ov.end(), v)); };
        otake(row_1[k]);
        B.m[0][k] = row_1[k], B.frozen[0][k] = true;
        if (k == 0) {
            for (const element &e : elements)
                if (e.i != 2) otake(e.m), B.m[e.i - 1][0] = e.m, B.frozen[e.i - 1][0] = true;
        }
        for (std::size_t a = ov.size(); a > 1; --a) std::swap(ov[a - 1], ov[r.below(static_cast<int>(a))]);
        std::size_t on = 0;
        for (int i : B.own_rows) if (!B.frozen[i][k]) B.m[i][k] = ov[on++];
    }

    // The singled-out pairs: the partner row takes, in each column, a value
    // at the wanted difference from the first row, swapped in from another
    // D row.
    // The singled-out pairs: the partner row takes, in each column, the
    // first row's value or one at the wanted difference, swapped in from
    // another D row that holds it.
    auto donate = [&](int a, int p, int k, int t) {
        if (B.m[p][k] == t) return true;
        for (int i : B.d_rows) {
            if (i == a || i == p || B.frozen[i][k] || B.m[i][k] != t) continue;
            std::swap(B.m[i][k], B.m[p][k]);
            return true;
        }
        return false;
    };
    auto make_partner = [&](int a, int p, std::vector<int> diffs) {
        std::vector<int> order(nx);
        std::iota(order.begin(), order.end(), 0);
        for (std::size_t q = order.size(); q > 1; --q) std::swap(order[q - 1], order[r.below(static_cast<int>(q))]);
        std::vector<bool> placed(nx, false);
        for (int d : diffs) {
            for (int k : order) {
                if (placed[k] || B.frozen[p][k] || B.frozen[a][k]) continue;
                int s1 = r.below(2) ? 1 : -1;
                if (donate(a, p, k, B.m[a][k] + s1 * d) || donate(a, p, k, B.m[a][k] - s1 * d)) {
                    placed[k] = true;
                    break;
                }
            }
        }
        for (int k = 0; k < nx; ++k) {
            if (!placed[k] && !B.frozen[p][k]) donate(a, p, k, B.m[a][k]);
            B.frozen[p][k] = B.frozen[a][k] = true;
        }
    };
    {
        std::vector<int> dif;
        for (int j = 0; j < 22; ++j) dif.push_back(j < 4 ? 2 : 1);
        make_partner(close_a - 1, close_b - 1, dif);
        dif.clear();
        dif = {6, 3};
        for (int j = 0; j < 15; ++j) dif.push_back(1);
        make_partner(l1_a - 1, l1_b - 1, dif);
        dif.clear();
        for (int j = 0; j < 14; ++j) dif.push_back(j < 4 ? 3 : 2);
        make_partner(ham_a - 1, ham_b - 1, dif);
    }

    B.init_tables();
    double pen = B.total();
    double temp = 2.0;
    const long moves = 900000;
    for (long it = 0; it < moves; ++it) {
        if (pen <= 0 && (pen = B.total()) <= 0) break;
        int k = r.below(nx);
        bool own = r.uniform() < 0.5;
        const std::vector<int> &grp = own ? B.own_rows : B.d_rows;
        int a = grp[r.below(static_cast<int>(grp.size()))], b2 = grp[r.below(static_cast<int>(grp.size()))];
        if (a == b2 || B.frozen[a][k] || B.frozen[b2][k] || B.m[a][k] == B.m[b2][k]) continue;
        double before = B.local(k, a, b2);
        B.swap_cells(k, a, b2);
        double after = B.local(k, a, b2);
        double delta = after - before;
        if (delta <= 0 || r.uniform() < std::exp(-delta / temp)) {
            pen += delta;
        } else {
            B.swap_cells(k, a, b2);
        }
        if (it % 30000 == 29999) {
            temp *= 0.75;
            pen = B.total();
        }
    }
    std::printf("set I: penalty left %.3f\n", B.total());

    // The set, and its D rows written into D and the sets made of D's rows.
    sample_set st;
    st.letter = 'i';
    st.input = "xrrrr";
    st.nx = nx;
    st.ns = ns;
    st.s.resize(static_cast<std::size_t>(nx) * ns);
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) st.at(i, k) = thousandths(50L * B.m[i][k]);
    sample_set &dd = c.sets.at('d');
    for (int i : B.d_rows)
        for (int k = 0; k < nx; ++k) dd.at(target[i] - 1, rr[k] - 1) = st.at(i, k);
    sets_follow_d(c);
    c.sets['i'] = st;
    kept = std::move(b);
}

bool trade_samples_of_set_i(context &c, int a, int b, int k)
{
    if (!kept) return false;
    builder &B = *kept;
    if (B.frozen[a][k] || B.frozen[b][k] || B.m[a][k] == B.m[b][k]) return false;
    // The builder's penalty over the two rows, their pairs and the column's
    // correlations may not grow; it stays at zero where the set was built
    // to it, so the later move of an own row still finds it there.
    const double before = B.local(k, a, b);
    B.swap_cells(k, a, b);
    if (B.local(k, a, b) > before) {
        B.swap_cells(k, a, b);
        return false;
    }
    sample_set &st = c.sets.at('i');
    std::swap(st.at(a, k), st.at(b, k));
    return true;
}

namespace {

// What a later change of the own rows keeps: the rows that C copies stay
// as they are, and every own row differs from every sample of D by 0.85 or
// more in some input.
struct own_row_guards {
    const builder &B;
    const sample_set &cs;
    std::vector<std::pair<int, int>> shared;  // (input of I, input of C)
    std::vector<std::array<int, nx>> d_now;

    own_row_guards(const context &c, const builder &b) : B(b), cs(c.sets.at('c'))
    {
        const sample_set &dd = c.sets.at('d');
        const std::vector<int> rr(c.t.rrrr, c.t.rrrr + nx);
        const std::vector<int> c_vars = entries_of(c.t, cs.input);
        for (int k = 0; k < nx; ++k)
            for (int q = 0; q < cs.nx; ++q)
                if (c_vars[q] == rr[k]) shared.push_back({k, q});
        for (int x = 0; x < dd.ns; ++x) {
            std::array<int, nx> row{};
            for (int k = 0; k < nx; ++k) row[k] = static_cast<int>(std::lround(dd.at(x, rr[k] - 1) * 20.0));
            d_now.push_back(row);
        }
    }
    bool held_by_c(int i) const
    {
        for (int j = 0; j < cs.ns; ++j) {
            bool same = true;
            for (auto [k, q] : shared)
                if (cs.at(j, q) != thousandths(50L * B.m[i][k])) { same = false; break; }
            if (same) return true;
        }
        return false;
    }
    bool far_from_d(int i) const
    {
        for (const std::array<int, nx> &row : d_now) {
            bool far = false;
            for (int k = 0; k < nx && !far; ++k) far = std::abs(B.m[i][k] - row[k]) >= 17;
            if (!far) return false;
        }
        return true;
    }
};

void write_set_i(context &c, const builder &B)
{
    sample_set &st = c.sets.at('i');
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) st.at(i, k) = thousandths(50L * B.m[i][k]);
}

}  // namespace

void reach_upper_corner_set_i(context &c)
{
    if (!kept || kept->total() > 0) return;
    builder &B = *kept;
    const own_row_guards g(c, B);
    auto held_by_c = [&](int i) { return g.held_by_c(i); };
    auto far_from_d = [&](int i) { return g.far_from_d(i); };
    auto up_cost = [&](int i) {
        double sum = 0;
        for (int k = 0; k < nx; ++k) {
            const double d = static_cast<double>(hi_m(k) - B.m[i][k]) / (hi_m(k) - lo_m);
            sum += up_scale[k] * std::pow(d, 1.9);
        }
        return sum;
    };
    // Rows that C copies stay as they are.
    std::vector<int> free_rows;
    for (int i : B.own_rows)
        if (i != 0 && !held_by_c(i)) free_rows.push_back(i);
    std::sort(free_rows.begin(), free_rows.end(), [&](int a, int b2) { return up_cost(a) < up_cost(b2) || (up_cost(a) == up_cost(b2) && a < b2); });
    for (int x : free_rows) {
        const double before = up_cost(x);
        std::vector<std::pair<int, int>> done;  // (input, row) of each swap
        while (up_cost(x) > up_reach) {
            const double now = up_cost(x);
            int best_k = -1, best_b = -1;
            double best = now;
            for (int k = 0; k < nx; ++k) {
                if (up_scale[k] < 0.3 || B.frozen[x][k]) continue;
                for (int b2 : free_rows) {
                    if (b2 == x || B.frozen[b2][k] || B.m[b2][k] <= B.m[x][k]) continue;
                    const double pen0 = B.local(k, x, b2);
                    B.swap_cells(k, x, b2);
                    const double pen1 = B.local(k, x, b2), cost = up_cost(x);
                    const bool ok = pen1 <= pen0 && pen1 <= 0 && cost < best && cost >= up_reach - 1.5 && far_from_d(x) &&
                                    far_from_d(b2) && !held_by_c(x) && !held_by_c(b2);
                    B.swap_cells(k, x, b2);
                    if (ok) best = cost, best_k = k, best_b = b2;
                }
            }
            if (best_k < 0) break;
            B.swap_cells(best_k, x, best_b);
            done.push_back({best_k, best_b});
        }
        if (up_cost(x) <= up_reach) {
            write_set_i(c, B);
            std::printf("set I: own row %d moved towards the upper corner by %zu swaps, weighted distance %.3f to %.3f, penalty %.3f\n",
                        x + 1, done.size(), before, up_cost(x), B.total());
            return;
        }
        for (auto it = done.rbegin(); it != done.rend(); ++it) B.swap_cells(it->first, x, it->second);
    }
    std::printf("set I: no own row could be moved towards the upper corner\n");
}

// The own rows leave one inner level of input 44 to the D rows: an own row
// that alone among them holds a level the D rows hold too moves to a
// neighbouring level that other own rows hold, where the builder's penalty
// over the row, its pairs and the column's correlations stays at zero.
void leave_level_of_input_44_set_i(context &c)
{
    if (!kept || kept->total() > 0) return;
    builder &B = *kept;
    const own_row_guards g(c, B);
    const int k = nx - 1, top = hi_m(k);
    std::vector<int> own_n(nlev, 0), d_n(nlev, 0);
    for (int i = 0; i < ns; ++i) (d_row(i + 1) ? d_n : own_n)[B.m[i][k]]++;
    for (int level = lo_m + 1; level < top; ++level) {
        if (own_n[level] != 1 || d_n[level] == 0) continue;
        int x = -1;
        for (int i : B.own_rows) if (B.m[i][k] == level) x = i;
        if (x <= 0 || B.frozen[x][k] || g.held_by_c(x)) continue;
        for (int val : {level - 1, level + 1}) {
            if (val <= lo_m || val >= top || own_n[val] == 0 || own_n[val] >= 7 || (val > 44) != (level > 44)) continue;
            const double before = B.local_one(k, x);
            B.set_cell(k, x, val);
            if (B.local_one(k, x) <= before && B.total() <= 0 && g.far_from_d(x) && !g.held_by_c(x)) {
                write_set_i(c, B);
                std::printf("set I: own row %d leaves level %.2f of input 44 to the D rows (now %.2f)\n", x + 1,
                            level / 20.0, val / 20.0);
                return;
            }
            B.set_cell(k, x, level);
        }
    }
    std::printf("set I: no own row could leave a level of input 44 to the D rows\n");
}

}  // namespace datagen
