// Sample set C (812 samples of the 84 inputs of xssss).
//
// Built in two parts.  The fixed columns (60 to 84) come from the stated
// configurations: the positions of the nominal samples and of each
// configuration along the order are drawn within their stated ranges, and
// the configurations held by one sample are drawn so that every fixed
// column holds its stated values with their counts.  The design columns
// (1 to 59) start from the samples given in full, the rows shared with sets
// D and I (copied from them at the common variables) and the near repeats,
// and the rest is filled at random and then improved by local search on a
// count of the unmet level counts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "datagen.h"
#include "set_c_tables.h"

namespace datagen {

namespace {

using namespace set_c_tables;

constexpr int n_levels = 31;  // 0.7, 0.75, ..., 2.2
long level_mil(int l) { return 700 + 50L * l; }
int level_of(long m) { return (m >= 700 && m <= 2200 && m % 50 == 0) ? static_cast<int>((m - 700) / 50) : -1; }

int fixed_index(int column) { return column - n_design - 1; }

// Kinds of sample by configuration.
enum kind { nominal_k, first_k, c76_k, c53_k, c31_k, c30_k, c3s_k, c3f_k, second_single_k, first_single_k, n_kinds };

struct kind_range { int lo, hi; };

// ---------------------------------------------------------------- positions

// The kind of every sample: fixed places first, then the nominal samples of
// each hundred, then the other kinds by earliest deadline, at random.
std::vector<int> draw_kinds(rng &r)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::vector<int> kind(n_s + 1, -1);
        kind[1] = first_k;  // sample 1 stands alone
        kind[2] = nominal_k;
        for (int i : {4, 282}) kind[i] = c31_k;
        for (int i : {10, 287, 366}) kind[i] = c30_k;
        for (int i : {31, 233, 319, 328, 338}) kind[i] = c76_k;
        kind[52] = c53_k;
        for (int i : late_off_nominal) kind[i] = c53_k;
        for (int i : {115, 174, 183}) kind[i] = c3s_k;
        for (int i : {320, 339, 356}) kind[i] = c3f_k;
        kind[376] = first_single_k;
        for (int i = 377; i <= n_s; ++i)
            if (kind[i] < 0) kind[i] = nominal_k;
        const int quota[4][3] = {{1, 100, 10}, {101, 200, 16}, {201, 300, 33}, {301, 376, 50}};
        for (const auto &q : quota) {
            std::vector<int> free;
            for (int i = q[0]; i <= q[1]; ++i)
                if (kind[i] < 0) free.push_back(i);
            for (int n = 0; n < q[2]; ++n) {
                int j = n + r.below(static_cast<int>(free.size()) - n);
                std::swap(free[n], free[j]);
                kind[free[n]] = nominal_k;
            }
        }
        struct want { int k, left; kind_range range; };
        std::vector<want> wants = {{c76_k, 71, {32, 337}},          {c53_k, 38, {53, 375}},
                                   {c31_k, 29, {5, 281}},           {c30_k, 27, {11, 365}},
                                   {second_single_k, 53, {3, 337}}, {first_single_k, 29, {4, 375}}};
        std::vector<int> open;
        for (int i = 1; i <= 376; ++i)
            if (kind[i] < 0) open.push_back(i);
        bool ok = true;
        for (std::size_t p = 0; p < open.size() && ok; ++p) {
            const int i = open[p];
            double total = 0.0;
            std::vector<double> weight(wants.size(), 0.0);
            for (std::size_t w = 0; w < wants.size(); ++w) {
                const want &x = wants[w];
                if (x.left == 0 || i < x.range.lo || i > x.range.hi) continue;
                int room = 0;
                for (std::size_t q = p; q < open.size() && open[q] <= x.range.hi; ++q) ++room;
                weight[w] = static_cast<double>(x.left) / room;
                if (x.left >= room) weight[w] = 1e9;
                total += weight[w];
            }
            if (total == 0.0) { ok = false; break; }
            double u = r.uniform() * total;
            std::size_t w = 0;
            while (w + 1 < wants.size() && (weight[w] == 0.0 || u >= weight[w])) u -= weight[w], ++w;
            if (weight[w] == 0.0) { ok = false; break; }
            kind[i] = wants[w].k;
            --wants[w].left;
        }
        for (const want &x : wants) ok &= x.left == 0;
        if (ok) return kind;
    }
    std::fprintf(stderr, "krigeval-datagen: no order of the configurations of set C found\n");
    std::exit(1);
}

// ---------------------------------------------------------------- configurations

using config = std::vector<double>;

config nominal_config() { return config(nominal, nominal + n_fixed); }

config shared_config_of(int g)
{
    config c = nominal_config();
    for (const col_value &cv : shared_configs[g].values)
        if (cv.column) c[fixed_index(cv.column)] = cv.value;
    return c;
}

