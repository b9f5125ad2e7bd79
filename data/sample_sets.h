// The sample sets shared by the constraint models.  Sets A, B, C, D and I
// are tables of sample inputs stored sample index fastest (element (i, k),
// 0-based, at k * n_s + i); sets E, F, G and H are made of samples of D and
// are held as the 1-based D row of each of their samples, in their order.
#ifndef KRIGEVAL_DATA_SAMPLE_SETS_H
#define KRIGEVAL_DATA_SAMPLE_SETS_H

#include <cstdint>

namespace krigeval::data {

extern const double set_a[91 * 253];
extern const double set_b[96 * 188];
extern const double set_c[84 * 812];
extern const double set_d[124 * 544];
extern const double set_i[44 * 218];

extern const std::int16_t set_e_rows[411];
extern const std::int16_t set_f_rows[479];
extern const std::int16_t set_g_rows[445];
extern const std::int16_t set_h_rows[514];

}  // namespace krigeval::data

#endif
