// Sample set D (544 samples of the whole design) and the sets made of its
// samples: E, F, G and H.
//
// The four row maps into D are built first (they fix which D samples every
// set holds, so the membership counts follow from them); then D's values:
// the fixed rows and elements, the ten fine samples around one common
// centre, the spread samples (uniform over the levels), the gathered
// samples (near the lower bounds and the values of sample 544), the groups
// that share values, and last a repair pass for counts that the draws leave
// off.  Everything is drawn from fixed seeds.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include "datagen.h"
#include "sets_d_to_h_extremes.h"
#include "sets_d_to_h_apart.h"
#include "sets_d_to_h_facts.h"
#include "sets_d_to_h_fine.h"
#include "sets_d_to_h_frozen.h"
#include "sets_d_to_h_row_guards.h"
#include "sets_d_to_h_search.h"
#include "sets_d_to_h_tail.h"
#include "set_c_tables.h"

namespace datagen {

namespace {

using namespace dh;

// Cells of D fixed by the construction (see refine_sets_d_to_h).
std::vector<std::array<bool, 124>> frozen_cells;
// Cells of the fine samples that a stated fact fixes.
fine_mask fine_stated{};

// ------------------------------------------------------------------ row maps

std::vector<int> list_from(const fact_file &ff, int ns)
{
    std::vector<int> v(ns, 0);
    if (const fact *f = ff.one("in_d"))
        for (int i = 0; i < ns && i < static_cast<int>(f->values.size()); ++i) v[i] = f->integer(i);
    for (const fact *f : ff.all("in_d_at")) v.at(f->integer(0) - 1) = f->integer(1);
    return v;
}

// Fills the zero positions of v (1-based positions a..b) with the given D
// samples in a shuffled order.
void fill_shuffled(std::vector<int> &v, int a, int b, std::vector<int> pool, rng &r)
{
    std::set<int> used(v.begin(), v.end());
    pool.erase(std::remove_if(pool.begin(), pool.end(), [&](int x) { return used.count(x) > 0; }), pool.end());
    for (std::size_t i = pool.size(); i > 1; --i) std::swap(pool[i - 1], pool[r.below(static_cast<int>(i))]);
    std::size_t n = 0;
    for (int p = a; p <= b; ++p)
        if (v[p - 1] == 0 && n < pool.size()) v[p - 1] = pool[n++];
    if (n != pool.size())
        throw std::runtime_error("row map: " + std::to_string(pool.size()) + " samples for " + std::to_string(n) +
                                 " free positions in " + std::to_string(a) + ".." + std::to_string(b));
}

std::vector<int> range_less(int a, int b, const std::set<int> &out)
{
    std::vector<int> v;
    for (int x = a; x <= b; ++x)
        if (!out.count(x)) v.push_back(x);
    return v;
}

// Which D samples of 1..315 E holds: by the membership of each sample in F,
// G and H, E takes exactly the numbers that make the four-set counts come
// out (see the class counts below).
std::set<int> choose_e_members(rng &r)
{
    std::set<int> in_e;
    const std::set<int> fo(f_left_out.begin(), f_left_out.end()), go(g_left_out.begin(), g_left_out.end()),
        ho(h_left_out.begin(), h_left_out.end()), eo(e_left_out_late.begin(), e_left_out_late.end());
    for (int d = 316; d <= 544; ++d)
        if (!eo.count(d)) in_e.insert(d);
    // Class of a D sample by membership in F, G, H; how many of 1..315 E
    // takes from each class.
    std::map<std::string, std::vector<int>> cls;
    for (int d = 1; d <= 315; ++d) {
        std::string k = std::string(fo.count(d) ? "" : "F") + (go.count(d) ? "" : "G") + (ho.count(d) ? "" : "H");
        cls[k].push_back(d);
    }
    const std::map<std::string, int> take = {{"FGH", 124}, {"FH", 53}, {"GH", 6}, {"FG", 3}, {"H", 1}};
    // Samples E must hold (telling rows, fine samples, the rows H shares
    // with every set) or must leave out (sample 1, sample 23).
    const std::set<int> must = {2, 4, 9, 11, 13, 17, 21, 24, 37, 53, 207, 121, 218, 266, 311, 171, 310, 312, 159};
    const std::set<int> never = {1, 23};
    for (auto &[k, members] : cls) {
        int want = take.count(k) ? take.at(k) : 0;
        std::vector<int> pool;
        for (int d : members) {
            if (must.count(d) && want > 0) {
                in_e.insert(d);
                --want;
            } else if (!never.count(d) && !(k == "H" && d != 171)) {
                pool.push_back(d);
            }
        }
        for (std::size_t i = pool.size(); i > 1; --i) std::swap(pool[i - 1], pool[r.below(static_cast<int>(i))]);
        for (int i = 0; i < want; ++i) in_e.insert(pool.at(i));
    }
    return in_e;
}

std::vector<int> build_e_rows(rng &r)
{
    const std::set<int> in_e = choose_e_members(r);
    std::vector<int> v(411, 0);
    v[0] = 266, v[1] = 519, v[2] = 4;
    // The fine samples at their rows, in D's order.
    const int fine_rows[10] = {3, 9, 10, 13, 16, 19, 24, 35, 48, 180};
    for (int f = 0; f < 10; ++f) v[fine_rows[f] - 1] = fine_d[f];
    // A sample holding 3.45 in input 117 at row 29 (the set's largest there).
    v[28] = 159;
    // Rows 184..411: D 306..544 in ascending order with local displacements,
    // and the three early samples at their rows.
    std::vector<int> late;
    for (int d : in_e)
        if (d >= 306 && d != 519 && d != 310 + 100000) late.push_back(d);
    // Of 306..315 only 310 and 312 come late; the others are early rows.
    late.erase(std::remove_if(late.begin(), late.end(), [](int d) { return d < 316 && d != 310 && d != 312; }),
               late.end());
    // Move sample 316 three places later, and swap a few neighbours.
    {
        auto it = std::find(late.begin(), late.end(), 316);
        std::size_t p = static_cast<std::size_t>(it - late.begin());
        std::rotate(late.begin() + static_cast<long>(p), late.begin() + static_cast<long>(p) + 1,
                    late.begin() + static_cast<long>(p) + 4);
        for (std::size_t q = 10; q + 2 < late.size() - 1; q += 5 + static_cast<std::size_t>(r.below(5)))
            std::swap(late[q], late[q + 1 + static_cast<std::size_t>(r.below(2))]);
    }
    std::vector<int> tail(228, 0);
    tail[221 - 184] = 121, tail[239 - 184] = 218, tail[309 - 184] = 2;
    std::size_t n = 0;
    for (int &x : tail)
        if (x == 0) x = late.at(n++);
    if (n != late.size()) throw std::runtime_error("set E: late rows do not fit");
    for (int p = 184; p <= 411; ++p) v[p - 1] = tail[p - 184];
    // Rows 4..183: the other samples E holds, shuffled.
    std::vector<int> early;
    std::set<int> placed(v.begin(), v.end());
    for (int d : in_e)
        if (!placed.count(d)) early.push_back(d);
    // No sample with 3.45 in input 117 before row 29: sample 159 is the one
    // that carries it, placed above.
    fill_shuffled(v, 1, 183, early, r);
    return v;
}

std::vector<int> build_f_rows(const fact_file &ff, rng &r)
{
    std::vector<int> v = list_from(ff, 479);
    v[250] = 316;
    const std::set<int> fo(f_left_out.begin(), f_left_out.end());
    fill_shuffled(v, 38, 424, range_less(38, 489, fo), r);
    return v;
}

std::vector<int> build_h_rows(const fact_file &ff, rng &r)
{
    std::vector<int> v = list_from(ff, 514);
    const std::set<int> ho(h_left_out.begin(), h_left_out.end());
    // The D samples H holds, in D's order: H sample i is the i-th of them
    // outside the runs below, which hold the same samples in another order.
    std::vector<int> common;
    for (int x = 1; x <= 544; ++x)
        if (!ho.count(x)) common.push_back(x);
    const std::vector<h_run> &runs = h_runs;
    std::vector<bool> in_run(515, false);
    for (const h_run &rn : runs) {
        for (int i = rn.a; i <= rn.b; ++i) in_run[i] = true;
        for (std::size_t q = 0; q < rn.d.size(); ++q) v[rn.a - 1 + q] = rn.d[q];
    }
    for (int i = 1; i <= 514; ++i)
        if (!in_run[i]) v[i - 1] = common[i - 1];
    // The two long runs: their first and last samples.
    const std::pair<int, int> ends[] = {{172, 210}, {173, 173}, {174, 176}, {175, 183}, {305, 307}, {306, 308},
                                        {307, 309}, {308, 310}, {315, 325}, {316, 319}, {317, 320}, {318, 322},
                                        {440, 401}, {441, 472}, {442, 468}, {443, 471}};
    for (auto [p, d] : ends) v[p - 1] = d;
    // Samples held by H alone, at the positions that say so.
    const int alone_pos[7] = {190, 191, 201, 226, 228, 295, 306};
    const int alone_d[7] = {189, 193, 206, 213, 233, 293, 308};
    for (int a = 0; a < 7; ++a) v[alone_pos[a] - 1] = alone_d[a];
    // H 281 is the one sample of the shared setting among D 1-316; the
    // others of the group stand at the positions that hold it, in D's order.
    v[281 - 1] = 311;
    {
        const int pos[11] = {346, 357, 372, 387, 396, 402, 409, 414, 421, 430, 435};
        std::vector<int> members;
        for (int d : group40)
            if (d >= 319 && d <= 472 && d != 401) members.push_back(d);
        for (int q = 0; q < 11; ++q) v[pos[q] - 1] = members.at(static_cast<std::size_t>(q));
    }
    // The samples not shared with every set, the closest pair, the sample
    // with the most upper bounds and the one that shares 58 values.
    const std::pair<int, int> at[] = {{358, 365}, {367, 380}, {371, 382}, {321, 378}, {382, 411}, {425, 453}};
    for (auto [p, d] : at) v[p - 1] = d;
    std::set<int> pinned;
    for (int p = 1; p <= 514; ++p)
        if (v[p - 1] != 0) pinned.insert(p);
    {
        std::vector<int> pool;
        for (int x = 173; x <= 311; ++x)
            if (x != 218 && x != 292) pool.push_back(x);
        fill_shuffled(v, 172, 308, pool, r);
        fill_shuffled(v, 315, 443, range_less(319, 472, ho), r);
    }

    // Exactly 38 of positions 172..504 hold the sample that D's order would
    // put there: add fixed points by swaps among the free positions of a run.
    auto fixed_points = [&] {
        int n = 0;
        for (int p = 172; p <= 504; ++p) n += v[p - 1] == common[p - 1];
        return n;
    };
    for (int guard = 0; fixed_points() < 38 && guard < 100000; ++guard) {
        int p = 172 + r.below(333);
        if (pinned.count(p) || v[p - 1] == common[p - 1] || p > 443) continue;
        int want = common[p - 1];
        int q = static_cast<int>(std::find(v.begin(), v.end(), want) - v.begin()) + 1;
        if (pinned.count(q)) continue;
        if ((p <= 308) != (q <= 308)) continue;
        std::swap(v[p - 1], v[q - 1]);
        pinned.insert(p);
    }
    if (fixed_points() != 38) std::printf("set H: %d samples at D's place from 172 to 504\n", fixed_points());
    return v;
}

// ------------------------------------------------------------------ values

struct col_info {
    long lo, hi;
    int levels;
};

struct d_builder {
    const problem_tables &t;
    rng r;
    std::vector<col_info> cols;
    std::vector<std::array<long, 124>> m;           // thousandths
    std::vector<std::array<bool, 124>> locked;      // fixed by a stated fact

