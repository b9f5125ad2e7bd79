// Integer moves z whose linear conditions G z + rho all come within 1 (each
// condition measured in its own tolerance per unit move): a closest-vector
// search by lattice reduction and refined nearest planes.
#ifndef KRIGEVAL_DATAGEN_CLOSE_MOVES_H
#define KRIGEVAL_DATAGEN_CLOSE_MOVES_H

#include <Eigen/Dense>

#include <functional>
#include <vector>

namespace datagen::close_moves {

using ld = long double;
using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;

// G: one row per condition, one column per movable unit.  block: the
// largest block of the reduction (2: LLL only).  W: how many unit moves one
// tolerance of a condition is worth.  beam: how many branches of the last
// nearest-plane round are kept.  Returns the moves of the last round, the
// closest first (in the weighted metric); empty when the reduction fails.
std::vector<std::vector<long long>> search(const MatL &G, const VecL &rho, int block, ld W, int beam,
                                           const std::function<double()> &seconds, bool trace);

}  // namespace datagen::close_moves

#endif
