// What sample set I must be: its shape, grid, per-column counts and ranges,
// the two groups of rows and their stated properties, and the rows given in
// full.  Shared by the builder of the set and by the checks of its facts.
// Values are held as whole twentieths (m / 20), the grid of the set.
#ifndef KRIGEVAL_DATAGEN_SET_I_FACTS_H
#define KRIGEVAL_DATAGEN_SET_I_FACTS_H

namespace datagen::set_i {

constexpr int ns = 218, nx = 44;
constexpr int lo_m = 14;  // 0.7
inline int hi_m(int k) { return k == 43 ? 50 : 44; }  // 2.2, or 2.5 in input 44 (0-based 43)

// Rows (1-based) that are samples of set D at the 44 variables.
inline bool d_row(int i) { return i == 2 || i == 64 || i == 78 || i >= 81; }

struct column_fact {
    int k, var;
    int levels;          // distinct values over all rows
    int at_lo, at_hi;    // rows at 0.7 and at the upper bound, over all rows
    int dmin, dmax;      // range over the D rows
    int dmed, dband_lo, dband_hi;  // 71st, 15th and 127th of the 141 D-row values in order
};

constexpr column_fact columns[nx] = {
    {1, 11, 31, 139, 2, 14, 19, 14, 14, 14},    {2, 14, 30, 107, 2, 14, 28, 14, 14, 17},
    {3, 15, 29, 94, 4, 14, 25, 14, 14, 15},     {4, 17, 31, 116, 2, 14, 17, 14, 14, 15},
    {5, 18, 31, 114, 2, 14, 17, 14, 14, 15},    {6, 21, 30, 133, 3, 14, 16, 14, 14, 14},
    {7, 22, 31, 9, 4, 14, 24, 15, 15, 18},      {8, 25, 28, 79, 4, 14, 27, 14, 14, 21},
    {9, 26, 31, 8, 2, 14, 43, 26, 16, 35},      {10, 27, 31, 23, 3, 14, 44, 24, 14, 30},
    {11, 41, 31, 5, 5, 14, 44, 29, 18, 37},     {12, 42, 29, 2, 3, 28, 44, 32, 30, 36},
    {13, 50, 29, 54, 2, 14, 31, 15, 14, 19},    {14, 51, 31, 59, 2, 14, 44, 15, 14, 20},
    {15, 52, 30, 94, 3, 14, 44, 14, 14, 19},    {16, 69, 30, 135, 1, 14, 16, 14, 14, 14},
    {17, 71, 30, 9, 4, 14, 44, 21, 16, 25},     {18, 72, 30, 46, 2, 14, 28, 18, 14, 22},
    {19, 76, 30, 3, 1, 19, 36, 24, 22, 27},     {20, 77, 31, 30, 5, 14, 44, 18, 14, 30},
    {21, 78, 31, 11, 3, 14, 43, 24, 17, 26},    {22, 79, 30, 2, 3, 36, 44, 37, 36, 40},
    {23, 80, 31, 73, 3, 14, 44, 14, 14, 22},    {24, 81, 31, 6, 49, 14, 44, 39, 21, 44},
    {25, 90, 31, 31, 1, 14, 40, 17, 14, 32},    {26, 91, 31, 2, 3, 15, 43, 27, 22, 33},
    {27, 92, 31, 26, 2, 14, 37, 22, 14, 29},    {28, 96, 29, 100, 2, 14, 21, 14, 14, 15},
    {29, 98, 29, 93, 3, 14, 37, 14, 14, 15},    {30, 99, 31, 3, 27, 18, 44, 35, 32, 44},
    {31, 100, 30, 1, 2, 25, 44, 35, 28, 40},    {32, 101, 31, 95, 4, 14, 44, 14, 14, 20},
    {33, 102, 31, 15, 17, 14, 44, 30, 19, 44},  {34, 103, 30, 1, 3, 22, 44, 36, 28, 41},
    {35, 104, 30, 10, 2, 14, 44, 20, 16, 26},   {36, 105, 30, 74, 1, 14, 43, 14, 14, 29},
    {37, 106, 31, 1, 5, 15, 44, 30, 26, 33},    {38, 107, 31, 75, 14, 14, 44, 14, 14, 30},
    {39, 108, 31, 51, 2, 14, 36, 15, 14, 23},   {40, 109, 31, 17, 24, 14, 44, 28, 14, 44},
    {41, 110, 31, 8, 27, 14, 44, 24, 17, 44},   {42, 111, 31, 32, 2, 14, 39, 23, 14, 31},
    {43, 112, 28, 2, 64, 31, 44, 43, 38, 44},   {44, 113, 37, 12, 53, 14, 50, 48, 24, 50},
};

constexpr int row_1[nx] = {24, 31, 20, 25, 28, 39, 35, 35, 37, 37, 21, 24, 34, 25, 24, 28, 44, 29, 17, 15, 14, 27,
                           35, 17, 39, 15, 43, 43, 32, 34, 44, 43, 18, 23, 42, 35, 42, 39, 25, 22, 20, 30, 35, 30};
constexpr int row_218[nx] = {14, 14, 14, 14, 14, 14, 15, 15, 28, 26, 31, 32, 14, 14, 14, 14, 18, 14, 25, 16, 24, 37,
                             14, 25, 14, 27, 25, 14, 14, 39, 35, 14, 30, 35, 16, 14, 30, 14, 14, 44, 23, 35, 44, 37};
// Further single elements: (row, input, twentieths).
struct element { int i, k, m; };
constexpr element elements[] = {{2, 1, 14}, {3, 1, 16}, {4, 1, 29}, {5, 1, 33}};

// The D samples that two of the D rows are.
constexpr int row_2_in_d = 497, row_218_in_d = 522;

// Pairs singled out: the closest pair by largest difference (and in
// distance), the pair of smallest sum of differences, and the pair that
// differs in the fewest inputs.
constexpr int close_a = 99, close_b = 135, close_differ = 22;
constexpr int l1_a = 113, l1_b = 156, l1_m = 24;  // 1.2
constexpr int ham_a = 174, ham_b = 178, ham_min = 14;
constexpr int rows_20_lo[] = {138, 185, 192, 194, 212, 217};
constexpr int rows_5_hi[] = {137, 157};

}  // namespace datagen::set_i

#endif
