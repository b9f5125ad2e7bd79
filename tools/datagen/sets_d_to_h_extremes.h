// Two samples of H placed for the distance sums of the models held by H:
// sample 28 drawn towards the centre of the bounds and sample 450 out
// towards the bounds, in the inputs where those models' scales are large.
#ifndef KRIGEVAL_DATAGEN_SETS_D_TO_H_EXTREMES_H
#define KRIGEVAL_DATAGEN_SETS_D_TO_H_EXTREMES_H

#include <array>
#include <memory>
#include <vector>

#include "datagen.h"

namespace datagen {

// On D's table in thousandths, once the rest of D stands: single values of
// a column traded between H's sample 28 (or 450) and another sample of H
// of the same kind, block and memberships, so that every column of every
// set keeps its values and every sample its number of values at a bound.
// The trades are chosen by how far they bring the open scales of the two
// models within reach of their stated distance sums (a widest-margin
// problem over those scales), and kept only where every guard on D's and
// H's samples still holds.
void place_h_extremes(const context &c, std::vector<std::array<long, 124>> &m,
                      const std::vector<std::array<bool, 124>> &frozen);

// The guards of those trades, for a trade of one value made elsewhere
// between two samples of H: on a copy of D's table as it stands when made.
class h_trade_guard {
public:
    h_trade_guard(const context &c, const std::vector<std::array<long, 124>> &m);
    ~h_trade_guard();
    h_trade_guard(const h_trade_guard &) = delete;
    h_trade_guard &operator=(const h_trade_guard &) = delete;
    // The samples (0-based rows of D) of H that sample a may trade with:
    // of the same kind (with any_kind: spread or clustered), block and
    // memberships.
    std::vector<int> partners(int a, bool any_kind = false) const;
    // Whether the trade of column k between rows a and b keeps every guard
    // on D's and H's samples that held before it.
    bool keeps(int a, int b, int k);
    // Whether, with that trade, the open scales of the two models still
    // meet their stated distance sums with the margins wanted (or miss
    // them by no more than before).
    bool margins_hold(int a, int b, int k);

private:
    struct impl;
    std::unique_ptr<impl> p_;
};

}  // namespace datagen

#endif
