// The last-digit settle of model 22 (h_models::settle_last_digits, same
// problem, same moves, same decisions, the same weights bit for bit), made
// fast for its many outputs: model 22 holds every one of its 514 samples
// within its grid tolerance while the last digits move, so each trial
// weight is judged on some 530 outputs of 515 terms.
//
// Two things make a trial cheap without changing its outcome.  The terms
// and the running values of the library's sum are kept for the current
// weights, so a trial that moves the weights from index m on is summed
// from the running value before m, with the unchanged terms as they are.
// And a trial is given up as soon as the conditions it breaks already
// outweigh the best measure (the measure is the unmet conditions' weight
// times 1e6 plus the errors, all non-negative, so it can only grow): the
// outputs are tried in the order of how recently they broke a trial, and
// a trial that holds them all is measured in full, in the original order
// of the terms of the measure.
//
// Only what model 22 uses is here: outputs with a tolerance (none to the
// bit) and the exact sum; any other problem goes to the shared settle.
#ifndef KRIGEVAL_DATAGEN_MODELS_19_22_M22_SETTLE_H
#define KRIGEVAL_DATAGEN_MODELS_19_22_M22_SETTLE_H

#include <string>
#include <vector>

#include "models_23_38_settle.h"

namespace datagen::m22 {

// `known`: per output (in order, as far as it goes), the correlations of
// its input with the first samples as the library forms them, or empty.
std::vector<double> settle_last_digits(const h_models::settle_problem &p, std::vector<std::string> &report,
                                       const std::vector<std::vector<double>> *known = nullptr);

}  // namespace datagen::m22

#endif
