#include "krigeval.h"
#include "problem/tables.h"

namespace {
// Index map of xuuuu: a positive entry e takes design variable e, a negative
// entry e the reference value aaaa(-e); positions 1-59 take design variables, 60-91 reference values.
constexpr std::int32_t uuuu2opt[91] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
    11, 28, 29, 30, 31, 32, 33, 34, 35, 36,
    37, 38, 39, 40, 42, 44, 45, 49, 53, 54,
    55, 56, 57, 58, 59, 60, 61, 62, 63, 64,
    65, 66, 67, 72, 73, 85, 87, 94, 114, 115,
    116, 117, 118, 119, 120, 121, 122, 123, 124, -1,
    -2, -4, -7, -8, -11, -29, -30, -31, -33, -37,
    -39, -42, -44, -45, -49, -54, -55, -56, -57, -58,
    -60, -61, -62, -63, -65, -67, -73, -85, -87, -114,
    -115,
};
}  // namespace

KRIGEVAL_API void get_uuuu2opt_(std::int32_t *e)
{
    krigeval::copy_table(uuuu2opt, 91, e);
}
