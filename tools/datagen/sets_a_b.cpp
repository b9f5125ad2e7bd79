// Sample sets A (253 samples of xuuuu) and B (188 samples of xeeee), built
// together: 128 samples of B are samples of A at the 85 entries the two
// inputs have in common.
//
// Design values are whole twentieths (multiples of 0.05) stored as m / 20.0.
// Reference positions follow the kinds of rows of each set: reference rows,
// the main group of A and the fourth kind of B (whose values at common
// entries are assigned jointly, so that shared rows agree), and the single
// rows and small groups with values of their own.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "datagen.h"
#include "models_1_2_facts.h"
#include "sets_a_b_facts.h"

namespace datagen {

namespace {

using namespace ab;

constexpr int n_design = 59;

struct tables {
    std::vector<std::vector<double>> a, b;  // [row][position], 0-based
};

int twentieths(double v) { return static_cast<int>(std::lround(v * 20.0)); }

template <typename T>
void shuffle(std::vector<T> &v, rng &r)
{
    for (int i = static_cast<int>(v.size()) - 1; i > 0; --i) std::swap(v[i], v[r.below(i + 1)]);
}

std::vector<int> minus(const std::vector<int> &a, const std::vector<int> &b)
{
    std::set<int> s(b.begin(), b.end());
    std::vector<int> out;
    for (int x : a)
        if (!s.count(x)) out.push_back(x);
    return out;
}

std::vector<int> intersect(const std::vector<int> &a, const std::vector<int> &b)
{
    std::set<int> s(b.begin(), b.end());
    std::vector<int> out;
    for (int x : a)
        if (s.count(x)) out.push_back(x);
    return out;
}

// The lowest and highest value of design position k (1-based) in a set.
std::pair<int, int> span_of(const set_facts &f, int k)
{
    auto it = f.spans.find(k);
    if (it != f.spans.end()) return it->second;
    return {bound_lo(k), bound_hi(k)};
}

// ---------------------------------------------------------------- reference parts

// The values of A's main group (other than row 1) and of B's fourth kind at
// their reference positions, with the rows that are shared agreeing at the
// common entries.  pairs: (B row, A row) of the shared rows of these kinds.
// alike_at: values (by entry) that the rows which agree should hold where
// the counts leave room for them, so that they can stand for samples of
// another set.
void assign_main_and_fourth(tables &t, const std::vector<std::pair<int, int>> &pairs,
                            const std::map<int, double> &alike_at, rng &r)
{
    const set_facts &fa = facts_a(), &fb = facts_b();
    const auto &oa = a_main_options(), &ob = b_fourth_options();
    const std::vector<int> a_rows = minus(a_main(), {1}), b_rows = b_fourth();
    const std::vector<int> &a_alike = a_main_alike(), &b_alike = b_fourth_alike();
    std::map<int, int> a_of_b;
    for (auto [bi, ai] : pairs) a_of_b[bi] = ai;

    // Positions by entry.
    std::map<int, int> pos_a, pos_b;
    for (int k = 60; k <= fa.nx; ++k) pos_a[fa.entries[k - 60]] = k;
    for (int k = 60; k <= fb.nx; ++k) pos_b[fb.entries[k - 60]] = k;
    auto value_a = [&](int k, const option &o) { return o.value == 0.0 ? fa.refs[k - 60] : o.value; };
    auto value_b = [&](int k, const option &o) { return o.value == 0.0 ? fb.refs[k - 60] : o.value; };

    // Counts per actual value, per position.
    std::map<int, std::map<double, int>> ca, cb;
    for (auto &[k, opts] : oa)
        for (const option &o : opts) ca[k][value_a(k, o)] += o.count;
    for (auto &[k, opts] : ob)
        for (const option &o : opts) cb[k][value_b(k, o)] += o.count;

    // Rows of each class.
    std::vector<int> shared_unique_b, shared_unique_a;
    for (int bi : b_rows)
        if (a_of_b.count(bi) && !std::count(b_alike.begin(), b_alike.end(), bi)) {
            shared_unique_b.push_back(bi);
            shared_unique_a.push_back(a_of_b[bi]);
        }
    std::vector<int> rest_a, rest_b;
    for (int ai : minus(a_rows, a_alike))
        if (!std::count(shared_unique_a.begin(), shared_unique_a.end(), ai)) rest_a.push_back(ai);
    for (int bi : minus(b_rows, b_alike))
        if (!a_of_b.count(bi)) rest_b.push_back(bi);
    const int nu = static_cast<int>(shared_unique_b.size());

    // The common vector of the rows that agree, then the shared rows, then the rest.
    std::set<int> entries_all;
    for (auto &[e, k] : pos_a) entries_all.insert(e);
    for (auto &[e, k] : pos_b) entries_all.insert(e);
    for (int e : entries_all) {
        const bool in_a = pos_a.count(e), in_b = pos_b.count(e);
        const int ka = in_a ? pos_a[e] : 0, kb = in_b ? pos_b[e] : 0;
        std::map<double, int> left_a = in_a ? ca[ka] : std::map<double, int>{};
        std::map<double, int> left_b = in_b ? cb[kb] : std::map<double, int>{};
        // Common value of the alike rows.
        std::vector<double> can;
        std::set<double> values;
        for (auto &[v, n] : left_a) values.insert(v);
        for (auto &[v, n] : left_b) values.insert(v);
        for (double v : values) {
            bool ok = (!in_a || left_a[v] >= static_cast<int>(a_alike.size())) &&
                      (!in_b || left_b[v] >= static_cast<int>(b_alike.size()));
            if (ok) can.push_back(v);
        }
        if (can.empty()) throw std::runtime_error("sets A/B: no common value for the alike rows");
        double g = can[r.below(static_cast<int>(can.size()))];
        if (auto w = alike_at.find(e); w != alike_at.end()) {
            if (std::count(can.begin(), can.end(), w->second)) g = w->second;
            else std::fprintf(stderr, "sets A/B: the alike rows cannot hold %.9g at entry %d\n", w->second, e);
        }
        if (in_a) {
            for (int ai : a_alike) t.a[ai - 1][ka - 1] = g;
            left_a[g] -= static_cast<int>(a_alike.size());
        }
        if (in_b) {
            for (int bi : b_alike) t.b[bi - 1][kb - 1] = g;
            left_b[g] -= static_cast<int>(b_alike.size());
        }
        // Shared rows: values both sets have room for.
        std::vector<double> shared;
        if (in_a && in_b) {
            std::map<double, int> room;
            for (auto &[v, n] : left_a) room[v] = std::min(n, left_b.count(v) ? left_b[v] : 0);
            for (int u = 0; u < nu; ++u) {
                std::vector<double> pick;
                for (auto &[v, n] : room)
                    for (int q = 0; q < n; ++q) pick.push_back(v);
                if (pick.empty()) throw std::runtime_error("sets A/B: no room for the shared rows");
                double v = pick[r.below(static_cast<int>(pick.size()))];
                room[v]--, left_a[v]--, left_b[v]--;
                shared.push_back(v);
            }
            for (int u = 0; u < nu; ++u) {
                t.a[shared_unique_a[u] - 1][ka - 1] = shared[u];
                t.b[shared_unique_b[u] - 1][kb - 1] = shared[u];
            }
        }
        auto spread = [&](std::map<double, int> &left, const std::vector<int> &rows, std::vector<std::vector<double>> &tab, int k) {
            std::vector<double> vals;
            for (auto &[v, n] : left)
                for (int q = 0; q < n; ++q) vals.push_back(v);
            if (vals.size() != rows.size()) throw std::runtime_error("sets A/B: counts do not add up");
            shuffle(vals, r);
            for (std::size_t q = 0; q < rows.size(); ++q) tab[rows[q] - 1][k - 1] = vals[q];
        };
        if (in_a) spread(left_a, in_b ? rest_a : [&] { std::vector<int> v = rest_a; v.insert(v.end(), shared_unique_a.begin(), shared_unique_a.end()); return v; }(), t.a, ka);
        if (in_b) spread(left_b, in_a ? rest_b : [&] { std::vector<int> v = rest_b; v.insert(v.end(), shared_unique_b.begin(), shared_unique_b.end()); return v; }(), t.b, kb);
    }

    // Local search: rows that do not agree all differ, from each other and
    // from the alike rows; each row differs from the reference value at a
    // number of positions within the stated range, both ends occurring.
    struct side {
        std::vector<std::vector<double>> *tab;
        const set_facts *f;
        std::vector<int> unique;  // rows with a set of values of their own
        int alike_row;
        int lo, hi;
    };
    side sa{&t.a, &fa, minus(a_rows, a_alike), a_alike[0], 22, 28};
    side sb{&t.b, &fb, minus(b_rows, b_alike), b_alike[0], 28, 34};
    auto differing = [](const side &s, int row) {
        int n = 0;
        for (int k = 60; k <= s.f->nx; ++k) n += (*s.tab)[row - 1][k - 1] != s.f->refs[k - 60];
        return n;
    };
    auto ref_part = [](const side &s, int row) {
        const auto &rw = (*s.tab)[row - 1];
        return std::vector<double>(rw.begin() + 59, rw.end());
    };
    auto cost_of = [&](const side &s) {
        int cost = 0;
        std::map<std::vector<double>, int> seen;
        seen[ref_part(s, s.alike_row)] = 1;
        for (int row : s.unique) cost += seen[ref_part(s, row)]++;
        bool has_lo = false, has_hi = false;
        std::vector<int> all = s.unique;
        all.push_back(s.alike_row);
        for (int row : all) {
            int d = differing(s, row);
            if (d < s.lo) cost += 4 * (s.lo - d);
            if (d > s.hi) cost += 4 * (d - s.hi);
            has_lo |= d == s.lo, has_hi |= d == s.hi;
        }
        return cost + !has_lo + !has_hi;
    };
    // Moves swap two rows' values at one entry within a class: the shared
    // rows (both sets at once), the rest of A, the rest of B.
    std::vector<std::vector<int>> classes_a = {rest_a}, classes_b = {rest_b};
    int cost = cost_of(sa) + cost_of(sb);
    for (int it = 0; it < 200000 && cost > 0; ++it) {
        const int which = r.below(3);
        int e;
        {
            auto itr = entries_all.begin();
            std::advance(itr, r.below(static_cast<int>(entries_all.size())));
            e = *itr;
        }
        const bool in_a = pos_a.count(e), in_b = pos_b.count(e);
        std::vector<std::pair<std::vector<std::vector<double>> *, int>> cells;  // (table, position) changed together
        const std::vector<int> *rows_a = nullptr, *rows_b = nullptr;
        if (which == 0) {
            if (in_a && in_b) rows_a = &shared_unique_a, rows_b = &shared_unique_b;
            else continue;
        } else if (which == 1) {
            if (!in_a) continue;
            rows_a = &rest_a;
        } else {
            if (!in_b) continue;
            rows_b = &rest_b;
        }
        const int n = static_cast<int>((rows_a ? rows_a : rows_b)->size());
        if (n < 2) continue;
        const int p = r.below(n), q = r.below(n);
        if (p == q) continue;
        auto do_swap = [&] {
            if (rows_a) std::swap(t.a[(*rows_a)[p] - 1][pos_a[e] - 1], t.a[(*rows_a)[q] - 1][pos_a[e] - 1]);
            if (rows_b) std::swap(t.b[(*rows_b)[p] - 1][pos_b[e] - 1], t.b[(*rows_b)[q] - 1][pos_b[e] - 1]);
        };
        do_swap();
        const int c2 = cost_of(sa) + cost_of(sb);
        if (c2 <= cost) cost = c2;
        else do_swap();
    }
    if (cost > 0) std::fprintf(stderr, "sets A/B: main group and fourth kind left with cost %d\n", cost);
}

// ---------------------------------------------------------------- samples of set C

// Pairs (position of a set, column of C), 1-based, where the index maps of
// the two inputs take the same entry; design entries and reference entries
// apart.
struct common_with_c {
    std::vector<std::pair<int, int>> design, refs;
};
common_with_c common_of(const std::int32_t *map, int n, const std::int32_t *ssss)
{
    common_with_c out;
    for (int k = 0; k < n; ++k)
        for (int q = 0; q < 84; ++q)
            if (map[k] == ssss[q]) (map[k] > 0 ? out.design : out.refs).push_back({k + 1, q + 1});
    return out;
}

// The samples of C that rows of A and B copy at the entries they share
// with C.  A row stands for a sample of C only where its values at the
// shared reference entries are the sample's; the copied design values must
// lie within the row's ranges, and the sample's values at the shared design
// variables must be its own (no other sample holds them all), so that each
// row equals one sample of C and each such sample is met once.
struct c_links {
    std::map<int, int> a, b;  // A row, B row with no counterpart in A -> sample of C
};

struct c_linker {
    const sample_set &cs;
    common_with_c ca, cb;
    std::map<std::vector<long>, int> design_count;  // samples of C by their values at the shared design variables
    std::set<int> used;

