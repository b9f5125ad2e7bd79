// Annealing over the values of D's ten fine samples (the rows on the 0.001
// grid).  The draws of the set builder place them around one centre; this
// pass moves their free values (off the 0.05 grid or to inner levels) so
// that the counts over the fine block come out: distinct values per column,
// per row and over the whole table, the two-decimal values, the values off
// the grid per column, the distances and differing inputs between fine
// samples, where sample 21 stands, their spread, and the sums modulo 50.
#ifndef KRIGEVAL_DATAGEN_SETS_D_TO_H_FINE_H
#define KRIGEVAL_DATAGEN_SETS_D_TO_H_FINE_H

#include <array>
#include <cstdint>

namespace datagen::dh {

using fine_rows = std::array<std::array<long, 124>, 10>;
using fine_mask = std::array<std::array<bool, 124>, 10>;

// v: the fine samples in thousandths, in the order of fine_d; fixed: cells
// left as they are; sum_d and sum_h: the sums the block keeps over all ten
// samples and over the nine of set H (all but sample 13).  Returns the
// weighted count of fine-block facts still unmet.
double tune_fine_block(fine_rows &v, const fine_mask &fixed, long sum_d, long sum_h, std::uint64_t seed,
                       long iterations);

}  // namespace datagen::dh

#endif
