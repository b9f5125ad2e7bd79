// Weights of the models over sample set I whose values at the samples lie
// on a decimal grid: the directly chosen weights give the shape, the values
// they give at the samples are the targets that the lattice moves onto the
// grid while the stated weights, sums and outputs hold.
#ifndef KRIGEVAL_DATAGEN_MODELS_56_68_GRID_H
#define KRIGEVAL_DATAGEN_MODELS_56_68_GRID_H

#include <string>
#include <vector>

#include "datagen.h"
#include "models_56_68_facts.h"

namespace datagen::models_56_68 {

// True for the models whose sample values are stated on a grid.
bool on_a_grid(int m);

// Weights near w0 (same signs, within the extremes) whose values at the
// samples meet the model's grid, stated values and ranges, with the zero
// sums of the weight facts.  w0 must meet the weight facts with margin.
std::vector<double> grid_weights(const context &c, const fitted_model &fm, const fact_file &ff, const weight_facts &f,
                                 const std::vector<double> &w0, std::vector<std::string> &report);

}  // namespace datagen::models_56_68

#endif