    c_linker(const sample_set &set_c, const problem_tables &t)
        : cs(set_c), ca(common_of(t.uuuu, 91, t.ssss2)), cb(common_of(t.eeee, 96, t.ssss2))
    {
        for (int i = 1; i <= cs.ns; ++i) ++design_count[design_key(i)];
    }
    double cval(int i, int col) const { return cs.at(i - 1, col - 1); }
    std::vector<long> design_key(int i) const
    {
        std::vector<long> key;
        for (auto [k, q] : ca.design) key.push_back(to_thousandths(cval(i, q)));
        return key;
    }
    // The sample's design values at the shared variables in twentieths, or
    // nothing where one is off the 0.05 grid.
    bool twentieths_of(int i, std::vector<int> &out) const
    {
        out.clear();
        for (auto [k, q] : ca.design) {
            double v = cval(i, q);
            int m = twentieths(v);
            if (m / 20.0 != v) return false;
            out.push_back(m);
        }
        return true;
    }
    std::vector<double> c_refs(int i, const common_with_c &cw) const
    {
        std::vector<double> key;
        for (auto [k, q] : cw.refs) key.push_back(cval(i, q));
        return key;
    }
    static std::vector<double> row_refs(const std::vector<double> &row, const common_with_c &cw)
    {
        std::vector<double> key;
        for (auto [k, q] : cw.refs) key.push_back(row[k - 1]);
        return key;
    }
};

}  // namespace

void build_sets_a_b(context &c)
{
    const set_facts &fa = facts_a(), &fb = facts_b();
    const fact_file &ffa = c.set_facts['a'], &ffb = c.set_facts['b'];
    rng r(0xAB0001ull);
    tables t;
    t.a.assign(fa.ns, std::vector<double>(fa.nx, 0.0));
    t.b.assign(fb.ns, std::vector<double>(fb.nx, 0.0));
    for (auto &row : t.a)
        for (int k = 60; k <= fa.nx; ++k) row[k - 1] = fa.refs[k - 60];
    for (auto &row : t.b)
        for (int k = 60; k <= fb.nx; ++k) row[k - 1] = fb.refs[k - 60];

    // ---- which rows are shared: (B row, A row)
    std::vector<std::pair<int, int>> pairs = ab_pairs();
    std::set<int> used_a, used_b;
    for (auto [bi, ai] : pairs) used_a.insert(ai), used_b.insert(bi);
    const std::vector<int> b_shared = minus(rows_of("1-188"), b_unshared());
    {
        // Candidates in A by kind; rows 1 to 10 of A keep their own first
        // values, so they are not shared.
        auto pool = [&](std::vector<int> rows) {
            std::vector<int> out;
            for (int x : rows)
                if (x > 10 && !used_a.count(x) && x != 253) out.push_back(x);
            shuffle(out, r);
            return out;
        };
        std::vector<int> a_refs = pool(fa.ref_rows);
        std::vector<int> a_alike = pool(a_main_alike());
        std::vector<int> a_unique = pool(minus(minus(a_main(), a_main_alike()), {1}));
        const std::vector<int> &b_alike = b_fourth_alike();
        for (int bi : b_shared) {
            if (used_b.count(bi)) continue;
            std::vector<int> *from;
            if (std::count(fb.ref_rows.begin(), fb.ref_rows.end(), bi)) from = &a_refs;
            else if (std::count(b_alike.begin(), b_alike.end(), bi)) from = &a_alike;
            else from = &a_unique;
            if (from->empty()) throw std::runtime_error("sets A/B: not enough rows to share");
            int ai = from->back();
            from->pop_back();
            pairs.push_back({bi, ai});
            used_a.insert(ai), used_b.insert(bi);
        }
    }
    std::map<int, int> a_of_b, b_of_a;
    for (auto [bi, ai] : pairs) a_of_b[bi] = ai, b_of_a[ai] = bi;

    // ---- reference parts
    for (const further_row &fr : a_further()) {
        std::istringstream in(fr.cells);
        std::string cell;
        std::vector<std::pair<int, double>> cells;
        while (in >> cell) {
            std::size_t p = cell.find(':');
            cells.push_back({std::stoi(cell.substr(0, p)), std::stod(cell.substr(p + 1))});
        }
        for (int i : rows_of(fr.rows))
            for (auto [k, v] : cells) t.a[i - 1][k - 1] = v;
    }
    std::vector<std::pair<int, int>> main_pairs;
    for (auto [bi, ai] : pairs)
        if (std::count(b_fourth().begin(), b_fourth().end(), bi)) main_pairs.push_back({bi, ai});
    // The rows that agree (A's main group, B's fourth kind) hold, at the
    // entries shared with C, the values of the configuration of C that most
    // samples hold among those these rows can hold, so that they can stand
    // for samples of C.
    const sample_set &cs = c.sets.at('c');
    c_linker linker(cs, c.t);
    std::map<int, double> alike_at;
    {
        auto fits_kind = [&](const std::map<int, std::vector<option>> &opts, const set_facts &f, int k, double v, int n) {
            for (const option &o : opts.at(k))
                if ((o.value == 0.0 ? f.refs[k - 60] : o.value) == v && o.count >= n) return true;
            return false;
        };
        std::map<std::vector<double>, int> held;
        for (int i = 1; i <= cs.ns; ++i) {
            std::vector<double> key = linker.c_refs(i, linker.cb);
            bool ok = true;
            for (std::size_t q = 0; q < key.size() && ok; ++q) {
                const int kb = linker.cb.refs[q].first, col = linker.cb.refs[q].second;
                ok = fits_kind(b_fourth_options(), fb, kb, key[q], static_cast<int>(b_fourth_alike().size()));
                for (auto [ka, qa] : linker.ca.refs)
                    if (qa == col) ok = ok && fits_kind(a_main_options(), fa, ka, key[q], static_cast<int>(a_main_alike().size()));
            }
            if (ok) ++held[key];
        }
        const std::vector<double> *best = nullptr;
        int most = 0;
        for (auto &[key, n] : held)
            if (n > most) most = n, best = &key;
        if (best)
            for (std::size_t q = 0; q < best->size(); ++q)
                alike_at[c.t.eeee[linker.cb.refs[q].first - 1]] = (*best)[q];
    }
    assign_main_and_fourth(t, main_pairs, alike_at, r);
    // Rows given in full or in part by the facts (row 1 and row 11 of A,
    // rows 1, 13, 26, 9, 114, 149 of B); the design parts follow below.
    for (const fact *f : ffa.all("refval")) t.a[f->integer(0) - 1][f->integer(1) - 1] = f->num(2);
    for (const fact *f : ffb.all("refval")) t.b[f->integer(0) - 1][f->integer(1) - 1] = f->num(2);
    for (const fact *f : ffa.all("row"))
        for (int k = 60; k <= fa.nx; ++k) t.a[f->integer(0) - 1][k - 1] = f->num(k);
    for (const fact *f : ffb.all("row"))
        for (int k = 60; k <= fb.nx; ++k) t.b[f->integer(0) - 1][k - 1] = f->num(k);

    // ---- samples of C that rows of A and B copy at the shared entries
    // Stated: row 1 of A is sample 1 of C, row 3 of B sample 567.  Chosen
    // here: the rows of A and B that differ in position 16 alone stand for
    // the samples of C that differ in that variable alone (A 114, 152, 191
    // for C 320, 339, 356; B 179, 182, 183 for C 688, 717, 705), so that
    // sample 282 of C, which holds the design values of 356, meets A and B
    // at the shared design variables without equalling either.
    c_links links;
    constexpr int want_a = 167, want_b = 122;
    // The rows of B with no counterpart in A whose large weights model 2
    // states, each with every sample of C it may stand for (see below).
    std::map<int, std::vector<int>> b_big_choices;
    {
        const std::set<int> a_given = {1, 253, 114, 152, 191, 5, 40, 102, 120, 194, 216, 145, 166, 176, 204, 222, 243};
        const std::set<int> b_given = {1, 13, 26, 188, 9, 114, 149, 179, 182, 183, 3};
        auto fits_a = [&](int i, int k, int m) {
            auto [lo, hi] = span_of(fa, k);
            hi = std::min(hi, bound_hi(k));
            if (b_of_a.count(i)) {
                auto [lb, hb] = span_of(fb, k);
                lo = std::max(lo, lb), hi = std::min(hi, hb);
            }
            return m >= lo && m <= hi;
        };
        auto fits_b = [&](int, int k, int m) {
            auto [lo, hi] = span_of(fb, k);
            return m >= lo && m <= hi;
        };
        // Whether sample ci of C can stand for a row: the same values at the
        // shared reference entries, design values on the grid and within
        // the row's ranges, held by no other sample (unless allowed).
        auto can_link = [&](int ci, const std::vector<double> &row, const common_with_c &cw, auto fits, int i,
                            bool own_values) {
            if (linker.used.count(ci)) return false;
            if (linker.c_refs(ci, cw) != c_linker::row_refs(row, cw)) return false;
            std::vector<int> m;
            if (!linker.twentieths_of(ci, m)) return false;
            if (own_values && linker.design_count[linker.design_key(ci)] != 1) return false;
            for (std::size_t q = 0; q < m.size(); ++q)
                if (!fits(i, linker.ca.design[q].first, m[q])) return false;
            return true;
        };
        auto force = [&](char set, int i, int ci, bool own_values) {
            const bool is_a = set == 'a';
            const bool paired = is_a && b_of_a.count(i);
            const std::vector<double> &row = is_a ? (paired ? t.b[b_of_a[i] - 1] : t.a[i - 1]) : t.b[i - 1];
            const common_with_c &cw = is_a && !paired ? linker.ca : linker.cb;
            const bool ok = is_a ? can_link(ci, row, cw, fits_a, i, own_values) : can_link(ci, row, cw, fits_b, i, own_values);
            if (!ok) std::fprintf(stderr, "sets A/B: row %d of %c cannot stand for sample %d of C\n", i, set - 'a' + 'A', ci);
            (is_a ? links.a : links.b)[i] = ci;
            linker.used.insert(ci);
        };
        force('a', 1, 1, true);
        force('a', 114, 320, true);
        force('a', 152, 339, true);
        force('a', 191, 356, false);
        linker.used.insert(282);
        if (a_of_b.count(182)) force('a', a_of_b[182], 717, true);
        force('b', 3, 567, true);
        linker.used.insert(688), linker.used.insert(705);

        // A given row of A that a sample of C already equals at the shared
        // entries (row 253 is D 544, which C holds as H's last sample) is
        // one of the rows that stand for a sample of C.
        for (const fact *f : ffa.all("row")) {
            const int i = f->integer(0);
            if (links.a.count(i)) continue;
            auto equal_at_shared = [&](int ci) {
                for (const auto *pairs : {&linker.ca.design, &linker.ca.refs})
                    for (auto [k, q] : *pairs)
                        if (f->num(static_cast<std::size_t>(k)) != linker.cval(ci, q)) return false;
                return true;
            };
            for (int ci = 1; ci <= cs.ns; ++ci)
                if (!linker.used.count(ci) && equal_at_shared(ci)) {
                    links.a[i] = ci;
                    linker.used.insert(ci);
                    std::printf("sets A and B: given row %d of A equals sample %d of C\n", i, ci);
                    break;
                }
        }
        // Samples of C by their values at the shared reference entries.
        std::vector<int> order(cs.ns);
        for (int i = 0; i < cs.ns; ++i) order[i] = i + 1;
        shuffle(order, r);
        auto pick = [&](char set, int i) {
            const bool is_a = set == 'a';
            const bool paired = is_a && b_of_a.count(i);
            const std::vector<double> &row = is_a ? (paired ? t.b[b_of_a[i] - 1] : t.a[i - 1]) : t.b[i - 1];
            const common_with_c &cw = is_a && !paired ? linker.ca : linker.cb;
            for (int ci : order) {
                const bool ok = is_a ? can_link(ci, row, cw, fits_a, i, true) : can_link(ci, row, cw, fits_b, i, true);
                if (!ok) continue;
                (is_a ? links.a : links.b)[i] = ci;
                linker.used.insert(ci);
                return true;
            }
            return false;
        };
        // A: rows shared with B first (they give B its links too), then the others.
        std::vector<int> a_shared, a_alone;
        for (int i = 1; i <= fa.ns; ++i)
            if (!links.a.count(i) && !a_given.count(i)) (b_of_a.count(i) ? a_shared : a_alone).push_back(i);
        shuffle(a_shared, r), shuffle(a_alone, r);
        for (const std::vector<int> *rows : {&a_shared, &a_alone})
            for (int i : *rows)
                if (static_cast<int>(links.a.size()) < want_a) pick('a', i);
        // B: the shared rows whose A row stands for a sample of C, rows 179
        // and 183 with row 182, then rows with no counterpart in A.
        int nb = static_cast<int>(links.b.size());
        for (auto &[ai, ci] : links.a) nb += b_of_a.count(ai);
        if (a_of_b.count(182) && links.a.count(a_of_b[182])) nb += 2;
        std::vector<int> b_alone;
        for (int i : b_unshared())
            if (!b_given.count(i)) b_alone.push_back(i);
        shuffle(b_alone, r);
        for (int i : b_alone)
            if (nb < want_b && pick('b', i)) ++nb;
        for (int i : m12::model_2().big_at) {
            if (!links.b.count(i)) continue;
            const int now = links.b[i];
            linker.used.erase(now);
            std::vector<int> &choice = b_big_choices[i];
            choice.push_back(now);
            for (int ci : order)
                if (ci != now && can_link(ci, t.b[i - 1], linker.cb, fits_b, i, true)) choice.push_back(ci);
            linker.used.insert(now);
        }
        std::printf("sets A and B: %zu rows of A and %d rows of B stand for samples of C (%d and %d wanted)\n",
                    links.a.size(), nb, want_a, want_b);
    }

    // ---- design parts, in twentieths
    std::vector<std::vector<int>> da(fa.ns, std::vector<int>(n_design)), db(fb.ns, std::vector<int>(n_design));
    std::vector<std::vector<bool>> fixed_a(fa.ns, std::vector<bool>(n_design, false)), fixed_b(fb.ns, std::vector<bool>(n_design, false));
    // Groups of A rows that share their design part (but for one position).
    struct group { int leader; std::vector<int> members; int except; };
    const std::vector<group> groups = {
        {5, {40, 102, 120, 194, 216}, 0},
        {5, {145, 166, 176, 204, 222}, 14},
        {114, {152, 191}, 16},
        {106, {243}, 0},
    };
    std::map<int, std::pair<int, int>> group_of;  // row -> (leader, except)
    for (const group &g : groups)
        for (int m : g.members) group_of[m] = {g.leader, g.except};
    auto range_a = [&](int i, int k) {
        // i, k 1-based; the rows shared with B keep within B's ranges too.
        auto [lo, hi] = span_of(fa, k);
        hi = std::min(hi, bound_hi(k));
        if (b_of_a.count(i)) {
            auto [lb, hb] = span_of(fb, k);
            lo = std::max(lo, lb), hi = std::min(hi, hb);
        }
        return std::pair<int, int>{lo, hi};
    };
    for (int i = 1; i <= fa.ns; ++i)
        for (int k = 1; k <= n_design; ++k) {
            auto [lo, hi] = range_a(i, k);
            if (group_of.count(i)) {  // the tighter of the group's ranges
                auto [l2, h2] = range_a(group_of[i].first, k);
                lo = std::max(lo, l2), hi = std::min(hi, h2);
            }
            da[i - 1][k - 1] = lo + r.below(hi - lo + 1);
        }
    // Stated values; those of a group member (other than at its own
    // position) belong to the group's leader.
    auto set_a = [&](int i, int k, int v) {
        if (group_of.count(i) && group_of[i].second != k) i = group_of[i].first;
        da[i - 1][k - 1] = v;
        fixed_a[i - 1][k - 1] = true;
    };
    for (const fact *f : ffa.all("row"))
        for (int k = 1; k <= n_design; ++k) set_a(f->integer(0), k, twentieths(f->num(k)));
    for (const fact *f : ffa.all("elem"))
        if (f->integer(1) <= n_design) set_a(f->integer(0), f->integer(1), twentieths(f->num(2)));
    for (const fact *f : ffb.all("elem")) {
        const int bi = f->integer(0), k = f->integer(1);
        if (k <= n_design && a_of_b.count(bi)) set_a(a_of_b[bi], k, twentieths(f->num(2)));
    }
    for (auto [ai, ci] : links.a) {
        std::vector<int> m;
        linker.twentieths_of(ci, m);
        for (std::size_t q = 0; q < m.size(); ++q) {
            const int k = linker.ca.design[q].first;
            da[ai - 1][k - 1] = m[q];
            fixed_a[ai - 1][k - 1] = true;
        }
    }
    auto copy_groups = [&] {
        for (const group &g : groups)
            for (int m : g.members)
                for (int k = 1; k <= n_design; ++k)
                    if (k != g.except) da[m - 1][k - 1] = da[g.leader - 1][k - 1], fixed_a[m - 1][k - 1] = true;
    };
    copy_groups();
    for (const group &g : groups)
        if (g.except) fixed_a[g.leader - 1][g.except - 1] = true;
    for (const group &g : groups)
        if (g.except)
            for (int m : g.members) fixed_a[m - 1][g.except - 1] = true;
    for (auto [i, k, v] : a_above()) da[i - 1][k - 1] = v, fixed_a[i - 1][k - 1] = true;

    // Every column reaches both ends of its range, and every multiple of
    // 0.05 from 0.7 to 4.2 occurs: set free cells of rows outside groups.
    auto repair = [&](std::vector<std::vector<int>> &d, std::vector<std::vector<bool>> &fixed, auto range, const set_facts &f,
                      auto is_free_row) {
        for (int round = 0; round < 4; ++round) {
            bool changed = false;
            for (int k = 1; k <= n_design; ++k) {
                auto [lo, hi] = span_of(f, k);
                for (int want : {lo, hi}) {
                    bool has = false;
                    for (int i = 0; i < f.ns; ++i) has |= d[i][k - 1] == want;
                    if (has) continue;
                    for (int tries = 0; tries < 100000; ++tries) {
                        int i = 1 + r.below(f.ns);
                        if (!is_free_row(i) || fixed[i - 1][k - 1]) continue;
                        auto [l2, h2] = range(i, k);
                        if (want < l2 || want > h2) continue;
                        d[i - 1][k - 1] = want;
                        fixed[i - 1][k - 1] = true;
                        changed = true;
                        break;
                    }
                }
            }
            std::set<int> seen;
            for (auto &row : d)
                for (int v : row) seen.insert(v);
            for (int m = 14; m <= 84; ++m) {
                if (seen.count(m)) continue;
                for (int tries = 0; tries < 100000; ++tries) {
                    int i = 1 + r.below(f.ns), k = 1 + r.below(n_design);
                    if (!is_free_row(i) || fixed[i - 1][k - 1]) continue;
                    auto [l2, h2] = range(i, k);
                    if (m < l2 || m > h2) continue;
                    d[i - 1][k - 1] = m;
                    fixed[i - 1][k - 1] = true;
                    changed = true;
                    break;
                }
            }
            if (!changed) break;
        }
    };
    std::set<int> leaders;
    for (const group &g : groups) leaders.insert(g.leader);
    repair(da, fixed_a, range_a, fa, [&](int i) { return !group_of.count(i) && !leaders.count(i); });

    // B: shared rows are their A rows; the others drawn within B's ranges.
    auto range_b = [&](int, int k) {
        auto [lo, hi] = span_of(fb, k);
        return std::pair<int, int>{lo, hi};
    };
    for (int i = 1; i <= fb.ns; ++i) {
        if (a_of_b.count(i)) {
            db[i - 1] = da[a_of_b[i] - 1];
            std::fill(fixed_b[i - 1].begin(), fixed_b[i - 1].end(), true);
            continue;
        }
        for (int k = 1; k <= n_design; ++k) {
            auto [lo, hi] = range_b(i, k);
            db[i - 1][k - 1] = lo + r.below(hi - lo + 1);
        }
    }
    // Rows 179 and 183 are row 182 but for position 16.
    for (int m : {179, 183}) {
        db[m - 1] = db[182 - 1];
        std::fill(fixed_b[m - 1].begin(), fixed_b[m - 1].end(), true);
    }
    for (const fact *f : ffb.all("row"))
        for (int k = 1; k <= n_design; ++k) db[f->integer(0) - 1][k - 1] = twentieths(f->num(k)), fixed_b[f->integer(0) - 1][k - 1] = true;
    for (const fact *f : ffb.all("elem")) {
        const int i = f->integer(0), k = f->integer(1);
        if (k <= n_design && !a_of_b.count(i)) db[i - 1][k - 1] = twentieths(f->num(2)), fixed_b[i - 1][k - 1] = true;
    }
    for (auto [bi, ci] : links.b) {
        std::vector<int> m;
        linker.twentieths_of(ci, m);
        for (std::size_t q = 0; q < m.size(); ++q) {
            const int k = linker.cb.design[q].first;
            db[bi - 1][k - 1] = m[q];
            fixed_b[bi - 1][k - 1] = true;
        }
    }
    repair(db, fixed_b, range_b, fb, [&](int i) { return !a_of_b.count(i) && i != 179 && i != 183 && i != 182; });

    // A large stated weight of model 2 at a sample is cancelled in the
    // outputs by free weights of opposite sign at the samples most strongly
    // correlated with it; the stated scales (large at a few design
    // positions and at the reference positions) decide how strongly.  Each
    // row of B with no counterpart in A that carries such a weight stands
    // for the sample of C, among those it may stand for, that brings it
    // nearest, under the stated scales, to a sample of B whose weight is
    // free, so long as every column still reaches its ends and every level.
    {
        const m12::model_facts &f2 = m12::model_2();
        const fact_file g2 = read_facts(c.dir + "/tools/datagen/constants/g2.txt");
        const double power = g2.one("p") ? g2.one("p")->num(0) : 2.0;
        std::vector<double> scale(fb.nx, 0.0);
        for (auto [k, x] : f2.theta) scale[k - 1] = x;
        auto row_of = [&](int i, const std::vector<int> &design) {
            std::vector<double> x = t.b[i - 1];
            for (int k = 0; k < n_design; ++k) x[k] = design[k] / 20.0;
            return x;
        };
        auto nearest = [&](int i, const std::vector<double> &x) {
            double best = 1e300;
            for (int j = 1; j <= fb.ns; ++j) {
                if (j == i || f2.pcoef.count(j)) continue;
                const std::vector<double> y = row_of(j, db[j - 1]);
                double d = 0.0;
                for (int k = 0; k < fb.nx; ++k) d += scale[k] * std::pow(std::fabs(x[k] - y[k]), power);
                best = std::min(best, d);
            }
            return best;
        };
        auto covered = [&] {
            std::set<int> seen;
            for (int k = 1; k <= n_design; ++k) {
                auto [lo, hi] = span_of(fb, k);
                bool has_lo = false, has_hi = false;
                for (int i = 0; i < fb.ns; ++i) has_lo |= db[i][k - 1] == lo, has_hi |= db[i][k - 1] == hi;
                if (!has_lo || !has_hi) return false;
            }
            for (auto &row : db)
                for (int v : row) seen.insert(v);
            for (int m = 14; m <= 84; ++m)
                if (!seen.count(m)) return false;
            return true;
        };
        for (auto &[i, choice] : b_big_choices) {
            const int was = links.b[i];
            const std::vector<int> kept = db[i - 1];
            double best = nearest(i, row_of(i, kept));
            int best_ci = was;
            std::vector<int> best_row = kept;
            for (int ci : choice) {
                if (ci == was || linker.used.count(ci)) continue;
                std::vector<int> m;
                if (!linker.twentieths_of(ci, m)) continue;
                std::vector<int> row = kept;
                for (std::size_t q = 0; q < m.size(); ++q) row[linker.cb.design[q].first - 1] = m[q];
                db[i - 1] = row;
                const double d = nearest(i, row_of(i, row));
                if (d < best && covered()) best = d, best_ci = ci, best_row = row;
                db[i - 1] = kept;
            }
            db[i - 1] = best_row;
            if (best_ci != was) {
                linker.used.erase(was);
                linker.used.insert(best_ci);
                links.b[i] = best_ci;
            }
            std::printf("sets A and B: row %d of B stands for sample %d of C, %.4g from the nearest sample of B with a free "
                        "weight of model 2\n",
                        i, best_ci, best);
        }
    }

    for (int i = 0; i < fa.ns; ++i)
        for (int k = 0; k < n_design; ++k) t.a[i][k] = da[i][k] / 20.0;
    for (int i = 0; i < fb.ns; ++i)
        for (int k = 0; k < n_design; ++k) t.b[i][k] = db[i][k] / 20.0;
    // Shared rows: B's values at the common entries are A's.
    for (auto [bi, ai] : pairs) {
        for (int kb = 60; kb <= fb.nx; ++kb) {
            int e = fb.entries[kb - 60];
            for (int ka = 60; ka <= fa.nx; ++ka)
                if (fa.entries[ka - 60] == e && t.b[bi - 1][kb - 1] != t.a[ai - 1][ka - 1])
                    std::fprintf(stderr, "sets A/B: shared rows B%d/A%d differ at entry %d\n", bi, ai, e);
        }
    }

    for (auto [letter, tab] : {std::pair<char, std::vector<std::vector<double>> *>{'a', &t.a}, {'b', &t.b}}) {
        const set_spec &sp = set_spec_of(letter);
        sample_set st;
        st.letter = letter;
        st.input = sp.input;
        st.nx = sp.nx;
        st.ns = sp.ns;
        st.s.resize(static_cast<std::size_t>(sp.nx) * sp.ns);
        for (int i = 0; i < sp.ns; ++i)
            for (int k = 0; k < sp.nx; ++k) st.at(i, k) = (*tab)[i][k];
        c.sets[letter] = st;
    }
    std::printf("sets A and B: %zu shared samples\n", pairs.size());
}

}  // namespace datagen
