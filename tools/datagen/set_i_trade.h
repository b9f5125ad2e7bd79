// Whether two samples of set I may trade their values in one column.  The
// trade keeps every column's values, over all samples and over each group,
// so only the facts of rows, pairs and correlations can move; it is taken
// where none of them that held before fails after.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "set_i_facts.h"

namespace datagen::set_i {

using i_table = std::vector<std::array<int, nx>>;  // twentieths, ns rows

// Differing inputs, summed and squared differences and the largest one.
inline std::array<int, 4> row_distance(const i_table &t, int i, int j)
{
    std::array<int, 4> d{0, 0, 0, 0};
    for (int k = 0; k < nx; ++k) {
        const int x = std::abs(t[i][k] - t[j][k]);
        d[0] += x != 0, d[1] += x, d[2] += x * x, d[3] = std::max(d[3], x);
    }
    return d;
}

inline double column_correlation(const i_table &t, int k, int l)
{
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    const double n = static_cast<double>(t.size());
    for (const auto &r : t) {
        const double x = r[k], y = r[l];
        sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    }
    return (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
}

// Faults, among the facts a trade in rows ia and ib of column q can touch:
// pairs with one of the two differing in fewer than 14 inputs, within 0.1
// in every input, within 1.2 in summed differences or as close as the
// closest pair (but for the pairs stated so); own samples within 3.0 of a
// row of D; rows of D averaging 1.25 or more, or with no other row of D
// within 2.5; the distances to the D rows' medians per entry off their
// stated values; and a correlation of column q reaching the stated lowest
// or highest, which belong to other columns.
inline int trade_faults(const i_table &t, int ia, int ib, int q)
{
    const int n = static_cast<int>(t.size());
    int faults = 0;
    const int closest = row_distance(t, close_a - 1, close_b - 1)[2];
    for (int r : {ia, ib}) {
        int sum = 0;
        for (int k = 0; k < nx; ++k) sum += t[r][k];
        faults += d_row(r + 1) && sum >= 25 * nx;
        for (int j = 0; j < n; ++j) {
            if (j == r || (r == ib && j == ia)) continue;
            const std::pair<int, int> p{std::min(r, j) + 1, std::max(r, j) + 1};
            const std::array<int, 4> d = row_distance(t, r, j);
            faults += d[0] < ham_min;
            if (p != std::pair<int, int>{close_a, close_b}) faults += d[3] <= 2 || d[2] <= closest;
            if (p != std::pair<int, int>{l1_a, l1_b}) faults += d[1] <= l1_m;
            faults += d_row(r + 1) != d_row(j + 1) && d[2] < 3600;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!d_row(i + 1)) continue;
        bool near = false;
        for (int j = 0; j < n && !near; ++j) near = j != i && d_row(j + 1) && row_distance(t, i, j)[2] < 2500;
        faults += !near;
    }
    auto per_entry = [&](int a, int b) {
        double s = 0;
        for (int i = a - 1; i < b && i < n; ++i)
            for (int k = 0; k < nx; ++k) s += std::abs(t[i][k] - columns[k].dmed);
        return s / 20.0 / ((b - a + 1) * nx);
    };
    faults += std::fabs(per_entry(81, 100) - 0.19) >= 0.005;
    faults += std::fabs(per_entry(201, 218) - 0.11) >= 0.005;
    const double lowest = column_correlation(t, 3, 42), highest = column_correlation(t, 2, 27);
    for (int l = 0; l < nx; ++l)
        if (l != q) {
            const double r = column_correlation(t, q, l);
            faults += r <= lowest || r >= highest;
        }
    return faults;
}

// Whether rows ia and ib may trade their values in column q: not the rows
// given in full, a stated element, the rows of a stated pair or the
// columns of the stated correlations; both on one side of sample 80, so
// that the means of samples 81 to 218 stay; and no fault added.
inline bool trade_keeps_rows(i_table &t, int ia, int ib, int q)
{
    if (ia == ib || t[ia][q] == t[ib][q]) return false;
    for (int r : {ia, ib})
        for (int stated : {1, ns, close_a, close_b, l1_a, l1_b, ham_a, ham_b})
            if (r == stated - 1) return false;
    for (const element &e : elements)
        if (e.k - 1 == q && (e.i - 1 == ia || e.i - 1 == ib)) return false;
    for (int c : {2, 3, 27, 42})
        if (q == c) return false;
    if ((ia < 80) != (ib < 80)) return false;
    const int before = trade_faults(t, ia, ib, q);
    std::swap(t[ia][q], t[ib][q]);
    const int after = trade_faults(t, ia, ib, q);
    std::swap(t[ia][q], t[ib][q]);
    return after <= before;
}

}  // namespace datagen::set_i
