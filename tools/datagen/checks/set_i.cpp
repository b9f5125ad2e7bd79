// Checks of the stated facts of sample set I, held by models 56 to 68.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../record.h"
#include "../set_i_facts.h"

namespace datagen {

namespace {

using namespace set_i;

// The parameters are doubles, so the counts and row numbers passed in are converted on the call.
// Every placeholder must therefore be %g; a %d would not match its argument. Four values at most
// fit in one message.
std::string fmt(const char *f, double a = 0, double b = 0, double c = 0, double d = 0)
{
    char buf[256];
    // The size limit cuts a longer message at 255 characters instead of overrunning buf. Arguments
    // beyond the placeholders in f are ignored, so short formats can rely on the zero defaults.
    std::snprintf(buf, sizeof buf, f, a, b, c, d);
    return buf;
}

// The set in twentieths, read from model 56's record; -1 where a value is
// off the grid.
struct table {
    // Indexed [sample][input], both 0-based, in whole twentieths: 0.7 is 14, 2.2 is 44 and 2.5 is
    // 50. Integers let the checks compare and sum entries exactly.
    std::vector<std::array<int, nx>> m;
    // Stays false when the record has the wrong size. Callers must test it before indexing m,
    // which is then empty. It does not say that every value is on the grid.
    bool ok = false;
};

// Each check calls this for itself, so the checks share no state and can run in any order.
table read_set(const record_lookup &records, violations &v)
{
    table t;
    const model_record &r = records(56);
    if (!v.expect(r.n_s == ns && r.n_x == nx, "model 56 holds 218 samples of 44 inputs")) return t;
    t.m.resize(ns);
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) {
            double x = r.sample(i, k);
            // Rounding finds the nearest grid step but hides how far off x was, so the next line
            // rebuilds the double and compares.
            long q = std::lround(x * 20.0);
            // For 0.7, q is 14 and 700 / 1000.0 is one correctly rounded division, giving the
            // double nearest to 0.7. Multiplying 14 by 0.05 would land one bit higher and reject a
            // good value. The comparison is exact on purpose.
            t.m[i][k] = (x == static_cast<double>(q * 50) / 1000.0) ? static_cast<int>(q) : -1;
        }
    t.ok = true;
    return t;
}

// The row loops count from 0 while d_row takes the 1-based sample number.
bool is_d(int i0) { return d_row(i0 + 1); }
int count_lo(const std::array<int, nx> &row)
{
    int z = 0;
    for (int k = 0; k < nx; ++k) z += row[k] == lo_m;
    return z;
}
// The upper bound differs between inputs, so each entry is compared with the bound of its own
// column.
int count_hi(const std::array<int, nx> &row)
{
    int u = 0;
    for (int k = 0; k < nx; ++k) u += row[k] == hi_m(k);
    return u;
}
// Pearson correlation of inputs k and l over the given 0-based rows, from plain sums. The unit
// cancels, so twentieths give the same result as real values. A constant column or an empty row
// list makes 0 / 0, a NaN, which fails every < test the callers apply.
double corr(const std::vector<int> &rows, const table &t, int k, int l)
{
    double n = static_cast<double>(rows.size()), sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int i : rows) {
        double x = t.m[i][k], y = t.m[i][l];
        sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    }
    double cov = sxy - sx * sy / n, vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
    return cov / std::sqrt(vx * vy);
}
// Returns 0-based row indices in ascending order; the predicates must take 0-based indices too.
std::vector<int> rows_where(bool (*pred)(int))
{
    std::vector<int> v;
    for (int i = 0; i < ns; ++i) if (pred(i)) v.push_back(i);
    return v;
}
// Own rows are simply the complement of the D rows, so the two groups always cover the set without
// overlap.
bool own(int i0) { return !is_d(i0); }
// Index 80 is sample 81, so this picks the 138 samples 81 to 218. The split is by position, not by
// kind: some D rows stand among the first 80.
bool late(int i0) { return i0 >= 80; }
bool early(int i0) { return i0 < 80; }

