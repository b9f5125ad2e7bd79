// The samples of H that set C holds must find every one of their values at
// C's design inputs among the levels that C's columns hold; a column of C
// lacks one or two inner levels.  Where such a sample holds a lacking level,
// the value is traded within its column with a sample of H that C does not
// hold, so that every column of D and H keeps its values as a multiset; or,
// where none can take it, with a row of D that H leaves out, H's sum then
// kept by one more trade of that kind.  A row that is a sample of set I
// trades with another such row, I's two samples trading the value too.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "datagen.h"
#include "set_c_tables.h"
#include "set_i_trade.h"
#include "sets_d_to_h_facts.h"
#include "sets_d_to_h_frozen.h"
#include "sets_d_to_h_row_guards.h"

namespace datagen {

void clear_lacking_levels_of_c_from_h(context &c, std::vector<std::array<long, 124>> &m)
{
    using namespace set_c_tables;
    using row_t = dh::d_row;
    const std::vector<int> &h_rows = c.sets.at('h').rows_in_d;
    std::vector<int> held(544, 0), in_h(544, 0);
    for (int x : h_rows) in_h[x - 1] = 1;
    for (int i : h_samples_held_by_c()) held[h_rows[i - 1] - 1] = 1;
    std::vector<std::array<bool, 3>> member(544, {false, false, false});
    for (int l = 0; l < 3; ++l)
        for (int x : c.sets.at(static_cast<char>('e' + l)).rows_in_d) member[x - 1][l] = true;

    // Cells left as they are: the stated values of every set, the fine
    // samples, the shared setting of the groups that hold one (C's design
    // columns are not part of it) and the samples named for their rows,
    // counts or closest pairs.
    std::vector<std::array<bool, 124>> frozen(544);
    for (auto &f : frozen) f.fill(false);
    dh::freeze_named_cells(c, dh::rows_in_d_of_e_to_h(c), frozen, dh::group40_kept::shared_inputs);
    dh::freeze_rows_named_for_counts(h_rows, frozen);

    // Set I: rows of D equal to one of its samples at its inputs keep those
    // values, and the others stay 0.85 or more away from each of its samples
    // that is no row of D in at least one input.
    const sample_set &in = c.sets.at('i');
    dh::set_i_relation rel(c, m);
    const std::vector<int> &i_col = rel.i_col;
    std::set<std::vector<long>> &i_set = rel.i_set;
    auto at_i = [&](const row_t &r) { return rel.at_i(r); };
    auto far_from_i = [&](const row_t &r) { return rel.far_from_i(r); };

    // Model 19 (over E) keeps its samples far from the design 10 under its
    // scales.
    const std::vector<double> scales19 = dh::scales_of_model_19(c);
    auto far_sum = [&](const row_t &r) { return dh::distance_from_design_10(scales19, r); };

    // Whether trading column k between rows a and b keeps what D's search
    // holds for both rows: the objective within its block, at least 21
    // differing inputs with every other row (26 with a neighbour in the
    // order), no more than 54 inputs shared with row 544, set I's relation
    // and E's distance from the design 10, each where it held before.
    auto keeps = [&](int a, int b, int k, bool i_follows) {
        row_t ra = m[a], rb = m[b];
        std::swap(ra[k], rb[k]);
        for (auto [i, r] : {std::pair<int, const row_t *>{a, &ra}, {b, &rb}}) {
            if (dh::objective_in_block(i + 1, dh::objective(m[i])) && !dh::objective_in_block(i + 1, dh::objective(*r)))
                return false;
            for (int j = 0; j < 544; ++j) {
                if (j == a || j == b) continue;
                const int need = std::abs(j - i) == 1 ? 26 : 21;
                const int now = dh::differing(*r, m[j]);
                if (now < need && now < dh::differing(m[i], m[j])) return false;
            }
            if (i != 543) {
                const int now = dh::agreeing(*r, m[543]);
                if (now > 54 && now > dh::agreeing(m[i], m[543])) return false;
            }
            if (i_col[k] >= 0) {
                if (!i_follows && (i_set.count(at_i(m[i])) || i_set.count(at_i(*r)))) return false;
                if (far_from_i(m[i]) && !far_from_i(*r)) return false;
            }
            if (member[i][0]) {
                const double now = far_sum(*r);
                if (now < 100.6 && now < far_sum(m[i])) return false;
            }
        }
        const int now = dh::differing(ra, rb);
        const int need = std::abs(a - b) == 1 ? 26 : 21;
        return now >= need || now >= dh::differing(m[a], m[b]);
    };

    // Rows of D that are samples of I at I's inputs may still trade a value
    // at one of those inputs with another such row when I's two samples
    // trade it too: I's columns keep their values, over all its samples and
    // over those that are rows of D, and the trade is taken only where I's
    // row facts stay as they are.  I's table in twentieths.
    set_i::i_table it(in.ns);
    for (int j = 0; j < in.ns; ++j)
        for (int q = 0; q < in.nx; ++q) it[j][q] = static_cast<int>(to_thousandths(in.at(j, q)) / 50);
    auto i_row_of = [&](const row_t &r) {
        const std::vector<long> v = at_i(r);
        for (int j = 0; j < in.ns; ++j) {
            bool eq = true;
            for (int q = 0; q < in.nx && eq; ++q) eq = it[j][q] * 50L == v[q];
            if (eq) return j;
        }
        return -1;
    };

    // What a column's values decide by block: the levels' counts among D's
    // spread samples (1 to 310, on the grid) and H's (1 to 313 on the grid
    // but for 2, 120, 281 and 309), each from 3 to 18; H's mean position over
    // its samples 1 to 312; no run of consecutive D samples holding every
    // level once; and the value more than half of D's samples 311 to 544
    // hold.  A trade may not add to the faults these count.
    std::vector<int> h_of(544, 0);
    for (int i = 1; i <= 514; ++i) h_of[h_rows[i - 1] - 1] = i;
    auto column_faults = [&](int k) {
        std::map<long, int> gathered;
        for (int i = 310; i < 544; ++i) ++gathered[m[i][k]];
        long most = -1;
        for (auto [x, n] : gathered)
            if (n > 117) most = x;
        return std::pair<int, long>{dh::column_faults(m, h_of, k), most};
    };

    int swaps = 0, left = 0, outside = 0, with_i_rows = 0;
    // What the trades with rows outside H add to H's sum and to its count of
    // values with one decimal.
    long h_shift = 0;
    int h_one = 0;
    auto one_decimal = [](long v) { return static_cast<int>(v % 1000 != 0 && v % 100 == 0); };
    for (int i : h_samples_held_by_c()) {
        const int a = h_rows[i - 1] - 1;
        for (int col = 0; col < n_design; ++col) {
            const int k = ssss2opt[col] - 1;
            auto lacking = [&](long x) { return lacks_level(col + 1, x); };
            const long x = m[a][k];
            if (!lacking(x)) continue;
            const long lo = lower_thousandths(k + 1), hi = upper_thousandths(k + 1);
            // The nearest value that passes, from the nearest rows in D's
            // order: first among the samples of H that C does not hold; where
            // none of them can take the value, among the rows of D that H
            // leaves out, which moves the value out of H and changes H's
            // column but not D's (the counts of both are checked as for any
            // other trade); and last, for a row that is a sample of I, with
            // another such row that C does not hold, I's two samples trading
            // the value too.
            const int q = i_col[k];
            const int ia = q >= 0 ? i_row_of(m[a]) : -1;
            // Why the candidate rows are passed over.
            int other_sets = 0, fixed_cell = 0, value = 0, guards = 0, faults = 0;
            enum pool { within_h, outside_h, with_i };
            int ib = -1;
            auto find_partner = [&](pool p) {
                std::vector<std::array<long, 3>> options;  // (gap, distance in the order, row)
                if (frozen[a][k] || (p == with_i && ia < 0)) return -1;
                for (int b = 0; b < 544; ++b) {
                    const long y = m[b][k];
                    if (held[b] || (p == within_h && !in_h[b]) || (p == outside_h && in_h[b])) continue;
                    if (member[b] != member[a]) {
                        ++other_sets;
                        continue;
                    }
                    if (frozen[b][k]) {
                        ++fixed_cell;
                        continue;
                    }
                    if (y == x || y == lo || y == hi || y % 50 != 0 || lacking(y)) {
                        ++value;
                        continue;
                    }
                    options.push_back({std::labs(y - x), std::abs(b - a), b});
                }
                std::sort(options.begin(), options.end());
                const std::pair<int, long> before = column_faults(k);
                for (const auto &o : options) {
                    const int b = static_cast<int>(o[2]);
                    ib = p == with_i ? i_row_of(m[b]) : -1;
                    if ((p == with_i && ib < 0) || !keeps(a, b, k, p == with_i)) {
                        ++guards;
                        continue;
                    }
                    if (p == with_i) {
                        if (!set_i::trade_keeps_rows(it, ia, ib, q)) {
                            ++guards;
                            continue;
                        }
                    }
                    std::swap(m[a][k], m[b][k]);
                    const std::pair<int, long> after = column_faults(k);
                    std::swap(m[a][k], m[b][k]);
                    if (after.first > before.first || after.second != before.second) {
                        ++faults;
                        continue;
                    }
                    if (p == with_i && !trade_samples_of_set_i(c, ia, ib, q)) {
                        ++guards;
                        continue;
                    }
                    return b;
                }
                return -1;
            };
            auto report = [&](const char *what) {
                std::printf("set H for C: D sample %d input %d holds %ld, which C lacks; no trade %s (%s; of the "
                            "candidate rows, %d in other sets, %d fixed there, %d holding no value to trade, %d "
                            "refused by the guards of D or I, %d by the column's counts)\n",
                            a + 1, k + 1, x, what, frozen[a][k] ? "the cell is fixed" : "the cell is open", other_sets,
                            fixed_cell, value, guards, faults);
                other_sets = fixed_cell = value = guards = faults = 0;
            };
            int best = find_partner(within_h);
            if (best < 0) {
                report("within H");
                best = find_partner(outside_h);
                if (best >= 0) {
                    std::printf("set H for C: D sample %d input %d traded with D sample %d, outside H\n", a + 1, k + 1,
                                best + 1);
                    ++outside;
                }
            }
            if (best < 0) {
                report("outside H");
                best = find_partner(with_i);
                if (best >= 0) {
                    std::printf("set H for C: D sample %d input %d traded with D sample %d, I's samples %d and %d "
                                "trading too\n", a + 1, k + 1, best + 1, ia + 1, ib + 1);
                    std::swap(it[ia][q], it[ib][q]);
                    ++with_i_rows;
                }
            }
            if (best < 0) {
                report("with set I following");
                ++left;
                continue;
            }
            if (in_h[best] != in_h[a]) {
                h_shift += m[best][k] - m[a][k];
                h_one += one_decimal(m[best][k]) - one_decimal(m[a][k]);
            }
            const bool i_trades = ib >= 0 && i_set.count(at_i(m[best]));
            if (i_trades) i_set.erase(at_i(m[a])), i_set.erase(at_i(m[best]));
            std::swap(m[a][k], m[best][k]);
            if (i_trades) i_set.insert(at_i(m[a])), i_set.insert(at_i(m[best]));
            ++swaps;
        }
    }
    std::printf("set H for C: %d values traded, %d of them outside H, %d with set I, %d left\n", swaps, outside,
                with_i_rows, left);

    // H's sum is stated: the trades with rows outside H are balanced by one
    // more, of a gathered sample of H that C does not hold with a row of D
    // outside H, in a column that neither C nor I reads, between two values
    // off the bounds with one or two decimals; first one that takes back
    // what the trades moved between the two forms, else any.  The forms'
    // counts are left to the exchange that follows.
    if (h_shift != 0) {
        std::vector<bool> open(124, true);
        for (int k : ssss2opt)
            if (k > 0) open[k - 1] = false;
        for (int q = 0; q < in.nx; ++q) open[c.t.rrrr[q] - 1] = false;
        for (int k : {37, 67, 116, 117}) open[k - 1] = false;
        for (int k : dh::h_bound_columns) open[k - 1] = false;
        auto decimals = [](long v) { return v % 1000 == 0 ? 0 : v % 100 == 0 ? 1 : v % 10 == 0 ? 2 : 3; };
        bool done = false;
        for (int pass = 0; pass < 2 && !done; ++pass)
            for (int k = 0; k < 124 && !done; ++k) {
                if (!open[k]) continue;
                const long lo = lower_thousandths(k + 1), hi = upper_thousandths(k + 1);
                const std::pair<int, long> before = column_faults(k);
                for (int r = 0; r < 544 && !done; ++r) {
                    if (!in_h[r] || held[r] || h_of[r] <= 313 || frozen[r][k]) continue;
                    for (int b = 0; b < 544 && !done; ++b) {
                        if (in_h[b] || member[b] != member[r] || frozen[b][k]) continue;
                        const long x = m[r][k], y = m[b][k];
                        if (y - x != -h_shift || x == lo || x == hi || y == lo || y == hi) continue;
                        if (decimals(x) < 1 || decimals(x) > 2 || decimals(y) < 1 || decimals(y) > 2) continue;
                        const int one = one_decimal(y) - one_decimal(x);
                        if (pass == 0 && (h_one == 0 ? one != 0 : one * h_one >= 0)) continue;
                        if (!keeps(r, b, k, false)) continue;
                        std::swap(m[r][k], m[b][k]);
                        const std::pair<int, long> after = column_faults(k);
                        if (after.first > before.first || after.second != before.second) {
                            std::swap(m[r][k], m[b][k]);
                            continue;
                        }
                        std::printf("set H for C: H's sum kept by D samples %d and %d trading input %d (%ld and "
                                    "%ld)\n", r + 1, b + 1, k + 1, y, x);
                        done = true;
                    }
                }
            }
        if (!done) std::printf("set H for C: H's sum is %ld off, no trade found to keep it\n", h_shift);
    }
}

}  // namespace datagen
