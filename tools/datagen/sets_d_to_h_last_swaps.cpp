// The last touches to D's table, once every set is built: counts of set G
// that the search over D leaves one short.  A row of G that H leaves out
// takes a level G lacks in input 113 by exchanging two of its own values
// between inputs (the row keeps its values as a multiset, so every sum in
// thousandths and every count of values by form stays as it is), and G's
// samples from 251 on that hold fewer than 13 lower bounds take them by
// trades of one input with another row of the same sets (each column keeps
// its values as a multiset).  G's most frequent values by input come next,
// by trades of one input between a row of G and a row it leaves out, each
// paired with the reverse trade in another input (only G's counts in the
// two inputs move).  Each change is taken only where the guards of D, E,
// F, G, H and I hold.  Last, the running sums of D and G in storage
// order are brought back by the fewest single moves of the rows H leaves
// out, in inputs that neither set C nor set I reads.  Running after the
// sets C and I are built, the step leaves every other cell of D as it is.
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
#include "sets_d_to_h_facts.h"
#include "sets_d_to_h_frozen.h"
#include "sets_d_to_h_last_swaps.h"
#include "sets_d_to_h_row_guards.h"
#include "sets_d_to_h_search.h"

namespace datagen {

namespace {

using row_t = dh::d_row;
using dh::differing;
using dh::objective;
using dh::objective_in_block;

// The most frequent values of a count by value, in increasing order.
std::vector<long> modes_of(const std::map<long, int> &cnt)
{
    int best = 0;
    for (auto &[x, n] : cnt) best = std::max(best, n);
    std::vector<long> out;
    for (auto &[x, n] : cnt)
        if (n == best) out.push_back(x);
    return out;
}

struct swapper {
    context &c;
    std::vector<row_t> &m;
    std::vector<std::array<bool, 124>> frozen;
    // Membership of every D row in E, F, G, H (0-based rows), and its place
    // in H (1-based, 0 when H leaves it out).
    std::vector<std::array<bool, 4>> member;
    std::vector<int> h_of;
    // The rows of D that stand for samples of set C at its design inputs.
    std::vector<bool> held;
    std::vector<bool> open_col;
    // Set I's relation to the rows of D, and model 19's scales.
    dh::set_i_relation rel;
    std::vector<double> scales19;
    // Whether the pairs of H that differ in every input may change, their
    // number being left to the caller.
    bool apart_by_count = false;
    // Exchanges refused: by fixed cells, by a row's guards, by the partner
    // column's state, by its distinct values, by the column sought.
    std::array<int, 5> refused{};

    swapper(context &cc, std::vector<row_t> &mm, const std::vector<std::array<bool, 124>> &fz)
        : c(cc), m(mm), frozen(fz), member(544, {false, false, false, false}), h_of(544, 0), held(544, false), open_col(124, true),
          rel(cc, mm), scales19(dh::scales_of_model_19(cc))
    {
        for (int l = 0; l < 4; ++l)
            for (int x : c.sets.at(static_cast<char>('e' + l)).rows_in_d) member[x - 1][l] = true;
        const std::vector<int> &h_rows = c.sets.at('h').rows_in_d;
        for (int i = 1; i <= static_cast<int>(h_rows.size()); ++i) h_of[h_rows[i - 1] - 1] = i;
        dh::freeze_named_cells(c, dh::rows_in_d_of_e_to_h(c), frozen, dh::group40_kept::shared_inputs);
        dh::freeze_rows_named_for_counts(h_rows, frozen);
        for (int i : set_c_tables::h_samples_held_by_c()) held[h_rows.at(i - 1) - 1] = true;

        // The partner inputs: none that set C reads, none of the named
        // bounds of H, and none of the inputs with facts of their own; an
        // input of set I only for a row that stands for no sample of I.
        for (int k : set_c_tables::ssss2opt)
            if (k > 0) open_col[k - 1] = false;
        for (int k : dh::h_bound_columns) open_col[k - 1] = false;
        for (int k : {11, 17, 18, 21, 37, 67, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124})
            open_col[k - 1] = false;
    }

    std::vector<long> at_i(const row_t &r) const { return rel.at_i(r); }
    bool far_from_i(const row_t &r) const { return rel.far_from_i(r); }
    double far_sum(const row_t &r) const { return dh::distance_from_design_10(scales19, r); }

    // H's clustered samples (1-based places in H): 2, 120, 281, 309 and
    // 313 on; the other samples of H off the fine ones are its spread ones.
    static bool clustered_h(int h) { return h == 2 || h == 120 || h == 281 || h == 309 || h >= 313; }

