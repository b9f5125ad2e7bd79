// Outputs stated to the bit at a few inputs, restored after a stage that
// moved every free weight (the grid stage of model 24): two free weights
// move together by whole units of their 15th digit, and one weight of the
// finest unit takes up what that does to the exact sum of the weights,
// while every guarded output (the values at the samples) stays within its
// tolerance.
//
// A bit-exact value is the last of a chain of rounded partial sums, so a
// weight reaches it only in steps of the coarsest partial sum that follows
// it; the search therefore tries pairs of weights, the ones with the finest
// units and latest in the sample order first, in a window of whole-unit
// moves around the pair's linear solution, and evaluates every candidate in
// the library's arithmetic, passing over pairs whose linear solution would
// move the guarded outputs too far.  When no pair reaches, the last digits
// of fine weights move one at a time (kept while the outputs to the bit come
// nearer and every guard holds): such a move changes the exact outputs by
// next to nothing but draws the roundings of the running sums after it
// afresh, and the pair search follows each kept move.  The search is
// bounded by counts (pairs, windows, moves and sweeps), never by time.
#ifndef KRIGEVAL_DATAGEN_MODELS_23_38_BITS_H
#define KRIGEVAL_DATAGEN_MODELS_23_38_BITS_H

#include <map>
#include <string>
#include <vector>

#include "record.h"

namespace datagen::h_models {

struct bits_output {
    std::vector<double> x;
    double want = 0;
    double tol = 0;  // 0: the same bits; otherwise a guard within tol
};

struct bits_problem {
    model_record model;                // with the weights to settle
    std::vector<bits_output> exact;    // outputs to the bit
    std::vector<bits_output> guards;   // outputs that must stay within their tolerance
    bool sum = false;                  // the exact sum of the weights ...
    double sum_tol = 0;                // ... within this of zero
    std::map<int, double> fixed;       // weights that never move (0-based)
    int candidates = 24;               // weights tried in pairs
    int window = 12;                   // at most so many unit moves each way around the linear solution
    double disrupt = 1.2e-11;          // pairs whose solution moves a weight by more are passed over
    double redraw_unit = 1e-13;        // weights of at most this unit draw the roundings afresh ...
    int redraws = 400;                 // ... so many kept or guarded moves at most
    int sweeps = 60;                   // ... in at most so many sweeps
};

// Whether a value stated to the bit at input x can come out at all when
// only the weights up to `last_free` (0-based) move: the running sum after
// that weight lies on the grid of its unit in the last place, and the
// weights after it are held, so the value is that partial sum plus a fixed
// amount.  `nearest` gets the distance from `want` of the nearest value
// that can come out, in units in the last place of `want`.
bool tail_reaches(const model_record &m, const std::vector<double> &x, double want, int last_free, long long &nearest);

// The settled weights, or the given ones when no pair meets every
// condition; `met` says which.
std::vector<double> settle_bits(const bits_problem &p, bool &met, std::vector<std::string> &report);

}  // namespace datagen::h_models

#endif
