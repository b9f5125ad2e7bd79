// Exchange of single values between a sample of H and a sample of D that H
// leaves out, to bring H's own counts (values by decimal form, samples at a
// bound of a column) to where they belong once the sets are built.
//
// A swap trades the values of one column between two D samples a (in H) and
// b (not in H) that E, F and G all hold or all leave out alike.  So every
// column of D, E, F and G keeps its values as a multiset, and only H's
// columns change.  The swaps come in twos whose changes of H's sum cancel:
// either two between one pair of samples, one level up and one down, which
// keep both rows' sums and values at a bound; or, to move a bound value of
// a named column in or out of H, one swap there and one in an unnamed
// column that moves the same kind of bound the other way, so that H keeps
// its number of values at that bound.
#ifndef KRIGEVAL_DATAGEN_SETS_D_TO_H_EXCHANGE_H
#define KRIGEVAL_DATAGEN_SETS_D_TO_H_EXCHANGE_H

#include <array>
#include <map>
#include <vector>

namespace datagen::dh {

struct exchange_table {
    std::vector<std::vector<long>> d;        // D in thousandths, d[row][column], 0-based
    std::map<char, std::vector<int>> rows;   // 'e' to 'h': the D row (1-based) of each sample
    std::vector<std::vector<bool>> frozen;   // cells no swap may touch
    std::vector<int> columns;                // 1-based columns open to swaps
    std::vector<long> lo, hi;                // bounds of every column, in thousandths
    int first_block_end = 0;                 // swaps stay within D rows 1..this or after it
};

struct exchange_targets {
    long whole = -1, one = -1, two = -1;        // H's values that are whole, need one or two decimals
    std::vector<std::array<long, 3>> holders;  // {column, value, number of H samples holding it}
};

struct exchange_swap {
    int a, b, k;  // D rows (1-based, a in H), column (1-based)
};

struct exchange_counts {
    long whole = 0, one = 0, two = 0, three = 0, sum = 0;
};

exchange_counts count_h(const exchange_table &t);

// The swaps that meet the targets, found by a deterministic greedy search;
// they are applied to t.d as they are chosen.  Stops short where no swap
// helps; the caller reports what is left.
std::vector<exchange_swap> exchange_into_h(exchange_table &t, const exchange_targets &want);

}  // namespace datagen::dh

#endif
