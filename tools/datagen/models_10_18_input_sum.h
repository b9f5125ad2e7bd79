// Model 18's largest input-weighted sum: the sum over the samples of
// pcoef(i) s(i, k), products and sum taken exactly and rounded once, brought
// to a given double at one input while every other input's sum stays below
// it in magnitude, the sums of the positive and of the negative weights stay
// exactly what they are and the latent values stated to the bit stay met.
//
// Every weight is a whole number of units of 2^-64 and every sample a whole
// number of units of 2^-53, so the exact sum at input k is a whole number of
// units of 2^-117.  The samples are the doubles nearest to thousandths:
// s = t / 1000 + e, with t whole and e the error of that rounding.  The sum
// is then q N + R in those units, with q = 2^53 / 1000, N = sum m(i) t(i)
// (m the weight in units of 2^-64) and R = sum m(i) r(i), r = e 2^53.  Moves
// of the weights by units in their last place change N by whole numbers
// (a multiple of a gcd g over the moves that keep both sign classes' sums)
// and R by at most a unit or two per unit moved, so the distance of R from
// the grid q (N + g Z) - target, up to q g / 2 = 2e13 units of 2^-117, is
// out of reach of last-place moves; the window of one rounding is 2^22
// units wide.  Hence three stages:
//   1. a least change of the weights (up to about 2e-8) along the rounding
//      errors e of the target input, that keeps the zero sums, the other
//      inputs' sums and the latent values in real arithmetic and puts R on
//      that grid;
//   2. least changes in whole units of the last place that bring the sign
//      classes' sums, the target input's sum and the latent values back,
//      then exact single moves for the two sums and pairs of moves within
//      a sign class (effects L (t(i) - t(j)) on N) for N;
//   3. the latent values to the bit by pairs of moves within a sign class
//      at samples of equal value at the target input and of equal unit,
//      which leave both sums and the target input's sum exactly as they are.
#ifndef KRIGEVAL_DATAGEN_MODELS_10_18_INPUT_SUM_H
#define KRIGEVAL_DATAGEN_MODELS_10_18_INPUT_SUM_H

#include <string>
#include <vector>

#include "datagen.h"
#include "models_10_18_bits.h"

namespace datagen::models_10_18 {

// Moves the weights not pinned so that the exactly rounded sum at input
// `input` (0-based) is `magnitude`, with the sign the sum has now, and every
// other input's is smaller in magnitude, and that input's sum added in
// sample order in double arithmetic is at most plain_bound in magnitude,
// keeping the targets met; leaves w as it was and returns false if that
// fails.
bool input_sum_search(const model_record &md, std::vector<double> &w, const std::vector<char> &pinned,
                      const std::vector<bit_target> &targets, int input, double magnitude, double plain_bound,
                      std::vector<std::string> &report);

}  // namespace datagen::models_10_18

#endif
