// Local search over the grid values of sample set D that are not fixed by a
// stated fact: it moves them (one value to another level, or two values of
// one column swapped) to bring the column, row and whole-set counts of D,
// E, F, G and H to their stated values, while keeping the facts the earlier
// construction met (levels used, bounds reached, distances between samples,
// the groups and the rows that resemble sample 544).
#ifndef KRIGEVAL_DATAGEN_SETS_D_TO_H_SEARCH_H
#define KRIGEVAL_DATAGEN_SETS_D_TO_H_SEARCH_H

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace datagen::dh {

// The annealing rule of the set searches: a move that brings the cost to
// nc is kept when it lowers the cost, or by the chance exp((cost - nc) /
// temp) drawn from r; the cost becomes nc where it is kept.
template <typename Rng>
bool annealing_keeps(double &cost, double nc, double temp, Rng &r)
{
    if (nc <= cost || r.uniform() < std::exp((cost - nc) / temp)) {
        cost = nc;
        return true;
    }
    return false;
}

// m: D's values in thousandths (544 rows); frozen: cells the search leaves
// alone; rows: the row maps of E, F, G and H into D (1-based D numbers).
// far_cols / far_rows: points (values at the columns far_cols, 0-based)
// from which every sample of D must stay at least 0.85 away in one of
// those columns.  far_scales: correlation scales under which every sample
// of E keeps a distance sum of at least far_min from the design at the
// normalised value 10 in every position (empty: no such bound).  Returns
// the weighted count of facts still unmet.
double search_d_values(std::vector<std::array<long, 124>> &m, const std::vector<std::array<bool, 124>> &frozen,
                       const std::map<char, std::vector<int>> &rows, const std::vector<int> &far_cols,
                       const std::vector<std::vector<long>> &far_rows, const std::vector<double> &far_scales,
                       double far_min, std::uint64_t seed, long iterations);

}  // namespace datagen::dh

#endif