config sample_1_config()
{
    const telling_row &t = telling_rows[0];
    return config(t.values + n_design, t.values + n_in);
}

struct column_draw { int column; double value; int count; };

// Spreads the stated off-nominal values over a group of samples so that
// each takes between lo and hi of them, one sample reaching hi, the loads
// otherwise balanced.  Samples whose configuration is given start from it.
bool spread(rng &r, std::vector<config> &cfgs, std::vector<int> &load, const std::vector<bool> &given,
            const std::vector<column_draw> &draws, int lo, int hi)
{
    const int n = static_cast<int>(cfgs.size());
    std::vector<std::vector<bool>> taken(n, std::vector<bool>(n_fixed, false));
    for (int s = 0; s < n; ++s)
        for (int k = 0; k < n_fixed; ++k) taken[s][k] = given[s] && cfgs[s][k] != nominal[k];
    for (const column_draw &d : draws) {
        const int k = fixed_index(d.column);
        for (int c = 0; c < d.count; ++c) {
            int best = -1;
            double best_key = 1e300;
            for (int s = 0; s < n; ++s) {
                if (given[s] || taken[s][k] || load[s] >= hi) continue;
                double key = load[s] + 0.9 * r.uniform();
                if (key < best_key) best_key = key, best = s;
            }
            if (best < 0) return false;
            taken[best][k] = true;
            cfgs[best][k] = d.value;
            ++load[best];
        }
    }
    // One sample reaches the highest load, taking values from others that
    // can spare them.
    int top = -1;
    for (int s = 0; s < n; ++s)
        if (!given[s] && (top < 0 || load[s] > load[top])) top = s;
    for (int guard = 0; load[top] < hi && guard < 10000; ++guard) {
        int k = r.below(n_fixed), s = r.below(n);
        if (s == top || given[s] || taken[top][k] || !taken[s][k] || load[s] <= lo + 1) continue;
        if (nominal[k] == cfgs[s][k]) continue;
        cfgs[top][k] = cfgs[s][k];
        cfgs[s][k] = nominal[k];
        taken[top][k] = true, taken[s][k] = false;
        ++load[top], --load[s];
    }
    // And one sample the lowest, giving values to others with room.
    int bottom = -1;
    for (int s = 0; s < n; ++s)
        if (!given[s] && s != top && (bottom < 0 || load[s] < load[bottom])) bottom = s;
    for (int guard = 0; load[bottom] > lo && guard < 10000; ++guard) {
        int k = r.below(n_fixed), s = r.below(n);
        if (s == bottom || s == top || given[s] || !taken[bottom][k] || taken[s][k] || load[s] >= hi - 1) continue;
        cfgs[s][k] = cfgs[bottom][k];
        cfgs[bottom][k] = nominal[k];
        taken[s][k] = true, taken[bottom][k] = false;
        ++load[s], --load[bottom];
    }
    for (int s = 0; s < n; ++s)
        if (load[s] < lo || load[s] > hi) return false;
    return load[top] == hi && load[bottom] == lo;
}