    // How many inputs each clustered sample of H holds at the clustered
    // samples' most used level of the input: the rounded mean over each
    // stated span of H's places and the sample holding most.
    std::vector<long> clustered_profile() const
    {
        std::vector<std::vector<long>> md(124);
        for (int k = 0; k < 124; ++k) {
            std::map<long, int> cnt;
            for (int i = 0; i < 544; ++i)
                if (h_of[i] && !fine(i) && clustered_h(h_of[i])) ++cnt[m[i][k]];
            int best = 0;
            for (auto &[x, n] : cnt) best = std::max(best, n);
            for (auto &[x, n] : cnt)
                if (n == best) md[k].push_back(x);
        }
        std::vector<int> at_mode(515, 0);
        for (int i = 0; i < 544; ++i) {
            const int h = h_of[i];
            if (!h || !clustered_h(h)) continue;
            for (int k = 0; k < 124; ++k) at_mode[h] += std::find(md[k].begin(), md[k].end(), m[i][k]) != md[k].end();
        }
        std::vector<long> out;
        for (auto [a, b] : {std::pair<int, int>{313, 350}, {351, 400}, {401, 450}, {451, 500}, {501, 514}}) {
            double sum = 0;
            for (int i = a; i <= b; ++i) sum += at_mode[i];
            out.push_back(std::lround(sum / (b - a + 1)));
        }
        const long top = std::max_element(at_mode.begin() + 313, at_mode.end()) - at_mode.begin();
        out.push_back(top);
        out.push_back(at_mode[top]);
        return out;
    }

    // The normalised distance (the mean over the inputs of a difference
    // over its input's span) from row a, where it stands for a clustered
    // sample of H, to the nearest spread sample of H; 1 otherwise.
    double nearest_spread(int a) const
    {
        const int h = h_of[a];
        if (!h || fine(a) || !clustered_h(h)) return 1.0;
        double best = 1.0;
        for (int j = 0; j < 544; ++j) {
            const int q = h_of[j];
            if (!q || fine(j) || clustered_h(q)) continue;
            double sum = 0.0;
            for (int k = 0; k < 124; ++k)
                sum += static_cast<double>(std::labs(m[a][k] - m[j][k])) /
                       static_cast<double>(upper_thousandths(k + 1) - lower_thousandths(k + 1));
            best = std::min(best, sum / 124.0);
        }
        return best;
    }

    // The number of pairs of H's samples that differ in every input.
    long h_pairs_apart() const
    {
        std::vector<int> in_h;
        for (int i = 0; i < 544; ++i)
            if (h_of[i]) in_h.push_back(i);
        long n = 0;
        for (std::size_t p = 0; p < in_h.size(); ++p)
            for (std::size_t q = p + 1; q < in_h.size(); ++q) n += differing(m[in_h[p]], m[in_h[q]]) == 124;
        return n;
    }

    static bool fine(int i) { return std::find(dh::fine_d.begin(), dh::fine_d.end(), i + 1) != dh::fine_d.end(); }

    // What a column's values decide, for a comparison before and after an
    // exchange: the levels' counts among D's spread samples and H's (each
    // from 3 to 18), H's mean position over its samples 1 to 312, runs of
    // consecutive D samples holding every level once, the most frequent
    // levels of D, of its samples 311 to 544 and of F, and each set's
    // distinct values and counts at the bounds.
    struct column_state {
        int faults = 0;
        std::vector<long> modes, late_modes;
        long late_first = -1;
        std::array<int, 4> distinct{}, at_lo{}, at_hi{};
        int d_hi = 0;
        bool f_lower_mode = false;
        // H's most used levels over its grid samples and over its
        // clustered samples; over its spread samples the levels used,
        // whether a bound is among the most used, and whether the mean
        // lies within 0.05 of the midpoint.
        std::vector<long> h_modes, h_clustered_modes;
        int h_spread_levels = 0;
        bool h_spread_bound_mode = false, h_spread_mean_ok = false;
        bool operator==(const column_state &) const = default;
    };
    column_state state(int k) const
    {
        column_state s;
        const long lo = lower_thousandths(k + 1), hi = upper_thousandths(k + 1);
        std::map<long, int> all, late, in_f;
        std::array<std::set<long>, 4> vals;
        for (int i = 0; i < 544; ++i) {
            const long x = m[i][k];
            const bool grid = x % 50 == 0 && !fine(i);
            ++all[x];
            s.d_hi += x == hi && grid;
            if (i >= 310) ++late[x];
            for (int l2 = 0; l2 < 4; ++l2)
                if (member[i][l2]) {
                    vals[l2].insert(x);
                    s.at_lo[l2] += x == lo, s.at_hi[l2] += x == hi;
                    if (l2 == 1) ++in_f[x];
                }
        }
        s.faults = dh::column_faults(m, h_of, k);
        s.modes = modes_of(all);
        s.late_modes = modes_of(late);
        s.late_first = s.late_modes.front();
        const std::vector<long> fm = modes_of(in_f);
        s.f_lower_mode = std::find(fm.begin(), fm.end(), lo) != fm.end();
        for (int l2 = 0; l2 < 4; ++l2) s.distinct[l2] = static_cast<int>(vals[l2].size());
        std::map<long, int> h_grid, h_clustered, h_spread_n;
        double spread_sum = 0.0;
        int spread_n = 0;
        for (int i = 0; i < 544; ++i) {
            const int h = h_of[i];
            if (!h || fine(i)) continue;
            const long x = m[i][k];
            ++h_grid[x];
            if (clustered_h(h)) ++h_clustered[x];
            else ++h_spread_n[x], spread_sum += static_cast<double>(x), ++spread_n;
        }
        s.h_modes = modes_of(h_grid);
        s.h_clustered_modes = modes_of(h_clustered);
        s.h_spread_levels = static_cast<int>(h_spread_n.size());
        for (long x : modes_of(h_spread_n)) s.h_spread_bound_mode = s.h_spread_bound_mode || x == lo || x == hi;
        s.h_spread_mean_ok = spread_n > 0 && std::fabs(spread_sum / spread_n - 0.5 * static_cast<double>(lo + hi)) <= 50.0;
        return s;
    }

