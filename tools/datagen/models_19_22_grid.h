// Values at the samples on a decimal grid for a constant-trend model whose
// weights have a stated shape (signs, magnitude classes, extremes).
//
// With all values on the grid, y = step * n for an integer vector n, the
// weights are w(n) = R^-1 (step n - trend): a lattice in weight space.  A
// whole-step rounding of the values the shape vector w0 gives moves the
// weights by R^-1 times the rounding, which for these sets is far beyond
// the margins of the shape.  Instead the integer vector is chosen in weight
// space:
//   1. the lattice, measured by |D (w - w0)| (D: one over each weight's
//      margin to the nearest edge of its class), is LLL-reduced and the
//      nearest point to w0 found by nearest-plane rounding;
//   2. the linear conditions (stated weights, sums, values at other
//      inputs), scaled by one over their tolerances, are appended to the
//      reduced basis; a second reduction and nearest-plane rounding finds
//      an integer combination of the reduced vectors that meets them while
//      the weights stay near w0;
//   3. greedy moves along the short vectors of the second reduction lower
//      the excess of any weight outside its interval while the conditions
//      stay within tolerance; weights still outside are held closer (their
//      margins cut) and steps 2 and 3 are taken again;
//   4. the weights are solved in long double and what is left of the
//      conditions is absorbed by the least change of the weights in the
//      values at the samples (|R dw| least).
// Options (all off by default): a second coordinate per free sample that
// measures how far its value moves from a target v0, so that the values
// stay where they should; a window on the free values that the greedy
// moves refuse to leave; tolerances of the conditions set by what their
// residual costs in the values (a condition off by r is absorbed by the
// least change of the values, of size r / |R^-1 a|); and the second
// reduction aimed at the shape vector and the value targets themselves
// rather than at the point of the first reduction.
// Deterministic; safe to call from several threads.
#ifndef KRIGEVAL_DATAGEN_MODELS_19_22_GRID_H
#define KRIGEVAL_DATAGEN_MODELS_19_22_GRID_H

#include <Eigen/Dense>

#include <cstdio>
#include <string>
#include <vector>

namespace datagen::m1922 {

// a . w = b, wanted within tol by the lattice (the last part is absorbed).
struct linear_row {
    std::vector<double> a;
    double b = 0, tol = 0;
    std::string what;
};

struct grid_problem {
    Eigen::MatrixXd R;            // correlations among the samples
    double trend = 0;             // constant trend
    double step = 0.01;           // grid of the values at the samples
    std::vector<double> w0;       // shape vector
    std::vector<double> margin;   // how far each weight may move (> 0)
    std::vector<double> lo, hi;   // where each weight must end (empty: w0 -+ margin)
    std::vector<int> held;        // samples whose grid value is held
    std::vector<long long> held_n;  // their values, in steps
    std::vector<linear_row> rows; // conditions on the weights
    int rounds = 2;               // more rounds of steps 2 and 3 while weights end outside
    double delta = 0.99;          // LLL parameter of the first reduction
    double greedy_slack = 0.9;    // how far the greedy moves may take the conditions, in tolerances
    // Value coordinates (v0 empty: none; otherwise lo and hi must be given).
    std::vector<double> v0;       // where each value should stay near
    double vmargin = 1.0;         // a value move of this size counts like a full weight margin
    // Window of the free values, in steps, kept by the greedy moves.
    bool window = false;
    long long n_lo = 0, n_hi = 0;
    double value_budget = 0;      // > 0: each row's tolerance is what moves the values by this much
    bool aim_shape = false;       // the second reduction aims at the shape vector (and v0)
    int greedy_sweeps = 8;        // sweeps of the greedy moves (0: none)
    // With a window: free values that a round leaves outside it become
    // conditions (their value at the nearest edge of the window) and the
    // second reduction is taken again, up to `rounds` more times, instead
    // of holding weights closer.
    bool window_rows = false;
    // The greedy moves refuse a move that takes the weights farther outside
    // their intervals, whatever it gains in the values' window: a value
    // outside is then left to the window's conditions (window_rows) rather
    // than bought with weights pushed out of their classes.
    bool greedy_keeps_weights = false;
    std::string label = "grid";   // how the report lines start
};

struct grid_result {
    std::vector<long long> n;     // values at the samples, in steps
    std::vector<double> w;        // weights (before rounding to 15 digits)
    int beyond_margin = 0;        // weights that moved farther than their margin
    double worst_share = 0;       // largest move over margin
    double worst_row = 0;         // largest condition residual over its tolerance (before absorbing)
};

grid_result solve_grid(const grid_problem &p, std::vector<std::string> &report);

// A report line from a printf format and its arguments.
template <typename... A>
std::string format(const char *f, A... a)
{
    char line[300];
    std::snprintf(line, sizeof line, f, a...);
    return line;
}

// Nearest-plane rounding of t in the lattice spanned by the rows of B:
// integer coordinates in that basis.
Eigen::VectorXd nearest_plane(const Eigen::MatrixXd &B, const Eigen::VectorXd &t);

}  // namespace datagen::m1922

#endif
