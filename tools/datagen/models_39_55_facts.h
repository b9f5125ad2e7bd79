// The stated facts of models 39 to 55 (all over sample set H) that the
// fitter aims at and the checks assert: per model a row of counts,
// extremes, sums and output forms.  Sample indices and inputs are 1-based;
// 0 (or a negative count) means "not stated".
#ifndef KRIGEVAL_DATAGEN_MODELS_39_55_FACTS_H
#define KRIGEVAL_DATAGEN_MODELS_39_55_FACTS_H

namespace datagen::m3955 {

// How the stated zero sum of the weights is measured.
enum class sum_kind { exact, running, both };

// The value far from every sample: the trend constant (plain), its
// exponential plus the offset (log scale), or the linear trend itself.
enum class far_kind { constant, exp_constant, linear_trend };

// Where the far-field input is taken.
enum class far_input {
    every,       // every input at far_value
    one,         // input far_k at far_value, the others at the centre design
    above_upper  // every input at xu(k) + far_value
};

struct model_facts {
    int model;
    bool linear;
    // Weights.
    int neg, pos;                  // counts of negative and positive weights
    int argmin, argmax, argminabs; // samples of the extremes
    double sum_tol;                // |sum of the weights| bound
    sum_kind sum_how;
    double orth_rel;               // linear trend: |sum_i w_i s(i,k)| <= orth_rel * sum_i |w_i s(i,k)|
    double orth_abs;               // ... and <= orth_abs (0: not stated)
    // Scales.
    int theta_distinct;
    int theta_floor;               // scales on 0.001 / w(k)^1.9 (rounded), -1 unstated
    int theta_argmin, theta_argmax;
    // Slopes (linear trend): counts of signs, extremes.
    int slope_neg, slope_pos, slope_argmin, slope_argmax;
    // Far field.
    far_kind far;
    far_input far_at;
    int far_k;
    double far_value;
    // Values at the samples: within grid_tol of a multiple of grid_step
    // (grid_step 0: no form stated).
    double grid_step, grid_tol;
};

// The rows, in model order.
inline constexpr model_facts facts_table[] = {
    // m   lin   neg  pos  amin amax aminabs sum_tol  how               orth_rel orth_abs  thd  flr  tmin tmax  sn  sp  smin smax  far                        at                        k    value   step    tol
    {39, false, 264, 250, 406, 509, 0,    1e-12,  sum_kind::exact,   0, 0,       52, 77,  116, 123, 0,  0,  0,   0,   far_kind::constant,     far_input::every,         0,   1000,   1e-6,  2e-12},
    {40, false, 268, 246, 401, 514, 130,  1e-10,  sum_kind::running, 0, 0,       38, -1,  116, 79,  0,  0,  0,   0,   far_kind::constant,     far_input::every,         0,   1e6,    0,     0},
    {41, false, 266, 248, 513, 514, 263,  1e-13,  sum_kind::exact,   0, 0,       63, 65,  117, 116, 0,  0,  0,   0,   far_kind::exp_constant, far_input::above_upper,   0,   10,     0,     0},
    {42, true,  254, 260, 514, 512, 0,    1e-12,  sum_kind::exact,   1e-14, 1e-12, 67, 63, 116, 37,  71, 53, 37,  7,   far_kind::linear_trend, far_input::every,         0,   1000,   0,     0},
    {43, false, 259, 255, 21,  471, 69,   1e-12,  sum_kind::exact,   0, 0,       -1, 72,  113, 37,  0,  0,  0,   0,   far_kind::exp_constant, far_input::every,         0,   1e6,    0,     0},
    {44, true,  253, 261, 21,  512, 0,    1e-13,  sum_kind::exact,   1e-14, 1e-12, 22, 108, 116, 37,  70, 54, 37,  22,  far_kind::linear_trend, far_input::every,         0,   1000,   0.001, 1e-8},
    {45, true,  263, 251, 512, 465, 0,    1e-12,  sum_kind::exact,   2e-15, 0,   35, 95,  117, 123, 71, 53, 40,  123, far_kind::linear_trend, far_input::every,         0,   1000,   0,     0},
    {46, false, 253, 261, 514, 461, 103,  2e-12,  sum_kind::running, 0, 0,       34, -1,  116, 112, 0,  0,  0,   0,   far_kind::constant,     far_input::every,         0,   1e6,    0,     0},
    {47, false, 250, 264, 21,  17,  0,    2e-13,  sum_kind::running, 0, 0,       62, -1,  10,  122, 0,  0,  0,   0,   far_kind::exp_constant, far_input::every,         0,   1e6,    0,     0},
    {48, false, 264, 250, 339, 357, 0,    1e-10,  sum_kind::exact,   0, 0,       34, -1,  116, 112, 0,  0,  0,   0,   far_kind::constant,     far_input::every,         0,   -1000,  0,     0},
    {49, false, 254, 260, 21,  494, 56,   1e-12,  sum_kind::exact,   0, 0,       63, 64,  10,  122, 0,  0,  0,   0,   far_kind::exp_constant, far_input::every,         0,   1e6,    0,     0},
    {50, false, 269, 245, 491, 467, 236,  2e-10,  sum_kind::exact,   0, 0,       42, 87,  116, 112, 0,  0,  0,   0,   far_kind::constant,     far_input::one,           112, 1000,   0,     0},
    {51, false, 256, 258, 21,  11,  88,   3e-13,  sum_kind::both,    0, 0,       65, 62,  10,  122, 0,  0,  0,   0,   far_kind::exp_constant, far_input::every,         0,   1e6,    1e-6,  2e-11},
    {52, false, 259, 255, 375, 428, 0,    1e-10,  sum_kind::running, 0, 0,       40, 90,  116, 112, 0,  0,  0,   0,   far_kind::constant,     far_input::every,         0,   100,    0,     0},
    {53, false, 270, 244, 512, 17,  0,    1e-13,  sum_kind::exact,   0, 0,       60, 69,  117, 123, 0,  0,  0,   0,   far_kind::exp_constant, far_input::every,         0,   1000,   1e-6,  1e-11},
    {54, true,  265, 249, 387, 63,  188,  1e-10,  sum_kind::exact,   0, 1e-9,    16, -1,  116, 79,  61, 63, 79,  6,   far_kind::linear_trend, far_input::one,           79,  100,    0,     0},
    {55, false, 262, 252, 354, 21,  367,  2e-14,  sum_kind::both,    0, 0,       58, 71,  117, 122, 0,  0,  0,   0,   far_kind::exp_constant, far_input::every,         0,   100,    0,     0},
};

inline const model_facts &facts_of(int m) { return facts_table[m - 39]; }

}  // namespace datagen::m3955

#endif
