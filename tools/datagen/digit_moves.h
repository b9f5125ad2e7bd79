// Whole moves of the last digits of many weights at once, chosen by a
// closest-vector search, that bring the outputs a last-digit walk aims at
// near their stated values while its windows and the exact sum hold.
//
// A walk that takes one pair of moves at a time stalls where every pair
// moves some output away by more than it brings another in: one unit of a
// weight's last digit moves a value by up to some tens of units in its last
// place.  The moves' effects on the sums are linear, so the moves that
// bring every output within a unit or so of its stated value are the
// points of a lattice near a target, found together.  The library's
// roundings then leave each output a few units off, which the walks take
// in from there.
#ifndef KRIGEVAL_DATAGEN_DIGIT_MOVES_H
#define KRIGEVAL_DATAGEN_DIGIT_MOVES_H

#include <string>
#include <vector>

#include "models_19_22_bits.h"

namespace datagen {

struct digit_moves_options {
    double reach = 1.0;      // an output counts as near within this many units in its last place
    double window_moves = 20; // windows that this many unit moves could cross are conditions
    int block = 20;           // block of the reduction
    int beam = 64;            // branches of the last nearest-plane round
    int keep = 8;             // candidates returned at most
};

struct digit_candidate {
    std::vector<double> w;
    double distance = 0;      // units in the last place the outputs are off, in all, and 1e6 per window broken
    long long moved = 0;      // the largest move, in units
};

// Candidates from w by moves of the weights in `movable` (each by whole
// units of its last digit), the nearest first (outputs in the library's
// arithmetic, windows; the running sum is left to the walks);
// the report says what the search found.
std::vector<digit_candidate> digit_moves(const bit_problem &bp, const std::vector<double> &w, const std::vector<int> &movable,
                                         const digit_moves_options &opt, std::string &report);

}  // namespace datagen

#endif