    // Whether row a, changed to r, keeps what holds of it: the objective
    // within its block, the inputs it differs in from every other row (21,
    // 26 with a neighbour in the order; the pairs of H differing in every
    // input stay such and no others become such), no more than 54 inputs
    // shared with row 544, set I's relation and E's distance from the
    // design 10, each where it held before.
    bool row_keeps(int a, const row_t &r) const
    {
        if (objective_in_block(a + 1, objective(m[a])) && !objective_in_block(a + 1, objective(r))) return false;
        for (int j = 0; j < 544; ++j) {
            if (j == a) continue;
            const int need = fine(j) ? 112 : std::abs(j - a) == 1 ? 26 : 21;
            const int now = differing(r, m[j]), was = differing(m[a], m[j]);
            if (now < need && now < was) return false;
            if (!apart_by_count && h_of[a] && h_of[j] && (now == 124) != (was == 124)) return false;
        }
        // No row outside the groups that share values comes to hold all 65
        // values of the larger group, or more than 13 of the 21 of the
        // wider one.
        auto shares = [&](const row_t &row, const std::vector<int> &cols) {
            int n = 0;
            for (int col : cols) n += row[col - 1] == m[dh::group40.front() - 1][col - 1];
            return n;
        };
        const bool in40 = std::find(dh::group40.begin(), dh::group40.end(), a + 1) != dh::group40.end();
        const bool in49 = in40 || std::find(dh::group49_extra.begin(), dh::group49_extra.end(), a + 1) !=
                                      dh::group49_extra.end();
        if (!in40 && shares(r, dh::shared65) == 65) return false;
        if (!in49 && shares(r, dh::shared21) > std::max(13, shares(m[a], dh::shared21))) return false;
        if (a != 543 && dh::agreeing(r, m[543]) > 54 && differing(r, m[543]) < differing(m[a], m[543])) return false;
        if (at_i(m[a]) != at_i(r) && (rel.i_set.count(at_i(m[a])) || rel.i_set.count(at_i(r)))) return false;
        if (far_from_i(m[a]) && !far_from_i(r)) return false;
        if (member[a][0]) {
            const double now = far_sum(r);
            if (now < 100.6 && now < far_sum(m[a])) return false;
        }
        return true;
    }

    // Exchanges row a's values of inputs k and t (0-based) when the row
    // keeps its guards and input t's column keeps every state; input k's
    // column is judged by the caller through `wanted`.
    template <class wanted_t>
    bool try_swap(int a, int k, int t, wanted_t wanted)
    {
        if (frozen[a][k] || frozen[a][t] || fine(a)) {
            ++refused[0];
            return false;
        }
        const long x = m[a][k], y = m[a][t];
        if (x == y || x % 50 != 0 || y % 50 != 0) return false;
        for (int col : {k, t})
            for (long v : {x, y})
                if (v <= lower_thousandths(col + 1) || v >= upper_thousandths(col + 1)) {
                    // A bound moves only between inputs of the same bounds,
                    // so that the row keeps its count at each.
                    if (v < lower_thousandths(col + 1) || v > upper_thousandths(col + 1)) return false;
                    if (lower_thousandths(k + 1) != lower_thousandths(t + 1) ||
                        upper_thousandths(k + 1) != upper_thousandths(t + 1))
                        return false;
                }
        row_t r = m[a];
        std::swap(r[k], r[t]);
        if (!row_keeps(a, r)) {
            ++refused[1];
            return false;
        }
        const std::vector<long> profile = h_of[a] && clustered_h(h_of[a]) ? clustered_profile() : std::vector<long>{};
        const column_state before_t = state(t), before_k = state(k);
        m[a] = r;
        const column_state after_t = state(t), after_k = state(k);
        const bool h_ok = after_t.h_modes == before_t.h_modes && after_t.h_clustered_modes == before_t.h_clustered_modes &&
                          after_t.h_spread_levels == before_t.h_spread_levels &&
                          after_t.h_spread_bound_mode == before_t.h_spread_bound_mode &&
                          after_t.h_spread_mean_ok == before_t.h_spread_mean_ok &&
                          after_k.h_modes == before_k.h_modes && after_k.h_clustered_modes == before_k.h_clustered_modes &&
                          after_k.h_spread_levels == before_k.h_spread_levels &&
                          after_k.h_spread_bound_mode == before_k.h_spread_bound_mode &&
                          (after_k.h_spread_mean_ok || !before_k.h_spread_mean_ok) &&
                          (!h_of[a] || !clustered_h(h_of[a]) || clustered_profile() == profile);
        bool ok = h_ok && (after_t == before_t || (after_t.faults <= before_t.faults && after_t.modes == before_t.modes &&
                                          after_t.late_first == before_t.late_first &&
                                          after_t.f_lower_mode == before_t.f_lower_mode &&
                                          after_t.at_lo == before_t.at_lo && bounds_in_range(t, after_t)));
        // The distinct values of H in input t stay as they were, and those
        // of E and G within the ranges of their columns.
        if (!ok) ++refused[2];
        const bool distinct_ok = after_t.distinct[3] == before_t.distinct[3] && distinct_in_range(after_t);
        if (ok && !distinct_ok) ++refused[3];
        ok = ok && distinct_ok;
        const bool k_ok = after_k.faults <= before_k.faults && wanted(before_k, after_k);
        if (ok && !k_ok) ++refused[4];
        ok = ok && k_ok;
        if (!ok) m[a][k] = x, m[a][t] = y;
        return ok;
    }