void shape_and_elements(const record_lookup &records, violations &v)
{
    table t = read_set(records, v);
    if (!t.ok) return;
    const model_record &r56 = records(56);
    // Once models 57 to 68 are shown equal to 56, the other checks need to read only model 56.
    for (int m = 57; m <= 68; ++m) {
        const model_record &r = records(m);
        // The size test must come first, because std::equal reads as many values from the second
        // range as the first one has. memcmp compares bit patterns, so 0.0 and -0.0 would count as
        // different.
        v.expect(r.s.size() == r56.s.size() && std::equal(r.s.begin(), r.s.end(), r56.s.begin(),
                                                         [](double a, double b) { return std::memcmp(&a, &b, 8) == 0; }),
                 "model " + std::to_string(m) + " holds the same samples as model 56, bit for bit");
    }
    // An off-grid entry is -1 and so falls below lo_m, which lets one range test catch both kinds
    // of bad value.
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k)
            if (t.m[i][k] < lo_m || t.m[i][k] > hi_m(k))
                v.add(fmt("s(%g,%g) is not the double nearest to a multiple of 0.05 within its input's bounds", i + 1, k + 1));
    for (int k = 0; k < nx; ++k) {
        v.expect(t.m[0][k] == row_1[k], fmt("sample 1, input %g: %g, stated %g", k + 1, t.m[0][k] / 20.0, row_1[k] / 20.0));
        v.expect(t.m[217][k] == row_218[k], fmt("sample 218, input %g: %g, stated %g", k + 1, t.m[217][k] / 20.0, row_218[k] / 20.0));
    }
    // The facts number samples and inputs from 1 and state the value in twentieths, hence the two
    // subtractions and the division in the message.
    for (const element &e : elements)
        v.expect(t.m[e.i - 1][e.k - 1] == e.m, fmt("s(%g,%g) = %g", e.i, e.k, e.m / 20.0));
    // Values of the ends of the storage: the second value and the 219th.
    v.expect(r56.s[1] == 0.7 && r56.s[218] == 1.55, "the second stored value is 0.7 and the 219th 1.55");
}

void columns_facts(const record_lookup &records, violations &v)
{
    table t = read_set(records, v);
    if (!t.ok) return;
    int all_lo = 0, all_hi = 0, lo_most = 0, short_cols = 0, above = 0;
    std::set<int> levels_all;
    for (int k = 0; k < nx; ++k) {
        const column_fact &f = columns[k];
        // Slots 0 to 50 are indexed by the value in twentieths, the last being 2.5, the upper
        // bound of input 44.
        std::vector<int> cnt(51, 0);
        // Both starting values lie outside the grid, so a column without one usable value fails
        // the span test below.
        int mn = 99, mx = -1;
        for (int i = 0; i < ns; ++i) {
            int x = t.m[i][k];
            // An off-grid entry would index before the start of cnt. It is left out of the counts
            // here and reported by shape_and_elements.
            if (x < 0) continue;
            cnt[x]++, mn = std::min(mn, x), mx = std::max(mx, x);
            levels_all.insert(x);
            if (x > 44) {
                ++above;
                v.expect(k == 43, fmt("s(%g,%g) above 2.2 outside input 44", i + 1, k + 1));
            }
        }
        v.expect(mn == lo_m && mx == hi_m(k), fmt("input %g spans %g to %g, not its bounds", k + 1, mn / 20.0, mx / 20.0));
        int lev = 0;
        for (int x = lo_m; x <= hi_m(k); ++x) lev += cnt[x] > 0;
        v.expect(lev == f.levels, fmt("input %g uses %g levels, stated %g", k + 1, lev, f.levels));
        v.expect(cnt[lo_m] == f.at_lo, fmt("input %g: %g values at 0.7, stated %g", k + 1, cnt[lo_m], f.at_lo));
        v.expect(cnt[hi_m(k)] == f.at_hi, fmt("input %g: %g values at the upper bound, stated %g", k + 1, cnt[hi_m(k)], f.at_hi));
        all_lo += cnt[lo_m], all_hi += cnt[hi_m(k)];
        // A range of lo to hi has hi - lo + 1 levels; for input 44 that is 50 - 14 + 1 = 37. Fewer
        // used levels make the column a short one.
        short_cols += lev < hi_m(k) - lo_m + 1;
        bool most = true;
        // The comparison is strict, so a column where another level ties with 0.7 does not count
        // towards the 24.
        for (int x = lo_m + 1; x <= hi_m(k); ++x) most &= cnt[x] < cnt[lo_m];
        lo_most += most;
        for (int l = k + 1; l < nx; ++l) {
            bool same = true;
            // The loop ends at the first sample that tells the two inputs apart.
            for (int i = 0; i < ns && same; ++i) same = t.m[i][k] == t.m[i][l];
            v.expect(!same, fmt("inputs %g and %g are equal in every sample", k + 1, l + 1));
        }
    }
    // The totals are taken over all 44 columns, so they also cross-check the per-input counts
    // stated in the column facts.
    v.expect(all_lo == 2000 && all_hi == 372, fmt("%g values at 0.7 and %g at the upper bound, stated 2000 and 372", all_lo, all_hi));
    v.expect(above == 95, fmt("input 44 holds %g values above 2.2, stated 95", above));
    v.expect(levels_all.size() == 37, fmt("%g distinct values, stated 37", static_cast<double>(levels_all.size())));
    v.expect(lo_most == 24, fmt("0.7 is the most frequent value in %g inputs, stated 24", lo_most));
    v.expect(short_cols == 19, fmt("%g inputs miss a level of their range, stated 19", short_cols));
}