    explicit d_builder(const problem_tables &tt) : t(tt), r(0xD5E7D000ull), m(544), locked(544)
    {
        for (int k = 0; k < 124; ++k) {
            col_info c{to_thousandths(t.xl[k]), to_thousandths(t.xu[k]), 0};
            c.levels = static_cast<int>((c.hi - c.lo) / 50 + 1);
            cols.push_back(c);
        }
        for (auto &row : locked) row.fill(false);
        for (auto &row : m) row.fill(0);
    }
    long level(int k, int j) const { return cols[k].lo + 50L * j; }
    void set(int i, int k, long v, bool lock = true)
    {
        m[i][k] = v;
        if (lock) locked[i][k] = true;
    }
    int lb_count(int i) const
    {
        int n = 0;
        for (int k = 0; k < 124; ++k) n += m[i][k] == cols[k].lo;
        return n;
    }
};

bool is_fine(int d)
{
    return std::find(fine_d.begin(), fine_d.end(), d) != fine_d.end();
}

// The kind of a sample: gathered near the lower bounds, or spread.
bool gathered(int d)
{
    if (d == 2 || d == 218 || d == 121) return true;
    return d >= 311 && !(d >= 312 && d <= 315);
}

// Share of gathered samples at a column's lower bound (most columns take
// the sample's own share; a few are known to sit there almost always) and
// at its upper bound (the columns whose most frequent level it is).
double col_lower_share(int k, double own)
{
    if (k == 21) return 0.97;
    if (k == 11 || k == 17 || k == 18) return 0.8;
    return own;
}
double upper_share(int k)
{
    if (k == 63) return 0.45;
    static const std::set<int> up = {35, 48, 81, 99, 109, 110, 113, 115, 119, 122, 123};
    return up.count(k) ? 0.3 : 0.0;
}

// Values of the gathered samples: near the lower bound, or at the column's
// common value, with a share at the lower bound that grows along D's order.
void draw_gathered(d_builder &b, int i, const std::vector<long> &common, double lb_share)
{
    for (int k = 0; k < 124; ++k) {
        if (b.locked[i][k]) continue;
        const col_info &c = b.cols[k];
        double u = b.r.uniform();
        long v;
        const double share = col_lower_share(k + 1, lb_share);
        if (u < upper_share(k + 1)) {
            v = c.hi;
        } else if (u < share) {
            v = c.lo;
        } else if (u < lb_share + 0.12) {
            v = common[k];
        } else {
            double z = 0.44 + 0.17 * b.r.normal();
            z = std::clamp(z, 0.0, 1.0);
            int j = static_cast<int>(std::lround(z * (c.levels - 1)));
            if (j == 0) j = 1 + b.r.below(3);
            v = b.level(k, std::min(j, c.levels - 1));
        }
        b.m[i][k] = v;
    }
}

void draw_spread(d_builder &b, int i)
{
    for (int k = 0; k < 124; ++k) {
        if (b.locked[i][k]) continue;
        const col_info &c = b.cols[k];
        // The lower bound a little less often than uniform (about 3.4 per
        // sample over 124 columns).
        int j = b.r.below(c.levels);
        if (j == 0 && b.r.uniform() < 0.3) j = 1 + b.r.below(c.levels - 1);
        b.m[i][k] = b.level(k, j);
    }
}

// The ten fine samples: each value the common centre of its column plus a
// small offset on the 0.001 grid; the counts of values at the bounds and on
// the 0.05 grid as stated; the equal groups one value each.
void build_fine(d_builder &b, const fact_file &dfacts)
{
    const std::vector<std::array<bool, 124>> stated = b.locked;
    // Centre of every column: sample 4's stated value where given, else a
    // draw in the inner part of the range.
    std::vector<long> centre(124);
    for (int k = 0; k < 124; ++k) {
        const col_info &c = b.cols[k];
        centre[k] = c.lo + 150 + static_cast<long>(b.r.uniform() * static_cast<double>(c.hi - c.lo - 300));
    }
    // Columns whose fine values sit near a bound.
    for (int k : lower_fine_vars) centre[k - 1] = b.cols[k - 1].lo + 25;
    for (int k : upper_fine_vars) centre[k - 1] = b.cols[k - 1].hi - 25;
    centre[66] = 2380;  // input 67: 2.332 to 2.423
    for (int k = 117; k <= 120; ++k) centre[k] = 3300;
    centre[118] = 3830;  // input 119 holds each fine sample's largest value
    centre[117] = 3081;

    for (int f = 0; f < 10; ++f) {
        const int i = fine_d[f] - 1;
        const fine_plan &pl = fine_plans[f];
        // Category of every column: 'l' lower bound, 'u' upper bound, 'g'
        // an inner grid level, 'o' off the grid.
        std::array<char, 124> cat;
        cat.fill('o');
        for (int k : pl.at_lower) cat[k - 1] = 'l';
        for (int k : pl.at_upper) cat[k - 1] = 'u';
        for (int k : pl.inner_grid) cat[k - 1] = 'g';
        const double sd = 0.027;
        for (int k = 0; k < 124; ++k) {
            if (stated[i][k]) continue;
            const col_info &c = b.cols[k];
            long v;
            if (cat[k] == 'l') {
                v = c.lo;
            } else if (cat[k] == 'u') {
                v = c.hi;
            } else {
                double off = sd * static_cast<double>(c.hi - c.lo) * b.r.normal();
                if (fine_d[f] == 21) off = (b.r.uniform() < 0.5 ? -1 : 1) * 2.4 * sd * static_cast<double>(c.hi - c.lo);
                v = centre[k] + std::lround(off);
                if (cat[k] == 'g') {
                    v = c.lo + 50 * std::lround(static_cast<double>(v - c.lo) / 50.0);
                    v = std::clamp(v, c.lo + 50, c.hi - 50);
                } else {
                    v = std::clamp(v, c.lo + 1, c.hi - 1);
                    if (k == 66) v = std::clamp(v, 2332L, 2423L);
                    if (v % 50 == 0) v += (v + 1 < c.hi) ? 1 : -1;
                }
            }
            b.set(i, k, v);
        }
        // Groups of columns that hold one value in this sample.
        auto value_of = [&](const std::vector<int> &g) {
            for (int k : g)
                if (stated[i][k - 1]) return b.m[i][k - 1];
            return b.m[i][g[0] - 1];
        };
        if (pl.shared_11) {
            const std::vector<int> g = {11, 54, 56, 74, 75};
            long v = value_of(g);
            for (int k : g) b.set(i, k - 1, v);
        }
        for (const auto &g : fine_groups) {
            long v = value_of(g);
            for (int k : g) b.set(i, k - 1, v);
        }
    }
    // Fine values the facts state (sample 4 and others).
    for (const fact *fp : dfacts.all("elem")) {
        int i = fp->integer(0) - 1, k = fp->integer(1) - 1;
        if (is_fine(i + 1)) b.set(i, k, to_thousandths(fp->num(2)));
    }
    // Sample 4's smallest value is 0.714 (input 40): keep its others above.
    for (int k = 0; k < 113; ++k)
        if (k != 39 && b.m[3][k] <= 714) b.m[3][k] = 715 + (b.m[3][k] % 50 == 0 ? 1 : 0);
    // Each fine sample's largest value stands at input 119.
    for (int f = 0; f < 10; ++f) {
        int i = fine_d[f] - 1;
        for (int k = 113; k < 124; ++k)
            if (k != 118 && b.m[i][k] >= b.m[i][118]) b.m[i][k] = b.m[i][118] - 7;
    }
    // Which fine cells the facts state, for the pass over the whole block
    // once the rest of D stands (refine_sets_d_to_h).
    for (int f = 0; f < 10; ++f)
        for (int k = 0; k < 124; ++k) fine_stated[f][k] = stated[fine_d[f] - 1][k];

}

// Counts of one value in one column over the samples of one set, and the
// repair that moves grid values of free samples until every such count
// meets its target (or as near as the moves allow).
struct column_count {
    int set;  // 0 D, 1 E, 2 F, 3 G, 4 H, 5 D's grid samples
    int k;    // column, 1-based
    long value;
    int target;
    int mode = 0;  // 0 exactly, 1 at most, 2 at least
};

void meet_column_counts(d_builder &b, const std::map<char, std::vector<int>> &rows,
                        const std::vector<column_count> &wants)
{
    // Membership of every D sample in each of the six sample lists.
    std::vector<std::array<bool, 6>> in(544);
    for (int i = 0; i < 544; ++i) in[i] = {true, false, false, false, false, !is_fine(i + 1)};
    const char letters[4] = {'e', 'f', 'g', 'h'};
    for (int l = 0; l < 4; ++l)
        for (int x : rows.at(letters[l])) in[x - 1][l + 1] = true;
    auto count = [&](const column_count &w) {
        int n = 0;
        for (int i = 0; i < 544; ++i) n += in[i][w.set] && b.m[i][w.k - 1] == w.value;
        return n;
    };
    auto cost_of_column = [&](int k) {
        long c = 0;
        for (const column_count &w : wants)
            if (w.k == k) {
                const int n = count(w);
                c += w.mode == 1   ? std::max(0, n - w.target)
                     : w.mode == 2 ? std::max(0, w.target - n)
                                   : std::labs(n - w.target);
            }
        return c;
    };
    // A level of column k other than v, near it.
    auto other_level = [&](int k, long v) {
        const col_info &c = b.cols[k - 1];
        if (k == 67 && v == 2200) return 2200 - 50L * (1 + b.r.below(3));
        if (k == 67 && v == 2500) return 2450 - 50L * b.r.below(3);
        long w = v + (b.r.uniform() < 0.5 ? 50 : -50) * (1 + b.r.below(3));
        return std::clamp(w, c.lo + 50, c.hi - 50);
    };
    for (int pass = 0; pass < 40; ++pass) {
        bool any = false;
        for (const column_count &w : wants) {
            int n = count(w);
            auto unmet = [&] { return w.mode == 1 ? n > w.target : w.mode == 2 ? n < w.target : n != w.target; };
            for (int guard = 0; unmet() && guard < 4000; ++guard) {
                int i = b.r.below(544);
                if (!in[i][w.set] || is_fine(i + 1) || b.locked[i][w.k - 1]) continue;
                long old = b.m[i][w.k - 1];
                long neu;
                if (n < w.target) {
                    if (old == w.value) continue;
                    neu = w.value;
                } else {
                    if (old != w.value) continue;
                    neu = other_level(w.k, old);
                }
                // Input 67 holds values above 2.2 in the stated samples only.
                if (w.k == 67 && (old > 2200) != (neu > 2200)) continue;
                // Keep every level among the grid samples of 1..310.
                if (i < 310) {
                    bool elsewhere = false;
                    for (int j = 0; j < 310 && !elsewhere; ++j)
                        elsewhere = j != i && !is_fine(j + 1) && b.m[j][w.k - 1] == old;
                    if (!elsewhere) continue;
                }
                long before = cost_of_column(w.k);
                b.m[i][w.k - 1] = neu;
                if (cost_of_column(w.k) > before) {
                    b.m[i][w.k - 1] = old;
                    continue;
                }
                n = count(w);
                any = true;
            }
        }
        if (!any) break;
    }
}

// The sums of D, G and H in thousandths: every grid value is a multiple of
// 50, so the fine samples' off-grid values alone set each sum modulo 50.
// Moves a few of those values by some thousandths so that the three
// residues come out; the rest is left to the search, which moves grid
// values by whole steps.  A moved value stays off the 0.01 grid, inside its
// column's range of fine values and below the sample's value at input 119,
// and is new to its column (its old value held by no other sample) and to
// its row, so that no count of values, levels or extremes changes.
void settle_fine_residues(std::vector<std::array<long, 124>> &m, const std::map<char, std::vector<int>> &rows,
                          const fact_file &dfacts)
{
    std::set<std::pair<int, int>> stated;
    for (const fact *f : dfacts.all("elem")) stated.insert({f->integer(0) - 1, f->integer(1) - 1});
    for (const fact *f : dfacts.all("row"))
        for (int k = 0; k < 124; ++k) stated.insert({f->integer(0) - 1, k});
    std::set<int> grouped = {11, 54, 56, 74, 75, 119};
    for (const auto &g : fine_groups) grouped.insert(g.begin(), g.end());
    std::vector<int> in_g(544, 0), in_h(544, 0);
    for (int d : rows.at('g')) in_g[d - 1] = 1;
    for (int d : rows.at('h')) in_h[d - 1] = 1;
    long long sd = 0, sg = 0, sh = 0;
    for (int i = 0; i < 544; ++i)
        for (int k = 0; k < 124; ++k) sd += m[i][k], sg += in_g[i] * m[i][k], sh += in_h[i] * m[i][k];
    auto need = [](long long sum, long long target) { return static_cast<int>(((target - sum) % 50 + 50) % 50); };
    const int rd = need(sd, 97152627), rg = need(sg, 77896527), rh = need(sh, 92034854);
    // Classes of fine samples by membership of G and H; the move of each.
    std::array<bool, 4> present{};
    for (int d : fine_d) present[static_cast<std::size_t>(in_g[d - 1] * 2 + in_h[d - 1])] = true;
    std::array<int, 4> best{};
    int best_cost = -1;
    for (int a = -25; a < 25; ++a)
        for (int b = -25; b < 25; ++b)
            for (int g = -25; g < 25; ++g)
                for (int h = -25; h < 25; ++h) {
                    const std::array<int, 4> dl = {a, b, g, h};  // classes: none, H, G, G and H
                    bool ok = true;
                    int cost = 0;
                    for (int q = 0; q < 4; ++q) {
                        if (!present[q] && dl[q] != 0) ok = false;
                        cost += std::abs(dl[q]);
                    }
                    if (!ok || (best_cost >= 0 && cost >= best_cost)) continue;
                    const int md = (((a + b + g + h) - rd) % 50 + 50) % 50;
                    const int mg = (((g + h) - rg) % 50 + 50) % 50;
                    const int mh = (((b + h) - rh) % 50 + 50) % 50;
                    if (md == 0 && mg == 0 && mh == 0) best = dl, best_cost = cost;
                }
    if (best_cost < 0) {
        std::printf("set D: the residues of the sums (%d, %d, %d) cannot be met by the fine samples\n", rd, rg, rh);
        return;
    }
    int left_over = 0;
    for (int q = 0; q < 4; ++q) {
        int rem = best[static_cast<std::size_t>(q)];
        for (int d : fine_d) {
            const int i = d - 1;
            if (in_g[i] * 2 + in_h[i] != q) continue;
            for (int k = 0; k < 124 && rem != 0; ++k) {
                if (stated.count({i, k}) || grouped.count(k + 1)) continue;
                const long old = m[i][k];
                if (old % 10 == 0) continue;
                long fmin = 1L << 40, fmax = -1;
                for (int e : fine_d)
                    if (e != d) fmin = std::min(fmin, m[e - 1][k]), fmax = std::max(fmax, m[e - 1][k]);
                bool old_unique = true;
                for (int j = 0; j < 544; ++j)
                    if (j != i && m[j][k] == old) old_unique = false;
                for (int l = 0; l < 124; ++l)
                    if (l != k && m[i][l] == old) old_unique = false;
                if (!old_unique) continue;
                const int dir = rem > 0 ? 1 : -1;
                for (int step = std::min(std::abs(rem), 9); step > 0; --step) {
                    const long v = old + dir * step;
                    if (v % 10 == 0 || v <= fmin || v >= fmax || v >= m[i][118] || (d == 4 && v <= 714)) continue;
                    bool fresh = true;
                    for (int j = 0; j < 544 && fresh; ++j)
                        if (m[j][k] == v) fresh = false;
                    for (int l = 0; l < 124 && fresh; ++l)
                        if (m[i][l] == v) fresh = false;
                    if (!fresh) continue;
                    m[i][k] = v;
                    rem -= dir * step;
                    break;
                }
            }
        }
        left_over += std::abs(rem);
    }
    std::printf("set D: fine values moved by %d thousandths in all to settle the sums modulo 50 (%d left)\n",
                best_cost, left_over);
}

}  // namespace

void build_sets_d_to_h(context &c)
{
    d_builder b(c.t);
    const fact_file &dfacts = c.set_facts['d'];

    // Row maps.
    rng rmap(0xD0D0ull);
    std::map<char, std::vector<int>> rows;
    rows['g'] = list_from(c.set_facts['g'], 445);
    rows['f'] = build_f_rows(c.set_facts['f'], rmap);
    rows['h'] = build_h_rows(c.set_facts['h'], rmap);
    rows['e'] = build_e_rows(rmap);

    // Stated rows and elements of D, and those of the other sets carried
    // over through their row maps; applied again after every step that
    // draws or repairs values.
    auto apply_stated = [&] {
    for (const fact *f : dfacts.all("row")) {
        int i = f->integer(0) - 1;
        for (int k = 0; k < 124; ++k) b.set(i, k, to_thousandths(f->num(k + 1)));
    }
    for (char l : {'e', 'f', 'g', 'h'}) {
        const fact_file &ff = c.set_facts[l];
        for (const fact *f : ff.all("row")) {
            int i = rows[l].at(f->integer(0) - 1) - 1;
            for (int k = 0; k < 124; ++k) b.set(i, k, to_thousandths(f->num(k + 1)));
        }
        for (const fact *f : ff.all("elem")) {
            int i = rows[l].at(f->integer(0) - 1) - 1;
            b.set(i, f->integer(1) - 1, to_thousandths(f->num(2)));
        }
    }
    for (const fact *f : dfacts.all("elem")) b.set(f->integer(0) - 1, f->integer(1) - 1, to_thousandths(f->num(2)));
    };
    apply_stated();
    build_fine(b, dfacts);
    apply_stated();

    // Values common to the gathered group: sample 544's where stated, else
    // a low level.
    std::vector<long> common(124);
    for (int k = 0; k < 124; ++k) {
        const col_info &cc = b.cols[k];
        int j = b.r.below(std::max(2, cc.levels / 3));
        common[k] = b.locked[543][k] ? b.m[543][k] : b.level(k, j);
    }
    for (int k = 0; k < 124; ++k)
        if (!b.locked[543][k]) b.m[543][k] = common[k];

    for (int d = 1; d <= 544; ++d) {
        int i = d - 1;
        if (is_fine(d)) continue;
        if (gathered(d)) {
            double share = d >= 311 ? 0.15 + 0.16 * (d - 311) / 233.0 : 0.1;
            if (d == 2) share = 0.42;
            draw_gathered(b, i, common, share);
        } else {
            draw_spread(b, i);
        }
    }

    // The group of 40 holds the common values in the 65 shared columns; the
    // other 59 vary among them.
    for (int d : group40)
        for (int k : shared65) b.set(d - 1, k - 1, common[k - 1]);
    for (int d : group49_extra)
        for (int k : shared21) b.set(d - 1, k - 1, common[k - 1]);
    for (int d : {411, 478})
        for (int k : shared65)
            if (k != 114 && k != 115) b.set(d - 1, k - 1, common[k - 1]);
    for (int k : {114, 115}) {
        long v = common[k - 1] == b.level(k - 1, 3) ? b.level(k - 1, 4) : b.level(k - 1, 3);
        b.set(410, k - 1, v);
    }
    // 453 holds the common setting but in inputs 114 and 115 and in five
    // inputs where it takes the next lower level.
    for (int k : shared65) {
        if (k == 114 || k == 115) {
            long v = common[k - 1] == b.cols[k - 1].lo ? b.level(k - 1, 1) : b.cols[k - 1].lo;
            b.set(452, k - 1, v);
        } else if (k == 54 || k == 58 || k == 116 || k == 119 || k == 123) {
            b.set(452, k - 1, common[k - 1] - 50);
        } else {
            b.set(452, k - 1, common[k - 1]);
        }
    }
    // Sample 396 holds 43 values of the common setting (the 21 it shares
    // with the group and 22 more) and none of the others, nor sample 544's
    // values in the inputs outside the setting.
    {
        int more = 0;
        for (int k : shared65) {
            if (k == 114 || k == 115 || std::find(shared21.begin(), shared21.end(), k) != shared21.end()) continue;
            if (more++ < 22) b.set(395, k - 1, common[k - 1]);
            else b.set(395, k - 1, common[k - 1] == b.cols[k - 1].lo ? b.level(k - 1, 1) : common[k - 1] - 50);
        }
        for (int k = 1; k <= 124; ++k) {
            const bool in63 = std::find(shared65.begin(), shared65.end(), k) != shared65.end() && k != 114 && k != 115;
            if (in63 || b.locked[395][k - 1]) continue;
            long &x = b.m[395][k - 1];
            if (x == b.m[543][k - 1]) x = x == b.cols[k - 1].lo ? b.level(k - 1, 1) : x - 50;
            b.locked[395][k - 1] = true;
        }
    }
    // The group's free columns vary among low levels.
    {
        const std::set<int> s65(shared65.begin(), shared65.end());
        for (int d : group40)
            for (int k = 1; k <= 124; ++k)
                if (!s65.count(k) && !b.locked[d - 1][k - 1]) b.m[d - 1][k - 1] = b.level(k - 1, b.r.below(8));
    }
    // Samples that resemble 544 agree with it beyond the common columns:
    // the group in a few of its free columns, the last ten in three more.
    {
        std::vector<int> free59;
        const std::set<int> s65(shared65.begin(), shared65.end());
        for (int k = 1; k <= 124; ++k)
            if (!s65.count(k)) free59.push_back(k);
        for (int d : group40) {
            if (d == 544) continue;
            for (int n = 0; n < 6; ++n) {
                int k = free59[static_cast<std::size_t>(b.r.below(static_cast<int>(free59.size())))];
                if (k == 4 || k == 5 || k == 13) continue;
                b.set(d - 1, k - 1, b.m[543][k - 1]);
            }
            if (d >= 535)
                for (int k : {4, 5, 13}) b.set(d - 1, k - 1, b.m[543][k - 1]);
        }
        for (int d : {411, 453}) {
            int added = 0;
            for (int k : free59) {
                if (std::find(closest_pair_cols.begin(), closest_pair_cols.end(), k) != closest_pair_cols.end()) continue;
                if (added++ >= (d == 453 ? 13 : 8)) break;
                b.set(d - 1, k - 1, b.m[543][k - 1]);
            }
        }
    }
    // The last ten share exactly three of the free columns.
    for (int k = 1; k <= 124; ++k) {
        if (std::find(shared65.begin(), shared65.end(), k) != shared65.end() || k == 4 || k == 5 || k == 13) continue;
        bool same = true;
        for (int d = 535; d <= 544; ++d) same &= b.m[d - 1][k - 1] == b.m[543][k - 1];
        if (same) b.set(534, k - 1, b.m[543][k - 1] == b.cols[k - 1].lo ? b.level(k - 1, 1) : b.cols[k - 1].lo);
    }
    // The closest pair: 478 is 411 changed in twelve columns.
    for (int k = 0; k < 124; ++k) b.set(477, k, b.m[410][k]);
    for (int k : closest_pair_cols) {
        long v = b.m[410][k - 1];
        long w = v + 50 <= b.cols[k - 1].hi ? v + 50 : v - 50;
        b.set(477, k - 1, w);
    }

    // Repair: input 37 holds its lower bound in exactly four grid samples;
    // input 117 its upper bound in sample 23 alone and 3.45 not before
    // sample 159 in set E's order.
    for (int i = 0; i < 544; ++i) {
        if (is_fine(i + 1)) continue;
        bool lb37 = (i + 1 == 96 || i + 1 == 122 || i + 1 == 239 || i + 1 == 256);
        if (lb37) b.set(i, 36, 700);
        else if (b.m[i][36] == 700 && !b.locked[i][36]) b.m[i][36] = 750;
        if (i + 1 != 23 && b.m[i][116] == 3500) b.m[i][116] = 3450;
    }
    b.set(22, 116, 3500);
    {
        // No sample before row 29 of E at 3.45 in input 117.
        for (int p = 0; p < 28; ++p) {
            int i = rows['e'][p] - 1;
            if (b.m[i][116] == 3450) b.m[i][116] = 3400;
        }
        b.set(158, 116, 3450);
    }
    // Every level of every column among the grid samples of 1..310.
    for (int k = 0; k < 124; ++k) {
        for (int j = 0; j < b.cols[k].levels; ++j) {
            long v = b.level(k, j);
            if (k == 36 && v == 700) continue;
            if (k == 116 && v == 3500) continue;
            bool found = false;
            for (int i = 0; i < 310 && !found; ++i) found = !is_fine(i + 1) && b.m[i][k] == v;
            for (int tries = 0; !found && tries < 1000; ++tries) {
                int i = b.r.below(310);
                if (is_fine(i + 1) || b.locked[i][k] || gathered(i + 1) || (i + 1 == 23 && k == 116)) continue;
                b.m[i][k] = v;
                b.locked[i][k] = true;
                found = true;
            }
        }
    }

    // Lower-bound counts of samples named for them.
    const std::pair<int, int> lb_target[] = {{2, 51}, {218, 19}, {121, 12}, {311, 17}, {329, 16}, {313, 1}, {314, 2}, {315, 1}, {497, 59}};
    for (auto [d, want] : lb_target) {
        int i = d - 1;
        for (int guard = 0; b.lb_count(i) != want && guard < 20000; ++guard) {
            int k = b.r.below(124);
            if (b.locked[i][k] || k == 36 || k == 66 || k == 116) continue;
            if (b.lb_count(i) > want && b.m[i][k] == b.cols[k].lo) b.m[i][k] = b.level(k, 1 + b.r.below(4));
            else if (b.lb_count(i) < want && b.m[i][k] != b.cols[k].lo) b.m[i][k] = b.cols[k].lo;
        }
    }
    // The sample with the most upper bounds: 16 (sample 378).
    for (int guard = 0; guard < 20000; ++guard) {
        int i = 377, n = 0;
        for (int k = 0; k < 124; ++k) n += b.m[i][k] == b.cols[k].hi;
        if (n == 16) break;
        int k = b.r.below(124);
        if (b.locked[i][k] || b.m[i][k] == b.cols[k].lo || k == 66 || k == 116) continue;
        if (n < 16 && b.m[i][k] != b.cols[k].hi) b.m[i][k] = b.cols[k].hi;
        else if (n > 16 && b.m[i][k] == b.cols[k].hi) b.m[i][k] = b.cols[k].hi - 50;
    }
    // Every column of every set reaches both bounds: where a set misses one,
    // a sample held by all four sets takes it.
    {
        std::vector<int> in_all(545, 0);
        for (char l : {'e', 'f', 'g', 'h'})
            for (int x : rows[l]) ++in_all[x];
        for (int k = 0; k < 124; ++k)
            for (char l : {'e', 'f', 'g', 'h'})
                for (long want : {b.cols[k].lo, b.cols[k].hi}) {
                    if (k == 116 && want == 3500) continue;
                    bool has = false;
                    for (int x : rows[l]) has |= b.m[x - 1][k] == want;
                    for (int guard = 0; !has && guard < 10000; ++guard) {
                        int x = 1 + b.r.below(544);
                        if (in_all[x] != 4 || is_fine(x) || b.locked[x - 1][k] || k == 36 || k == 66) continue;
                        b.set(x - 1, k, want);
                        has = true;
                    }
                }
    }

    // Input 67 holds values above 2.2 only in samples 4 to 316, 61 of them.
    {
        int above = 0;
        for (int i = 0; i < 544; ++i) {
            long &x = b.m[i][66];
            if (x > 2200 && !b.locked[i][66] && (i + 1 < 4 || i + 1 > 316)) x = 2200 - 50L * b.r.below(3);
            above += x > 2200;
        }
        for (int guard = 0; above != 61 && guard < 100000; ++guard) {
            int i = 3 + b.r.below(313);
            if (is_fine(i + 1) || b.locked[i][66]) continue;
            long &x = b.m[i][66];
            if (above > 61 && x > 2200) x = 2200 - 50L * b.r.below(4), --above;
            else if (above < 61 && x < 2200) x = 2250 + 50L * b.r.below(5), ++above;
        }
    }
    // Stated counts of one value in one column.
    {
        std::vector<column_count> wants = {
            {5, 21, 700, 227}, {0, 21, 700, 229}, {5, 117, 3500, 1}, {5, 63, 2200, 125}, {5, 67, 2200, 70},
            {5, 67, 2500, 10}, {2, 21, 700, 226}, {2, 11, 700, 206}, {2, 17, 700, 204}, {2, 18, 700, 202},
            {3, 21, 700, 226}, {3, 63, 2200, 124},
        };
        const int h_cols[10] = {10, 15, 21, 37, 63, 112, 116, 117, 122, 124};
        const int h_lo[10] = {37, 161, 207, 4, 9, 8, 11, 83, 16, 40}, h_hi[10] = {15, 6, 5, 24, 122, 84, 9, 1, 104, 40};
        for (int a = 0; a < 10; ++a) {
            int k = h_cols[a];
            wants.push_back({4, k, b.cols[k - 1].lo, h_lo[a]});
            wants.push_back({4, k, b.cols[k - 1].hi, h_hi[a]});
        }
        for (int k = 1; k <= 124; ++k) {
            const long lo = b.cols[k - 1].lo, hi = b.cols[k - 1].hi;
            wants.push_back({5, k, hi, 125, 1});
            wants.push_back({5, k, lo, 227, 1});
            wants.push_back({5, k, lo, 4, 2});
            wants.push_back({5, k, hi, 1, 2});
            wants.push_back({1, k, lo, 220, 1});
            wants.push_back({1, k, hi, 122, 1});
            wants.push_back({2, k, hi, 124, 1});
            for (int st = 1; st <= 4; ++st) {
                wants.push_back({st, k, lo, st == 3 ? 2 : 1, 2});
                if (k != 117) wants.push_back({st, k, hi, st == 3 ? 2 : 1, 2});
            }
        }
        meet_column_counts(b, rows, wants);
    }
    apply_stated();

    // The cells a later search over D's values leaves alone: the fine
    // samples, the stated values and the samples of the groups.
    frozen_cells = b.locked;
    for (int d : fine_d) frozen_cells[d - 1].fill(true);
    for (int d : group40) frozen_cells[d - 1].fill(true);
    for (int d : {411, 478, 453, 544, 396}) frozen_cells[d - 1].fill(true);
    for (int d : group49_extra)
        for (int k : shared21) frozen_cells[d - 1][k - 1] = true;
    apply_stated();

    sample_set d;
    d.letter = 'd';
    d.input = "xxxxx";
    d.nx = 124;
    d.ns = 544;
    d.s.resize(static_cast<std::size_t>(124) * 544);
    for (int i = 0; i < 544; ++i)
        for (int k = 0; k < 124; ++k) d.at(i, k) = thousandths(b.m[i][k]);
    c.sets['d'] = d;

    for (char l : {'e', 'f', 'g', 'h'}) {
        sample_set st;
        st.letter = l;
        st.input = "xxxxx";
        st.nx = 124;
        st.ns = static_cast<int>(rows[l].size());
        st.rows_in_d = rows[l];
        st.s.resize(static_cast<std::size_t>(st.nx) * st.ns);
        for (int i = 0; i < st.ns; ++i)
            for (int k = 0; k < st.nx; ++k) st.at(i, k) = d.at(rows[l][i] - 1, k);
        c.sets[l] = st;
    }
}

// The sums of D, G and H in thousandths, and the running double sums of D
// and G in storage order.  Grid values move by multiples of 0.05, and an odd
// number of 0.05 steps changes the count of one-decimal values, so a sum of
// D that is an odd number of steps off (with H's sum right) is mended on
// the fine sample that G holds and H leaves out: one of its three-decimal
// values moves by the difference, in a column where it is the only sample
// with that value before and after and lies strictly inside the other fine
// samples' values, and both values are found elsewhere in E and in G.  The
// rest is left to settle_running_sums, which moves grid values only in
// columns that neither set C nor set I reads from D, so that those sets
// stand as built from D's earlier values, and moves H's samples as little as
// it can: H is held by 34 models.
void settle_sums_of_d_and_g(const context &c, std::vector<std::array<long, 124>> &m,
                            const std::vector<std::array<bool, 124>> &frozen, const std::map<char, std::vector<int>> &rows,
                            const std::vector<int> &far_cols, const std::vector<std::vector<long>> &far_rows,
                            const std::vector<double> &scales19)
{
    std::vector<bool> movable(124, true);
    for (int x : set_c_tables::ssss2opt)
        if (x > 0) movable[x - 1] = false;
    for (int q = 0; q < c.sets.at('i').nx; ++q) movable[c.t.rrrr[q] - 1] = false;
    for (int k : {37, 67, 117}) movable[k - 1] = false;
    std::vector<int> in_g(544, 0), in_h(544, 0);
    for (int x : rows.at('g')) in_g[x - 1] = 1;
    for (int x : rows.at('h')) in_h[x - 1] = 1;
    long sd = 0, sh = 0;
    for (int i = 0; i < 544; ++i)
        for (int k = 0; k < 124; ++k) sd += m[i][k], sh += in_h[i] * m[i][k];
    const long shift = (97152627 - sd) - (92034854 - sh);
    // Samples H leaves out move first; then those G leaves out (which move
    // D's sum and not G's); the samples of both stay.
    std::vector<int> tier(544);
    for (int i = 0; i < 544; ++i) tier[i] = !in_h[i] ? 0 : !in_g[i] ? 1 : 2;
    int lone = -1;
    for (int x : fine_d)
        if (in_g[x - 1] && !in_h[x - 1]) lone = x - 1;
    if (shift != 0 && shift % 50 == 0 && lone >= 0) {
        std::set<int> grouped = {11, 54, 56, 74, 75, 119, 33, 81};
        for (const auto &g : fine_groups) grouped.insert(g.begin(), g.end());
        for (int k : {12, 13, 16, 23, 26, 46, 65, 84, 105, 45}) grouped.insert(k);
        const fine_plan *plan = nullptr;
        const std::array<bool, 124> *stated = nullptr;
        for (int f = 0; f < 10; ++f)
            if (fine_d[f] == lone + 1) plan = &fine_plans[f], stated = &fine_stated[f];
        int chosen = -1;
        for (int k = 0; k < 124 && chosen < 0; ++k) {
            const long x = m[lone][k], to = x + shift;
            if (!movable[k] || grouped.count(k + 1) || (*stated)[k] || x % 10 == 0) continue;
            if (plan && std::find(plan->inner_grid.begin(), plan->inner_grid.end(), k + 1) != plan->inner_grid.end()) continue;
            long lo = 1L << 30, hi = -1;
            for (int f : fine_d)
                if (f - 1 != lone) lo = std::min(lo, m[f - 1][k]), hi = std::max(hi, m[f - 1][k]);
            if (!(x > lo && x < hi && to > lo && to < hi) || to >= m[lone][118]) continue;
            bool alone = true;
            for (int i = 0; i < 544 && alone; ++i)
                if (i != lone) alone = m[i][k] != x && m[i][k] != to;
            for (int l = 0; l < 124 && alone; ++l)
                if (l != k) alone = m[lone][l] != x && m[lone][l] != to;
            // Both values stay among the values of E and of G elsewhere, so
            // that neither set gains or loses a distinct value.
            for (char l : {'e', 'g'}) {
                bool has_x = false, has_to = false;
                for (int d : rows.at(l))
                    for (int q = 0; q < 124 && alone; ++q)
                        if (d - 1 != lone || q != k) has_x |= m[d - 1][q] == x, has_to |= m[d - 1][q] == to;
                alone = alone && has_x && has_to;
            }
            if (alone) chosen = k;
        }
        if (chosen >= 0) {
            std::printf("set D sums: D sample %d input %d from %ld to %ld thousandths\n", lone + 1, chosen + 1,
                        m[lone][chosen], m[lone][chosen] + shift);
            m[lone][chosen] += shift;
        }
    }
    settle_running_sums(m, frozen, rows, movable, tier, far_cols, far_rows, scales19, 100.6, 97152.62699999279,
                        77896.52699999443, 0.2, 0xD5A75E77ull, 3000000);
}

// The cells the build of D fixes, for the passes over D's table after it.
const std::vector<std::array<bool, 124>> &cells_fixed_by_d_build() { return frozen_cells; }

// A local search over D's free grid values for the counts, sums and
// populations that the draws leave off.  It runs once the rows that set I
// writes into D are in place (they stay as they are), and rewrites E, F, G
// and H from the result.
void refine_sets_d_to_h(context &c)
{
    sample_set &d = c.sets.at('d');
    const sample_set &in = c.sets.at('i');
    std::vector<std::array<long, 124>> m(544);
    for (int i = 0; i < 544; ++i)
        for (int k = 0; k < 124; ++k) m[i][k] = to_thousandths(d.at(i, k));
    std::vector<std::array<bool, 124>> frozen = frozen_cells;
    std::vector<int> far_cols;
    std::vector<std::vector<long>> far_rows;
    // Rows of D that equal a sample of I at I's inputs.
    {
        std::vector<int> cols(c.t.rrrr, c.t.rrrr + in.nx);
        std::set<std::vector<long>> i_rows;
        for (int j = 0; j < in.ns; ++j) {
            std::vector<long> r;
            for (int q = 0; q < in.nx; ++q) r.push_back(to_thousandths(in.at(j, q)));
            i_rows.insert(r);
        }
        int n = 0;
        std::set<std::vector<long>> shared;
        for (int i = 0; i < 544; ++i) {
            std::vector<long> r;
            for (int q = 0; q < in.nx; ++q) r.push_back(m[i][cols[q] - 1]);
            if (!i_rows.count(r)) continue;
            ++n;
            shared.insert(r);
            for (int q = 0; q < in.nx; ++q) frozen[i][cols[q] - 1] = true;
        }
        // The samples of I that are not rows of D stay far from every one.
        for (const std::vector<long> &r : i_rows)
            if (!shared.count(r)) far_rows.push_back(r);
        for (int q = 0; q < in.nx; ++q) far_cols.push_back(cols[q] - 1);
        std::printf("set D search: %d rows shared with set I kept, %zu kept far\n", n, far_rows.size());
    }
    const std::map<char, std::vector<int>> rows = rows_in_d_of_e_to_h(c);
    settle_fine_residues(m, rows, c.set_facts.at('d'));
    // Model 19 (over E) returns its trend constant at the design 10 in every
    // position only while every sample of E stays more than 100 away there
    // under its scales; keep a margin for the weights.
    const std::vector<double> scales19 = scales_of_model_19(c);
    search_d_values(m, frozen, rows, far_cols, far_rows, scales19, 100.6, 0xD5EA2C40ull, 9000000);
    // The fine block as a whole, last, so that the rest of D and every set
    // drawn from it stand as they are: counts of distinct values, two-decimal
    // values, distances and spread, with the block's sums over D and over H
    // kept.  Held as they are: the stated values, each sample's largest
    // value (input 119), and the smallest values 0.714 (sample 4, input 40),
    // 0.701 (sample 37, input 3) and the one value off the grid of input 112
    // (2.199, sample 24).
    {
        fine_rows fv;
        fine_mask fixed;
        const long largest[10] = {3926, 3715, 3868, -1, 3875, 3763, 3865, 3784, 3832, 3803};
        for (int f = 0; f < 10; ++f) {
            const int i = fine_d[f] - 1;
            for (int k = 0; k < 124; ++k) fv[f][k] = m[i][k], fixed[f][k] = fine_stated[f][k] || k == 118;
            if (largest[f] > 0) fv[f][118] = largest[f];
        }
        long sum_d = 0, sum_h = 0;
        for (int f = 0; f < 10; ++f)
            for (int k = 0; k < 124; ++k) sum_d += m[fine_d[f] - 1][k], sum_h += f == 3 ? 0 : m[fine_d[f] - 1][k];
        for (auto [f, k, x] : {std::array<long, 3>{0, 39, 714}, {7, 2, 701}, {6, 111, 2199}}) {
            fv[f][k] = x;
            fixed[f][k] = true;
        }
        tune_fine_block(fv, fixed, sum_d, sum_h, 0xF1AEB10Aull, 45000000);
        for (int f = 0; f < 10; ++f)
            for (int k = 0; k < 124; ++k) m[fine_d[f] - 1][k] = fv[f][k];
    }
    // H's counts of values by form and at named bounds, by exchanges with
    // the D samples H leaves out; H's samples 28 and 450 and its last
    // samples placed for the models held by H; H's pairs that differ in
    // every input brought to their count, by exchanges within H's groups
    // (which keep those placed samples whole; the same step holds the
    // parting of H's spread samples from its clustered ones, left out for
    // now); then the sums of D and G, and last the
    // count of those pairs again where the sums moved it.  The running
    // sums come after the exchanges: an exchange keeps every column's
    // values but moves them between rows, which changes how the sums round
    // in storage order; the last swaps are kept only where they leave the
    // sums as they are.
    settle_h_by_exchange(c, m);
    clear_lacking_levels_of_c_from_h(c, m);
    // Values traded out of H for C's sake take their decimal form with
    // them; the exchange brings H's counts by form back (it leaves C's and
    // I's inputs alone).
    settle_h_by_exchange(c, m);
    place_h_extremes(c, m, frozen);
    // The rows that model 22's mended values at H's samples rest on stay as
    // they are from here on.
    for (int r : reach_tail_outputs_of_h(c, m, far_cols, far_rows, scales19, 100.6)) frozen[r].fill(true);
    settle_h_spread_apart(c, m, frozen, rows, scales19);
    settle_sums_of_d_and_g(c, m, frozen, rows, far_cols, far_rows, scales19);
    mend_h_pairs_after_sums(c, m, frozen, rows, scales19);
    store_table_of_d(c, m);
}

void sets_follow_d(context &c)
{
    const sample_set &d = c.sets.at('d');
    for (char l : {'e', 'f', 'g', 'h'}) {
        auto it = c.sets.find(l);
        if (it == c.sets.end()) continue;
        sample_set &st = it->second;
        for (int i = 0; i < st.ns; ++i)
            for (int k = 0; k < st.nx; ++k) st.at(i, k) = d.at(st.rows_in_d[i] - 1, k);
    }
}

void store_table_of_d(context &c, const std::vector<std::array<long, 124>> &m)
{
    sample_set &d = c.sets.at('d');
    for (int i = 0; i < 544; ++i)
        for (int k = 0; k < 124; ++k) d.at(i, k) = thousandths(m[i][k]);
    sets_follow_d(c);
}

}  // namespace datagen