    // A trade as try_trade makes it, kept only where no clustered sample of
    // H comes nearer to a spread one than it was, where it lies within 0.27.
    bool try_trade_keeping_spread(int a, int b, int k)
    {
        const double a_was = nearest_spread(a), b_was = nearest_spread(b);
        if (!try_trade(a, b, k)) return false;
        if (nearest_spread(a) < std::min(a_was, 0.27) || nearest_spread(b) < std::min(b_was, 0.27)) {
            std::swap(m[a][k], m[b][k]);
            return false;
        }
        return true;
    }

    // Trades input k (0-based) between rows a and b of the same sets, both
    // standing for samples of C or neither (C's columns then keep their
    // values as multisets), when both rows keep their guards, they stay
    // apart from each other, and every column state stays as it was.
    bool try_trade(int a, int b, int k) { return trade_checked(a, b, k, false); }

    // A trade as try_trade makes it, between a row of G and a row G leaves
    // out that are otherwise of the same sets: only G's counts in input k
    // move, and G's own state of the column is left to the caller.
    bool try_trade_across_g(int a, int b, int k) { return trade_checked(a, b, k, true); }

    static bool same_sets(const std::array<bool, 4> &x, const std::array<bool, 4> &y, bool across_g)
    {
        if (!across_g) return x == y;
        return x[0] == y[0] && x[1] == y[1] && x[3] == y[3] && x[2] != y[2];
    }

    bool trade_checked(int a, int b, int k, bool across_g)
    {
        if (frozen[a][k] || frozen[b][k] || fine(a) || fine(b) || !same_sets(member[a], member[b], across_g) ||
            held[a] != held[b] ||
            m[a][k] == m[b][k] || m[a][k] % 50 != 0 || m[b][k] % 50 != 0) {
            ++refused[0];
            return false;
        }
        row_t ra = m[a], rb = m[b];
        std::swap(ra[k], rb[k]);
        if (!row_keeps(a, ra)) {
            ++refused[1];
            return false;
        }
        const row_t keep_a = m[a];
        m[a] = ra;
        const bool b_keeps = row_keeps(b, rb);
        m[a] = keep_a;
        if (!b_keeps) {
            ++refused[3];
            return false;
        }
        const column_state before = state(k);
        const std::vector<long> profile = clustered_profile();
        std::swap(m[a][k], m[b][k]);
        const column_state after = state(k);
        if (clustered_profile() != profile) {
            ++refused[2];
            std::swap(m[a][k], m[b][k]);
            return false;
        }
        column_state cmp = after;
        cmp.faults = before.faults;
        if (across_g) cmp.distinct[2] = before.distinct[2], cmp.at_lo[2] = before.at_lo[2], cmp.at_hi[2] = before.at_hi[2];
        if (after.faults > before.faults || !(cmp == before)) {
            ++refused[2];
            std::swap(m[a][k], m[b][k]);
            return false;
        }
        return true;
    }

    // Distinct values by input of E and G, for a column of the common
    // bounds 0.7 to 2.2.
    static bool distinct_in_range(const column_state &s)
    {
        return s.distinct[0] >= 14 && s.distinct[0] <= 49 && s.distinct[2] >= 32 && s.distinct[2] <= 41;
    }

