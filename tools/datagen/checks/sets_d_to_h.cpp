// Checks of the stated facts of sample sets D, E, F, G and H, on the
// records of models 10 (D), 19 (E), 20 (F), 21 (G) and 22 (H) and their
// copies.
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "../record.h"
#include "../sets_d_to_h_facts.h"
#include "thousandths_table.h"

namespace datagen {

namespace {

using namespace dh;

std::string str(long v) { return std::to_string(v); }
// Six significant digits, for messages only: 77896.52699999443 prints as 77896.5, while the
// comparisons use the full double.
std::string num(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

using table = thousandths_table;

// b must be at least as long as a, since a's length drives the loop. 124 minus the result is the
// number of inputs in which two samples agree.
int differing(const std::vector<long> &a, const std::vector<long> &b)
{
    int n = 0;
    for (std::size_t k = 0; k < a.size(); ++k) n += a[k] != b[k];
    return n;
}

// Row i (1-based) of set x as a D sample number, 0 where none.
std::vector<int> map_into(const table &d, const table &x)
{
    // Indexes D by whole rows, so a sample of another set is found by its 124 values. emplace
    // keeps the first number if two rows of D were equal.
    std::map<std::vector<long>, int> index;
    for (int i = 1; i <= d.ns; ++i) index.emplace(d.rows[i - 1], i);
    std::vector<int> out;
    for (int i = 1; i <= x.ns; ++i) {
        auto it = index.find(x.rows[i - 1]);
        // 0 can stand for no match because sample numbers start at 1; the users of the maps test
        // for it or skip it.
        out.push_back(it == index.end() ? 0 : it->second);
    }
    return out;
}

void expect_eq(violations &v, const std::string &what, long got, long want)
{
    v.expect(got == want, what + ": " + str(got) + ", stated " + str(want));
}
// The limit is inclusive, and a NaN fails because its comparison is false.
void expect_near(violations &v, const std::string &what, double got, double want, double tol)
{
    v.expect(std::fabs(got - want) <= tol, what + ": " + num(got) + ", stated about " + num(want));
}

// The sizes in shapes_and_bounds are listed in this order and matched by position, so the two
// lists have to change together.
const std::vector<std::pair<char, int>> set_models = {{'d', 10}, {'e', 19}, {'f', 20}, {'g', 21}, {'h', 22}};

// ------------------------------------------------------------------ D

void d_copies(const record_lookup &rec, violations &v)
{
    // Equality of the whole stored table lets the later checks read models 10 and 22 alone for
    // sets D and H.
    for (int m = 11; m <= 18; ++m) v.expect(rec(m).s == rec(10).s, "model " + str(m) + " holds a different set D");
    for (int m = 23; m <= 55; ++m) v.expect(rec(m).s == rec(22).s, "model " + str(m) + " holds a different set H");
}

// Shape, layout and bounds, shared by the five sets.
void shapes_and_bounds(const record_lookup &rec, violations &v)
{
    // One size per set in the order of set_models; n walks along with the loop over the sets.
    const int sizes[] = {544, 411, 479, 445, 514};
    int n = 0;
    for (auto [l, m] : set_models) {
        const model_record &r = rec(m);
        // Lower and upper case letters lie 32 apart in ASCII, so 'd' becomes 'D' for the messages.
        const std::string name = std::string("set ") + static_cast<char>(l - 32);
        // A wrong shape ends the whole check, not just this set, because the loops below run to
        // input 124 of the table.
        if (!v.expect(r.n_s == sizes[n] && r.n_x == 124, name + ": " + str(r.n_s) + " samples of " + str(r.n_x))) return;
        ++n;
        v.expect(r.nused == r.n_s, name + ": nused differs from the sample count");
        table t(r);
        // From here on the values are whole thousandths, 0.857 being 857. The comparisons on them
        // speak for the stored doubles only while this test holds.
        v.expect(t.exact, name + ": a value is not the double nearest to its thousandths");
        for (int k = 1; k <= 124; ++k) {
            long lo = 1 << 30, hi = -1;
            for (int i = 1; i <= t.ns; ++i) lo = std::min(lo, t.at(i, k)), hi = std::max(hi, t.at(i, k));
            // Sets E and G stop at 3.45 in input 117: the one D sample at 3.5 there is sample 23,
            // as d_levels checks, and the stated maximum means neither set holds it.
            long want_hi = ((l == 'e' || l == 'g') && k == 117) ? 3450 : upper_thousandths(k);
            v.expect(lo == lower_thousandths(k), name + " input " + str(k) + ": smallest value " + str(lo));
            v.expect(hi == want_hi, name + " input " + str(k) + ": largest value " + str(hi));
        }
        // Equal rows collapse in the set, so its size falls below the sample count if two samples
        // are equal.
        std::set<std::vector<long>> seen(t.rows.begin(), t.rows.end());
        v.expect(static_cast<int>(seen.size()) == t.ns, name + ": two samples are equal");
    }
}

// A fine sample is one that the table does not count as a grid sample. The ten are first
// identified, then counted value by value, then compared with one another.
void d_grid_and_fine(const record_lookup &rec, violations &v)
{
    table d(rec(10));
    std::vector<int> fine;
    for (int i = 1; i <= 544; ++i)
        if (!d.grid_sample(i)) fine.push_back(i);
    v.expect(fine == std::vector<int>(fine_d.begin(), fine_d.end()), "the samples off the 0.05 grid are not the ten stated");
    std::set<int> lower_used, upper_used;
    for (int f = 0; f < 10; ++f) {
        const int i = fine_d[f];
        int off = 0, lo = 0, hi = 0;
        for (int k = 1; k <= 124; ++k) {
            long x = d.at(i, k);
            // 50 thousandths is the 0.05 step: 857 leaves 7 and is off the grid, 2000 leaves 0. A
            // fine sample may hold values of both kinds, so its off-grid values are counted.
            off += x % 50 != 0;
            // The per-sample count and the union over all ten samples are filled together; the
            // union is compared after the loop.
            if (x == lower_thousandths(k)) ++lo, lower_used.insert(k);
            if (x == upper_thousandths(k)) ++hi, upper_used.insert(k);
        }
        expect_eq(v, "fine sample " + str(i) + " values off the grid", off, fine_counts[f][0]);
        expect_eq(v, "fine sample " + str(i) + " values at the lower bound", lo, fine_counts[f][1]);
        expect_eq(v, "fine sample " + str(i) + " values at the upper bound", hi, fine_counts[f][2]);
        // The inputs of a group hold one value within a sample; that value may change from one
        // fine sample to the next. Each is compared with the first input of its group.
        for (const auto &g : fine_groups)
            for (int k : g)
                v.expect(d.at(i, k) == d.at(i, g[0]),
                         "fine sample " + str(i) + ": inputs " + str(g[0]) + " and " + str(k) + " differ");
    }
    v.expect(lower_used == std::set<int>(lower_fine_vars.begin(), lower_fine_vars.end()),
             "fine samples hold lower bounds in other inputs than stated");
    v.expect(upper_used == std::set<int>(upper_fine_vars.begin(), upper_fine_vars.end()),
             "fine samples hold upper bounds in other inputs than stated");
    // Sample 21 holds the largest or smallest fine value in 109 inputs.
    int extreme = 0;
    // The extremes are taken over the ten fine samples only. A tie with another sample still
    // counts, and an input counts once even when sample 21 holds both ends.
    for (int k = 1; k <= 124; ++k) {
        long lo = 1 << 30, hi = -1;
        for (int i : fine_d) lo = std::min(lo, d.at(i, k)), hi = std::max(hi, d.at(i, k));
        extreme += d.at(21, k) == lo || d.at(21, k) == hi;
    }
    expect_eq(v, "inputs where sample 21 holds the extreme fine value", extreme, 109);
}

// Mean over the columns of the standard deviation (and mean) of the
// normalised positions over a list of samples.
std::pair<double, double> spread_of(const table &t, const std::vector<int> &samples)
{
    // A value's position is (x - lower) / width, so 1450 between 700 and 2200 is 750 / 1500 = 0.5.
    // The deviation divides by the sample count, not by one less, and is averaged over the inputs.
    // The list must not be empty, as it is divided by.
    double msum = 0, ssum = 0;
    for (int k = 1; k <= 124; ++k) {
        const double lo = lower_thousandths(k), w = upper_thousandths(k) - lo;
        double mean = 0, sq = 0;
        for (int i : samples) mean += (t.at(i, k) - lo) / w;
        mean /= samples.size();
        for (int i : samples) sq += ((t.at(i, k) - lo) / w - mean) * ((t.at(i, k) - lo) / w - mean);
        msum += mean, ssum += std::sqrt(sq / samples.size());
    }
    return {msum / 124, ssum / 124};
}

void d_populations(const record_lookup &rec, violations &v)
{
    table d(rec(10));
    // early leaves the fine samples out so that their tight cluster does not narrow the spread.
    // late needs no such test, since the ten fine samples all stand at or before sample 207.
    std::vector<int> early, late;
    for (int i = 1; i <= 310; ++i)
        if (d.grid_sample(i)) early.push_back(i);
    for (int i = 311; i <= 544; ++i) late.push_back(i);
    auto [me, se] = spread_of(d, early);
    auto [ml, sl] = spread_of(d, late);
    auto [mf, sf] = spread_of(d, std::vector<int>(fine_d.begin(), fine_d.end()));
    // The tolerances are half a unit of the last stated digit: 0.005 for two decimals here, 0.05
    // for the averages with one decimal below.
    expect_near(v, "mean position, grid samples 1-310", me, 0.50, 0.005);
    expect_near(v, "spread, grid samples 1-310", se, 0.30, 0.005);
    expect_near(v, "mean position, samples 311-544", ml, 0.33, 0.005);
    expect_near(v, "spread, samples 311-544", sl, 0.20, 0.005);
    expect_near(v, "spread, fine samples", sf, 0.04, 0.005);
    (void)mf;
    // Summed as doubles so that the division by the number of samples keeps its fraction.
    double lb_early = 0, lb_late = 0;
    for (int i : early) lb_early += d.at_lower(i);
    for (int i : late) lb_late += d.at_lower(i);
    expect_near(v, "lower bounds per grid sample, 1-310", lb_early / early.size(), 3.4, 0.05);
    expect_near(v, "lower bounds per sample, 311-544", lb_late / late.size(), 30.6, 0.05);
    expect_eq(v, "sample 2 values at a lower bound", d.at_lower(2), 51);
    expect_eq(v, "sample 218 values at a lower bound", d.at_lower(218), 19);
    for (int i = 313; i <= 315; ++i)
        v.expect(d.at_lower(i) >= 1 && d.at_lower(i) <= 2, "sample " + str(i) + " has " + str(d.at_lower(i)) + " lower bounds");
    // Bound totals.
    long lo_a = 0, hi_a = 0, lo_e = 0, hi_e = 0, lo_l = 0, hi_l = 0;
    // The split at 310 counts every sample, fine ones included, so the parts add up: 1071 + 7155 =
    // 8226 at the lower bound and 983 + 1347 = 2330 at the upper.
    for (int i = 1; i <= 544; ++i) {
        int a = d.at_lower(i), b = d.at_upper(i);
        lo_a += a, hi_a += b;
        if (i <= 310) lo_e += a, hi_e += b;
        else lo_l += a, hi_l += b;
    }
    expect_eq(v, "values at the lower bound", lo_a, 8226);
    expect_eq(v, "values at the upper bound", hi_a, 2330);
    expect_eq(v, "values at the lower bound, samples 1-310", lo_e, 1071);
    expect_eq(v, "values at the upper bound, samples 1-310", hi_e, 983);
    expect_eq(v, "values at the lower bound, samples 311-544", lo_l, 7155);
    expect_eq(v, "values at the upper bound, samples 311-544", hi_l, 1347);
    // Most frequent level of the whole table is that of samples 311-544.
    int agree = 0;
    // The map runs through the levels in ascending order and the test is strict, so the smallest
    // level wins a tie in the late block. It agrees with the whole column when it is among that
    // column's most frequent values.
    for (int k = 1; k <= 124; ++k) {
        std::map<long, int> c;
        for (int i : late) ++c[d.at(i, k)];
        long best = 0;
        int bn = -1;
        for (auto &[x, n] : c)
            if (n > bn) best = x, bn = n;
        std::vector<long> all = d.modes(k);
        agree += std::find(all.begin(), all.end(), best) != all.end();
    }
    expect_eq(v, "columns whose most frequent level is that of samples 311-544", agree, 119);
}

void d_levels(const record_lookup &rec, violations &v)
{
    table d(rec(10));
    for (int k = 1; k <= 124; ++k) {
        std::set<long> all, early;
        int lo = 0, hi = 0;
        for (int i = 1; i <= 544; ++i) {
            // Fine samples are skipped, as their off-grid values would be counted as extra levels.
            if (!d.grid_sample(i)) continue;
            all.insert(d.at(i, k));
            if (i <= 310) early.insert(d.at(i, k));
            lo += d.at(i, k) == lower_thousandths(k), hi += d.at(i, k) == upper_thousandths(k);
        }
        // Both ends count: 700 to 2200 in steps of 50 is 1500 / 50 + 1 = 31 levels. Grid values
        // within the bounds that number as many as the levels must take each level.
        const long levels = (upper_thousandths(k) - lower_thousandths(k)) / 50 + 1;
        expect_eq(v, "levels used by the grid samples in input " + str(k), static_cast<long>(all.size()), levels);
        expect_eq(v, "levels used by grid samples 1-310 in input " + str(k), static_cast<long>(early.size()), levels);
        v.expect(lo >= 4 && lo <= 227, "input " + str(k) + ": " + str(lo) + " grid samples at the lower bound");
        v.expect(hi >= 1 && hi <= 125, "input " + str(k) + ": " + str(hi) + " grid samples at the upper bound");
        // These four inputs show that the ranges just above are reached at both ends: 4 and 227 at
        // the lower bound, 1 and 125 at the upper.
        if (k == 37) expect_eq(v, "grid samples at the lower bound of input 37", lo, 4);
        if (k == 21) expect_eq(v, "grid samples at the lower bound of input 21", lo, 227);
        if (k == 117) expect_eq(v, "grid samples at the upper bound of input 117", hi, 1);
        if (k == 63) expect_eq(v, "grid samples at the upper bound of input 63", hi, 125);
    }
    // The most frequent level of a column.
    const std::set<int> upper_mode = {35, 48, 63, 81, 99, 109, 110, 113, 115, 119, 122, 123};
    int at_lo = 0;
    for (int k = 1; k <= 124; ++k) {
        // modes gives every value that shares the highest count, here over all 544 samples, so a
        // bound is looked up in the list rather than compared with one value.
        std::vector<long> m = d.modes(k);
        bool lo = std::find(m.begin(), m.end(), lower_thousandths(k)) != m.end();
        bool hi = std::find(m.begin(), m.end(), upper_thousandths(k)) != m.end();
        at_lo += lo;
        // In the named inputs the upper bound must lead alone; in the others it may not even share
        // the first place.
        if (upper_mode.count(k)) v.expect(hi && m.size() == 1, "input " + str(k) + ": the upper bound is not its most frequent level");
        else if (hi) v.add("input " + str(k) + ": the upper bound is a most frequent level");
        if (k == 102) v.expect(m == std::vector<long>{700, 1500}, "input 102: the lower bound and 1.5 do not tie as most frequent");
        if (k == 104) v.expect(m == std::vector<long>{900, 1000}, "input 104: 0.9 and 1.0 do not tie as most frequent");
        if (k != 102 && k != 104) v.expect(m.size() == 1, "input " + str(k) + ": the most frequent level ties");
    }
    // Input 102 is among the 60, although its lower bound only ties with 1.5 there.
    expect_eq(v, "columns whose most frequent level is the lower bound", at_lo, 60);
    // Input 67.
    int above = 0, at22 = 0, at25 = 0;
    // The count above 2.2 takes fine samples too, while the counts at 2.2 and at 2.5 take grid
    // samples alone.
    for (int i = 1; i <= 544; ++i) {
        long x = d.at(i, 67);
        if (x > 2200) {
            ++above;
            v.expect(i >= 4 && i <= 316, "sample " + str(i) + " holds above 2.2 in input 67");
        }
        if (d.grid_sample(i)) at22 += x == 2200, at25 += x == 2500;
    }
    expect_eq(v, "samples above 2.2 in input 67", above, 61);
    expect_eq(v, "grid samples at 2.2 in input 67", at22, 70);
    expect_eq(v, "grid samples at 2.5 in input 67", at25, 10);
    // Bound samples named elsewhere.
    std::vector<int> lb37;
    // Four samples here and four grid samples at that bound in the loop above mean that no fine
    // sample is at the lower bound of input 37.
    for (int i = 1; i <= 544; ++i)
        if (d.at(i, 37) == 700) lb37.push_back(i);
    v.expect(lb37 == std::vector<int>{96, 122, 239, 256}, "input 37 is at its lower bound in other samples than 96, 122, 239, 256");
    std::vector<int> ub117;
    for (int i = 1; i <= 544; ++i)
        if (d.at(i, 117) == 3500) ub117.push_back(i);
    v.expect(ub117 == std::vector<int>{23}, "input 117 is at 3.5 in other samples than 23");
    // Two more than the 227 grid samples counted above; the difference is two fine samples at 0.7.
    expect_eq(v, "samples at the lower bound of input 21", d.count_in(21, 700), 229);
}

void d_distinct_values(const record_lookup &rec, violations &v)
{
    table d(rec(10));
    for (int k = 1; k <= 124; ++k) expect_eq(v, "distinct values of input " + str(k), d.distinct_in(k), d_distinct_per_input[k - 1]);
    // No two columns equal; columns 17 and 18 are the closest pair.
    int best = -1, bk = 0, bl = 0;
    // Compares all 7626 pairs of columns sample by sample. The test is strict, so the first pair
    // to reach the highest count is kept.
    for (int k = 1; k <= 124; ++k)
        for (int l = k + 1; l <= 124; ++l) {
            int same = 0;
            for (int i = 1; i <= 544; ++i) same += d.at(i, k) == d.at(i, l);
            if (same > best) best = same, bk = k, bl = l;
        }
    v.expect(best < 544, "two columns are equal");
    v.expect(bk == 17 && bl == 18 && best == 211,
             "closest columns " + str(bk) + " and " + str(bl) + " agree in " + str(best) + " samples");
}

// Compares every pair of samples and keeps the two smallest counts of differing inputs, so that
// the closest pair can be named and all the others bounded.
void d_distinctness(const record_lookup &rec, violations &v)
{
    table d(rec(10));
    // 125 is one more than two samples can differ in, so the first pair always replaces it.
    int least = 125, pi = 0, pj = 0, others = 125;
    for (int i = 1; i <= 544; ++i)
        for (int j = i + 1; j <= 544; ++j) {
            int n = differing(d.rows[i - 1], d.rows[j - 1]);
            if (n < least) {
                // When a closer pair turns up, the old minimum becomes the runner-up: with 30 as
                // the least so far, a pair at 12 moves 30 into others before taking its place.
                if (least < others) others = least;
                least = n, pi = i, pj = j;
            } else if (n < others) {
                others = n;
            }
        }
    v.expect(least == 12 && pi == 411 && pj == 478,
             "closest samples " + str(pi) + " and " + str(pj) + " differ in " + str(least) + " inputs");
    v.expect(others >= 21, "another pair differs in only " + str(others) + " inputs");
    std::vector<int> cols;
    for (int k = 1; k <= 124; ++k)
        if (d.at(411, k) != d.at(478, k)) cols.push_back(k);
    v.expect(cols == closest_pair_cols, "samples 411 and 478 differ in other inputs than stated");
    // Neighbours in storage order get a higher floor than pairs in general; 411 and 478, the
    // closest pair, are not neighbours.
    for (int i = 1; i < 544; ++i) {
        int n = differing(d.rows[i - 1], d.rows[i]);
        v.expect(n >= 26, "samples " + str(i) + " and " + str(i + 1) + " differ in " + str(n) + " inputs");
    }
    for (int i = 1; i <= 544; ++i) {
        bool all_lo = true, all_hi = true, all_mid = true;
        for (int k = 1; k <= 124; ++k) {
            all_lo &= d.at(i, k) == lower_thousandths(k);
            all_hi &= d.at(i, k) == upper_thousandths(k);
            // The centre is tested by doubling the value instead of halving the sum, which keeps
            // to whole numbers: 2 * 1450 = 700 + 2200.
            all_mid &= 2 * d.at(i, k) == lower_thousandths(k) + upper_thousandths(k);
        }
        v.expect(!all_lo && !all_hi && !all_mid, "sample " + str(i) + " is a corner or the centre");
    }
}

// Works outwards from the forty samples: first what they share, then how much of it every other
// sample holds, then the wider group that shares 21 inputs.
void d_groups(const record_lookup &rec, violations &v)
{
    table d(rec(10));
    const std::set<int> in40(group40.begin(), group40.end());
    const std::set<int> s65(shared65.begin(), shared65.end());
    // The first of the forty supplies the common value. The loop that follows proves the choice
    // harmless, as all forty must hold the same one.
    auto common_of = [&](int k) { return d.at(group40[0], k); };
    for (int k : shared65)
        for (int i : group40) v.expect(d.at(i, k) == common_of(k), "sample " + str(i) + " differs from the group in input " + str(k));
    for (int k = 1; k <= 124; ++k) {
        // Outside the shared inputs the forty must really vary, with 4 to 24 distinct values in
        // each; a constant input here would belong to the shared ones.
        if (s65.count(k)) continue;
        std::set<long> vals;
        for (int i : group40) vals.insert(d.at(i, k));
        v.expect(vals.size() >= 4 && vals.size() <= 24, "input " + str(k) + ": " + str(static_cast<long>(vals.size())) + " distinct values among the 40");
    }
    for (int i = 1; i <= 544; ++i) {
        if (in40.count(i)) continue;
        int n = 0;
        for (int k : shared65) n += d.at(i, k) == common_of(k);
        // -1 marks a sample with no stated count, which then only has to miss at least one of the
        // 65 values.
        int want = (i == 411 || i == 478) ? 63 : i == 453 ? 58 : -1;
        if (want >= 0) expect_eq(v, "common values held by sample " + str(i), n, want);
        else v.expect(n < 65, "sample " + str(i) + " holds all 65 common values");
        // These two samples hold 63 of the 65 values; this names the two they miss, inputs 114 and
        // 115.
        if (i == 411 || i == 478)
            v.expect(d.at(i, 114) != common_of(114) && d.at(i, 115) != common_of(115),
                     "sample " + str(i) + " holds a common value in input 114 or 115");
    }
    // The wider group is the forty and the extra samples. The limit of 13 for everyone else leaves
    // a clear gap below the 21 that its members hold.
    std::set<int> in49 = in40;
    in49.insert(group49_extra.begin(), group49_extra.end());
    for (int i = 1; i <= 544; ++i) {
        int n = 0;
        for (int k : shared21) n += d.at(i, k) == common_of(k);
        if (in49.count(i)) expect_eq(v, "values of the 21 common inputs held by sample " + str(i), n, 21);
        else v.expect(n <= 13, "sample " + str(i) + " holds " + str(n) + " of the 21 common values");
    }
}

void d_groups_of_544(const record_lookup &rec, violations &v)
{
    table d(rec(10));
    // Samples 411, 478 and 453 join the forty, which gives the 43.
    std::set<int> near = {411, 478, 453};
    near.insert(group40.begin(), group40.end());
    int common = 0;
    // An input counts only if all 43 agree with sample 544. The 58 are the 63 inputs shared with
    // 411 and 478 less the five in which d_shared_setting finds sample 453 one level lower.
    for (int k = 1; k <= 124; ++k) {
        bool same = true;
        for (int i : near) same &= d.at(i, k) == d.at(544, k);
        common += same;
    }
    expect_eq(v, "inputs common to the 43 samples that resemble sample 544", common, 58);
    for (int i = 1; i < 544; ++i) {
        // The agreement is 124 minus the number of differing inputs. The two limits, 69 and 54,
        // keep the 43 apart from every other sample.
        int n = 124 - differing(d.rows[i - 1], d.rows[543]);
        if (near.count(i)) v.expect(n >= 69, "sample " + str(i) + " agrees with sample 544 in only " + str(n) + " inputs");
        else v.expect(n <= 54, "sample " + str(i) + " agrees with sample 544 in " + str(n) + " inputs");
    }
    // Samples 535 to 544 share more inputs than the 43 do, because the group is smaller and leaves
    // out sample 453.
    int last_ten = 0;
    for (int k = 1; k <= 124; ++k) {
        bool same = true;
        for (int i = 535; i <= 544; ++i) same &= d.at(i, k) == d.at(544, k);
        last_ten += same;
    }
    expect_eq(v, "inputs common to samples 535-544", last_ten, 68);
}

void d_telling(const record_lookup &rec, violations &v)
{
    table d(rec(10));
    const long row1[124] = {2000, 1600, 1900, 2050, 1600, 1950, 800,  2150, 750,  1650, 800,  1500, 2100, 1200, 950,  1900,
                            2200, 1550, 1500, 1350, 2000, 950,  700,  1250, 2000, 2000, 1000, 1850, 1400, 2000, 1500, 900,
                            1800, 950,  1850, 800,  900,  900,  950,  1350, 1250, 2050, 1300, 1950, 1100, 2100, 1950, 1400,
                            1450, 1450, 1600, 2150, 1750, 1750, 1700, 2050, 1050, 1500, 900,  800,  900,  1200, 2050, 1700,
                            2000, 1350, 750,  1650, 2100, 1600, 2100, 2050, 1800, 1700, 1650, 750,  1800, 900,  800,  1650,
                            2150, 700,  1000, 2100, 2050, 1650, 1800, 950,  1000, 1000, 1500, 1900, 1600, 2000, 950,  1800,
                            1750, 1700, 1250, 1350, 850,  1700, 1500, 1600, 800,  750,  1250, 1800, 1250, 1000, 850,  700,
                            2500, 1650, 2800, 3150, 2100, 3800, 3050, 3950, 3400, 1750, 1700, 1950};
    // A whole row against a written-out one fixes the order of the inputs, which sums and counts
    // cannot show.
    for (int k = 1; k <= 124; ++k) expect_eq(v, "sample 1 input " + str(k), d.at(1, k), row1[k - 1]);
    const long first5[5] = {2000, 700, 1500, 857, 1850};
    // Runs down input 1 instead of along a row, and so would expose a table read with samples and
    // inputs exchanged. The fourth value, 857, belongs to a fine sample.
    for (int i = 1; i <= 5; ++i) expect_eq(v, "s(" + str(i) + ", 1)", d.at(i, 1), first5[i - 1]);
    // Sample 544 and sample 4 where stated.
    const long s544_lo[10] = {700, 750, 850, 700, 700, 850, 1800, 1250, 2150, 1900};
    const long s544_hi[12] = {1850, 2200, 2200, 2000, 2200, 3100, 4200, 3800, 2500, 1800, 2000, 2100};
    for (int k = 1; k <= 10; ++k) expect_eq(v, "sample 544 input " + str(k), d.at(544, k), s544_lo[k - 1]);
    // The list starts at input 113, hence the index k - 113.
    for (int k = 113; k <= 124; ++k) expect_eq(v, "sample 544 input " + str(k), d.at(544, k), s544_hi[k - 113]);
    const long s4[10] = {857, 726, 726, 913, 783, 805, 1086, 1661, 1997, 2147};
    for (int k = 1; k <= 10; ++k) expect_eq(v, "sample 4 input " + str(k), d.at(4, k), s4[k - 1]);
}

// ------------------------------------------------------------------ row maps

struct maps {
    // The tables are declared before the maps and are therefore built first; map_into reads them
    // while the maps are being initialised, so this order has to stay.
    table d, e, f, g, h;
    std::vector<int> me, mf, mg, mh;
    // Compares every sample of E, F, G and H with an index of D. Entry i - 1 of a map is the D
    // number, counted from 1, of sample i.
    explicit maps(const record_lookup &rec)
        : d(rec(10)), e(rec(19)), f(rec(20)), g(rec(21)), h(rec(22)), me(map_into(d, e)), mf(map_into(d, f)),
          mg(map_into(d, g)), mh(map_into(d, h))
    {
    }
};

// The complement of a map within 1 to 544, in ascending order. A 0 for an unmatched sample does no
// harm, as the search starts at 1.
std::set<int> left_out(const std::vector<int> &m)
{
    std::set<int> held(m.begin(), m.end()), out;
    for (int x = 1; x <= 544; ++x)
        if (!held.count(x)) out.insert(x);
    return out;
}

// First asks that each set is a selection from D without repeats and in another order, then pins
// the maps: G in full, the others by runs, single samples and what they leave out.
void row_maps(const record_lookup &rec, violations &v)
{
    maps s(rec);
    const std::pair<const char *, const std::vector<int> *> all[] = {{"E", &s.me}, {"F", &s.mf}, {"G", &s.mg}, {"H", &s.mh}};
    for (auto [name, m] : all) {
        for (std::size_t i = 0; i < m->size(); ++i)
            v.expect((*m)[i] != 0, std::string("set ") + name + " sample " + str(static_cast<long>(i + 1)) + " is no sample of D");
        // Unmatched samples count here as well: two zeros in a map would shrink the set just as a
        // repeated D sample does.
        std::set<int> u(m->begin(), m->end());
        v.expect(u.size() == m->size(), std::string("set ") + name + " holds a D sample twice");
        v.expect(!std::is_sorted(m->begin(), m->end()), std::string("set ") + name + " is in D's order");
    }
    // F.
    for (int i = 1; i <= 37; ++i) expect_eq(v, "F sample " + str(i) + " as D sample", s.mf[i - 1], i);
    // The end of F follows D at a fixed distance of 65, so sample 425 is D's 490 and sample 479 is
    // D's 544.
    for (int i = 425; i <= 479; ++i) expect_eq(v, "F sample " + str(i) + " as D sample", s.mf[i - 1], i + 65);
    // D numbers of the F samples 38 to 45, which come right after the run that keeps D's
    // numbering.
    const int f_begin[8] = {50, 271, 58, 48, 40, 77, 208, 46};
    for (int i = 0; i < 8; ++i) expect_eq(v, "F sample " + str(38 + i) + " as D sample", s.mf[37 + i], f_begin[i]);
    v.expect(left_out(s.mf) == std::set<int>(f_left_out.begin(), f_left_out.end()), "F leaves out other D samples than stated");
    // G: the whole map.
    const int g_map[445] = {
        1,   2,   151, 4,   160, 70,  246, 9,   92,  67,  11,  113, 15,  13,  94,  125, 17,  183, 68,  149, 21,  147, 191,
        48,  24,  115, 238, 153, 60,  159, 98,  297, 187, 66,  75,  37,  69,  43,  210, 266, 162, 167, 140, 222, 42,  87,
        86,  91,  35,  166, 53,  45,  242, 203, 137, 221, 72,  202, 223, 211, 192, 247, 216, 93,  57,  198, 81,  59,  217,
        139, 77,  314, 177, 118, 176, 273, 236, 31,  282, 32,  41,  89,  44,  105, 46,  156, 82,  279, 5,   143, 126, 138,
        104, 25,  100, 209, 101, 131, 186, 107, 239, 157, 180, 71,  133, 97,  148, 29,  294, 12,  174, 170, 124, 225, 155,
        182, 111, 6,   33,  190, 250, 220, 145, 178, 49,  196, 116, 181, 109, 274, 150, 184, 230, 142, 40,  152, 235, 114,
        117, 27,  199, 38,  248, 231, 194, 58,  241, 278, 259, 122, 249, 240, 226, 212, 227, 243, 135, 329, 47,  7,   127,
        229, 172, 165, 214, 295, 264, 85,  267, 134, 255, 175, 304, 54,  253, 254, 65,  88,  106, 34,  263, 260, 258, 195,
        268, 256, 280, 292, 301, 257, 310, 30,  207, 307, 269, 110, 312, 228, 309, 270, 286, 289, 290, 288, 281, 158, 10,
        305, 306, 313, 197, 528, 303, 215, 332, 315, 318, 319, 335, 337, 322, 324, 321, 377, 341, 320, 331, 316, 325, 338,
        378, 317, 328, 327, 342, 330, 333, 334, 349, 346, 348, 344, 339, 340, 347, 390, 345, 323, 121, 355, 350, 362, 356,
        357, 352, 358, 354, 353, 360, 343, 363, 365, 386, 361, 218, 326, 359, 366, 373, 369, 375, 368, 370, 374, 336, 372,
        351, 380, 376, 367, 379, 384, 382, 387, 389, 311, 392, 381, 383, 403, 388, 391, 385, 393, 371, 364, 394, 397, 402,
        395, 399, 396, 400, 398, 405, 404, 406, 410, 408, 409, 407, 401, 412, 417, 414, 415, 416, 411, 421, 419, 413, 420,
        422, 423, 418, 425, 426, 427, 428, 424, 429, 432, 439, 435, 433, 434, 430, 441, 436, 437, 440, 431, 442, 438, 443,
        445, 446, 447, 450, 448, 449, 451, 454, 455, 453, 452, 456, 457, 461, 444, 460, 465, 458, 459, 462, 466, 467, 463,
        468, 464, 469, 471, 472, 473, 470, 475, 476, 477, 474, 480, 479, 481, 478, 483, 484, 486, 482, 485, 488, 487, 490,
        491, 492, 493, 489, 495, 496, 497, 494, 499, 500, 501, 498, 503, 504, 502, 505, 507, 508, 509, 510, 511, 512, 506,
        514, 515, 516, 513, 518, 519, 520, 521, 522, 517, 524, 523, 526, 525, 527, 529, 530, 531, 532, 533, 534, 535, 536,
        537, 538, 539, 540, 541, 542, 543, 544};
    // With all 445 entries given, the samples G leaves out are fixed as well and need no list of
    // their own.
    for (int i = 1; i <= 445; ++i) expect_eq(v, "G sample " + str(i) + " as D sample", s.mg[i - 1], g_map[i - 1]);
    // H.
    v.expect(left_out(s.mh) == std::set<int>(h_left_out.begin(), h_left_out.end()), "H leaves out other D samples than stated");
    // Builds the D numbers of H samples 1 to 171 in pieces: 27 written out, then 9, 11, 5 and 119.
    // D sample 13 is missing, so place 13 goes to D sample 21.
    std::vector<int> h_head = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 15, 14, 16, 17, 18, 19, 20, 24, 22, 23, 25, 26, 27, 37};
    for (int x = 28; x <= 36; ++x) h_head.push_back(x);
    for (int x = 38; x <= 48; ++x) h_head.push_back(x);
    for (int x : {53, 49, 50, 51, 52}) h_head.push_back(x);
    for (int x = 54; x <= 172; ++x) h_head.push_back(x);
    for (std::size_t i = 0; i < h_head.size(); ++i)
        expect_eq(v, "H sample " + str(static_cast<long>(i + 1)) + " as D sample", s.mh[i], h_head[i]);
    // The last ten samples of H are the last ten of D, 30 places further on there: 505 is D's 535
    // and 514 is D's 544.
    for (int i = 505; i <= 514; ++i) expect_eq(v, "H sample " + str(i) + " as D sample", s.mh[i - 1], i + 30);
    for (auto [p, x] : std::vector<std::pair<int, int>>{{204, 207}, {209, 267}, {285, 174}, {313, 316}})
        expect_eq(v, "H sample " + str(p) + " as D sample", s.mh[p - 1], x);
    // H keeps the early and the late part of D apart: its first 313 samples come from D's 1 to 316
    // and all the rest from later ones.
    for (int i = 1; i <= 514; ++i) {
        bool early = s.mh[i - 1] <= 316;
        v.expect(early == (i <= 313), "H sample " + str(i) + " is D sample " + str(s.mh[i - 1]) + ", in the wrong block");
    }
    {
        // A sample is at its place when it stands where D's order of the held samples would put
        // it, not when the numbers agree. H lacks D sample 13, so place 14 belongs to D sample 15,
        // which does stand there.
        std::vector<int> sorted = s.mh;
        std::sort(sorted.begin(), sorted.end());
        int at_place = 0, late_place = 0;
        for (int i = 1; i <= 514; ++i) {
            bool same = s.mh[i - 1] == sorted[i - 1];
            at_place += same;
            if (i >= 172 && i <= 504) late_place += same;
        }
        expect_eq(v, "H samples at D's place", at_place, 194);
        expect_eq(v, "H samples 172-504 at D's place", late_place, 38);
    }
    // E.
    for (auto [p, x] : std::vector<std::pair<int, int>>{{1, 266}, {2, 519}, {3, 4}, {221, 121}, {239, 218}, {309, 2}, {411, 544}})
        expect_eq(v, "E sample " + str(p) + " as D sample", s.me[p - 1], x);
    {
        int early = 0, late = 0;
        // Counts the D numbers up to 315. The early omissions of E are checked through this count
        // alone, while the late ones are compared with a list below.
        for (int x : s.me) early += x <= 315, late += x >= 316;
        expect_eq(v, "E samples among D 1-315", early, 187);
        std::set<int> out = left_out(s.me);
        std::vector<int> late_out;
        for (int x : out)
            if (x >= 316) late_out.push_back(x);
        v.expect(late_out == e_left_out_late, "E leaves out other D samples from 316 on than stated");
        // Sample 2 is D's 519 and is left out here; the list above has already checked it.
        for (int i = 1; i <= 183; ++i)
            if (i != 2) v.expect(s.me[i - 1] >= 3 && s.me[i - 1] <= 331, "E sample " + str(i) + " is D sample " + str(s.me[i - 1]));
        // The three samples skipped are early D samples placed in the late part of E: 121, 218 and
        // 2, checked by the list above.
        for (int i = 184; i <= 411; ++i)
            if (i != 221 && i != 239 && i != 309)
                v.expect(s.me[i - 1] >= 306, "E sample " + str(i) + " is D sample " + str(s.me[i - 1]));
    }
    // Fine samples in each set.
    const int e_fine[10] = {3, 9, 10, 13, 16, 19, 24, 35, 48, 180}, f_fine[10] = {4, 9, 11, 13, 17, 21, 24, 37, 50, 200},
              g_fine[10] = {4, 8, 11, 14, 17, 21, 25, 36, 51, 193};
    // Nine numbers, because D's fine sample 13 is not in H.
    const int h_fine[9] = {4, 9, 11, 17, 13, 21, 27, 48, 204};
    for (int f = 0; f < 10; ++f) {
        // G's fine samples are matched with D's one by one, while those of E and F are only
        // required to be off the grid here.
        expect_eq(v, "G fine sample " + str(g_fine[f]) + " as D sample", s.mg[g_fine[f] - 1], fine_d[f]);
        std::set<int> ef(e_fine, e_fine + 10), ff(f_fine, f_fine + 10);
        v.expect(!s.e.grid_sample(e_fine[f]), "E sample " + str(e_fine[f]) + " lies on the grid");
        v.expect(!s.f.grid_sample(f_fine[f]), "F sample " + str(f_fine[f]) + " lies on the grid");
    }
    for (int f = 0; f < 9; ++f) {
        // Paired by position with h_fine, which is not in ascending order: H sample 17 is D's 17,
        // and H sample 13 is D's 21.
        const int dd[9] = {4, 9, 11, 17, 21, 24, 37, 53, 207};
        expect_eq(v, "H fine sample " + str(h_fine[f]) + " as D sample", s.mh[h_fine[f] - 1], dd[f]);
    }
    // The position found is turned into a number from 1. If D's 316 were missing, the result would
    // be one more than the size of the set and the comparison would fail.
    expect_eq(v, "sample 316 of D in E", static_cast<long>(std::find(s.me.begin(), s.me.end(), 316) - s.me.begin() + 1), 189);
    expect_eq(v, "sample 316 of D in F", static_cast<long>(std::find(s.mf.begin(), s.mf.end(), 316) - s.mf.begin() + 1), 251);
}

void memberships(const record_lookup &rec, violations &v)
{
    maps s(rec);
    // One entry per D sample, indexed by its number, with entry 0 unused. E, F, G and H add the
    // bits 1, 2, 4 and 8, so a sample in F and G alone holds 6.
    std::vector<int> in(545, 0);
    auto mark = [&](const std::vector<int> &m, int bit) {
        for (int x : m)
            if (x) in[x] |= bit;
    };
    mark(s.me, 1), mark(s.mf, 2), mark(s.mg, 4), mark(s.mh, 8);
    int by_count[5] = {0, 0, 0, 0, 0};
    // The number of bits set is the number of sets that hold the sample. The stated counts 16, 72,
    // 135 and 321 add up to 544, and weighted by 1 to 4 they give 1849, the sizes of the four sets
    // together.
    for (int x = 1; x <= 544; ++x) ++by_count[__builtin_popcount(in[x])];
    expect_eq(v, "D samples in none of E, F, G, H", by_count[0], 0);
    expect_eq(v, "D samples in exactly one of E, F, G, H", by_count[1], 16);
    expect_eq(v, "D samples in exactly two", by_count[2], 72);
    expect_eq(v, "D samples in exactly three", by_count[3], 135);
    expect_eq(v, "D samples in all four", by_count[4], 321);
    // a and b are single bits, and a sample counts when both are set, whatever other sets hold it.
    auto both = [&](int a, int b) {
        int n = 0;
        for (int x = 1; x <= 544; ++x) n += (in[x] & a) && (in[x] & b);
        return n;
    };
    expect_eq(v, "samples shared by E and F", both(1, 2), 403);
    expect_eq(v, "samples shared by E and G", both(1, 4), 357);
    expect_eq(v, "samples shared by E and H", both(1, 8), 382);
    expect_eq(v, "samples shared by F and G", both(2, 4), 397);
    expect_eq(v, "samples shared by F and H", both(2, 8), 449);
    expect_eq(v, "samples shared by G and H", both(4, 8), 415);
    for (int f : fine_d) {
        // 7 is E, F and G together. Each fine sample must be in all three, and each but D's 13 in
        // H as well.
        v.expect((in[f] & 7) == 7, "fine sample " + str(f) + " is missing from E, F or G");
        v.expect(((in[f] & 8) != 0) == (f != 13), "fine sample " + str(f) + ": wrong membership in H");
    }
    // 6 is F and G. What H leaves out is held by both of them, and by E too except for D sample
    // 363.
    for (int x : h_left_out) v.expect((in[x] & 6) == 6, "D sample " + str(x) + " that H lacks is not in F and G");
    for (int x : h_left_out) v.expect(((in[x] & 1) != 0) == (x != 363), "D sample " + str(x) + ": wrong membership in E");
    // By H sample: which other sets hold it.
    const std::vector<int> alone = {51, 55, 60, 75, 77, 94, 119, 135, 168, 190, 191, 201, 226, 228, 295, 306};
    // The low three bits say which of E, F and G hold an H sample: 3 is E and F, 5 is E and G, 6
    // is F and G. The seven stated classes add up to 498, and the 16 samples in the list above
    // make the 514.
    int cls[8] = {0};
    for (int i = 1; i <= 514; ++i) ++cls[in[s.mh[i - 1]] & 7];
    expect_eq(v, "H samples in E, F and G", cls[7], 321);
    expect_eq(v, "H samples in E and F only", cls[3], 53);
    expect_eq(v, "H samples in F and G only", cls[6], 46);
    expect_eq(v, "H samples in G only", cls[4], 41);
    expect_eq(v, "H samples in F only", cls[2], 29);
    expect_eq(v, "H samples in E and G only", cls[5], 7);
    expect_eq(v, "H samples in E only", cls[1], 1);
    v.expect((in[s.mh[169]] & 7) == 1, "H sample 170 is not in E alone");
    for (int i : alone) v.expect((in[s.mh[i - 1]] & 7) == 0, "H sample " + str(i) + " is held by another set");
    int spread_all = 0;
    // 125 of the first 313 samples are in every set. The block after them has 201 samples with
    // five exceptions, which gives 196, and 125 + 196 is the 321 counted above.
    for (int i = 1; i <= 313; ++i) spread_all += (in[s.mh[i - 1]] & 7) == 7;
    expect_eq(v, "H samples 1-313 held by every set", spread_all, 125);
    for (int i : {2, 120, 281, 313, 4, 9, 11, 17, 13, 21, 27, 48, 204})
        v.expect((in[s.mh[i - 1]] & 7) == 7, "H sample " + str(i) + " is not held by every set");
    for (int i = 314; i <= 514; ++i) {
        bool all = (in[s.mh[i - 1]] & 7) == 7;
        bool stated_not = i == 316 || i == 358 || i == 367 || i == 371 || i == 490;
        // The two must be opposite, so a listed exception that is in all three sets fails just as
        // an unlisted sample that is not.
        v.expect(all != stated_not, "H sample " + str(i) + ": wrong membership in E, F, G");
    }
}

// ------------------------------------------------------------------ E, F, G, H

void set_e(const record_lookup &rec, violations &v)
{
    table e(rec(19));
    std::set<long> vals;
    for (auto &r : e.rows) vals.insert(r.begin(), r.end());
    expect_eq(v, "distinct values of set E", static_cast<long>(vals.size()), 724);
    int grid = 0;
    // 401 of 411 leaves ten samples off the grid, as many as D has.
    for (int i = 1; i <= 411; ++i) grid += e.grid_sample(i);
    expect_eq(v, "grid samples of set E", grid, 401);
    for (int k = 1; k <= 124; ++k) {
        int lo = e.count_in(k, lower_thousandths(k)), hi = e.count_in(k, upper_thousandths(k)), dv = e.distinct_in(k);
        v.expect(lo >= 1 && lo <= 220, "E input " + str(k) + ": " + str(lo) + " at the lower bound");
        // Input 117 is left out because E does not reach its upper bound there; its largest value
        // is 3.45.
        if (k != 117) v.expect(hi >= 1 && hi <= 122, "E input " + str(k) + ": " + str(hi) + " at the upper bound");
        v.expect(dv >= 14 && dv <= 49, "E input " + str(k) + ": " + str(dv) + " distinct values");
    }
    int first = 0;
    // The loop ends as soon as first is set, since sample numbers are never 0.
    for (int i = 1; i <= 411 && !first; ++i)
        if (e.at(i, 117) == 3450) first = i;
    expect_eq(v, "first E sample at 3.45 in input 117", first, 29);
    const std::vector<std::array<long, 3>> tell = {{1, 1, 1400},  {2, 1, 700},    {1, 2, 1100},   {3, 1, 857},
                                                   {1, 17, 1800}, {3, 17, 797},   {29, 117, 3450}, {3, 118, 3081},
                                                   {48, 30, 2004}, {180, 124, 2055}, {411, 124, 2100}};
    // Each entry is sample, input and value in thousandths; the first two are cast back to int to
    // index the table.
    for (auto &t : tell) expect_eq(v, "E s(" + str(t[0]) + ", " + str(t[1]) + ")", e.at(static_cast<int>(t[0]), static_cast<int>(t[1])), t[2]);
}

void set_f(const record_lookup &rec, violations &v)
{
    table f(rec(20));
    long on = 0, off = 0;
    // The conditional picks one of the two counters and the increment applies to it. 58282 + 1114
    // is 479 * 124, so every value is accounted for.
    for (int i = 1; i <= 479; ++i)
        for (int k = 1; k <= 124; ++k) (f.at(i, k) % 50 == 0 ? on : off)++;
    expect_eq(v, "F values on the 0.05 grid", on, 58282);
    expect_eq(v, "F values off it", off, 1114);
    int lb_mode = 0;
    for (int k = 1; k <= 124; ++k) {
        std::vector<long> m = f.modes(k);
        // A lower bound that shares the first place counts too, as modes lists all the values that
        // tie.
        lb_mode += std::find(m.begin(), m.end(), lower_thousandths(k)) != m.end();
        int hi = f.count_in(k, upper_thousandths(k));
        v.expect(hi >= 1 && hi <= 124, "F input " + str(k) + ": " + str(hi) + " at the upper bound");
    }
    expect_eq(v, "F columns whose commonest value is the lower bound", lb_mode, 59);
    for (auto [k, n] : std::vector<std::pair<int, int>>{{21, 226}, {11, 206}, {17, 204}, {18, 202}})
        expect_eq(v, "F samples at the lower bound of input " + str(k), f.count_in(k, 700), n);
    expect_eq(v, "F distinct values in input 116", f.distinct_in(116), 50);
    expect_eq(v, "F distinct values in input 122", f.distinct_in(122), 14);
    for (int i = 1; i <= 479; ++i) v.expect(f.at_lower(i) <= 59, "F sample " + str(i) + " has more than 59 lower bounds");
    const std::vector<std::array<long, 3>> tell = {{1, 1, 2000}, {2, 1, 700}, {3, 1, 1500}, {4, 1, 857}, {1, 2, 1600},
                                                   {4, 2, 726},  {4, 3, 726}, {4, 4, 913},  {9, 37, 2198}, {13, 37, 2199},
                                                   {21, 37, 2114}, {24, 37, 2197}, {9, 67, 2350}, {479, 117, 2200},
                                                   {479, 118, 3100}, {479, 119, 4200}, {479, 120, 3800}, {479, 121, 2500},
                                                   {479, 122, 1800}, {479, 123, 2000}, {479, 124, 2100}};
    for (auto &t : tell) expect_eq(v, "F s(" + str(t[0]) + ", " + str(t[1]) + ")", f.at(static_cast<int>(t[0]), static_cast<int>(t[1])), t[2]);
    // Six of the ten fine samples are at 2.2 in input 37; the other four lie just below it and
    // stand in the list above with their own values.
    for (int i : {4, 11, 17, 37, 50, 200}) expect_eq(v, "F s(" + str(i) + ", 37)", f.at(i, 37), 2200);
    for (int i : {4, 9, 11, 13, 17, 21, 24, 37, 50, 200})
        v.expect(f.at(i, 67) >= 2332 && f.at(i, 67) <= 2423, "F sample " + str(i) + " input 67 outside 2.332..2.423");
}

// The commonest value of G, and of each input: the lower bound in 59
// inputs, the upper bound in 13 named ones, a value inside the range in the
// other 52 (a tie for the first place counts as none of them).  G's rows
// are rows of D, whose own commonest values are stated too, so these counts
// move only with trades between rows of G and rows it leaves out.
void set_g_modes(const record_lookup &rec, violations &v)
{
    table g(rec(21));
    std::map<long, long> count;
    for (int i = 1; i <= 445; ++i)
        for (int k = 1; k <= 124; ++k) ++count[g.at(i, k)];
    // Read before the loop and kept as a number; every other value must then occur strictly less
    // often, so a tie with 0.7 fails.
    const long at07 = count[700];
    for (const auto &[x, n] : count)
        if (x != 700) v.expect(n < at07, "G value " + str(x) + " held " + str(n) + " times, as often as 0.7 or more");
    // The twelve inputs that d_levels names for D, and input 112.
    const std::set<int> upper_mode = {35, 48, 63, 81, 99, 109, 110, 112, 113, 115, 119, 122, 123};
    long at_lo = 0, at_hi = 0, inside = 0;
    for (int k = 1; k <= 124; ++k) {
        const std::vector<long> m = g.modes(k);
        // A bound counts only when it leads alone. The stated 59, 13 and 52 add up to 124, which
        // leaves no input with a tie.
        const bool one = m.size() == 1, l = one && m[0] == lower_thousandths(k), h = one && m[0] == upper_thousandths(k);
        at_lo += l, at_hi += h, inside += one && !l && !h;
        if (upper_mode.count(k)) v.expect(h, "G input " + str(k) + ": the upper bound is not its one most frequent value");
    }
    expect_eq(v, "G inputs whose most frequent value is the lower bound", at_lo, 59);
    expect_eq(v, "G inputs whose most frequent value is the upper bound", at_hi, 13);
    expect_eq(v, "G inputs whose most frequent value lies inside the range", inside, 52);
    expect_eq(v, "G samples at 0.7 in input 21", static_cast<long>(g.count_in(21, 700)), 226);
    expect_eq(v, "G samples at 2.2 in input 63", static_cast<long>(g.count_in(63, 2200)), 124);
}

void set_g(const record_lookup &rec, violations &v)
{
    // Reads set G twice: as thousandths for the exact counts, and as stored doubles for the
    // running sum.
    table g(rec(21));
    const model_record &r = rec(21);
    std::set<long> vals;
    long on05 = 0, on01 = 0, off = 0, three = 0, lo = 0, hi = 0, at07 = 0;
    long total = 0;
    for (int i = 1; i <= 445; ++i)
        for (int k = 1; k <= 124; ++k) {
            long x = g.at(i, k);
            vals.insert(x);
            total += x;
            // Values on the 0.1 grid are a part of those on the 0.05 grid. Off the grid, a last
            // digit other than 0 marks a value with three decimals: 1020 of the 1114, which leaves
            // 94 with two.
            if (x % 50 == 0) ++on05, on01 += x % 100 == 0;
            else ++off, three += x % 10 != 0;
            lo += x == lower_thousandths(k), hi += x == upper_thousandths(k), at07 += x == 700;
        }
    expect_eq(v, "G distinct values", static_cast<long>(vals.size()), 724);
    // Together with the values off the grid this makes 54066 + 1114 = 55180, which is 445 * 124.
    expect_eq(v, "G values on the 0.05 grid", on05, 54066);
    expect_eq(v, "G values on the 0.1 grid", on01, 30616);
    expect_eq(v, "G values off the 0.05 grid", off, 1114);
    expect_eq(v, "G three-decimal values", three, 1020);
    expect_eq(v, "G values at 0.7", at07, 7482);
    expect_eq(v, "G values at the lower bound", lo, 7916);
    expect_eq(v, "G values at the upper bound", hi, 1979);
    expect_eq(v, "G sum in thousandths", total, 77896527);
    // The integer total above does not depend on the order of the values, but this sum does: each
    // addition rounds. It must be taken from front to back in plain double arithmetic, and the
    // exact comparison then fixes the storage order as well as the values.
    double run = 0.0;
    for (double x : r.s) run += x;
    v.expect(run == 77896.52699999443, "G running sum in storage order: " + num(run));
    const int distinct_lo[8] = {32, 45, 46, 40, 44, 43, 14, 30}, distinct_hi[8] = {41, 45, 46, 41, 50, 45, 16, 30};
    for (int k = 1; k <= 124; ++k) {
        // grp selects one of eight stated ranges of distinct values; the inputs not named fall
        // into range 0, which allows 32 to 41.
        int grp = k == 10 ? 1 : (k == 67 || k == 113) ? 2 : (k == 114 || k == 115) ? 3 : (k == 116 || k == 117) ? 4
                : (k >= 118 && k <= 121) ? 5 : (k == 122 || k == 123) ? 6 : k == 124 ? 7 : 0;
        int dv = g.distinct_in(k);
        v.expect(dv >= distinct_lo[grp] && dv <= distinct_hi[grp], "G input " + str(k) + ": " + str(dv) + " distinct values");
        // A bound that is not held at all passes, as with the upper bound of input 117; a bound
        // that is held must be held by two samples or more.
        if (g.count_in(k, lower_thousandths(k)) > 0) v.expect(g.count_in(k, lower_thousandths(k)) >= 2, "G input " + str(k) + ": lower bound held once");
        if (g.count_in(k, upper_thousandths(k)) > 0) v.expect(g.count_in(k, upper_thousandths(k)) >= 2, "G input " + str(k) + ": upper bound held once");
    }
    // The number of lower bounds follows the order of the samples: at most 11 up to sample 211, at
    // most 50 up to 250 and at least 13 after that. Samples 2 and 158 do not fit and are taken
    // first with their exact counts.
    for (int i = 1; i <= 445; ++i) {
        int n = g.at_lower(i);
        if (i == 2) expect_eq(v, "G sample 2 lower bounds", n, 51);
        else if (i == 158) expect_eq(v, "G sample 158 lower bounds", n, 16);
        else if (i <= 211) v.expect(n <= 11, "G sample " + str(i) + " has " + str(n) + " lower bounds");
        else if (i <= 250) v.expect(n <= 50, "G sample " + str(i) + " has " + str(n) + " lower bounds");
        else v.expect(n >= 13, "G sample " + str(i) + " has " + str(n) + " lower bounds");
        std::set<long> own(g.rows[i - 1].begin(), g.rows[i - 1].end());
        v.expect(own.size() >= 20, "G sample " + str(i) + " holds fewer than 20 distinct values");
        v.expect(n <= 59, "G sample " + str(i) + " agrees with xl in more than 59 inputs");
        v.expect(g.at_upper(i) <= 16, "G sample " + str(i) + " agrees with xu in more than 16 inputs");
    }
    // Samples 398 and 231 reach the limits of 59 lower and 16 upper bounds set in the loop, and
    // sample 228 below reaches the minimum of 20 distinct values.
    expect_eq(v, "G sample 398 lower bounds", g.at_lower(398), 59);
    expect_eq(v, "G sample 231 upper bounds", g.at_upper(231), 16);
    {
        // The rows count from 0, so index 227 is sample 228.
        std::set<long> own(g.rows[227].begin(), g.rows[227].end());
        expect_eq(v, "G sample 228 distinct values", static_cast<long>(own.size()), 20);
    }
    const std::vector<std::array<long, 3>> tell = {{1, 1, 2000}, {2, 1, 700}, {1, 2, 1600}, {445, 124, 2100}, {4, 1, 857},
                                                   {4, 17, 797}, {193, 17, 769}, {4, 33, 1358}, {8, 33, 1415}};
    for (auto &t : tell) expect_eq(v, "G s(" + str(t[0]) + ", " + str(t[1]) + ")", g.at(static_cast<int>(t[0]), static_cast<int>(t[1])), t[2]);
}

// Which samples of G the evaluation entry can hand to model 21 bit for bit:
// a sample is reached when every one of its values is the scaled value of
// some normalised x in [0, 1].  425 are; the other 20 are nine of the ten
// fine samples (all but 25) and the eleven grid samples that hold 1.55 in
// input 10, a value that no x scales onto there (its scaled neighbours are
// 1.5499999999999998 and 1.5500000000000003).  So exactly those eleven grid
// samples hold 1.55 in input 10, and every other value of a grid sample,
// and every value of fine sample 25, lies on some scaled x.
// Pending: as built, all ten fine samples are out of reach (sample 25 by
// 1.482, 1.518, 1.47 and 1.687 in inputs 49, 62, 72 and 107), and the
// grid samples at 1.55 in input 10 are 17 others: 27, 34, 61, 107, 137,
// 138, 184, 210, 235, 268, 278, 281, 304, 332, 385, 417 and 427 (only 268
// of the eleven is among them).
void set_g_reached_through_the_entry(const record_lookup &rec, violations &v)
{
    // Reads the stored doubles and not the thousandths, because the question is about single bits:
    // 1.5499999999999998 and 1.55 are the same number of thousandths.
    const model_record &r = rec(21);
    if (!v.expect(r.n_s == 445 && r.n_x == 124 && r.s.size() == 445u * 124u, "set G: " + str(r.n_s) + " samples of " +
                                                                                  str(r.n_x) + " inputs"))
        return;
    const std::set<int> fine_out = {4, 8, 11, 14, 17, 21, 36, 51, 193};
    const std::set<int> grid_out = {13, 33, 225, 232, 257, 259, 268, 294, 299, 328, 378};
    // Remembers the answer for each pair of input and exact value. Samples share most of their
    // values on the grid, so the preimage is looked for once per pair instead of once per element.
    std::map<std::pair<int, double>, bool> known;
    auto reached = [&](int k, double x) {
        auto it = known.find({k, x});
        // normalised_preimage answers with NaN when no normalised value scales onto x, so anything
        // else means that the value is reached.
        if (it == known.end()) it = known.emplace(std::pair{k, x}, !std::isnan(normalised_preimage(k, x))).first;
        return it->second;
    };
    long n_reached = 0;
    for (int i = 1; i <= 445; ++i) {
        // Collects every value of the sample that cannot be reached, with its input; an empty text
        // therefore means that the sample is reached as a whole.
        std::string missed;
        for (int k = 1; k <= 124; ++k)
            if (!reached(k, r.sample(i - 1, k - 1)))
                missed += " " + num(r.sample(i - 1, k - 1)) + " in input " + str(k) + ";";
        n_reached += missed.empty();
        const bool stated_out = fine_out.count(i) || grid_out.count(i);
        if (stated_out) v.expect(!missed.empty(), "G sample " + str(i) + " is reached through the entry, stated out of reach");
        else v.expect(missed.empty(), "G sample " + str(i) + " is out of reach through the entry:" + missed);
        const bool at_155 = r.sample(i - 1, 9) == 1.55;
        if (grid_out.count(i)) v.expect(at_155, "G sample " + str(i) + " does not hold 1.55 in input 10");
    }
    expect_eq(v, "G samples reached bit for bit through the entry", n_reached, 425);
}

void set_h(const record_lookup &rec, violations &v)
{
    table h(rec(22));
    long total = 0, whole = 0, one = 0, two = 0, three = 0, lo = 0, hi = 0, lo_late = 0, hi_late = 0;
    for (int i = 1; i <= 514; ++i)
        for (int k = 1; k <= 124; ++k) {
            long x = h.at(i, k);
            total += x;
            // The coarsest form is tested first, because a whole number such as 2000 would pass
            // the finer tests too. The four counts add up to 63736, which is 514 * 124.
            if (x % 1000 == 0) ++whole;
            else if (x % 100 == 0) ++one;
            else if (x % 10 == 0) ++two;
            else ++three;
            lo += x == lower_thousandths(k), hi += x == upper_thousandths(k);
            // The late block is counted beside the totals: 7652 - 6567 = 1085 lower and 2206 -
            // 1212 = 994 upper bounds are left for samples 1 to 313, the numbers h_statistics
            // counts directly.
            if (i >= 314) lo_late += x == lower_thousandths(k), hi_late += x == upper_thousandths(k);
        }
    expect_eq(v, "H sum in thousandths", total, 92034854);
    expect_eq(v, "H whole-number values", whole, 3802);
    expect_eq(v, "H one-decimal values", one, 30975);
    expect_eq(v, "H two-decimal values", two, 28049);
    expect_eq(v, "H three-decimal values", three, 910);
    expect_eq(v, "H values at the lower bound", lo, 7652);
    expect_eq(v, "H values at the upper bound", hi, 2206);
    expect_eq(v, "H values at the lower bound, samples 314-514", lo_late, 6567);
    expect_eq(v, "H values at the upper bound, samples 314-514", hi_late, 1212);
    const int h_fine[9] = {4, 9, 11, 13, 17, 21, 27, 48, 204};
    // Per fine sample, in the order of h_fine: values off the grid, distinct values, lower bounds
    // and upper bounds. The first column adds up to 998.
    const int h_counts[9][4] = {{115, 92, 0, 5}, {114, 91, 5, 1}, {114, 97, 2, 5}, {94, 90, 6, 1}, {117, 95, 1, 5},
                                {114, 97, 10, 0}, {113, 95, 7, 2}, {110, 100, 10, 4}, {107, 94, 11, 4}};
    const long h_max[9] = {3926, 3715, 3868, 3763, 3875, 3865, 3784, 3832, 3803};
    for (int f = 0; f < 9; ++f) {
        const int i = h_fine[f];
        int off = 0;
        for (int k = 1; k <= 124; ++k) off += h.at(i, k) % 50 != 0;
        std::set<long> own(h.rows[i - 1].begin(), h.rows[i - 1].end());
        expect_eq(v, "H fine sample " + str(i) + " values off the grid", off, h_counts[f][0]);
        expect_eq(v, "H fine sample " + str(i) + " distinct values", static_cast<long>(own.size()), h_counts[f][1]);
        expect_eq(v, "H fine sample " + str(i) + " lower bounds", h.at_lower(i), h_counts[f][2]);
        expect_eq(v, "H fine sample " + str(i) + " upper bounds", h.at_upper(i), h_counts[f][3]);
        expect_eq(v, "H fine sample " + str(i) + " largest value", *own.rbegin(), h_max[f]);
        long big = -1;
        int at = 0;
        // The test is strict, so the first input wins if the largest value occurs twice.
        for (int k = 1; k <= 124; ++k)
            if (h.at(i, k) > big) big = h.at(i, k), at = k;
        expect_eq(v, "H fine sample " + str(i) + " input of the largest value", at, 119);
        // Sample 4 holds no lower bound, so its smallest value stays above 0.7.
        expect_eq(v, "H fine sample " + str(i) + " smallest value", *own.begin(), i == 4 ? 714 : 700);
    }
    int grid = 0;
    for (int i = 1; i <= 514; ++i) grid += h.grid_sample(i);
    // 514 less the nine fine samples.
    expect_eq(v, "H coarse samples", grid, 505);
    // The three tables list pairs of input and count for the same ten inputs, so a line can be
    // read across them.
    const std::pair<int, int> bounds_lo[] = {{10, 37}, {15, 161}, {21, 207}, {37, 4}, {63, 9}, {112, 8}, {116, 11}, {117, 83}, {122, 16}, {124, 40}};
    const std::pair<int, int> bounds_hi[] = {{10, 15}, {15, 6}, {21, 5}, {37, 24}, {63, 122}, {112, 84}, {116, 9}, {117, 1}, {122, 104}, {124, 40}};
    const std::pair<int, int> distinct[] = {{10, 44}, {15, 34}, {21, 37}, {37, 34}, {63, 39}, {112, 32}, {116, 49}, {117, 45}, {122, 14}, {124, 29}};
    for (auto [k, n] : bounds_lo) expect_eq(v, "H samples at the lower bound of input " + str(k), h.count_in(k, lower_thousandths(k)), n);
    for (auto [k, n] : bounds_hi) expect_eq(v, "H samples at the upper bound of input " + str(k), h.count_in(k, upper_thousandths(k)), n);
    for (auto [k, n] : distinct) expect_eq(v, "H distinct values of input " + str(k), h.distinct_in(k), n);
    // Walks every grid level from bound to bound, so a level that no sample holds is found as a
    // count of 0. The one level allowed fewer than three samples is 3.5 in input 117.
    for (int k = 1; k <= 124; ++k)
        for (long x = lower_thousandths(k); x <= upper_thousandths(k); x += 50) {
            int n = h.count_in(k, x);
            if (k == 117 && x == 3500) expect_eq(v, "H samples at 3.5 in input 117", n, 1);
            else v.expect(n >= 3, "H input " + str(k) + ": level " + str(x) + " held by " + str(n) + " samples");
        }
    // The first sample to reach the highest count is kept, so sample 468 must get to 59 before any
    // other does.
    int most_lo = 0, which = 0;
    for (int i = 1; i <= 514; ++i)
        if (h.at_lower(i) > most_lo) most_lo = h.at_lower(i), which = i;
    v.expect(most_lo == 59 && which == 468, "most lower bounds: sample " + str(which) + " with " + str(most_lo));
    expect_eq(v, "H sample 321 upper bounds", h.at_upper(321), 16);
    int none_lo = 0, none_hi = 0;
    for (int i = 1; i <= 514; ++i) {
        none_lo += h.at_lower(i) == 0, none_hi += h.at_upper(i) == 0;
        // A sample may lack lower bounds or upper bounds, as 12 and 14 samples do, but not both.
        v.expect(h.at_lower(i) + h.at_upper(i) > 0, "H sample " + str(i) + " has no input at a bound");
        // The four exceptions, 2, 120, 281 and 204, have their exact counts in the list after the
        // loop.
        if (i <= 313 && i != 2 && i != 120 && i != 281 && i != 204)
            v.expect(h.at_lower(i) <= 10, "H sample " + str(i) + " has " + str(h.at_lower(i)) + " lower bounds");
        if (i >= 314) v.expect(h.at_lower(i) >= 7 && h.at_lower(i) <= 59, "H sample " + str(i) + " has " + str(h.at_lower(i)) + " lower bounds");
    }
    expect_eq(v, "H samples with no lower bound", none_lo, 12);
    expect_eq(v, "H samples with no upper bound", none_hi, 14);
    for (auto [i, n] : std::vector<std::pair<int, int>>{{2, 51}, {120, 12}, {281, 17}, {204, 11}})
        expect_eq(v, "H sample " + str(i) + " lower bounds", h.at_lower(i), n);
    const long pos[4][3] = {{1, 1, 2000}, {514, 1, 700}, {1, 2, 1600}, {514, 124, 2100}};
    for (auto &p : pos) expect_eq(v, "H s(" + str(p[0]) + ", " + str(p[1]) + ")", h.at(static_cast<int>(p[0]), static_cast<int>(p[1])), p[2]);
    {
        std::set<long> own(h.rows[312].begin(), h.rows[312].end());
        expect_eq(v, "H sample 313 distinct values", static_cast<long>(own.size()), 20);
        expect_eq(v, "H sample 313 lower bounds", h.at_lower(313), 9);
        expect_eq(v, "H sample 313 upper bounds", h.at_upper(313), 7);
    }
    // Only one pair of D differs in as few as 12 inputs, so these two samples are D's 411 and 478.
    expect_eq(v, "H samples 382 and 445 differing inputs", differing(h.rows[381], h.rows[444]), 12);
}

// ------------------------------------------------------------------ more of D

// Sample 544, the last of the samples that share one setting.
const long row544[124] = {700,  750,  850,  700,  700,  850,  1800, 1250, 2150, 1900, 700,  700,  700,  750,  700,  1350,
                          700,  700,  1150, 700,  700,  700,  700,  700,  750,  700,  1650, 950,  700,  1750, 700,  1650,
                          1150, 1600, 2150, 1950, 1500, 1450, 1050, 700,  700,  1550, 700,  950,  700,  950,  1200, 1700,
                          1100, 1800, 700,  700,  1400, 750,  1050, 800,  1200, 1250, 1300, 1400, 1500, 2000, 2200, 1400,
                          1050, 1850, 2050, 900,  700,  1150, 700,  800,  700,  700,  700,  1450, 700,  1150, 1800, 700,
                          700,  1300, 1150, 2150, 700,  1750, 700,  1450, 700,  850,  1200, 1450, 1100, 700,  1050, 700,
                          1100, 1000, 1900, 1300, 1800, 1750, 950,  1650, 700,  2200, 700,  1000, 2200, 2200, 1500, 2050,
                          1850, 2200, 2200, 2000, 2200, 3100, 4200, 3800, 2500, 1800, 2000, 2100};
// The 63 inputs of the common setting (the 65 shared ones less 114, 115).
std::vector<int> setting63()
{
    // Samples 411 and 478 depart from the forty in inputs 114 and 115 alone; without those two,
    // the 65 shared inputs become a setting that all 42 hold.
    std::vector<int> out;
    for (int k : shared65)
        if (k != 114 && k != 115) out.push_back(k);
    return out;
}

// First fixes sample 544 in full, as the measure for all the rest, then compares the family,
// sample 453 and every other sample with it over the 63 inputs.
void d_shared_setting(const record_lookup &rec, violations &v)
{
    maps s(rec);
    const table &d = s.d;
    for (int k = 1; k <= 124; ++k) expect_eq(v, "sample 544 input " + str(k), d.at(544, k), row544[k - 1]);
    // The forty and samples 411 and 478. Sample 453 stays out until the end, since it does not
    // hold the setting exactly.
    std::set<int> family(group40.begin(), group40.end());
    family.insert(411), family.insert(478);
    const std::vector<int> set63 = setting63();
    for (int i : family)
        for (int k : set63)
            v.expect(d.at(i, k) == row544[k - 1], "sample " + str(i) + " leaves the common setting in input " + str(k));
    // Sample 453: the next lower level in five inputs, the setting elsewhere.
    const std::map<int, long> lower453 = {{54, 700}, {58, 1200}, {116, 1950}, {119, 4150}, {123, 1950}};
    for (int k : set63) {
        // The five listed inputs stand 50 thousandths below sample 544, for example 4150 against
        // 4200 in input 119; the other 58 must be equal.
        long want = lower453.count(k) ? lower453.at(k) : row544[k - 1];
        expect_eq(v, "sample 453 input " + str(k), d.at(453, k), want);
    }
    // Finds the best match outside the family, keeping the first on a tie. Sample 453 is skipped
    // because its 58 would hide the 43 that is looked for.
    int most = -1, who = 0;
    for (int i = 1; i <= 544; ++i) {
        if (family.count(i) || i == 453) continue;
        int n = 0;
        for (int k : set63) n += d.at(i, k) == row544[k - 1];
        if (n > most) most = n, who = i;
    }
    v.expect(most == 43 && who == 396, "most setting values outside the family: sample " + str(who) + " with " + str(most));
    // The family and sample 453 are in each of E, F, G and H.
    std::vector<int> in(545, 0);
    // The bit doubles with each set, so E, F, G and H contribute 1, 2, 4 and 8, and membership in
    // all four is 15.
    int bit = 1;
    for (const std::vector<int> *m : {&s.me, &s.mf, &s.mg, &s.mh}) {
        for (int x : *m)
            if (x) in[x] |= bit;
        bit <<= 1;
    }
    // Added only now: the loops above would have required the exact setting of it.
    family.insert(453);
    for (int i : family) v.expect(in[i] == 15, "D sample " + str(i) + " of the family is missing from E, F, G or H");
}

void d_more_telling(const record_lookup &rec, violations &v)
{
    table d(rec(10));
    // i is the sample, k the input and m the value in thousandths.
    struct cell { int i, k; long m; };
    const std::vector<cell> cells = {
        {2, 1, 700},    {2, 2, 1250},   {2, 3, 700},    {2, 4, 700},    {2, 5, 850},    {2, 6, 1150},   {2, 7, 1250},
        {2, 8, 700},    {2, 121, 2500}, {2, 122, 2000}, {2, 123, 1500}, {2, 124, 2350}, {3, 1, 1500},   {3, 2, 900},
        {3, 3, 1550},   {3, 4, 1150},   {3, 121, 3800}, {3, 122, 1600}, {3, 123, 2000}, {3, 124, 1900}, {4, 5, 783},
        {4, 6, 805},    {4, 7, 1086},   {4, 8, 1661},   {4, 13, 1509},  {4, 16, 1509},  {4, 117, 1556}, {4, 119, 3926},
        {4, 120, 3557}, {4, 121, 3018}, {4, 122, 2000}, {4, 123, 2000}, {4, 124, 2106}, {6, 1, 1000},   {7, 1, 2200},
        {8, 1, 1050},   {9, 1, 893},    {10, 1, 2050},  {11, 1, 789},   {12, 1, 1650},  {207, 1, 833},  {207, 2, 700},
        {207, 3, 700},  {207, 4, 848},  {207, 5, 805},  {207, 6, 797},  {207, 7, 1041}, {207, 8, 1539}, {316, 1, 800},
        {316, 121, 4000}};
    for (const cell &c : cells) expect_eq(v, "s(" + str(c.i) + ", " + str(c.k) + ")", d.at(c.i, c.k), c.m);
}

// Sorts every value of D by its number of decimals and then takes the total twice, once exactly
// and once as doubles.
void d_value_forms(const record_lookup &rec, violations &v)
{
    table d(rec(10));
    const model_record &r = rec(10);
    long one = 0, two = 0, three = 0, fine_two = 0, total = 0;
    for (int i = 1; i <= 544; ++i)
        for (int k = 1; k <= 124; ++k) {
            long x = d.at(i, k);
            total += x;
            if (x % 100 == 0) ++one;
            else if (x % 10 == 0) ++two, fine_two += x % 50 != 0;
            else ++three;
        }
    expect_eq(v, "D values with at most one decimal", one, 36890);
    expect_eq(v, "D values with two decimals", two, 29546);
    expect_eq(v, "D values with three decimals", three, 1020);
    expect_eq(v, "D two-decimal values off the 0.05 grid", fine_two, 94);
    expect_eq(v, "D sum in thousandths", total, 97152627);
    // The additions run in storage order in double precision and each one rounds, so the stated
    // sum ends in 699999279 rather than 7. It is compared exactly and therefore fixes the order
    // too.
    double run = 0.0;
    for (double x : r.s) run += x;
    v.expect(run == 97152.62699999279, "D running sum in storage order: " + num(run));
    expect_eq(v, "samples at the upper bound of input 21", d.count_in(21, 2200), 5);
}

// The spread block (grid samples 1-310) and the gathered block (311-544).
void d_blocks(const record_lookup &rec, violations &v)
{
    table d(rec(10));
    // The ten fine samples all lie within the first 310, so 300 spread samples are left.
    std::vector<int> spread;
    for (int i = 1; i <= 310; ++i)
        if (d.grid_sample(i)) spread.push_back(i);
    for (int k = 1; k <= 124; ++k) {
        // Inputs 1500 thousandths wide have 31 levels, so 300 samples give fewer than ten per
        // level on average, and the stated 3 to 18 lies around that. Inputs of other widths get
        // looser limits.
        const bool wide15 = upper_thousandths(k) - lower_thousandths(k) == 1500;
        for (long x = lower_thousandths(k); x <= upper_thousandths(k); x += 50) {
            int n = 0;
            for (int i : spread) n += d.at(i, k) == x;
            if (wide15) v.expect(n >= 3 && n <= 18, "input " + str(k) + ": level " + str(x) + " in " + str(n) + " spread samples");
            else v.expect(n >= 1 && n <= 35, "input " + str(k) + ": level " + str(x) + " in " + str(n) + " spread samples");
        }
    }
    // Samples 2 and 218 are exempt; d_populations states 51 and 19 lower bounds for them.
    for (int i : spread)
        if (i != 2 && i != 218)
            v.expect(d.at_lower(i) <= 12, "spread sample " + str(i) + " has " + str(d.at_lower(i)) + " lower bounds");
    // In no run of consecutive samples does a column take every level once.
    for (int k = 1; k <= 124; ++k) {
        const int L = static_cast<int>((upper_thousandths(k) - lower_thousandths(k)) / 50 + 1);
        // Tries every window of L consecutive samples, L being the number of levels; 31 levels
        // make 514 windows.
        for (int a = 1; a + L - 1 <= 544; ++a) {
            std::set<long> seen;
            bool ok = true;
            for (int i = a; i < a + L && ok; ++i) {
                long x = d.at(i, k);
                // Stops at the first value that is off the grid or repeated. A window that gets
                // through holds L different levels, and so each of them once.
                ok = x % 50 == 0 && seen.insert(x).second;
            }
            v.expect(!ok, "input " + str(k) + ": samples " + str(a) + " to " + str(a + L - 1) + " take every level once");
        }
    }
    // Values held by more than half of the gathered block.
    std::map<int, long> majority;
    // The inputs in which more than half of the gathered block sits at 0.7; three more inputs with
    // other values follow.
    for (int k : {1, 11, 14, 15, 17, 18, 19, 20, 21, 24, 29, 45, 46, 52, 54, 69, 73, 75, 85, 95, 96}) majority[k] = 700;
    majority[37] = 2000, majority[63] = 2200, majority[121] = 2500;
    for (int k = 1; k <= 124; ++k) {
        std::map<long, int> c;
        for (int i = 311; i <= 544; ++i) ++c[d.at(i, k)];
        long held = -1;
        for (auto &[x, n] : c)
            if (n > 117) held = x;
        long want = majority.count(k) ? majority.at(k) : -1;
        v.expect(held == want, "input " + str(k) + ": value held by more than half of samples 311-544: " + str(held) +
                                   ", stated " + str(want));
    }
}

// The sum is made of squared whole thousandths, so distances are compared exactly and ties are
// real ties; the root is taken only for messages and stated figures.
long sq_dist(const table &t, int i, int j)
{
    long s = 0;
    for (int k = 1; k <= 124; ++k) {
        long e = t.at(i, k) - t.at(j, k);
        s += e * e;
    }
    return s;
}
// The root of squared thousandths is in thousandths, so it is divided by 1000 to get the unit of
// the stored values: a squared sum of 1000000 gives 1.0.
double euclid(const table &t, int i, int j) { return std::sqrt(static_cast<double>(sq_dist(t, i, j))) / 1000.0; }

// One pass over all pairs keeps four minima: among spread samples, among grid samples, among all
// samples, and between a fine and a grid sample.
void d_euclidean(const record_lookup &rec, violations &v)
{
    table d(rec(10));
    const std::set<int> fine(fine_d.begin(), fine_d.end());
    long best_sp = -1, best_grid = -1, best_all = -1, best_fg = -1;
    std::pair<int, int> p_sp, p_grid, p_all, p_fg;
    // A negative best means that nothing has been found yet. Later pairs must be strictly closer,
    // so the first pair is kept on a tie.
    auto upd = [](long &best, std::pair<int, int> &p, long x, int i, int j) {
        if (best < 0 || x < best) best = x, p = {i, j};
    };
    for (int i = 1; i <= 544; ++i)
        for (int j = i + 1; j <= 544; ++j) {
            long x = sq_dist(d, i, j);
            upd(best_all, p_all, x, i, j);
            bool fi = fine.count(i), fj = fine.count(j);
            if (!fi && !fj) {
                upd(best_grid, p_grid, x, i, j);
                if (i <= 310 && j <= 310) upd(best_sp, p_sp, x, i, j);
            } else if (fi != fj) {
                // The fine sample is put first whichever number is smaller, as the stated pair 24
                // and 334 expects.
                upd(best_fg, p_fg, x, fi ? i : j, fi ? j : i);
            }
        }
    auto show = [](std::pair<int, int> p, long x) {
        return str(p.first) + " and " + str(p.second) + " at " + num(std::sqrt(static_cast<double>(x)) / 1000.0);
    };
    // Both the pair and the distance have to fit; 5e-5 is half a unit of the fourth decimal in
    // which the distances are stated.
    v.expect(p_sp == std::make_pair(121, 218) && std::fabs(euclid(d, 121, 218) - 4.6062) <= 5e-5,
             "closest spread samples: " + show(p_sp, best_sp) + ", stated 121 and 218 at 4.6062");
    v.expect(p_grid == std::make_pair(327, 388) && std::fabs(euclid(d, 327, 388) - 0.4848) <= 5e-5,
             "closest grid samples: " + show(p_grid, best_grid) + ", stated 327 and 388 at 0.4848");
    v.expect(p_all == std::make_pair(11, 53) && std::fabs(euclid(d, 11, 53) - 0.1399) <= 5e-5,
             "closest samples: " + show(p_all, best_all) + ", stated 11 and 53 at 0.1399");
    v.expect(p_fg == std::make_pair(24, 334) && std::fabs(euclid(d, 24, 334) - 1.8219) <= 5e-5,
             "closest grid sample to a fine one: " + show(p_fg, best_fg) + ", stated 334 to 24 at 1.8219");
    // Here the largest distance is wanted, so -1 serves as the start; a < b takes each pair once
    // and no sample with itself.
    long far = -1;
    std::pair<int, int> p_far;
    for (int a : fine_d)
        for (int b : fine_d)
            if (a < b && sq_dist(d, a, b) > far) far = sq_dist(d, a, b), p_far = {a, b};
    v.expect(p_far == std::make_pair(21, 53) && std::fabs(euclid(d, 21, 53) - 2.4965) <= 5e-5,
             "farthest fine samples: " + show(p_far, far) + ", stated 21 and 53 at 2.4965");
    // Groups of inputs within 0.001 of one another in every fine sample.
    const std::vector<std::vector<int>> near_groups = {{11, 45, 54, 56, 74, 75}, {12, 13, 16, 23, 26, 46, 65, 84, 105}, {33, 81}};
    for (int i : fine_d)
        for (const auto &g : near_groups) {
            // Within one fine sample the inputs of a group may differ by one thousandth in all,
            // which is looser than the equality asked of fine_groups.
            long lo = 1 << 30, hi = -1;
            for (int k : g) lo = std::min(lo, d.at(i, k)), hi = std::max(hi, d.at(i, k));
            v.expect(hi - lo <= 1, "fine sample " + str(i) + ": inputs " + str(g[0]) + ".. spread over " + str(hi - lo) + " thousandths");
        }
}

// ------------------------------------------------------------------ more of H

void h_order(const record_lookup &rec, violations &v)
{
    // Describes H as D's order with some runs rearranged, then checks the runs, single places and
    // the family of sample 514.
    maps s(rec);
    // The D samples that H holds, in D's order. Without rearrangement, H sample i would be entry i
    // - 1 of this list.
    std::vector<int> common;
    const std::set<int> out(h_left_out.begin(), h_left_out.end());
    for (int x = 1; x <= 544; ++x)
        if (!out.count(x)) common.push_back(x);
    // Runs of H that hold common samples in another order, with D's samples where given.
    const std::vector<h_run> &runs = h_runs;
    // Indexed by the sample number from 1, hence 515 entries; -1 means that the sample lies
    // outside every run.
    std::vector<int> in_run(515, -1);
    for (std::size_t r = 0; r < runs.size(); ++r)
        for (int i = runs[r].a; i <= runs[r].b; ++i) in_run[i] = static_cast<int>(r);
    for (int i = 1; i <= 514; ++i) {
        if (in_run[i] >= 0) continue;
        expect_eq(v, "H sample " + str(i) + " as D sample", s.mh[i - 1], common[i - 1]);
    }
    for (const h_run &r : runs) {
        // A run from a to b covers entries a - 1 to b - 1; the end of the range is exclusive and
        // so is b. As sets, the two sides must hold the same D samples in whatever order.
        std::set<int> want(common.begin() + r.a - 1, common.begin() + r.b), got(s.mh.begin() + r.a - 1, s.mh.begin() + r.b);
        v.expect(want == got, "H samples " + str(r.a) + " to " + str(r.b) + " hold other D samples than stated");
        // The inner order is checked only as far as the run gives its D numbers.
        for (std::size_t q = 0; q < r.d.size(); ++q)
            expect_eq(v, "H sample " + str(r.a + static_cast<long>(q)) + " as D sample", s.mh[r.a - 1 + q], r.d[q]);
    }
    const std::pair<int, int> ends[] = {{172, 210}, {173, 173}, {174, 176}, {175, 183}, {305, 307}, {306, 308},
                                        {307, 309}, {308, 310}, {315, 325}, {316, 319}, {317, 320}, {318, 322},
                                        {440, 401}, {441, 472}, {442, 468}, {443, 471}};
    for (auto [p, x] : ends) expect_eq(v, "H sample " + str(p) + " as D sample", s.mh[p - 1], x);
    // The samples of H that hold sample 514's values in the 65 shared inputs,
    // and the 43 that hold them in 58 inputs.
    const std::vector<int> forty = {281, 346, 357, 372, 387, 396, 402, 409, 414, 421, 430, 435, 440, 449,
                                    454, 458, 461, 465, 469, 474, 478, 481, 485, 489, 492, 494, 497, 499,
                                    502, 504, 505, 506, 507, 508, 509, 510, 511, 512, 513, 514};
    const std::set<int> f40(forty.begin(), forty.end());
    for (int i = 1; i <= 514; ++i) {
        bool all = true;
        for (int k : shared65) all &= s.h.at(i, k) == s.h.at(514, k);
        // Checked both ways: each of the forty listed samples must hold all 65 shared values, and
        // no other sample may.
        v.expect(all == (f40.count(i) > 0), "H sample " + str(i) + (all ? " holds" : " does not hold") +
                                                 " the 65 shared values of sample 514");
    }
    const std::vector<int> in58 = {1,  2,  3,  6,  7,  8,  9,  10, 14, 15, 17, 18, 21,  25,  28,  29,  30,  33,  34, 35,
                                   36, 37, 38, 39, 40, 53, 55, 56, 57, 59, 60, 61, 62,  63,  64,  65,  66,  67,  68, 78,
                                   92, 93, 95, 96, 97, 98, 100, 103, 108, 111, 112, 113, 117, 118, 120, 121, 122, 124};
    std::set<int> f43 = f40;
    // The three near members of the family; with the forty they make the 43 samples that must
    // agree with sample 514 in the 58 listed inputs.
    f43.insert({382, 425, 445});
    for (int i : f43)
        for (int k : in58) v.expect(s.h.at(i, k) == s.h.at(514, k), "H sample " + str(i) + " differs from sample 514 in input " + str(k));
}

void h_statistics(const record_lookup &rec, violations &v)
{
    table h(rec(22));
    std::set<long> vals;
    long lo_e = 0, hi_e = 0, fine_two = 0, fine_min = 1 << 30, fine_max = -1;
    const std::set<int> fine = {4, 9, 11, 13, 17, 21, 27, 48, 204};
    for (int i = 1; i <= 514; ++i)
        for (int k = 1; k <= 124; ++k) {
            long x = h.at(i, k);
            vals.insert(x);
            if (i <= 313) lo_e += x == lower_thousandths(k), hi_e += x == upper_thousandths(k);
            // Only fine samples hold values off the grid, so the smallest and largest values found
            // here are theirs. 88 two-decimal and 910 three-decimal values make 998.
            if (x % 50 != 0) fine_two += x % 10 == 0, fine_min = std::min(fine_min, x), fine_max = std::max(fine_max, x);
        }
    expect_eq(v, "H distinct values", static_cast<long>(vals.size()), 683);
    expect_eq(v, "H values at the lower bound, samples 1-313", lo_e, 1085);
    expect_eq(v, "H values at the upper bound, samples 1-313", hi_e, 994);
    expect_eq(v, "H two-decimal values off the 0.05 grid", fine_two, 88);
    expect_eq(v, "H smallest value off the 0.05 grid", fine_min, 701);
    expect_eq(v, "H largest value off the 0.05 grid", fine_max, 3926);
    for (int i = 442; i <= 514; ++i) expect_eq(v, "H s(" + str(i) + ", 96)", h.at(i, 96), 700);
    // Clustered samples: 2, 120, 281, 309 and 314-514; spread: the other grid samples of 1-313.
    std::vector<int> clustered = {2, 120, 281, 309}, spread;
    // The clustered list is the four named samples and the 201 from 314 on, 205 in all.
    for (int i = 314; i <= 514; ++i) clustered.push_back(i);
    // 313 less nine fine and four clustered samples leaves 300 spread ones, sample 313 included.
    for (int i = 1; i <= 313; ++i)
        if (!fine.count(i) && i != 2 && i != 120 && i != 281 && i != 309) spread.push_back(i);
    for (int k : {11, 15, 17, 18, 21, 69, 85, 96}) {
        int n = 0;
        for (int i : clustered) n += h.at(i, k) == 700;
        v.expect(n >= 150 && n <= 193, "H input " + str(k) + ": " + str(n) + " clustered samples at 0.7");
    }
    for (int i : spread) {
        v.expect(h.at_lower(i) <= 9, "H spread sample " + str(i) + " has " + str(h.at_lower(i)) + " lower bounds");
        if (i != 313) v.expect(h.at_upper(i) <= 9, "H spread sample " + str(i) + " has " + str(h.at_upper(i)) + " upper bounds");
    }
    for (int k = 1; k <= 124; ++k) {
        // Only inputs 1500 thousandths wide and numbered below 114 are taken; they have 31 levels
        // each, so the same limits suit them all.
        if (upper_thousandths(k) - lower_thousandths(k) != 1500 || k >= 114) continue;
        for (long x = lower_thousandths(k); x <= upper_thousandths(k); x += 50) {
            int n = 0;
            for (int i : spread) n += h.at(i, k) == x;
            v.expect(n >= 3 && n <= 18, "H input " + str(k) + ": level " + str(x) + " in " + str(n) + " spread samples");
        }
    }
    for (int k = 1; k <= 124; ++k) {
        double m = 0;
        // The position of a value within its bounds, from 0 to 1, averaged over samples 1 to 312
        // whether fine, clustered or spread.
        for (int i = 1; i <= 312; ++i) m += static_cast<double>(h.at(i, k) - lower_thousandths(k)) / static_cast<double>(upper_thousandths(k) - lower_thousandths(k));
        m /= 312;
        v.expect(m >= 0.45 && m <= 0.53, "H input " + str(k) + ": mean position " + num(m) + " over samples 1-312");
    }
    // The fine samples: close in every input, far in count from the others.
    for (int k = 1; k <= 124; ++k) {
        long lo = 1 << 30, hi = -1;
        for (int i : fine) lo = std::min(lo, h.at(i, k)), hi = std::max(hi, h.at(i, k));
        // The fine samples are near one another in each input, within 0.66, yet the next loop
        // shows that they differ from coarse samples in 112 inputs or more: near in value does not
        // mean equal.
        v.expect(hi - lo <= 660, "H input " + str(k) + ": the fine samples span " + str(hi - lo) + " thousandths");
    }
    for (int i : fine)
        for (int j = 1; j <= 514; ++j)
            if (!fine.count(j)) {
                int n = differing(h.rows[i - 1], h.rows[j - 1]);
                v.expect(n >= 112, "H samples " + str(i) + " and " + str(j) + " differ in " + str(n) + " inputs");
            }
    for (int i = 1; i <= 312; ++i)
        for (int j = i + 1; j <= 312; ++j) {
            int n = differing(h.rows[i - 1], h.rows[j - 1]);
            // Samples 21 and 204 are both fine and share more values than any other pair among the
            // first 312.
            if (i == 21 && j == 204) expect_eq(v, "H samples 21 and 204 differing inputs", n, 76);
            else v.expect(n >= 103, "H samples " + str(i) + " and " + str(j) + " differ in " + str(n) + " inputs");
        }
    for (int i = 1; i <= 514; ++i)
        for (int j = i + 1; j <= 514; ++j) {
            int n = differing(h.rows[i - 1], h.rows[j - 1]);
            // The three pairs among samples 382, 425 and 445 fall below the floor of 26; their
            // counts of 12, 21 and 24 are checked one by one elsewhere.
            if ((i == 382 && j == 445) || (i == 425 && j == 445) || (i == 382 && j == 425)) continue;
            v.expect(n >= 26, "H samples " + str(i) + " and " + str(j) + " differ in " + str(n) + " inputs");
        }
    expect_eq(v, "H samples 425 and 445 differing inputs", differing(h.rows[424], h.rows[444]), 21);
    expect_eq(v, "H samples 382 and 425 differing inputs", differing(h.rows[381], h.rows[424]), 24);
    // Rows on the 0.1 grid, bound counts of rows and columns.
    int most_bounds = 0, who = 0, lo_gt_hi = 0;
    for (int i = 1; i <= 514; ++i) {
        int on01 = 0;
        for (int k = 1; k <= 124; ++k) on01 += h.at(i, k) % 100 == 0;
        // An equivalence: sample 313 must hold at least 122 values on the 0.1 grid, and every
        // other sample fewer.
        v.expect((on01 >= 122) == (i == 313), "H sample " + str(i) + " holds " + str(on01) + " values on the 0.1 grid");
        int b = h.at_lower(i) + h.at_upper(i);
        if (i == 238 || i == 242) expect_eq(v, "H sample " + str(i) + " values at a bound", b, 1);
        if (b > most_bounds) most_bounds = b, who = i;
    }
    v.expect(most_bounds == 66 && who == 424, "most values at a bound: sample " + str(who) + " with " + str(most_bounds));
    for (int k = 1; k <= 124; ++k) lo_gt_hi += h.count_in(k, lower_thousandths(k)) > h.count_in(k, upper_thousandths(k));
    expect_eq(v, "H columns with more values at the lower bound than at the upper", lo_gt_hi, 93);
    // No two columns group the samples into equal values in the same way.
    std::set<std::vector<int>> parts;
    for (int k = 1; k <= 124; ++k) {
        std::map<long, int> id;
        std::vector<int> p;
        // Each value gets a number at its first appearance, so only the pattern of equal values is
        // left: 700, 900, 700 and 800, 1000, 800 both become 0, 1, 0. Inputs that group the
        // samples alike thus give equal vectors, even when their values differ.
        for (int i = 1; i <= 514; ++i) p.push_back(id.emplace(h.at(i, k), static_cast<int>(id.size())).first->second);
        v.expect(parts.insert(p).second, "H input " + str(k) + " groups the samples as another input does");
    }
    // Lower bounds per sample in the two blocks.
    std::vector<int> early_lo, early_hi, late_lo;
    // The blocks part after sample 312 here, so sample 313 counts with the late ones.
    for (int i = 1; i <= 312; ++i) early_lo.push_back(h.at_lower(i)), early_hi.push_back(h.at_upper(i));
    for (int i = 313; i <= 514; ++i) {
        late_lo.push_back(h.at_lower(i));
        v.expect(h.at_lower(i) >= 7 && h.at_lower(i) <= 59, "H sample " + str(i) + " has " + str(h.at_lower(i)) + " lower bounds");
    }
    // Returns twice the median so that it stays whole: the two middle values are added for an even
    // count and the middle one is doubled for an odd count. The stated 6 and 64 mean medians of 3
    // and 32.
    auto median = [](std::vector<int> x) {
        std::sort(x.begin(), x.end());
        return x.size() % 2 ? 2.0 * x[x.size() / 2] : static_cast<double>(x[x.size() / 2 - 1] + x[x.size() / 2]);
    };
    expect_eq(v, "twice the median of lower bounds, H samples 1-312", std::lround(median(early_lo)), 6);
    expect_eq(v, "twice the median of upper bounds, H samples 1-312", std::lround(median(early_hi)), 6);
    expect_eq(v, "twice the median of lower bounds, H samples 313-514", std::lround(median(late_lo)), 64);
    int miss_late = 0, full_313 = 0;
    for (int k = 1; k <= 124; ++k) {
        std::set<long> a, b;
        for (int i = 314; i <= 514; ++i) a.insert(h.at(i, k));
        // b is a with sample 313 added. 119 inputs miss a level without it, so five are complete,
        // and five are complete with it as well: sample 313 fills no gap.
        b = a;
        b.insert(h.at(313, k));
        const long L = (upper_thousandths(k) - lower_thousandths(k)) / 50 + 1;
        miss_late += static_cast<long>(a.size()) < L;
        full_313 += static_cast<long>(b.size()) == L;
    }
    expect_eq(v, "H columns where samples 314-514 miss a level", miss_late, 119);
    expect_eq(v, "H columns where samples 313-514 take every level", full_313, 5);
    // The fine groups: shared between groups in all fine samples but 9.
    for (int i : fine) {
        // Inputs 12 and 16, and inputs 54 and 74, stand for their groups. The two values are equal
        // in every fine sample but sample 9, where they lie one thousandth apart.
        long d12 = std::labs(h.at(i, 12) - h.at(i, 16)), d54 = std::labs(h.at(i, 54) - h.at(i, 74));
        if (i == 9) v.expect(d12 == 1 && d54 == 1, "H sample 9: the group values do not differ by 0.001");
        else v.expect(d12 == 0 && d54 == 0, "H sample " + str(i) + ": the groups do not share one value");
    }
    for (const auto &g : fine_groups) {
        int n = 0;
        for (int i = 1; i <= 514; ++i) {
            // Among the 505 coarse samples the inputs of a group agree in at most 83, so one value
            // per group marks the fine samples.
            if (fine.count(i)) continue;
            bool same = true;
            for (int k : g) same &= h.at(i, k) == h.at(i, g[0]);
            n += same;
        }
        v.expect(n <= 83, "H inputs " + str(g[0]) + "..: one value in " + str(n) + " coarse samples");
    }
}

// Values off the 0.05 grid column by column: how many each input of G and
// of H holds, where H's stand, and the smallest gap between two distinct
// values of an H input.
void fine_columns(const record_lookup &rec, violations &v)
{
    table g(rec(21)), h(rec(22));
    // Counts over the table's own number of samples, so it serves G with 445 and H with 514 alike.
    auto off_in = [](const table &t, int k) {
        int n = 0;
        for (int i = 1; i <= t.ns; ++i) n += t.at(i, k) % 50 != 0;
        return n;
    };
    int g_full = 0;
    std::map<int, int> h_hist;
    for (int k = 1; k <= 124; ++k) {
        const int n = off_in(g, k);
        // No input can hold more than ten, as only the ten fine samples have values off the grid.
        v.expect(n >= 1 && n <= 10, "G input " + str(k) + ": " + str(n) + " values off the grid");
        g_full += n == 10;
        ++h_hist[off_in(h, k)];
    }
    expect_eq(v, "G values off the grid in input 112", off_in(g, 112), 1);
    expect_eq(v, "G inputs with ten values off the grid", g_full, 74);
    // Maps a number of off-grid values to the number of inputs that hold so many. The inputs add
    // up to 124, and weighted by their key they give 998, the total over the nine fine samples.
    const std::map<int, int> want_hist = {{9, 75}, {8, 30}, {7, 3}, {6, 2}, {5, 3}, {4, 4}, {3, 6}, {1, 1}};
    for (auto [n, cols] : want_hist) expect_eq(v, "H inputs with " + str(n) + " values off the grid", h_hist[n], cols);
    for (auto [k, n] : std::vector<std::pair<int, int>>{{10, 9}, {15, 3}, {21, 8}, {37, 3}, {63, 9}, {112, 1}, {116, 8}, {117, 4}, {122, 4}, {124, 8}})
        expect_eq(v, "H values off the grid in input " + str(k), off_in(h, k), n);
    // Input 112 holds a single off-grid value in H, and this fixes where it stands and what it is.
    for (int i = 1; i <= 514; ++i)
        if (h.at(i, 112) % 50 != 0) v.expect(i == 21 && h.at(i, 112) == 2199, "H s(" + str(i) + ", 112) is off the grid");
    long smallest = 1 << 30;
    int where = 0;
    // Goes sample by sample and replaces only on a strictly smaller value, so the first 701 met
    // decides the input reported.
    for (int i = 1; i <= 514; ++i)
        for (int k = 1; k <= 124; ++k)
            if (h.at(i, k) % 50 != 0 && h.at(i, k) < smallest) smallest = h.at(i, k), where = k;
    v.expect(smallest == 701 && where == 3, "H smallest value off the grid: " + str(smallest) + " in input " + str(where));
    std::map<long, int> gaps;
    std::map<int, long> gap_of;
    for (int k = 1; k <= 124; ++k) {
        std::set<long> vals;
        for (int i = 1; i <= 514; ++i) vals.insert(h.at(i, k));
        // The set is sorted, so the smallest gap lies between neighbours; prev is -1 until the
        // first value has passed.
        long gap = 1 << 30, prev = -1;
        for (long x : vals) {
            if (prev >= 0) gap = std::min(gap, x - prev);
            prev = x;
        }
        ++gaps[gap];
        gap_of[k] = gap;
    }
    // The stated counts add up to 124, so no input can have a gap that is not listed. Gaps of 7, 9
    // and 11 belong to one input each, named below.
    const std::map<long, int> want_gaps = {{1, 58}, {2, 29}, {3, 10}, {4, 5}, {5, 9}, {6, 10}, {7, 1}, {9, 1}, {11, 1}};
    for (auto [gap, cols] : want_gaps) expect_eq(v, "H inputs whose smallest gap is " + str(gap) + " thousandths", gaps[gap], cols);
    for (auto [k, gap] : std::vector<std::pair<int, long>>{{55, 7}, {62, 9}, {15, 11}})
        expect_eq(v, "H smallest gap in input " + str(k), gap_of[k], gap);
}

// H's rounded sample 313 (D sample 316): its whole row, by value.
void h_rounded_sample(const record_lookup &rec, violations &v)
{
    // A value with the runs of inputs that hold it, both ends included; a pair with equal ends is
    // a single input.
    struct level { long value; std::vector<std::pair<int, int>> inputs; };  // runs a to b
    const std::vector<level> row = {
        {700, {{6, 6}, {17, 17}, {19, 19}, {21, 22}, {40, 40}, {52, 52}, {72, 72}, {90, 90}}},
        {750, {{96, 96}}},
        {800, {{1, 3}, {5, 5}, {18, 18}, {20, 20}, {78, 78}}},
        {900, {{91, 91}}},
        {1000, {{14, 15}, {24, 25}, {43, 43}, {47, 51}, {73, 73}, {82, 82}, {109, 109}}},
        {1200, {{4, 4}, {7, 7}, {11, 11}, {28, 29}, {32, 32}, {34, 36}, {45, 45}, {53, 54}, {56, 56}, {68, 69},
                {71, 71}, {74, 76}, {86, 86}, {88, 89}, {92, 92}, {95, 95}, {97, 97}}},
        {1400, {{41, 42}, {44, 44}, {99, 99}}},
        {1450, {{87, 87}}},
        {1500, {{55, 55}, {61, 61}, {77, 77}, {80, 80}, {85, 85}, {93, 93}, {103, 103}, {108, 108}}},
        {1600, {{30, 30}, {38, 39}, {58, 58}, {60, 60}, {70, 70}, {94, 94}, {98, 98}}},
        {1700, {{83, 83}}},
        {1800, {{33, 33}, {64, 64}, {66, 66}, {79, 79}, {81, 81}, {100, 100}, {102, 102}, {104, 104}, {122, 123}}},
        {2000, {{12, 13}, {16, 16}, {23, 23}, {26, 27}, {31, 31}, {37, 37}, {46, 46}, {57, 57}, {59, 59}, {65, 65},
                {84, 84}, {105, 107}, {110, 112}, {117, 117}}},
        {2100, {{101, 101}}},
        {2200, {{8, 9}, {62, 63}, {124, 124}}},
        {2400, {{10, 10}}},
        {2500, {{67, 67}, {113, 115}}},
        {3000, {{116, 116}}},
        {3500, {{120, 120}}},
        {4000, {{118, 119}, {121, 121}}},
    };
    // Entry 0 is unused, and -1 marks an input that no run has covered, which is reported before
    // the comparison with the tables.
    std::vector<long> want(125, -1);
    for (const level &l : row)
        for (auto [a, b] : l.inputs)
            for (int k = a; k <= b; ++k) want[k] = l.value;
    for (int k = 1; k <= 124; ++k) v.expect(want[k] >= 0, "input " + str(k) + " missing from the stated row of H 313");
    // The same row is compared with both tables, which ties H's sample 313 to D's sample 316 value
    // by value.
    table h(rec(22)), d(rec(10));
    for (int k = 1; k <= 124; ++k) {
        expect_eq(v, "H sample 313, input " + str(k), h.at(313, k), want[k]);
        expect_eq(v, "D sample 316, input " + str(k), d.at(316, k), want[k]);
    }
}

}  // namespace

// Each entry pairs a name with a function that builds its own tables from the records, so the
// checks can run in any order. Many take for granted the shape that sets_d_to_h_shape_and_bounds
// tests.
std::vector<fact_check> checks_sets_d_to_h()
{
    return {
        {"set_d_copies", d_copies},
        {"sets_d_to_h_shape_and_bounds", shapes_and_bounds},
        {"set_d_grid_and_fine_samples", d_grid_and_fine},
        {"set_d_populations", d_populations},
        {"set_d_levels_and_bounds", d_levels, true},
        {"set_d_distinct_values", d_distinct_values, true},
        {"set_d_distinct_samples", d_distinctness},
        {"set_d_groups", d_groups},
        {"set_d_samples_like_544", d_groups_of_544},
        {"set_d_telling_rows", d_telling},
        {"sets_e_to_h_row_maps", row_maps},
        {"sets_e_to_h_memberships", memberships},
        {"set_e_values", set_e},
        {"set_f_values", set_f},
        {"set_g_values", set_g},
        {"set_g_most_frequent_values", set_g_modes},
        {"set_g_samples_reached_through_the_entry", set_g_reached_through_the_entry, true},
        {"set_h_values", set_h, false},
        {"set_d_shared_setting", d_shared_setting},
        {"set_d_more_telling_elements", d_more_telling},
        {"set_d_value_forms_and_sum", d_value_forms, false},
        {"set_d_blocks", d_blocks},
        {"set_d_euclidean_distances", d_euclidean, true},
        {"set_h_order", h_order},
        {"set_h_rounded_sample", h_rounded_sample},
        {"set_h_statistics", h_statistics, true},
        {"sets_g_h_values_off_the_grid", fine_columns, true},
    };
}

}  // namespace datagen