void rows_facts(const record_lookup &records, violations &v)
{
    table t = read_set(records, v);
    if (!t.ok) return;
    int min_ham = 99, cheb_small = 0, none_lo = 0;
    double min_l1_other = 1e9, min_e2_other = 1e9;
    // Visits each unordered pair once, with i below j. The special pairs must therefore be stated
    // with the smaller sample number first, or they would never match.
    for (int i = 0; i < ns; ++i)
        for (int j = i + 1; j < ns; ++j) {
            int h = 0, l1 = 0, e2 = 0, ch = 0;
            for (int k = 0; k < nx; ++k) {
                int d = std::abs(t.m[i][k] - t.m[j][k]);
                // Four distances at once, in twentieths: inputs that differ, sum of differences,
                // sum of squares (in 400ths) and largest difference.
                h += d != 0, l1 += d, e2 += d * d, ch = std::max(ch, d);
            }
            bool close = i == close_a - 1 && j == close_b - 1, l1p = i == l1_a - 1 && j == l1_b - 1;
            bool hp = i == ham_a - 1 && j == ham_b - 1;
            min_ham = std::min(min_ham, h);
            if (hp) v.expect(h == ham_min, fmt("samples 174 and 178 differ in %g inputs, stated 14", h));
            if (h < ham_min) v.add(fmt("samples %g and %g differ in %g inputs only", i + 1, j + 1, h));
            if (close) {
                v.expect(ch <= 2, "samples 99 and 135 differ by at most 0.1 in every input");
                v.expect(h == close_differ, fmt("samples 99 and 135 differ in %g inputs, stated 22", h));
                // The root of e2 is in twentieths, so it is divided by 20. Only e2 = 33 (0.287) or
                // 34 (0.292) falls within 0.005 of 0.29.
                v.expect(std::fabs(std::sqrt(e2) / 20.0 - 0.29) < 0.005, fmt("samples 99 and 135 lie %g apart, stated about 0.29", std::sqrt(e2) / 20.0));
            } else {
                // The stated close pair is kept out of these two, so that the tests after the loop
                // can show no other pair matches or beats it.
                cheb_small += ch <= 2;
                min_e2_other = std::min<double>(min_e2_other, e2);
            }
            if (l1p) v.expect(l1 == l1_m, fmt("samples 113 and 156: sum of differences %g, stated 1.2", l1 / 20.0));
            else min_l1_other = std::min<double>(min_l1_other, l1);
        }
    v.expect(min_ham >= ham_min, "any two samples differ in at least 14 inputs");
    v.expect(cheb_small == 0, fmt("%g pairs besides samples 99 and 135 differ by at most 0.1 in every input", cheb_small));
    // Strictly greater, so the pair 113 and 156 has the smallest sum alone; a tie at 1.2 would
    // fail.
    v.expect(min_l1_other > l1_m, fmt("another pair has a sum of differences of %g, not above 1.2", min_l1_other / 20.0));
    {
        // Recomputes the squared distance of the close pair, which was local to the loop, in the
        // same units as min_e2_other.
        int p = 0;
        for (int k = 0; k < nx; ++k) { int d = t.m[close_a - 1][k] - t.m[close_b - 1][k]; p += d * d; }
        v.expect(min_e2_other > p, "samples 99 and 135 are the closest pair");
    }
    for (int i = 0; i < ns; ++i) {
        int z = count_lo(t.m[i]), u = count_hi(t.m[i]);
        // The lists hold 1-based sample numbers. A listed row must reach the count exactly and
        // every other row must stay below it, which makes 20 and 5 the maxima and the lists
        // complete.
        bool twenty = std::find(std::begin(rows_20_lo), std::end(rows_20_lo), i + 1) != std::end(rows_20_lo);
        bool five = std::find(std::begin(rows_5_hi), std::end(rows_5_hi), i + 1) != std::end(rows_5_hi);
        v.expect(twenty ? z == 20 : z < 20, fmt("sample %g holds 0.7 in %g inputs", i + 1, z));
        v.expect(five ? u == 5 : u < 5, fmt("sample %g holds its upper bound in %g inputs", i + 1, u));
        none_lo += z == 0;
    }
    v.expect(none_lo == 23, fmt("%g samples hold no 0.7, stated 23", none_lo));
}

