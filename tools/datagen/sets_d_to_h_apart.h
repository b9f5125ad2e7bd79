// Exchange of single values between two samples of H of one group, to take
// the spread samples that stand too near the clustered ones (or each other)
// away from them, and to bring the clustered samples that lie low in their
// spans or far from every other sample to where they belong.
//
// H's spread samples are its rows 1 to 312 less the fine ones and the four
// gathered rows 2, 120, 281 and 309; its clustered samples are those four
// and its rows from 313.  A spread sample stays 0.26 or more from every
// other sample of H and differs from each in 109 inputs or more; every
// clustered sample lies 0.27 or more from every spread one, within 0.22 of
// some sample, at a mean position of 0.26 to 0.50 (normalised distance: the
// mean over the inputs of each difference over its input's span).
//
// A swap trades the values of one column between two D samples that E, F
// and G all hold or all leave out alike, and that are both spread samples
// of H, both gathered ones, or both clustered samples of one of the spans
// 313-350, 351-400, 401-450, 451-500 and 501-514.  So every column of D, E,
// F, G and H keeps its values as a multiset, and so do the columns of H's
// spread and clustered samples and of each span; only rows change.  Where
// D's later rows (from 311, which hold H's spread samples 310 to 312) cannot
// take a swap for their spread of positions, a swap between two D samples
// H leaves out, one of rows 1-310 and one later, narrows that spread first.
// No swap moves a value at a bound, so every row keeps its counts of values
// at a bound.  A swap is taken only where no line of distance or of
// differing inputs that held is crossed the wrong way, every clustered
// sample keeps a sample within 0.22 where it had one, mean positions stay
// within their ranges, D's two populations keep their mean positions and
// spreads, the objective of both rows stays on its side of its bound, and
// every sample of E stays as far from the far design as it must.
#ifndef KRIGEVAL_DATAGEN_SETS_D_TO_H_APART_H
#define KRIGEVAL_DATAGEN_SETS_D_TO_H_APART_H

#include <array>
#include <functional>
#include <map>
#include <vector>

namespace datagen {

struct context;

// On D's table in thousandths, once the rest of D stands: values of single
// columns traded between samples of H of one group (see below), with the
// cells fixed by the construction (frozen) and E's scales for its distance
// from the far design (scales19) kept to.
void settle_h_spread_apart(const context &c, std::vector<std::array<long, 124>> &m,
                           const std::vector<std::array<bool, 124>> &frozen, const std::map<char, std::vector<int>> &rows,
                           const std::vector<double> &scales19);

// After the running sums of D and G are settled, which moves a few values
// of H: swaps of the same kind that bring H's pairs differing in every
// input back to their count, each kept only where every check of the sets
// stays where it stood (the running sums among them).
void mend_h_pairs_after_sums(const context &c, std::vector<std::array<long, 124>> &m,
                             const std::vector<std::array<bool, 124>> &frozen,
                             const std::map<char, std::vector<int>> &rows, const std::vector<double> &scales19);

}  // namespace datagen

namespace datagen::dh {

struct apart_table {
    std::vector<std::vector<long>> d;       // D in thousandths, d[row][column], 0-based
    std::vector<int> h_rows;                // the D row (1-based) of each sample of H
    std::vector<int> key;                   // per D row (0-based): membership in E, F and G as three bits
    std::vector<std::vector<bool>> frozen;  // cells no swap may touch
    std::vector<int> columns;               // 1-based columns open to swaps
    std::vector<long> lo, hi;               // bounds of every column, in thousandths
    std::vector<double> objective;          // the objective's coefficients
    std::vector<double> far_scales;         // scales of E's distance from the far design (may be empty)
    double far_min = 0;
    // Where set, a swap of reach_everywhere_count is kept only where this
    // holds of the table with the swap made.
    std::function<bool(const std::vector<std::vector<long>> &)> keeps;
};

struct apart_swap {
    int a, b, k;  // D rows (1-based), column (1-based)
};

// The distance lines of H's spread and clustered groups that do not hold:
// spread samples with a sample nearer than 0.26 or one that differs in
// fewer than 109 inputs, clustered samples nearer than 0.27 to a spread one.
struct apart_counts {
    int spread_near = 0, spread_alike = 0, clustered_near = 0;
    int total() const { return spread_near + spread_alike + clustered_near; }
};
apart_counts count_apart(const apart_table &t);

// The swaps found by a deterministic greedy search, at most max_swaps of
// them, each applied to t.d as it is chosen.  Stops where no swap helps.
std::vector<apart_swap> part_spread_from_clustered(apart_table &t, int max_swaps);

// H's pairs of samples that differ in every input.
long count_everywhere(const apart_table &t);

// Swaps of the same kind as part_spread_from_clustered's, each bringing
// the count of H's pairs that differ in every input nearer to target, at
// most max_swaps of them, applied to t.d; none crosses a line of the
// groups that holds.  Stops at the target or where no swap comes nearer.
std::vector<apart_swap> reach_everywhere_count(apart_table &t, long target, int max_swaps);

}  // namespace datagen::dh

#endif
