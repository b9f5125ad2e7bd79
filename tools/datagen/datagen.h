// Shared pieces of krigeval-datagen: the problem tables, sample sets and
// fitted models as the generator holds them, the generic builders, and the
// builders of particular sets and models that refine them.
#ifndef KRIGEVAL_DATAGEN_H
#define KRIGEVAL_DATAGEN_H

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "facts.h"
#include "record.h"

namespace datagen {

// Mixed into every seed on this thread: zero for the first fit of a model,
// the attempt number when a model is fitted again because a fact of its own
// did not hold (see the fitting loop of the generator).
inline thread_local std::uint64_t rng_salt = 0;

// splitmix64: a small generator whose output is fixed by its seed on every
// platform (the standard distributions are not).
struct rng {
    std::uint64_t state;
    explicit rng(std::uint64_t seed) : state(seed ^ (rng_salt * 0xD1B54A32D192ED03ull)) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    double normal()
    {
        double u1 = uniform(), u2 = uniform();
        if (u1 < 1e-300) u1 = 1e-300;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
};

// Shortest decimal that reads back to the same double.
std::string shortest(double v);
// A value of a grid given in thousandths, as the double nearest to it.
double thousandths(long m);
long to_thousandths(double v);

struct problem_tables {
    double xl[124], xu[124], gu[68], aaaa[124];
    std::int32_t uuuu[91], eeee[96], ssss2[84], rrrr[44];
};

problem_tables load_problem();
// The index-map entry of every position of an input vector: the design
// variable (positive) or the reference value taken (negative).
std::vector<int> entries_of(const problem_tables &t, const std::string &input);
// The model input that the entry builds for a design with every normalised
// value equal to d.
std::vector<double> entry_input(const problem_tables &t, const std::vector<int> &entries, double d);

struct sample_set {
    char letter = 0;
    std::string input;
    int nx = 0, ns = 0;
    std::vector<double> s;       // row-major here: s[i * nx + k]
    std::vector<int> rows_in_d;  // sets made of samples of D
    double at(int i, int k) const { return s[static_cast<std::size_t>(i) * nx + k]; }
    double &at(int i, int k) { return s[static_cast<std::size_t>(i) * nx + k]; }
};

struct set_spec {
    char letter;
    const char *input;
    int nx, ns;
};
constexpr set_spec set_specs[] = {
    {'a', "xuuuu", 91, 253}, {'b', "xeeee", 96, 188}, {'c', "xssss", 84, 812},
    {'d', "xxxxx", 124, 544}, {'e', "xxxxx", 124, 411}, {'f', "xxxxx", 124, 479},
    {'g', "xxxxx", 124, 445}, {'h', "xxxxx", 124, 514}, {'i', "xrrrr", 44, 218},
};

inline bool made_of_d(char letter) { return letter >= 'e' && letter <= 'h'; }
inline const set_spec &set_spec_of(char letter) { return set_specs[letter - 'a']; }

struct model_spec {
    int model;
    char set;
    std::string input;
    int nx, ns;
};

model_spec spec_of(int m);

struct fitted_model {
    model_spec sp;
    int uselog = 0;
    double offset = 0.0;
    std::vector<double> theta, beta, pcoef;
    std::vector<std::string> report;
};

std::vector<double> numbers_of(const fact *f, std::size_t first = 0);

// Everything built so far, and the facts it is built from.
struct context {
    std::string dir;
    problem_tables t;
    std::map<char, fact_file> set_facts;
    std::map<char, sample_set> sets;
};

// Generic builders.
sample_set build_table_set(const problem_tables &t, const set_spec &sp, const fact_file &ff);
void build_d_subsets(std::map<char, sample_set> &sets, std::map<char, fact_file> &facts);
// A model with what its fact file states of the record's scalars: its
// sizes, uselog and offset; the tables are left to the fitter.
fitted_model stated_scalars(int m, const fact_file &ff);

fitted_model fit_model(const problem_tables &t, const sample_set &st, const fact_file &ff, int m);

// Builders of particular sets, called in this order; each may use the sets
// built before it: D with E, F, G and H; then I; then C; then A and B.
void build_sets_d_to_h(context &c);
// Refines D's free values once set I's rows are written into it.
void refine_sets_d_to_h(context &c);
void build_set_i(context &c);
// Once sets C, A and B are built: one own row of I (and the rows it swaps
// values with), none of them copied into C, moved towards the upper corner
// of the box in the inputs where I's scales are large.
void reach_upper_corner_set_i(context &c);
// Then leaves one level of input 44 to the D rows alone.
void leave_level_of_input_44_set_i(context &c);
// Trades the values of samples a and b (0-based) of set I in column k where
// the builder of the set finds no fact of rows, pairs or correlations the
// worse for it; keeps the builder's table in step.  Returns whether it did.
bool trade_samples_of_set_i(context &c, int a, int b, int k);
void build_set_c(context &c);
void build_sets_a_b(context &c);
// On D's table in thousandths, once the rest of D stands: values of single
// columns traded between samples of H and the samples of D that H leaves
// out, for H's counts of values by decimal form and at the bounds of named
// columns.
void settle_h_by_exchange(const context &c, std::vector<std::array<long, 124>> &m);
void clear_lacking_levels_of_c_from_h(context &c, std::vector<std::array<long, 124>> &m);

// The cells of D (544 rows) that its build fixes; empty before the build.
const std::vector<std::array<bool, 124>> &cells_fixed_by_d_build();
// Once every set is built: G's levels of input 113 and the lower bounds of
// its late samples, by exchanges within rows and trades between rows of D,
// and then D's and G's running sums brought back; E to H follow D.
void settle_g_counts_last(context &c);
// E to H take their samples' values from the rows of D they are made of
// (a set not yet built is passed over).
void sets_follow_d(context &c);
// D's table (544 rows in thousandths) written into D, E to H following.
void store_table_of_d(context &c, const std::vector<std::array<long, 124>> &m);

// Fitters of particular models; model m is fitted by the one for its range.
fitted_model fit_models_1_2(const context &c, int m, const fact_file &ff);
fitted_model fit_models_3_6(const context &c, int m, const fact_file &ff);
fitted_model fit_models_7_9(const context &c, int m, const fact_file &ff);
fitted_model fit_models_10_18(const context &c, int m, const fact_file &ff);
fitted_model fit_models_19_22(const context &c, int m, const fact_file &ff);
fitted_model fit_models_23_38(const context &c, int m, const fact_file &ff);
fitted_model fit_models_39_55(const context &c, int m, const fact_file &ff);
fitted_model fit_models_56_68(const context &c, int m, const fact_file &ff);

// The scales the facts state for a model: theta_all and single theta
// elements; `given` marks them, the others are left at 0.
void stated_scales(const fact_file &ff, int nx, std::vector<double> &theta, std::vector<bool> &given);

// Correlations among the samples of a set under the given scales.
Eigen::MatrixXd correlation_matrix(const sample_set &st, const std::vector<double> &theta);

// Weights with which the model (its theta, beta, uselog and offset) gives
// the raw values `outputs` at its samples, rounded to 15 significant digits.
std::vector<double> weights_for_outputs(const sample_set &st, const fitted_model &fm,
                                        const std::vector<double> &outputs);

// The weights of a lattice fit, unless the fit left weights at zero (it
// found no usable lattice point): then the weights that reproduce the
// smooth targets, with a line in the report.
std::vector<double> usable_weights(const std::vector<double> &fitted, const sample_set &st, const fitted_model &fm,
                                   const std::vector<double> &targets, std::vector<std::string> &report);

// The record the library builds for a fitted model over its sample set.
model_record record_of(const context &c, const fitted_model &fm);

// Writers of the generated sources.
void write_set(const std::string &dir, const sample_set &st);
void write_model(const std::string &dir, const fitted_model &fm);

}  // namespace datagen

#endif