    // The counts at the upper bound that the sets' facts bound, by column.
    static bool bounds_in_range(int t, const column_state &s)
    {
        (void)t;
        return s.d_hi >= 1 && s.d_hi <= 125 && s.at_hi[0] >= 1 && s.at_hi[0] <= 122 && s.at_hi[1] >= 1 && s.at_hi[1] <= 124 &&
               (s.at_hi[2] == 0 || s.at_hi[2] >= 2);
    }

};

}  // namespace

void settle_g_counts_last(context &c)
{
    sample_set &d = c.sets.at('d');
    const sample_set &in = c.sets.at('i');
    std::vector<row_t> m(544);
    for (int i = 0; i < 544; ++i)
        for (int k = 0; k < 124; ++k) m[i][k] = to_thousandths(d.at(i, k));
    const std::vector<row_t> was = m;
    std::vector<std::array<bool, 124>> frozen = cells_fixed_by_d_build();
    if (frozen.size() != 544) frozen.assign(544, std::array<bool, 124>{});
    // Rows of D that equal a sample of I at I's inputs keep those values,
    // and the samples of I that are no rows of D stay far from every row.
    std::vector<int> far_cols;
    std::vector<std::vector<long>> far_rows;
    {
        std::set<std::vector<long>> i_rows, shared;
        for (int j = 0; j < in.ns; ++j) {
            std::vector<long> r;
            for (int q = 0; q < in.nx; ++q) r.push_back(to_thousandths(in.at(j, q)));
            i_rows.insert(r);
        }
        for (int i = 0; i < 544; ++i) {
            std::vector<long> r;
            for (int q = 0; q < in.nx; ++q) r.push_back(m[i][c.t.rrrr[q] - 1]);
            if (!i_rows.count(r)) continue;
            shared.insert(r);
            for (int q = 0; q < in.nx; ++q) frozen[i][c.t.rrrr[q] - 1] = true;
        }
        for (const std::vector<long> &r : i_rows)
            if (!shared.count(r)) far_rows.push_back(r);
        for (int q = 0; q < in.nx; ++q) far_cols.push_back(c.t.rrrr[q] - 1);
    }
    swapper s(c, m, frozen);
    const std::vector<int> &g_rows = c.sets.at('g').rows_in_d;

    // G's input 113: a level of D that G lacks there, taken by a row of G
    // outside H whose own value in that input other samples of G hold too,
    // from an input that neither C nor I reads.
    {
        const int k = 112;
        std::map<long, int> in_g;
        for (int x : g_rows) ++in_g[m[x - 1][k]];
        std::vector<long> lacking;
        for (long v = lower_thousandths(k + 1); v <= upper_thousandths(k + 1); v += 50)
            if (!in_g.count(v)) lacking.push_back(v);
        for (long want : lacking) {
            bool found = false;
            for (int x : g_rows) {
                const int a = x - 1;
                if (found || s.h_of[a] != 0) continue;
                const long y = m[a][k];
                if (in_g[y] < 2 || y == lower_thousandths(k + 1) || y == upper_thousandths(k + 1)) continue;
                for (int t = 0; t < 124 && !found; ++t) {
                    if (!s.open_col[t] || s.rel.i_col[t] >= 0 || m[a][t] != want) continue;
                    found = s.try_swap(a, k, t, [&](const swapper::column_state &b, const swapper::column_state &f) {
                        return f.modes == b.modes && f.late_first == b.late_first && f.at_lo == b.at_lo &&
                               f.at_hi == b.at_hi && f.distinct[2] == b.distinct[2] + 1 &&
                               f.distinct[0] >= b.distinct[0] && f.distinct[1] >= b.distinct[1] &&
                               f.distinct[3] == b.distinct[3];
                    });
                    if (found)
                        std::printf("set G levels: D sample %d takes %ld in input %d from input %d (which takes %ld)\n",
                                    a + 1, want, k + 1, t + 1, y);
                }
            }
            if (!found) std::printf("set G levels: no row of G takes %ld in input %d\n", want, k + 1);
        }
    }

    // G's samples from 251 on hold their lower bound in at least 13 inputs.
    // One short of it takes the bound in an input that set I does not read
    // from a sample of the same sets and of the same group of 40 where it
    // is one of them (the group then keeps its distinct values by input),
    // standing for a sample of C where it does: the columns of every set,
    // C's included, keep their values as multisets.  Neither value is
    // sample 544's there, so that every row agrees with 544 where it did.
    // The partner keeps 13 or more where G's order asks for them.
    std::vector<row_trade> trades;
    {
        std::vector<std::array<bool, 124>> open = frozen;
        std::vector<bool> in40(544, false);
        for (int r : dh::group40) in40[r - 1] = true;
        for (int r : dh::group40)
            for (int k = 0; k < 124; ++k) open[r - 1][k] = false;
        swapper t(c, m, open);
        std::vector<int> g_pos(544, 0);
        for (int i = 1; i <= static_cast<int>(g_rows.size()); ++i) g_pos[g_rows[i - 1] - 1] = i;
        auto lows = [&](int r) {
            int n = 0;
            for (int k = 0; k < 124; ++k) n += m[r][k] == lower_thousandths(k + 1);
            return n;
        };
        auto partner_ok = [&](int b) {
            const int p = g_pos[b];
            return p != 2 && p != 158 && p != 398 && (p == 0 || p <= 250 || lows(b) > 13);
        };
        for (int p = 251; p <= static_cast<int>(g_rows.size()); ++p) {
            const int a = g_rows[p - 1] - 1;
            while (lows(a) < 13) {
                bool found = false;
                for (int k = 0; k < 124 && !found; ++k) {
                    const long lo = lower_thousandths(k + 1);
                    if (m[a][k] == lo || t.rel.i_col[k] >= 0 || k == 36 || k == 66 || k == 116) continue;
                    if (m[543][k] == lo || m[543][k] == m[a][k]) continue;
                    for (int b = 0; b < 544 && !found; ++b) {
                        if (b == a || b == 543 || m[b][k] != lo || in40[b] != in40[a] || !partner_ok(b)) continue;
                        if ((a >= 310) != (b >= 310)) continue;
                        found = t.try_trade_keeping_spread(a, b, k);
                        if (found) {
                            trades.push_back({a, b, k});
                            std::printf("set G lower bounds: G sample %d (D sample %d) trades input %d with D sample %d "
                                        "(%ld and %ld)\n", p, a + 1, k + 1, b + 1, m[a][k], m[b][k]);
                        }
                    }
                }
                if (!found) {
                    std::printf("set G lower bounds: G sample %d (D sample %d) holds %d, no trade found\n", p, a + 1,
                                lows(a));
                    break;
                }
            }
        }

        // G's sample 160 carries the least weight of model 21, and its term
        // at the centre of the design box must stay above 0.04: its distance
        // sum there under model 21's stated scales has to leave room for the
        // free ones.  It trades inputs of large stated scales with rows of
        // the same sets that lie nearer the centre there, the largest gain
        // first, under the same guards as above; each partner's own sums
        // under those scales stay well inside the bands of model 21's terms
        // at the centre and at the corners 0 and 1 of the design box.
        {
            std::vector<double> w21(124, 0.0);
            const fact_file g21 = read_facts(c.dir + "/tools/datagen/constants/g21.txt");
            for (const fact *f : g21.all("theta")) w21.at(f->integer(0) - 1) = f->num(1);
            auto design_at = [](double d) {
                std::vector<long> x;
                for (double v : uniform_design(d)) x.push_back(std::lround(v * 1000.0));
                return x;
            };
            const std::vector<long> centre = design_at(0.5), corner0 = design_at(0.0), corner1 = design_at(1.0);
            const int a = g_rows.at(159) - 1;
            const double target = 0.075, centre_cap = 0.17, corner_cap = 0.85;
            for (int n = 0; n < 8 && weighted_distance(m[a], centre, w21, 1.9) > target; ++n) {
                const std::vector<nearer_trade> cand =
                    trades_toward(m, a, centre, w21, 1.9, centre_cap, [&](int b, int k) {
                        if (t.rel.i_col[k] >= 0 || k == 36 || k == 66 || k == 116) return false;
                        if (m[543][k] == m[a][k] || m[543][k] == m[b][k] || b == 543) return false;
                        if (in40[b] != in40[a] || !partner_ok(b) || (a >= 310) != (b >= 310)) return false;
                        row_t rb = m[b];
                        rb[k] = m[a][k];
                        return weighted_distance(rb, corner0, w21, 1.9) <= corner_cap &&
                               weighted_distance(rb, corner1, w21, 1.9) <= corner_cap;
                    });
                bool found = false;
                for (const nearer_trade &tr : cand) {
                    if (!t.try_trade_keeping_spread(a, tr.b, tr.k)) continue;
                    trades.push_back({a, tr.b, tr.k});
                    std::printf("set G centre: G sample 160 (D sample %d) trades input %d with D sample %d (%ld and %ld), "
                                "its sum under the stated scales now %.5f\n",
                                a + 1, tr.k + 1, tr.b + 1, m[a][tr.k], m[tr.b][tr.k], weighted_distance(m[a], centre, w21, 1.9));
                    found = true;
                    break;
                }
                if (!found) {
                    std::printf("set G centre: no trade for G sample 160 (D sample %d), its sum %.5f\n", a + 1,
                                weighted_distance(m[a], centre, w21, 1.9));
                    break;
                }
            }
        }
    }

    // G's most frequent values by input.  Each named input comes to its
    // goal by trades between a row of G and a row G leaves out that are
    // otherwise of the same sets, so that the columns of D, E, F and H keep
    // their values as multisets and only G's counts move.  Each trade comes
    // with the reverse one, G giving back what it took for what it gave, in
    // another input of the same bounds, between the same two rows where
    // they allow it (both rows then keep their values as multisets), else
    // between two others of the same kind: G keeps its counts at 0.7 and at
    // the bounds and its sum.  That other input keeps G's most frequent
    // values and G's distinct values there.  The trades that gain most on
    // the goal come first.
    {
        std::vector<std::array<bool, 124>> open = frozen;
        for (int r : dh::group40)
            for (int k = 0; k < 124; ++k) open[r - 1][k] = false;
        swapper t(c, m, open);
        std::vector<bool> in_g(544, false);
        for (int x : g_rows) in_g[x - 1] = true;
        auto g_count = [&](int k) {
            std::map<long, int> n;
            for (int x : g_rows) ++n[m[x - 1][k]];
            return n;
        };
        auto g_modes = [&](int k) { return modes_of(g_count(k)); };
        using fg = frequency_goal;
        const std::vector<fg> goals = {{fg::at_least, 21, 700, 226}, {fg::upper, 35}, {fg::upper, 99},
                                       {fg::inside, 26},  {fg::inside, 41},  {fg::inside, 71},
                                       {fg::inside, 104}, {fg::inside, 3}};
        std::vector<bool> target(124, false);
        for (const fg &w : goals) target[w.input - 1] = true;
        auto margin = [&](const fg &w) {
            const int k = w.input - 1;
            return goal_margin(g_count(k), lower_thousandths(k + 1), upper_thousandths(k + 1), w);
        };
        // The reverse trade's input: one that neither C nor I reads, of no
        // goal and no count of its own.
        auto reverse_ok = [&](int a2, int b2, int j, long took, long gave) {
            return j >= 0 && !target[j] && t.open_col[j] && t.rel.i_col[j] < 0 && j != 36 && j != 62 && j != 66 &&
                   j != 116 && in_g[a2] && !in_g[b2] && m[a2][j] == took && m[b2][j] == gave &&
                   (a2 >= 310) == (b2 >= 310);
        };
        // Each sample of G keeps the counts at its bounds that G's order
        // asks of it; the samples with counts of their own take no part.
        std::vector<int> g_pos(544, 0);
        for (int i = 1; i <= static_cast<int>(g_rows.size()); ++i) g_pos[g_rows[i - 1] - 1] = i;
        auto g_sample_ok = [&](int r) {
            const int p = g_pos[r];
            if (p == 0) return true;
            if (p == 2 || p == 158 || p == 228 || p == 231 || p == 398) return false;
            int lows = 0, highs = 0;
            for (int k = 0; k < 124; ++k)
                lows += m[r][k] == lower_thousandths(k + 1), highs += m[r][k] == upper_thousandths(k + 1);
            return highs <= 16 && (p <= 211 ? lows <= 11 : p <= 250 ? lows <= 50 : lows >= 13 && lows <= 59);
        };
        auto spread_kept = [&](int a, int b, double a_was, double b_was) {
            return t.nearest_spread(a) >= std::min(a_was, 0.27) && t.nearest_spread(b) >= std::min(b_was, 0.27);
        };
        // Where no trade keeps every pair of H that differs in every input
        // such, and no other pair becomes such, trades that keep the number
        // of those pairs are taken.
        const long apart = t.h_pairs_apart();
        // Why trades were refused, by goal: the swapper's guards on the
        // first trade, G's values there, no reverse trade.
        std::array<int, 3> why{};
        // D's and G's running sums in storage order; a pair of trades that
        // brings them back to what they were is taken before one that does
        // not, which leaves them to the pass over the sums below.
        auto running_sums = [&] {
            double sd = 0.0, sg = 0.0;
            for (int k = 0; k < 124; ++k) {
                for (int i = 0; i < 544; ++i) sd += static_cast<double>(m[i][k]) / 1000.0;
                for (int x : g_rows) sg += static_cast<double>(m[x - 1][k]) / 1000.0;
            }
            return std::pair<double, double>{sd, sg};
        };
        std::pair<double, double> sums_before{};
        bool sums_exact = true;
        // The first trade (a, b, k) is in place: the reverse one in another
        // input, where G gives back `took` for `gave`.
        auto reverse_trade = [&](int a, int b, int k, long took, long gave) {
            auto try_at = [&](int a2, int b2, int j) {
                if (!reverse_ok(a2, b2, j, took, gave) || lower_thousandths(j + 1) != lower_thousandths(k + 1) ||
                    upper_thousandths(j + 1) != upper_thousandths(k + 1))
                    return false;
                const std::vector<long> modes_j = g_modes(j);
                const size_t dj = g_count(j).size();
                const double a_was = t.nearest_spread(a2), b_was = t.nearest_spread(b2);
                if (!t.try_trade_across_g(a2, b2, j)) return false;
                if (g_modes(j) != modes_j || g_count(j).size() != dj || !g_sample_ok(a) || !g_sample_ok(a2) ||
                    !spread_kept(a2, b2, a_was, b_was) || (sums_exact && running_sums() != sums_before) ||
                    (t.apart_by_count && t.h_pairs_apart() != apart)) {
                    std::swap(m[a2][j], m[b2][j]);
                    return false;
                }
                trades.push_back({a2, b2, j});
                std::printf("set G most frequent values: D sample %d (in G) gives %ld back for %ld in input %d to D "
                            "sample %d\n", a2 + 1, took, gave, j + 1, b2 + 1);
                return true;
            };
            for (int j = 0; j < 124; ++j)
                if (try_at(a, b, j)) return true;
            for (int j = 0; j < 124; ++j)
                for (int a2 = 0; a2 < 544; ++a2) {
                    if (!in_g[a2] || m[a2][j] != took) continue;
                    for (int b2 = 0; b2 < 544; ++b2)
                        if (!in_g[b2] && m[b2][j] == gave && try_at(a2, b2, j)) return true;
                }
            return false;
        };
        for (const fg &w : goals) {
            const int k = w.input - 1;
            const long lo = lower_thousandths(k + 1), hi = upper_thousandths(k + 1);
            why = {};
            const std::array<int, 5> refused_before = t.refused;
            while (margin(w) < 1) {
                // Every pair of a row of G and a row G leaves out, by how
                // much their trade in input k gains on the goal.
                const std::map<long, int> n = g_count(k);
                const long now = goal_margin(n, lo, hi, w);
                struct cand {
                    long gain;
                    int a, b;
                };
                std::vector<cand> cands;
                for (int a = 0; a < 544; ++a) {
                    if (!in_g[a]) continue;
                    for (int b = 0; b < 544; ++b) {
                        if (in_g[b] || m[a][k] == m[b][k] || (a >= 310) != (b >= 310)) continue;
                        const long gain = goal_margin_after(n, lo, hi, w, m[a][k], m[b][k]) - now;
                        if (gain > 0) cands.push_back({gain, a, b});
                    }
                }
                std::stable_sort(cands.begin(), cands.end(), [](const cand &l, const cand &r) { return l.gain > r.gain; });
                bool found = false;
                for (const cand &cd : cands) {
                    const int a = cd.a, b = cd.b;
                    const long x = m[a][k], v = m[b][k];
                    const size_t dk = n.size();
                    const double a_was = t.nearest_spread(a), b_was = t.nearest_spread(b);
                    sums_before = running_sums();
                    if (!t.try_trade_across_g(a, b, k)) {
                        ++why[0];
                        continue;
                    }
                    const std::map<long, int> after = g_count(k);
                    if (after.size() != dk || (after.count(lo) && after.at(lo) == 1) ||
                        (after.count(hi) && after.at(hi) == 1) || !spread_kept(a, b, a_was, b_was)) {
                        ++why[1];
                        std::swap(m[a][k], m[b][k]);
                        continue;
                    }
                    if (!reverse_trade(a, b, k, v, x)) {
                        ++why[2];
                        std::swap(m[a][k], m[b][k]);
                        continue;
                    }
                    trades.insert(trades.end() - 1, {a, b, k});
                    std::printf("set G most frequent values: D sample %d (in G) takes %ld for %ld in input %d from D "
                                "sample %d%s%s\n", a + 1, v, x, k + 1, b + 1,
                                t.apart_by_count ? " (pairs of H apart in every input kept by their number)" : "",
                                sums_exact ? "" : " (running sums moved)");
                    found = true;
                    break;
                }
                // Four passes, each only where the one before found nothing:
                // every guard; the pairs of H apart in every input kept by
                // their number; the running sums left to the pass below;
                // both.
                if (!found && !t.apart_by_count) {
                    t.apart_by_count = true;
                    continue;
                }
                t.apart_by_count = false;
                if (!found && sums_exact) {
                    sums_exact = false;
                    continue;
                }
                sums_exact = true;
                if (!found) {
                    std::printf("set G most frequent values: input %d stays %ld from its goal (%zu pairs tried; refused "
                                "%d by the guards, %d by G's values, %d for want of a reverse trade)\n",
                                k + 1, 1 - margin(w), cands.size(), why[0], why[1], why[2]);
                    std::printf("set G most frequent values: the guards refused %d by fixed cells, %d and %d by the "
                                "rows' guards, %d by the column\n", t.refused[0] - refused_before[0],
                                t.refused[1] - refused_before[1], t.refused[3] - refused_before[3],
                                t.refused[2] - refused_before[2]);
                    break;
                }
            }
        }
        std::printf("set G most frequent values: refused %d %d %d %d %d\n", t.refused[0], t.refused[1], t.refused[2],
                    t.refused[3], t.refused[4]);
    }

    // The running sums of D and of G, by the fewest moves of the rows H
    // leaves out.
    {
        const std::map<char, std::vector<int>> rows = dh::rows_in_d_of_e_to_h(c);
        std::vector<bool> movable(124, true);
        for (int x : set_c_tables::ssss2opt)
            if (x > 0) movable[x - 1] = false;
        for (int q = 0; q < in.nx; ++q) movable[c.t.rrrr[q] - 1] = false;
        for (int k : {37, 67, 117}) movable[k - 1] = false;
        std::vector<int> tier(544, 2);
        for (int i = 0; i < 544; ++i) tier[i] = s.h_of[i] ? 2 : 0;
        dh::settle_running_sums(m, s.frozen, rows, movable, tier, far_cols, far_rows, s.scales19, 100.6, 97152.62699999279,
                                77896.52699999443, 0.0, 0x5E771E57ull, 0);
    }

    int cells = 0;
    std::set<int> moved_rows;
    for (int i = 0; i < 544; ++i)
        for (int k = 0; k < 124; ++k)
            if (m[i][k] != was[i][k]) ++cells, moved_rows.insert(i + 1);
    std::printf("set G last touches: %d values of D changed, in %zu rows:", cells, moved_rows.size());
    for (int r : moved_rows) std::printf(" %d", r);
    std::printf("\n");
    // Set C holds the traded rows at its design inputs: its samples that
    // equal them there take the same trades.
    if (!trades.empty()) {
        sample_set &cs = c.sets.at('c');
        const int n_design = 59;
        std::vector<std::vector<long>> design(cs.ns, std::vector<long>(n_design));
        std::vector<int> cols(n_design);
        for (int q = 0; q < n_design; ++q) cols[q] = set_c_tables::ssss2opt[q] - 1;
        for (int j = 0; j < cs.ns; ++j)
            for (int q = 0; q < n_design; ++q) design[j][q] = to_thousandths(cs.at(j, q));
        const int n = follow_trades(design, cols, m, trades);
        for (int j = 0; j < cs.ns; ++j)
            for (int q = 0; q < n_design; ++q)
                if (design[j][q] != to_thousandths(cs.at(j, q))) cs.at(j, q) = thousandths(design[j][q]);
        std::printf("set G lower bounds: set C follows in %d values\n", n);
    }
    store_table_of_d(c, m);
}

}  // namespace datagen
