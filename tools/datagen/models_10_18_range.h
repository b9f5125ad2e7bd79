// Weights of models 10 to 18 whose values at the samples must lie in a
// stated range: the least change of the shaped weights that keeps the
// stated and ranked weights, keeps every free weight within its band of
// magnitude (first with any sign, then with the stated numbers of signs),
// keeps the latent values at the samples inside the range and meets the
// linear equalities (zero sums, values at designs and held samples).
#ifndef KRIGEVAL_DATAGEN_MODELS_10_18_RANGE_H
#define KRIGEVAL_DATAGEN_MODELS_10_18_RANGE_H

#include <Eigen/Dense>

#include <limits>
#include <string>
#include <vector>

namespace datagen::models_10_18 {

struct range_problem {
    Eigen::MatrixXd R;                 // correlations among the samples
    Eigen::VectorXd trend;             // latent trend at every sample
    std::vector<char> fixed;           // weights held at their values in w
    std::vector<double> lo, hi;        // band of magnitude of each free weight
    int positive = 0;                  // stated number of positive weights
    std::vector<Eigen::VectorXd> eq_a; // equalities eq_a' w = eq_b
    std::vector<double> eq_b;
    std::vector<Eigen::VectorXd> win_a;  // windows win_lo <= win_a' w <= win_hi
    std::vector<double> win_lo, win_hi;
    std::vector<double> y_lo, y_hi;    // latent bounds at every sample
    // Extra one-sided rows on the signed free weights: the sum of the free
    // positive weights at most pos_cap (0: none), likewise for the negative.
    double pos_cap = 0, neg_cap = 0;
    // With the signs held: the sums of all positive and of all negative
    // weights (the held ones included) equal to these (NaN: free).
    double pos_sum = std::numeric_limits<double>::quiet_NaN(), neg_sum = std::numeric_limits<double>::quiet_NaN();
    // Sums of magnitudes over groups of samples, lo <= sum |w(i)| <= hi
    // (with the signs held).
    struct group { std::vector<char> member; double lo, hi; };
    std::vector<group> groups;
    // Rounds in which the weights pressing hardest towards zero change
    // sign (at most sign_flips of each sign) while the nearest point leaves
    // a condition unmet (0: the signs of the first are kept).
    int sign_rounds = 0, sign_flips = 10;
    int iterations = 6000;
    double rho = 2.0;  // penalty of the splitting method
};

// Returns the weights; report gets the worst violations reached.
std::vector<double> weights_in_range(const range_problem &p, std::vector<double> w, std::vector<std::string> &report);

}  // namespace datagen::models_10_18

#endif
