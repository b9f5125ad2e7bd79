// Checks of the stated facts of sample sets A (model 1) and B (models 2 to 6).
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../record.h"
#include "check_text.h"
#include "../sets_a_b_facts.h"

namespace datagen {

namespace {

using namespace ab;

using check_text::num17;

// Row i, position k, both 1-based.
double at(const model_record &r, int i, int k) { return r.sample(i - 1, k - 1); }

// Takes its list by value, so the shared facts list stays whole. set_a needs it because row 1 is
// off the reference value at all 32 positions, which would break the 22 to 28 range stated for the
// rest of the main group.
std::vector<int> minus_one(std::vector<int> rows)
{
    // std::remove only moves the kept numbers forward and returns the new end; erase then cuts the
    // leftover tail.
    rows.erase(std::remove(rows.begin(), rows.end(), 1), rows.end());
    return rows;
}

// An exact test: the value must be the very double that m / 20 gives. 0.75 passes, since 0.75 * 20
// is 15 and 15 / 20 is 0.75; 0.723048449 rounds to 14, and 14 / 20 is 0.7, so it fails.
bool is_twentieth(double v) { return v == std::round(v * 20.0) / 20.0; }

// The values from position 60 to the end of the row, in order. The vectors are compared whole and
// used as set keys, so two rows agree only when every double is equal.
std::vector<double> ref_part(const model_record &r, int i)
{
    std::vector<double> v;
    for (int k = 60; k <= r.n_x; ++k) v.push_back(at(r, i, k));
    return v;
}
// Takes 59 values whatever the width of the table, so a row of A can be compared with a row of B
// although the sets differ in their later inputs.
std::vector<double> design_part(const model_record &r, int i)
{
    std::vector<double> v;
    for (int k = 1; k <= 59; ++k) v.push_back(at(r, i, k));
    return v;
}
// Reference positions (1-based) at which row i differs from the reference value.
std::vector<int> differing(const model_record &r, const set_facts &f, int i)
{
    // f.refs counts from 0 at position 60, so position 95 is compared with f.refs[35]. An empty
    // result marks a reference row, and the positions come out ascending, which the callers'
    // comparisons with fixed lists rely on.
    std::vector<int> v;
    for (int k = 60; k <= r.n_x; ++k)
        if (at(r, i, k) != f.refs[k - 60]) v.push_back(k);
    return v;
}
// Counts exact differences over the whole row, design and reference positions alike; 0 means the
// two rows are identical.
int positions_apart(const model_record &r, int i, int j)
{
    int n = 0;
    for (int k = 1; k <= r.n_x; ++k) n += at(r, i, k) != at(r, j, k);
    return n;
}

// The callers leave when this returns false, because every later check runs its rows and columns
// up to f.ns and f.nx. The product is formed in size_t to match the size of the stored vector.
bool sizes_ok(const model_record &r, const set_facts &f, violations &v, const char *set)
{
    return v.expect(r.n_x == f.nx && r.n_s == f.ns && r.s.size() == static_cast<std::size_t>(f.nx) * f.ns,
                    std::string("set ") + set + ": table is not " + std::to_string(f.ns) + " x " + std::to_string(f.nx));
}

// Design positions: the grid, the bounds and which rows exceed them, the
// range of every column, the values that occur, the highest value.
void check_design(const model_record &r, const set_facts &f, const std::vector<std::array<int, 3>> &above, const char *set,
                  violations &v)
{
    // Values are gathered as whole numbers of twentieths, so 0.7 is 14 and 4.2 is 84, and sets and
    // ranges compare integers.
    std::set<int> seen;
    std::set<int> at_max;
    for (int k = 1; k <= 59; ++k) {
        // The start values lie outside every level, so the first value on the grid replaces both.
        // A column without such a value keeps 1000 and -1000 and fails the span test below.
        int lo = 1000, hi = -1000;
        for (int i = 1; i <= f.ns; ++i) {
            const double x = at(r, i, k);
            if (!is_twentieth(x) || x != std::round(x * 20.0) / 20.0) {
                v.add(std::string("set ") + set + ": s(" + std::to_string(i) + "," + std::to_string(k) + ") = " + num17(x) +
                      " is not a multiple of 0.05 stored as m / 20");
                // A value off the grid has no level m, so it is reported once and kept out of the
                // range, the bounds and the set of levels seen.
                continue;
            }
            const int m = static_cast<int>(std::lround(x * 20.0));
            seen.insert(m);
            lo = std::min(lo, m), hi = std::max(hi, m);
            if (m == 84) at_max.insert(k);
            // An exception must match row, position and level together, and it lifts the upper
            // bound alone; the lower bound holds for every row.
            bool allowed_above = false;
            for (auto [ri, rk, rm] : above) allowed_above |= ri == i && rk == k && rm == m;
            for (auto [ri, rk, rm] : above)
                if (ri == i && rk == k && rm != m)
                    v.add(std::string("set ") + set + ": s(" + std::to_string(i) + "," + std::to_string(k) + ") should be " + num17(rm / 20.0));
            if (m < bound_lo(k) || (m > bound_hi(k) && !allowed_above))
                v.add(std::string("set ") + set + ": s(" + std::to_string(i) + "," + std::to_string(k) + ") = " + num17(x) +
                      " is outside the bounds of its design variable");
        }
        // A column with an entry in f.spans must span that range; any other must reach both of its
        // bounds. Both ends have to occur, so a column that stays inside its range fails too.
        auto [wlo, whi] = f.spans.count(k) ? f.spans.at(k) : std::pair<int, int>{bound_lo(k), bound_hi(k)};
        v.expect(lo == wlo && hi == whi, std::string("set ") + set + ": design position " + std::to_string(k) + " spans " +
                                             num17(lo / 20.0) + " to " + num17(hi / 20.0) + ", not " + num17(wlo / 20.0) + " to " +
                                             num17(whi / 20.0));
    }
    // Run apart from the loop above so that an exception cell is still tested when its value was
    // skipped there for being off the grid.
    for (auto [ri, rk, rm] : above) v.expect(at(r, ri, rk) == rm / 20.0, std::string("set ") + set + ": row " + std::to_string(ri) + " should exceed the bound at position " + std::to_string(rk));
    // Levels 14 to 84 are 84 - 14 + 1 = 71 levels. Finding each of them, with the set holding
    // exactly 71, leaves no room for a level outside that range.
    for (int m = 14; m <= 84; ++m)
        v.expect(seen.count(m) == 1, std::string("set ") + set + ": no design value " + num17(m / 20.0));
    v.expect(seen.size() == 71, std::string("set ") + set + ": design positions hold values other than 0.7 to 4.2 in steps of 0.05");
    v.expect(at_max == std::set<int>{53, 54, 55}, std::string("set ") + set + ": 4.2 is not found at exactly positions 53, 54 and 55");
}

// Reference positions: the distinct values, no multiple of 0.05, where the
// lowest value stands, and the count of distinct values of the whole table.
void check_reference_values(const model_record &r, const set_facts &f, const char *set, violations &v)
{
    // vals takes the reference positions alone, while all takes the whole table, so the design
    // values must be inserted before the loop skips positions below 60.
    std::set<double> vals, all;
    std::set<int> lowest_at;
    for (int i = 1; i <= f.ns; ++i)
        for (int k = 1; k <= f.nx; ++k) {
            const double x = at(r, i, k);
            all.insert(x);
            if (k < 60) continue;
            vals.insert(x);
            if (x == f.table_values.front()) lowest_at.insert(k);
            if (is_twentieth(x))
                v.add(std::string("set ") + set + ": s(" + std::to_string(i) + "," + std::to_string(k) + ") is a multiple of 0.05");
        }
    v.expect(vals == std::set<double>(f.table_values.begin(), f.table_values.end()),
             std::string("set ") + set + ": the reference positions do not hold exactly the stated " +
                 std::to_string(f.table_values.size()) + " values (they hold " + std::to_string(vals.size()) + ")");
    // The two counts may be added because no reference value is a multiple of 0.05, so none
    // coincides with one of the 71 design levels.
    v.expect(all.size() == 71 + f.table_values.size(), std::string("set ") + set + ": the table holds " + std::to_string(all.size()) + " distinct values");
    // This also confirms that the first entry of f.table_values is the lowest, which the search
    // for lowest_at above takes for granted.
    v.expect(*all.begin() == f.table_values.front() && *all.rbegin() == 4.2, std::string("set ") + set + ": lowest or highest value wrong");
    v.expect(lowest_at == std::set<int>(f.lowest_at.begin(), f.lowest_at.end()),
             std::string("set ") + set + ": the lowest value is not found at exactly the stated reference positions");
    // A reference row is one with no position off the reference value. Comparing whole sets
    // catches both a stated row that is not one and an unstated row that is.
    std::set<int> refs(f.ref_rows.begin(), f.ref_rows.end()), found;
    for (int i = 1; i <= f.ns; ++i)
        if (differing(r, f, i).empty()) found.insert(i);
    v.expect(found == refs, std::string("set ") + set + ": the reference rows are not exactly the stated " + std::to_string(refs.size()) +
                                " rows (found " + std::to_string(found.size()) + ")");
    std::set<std::vector<double>> sets;
    for (int i = 1; i <= f.ns; ++i) sets.insert(ref_part(r, i));
    v.expect(static_cast<int>(sets.size()) == f.distinct_ref_sets,
             std::string("set ") + set + ": " + std::to_string(sets.size()) + " distinct sets of reference-position values, not " +
                 std::to_string(f.distinct_ref_sets));
    // Comparing every row with row 1 is enough: if all equal row 1, the column holds a single
    // value.
    for (int k = 1; k <= f.nx; ++k) {
        bool one = true;
        for (int i = 2; i <= f.ns; ++i) one &= at(r, i, k) == at(r, 1, k);
        v.expect(!one, std::string("set ") + set + ": column " + std::to_string(k) + " holds one value in every row");
    }
}

// A kind of rows given by a table of options per reference position: the
// exact counts, the rows that agree, and the range of the number of
// differing positions (both ends occurring).
void check_kind(const model_record &r, const set_facts &f, const std::vector<int> &rows, const std::vector<int> &alike,
                const std::map<int, std::vector<option>> &opts, int lo, int hi, const std::string &what, violations &v)
{
    for (auto &[k, os] : opts) {
        std::map<double, int> want, got;
        // An option value of 0.0 stands for the reference value of that position. Options that
        // resolve to the same value add their counts, and a stated count of 0 would leave an entry
        // in want that got cannot match.
        for (const option &o : os) want[o.value == 0.0 ? f.refs[k - 60] : o.value] += o.count;
        // Values that no option names are counted too, so the comparison of the maps fails on a
        // missing, an extra or a miscounted value.
        for (int i : rows) got[at(r, i, k)]++;
        v.expect(want == got, what + ": values at reference position " + std::to_string(k) + " are not as stated");
    }
    // Starts outside any possible count, so an empty list of rows ends at 1000 and -1 and fails.
    int dmin = 1000, dmax = -1;
    for (int i : rows) {
        int d = static_cast<int>(differing(r, f, i).size());
        dmin = std::min(dmin, d), dmax = std::max(dmax, d);
    }
    v.expect(dmin == lo && dmax == hi, what + ": rows differ from the reference value at " + std::to_string(dmin) + " to " +
                                           std::to_string(dmax) + " positions, not " + std::to_string(lo) + " to " + std::to_string(hi));
    // alike must not be empty, as its first row is the one the others are compared with.
    for (int i : alike)
        v.expect(ref_part(r, i) == ref_part(r, alike.front()), what + ": row " + std::to_string(i) + " does not agree with row " +
                                                                   std::to_string(alike.front()) + " at every reference position");
    // Starting with the values the alike rows share means a row outside that list fails when it
    // equals them, as well as when it repeats another such row.
    std::set<std::vector<double>> seen = {ref_part(r, alike.front())};
    for (int i : rows) {
        if (std::count(alike.begin(), alike.end(), i)) continue;
        v.expect(seen.insert(ref_part(r, i)).second, what + ": row " + std::to_string(i) + " has no set of reference values of its own");
    }
}

// The text must hold a number for each input: at() throws when it is shorter than the row, while
// numbers beyond the last input are not looked at.
void check_given_row(const model_record &r, int i, const char *text, const char *set, violations &v)
{
    std::vector<double> want = numbers(text);
    for (int k = 1; k <= r.n_x; ++k)
        v.expect(at(r, i, k) == want.at(k - 1), std::string("set ") + set + ": s(" + std::to_string(i) + "," + std::to_string(k) +
                                                    ") = " + num17(at(r, i, k)) + ", not " + num17(want.at(k - 1)));
}

// first must hold ten values, since it is indexed without a check. The last stored element is the
// same constant for both callers, so sets A and B have to end on the same value.
void check_first_column(const model_record &r, const std::vector<double> &first, double s12, const char *set, violations &v)
{
    for (int i = 1; i <= 10; ++i)
        v.expect(at(r, i, 1) == first[i - 1], std::string("set ") + set + ": stored element " + std::to_string(i) + " is " + num17(at(r, i, 1)));
    v.expect(at(r, 1, 2) == s12, std::string("set ") + set + ": s(1,2) is " + num17(at(r, 1, 2)));
    v.expect(r.s.back() == 0.723048449, std::string("set ") + set + ": the last stored element is " + num17(r.s.back()));
}

// The same positions of two rows, or all but one.
bool same_but(const model_record &r, int i, int j, int except, bool design_only)
{
    // Positions start at 1, so except = 0 leaves nothing out and asks for full equality;
    // design_only stops the comparison at position 59.
    for (int k = 1; k <= (design_only ? 59 : r.n_x); ++k)
        if (k != except && at(r, i, k) != at(r, j, k)) return false;
    return true;
}

// Tests every pair once. Pairs inside one of the close groups may differ in fewer than six
// positions, but no pair may be equal.
void check_differ_in_six(const model_record &r, const std::vector<std::vector<int>> &close, const char *set, violations &v)
{
    // Both rows must stand in the same group; rows of two different groups get no exemption.
    auto in_one = [&](int i, int j) {
        for (const auto &g : close)
            if (std::count(g.begin(), g.end(), i) && std::count(g.begin(), g.end(), j)) return true;
        return false;
    };
    for (int i = 1; i <= r.n_s; ++i)
        for (int j = i + 1; j <= r.n_s; ++j) {
            int d = positions_apart(r, i, j);
            if (d == 0) v.add(std::string("set ") + set + ": rows " + std::to_string(i) + " and " + std::to_string(j) + " are equal");
            else if (d < 6 && !in_one(i, j))
                v.add(std::string("set ") + set + ": rows " + std::to_string(i) + " and " + std::to_string(j) + " differ in only " +
                      std::to_string(d) + " positions");
        }
}

// The sizes come first because everything after them indexes by the stated sizes. The general
// table checks follow, then the rows kind by kind, then the rows that are close to one another.
void set_a(const record_lookup &records, violations &v)
{
    const model_record &r = records(1);
    const set_facts &f = facts_a();
    if (!sizes_ok(r, f, v, "A")) return;
    check_design(r, f, a_above(), "A", v);
    check_reference_values(r, f, "A", v);
    // Row 1 everywhere off the reference value, the main group at its 22
    // positions, row 11 and the further rows at their own.
    v.expect(differing(r, f, 1).size() == 32, "set A: row 1 does not differ at all 32 reference positions");
    for (int i : a_main())
        for (int k : a_main_always())
            v.expect(at(r, i, k) != f.refs[k - 60], "set A: main-group row " + std::to_string(i) + " holds the reference value at " + std::to_string(k));
    check_kind(r, f, minus_one(a_main()), a_main_alike(), a_main_options(), 22, 28, "set A main group", v);
    {
        // rows_of serves here for positions: the text expands to 21 numbers in ascending order,
        // 68-71 giving four of them, as the vector comparison needs.
        std::vector<int> want = rows_of("60 62 64 65 68-71 73 74 77-79 81-84 86 87 90 91");
        v.expect(differing(r, f, 11) == want, "set A: row 11 does not differ at exactly its 21 stated positions");
        // The text is a run of position:value cells parted by blanks; the part before the colon is
        // the position and the part after it the value.
        std::istringstream in(a_row_11_refs);
        std::string cell;
        while (in >> cell) {
            int k = std::stoi(cell.substr(0, cell.find(':')));
            v.expect(at(r, 11, k) == std::stod(cell.substr(cell.find(':') + 1)), "set A: row 11 at position " + std::to_string(k));
        }
    }
    for (const further_row &fr : a_further()) {
        std::map<int, double> cells;
        std::istringstream in(fr.cells);
        std::string cell;
        while (in >> cell) cells[std::stoi(cell.substr(0, cell.find(':')))] = std::stod(cell.substr(cell.find(':') + 1));
        for (int i : rows_of(fr.rows))
            for (int k = 60; k <= f.nx; ++k) {
                // A position the text does not name must hold the reference value, so each further
                // row is pinned at every reference position.
                double want = cells.count(k) ? cells[k] : f.refs[k - 60];
                v.expect(at(r, i, k) == want, "set A: further row " + std::to_string(i) + " at reference position " + std::to_string(k));
            }
    }
    // Values that occur nowhere in the reference table: only in the main group and row 11.
    {
        std::set<double> foreign = {0.34309981, 0.347506112, 0.356131766, 0.411509925, 0.489292537,
                                    0.502813168, 0.512194712, 0.653308533, 0.879096011, 1.135132644};
        // The main group and row 11 are the only rows that may hold a foreign value. Nothing here
        // demands that each foreign value occurs.
        std::set<int> allowed(a_main().begin(), a_main().end());
        allowed.insert(11);
        for (int i = 1; i <= f.ns; ++i)
            for (int k = 60; k <= f.nx; ++k)
                if (foreign.count(at(r, i, k)) && !allowed.count(i))
                    v.add("set A: row " + std::to_string(i) + " holds " + num17(at(r, i, k)) + ", a value outside the reference table");
        // Two of the foreign values are narrower still, each bound to one row. The loop rules them
        // out elsewhere but does not ask for them in that row.
        for (int i = 1; i <= f.ns; ++i)
            for (int k = 60; k <= f.nx; ++k) {
                if (at(r, i, k) == 0.356131766 && i != 11) v.add("set A: a row other than 11 holds 0.356131766");
                if (at(r, i, k) == 0.347506112 && i != 1) v.add("set A: a row other than 1 holds 0.347506112");
            }
    }
    // Rows sharing their design part, or all of it but one position.
    for (int i : {40, 102, 120, 194, 216})
        v.expect(same_but(r, i, 5, 0, true), "set A: row " + std::to_string(i) + " does not share row 5's design part");
    v.expect(same_but(r, 243, 106, 0, true), "set A: rows 106 and 243 do not share their design part");
    // Row 216 is the row the others are compared with; it is listed so that its own value at
    // position 14 is tested as well.
    for (auto [i, x] : std::vector<std::pair<int, double>>{{145, 1.5}, {166, 1.55}, {176, 1.95}, {204, 1.9}, {222, 1.75}, {216, 1.8}}) {
        v.expect(at(r, i, 14) == x, "set A: row " + std::to_string(i) + " at position 14");
        v.expect(i == 216 || same_but(r, i, 216, 14, false), "set A: row " + std::to_string(i) + " differs from row 216 elsewhere than at position 14");
    }
    // Row 114 heads its group and passes the comparison with itself; it stands in the list for its
    // value 1.75.
    for (auto [i, x] : std::vector<std::pair<int, double>>{{114, 1.75}, {152, 2.2}, {191, 1.25}}) {
        v.expect(at(r, i, 16) == x, "set A: row " + std::to_string(i) + " at position 16");
        v.expect(same_but(r, i, 114, 16, false), "set A: row " + std::to_string(i) + " differs from row 114 elsewhere than at position 16");
    }
    // Rows 145 and 166 each differ from row 216 at position 14 alone, so they are one position
    // apart; such groups have to be named here.
    check_differ_in_six(r, {{102, 120, 145, 166, 176, 194, 204, 216, 222}, {114, 152, 191}}, "A", v);
    check_given_row(r, 1, a_row_1, "A", v);
    check_given_row(r, 253, a_row_253, "A", v);
    check_first_column(r, {0.8, 0.7, 2.1, 1.95, 0.7, 2.0, 1.7, 0.9, 1.4, 1.3}, 0.8, "A", v);
}

// Works on model 2 alone; the comparison of whole tables at the end carries every result over to
// models 3 to 6.
void set_b(const record_lookup &records, violations &v)
{
    const model_record &r = records(2);
    const set_facts &f = facts_b();
    if (!sizes_ok(r, f, v, "B")) return;
    check_design(r, f, {}, "B", v);
    check_reference_values(r, f, "B", v);
    for (int i : {9, 114, 149})
        v.expect(differing(r, f, i) == std::vector<int>{95, 96} && at(r, i, 95) == 0.806790788 && at(r, i, 96) == 0.806790788,
                 "set B: row " + std::to_string(i) + " is not off the reference value at positions 95 and 96 alone, with 0.806790788");
    check_given_row(r, 1, b_row_1, "B", v);
    check_given_row(r, 188, b_row_188, "B", v);
    v.expect(ref_part(r, 13) == ref_part(r, 1), "set B: rows 1 and 13 do not agree at every reference position");
    {
        std::istringstream in(b_row_26_refs);
        std::string cell;
        while (in >> cell) {
            int k = std::stoi(cell.substr(0, cell.find(':')));
            v.expect(at(r, 26, k) == std::stod(cell.substr(cell.find(':') + 1)), "set B: row 26 at position " + std::to_string(k));
        }
        // The cells above fix the values of row 26; this adds that position 94 is on the reference
        // value and that 36 others are not.
        v.expect(differing(r, f, 26).size() == 36 && at(r, 26, 94) == f.refs[94 - 60], "set B: row 26 is not off the reference value at 36 positions, all but 94");
    }
    check_kind(r, f, b_fourth(), b_fourth_alike(), b_fourth_options(), 28, 34, "set B fourth kind", v);
    for (int i : b_fourth())
        for (int k : {61, 62, 64, 65, 66, 69, 72, 73, 74, 75, 76, 80, 82, 85, 90, 91})
            v.expect(at(r, i, k) != f.refs[k - 60], "set B: fourth-kind row " + std::to_string(i) + " holds the reference value at " + std::to_string(k));
    // Unlike set A, where row 40 shares the design part of row 5, no two rows of B may agree on
    // all 59 design positions.
    for (int i = 1; i <= f.ns; ++i)
        for (int j = i + 1; j <= f.ns; ++j)
            if (design_part(r, i) == design_part(r, j))
                v.add("set B: rows " + std::to_string(i) + " and " + std::to_string(j) + " are equal on the design positions");
    for (auto [i, x] : std::vector<std::pair<int, double>>{{9, 2.2}, {114, 1.75}, {149, 1.25}, {179, 2.0}, {182, 2.2}, {183, 1.8}})
        v.expect(at(r, i, 16) == x, "set B: row " + std::to_string(i) + " at position 16");
    for (int i : {114, 149}) v.expect(same_but(r, i, 9, 16, false), "set B: row " + std::to_string(i) + " differs from row 9 elsewhere than at position 16");
    for (int i : {182, 183}) v.expect(same_but(r, i, 179, 16, false), "set B: row " + std::to_string(i) + " differs from row 179 elsewhere than at position 16");
    check_differ_in_six(r, {{9, 114, 149}, {179, 182, 183}}, "B", v);
    check_first_column(r, {0.75, 0.95, 0.7, 2.05, 1.05, 0.75, 1.8, 1.3, 0.7, 1.35}, 0.7, "B", v);
    // Models 3 to 6 hold identical copies.
    for (int m = 3; m <= 6; ++m)
        v.expect(records(m).s == r.s, "set B: model " + std::to_string(m) + " does not hold the same table as model 2");
}

// A and B at their 85 common entries.
void sets_a_and_b(const record_lookup &records, violations &v)
{
    // Tests the sizes of both records itself, since it is a check of its own and cannot count on
    // set_a or set_b having run.
    const model_record &a = records(1), &b = records(2);
    const set_facts &fa = facts_a(), &fb = facts_b();
    if (a.n_x != fa.nx || b.n_x != fb.nx || a.n_s != fa.ns || b.n_s != fb.ns) return v.add("sets A/B: wrong sizes");
    std::vector<std::pair<int, int>> common;  // (position in A, position in B)
    // The design positions pair by number, while the reference positions pair by equal entries and
    // may stand at different places in A and B. 59 design pairs and 26 reference pairs make the
    // 85.
    for (int k = 1; k <= 59; ++k) common.push_back({k, k});
    for (int ka = 60; ka <= fa.nx; ++ka)
        for (int kb = 60; kb <= fb.nx; ++kb)
            if (fa.entries[ka - 60] == fb.entries[kb - 60]) common.push_back({ka, kb});
    v.expect(common.size() == 85, "sets A/B: the inputs do not have 85 common entries");
    // key_a and key_b walk common in the same order, so two rows have equal keys exactly when they
    // agree at every common input.
    auto key_a = [&](int i) { std::vector<double> x; for (auto [ka, kb] : common) x.push_back(at(a, i, ka)); return x; };
    auto key_b = [&](int i) { std::vector<double> x; for (auto [ka, kb] : common) x.push_back(at(b, i, kb)); return x; };
    // Each key keeps a list of rows, so B rows that agree at all common inputs are noticed when a
    // row of A meets them.
    std::map<std::vector<double>, std::vector<int>> in_b;
    for (int i = 1; i <= fb.ns; ++i) in_b[key_b(i)].push_back(i);
    std::map<int, int> b_of;  // A row -> B row
    std::set<int> b_used;
    for (int i = 1; i <= fa.ns; ++i) {
        auto it = in_b.find(key_a(i));
        if (it == in_b.end()) continue;
        if (it->second.size() != 1) v.add("sets A/B: row " + std::to_string(i) + " of A equals several rows of B");
        b_of[i] = it->second.front();
        // insert reports false when an earlier row of A already took this row of B, which keeps
        // the pairing one to one.
        if (!b_used.insert(it->second.front()).second) v.add("sets A/B: two rows of A equal the same row of B");
    }
    v.expect(b_of.size() == 128, "sets A/B: " + std::to_string(b_of.size()) + " samples of A equal a sample of B, not 128");
    std::set<int> unshared;
    for (int i = 1; i <= fb.ns; ++i)
        if (!b_used.count(i)) unshared.insert(i);
    v.expect(unshared == std::set<int>(b_unshared().begin(), b_unshared().end()), "sets A/B: the samples of B without a counterpart in A are not the stated 60");
    // count must come before b_of[ai]: the index operator would insert a missing row, and the
    // tests below ask whether a row is present.
    for (auto [bi, ai] : ab_pairs())
        v.expect(b_of.count(ai) && b_of[ai] == bi, "sets A/B: row " + std::to_string(ai) + " of A is not row " + std::to_string(bi) + " of B");
    for (int ai : {11, 134, 188, 199, 220, 226}) v.expect(!b_of.count(ai), "sets A/B: row " + std::to_string(ai) + " of A is shared");
    // The two rows agree in design but not at all common reference positions, so row 243 found no
    // counterpart above.
    v.expect(design_part(a, 243) == design_part(b, 127) && !b_of.count(243), "sets A/B: row 243 of A does not agree with row 127 of B at the design variables only");
}

}  // namespace

// The list pairs each check with a name; every function fetches its own records and shares no
// state with the others, so their order does not matter.
std::vector<fact_check> checks_sets_a_b()
{
    return {
        {"set A", set_a},
        {"set B", set_b},
        {"sets A and B", sets_a_and_b},
    };
}

}  // namespace datagen
