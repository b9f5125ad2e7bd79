// What models 23 to 38 (over sample set H) state about their weights, beyond
// the single values of their fact files: sign counts, where the extremes
// stand, sums and the reference outputs.  Shared by their fitter and their
// checks.
#ifndef KRIGEVAL_DATAGEN_MODELS_23_38_FACTS_H
#define KRIGEVAL_DATAGEN_MODELS_23_38_FACTS_H

#include <vector>

namespace datagen::h_models {

enum class sum_kind { none, exact, running, both };

struct weight_facts {
    int model;
    int pos, neg;                 // counts of positive and negative weights
    int argmin, argmax, argminabs;  // 1-based samples
    double minabs;                // magnitude of the weight of argminabs
    std::vector<int> top_abs;     // samples of the largest magnitudes, largest first
    sum_kind sum;                 // how the zero sum is stated
    double sum_tol;               // |sum| below this
    double abs_sum;               // "about" this sum of magnitudes (0: not stated)
    bool linear;                  // weights orthogonal to the linear trend's columns
    double ortho_rel;             // each column sum within this fraction of its terms' magnitudes (0: absolute)
    double ortho_abs;             // or within this absolute value
};

// Sign counts, extremes and sums of every model's weights.
inline const std::vector<weight_facts> &weight_table()
{
    static const std::vector<weight_facts> t = {
        {23, 252, 262, 512, 514, 201, 0.00078862754589393, {514, 512, 401, 467, 478, 491}, sum_kind::exact, 1e-13, 344,
         false, 0, 0},
        {24, 264, 250, 469, 120, 324, 0.678670673257999, {469, 440}, sum_kind::exact, 1e-11, 0, false, 0, 0},
        {25, 254, 260, 21, 512, 0, 0, {}, sum_kind::none, 0, 0, true, 2e-14, 0},
        {26, 263, 251, 421, 435, 54, 0.3138960574218, {}, sum_kind::none, 0, 0, true, 2e-15, 0},
        {27, 254, 260, 431, 512, 369, 0.0000202764826870565, {}, sum_kind::both, 1e-12, 0, true, 0, 1e-12},
        {28, 248, 266, 507, 348, 268, 2.53882053636937, {}, sum_kind::running, 0, 0, false, 0, 0},
        {29, 261, 253, 514, 508, 39, 0.0252983642804419, {}, sum_kind::exact, 1e-13, 1.3e4, true, 0, 6e-11},
        {30, 250, 264, 507, 509, 231, 0.331706171211966, {}, sum_kind::exact, 1e-11, 0, false, 0, 0},
        {31, 255, 259, 512, 514, 0, 0, {512}, sum_kind::none, 0, 0, true, 1e-14, 0},
        {32, 245, 269, 401, 354, 117, 0.554488354631825, {354, 442}, sum_kind::running, 1e-10, 2.9e5, false, 0, 0},
        {33, 262, 252, 421, 407, 279, 0.197628455455649, {}, sum_kind::exact, 2.3e-11, 92012, false, 0, 0},
        {34, 247, 267, 467, 504, 0, 0, {}, sum_kind::exact, 1e-12, 0, false, 0, 0},
        {35, 241, 273, 421, 407, 6, 0.178213552680407, {421, 407, 509, 510, 491, 448}, sum_kind::running, 2e-11, 1e5,
         false, 0, 0},
        {36, 254, 260, 11, 17, 132, 1.10734613588348, {11, 17, 416, 444, 21, 500, 448, 281, 443, 462}, sum_kind::exact,
         1e-11, 0, false, 0, 0},
        {37, 264, 250, 21, 494, 316, 0.000535157803587762, {}, sum_kind::both, 5e-14, 1046.46, false, 0, 0},
        {38, 251, 263, 281, 402, 220, 0.125758709310969, {}, sum_kind::running, 1e-10, 5.16e5, false, 0, 0},
    };
    return t;
}

inline const weight_facts *weight_facts_of(int m)
{
    for (const weight_facts &w : weight_table())
        if (w.model == m) return &w;
    return nullptr;
}

// Stated index-order sums of the weights, bit for bit.
constexpr double running_sum_28 = -63.0 * 0x1.0p-42;
constexpr double running_sum_38 = -15.0 * 0x1.0p-38;

}  // namespace datagen::h_models

#endif