void d_rows_facts(const record_lookup &records, violations &v)
{
    table t = read_set(records, v);
    if (!t.ok) return;
    const model_record &d = records(10);
    if (!v.expect(d.n_s == 544 && d.n_x == 124, "set D holds 544 samples of 124 variables")) return;
    // Maps each input of this set to its 1-based variable in set D: input 1 is variable 11, input
    // 44 is variable 113. The order matters, since entry k is read for column k.
    const int rr[nx] = {11, 14, 15, 17, 18, 21, 22, 25, 26, 27, 41, 42, 50, 51, 52, 69, 71, 72, 76, 77, 78, 79,
                        80, 81, 90, 91, 92, 96, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113};
    std::vector<int> match(ns, 0);
    std::set<int> used;
    for (int i = 0; i < ns; ++i) {
        // far starts true and is cleared by any D sample that lies closer than 0.85 in every input
        // at once.
        int found = 0, which = 0, far = 1;
        for (int j = 0; j < 544; ++j) {
            bool eq = true;
            double ch = 0;
            for (int k = 0; k < nx; ++k) {
                // Rebuilds the double by the same division as read_set, so the exact == below is
                // meaningful. An off-grid -1 becomes -0.05.
                double x = t.m[i][k] * 50 / 1000.0, y = d.sample(j, rr[k] - 1);
                eq &= x == y;
                ch = std::max(ch, std::fabs(x - y));
            }
            if (eq) ++found, which = j + 1;
            // The small margin keeps a true difference of 0.85 from counting as closer when the
            // subtraction rounds slightly down.
            if (ch < 0.85 - 1e-9) far = 0;
        }
        if (is_d(i)) {
            v.expect(found == 1, fmt("sample %g equals %g samples of set D, stated one", i + 1, found));
            match[i] = which;
            // which is 0 when nothing matched; that case is already reported above and must not
            // show up again as a duplicate. insert(...).second is false when the D sample was
            // taken before.
            v.expect(!which || used.insert(which).second, fmt("sample %g is a sample of D that another sample is too", i + 1));
        } else {
            v.expect(found == 0 && far, fmt("sample %g lies within 0.85 of a sample of set D in every input", i + 1));
        }
    }
    v.expect(match[1] == row_2_in_d, fmt("sample 2 is D's sample %g, stated 497", match[1]));
    v.expect(match[217] == row_218_in_d, fmt("sample 218 is D's sample %g, stated 522", match[217]));
    {
        bool sorted = true;
        int last = 0;
        // A single step down in the D numbers is enough to show that the rows were not kept in D's
        // order.
        for (int i = 0; i < ns; ++i) if (is_d(i)) { sorted &= match[i] > last; last = match[i]; }
        v.expect(!sorted, "the D rows stand in an order of their own, not D's");
    }
    std::vector<int> drows = rows_where(is_d), lrows = rows_where(late);
    long dsum = 0, dlo = 0, lo_late = 0, lo_all = 0;
    int below1 = 0, narrower = 0;
    std::set<int> above18;
    for (int k = 0; k < nx; ++k) {
        const column_fact &f = columns[k];
        std::vector<int> vals;
        for (int i : drows) vals.push_back(t.m[i][k]);
        std::sort(vals.begin(), vals.end());
        v.expect(vals.front() == f.dmin && vals.back() == f.dmax,
                 fmt("input %g: D rows span %g to %g, stated %g", k + 1, vals.front() / 20.0, vals.back() / 20.0, f.dmin / 20.0));
        // With 141 sorted values, index 70 is the middle one, and 14 and 126 lie 14 places in from
        // either end, about the 10th and 90th percentiles. These indices depend on there being 141
        // D rows.
        v.expect(vals[70] == f.dmed && vals[14] == f.dband_lo && vals[126] == f.dband_hi,
                 fmt("input %g: D rows' median and band %g, %g to %g", k + 1, vals[70] / 20.0, vals[14] / 20.0, vals[126] / 20.0));
        for (int x : vals) dsum += x, dlo += x == lo_m;
        long s81 = 0;
        int mn = 99, mx = 0;
        // Samples 81 to 218 are gathered apart from the D rows, because the D rows also include a
        // few of the first 80 samples.
        for (int i : lrows) s81 += t.m[i][k], mn = std::min(mn, t.m[i][k]), mx = std::max(mx, t.m[i][k]);
        for (int i = 0; i < ns; ++i) lo_all += t.m[i][k] == lo_m;
        for (int i : lrows) lo_late += t.m[i][k] == lo_m;
        double mean = s81 / 20.0 / lrows.size();
        below1 += mean < 1.0;
        if (mean > 1.8) above18.insert(k + 1);
        // Counts an input when these samples miss at least one of its two bounds.
        narrower += !(mn == lo_m && mx == hi_m(k));
    }
    double davg = dsum / 20.0 / (141.0 * nx);
    v.expect(std::fabs(davg - 1.14) < 0.005, fmt("the D rows average %g, stated 1.14", davg));
    // Of 141 * 44 = 6204 entries, between 1738 and 2067 may be 0.7: above 28 percent and below a
    // third.
    v.expect(dlo > 0.28 * 141 * nx && dlo < 141.0 * nx / 3, fmt("%g of the D rows' entries are 0.7, stated nearly a third", dlo));
    v.expect(2 * lo_late > lo_all, "most values at 0.7 lie in samples 81 to 218");
    v.expect(below1 == 22, fmt("samples 81 to 218 average below 1.0 in %g inputs, stated 22", below1));
    v.expect(above18 == std::set<int>{22, 30, 43, 44}, "samples 81 to 218 average above 1.8 in inputs 22, 30, 43 and 44 alone");
    v.expect(narrower == 29, fmt("samples 81 to 218 keep to a narrower range in %g inputs, stated 29", narrower));
    {
        int mn141 = 999, mx141 = 0, mn138 = 999, mx138 = 0, mn5 = 999, mx5 = 0;
        // These are 0-based columns, standing for inputs 1 to 6 and 16.
        for (int k : {0, 1, 2, 3, 4, 5, 15}) {
            int c141 = 0, c138 = 0;
            for (int i : drows) c141 += t.m[i][k] == lo_m;
            for (int i : lrows) c138 += t.m[i][k] == lo_m;
            mn141 = std::min(mn141, c141), mx141 = std::max(mx141, c141);
            mn138 = std::min(mn138, c138), mx138 = std::max(mx138, c138);
            // Leaves out inputs 2 and 3, whose lower counts would widen the 110 to 133 range
            // stated for the other five.
            if (k != 1 && k != 2) mn5 = std::min(mn5, c138), mx5 = std::max(mx5, c138);
        }
        v.expect(mn141 == 92 && mx141 == 136, fmt("inputs 1 to 6 and 16: 0.7 in %g to %g of the D rows, stated 92 to 136", mn141, mx141));
        v.expect(mn138 == 91 && mx138 == 133, fmt("inputs 1 to 6 and 16: 0.7 in %g to %g of samples 81 to 218, stated 91 to 133", mn138, mx138));
        v.expect(mn5 == 110 && mx5 == 133, fmt("inputs 1, 4, 5, 6, 16: 0.7 in %g to %g of samples 81 to 218, stated 110 to 133", mn5, mx5));
        int c43 = 0, c44 = 0;
        // 44 and 50 twentieths are 2.2 and 2.5, the upper bounds of these two inputs.
        for (int i : lrows) c43 += t.m[i][42] == 44, c44 += t.m[i][43] == 50;
        v.expect(c43 == 62 && c44 == 48, fmt("samples 81 to 218: input 43 at 2.2 in %g, input 44 at 2.5 in %g, stated 62 and 48", c43, c44));
        double m43 = 0, m44 = 0, e43 = 0, e44 = 0;
        for (int i : lrows) m43 += t.m[i][42], m44 += t.m[i][43];
        for (int i = 0; i < 80; ++i) e43 += t.m[i][42], e44 += t.m[i][43];
        // 1600 is 80 samples times 20, turning a sum of twentieths into a mean in real units.
        m43 /= 20.0 * lrows.size(), m44 /= 20.0 * lrows.size(), e43 /= 1600.0, e44 /= 1600.0;
        v.expect(std::fabs(m43 - 2.1) < 0.05 && std::fabs(m44 - 2.1) < 0.05 && std::fabs(e43 - 1.57) < 0.03 && std::fabs(e44 - 1.57) < 0.03,
                 fmt("inputs 43 and 44 average %g and %g in samples 81 to 218, %g and %g in samples 1 to 80", m43, m44, e43, e44));
    }
    for (int i : drows) {
        int z = count_lo(t.m[i]), s = 0;
        for (int k = 0; k < nx; ++k) s += t.m[i][k];
        // Index 1 is sample 2, which holds far more 0.7 than the other D rows among the first 80
        // and so needs a case of its own, tested first.
        if (i == 1) v.expect(z == 18, fmt("sample 2 holds 0.7 in %g inputs, stated 18", z));
        else if (i < 80) v.expect(z >= 1 && z <= 4, fmt("sample %g holds 0.7 in %g inputs", i + 1, z));
        else v.expect(z >= 5 && z <= 20, fmt("sample %g holds 0.7 in %g inputs, not 5 to 20", i + 1, z));
        // Compares sums to avoid division: 25 twentieths are 1.25, so the row sum must be below 25
        // * 44 = 1100.
        v.expect(s < 25 * nx, fmt("sample %g averages %g, not below 1.25", i + 1, s / 20.0 / nx));
        bool near = false;
        for (int j : drows) {
            if (j == i) continue;
            int e2 = 0;
            for (int k = 0; k < nx; ++k) { int d = t.m[i][k] - t.m[j][k]; e2 += d * d; }
            // A distance of 2.5 is 50 twentieths, squared 2500. The row itself is skipped above,
            // as its distance of 0 would always pass.
            near |= e2 < 2500;
        }
        v.expect(near, fmt("sample %g has no other D row closer than 2.5", i + 1));
    }
    // Mean number of 0.7 entries per sample over samples a to b, 1-based and both included.
    auto zeros_per = [&](int a, int b) {
        double z = 0;
        for (int i = a - 1; i < b; ++i) z += count_lo(t.m[i]);
        return z / (b - a + 1);
    };
    // Mean absolute distance per entry from the stated D row median of the same input, over
    // samples a to b, in real units.
    auto dist_per = [&](int a, int b) {
        double s = 0;
        for (int i = a - 1; i < b; ++i) for (int k = 0; k < nx; ++k) s += std::abs(t.m[i][k] - columns[k].dmed);
        return s / 20.0 / ((b - a + 1) * nx);
    };
    // Compares the start and the end of the late samples: towards the end rows hold more 0.7 and,
    // by the next test, lie nearer the medians.
    v.expect(std::fabs(zeros_per(81, 90) - 8.3) < 0.05 && std::fabs(zeros_per(211, 218) - 18.5) < 0.05,
             fmt("0.7 per sample: %g in samples 81 to 90, %g in 211 to 218, stated 8.3 and 18.5", zeros_per(81, 90), zeros_per(211, 218)));
    v.expect(std::fabs(dist_per(81, 100) - 0.19) < 0.005 && std::fabs(dist_per(201, 218) - 0.11) < 0.005,
             fmt("distance to the medians per entry: %g in samples 81 to 100, %g in 201 to 218, stated 0.19 and 0.11",
                 dist_per(81, 100), dist_per(201, 218)));
}

