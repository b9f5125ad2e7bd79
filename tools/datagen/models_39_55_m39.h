// Values at the samples of a plain-output model over sample set H brought
// close to their grid values by the least largest error, with linear facts
// of the weights and the values at given inputs kept.
//
// After the lattice and the settle the values lie within the grid
// tolerance or a little beyond it.  The free weights w_F may move along
// the directions K that keep the rows A' w_F (the weight sum, the sum of
// the magnitudes with the signs held, the correlations at the inputs whose
// values are stated); the values then move by B t with B = R_F K.  The
// errors left, r = e + B t, are those with N' r = N' e, N a basis of the
// values that B cannot reach (a few dozen directions when n_s is a little
// larger than the free weights): the least largest r is found in that
// small space by Lawson's reweighted least norm, and t from r by one
// least-squares solve.  The free weights are rounded to 15 significant
// digits and the step repeats against the library's own arithmetic, the
// best rounding kept.
#ifndef KRIGEVAL_DATAGEN_MODELS_39_55_M39_H
#define KRIGEVAL_DATAGEN_MODELS_39_55_M39_H

#include <map>
#include <string>
#include <vector>

#include "models_19_22_bits.h"
#include "record.h"

namespace datagen::m3955 {

struct least_largest_problem {
    model_record model;                       // plain output, with the weights to move
    double inv_step = 1e6;                    // grid: whole multiples of 1 / inv_step
    double aim = 1e-12;                       // stop once every value is this close
    std::map<int, double> fixed;              // weights that do not move (0-based)
    std::map<int, double> target;             // values aimed at instead of the nearest grid value (0-based)
    std::vector<std::vector<double>> keep;    // inputs whose values must not move
    std::vector<std::vector<double>> rows;    // linear forms of all n_s weights that must not change
    int outer = 6;                            // rounds against the rounded weights
    int rounds = 400;                         // reweighting rounds per outer round
};

// The moved weights (the free ones rounded to 15 significant digits), or
// the given ones when no rounding lowers the largest error.  `largest` is
// the largest distance left from the targets.
std::vector<double> least_largest_grid(const least_largest_problem &p, double &largest, std::vector<std::string> &report);

// The stated values to the bit and the exact sum of the weights by whole
// units of the last digits of the adjustable weights of `bp`
// (models_19_22_bits.h), no window left farther out than it was: first the
// least-norm change that removes the errors, rounded to whole units
// (repeated while it helps); then single and paired unit moves of the
// finest weights, for the stated values alone and, once they all hold, for
// the exact sum with every stated value kept.  The weights come back as
// they were when the distance did not fall.  Returns the distance left
// (0: everything holds).
double finish_bits(const bit_problem &bp, std::vector<double> &w, std::vector<std::string> &report);

// The stated values and the exact sum nearer by one lattice step: whole
// moves k of the last digits of the finest adjustable weights with
// sum_j k_j c_oj u_j close to the error of every stated value o (in units
// in its last place) and sum_j k_j u_j close to the error of the sum, found
// by LLL reduction of the embedded closest-vector problem; the candidate of
// least distance is kept when it lowers the distance with every window
// held.  Returns the distance left.
double lattice_bits(const bit_problem &bp, std::vector<double> &w, std::vector<std::string> &report);

}  // namespace datagen::m3955

#endif