// The configuration of every sample.
std::vector<config> draw_configs(rng &r, const std::vector<int> &kind)
{
    std::vector<config> cfg(n_s + 1);
    std::vector<int> second_singles, first_singles;
    for (int i = 1; i <= n_s; ++i) {
        switch (kind[i]) {
        case nominal_k: cfg[i] = shared_config_of(0); break;
        case c76_k: cfg[i] = shared_config_of(1); break;
        case c53_k: cfg[i] = shared_config_of(2); break;
        case c31_k: cfg[i] = shared_config_of(3); break;
        case c30_k: cfg[i] = shared_config_of(4); break;
        case c3s_k: cfg[i] = shared_config_of(5); break;
        case c3f_k: cfg[i] = shared_config_of(6); break;
        case second_single_k: second_singles.push_back(i); break;
        case first_single_k: first_singles.push_back(i); break;
        default: cfg[i] = sample_1_config(); break;
        }
    }
    // Values of the configurations held by one sample, by column: what the
    // stated counts leave after the shared configurations and sample 1.
    const std::vector<column_draw> second_optional = {
        {60, 0.512194712, 26}, {63, 1.135132644, 18}, {65, 0.879096011, 28}, {66, 1.135132644, 27},
        {67, 0.512194712, 29}, {69, 0.723048449, 8},  {72, 0.723048449, 8},  {74, 0.371808311, 27},
        {80, 0.512194712, 26}, {81, 0.502813168, 31}, {82, 0.502813168, 23}};
    const std::vector<std::pair<column_draw, double>> second_split = {
        {{68, 0.512194712, 25}, 0.489292537}, {{73, 0.512194712, 15}, 0.509939797},
        {{75, 0.653308533, 27}, 0.512194712}, {{76, 1.135132644, 30}, 1.110428158},
        {{77, 0.879096011, 25}, 0.512194712}};
    const std::vector<column_draw> second_always = {
        {61, 0.371808311, 0}, {62, 0.653308533, 0}, {70, 1.135132644, 0}, {71, 1.135132644, 0},
        {78, 0.371808311, 0}, {79, 0.512194712, 0}, {83, 0.879096011, 0}, {84, 0.512194712, 0}};
    // Sample 376 holds one of them (it shares its design values with sample
    // 287 and differs from it in columns 63, 66, 68, 73, 76 and 82); its
    // values are taken from the counts below.
    const std::vector<column_draw> first_draws = {
        {77, 0.529695378, 21}, {72, 0.723048449, 26}, {69, 0.723048449, 24}, {60, 0.529695378, 19},
        {68, 0.510049917, 13}, {73, 0.510049917, 16}, {74, 0.37912345, 17},  {75, 0.529695378, 17},
        {65, 0.871430143, 15}, {80, 0.529695378, 15}, {81, 0.513833828, 15}, {82, 0.513833828, 14},
        {63, 1.211460968, 14}, {67, 0.529695378, 12}, {76, 1.110428158, 11}, {68, 0.513833828, 6},
        {66, 1.211460968, 1}};

    std::set<config> shared;
    for (int g = 0; g < 7; ++g) shared.insert(shared_config_of(g));
    shared.insert(sample_1_config());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Second family: eight columns always off, five split between two
        // values, the rest spread.
        const int ns2 = static_cast<int>(second_singles.size());
        std::vector<config> c2(ns2, nominal_config());
        for (config &c : c2)
            for (const column_draw &d : second_always) c[fixed_index(d.column)] = d.value;
        for (const auto &[d, other] : second_split) {
            std::vector<int> order(ns2);
            for (int s = 0; s < ns2; ++s) order[s] = s;
            for (int s = ns2 - 1; s > 0; --s) std::swap(order[s], order[r.below(s + 1)]);
            for (int s = 0; s < ns2; ++s) c2[order[s]][fixed_index(d.column)] = s < d.count ? d.value : other;
        }
        std::vector<int> load2(ns2, 0);
        std::vector<column_draw> opt = second_optional;
        for (int s = static_cast<int>(opt.size()) - 1; s > 0; --s) std::swap(opt[s], opt[r.below(s + 1)]);
        if (!spread(r, c2, load2, std::vector<bool>(ns2, false), opt, 1, 8)) continue;

        const int ns1 = static_cast<int>(first_singles.size());
        std::vector<config> c1(ns1, nominal_config());
        std::vector<bool> given1(ns1, false);
        std::vector<int> load1(ns1, 0);
        for (int s = 0; s < ns1; ++s) {
            if (first_singles[s] != 376) continue;
            given1[s] = true;
            c1[s][fixed_index(67)] = 0.529695378;
            c1[s][fixed_index(68)] = 0.510049917;
            c1[s][fixed_index(73)] = 0.510049917;
            c1[s][fixed_index(76)] = 1.110428158;
            c1[s][fixed_index(82)] = 0.513833828;
            load1[s] = 5;
        }
        if (!spread(r, c1, load1, given1, first_draws, 2, 12)) continue;

        std::set<config> seen = shared;
        bool distinct = true;
        for (const config &c : c2) distinct &= seen.insert(c).second;
        for (const config &c : c1) distinct &= seen.insert(c).second;
        if (!distinct) continue;
        for (int s = 0; s < ns2; ++s) cfg[second_singles[s]] = c2[s];
        for (int s = 0; s < ns1; ++s) cfg[first_singles[s]] = c1[s];
        return cfg;
    }
    std::fprintf(stderr, "krigeval-datagen: no configurations of set C found\n");
    std::exit(1);
}

// ---------------------------------------------------------------- design columns

struct design_search {
    rng &r;
    std::vector<std::vector<int>> lev;      // level of each design cell, -1 off the grid
    std::vector<std::vector<bool>> pinned;  // cells the search leaves alone
    std::vector<std::vector<bool>> allowed; // levels a column may hold
    // Counts.
    std::vector<std::vector<int>> col;  // [k][level]
    std::vector<int> row07, row22, total;
    int first07 = 0, last07 = 0;
    // Targets.
    std::vector<int> want_total;
    int col07_lo = -1, col07_hi = -1, col22_lo = -1, col22_hi = -1;
    int row38 = -1, row0_07 = -1, row14 = -1, row0_22 = -1;

    explicit design_search(rng &g) : r(g) {}