void own_rows_facts(const record_lookup &records, violations &v)
{
    table t = read_set(records, v);
    if (!t.ok) return;
    // The two groups overlap but differ: erows is every one of the first 80 samples, including the
    // D rows among them, while orows has no D row.
    std::vector<int> orows = rows_where(own), erows = rows_where(early);
    double all = 0;
    for (int k = 0; k < nx; ++k) {
        std::vector<int> cnt(51, 0);
        double s = 0;
        for (int i : orows) cnt[t.m[i][k]]++, s += t.m[i][k];
        all += s;
        int lev = 0, most = 0;
        for (int x = lo_m; x <= hi_m(k); ++x) lev += cnt[x] > 0, most = std::max(most, cnt[x]);
        v.expect(cnt[lo_m] > 0 && cnt[hi_m(k)] > 0, fmt("own rows: input %g misses a bound", k + 1));
        // Input 44 has a longer range than the others, so it gets its own minimum. The exact count
        // of 36 is left to own_rows_levels_44.
        v.expect(k == 43 ? lev >= 36 : lev >= 27, fmt("own rows: input %g uses %g levels", k + 1, lev));
        v.expect(most <= 7, fmt("own rows: a level of input %g occurs %g times", k + 1, most));
        double mean = s / 20.0 / orows.size();
        v.expect(mean >= 1.3 && mean <= 1.6, fmt("own rows: input %g averages %g, not 1.3 to 1.6", k + 1, mean));
        int elo = 0, emn = 99, emx = 0;
        for (int i : erows) elo += t.m[i][k] == lo_m, emn = std::min(emn, t.m[i][k]), emx = std::max(emx, t.m[i][k]);
        v.expect(elo <= 6, fmt("samples 1 to 80 hold 0.7 in input %g %g times", k + 1, elo));
        v.expect(emn == lo_m && emx == hi_m(k), fmt("samples 1 to 80 do not span input %g", k + 1));
        for (int l = k + 1; l < nx; ++l) {
            double r = corr(orows, t, k, l);
            // Inputs 5 and 20 are the one pair allowed past the 0.3 limit, and are held to their
            // stated value instead.
            if (k == 4 && l == 19) v.expect(std::fabs(r + 0.33) < 0.005, fmt("own rows: inputs 5 and 20 correlate %g, stated -0.33", r));
            else v.expect(std::fabs(r) < 0.3, fmt("own rows: inputs %g and %g correlate %g", k + 1, l + 1, r));
        }
    }
    double avg = all / 20.0 / (orows.size() * nx);
    v.expect(std::fabs(avg - 1.46) < 0.005, fmt("own rows average %g, stated 1.46", avg));
    for (int i : orows) {
        int z = count_lo(t.m[i]), u = count_hi(t.m[i]), s = 0;
        for (int k = 0; k < nx; ++k) s += t.m[i][k];
        v.expect(z <= 4 && z + u <= 6, fmt("own sample %g: %g at 0.7 and %g at the upper bound", i + 1, z, u));
        // 26 twentieths are 1.3, so the row sum must exceed 26 * 44 = 1144.
        v.expect(s > 26 * nx, fmt("own sample %g averages %g, not above 1.3", i + 1, s / 20.0 / nx));
        for (int j = 0; j < ns; ++j) {
            if (j == i) continue;
            int e2 = 0, agree = 0;
            for (int k = 0; k < nx; ++k) { int d = t.m[i][k] - t.m[j][k]; e2 += d * d; agree += d == 0; }
            // A distance of 3.0 is 60 twentieths, squared 3600. Two own rows meet twice in these
            // loops, so j > i reports them once; a D row never appears as i, so it is accepted on
            // either side.
            if (e2 < 3600 && (is_d(j) || j > i)) v.add(fmt("samples %g and %g lie %g apart, below 3.0", i + 1, j + 1, std::sqrt(e2) / 20.0));
            if (own(j) && j > i && agree > 5) v.add(fmt("own samples %g and %g agree in %g inputs", i + 1, j + 1, agree));
        }
    }
}

