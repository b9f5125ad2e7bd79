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

// Brings the double sums of D and of G, each added value by value in the
// table's storage order (column by column, a column's samples in the set's
// own order) from 0.0, to the doubles target_d and target_g.  Each addition
// rounds to the spacing of the binade the partial sum is in, so which value
// a column holds in which sample decides those sums in their last bits;
// the exact sums in thousandths are part of the facts kept.  The pass moves
// free grid values by single steps (two opposite steps in one column or in
// one row, or two values of a column swapped) and keeps a move only when no
// part of the search's cost grows, no distance between two samples falls
// below what a set asks of it, and the per-level counts of H's spread
// samples and the levels used by H's later samples stay as they are.  Only
// the columns marked in movable are touched.  Sums in thousandths that are
// off are mended first, by swaps among all free values.  The running sums
// come next: by moves in the rows of tier 0, where a move that leaves the
// distance as it is, is kept by the chance wander (so that the walk gets
// past tables where no single move brings the sums nearer), then pairs of
// moves there; last, what is still left, by moves that bring the sums
// nearer in the rows of tier 1.  Rows of tier 2 move only for the sums in
// thousandths (a set held by many models sees as few changed samples as it
// can).  Returns the distance left, in units in the last place of D's and
// G's sums together.
long settle_running_sums(std::vector<std::array<long, 124>> &m, const std::vector<std::array<bool, 124>> &frozen,
                         const std::map<char, std::vector<int>> &rows, const std::vector<bool> &movable,
                         const std::vector<int> &tier, const std::vector<int> &far_cols,
                         const std::vector<std::vector<long>> &far_rows, const std::vector<double> &far_scales,
                         double far_min, double target_d, double target_g, double wander, std::uint64_t seed,
                         long tries);

}  // namespace datagen::dh

#endif
