// Stated values to the bit through the last terms of their chains.
//
// Each stated value is a chain of rounded additions whose running sum
// passes through binades of different spacings.  A move of a weight early
// in the order shifts the running sum before the last terms by whole
// spacings of the coarsest binade it passes through on the way, so that
// where the last terms take the value down into a finer binade, the early
// weights reach only every second or fourth value there: which residue
// comes out is decided by the roundings of the last terms alone.  A search
// over all weights at once then ends a spacing short, however long it
// runs, whenever the weights near the end sit where some value's residue
// is wrong; no move of early weights mends that, and a move of a late
// weight that mends it breaks the residue of other values.
//
// So the search is split where the last `late` adjustable weights begin.
// First the late weights alone: single and paired moves of each, and
// every combination of small moves of the finest of them, are measured by
// whether every stated value can still come out from some shift of its
// running sum before the late terms (a whole number of the coarsest
// spacing that sum passes through over the early weights just before),
// and by how many spacings the shifts take in all; where that scan finds
// few, walks over all the late weights at once look for more.  Then, from
// the late moves of least total shift, the early weights take each running
// sum to its shift and the exact sum to its value (the tail and table
// searches of models_39_55_m3947.h, on the early weights only).  The first
// late move after which everything holds is kept.
#ifndef KRIGEVAL_DATAGEN_MODELS_39_55_LATE_H
#define KRIGEVAL_DATAGEN_MODELS_39_55_LATE_H

#include <cstdint>
#include <string>
#include <vector>

#include "models_19_22_bits.h"

namespace datagen::m3955 {

struct late_options {
    int late = 12;                // adjustable weights nearest the end that move first
    int fine = 4;                 // of them, the finest, whose small moves are combined in full
    long fine_combinations = 600000;  // at most this many combinations of those
    int reach = 40;               // shifts of a running sum tried each way (its own spacings)
    int early_window = 4;         // adjustable weights before the late ones whose spacing a shift is measured in
    int walks = 64;               // walks over every late weight at once, when the scan finds too few
    long walk_steps = 50000;      // steps of each (short: a walk stuck with a value out of reach rarely leaves)
    int candidates = 10;          // late moves handed to the early search, least shift first
    long trials = 400000;         // trials of each tail search of the early weights
    int turns = 2;                // tail and table searches after the first, per late move
    std::uint64_t seed = 1;
};

// How many spacings each stated value's running sum before `first` must
// be shifted by so that the terms from `first` on (as they are in w) take
// it to its stated value exactly; -1 where no shift within `reach` does.
// The spacing is the coarsest that the running sum passes through from
// term `from` up to `first`: the unit by which moves of those terms shift
// it.  (The running sums up to `first` are taken from `start`.)
std::vector<int> late_shifts(const bit_problem &bp, const std::vector<double> &start, int from, int first,
                             const std::vector<double> &w, int reach);

// The distance left (bit_distance; 0: everything holds); w changes only
// when everything holds.
double late_reach_bits(const bit_problem &bp, std::vector<double> &w, const late_options &opt, std::vector<std::string> &report);

}  // namespace datagen::m3955

#endif