// The own rows use 36 of the 37 levels of input 44; the one they leave out
// is held by D rows.
void own_rows_levels_44(const record_lookup &records, violations &v)
{
    table t = read_set(records, v);
    if (!t.ok) return;
    std::set<int> levels;
    // Column 43 is input 44; the set keeps each level once, however many rows use it.
    for (int i : rows_where(own)) levels.insert(t.m[i][43]);
    v.expect(levels.size() == 36, fmt("own rows: input 44 uses %g levels, stated 36 of its 37", static_cast<double>(levels.size())));
}

// The order of the samples within their groups, the centre of the box and
// the commonest value of the table.
void order_centre_and_commonest(const record_lookup &records, violations &v)
{
    table t = read_set(records, v);
    if (!t.ok) return;
    // Neither group (samples 1 to 80 but 2, 64 and 78; the others) lies
    // sorted, up or down, by any input.
    std::vector<int> spread, clustered;
    // Indices 1, 63 and 77 are samples 2, 64 and 78. Rows are appended in order, so each group
    // keeps the sequence that the sort test examines.
    for (int i = 0; i < ns; ++i) (i < 80 && i != 1 && i != 63 && i != 77 ? spread : clustered).push_back(i);
    for (const std::vector<int> *g : {&spread, &clustered})
        for (int k = 0; k < nx; ++k) {
            bool up = true, down = true;
            for (std::size_t a = 1; a < g->size(); ++a) {
                const int x = t.m[(*g)[a - 1]][k], y = t.m[(*g)[a]][k];
                // Equal neighbours break neither direction, so a column counts as sorted even when
                // it has ties.
                up = up && x <= y, down = down && x >= y;
            }
            v.expect(!up && !down, std::string(g == &spread ? "the spread" : "the clustered") +
                                       fmt(" group lies sorted by input %g", k + 1));
        }
    // No sample at the centre of the box.
    for (int i = 0; i < ns; ++i) {
        bool centre = true;
        // Doubling the value avoids a half step. With bounds 14 and 50 the centre is 32, or 1.6;
        // if the bounds add up to an odd number, no grid value can match.
        for (int k = 0; k < nx; ++k) centre = centre && 2 * t.m[i][k] == lo_m + hi_m(k);
        v.expect(!centre, fmt("sample %g lies at the centre of the box", i + 1));
    }
    // 0.7 is the commonest value of the whole table.
    std::map<int, int> count;
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) ++count[t.m[i][k]];
    // Taken before the loop as the count to beat; any other value that merely ties with it is a
    // violation.
    const int at07 = count[lo_m];
    for (const auto &[x, n] : count)
        if (x != lo_m) v.expect(n < at07, fmt("%g held %g times, as often as 0.7 or more", x / 20.0, n));
}

