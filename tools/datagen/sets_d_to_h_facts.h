// Stated structure of sample set D and of the sets made of its samples
// (E, F, G, H): the lists the builder follows and the checks assert.
#ifndef KRIGEVAL_DATAGEN_SETS_D_TO_H_FACTS_H
#define KRIGEVAL_DATAGEN_SETS_D_TO_H_FACTS_H

#include <array>
#include <vector>

#include "problem/objective_coefficients.h"

namespace datagen::dh {

// D's ten fine samples (values on the 0.001 grid), in D's order.
inline const std::array<int, 10> fine_d = {4, 9, 11, 13, 17, 21, 24, 37, 53, 207};
// Per fine sample: values off the 0.05 grid, at the lower and at the upper bound.
inline const std::array<std::array<int, 3>, 10> fine_counts = {{{115, 0, 5}, {114, 5, 1}, {114, 2, 5}, {116, 6, 1},
                                                                 {117, 1, 5}, {94, 6, 1}, {114, 10, 0}, {113, 7, 2},
                                                                 {110, 10, 4}, {107, 11, 4}}};
// The only columns where fine samples sit at a bound.
inline const std::vector<int> lower_fine_vars = {2, 3, 15, 18, 19, 20, 21, 48, 52, 73, 82, 96, 117};
inline const std::vector<int> upper_fine_vars = {37, 100, 112, 122, 123};
// Columns holding one value in every fine sample.
inline const std::vector<std::vector<int>> fine_groups = {{2, 18, 19, 20}, {7, 29},  {12, 26, 84, 105},
                                                          {16, 46, 65},    {48, 73, 82}, {54, 56},
                                                          {58, 70},        {74, 75}};

// How each fine sample's values are laid out: the columns at the lower
// bound, at the upper bound and at inner grid levels (the rest lie off the
// 0.05 grid), and whether inputs 11, 54, 56, 74 and 75 share one value.
struct fine_plan {
    std::vector<int> at_lower, at_upper, inner_grid;
    bool shared_11;
};
inline const std::array<fine_plan, 10> fine_plans = {{
    {{}, {37, 100, 112, 122, 123}, {31, 61, 91, 111}, false},
    {{2, 18, 19, 20, 3}, {100}, {112, 67, 31, 61}, false},
    {{15, 21}, {37, 100, 112, 122, 123}, {31, 61, 91}, true},
    {{2, 18, 19, 20, 52, 96}, {112}, {31}, false},
    {{52}, {37, 100, 112, 122, 123}, {31}, true},
    {{2, 18, 19, 20, 21, 3}, {123}, {112, 31, 61, 91, 111, 32, 62, 92, 33, 34, 64, 94,
                                     35, 36, 66, 96, 38, 68, 98, 39, 69, 99, 41}, true},
    {{2, 18, 19, 20, 48, 73, 82, 3, 15, 52}, {}, {}, true},
    {{2, 18, 19, 20, 48, 73, 82}, {37, 112}, {31, 61}, true},
    {{2, 18, 19, 20, 48, 73, 82, 96, 117, 3}, {37, 112, 122, 123}, {}, true},
    {{2, 18, 19, 20, 48, 73, 82, 3, 15, 52, 96}, {37, 112, 100, 122}, {31, 61}, true},
}};

// Distinct values per column (levels plus the fine samples' own values).
inline const std::array<int, 124> d_distinct_per_input = {{41, 34, 36, 40, 38, 41, 41, 40, 41, 45, 40, 39, 39, 39, 35, 39, 40, 34, 34, 34, 37, 38,
                             39, 38, 41, 39, 41, 38, 41, 41, 41, 41, 41, 41, 40, 40, 35, 41, 41, 40, 41, 39, 40, 41,
                             40, 39, 40, 37, 40, 41, 41, 40, 41, 40, 40, 40, 39, 40, 39, 40, 41, 39, 40, 40, 39, 39,
                             46, 41, 39, 40, 40, 40, 37, 40, 40, 40, 41, 40, 39, 41, 40, 37, 40, 39, 40, 40, 39, 40,
                             40, 39, 41, 39, 41, 41, 41, 35, 40, 41, 39, 38, 41, 41, 40, 41, 39, 40, 40, 41, 39, 40,
                             40, 32, 46, 41, 40, 50, 45, 45, 45, 43, 44, 14, 16, 30}};

// The 40 later samples that share one value in each of 65 columns, and
// those columns; the 59 others are the columns the input subset xssss
// takes from the design.
inline const std::vector<int> group40 = {311, 364, 386, 401, 418, 424, 430, 438, 444, 449, 459, 464, 470, 474,
                                         482, 487, 489, 494, 498, 502, 506, 509, 513, 517, 521, 523, 525, 528,
                                         531, 533, 535, 536, 537, 538, 539, 540, 541, 542, 543, 544};
inline const std::vector<int> shared65 = {1,  2,  3,  6,  7,  8,  9,  10, 14, 15, 17, 18, 21, 25, 28, 29, 30,
                                          33, 34, 35, 36, 37, 38, 39, 40, 53, 54, 55, 56, 57, 58, 59, 60, 61,
                                          62, 63, 64, 65, 66, 67, 68, 78, 92, 93, 95, 96, 97, 98, 100, 103, 108,
                                          111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124};
// Nine more samples that with the 40 share one value in each of 21 columns.
inline const std::vector<int> group49_extra = {411, 478, 325, 334, 352, 372, 396, 406, 453};
inline const std::vector<int> shared21 = {14, 15, 17, 18, 21, 25, 40, 68, 78, 92, 93,
                                          95, 96, 97, 98, 100, 103, 108, 111, 112, 113};
// Columns of H named for their samples at the bounds, and those counts.
inline const std::vector<int> h_bound_columns = {10, 15, 21, 37, 63, 112, 116, 117, 122, 124};
inline const std::vector<int> h_at_lower = {37, 161, 207, 4, 9, 8, 11, 83, 16, 40};
inline const std::vector<int> h_at_upper = {15, 6, 5, 24, 122, 84, 9, 1, 104, 40};
// The two closest samples, 411 and 478, differ in these columns only.
inline const std::vector<int> closest_pair_cols = {42, 43, 44, 45, 49, 50, 52, 82, 83, 85, 86, 89};

// D samples that each set leaves out.
inline const std::vector<int> f_left_out = {
    38,  41,  43,  44,  47,  49,  51,  56,  57,  60,  61,  67,  71,  76,  78,  91,  95,  98,  120, 136, 137, 138,
    145, 152, 158, 169, 170, 171, 177, 178, 180, 181, 189, 191, 193, 206, 210, 213, 226, 233, 235, 238, 239,
    243, 249, 250, 256, 259, 263, 268, 273, 278, 279, 282, 286, 289, 293, 295, 297, 301, 303, 304, 305, 308, 319};
inline const std::vector<int> g_left_out = {
    3,   8,   14,  16,  18,  19,  20,  22,  23,  26,  28,  36,  39,  50,  51,  52,  55,  56,  61,  62,
    63,  64,  73,  74,  76,  78,  79,  80,  83,  84,  90,  95,  96,  99,  102, 103, 108, 112, 119, 120,
    123, 128, 129, 130, 132, 136, 141, 144, 146, 154, 161, 163, 164, 168, 169, 171, 173, 179, 185, 188,
    189, 193, 200, 201, 204, 205, 206, 208, 213, 219, 224, 232, 233, 234, 237, 244, 245, 251, 252, 261,
    262, 265, 271, 272, 275, 276, 277, 283, 284, 285, 287, 291, 293, 296, 298, 299, 300, 302, 308};
inline const std::vector<int> h_left_out = {13,  218, 292, 317, 321, 323, 327, 329, 332, 333,
                                            335, 338, 341, 344, 347, 349, 355, 356, 358, 360,
                                            363, 366, 369, 371, 374, 376, 381, 406, 422, 529};
// D samples from 316 on that E leaves out (it holds every other one).
inline const std::vector<int> e_left_out_late = {363, 365, 380, 382, 515};

// Runs of H (samples a to b) that hold samples in common with D in another
// order than D's, with the D samples they hold where that order is given.
struct h_run {
    int a, b;
    std::vector<int> d;
};
inline const std::vector<h_run> h_runs = {
        {13, 20, {21, 15, 14, 16, 17, 18, 19, 20}}, {21, 23, {24, 22, 23}}, {27, 36, {37, 28, 29, 30, 31, 32, 33, 34, 35, 36}},
        {48, 52, {53, 49, 50, 51, 52}}, {172, 308, {}}, {315, 443, {}},
        {445, 458, {478, 475, 476, 485, 487, 479, 480, 477, 481, 482, 483, 484, 486, 474}}, {460, 462, {491, 489, 490}},
        {463, 467, {496, 492, 494, 493, 495}}, {471, 474, {503, 501, 500, 502}}, {476, 478, {507, 505, 506}},
        {479, 483, {511, 512, 509, 510, 508}}, {484, 485, {514, 513}}, {486, 490, {516, 519, 518, 517, 515}},
        {496, 497, {526, 525}}, {500, 502, {532, 530, 531}}, {503, 504, {534, 533}}};

// The objective at a row of 124 values in thousandths, summed in index order.
inline double objective_of_thousandths(const long *x)
{
    double f = 0;
    for (int k = 0; k < 124; ++k) f += krigeval::objective_coefficients[k] * static_cast<double>(x[k]);
    return f / 1000.0;
}

// Whether the objective f at D sample d (1-based) lies on its block's side:
// the early samples at 274.2 or above (samples 2, 6, 121 and 218 at 266.9 or
// below), the later ones at 262.45 or below (samples 313 to 315 and 411 at
// 277.1 or above).
inline bool objective_on_side(int d, double f)
{
    if (d <= 310) return (d == 2 || d == 6 || d == 121 || d == 218) ? f <= 266.9 : f >= 274.2;
    return (d >= 313 && d <= 315) || d == 411 ? f >= 277.1 : f <= 262.45;
}

}  // namespace datagen::dh

#endif
