// Values stated to the bit by the weights nearest the end of the order.
//
// Each stated value is the last of a chain of rounded additions, and the
// weights added last move it through few roundings: with the partial sums
// of every stated value up to the first of them computed once, a trial
// move of those weights costs a few hundred operations, so that many
// trials can be afforded.  The moves come from a lattice: whole units of
// the last digits of the tail weights, embedded with their effect on each
// stated value (in units of the spacing of the running sum before its last
// term) and on the exact sum of the weights; the reduced basis gives moves
// that change every value by less than a spacing (each a new draw of the
// roundings) and, by the embedded target, the move that takes the values
// nearest to what they should be.  Trials of one to three of these moves
// are kept while the distance of the stated values falls (or stays), every
// window of bit_problem held.  Then the exact sum is taken to its stated
// value by single and paired unit moves of small weights early in the
// order, each kept only if every stated value still comes out.
#ifndef KRIGEVAL_DATAGEN_MODELS_39_55_M3947_H
#define KRIGEVAL_DATAGEN_MODELS_39_55_M3947_H

#include <cstdint>
#include <string>
#include <vector>

#include "models_19_22_bits.h"

namespace datagen::m3955 {

struct tail_options {
    int tail = 64;                // adjustable weights nearest the end that move first
    long trials = 1500000;        // trial moves of the tail (a count, not a time)
    int rounds = 6;               // lattices, each from the errors left
    double least = 0.25;          // tail and early weights of at least this magnitude ...
    double most = 10;             // ... and below this one
    int early = 80;               // small early weights that take the exact sum
    int depth = 0;                // measure each value before its last `depth` terms (0: the value itself)
    std::uint64_t seed = 1;
    // Keep the weights where the stated values came nearer even if the
    // exact sum went farther (a later step takes it).
    bool keep_nearer = false;
};

// The distance left (bit_distance; 0: everything holds).  The weights
// change only where the distance falls.
double tail_bits(const bit_problem &bp, std::vector<double> &w, const tail_options &opt, std::vector<std::string> &report);

// The stated values to the bit, then the exact sum of the weights, by
// whole units of the last digits chosen from a table of what each move
// does.  A value stated to the bit is a chain of rounded additions: a move
// of one weight changes its term and, only where the rounding of the
// running sum there changes, every running sum after it, which is then
// followed to the end.  Where the running sums lie in a higher binade than
// the value, a changed rounding moves the value by two, four or more units
// in its last place, and only the few weights near the end move it by
// less, so that the moves that reach some values are rare.  Every move of
// each adjustable weight below `most` in magnitude, far enough each way for
// a few roundings to change, is measured exactly against every stated
// value (the change in units in its last place) and against the exact sum
// (in units of 2^-54).  Pairs, triples and quadruples whose changes add up
// to the errors are found by lookups of the changes (the changes of moves
// far apart in the order add up nearly exactly).  The errors are weighed by
// how rarely a move reaches each value.  Every move is checked on the
// weights themselves: kept only where the weighed errors fall (for the
// exact sum: where it comes nearer with every stated value held), no window
// goes farther out and the weights stay distinct.
struct table_options {
    int reach = 48;               // units tried each way per weight, at least ...
    int reach_most = 600;         // ... and at most
    double flips = 3;             // ... as far as this many spacings of the running sums
    double least = 0.25;          // weights of at least this magnitude ...
    double most = 100;            // ... and below this one move
    int rounds = 40;              // tables built, each after the moves kept
    int firsts = 300;             // first moves of a triple tried per value off
    int quiet_pairs = 2000;       // moves of least change paired as the end of a quadruple
    bool weigh = true;            // errors weighed by how rarely moves reach each value
};

// The distance left (bit_distance; 0: everything holds).  The weights
// change only where the distance falls or the stated values came nearer.
double table_bits(const bit_problem &bp, std::vector<double> &w, const table_options &opt, std::vector<std::string> &report);

// The stated values that the fine weights hardly move (a unit of the last
// digit of every adjustable weight below 10 in magnitude changes them by
// less than a tenth of a unit in their last place, as at an input far from
// every sample) taken to the bit first, by the adjustable weights from 1 up
// to 100 in magnitude: a weight that moves them most goes up or down by a
// few units and a partner of the same unit, which moves them least, the
// other way, so that the exact sum stays where it is (up to the weights'
// own rounding); a move is kept where these
// values come nearer, no window goes farther out and the weights stay
// distinct.  The other stated values are left to the steps that follow.
// Returns how far these values are left off (units in their last place).
double weak_values_bits(const bit_problem &bp, std::vector<double> &w, std::vector<std::string> &report);

// Weights near the end of the order chosen so that every stated value
// can come out at all.  The terms after the last free weight before it
// (stated weights, and the one chosen) decide which values the running sum
// there can reach: each is a double of the spacing of its binade, and
// where that spacing is coarser than the value's, only every second or
// fourth value near the stated one comes out, by the last bits of those
// terms.  Small weights there move their terms by a fraction of a spacing
// per unit of their last digit; so their values are drawn (a bounded
// number of tries, deterministic) until, for every stated value, some
// double of the running sum before these terms is taken to it exactly.
struct pin_chain {
    std::vector<double> c;   // coefficients of the terms after the free level, in order (1: the weights themselves)
    double want = 0;
};

// `tail_w` holds the weights of those terms; the ones at `pins` are
// chosen (the starts first, then draws within a fifth of them, same
// signs).  Returns whether a try served (tail_w then holds it).
bool pin_weights(const std::vector<pin_chain> &chains, std::vector<double> &tail_w, const std::vector<int> &pins,
                 const std::vector<double> &starts, int tries, std::uint64_t seed);

}  // namespace datagen::m3955

#endif