void correlation_facts(const record_lookup &records, violations &v)
{
    table t = read_set(records, v);
    if (!t.ok) return;
    std::vector<int> rows(ns);
    for (int i = 0; i < ns; ++i) rows[i] = i;
    // Both starts lie outside the -1 to 1 range of a correlation, so the first pair replaces them.
    double mn = 9, mx = -9;
    int amn = 0, bmn = 0, amx = 0, bmx = 0;
    for (int k = 0; k < nx; ++k)
        for (int l = k + 1; l < nx; ++l) {
            double r = corr(rows, t, k, l);
            // Strict comparison keeps the first pair found if two tie. The pair is stored 1-based
            // to match the stated input numbers.
            if (r < mn) mn = r, amn = k + 1, bmn = l + 1;
            if (r > mx) mx = r, amx = k + 1, bmx = l + 1;
        }
    // Both the pair and its value must agree, the value to within rounding at two decimals.
    v.expect(amn == 4 && bmn == 43 && std::fabs(mn + 0.62) < 0.005, fmt("lowest correlation %g, of inputs %g and %g; stated -0.62 of 4 and 43", mn, amn, bmn));
    v.expect(amx == 3 && bmx == 28 && std::fabs(mx - 0.70) < 0.005, fmt("highest correlation %g, of inputs %g and %g; stated 0.70 of 3 and 28", mx, amx, bmx));
}

}  // namespace

// Pairs each name with its check. A new check must be listed here to be returned to the caller,
// and should read the set itself and stop when ok is false, as these do.
std::vector<fact_check> checks_set_i()
{
    return {
        {"set_i_shape_grid_and_given_rows", shape_and_elements},
        {"set_i_columns", columns_facts},
        {"set_i_rows_and_pairs", rows_facts},
        {"set_i_d_rows", d_rows_facts},
        {"set_i_own_rows", own_rows_facts},
        {"set_i_own_rows_levels_of_input_44", own_rows_levels_44},
        {"set_i_order_centre_and_commonest_value", order_centre_and_commonest},
        {"set_i_correlations", correlation_facts},
    };
}

}  // namespace datagen