    void count_all()
    {
        col.assign(n_design, std::vector<int>(n_levels, 0));
        row07.assign(n_s, 0), row22.assign(n_s, 0), total.assign(n_levels, 0);
        first07 = last07 = 0;
        for (int i = 0; i < n_s; ++i)
            for (int k = 0; k < n_design; ++k) add(i, k, lev[i][k], 1);
    }
    void add(int i, int k, int l, int d)
    {
        if (l < 0) return;
        col[k][l] += d;
        total[l] += d;
        if (l == 0) {
            row07[i] += d;
            if (i < 100) first07 += d;
            if (i >= 800) last07 += d;
        }
        if (l == n_levels - 1) row22[i] += d;
    }

    static int hinge(int x, int lo, int hi) { return x < lo ? lo - x : x > hi ? x - hi : 0; }
    int col_terms(int k) const
    {
        int p = 0;
        for (int l = 0; l < n_levels; ++l)
            if (allowed[k][l] && col[k][l] == 0) p += 4;
        p += k == col07_lo ? std::abs(col[k][0] - 6) : k == col07_hi ? std::abs(col[k][0] - 606) : hinge(col[k][0], 7, 605);
        const int t = n_levels - 1;
        p += k == col22_lo ? std::abs(col[k][t] - 1) : k == col22_hi ? std::abs(col[k][t] - 239) : hinge(col[k][t], 2, 238);
        return p;
    }
    int row_terms(int i) const
    {
        int p = i == row38 ? std::abs(row07[i] - 38) : i == row0_07 ? row07[i] : hinge(row07[i], 0, 37);
        p += i == row14 ? std::abs(row22[i] - 14) : i == row0_22 ? row22[i] : hinge(row22[i], 0, 13);
        return p;
    }
    int total_term(int l) const { return std::abs(total[l] - want_total[l]); }
    int block_terms() const { return std::abs(first07 - 652) + std::abs(last07 - 341); }
    int penalty() const
    {
        int p = block_terms();
        for (int k = 0; k < n_design; ++k) p += col_terms(k);
        for (int i = 0; i < n_s; ++i) p += row_terms(i);
        for (int l = 0; l < n_levels; ++l) p += total_term(l);
        return p;
    }
    int local(int i, int k, int a, int b) const
    {
        return col_terms(k) + row_terms(i) + total_term(a) + (b != a ? total_term(b) : 0) + block_terms();
    }

    int pair_terms(int i, int k, int i2, int k2) const
    {
        int p = col_terms(k) + row_terms(i) + block_terms();
        if (k2 != k) p += col_terms(k2);
        if (i2 != i) p += row_terms(i2);
        return p;
    }

    void run(long iterations)
    {
        std::vector<std::pair<int, int>> cells;
        for (int i = 0; i < n_s; ++i)
            for (int k = 0; k < n_design; ++k)
                if (!pinned[i][k]) cells.push_back({i, k});
        int p = penalty();
        for (long it = 0; it < iterations && p > 0; ++it) {
            auto [i, k] = cells[r.below(static_cast<int>(cells.size()))];
            const int a = lev[i][k];
            if (r.below(2)) {
                // Exchange two cells' levels: the totals stay, the counts of
                // columns, samples and blocks move.
                auto [i2, k2] = cells[r.below(static_cast<int>(cells.size()))];
                const int b = lev[i2][k2];
                if (b == a || !allowed[k][b] || !allowed[k2][a]) continue;
                const int before = pair_terms(i, k, i2, k2);
                add(i, k, a, -1), add(i, k, b, 1), add(i2, k2, b, -1), add(i2, k2, a, 1);
                const int after = pair_terms(i, k, i2, k2);
                if (after <= before) {
                    lev[i][k] = b, lev[i2][k2] = a;
                    p += after - before;
                } else {
                    add(i2, k2, a, -1), add(i2, k2, b, 1), add(i, k, b, -1), add(i, k, a, 1);
                }
                continue;
            }
            int b;
            if (r.below(2)) {
                b = r.below(n_levels);
            } else {
                int tries = 0;
                do b = r.below(n_levels); while (total[b] >= want_total[b] && ++tries < 8);
            }
            if (b == a || !allowed[k][b]) continue;
            const int before = local(i, k, a, b);
            add(i, k, a, -1), add(i, k, b, 1);
            const int after = local(i, k, a, b);
            if (after <= before) {
                lev[i][k] = b;
                p += after - before;
            } else {
                add(i, k, b, -1), add(i, k, a, 1);
            }
        }
    }
};

}  // namespace

