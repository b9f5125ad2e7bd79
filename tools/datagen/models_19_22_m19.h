// Model 19's weights with every value at the samples on its two-decimal
// grid, its stated weights, its outputs at the uniform designs and its
// balanced total.
//
// The grid values are chosen by the solver of models_19_22_grid.h (a lattice
// in weight space, reduced in the measure of how far each weight may move
// inside its magnitude class) with its options on: every free sample has a
// second coordinate that measures how far its value moves from where the
// shaped weights put it, so that the values stay well inside their stated
// range, and the greedy moves refuse a value outside its window.  The
// tolerances of the conditions are set by what their residual costs in the
// values: a condition off by r is absorbed by the least change of the
// values, whose size is r over the norm of the condition mapped into value
// space.
//
// After the lattice, the weights are rounded to 15 digits; the least-largest-
// error stage (models_23_38_minimax.h) takes the values the last part of the
// way onto the grid while it keeps the total and the design outputs, and the
// last-digit walk (models_19_22_bits.h) makes the design outputs and the two
// off-grid sample values come out to the bit with every other sample inside
// its window and the total below its bound.
//
// KRIGEVAL_M19_SAVE=<file> saves the lattice problem (save/load below), so
// that the solver can be worked on alone.
#ifndef KRIGEVAL_DATAGEN_MODELS_19_22_M19_H
#define KRIGEVAL_DATAGEN_MODELS_19_22_M19_H

#include <Eigen/Dense>

#include <map>
#include <string>
#include <vector>

#include "models_19_22_grid.h"
#include "datagen.h"
#include "record.h"

namespace datagen::m19 {

// The lattice problem to a file and back (for work on the solver alone).
void save(const m1922::grid_problem &p, const char *path);
m1922::grid_problem load(const char *path);

// The final stages on the record with the lattice's weights: least largest
// error onto the grid, then the last digits.
struct finish_problem {
    model_record model;                         // with the lattice's weights, rounded
    std::map<int, double> fixed;                // stated weights (0-based)
    std::map<int, double> stated;               // sample values stated (0-based), to the bit when `bits`
    std::map<int, bool> bits;                   // which stated sample values hold to the bit
    std::vector<std::pair<std::vector<double>, double>> designs;  // inputs and their values, to the bit
    double tol = 3e-12;                         // window of every sample value
    double sum_tol = 2e-13;                     // bound on the exact total
};

std::vector<double> finish(const finish_problem &p, rng &r, std::vector<std::string> &report);

}  // namespace datagen::m19

#endif