void build_set_c(context &c)
{
    const problem_tables &t = c.t;
    rng r(0xC0C0C0ull);
    sample_set st;
    st.letter = 'c';
    st.input = "xssss";
    st.nx = n_in;
    st.ns = n_s;
    st.s.assign(static_cast<std::size_t>(n_in) * n_s, 0.0);

    // Fixed columns.
    const std::vector<int> kind = draw_kinds(r);
    const std::vector<config> cfg = draw_configs(r, kind);
    for (int i = 1; i <= n_s; ++i)
        for (int k = 0; k < n_fixed; ++k) st.at(i - 1, n_design + k) = cfg[i][k];

    // Design columns.
    design_search ds(r);
    ds.lev.assign(n_s, std::vector<int>(n_design, -2));
    ds.pinned.assign(n_s, std::vector<bool>(n_design, false));
    ds.allowed.assign(n_design, std::vector<bool>(n_levels, true));
    for (const missing_levels &m : missing)
        for (long x : m.levels)
            if (x) ds.allowed[m.column - 1][level_of(x)] = false;
    auto pin_levels = [&](int i, const std::vector<int> &v, bool all_columns, const std::vector<int> &i_col) {
        for (int k = 0; k < n_design; ++k) {
            if (!all_columns && i_col[k] < 0) continue;
            ds.lev[i][k] = v[k];
            ds.pinned[i][k] = true;
        }
    };
    for (const telling_row &tr : telling_rows)
        for (int k = 0; k < n_design; ++k) {
            ds.lev[tr.sample - 1][k] = level_of(to_thousandths(tr.values[k]));
            ds.pinned[tr.sample - 1][k] = true;
        }

    // Rows shared with D (at the 59 design variables) and with I (at the 28
    // design variables the two sets share).
    const sample_set &d = c.sets.at('d');
    const sample_set &in = c.sets.at('i');
    std::vector<int> i_col(n_design, -1);
    for (int k = 0; k < n_design; ++k)
        for (int q = 0; q < 44; ++q)
            if (t.rrrr[q] == ssss2opt[k]) i_col[k] = q;
    auto levels_of = [&](const sample_set &from, int j, bool of_d) {
        std::vector<int> v(n_design, -1);
        for (int k = 0; k < n_design; ++k) {
            if (!of_d && i_col[k] < 0) continue;
            double x = from.at(j, of_d ? ssss2opt[k] - 1 : i_col[k]);
            long m = to_thousandths(x);
            v[k] = thousandths(m) == x ? level_of(m) : -1;
            if (v[k] < 0) v[k] = -3;  // not a level of C
        }
        return v;
    };
    // The rows of D that stand for the samples of H that C holds (H samples
    // 504 and 514 at C samples 406 and 735).
    std::vector<std::pair<int, int>> d_first;  // (D row, C sample or 0)
    std::set<int> rows_of_h;
    std::set<std::vector<int>> h_keys;  // H's samples at C's design columns
    if (c.sets.count('h') && c.sets.at('h').rows_in_d.size() >= 514) {
        const std::vector<int> &h = c.sets.at('h').rows_in_d;
        d_first.push_back({h[503] - 1, 406});
        d_first.push_back({h[513] - 1, 735});
        for (int x : h_samples_held_by_c())
            if (x != 504 && x != 514) d_first.push_back({h[x - 1] - 1, 0});
        for (int x : h) rows_of_h.insert(x - 1);
    }
    for (int j : rows_of_h) h_keys.insert(levels_of(d, j, true));
    // Columns that take the extreme counts of 0.7 and 2.2: the fewest where
    // the given samples and the rows of D that H's samples stand for hold
    // fewest, then the other rows of D and I; the most of 0.7 where the rows
    // of D hold most and I does not reach.
    std::vector<int> given07(n_design, 0), given22(n_design, 0);
    for (const telling_row &tr : telling_rows)
        for (int k = 0; k < n_design; ++k) given07[k] += tr.values[k] == 0.7, given22[k] += tr.values[k] == 2.2;
    {
        std::vector<int> d07(n_design, 0), d22(n_design, 0), h07(n_design, 0), h22(n_design, 0);
        for (auto [j, at] : d_first) {
            std::vector<int> v = levels_of(d, j, true);
            for (int k = 0; k < n_design; ++k) h07[k] += v[k] == 0, h22[k] += v[k] == n_levels - 1;
        }
        for (int j = 0; j < d.ns; ++j) {
            std::vector<int> v = levels_of(d, j, true);
            for (int k = 0; k < n_design; ++k) d07[k] += v[k] == 0, d22[k] += v[k] == n_levels - 1;
        }
        for (int j = 0; j < in.ns; ++j) {
            std::vector<int> v = levels_of(in, j, false);
            for (int k = 0; k < n_design; ++k) d07[k] += v[k] == 0, d22[k] += v[k] == n_levels - 1;
        }
        auto best = [&](auto score) {
            int b = -1;
            double bs = 1e300;
            for (int k = 0; k < n_design; ++k) {
                if (k == 14 || k == ds.col07_lo || k == ds.col07_hi || k == ds.col22_lo) continue;
                double s = score(k);
                if (s < bs) bs = s, b = k;
            }
            return b;
        };
        ds.col07_lo = best([&](int k) { return (given07[k] + h07[k]) * 1000.0 + d07[k]; });
        ds.col22_lo = best([&](int k) { return (given22[k] + h22[k]) * 1000.0 + d22[k]; });
        ds.col07_hi = best([&](int k) { return (i_col[k] >= 0 ? 1e6 : 0.0) - d07[k]; });
        ds.col22_hi = best([&](int k) { return -static_cast<double>(d22[k]); });
    }
    int hi_other = 0;  // copied cells of the column of most 0.7 that are not 0.7
    // Copied cells at 0.7 in the column of fewest 0.7 and at 2.2 in that of
    // fewest 2.2, within the 6 and the 1 those columns hold.
    int lo07 = given07[ds.col07_lo], lo22 = given22[ds.col22_lo];
    auto fits = [&](const std::vector<int> &v) {
        if ((v[ds.col07_lo] == 0 && lo07 >= 6) || (v[ds.col22_lo] == n_levels - 1 && lo22 >= 1)) return false;
        int n07 = 0, n22 = 0;
        for (int k = 0; k < n_design; ++k) {
            if (v[k] == -1) continue;
            if (v[k] < 0 || !ds.allowed[k][v[k]]) return false;
            n07 += v[k] == 0, n22 += v[k] == n_levels - 1;
        }
        return n07 <= 36 && n22 <= 12;
    };
    auto i_key = [&](const std::vector<int> &v) {
        std::vector<int> key;
        for (int k = 0; k < n_design; ++k)
            if (i_col[k] >= 0) key.push_back(v[k]);
        return key;
    };
    std::set<std::vector<int>> i_keys;
    for (int j = 0; j < in.ns; ++j) i_keys.insert(i_key(levels_of(in, j, false)));

    // Places: nominal samples and samples off nominal that copies may take
    // (not given, not a near repeat, not among the last twelve).
    const std::set<int> tied = {282, 320, 339, 356, 319, 338, 328, 688, 705, 717, 287, 376};
    std::vector<int> nominal_places, other_places;
    for (int i = 3; i <= 800; ++i) {
        if (tied.count(i) || i == 31 || i == 233 || i == 406 || i == 735) continue;
        (kind[i] == nominal_k ? nominal_places : other_places).push_back(i);
    }
    for (int n = static_cast<int>(nominal_places.size()) - 1; n > 0; --n)
        std::swap(nominal_places[n], nominal_places[r.below(n + 1)]);
    for (int n = static_cast<int>(other_places.size()) - 1; n > 0; --n)
        std::swap(other_places[n], other_places[r.below(n + 1)]);
    std::size_t next_nominal = 0, next_other = 0;

    // The other rows of D that C holds: first rows that H leaves out and
    // that no sample of H equals at C's design columns, so that C meets H at
    // the stated samples only; then, as far as those do not reach the count
    // of rows C shares with D, rows of H's other samples.
    std::vector<int> d_rest, d_order(d.ns);
    for (int j = 0; j < d.ns; ++j) d_order[j] = j;
    for (int n = d.ns - 1; n > 0; --n) std::swap(d_order[n], d_order[r.below(n + 1)]);
    for (int j : d_order)
        if (!rows_of_h.count(j) && !h_keys.count(levels_of(d, j, true))) d_rest.push_back(j);
    for (int j : d_order)
        if (rows_of_h.count(j)) d_rest.push_back(j);
    std::set<std::vector<int>> used;
    int d_nominal = 0, d_other = 0, d_i = 0, wanted_missed = 0;
    std::vector<bool> is_copy(n_s, false);
    // Places a row of D at C sample `at`, or at the next nominal place
    // (at = 0) or the next other place (at = -1).
    auto place_d = [&](const std::vector<int> &v, int at) {
        const bool mi = i_keys.count(i_key(v)) > 0;
        const int place = at > 0 ? at : at == 0 ? nominal_places[next_nominal++] : other_places[next_other++];
        used.insert(v);
        hi_other += v[ds.col07_hi] != 0;
        lo07 += v[ds.col07_lo] == 0, lo22 += v[ds.col22_lo] == n_levels - 1;
        (kind[place] == nominal_k ? d_nominal : d_other) += 1;
        d_i += mi;
        pin_levels(place - 1, v, true, i_col);
        is_copy[place - 1] = true;
    };
    // Given samples that already equal a row of D at the design variables
    // (sample 1 is H's rounded sample, D 316) count as its copy: that row is
    // not placed a second time.
    {
        std::set<std::vector<int>> d_levels;
        for (int j = 0; j < d.ns; ++j) d_levels.insert(levels_of(d, j, true));
        for (const telling_row &tr : telling_rows) {
            std::vector<int> v(n_design);
            for (int k = 0; k < n_design; ++k) v[k] = level_of(to_thousandths(tr.values[k]));
            if (!d_levels.count(v) || !used.insert(v).second) continue;
            (kind[tr.sample] == nominal_k ? d_nominal : d_other) += 1;
            d_i += i_keys.count(i_key(v)) > 0;
            hi_other += v[ds.col07_hi] != 0;
        }
    }
    // 213 rows of D in all, 198 of them at nominal places; those equal to a
    // sample of I at I's design variables take nominal places only.  The rows
    // H stands for come first; the others fill what they leave, at the
    // other places first; and the rows H stands for that do not match I
    // take the other places still open, from the last.
    std::vector<std::pair<std::vector<int>, int>> held;  // (levels, C sample or 0)
    {
        std::set<std::vector<int>> seen = used;
        for (auto [j, at] : d_first) {
            std::vector<int> v = levels_of(d, j, true);
            if (!fits(v) || !seen.insert(v).second) {
                if (!used.count(v)) ++wanted_missed;
                continue;
            }
            held.push_back({v, at});
            lo07 += v[ds.col07_lo] == 0, lo22 += v[ds.col22_lo] == n_levels - 1;
        }
        const int room = 213 - d_nominal - d_other - static_cast<int>(held.size());
        std::vector<std::vector<int>> extra_other, extra_nominal;
        int extra_hi = 0, matching_i = d_i;
        for (const auto &x : held) matching_i += i_keys.count(i_key(x.first)) > 0;
        for (int j : d_rest) {
            if (static_cast<int>(extra_other.size() + extra_nominal.size()) >= std::max(room, 0)) break;
            std::vector<int> v = levels_of(d, j, true);
            if (!fits(v) || !seen.insert(v).second) continue;
            if (v[ds.col07_hi] != 0 && hi_other + extra_hi >= 201) continue;
            const bool mi = i_keys.count(i_key(v)) > 0;
            if (mi && matching_i >= 139) continue;
            matching_i += mi;
            extra_hi += v[ds.col07_hi] != 0;
            lo07 += v[ds.col07_lo] == 0, lo22 += v[ds.col22_lo] == n_levels - 1;
            (!mi && d_other + static_cast<int>(extra_other.size()) < 15 ? extra_other : extra_nominal).push_back(v);
        }
        lo07 = given07[ds.col07_lo], lo22 = given22[ds.col22_lo];
        int open_other = 15 - d_other - static_cast<int>(extra_other.size());
        std::vector<int> to_other(held.size(), 0);
        for (int n = static_cast<int>(held.size()) - 1; n >= 0 && open_other > 0; --n)
            if (held[n].second == 0 && !i_keys.count(i_key(held[n].first))) to_other[n] = 1, --open_other;
        for (std::size_t n = 0; n < held.size(); ++n) place_d(held[n].first, to_other[n] ? -1 : held[n].second);
        for (const std::vector<int> &v : extra_other) place_d(v, -1);
        for (const std::vector<int> &v : extra_nominal) place_d(v, 0);
    }
    // Rows of I at its design variables, the rest of the row left free.
    std::vector<int> i_rows(in.ns);
    for (int j = 0; j < in.ns; ++j) i_rows[j] = j;
    for (int n = in.ns - 1; n > 0; --n) std::swap(i_rows[n], i_rows[r.below(n + 1)]);
    std::set<std::vector<int>> i_used;
    int i_copies = d_i;
    for (int j : i_rows) {
        if (i_copies >= 139) break;
        std::vector<int> v = levels_of(in, j, false);
        if (!fits(v) || !i_used.insert(i_key(v)).second) continue;
        lo07 += v[ds.col07_lo] == 0, lo22 += v[ds.col22_lo] == n_levels - 1;
        int place = nominal_places[next_nominal++];
        pin_levels(place - 1, v, false, i_col);
        is_copy[place - 1] = true;
        ++i_copies;
    }
    std::printf("set C: %d nominal and %d other rows of D, %d rows matching I, %d rows of D met by H that C "
                "cannot hold\n", d_nominal, d_other, i_copies, wanted_missed);

    // Columns and samples that take the extreme counts: the fewest 0.7 and
    // 2.2 where the pinned cells hold fewest, the most where they leave room.
    std::vector<int> p07(n_design, 0), p22(n_design, 0), pother07(n_design, 0), pother22(n_design, 0);
    for (int i = 0; i < n_s; ++i)
        for (int k = 0; k < n_design; ++k) {
            if (!ds.pinned[i][k]) continue;
            int l = ds.lev[i][k];
            p07[k] += l == 0, p22[k] += l == n_levels - 1;
            pother07[k] += l != 0, pother22[k] += l != n_levels - 1;
        }
    std::printf("set C: columns %d (fewest 0.7, %d pinned), %d (most, %d pinned otherwise), %d (fewest 2.2, %d "
                "pinned), %d (most, %d pinned otherwise)\n", ds.col07_lo + 1, p07[ds.col07_lo], ds.col07_hi + 1,
                pother07[ds.col07_hi], ds.col22_lo + 1, p22[ds.col22_lo], ds.col22_hi + 1, pother22[ds.col22_hi]);
    std::vector<int> free_rows;
    for (int i = 2; i < n_s; ++i) {
        bool any = false;
        for (int k = 0; k < n_design; ++k) any |= ds.pinned[i][k];
        if (!any && !tied.count(i + 1)) free_rows.push_back(i);
    }
    ds.row0_07 = free_rows.front();
    ds.row0_22 = free_rows[1];
    ds.row14 = free_rows[free_rows.size() / 2];
    ds.row38 = free_rows[free_rows.size() - 20];

    // Level totals: each level at least what the pinned cells hold.
    std::vector<int> pinned_total(n_levels, 0);
    for (int i = 0; i < n_s; ++i)
        for (int k = 0; k < n_design; ++k)
            if (ds.pinned[i][k] && ds.lev[i][k] >= 0) ++pinned_total[ds.lev[i][k]];
    ds.want_total.assign(n_levels, 0);
    ds.want_total[0] = 11874, ds.want_total[1] = 3300, ds.want_total[n_levels - 1] = 2111;
    {
        int fewest = 2;
        for (int l = 2; l < n_levels - 1; ++l)
            if (pinned_total[l] < pinned_total[fewest]) fewest = l;
        int most = fewest == 20 ? 21 : 20;
        ds.want_total[fewest] = 527;
        ds.want_total[most] = 1887;
        int left = 47844 - 11874 - 3300 - 2111 - 527 - 1887, rest = 26;
        for (int l = 2; l < n_levels - 1; ++l) {
            if (l == fewest || l == most) continue;
            int share = left / rest + (r.below(201) - 100);
            if (rest == 1) share = left;
            ds.want_total[l] = share;
            left -= share, --rest;
        }
    }

    // Random start, denser in 0.7 along the order.
    std::vector<double> col_factor(n_design);
    for (int k = 0; k < n_design; ++k) col_factor[k] = 0.5 + r.uniform();
    for (int i = 0; i < n_s; ++i)
        for (int k = 0; k < n_design; ++k) {
            if (ds.pinned[i][k]) continue;
            double p07 = (0.05 + 0.45 * i / 811.0) * col_factor[k];
            double p22 = k == ds.col22_hi ? 0.3 : 0.04;
            if (k == ds.col07_lo) p07 = 0.0;
            if (k == ds.col22_lo) p22 = 0.0;
            if (k == ds.col07_hi) p07 = 1.0;
            double u = r.uniform();
            int l;
            if (u < p07) l = 0;
            else if (u < p07 + p22) l = n_levels - 1;
            else if (u < p07 + p22 + 0.07) l = 1;
            else do l = 2 + r.below(n_levels - 3); while (!ds.allowed[k][l]);
            if (!ds.allowed[k][l]) l = 2 + k % 5;
            ds.lev[i][k] = l;
        }
    // Near repeats: copies of one sample but for the stated columns.
    auto copy_row = [&](int from, int to) {
        for (int k = 0; k < n_design; ++k) ds.lev[to - 1][k] = ds.lev[from - 1][k], ds.pinned[to - 1][k] = true;
        for (int k = 0; k < n_design; ++k) ds.pinned[from - 1][k] = true;
    };
    auto set15 = [&](int i, double v) { ds.lev[i - 1][14] = level_of(to_thousandths(v)); };
    set15(282, 1.25);
    for (int to : {356, 320, 339}) copy_row(282, to);
    set15(320, 1.75), set15(339, 2.2);
    set15(338, 2.2);
    for (int to : {319, 328}) copy_row(338, to);
    set15(319, 2.15);
    for (int k : {2, 30}) {
        int l;
        do l = r.below(n_levels); while (!ds.allowed[k][l] || l == ds.lev[337][k]);
        ds.lev[327][k] = l;
    }
    set15(688, 2.0);
    for (int to : {705, 717}) copy_row(688, to);
    set15(705, 1.8), set15(717, 2.2);
    copy_row(287, 376);

    ds.count_all();
    const int start = ds.penalty();
    ds.run(40000000L);
    char line[256];
    std::snprintf(line, sizeof line, "set C: design search from %d to %d unmet counts", start, ds.penalty());
    std::printf("%s\n", line);

    for (int i = 0; i < n_s; ++i)
        for (int k = 0; k < n_design; ++k) st.at(i, k) = thousandths(level_mil(ds.lev[i][k]));
    for (const telling_row &tr : telling_rows)
        for (int k = 0; k < n_in; ++k) st.at(tr.sample - 1, k) = tr.values[k];
    c.sets['c'] = st;
}

}  // namespace datagen
