#include "krigeval.h"
#include "problem/tables.h"

namespace {
// Index map of xssss: a positive entry e takes design variable e, a negative
// entry e the reference value aaaa(-e); positions 1-59 take design variables, 60-84 reference values.
constexpr std::int32_t ssss2opt[84] = {
    4, 5, 11, 12, 13, 16, 19, 20, 22, 23,
    24, 26, 27, 31, 32, 41, 42, 43, 44, 45,
    46, 47, 48, 49, 50, 51, 52, 69, 70, 71,
    72, 73, 74, 75, 76, 77, 79, 80, 81, 82,
    83, 84, 85, 86, 87, 88, 89, 90, 91, 94,
    99, 101, 102, 104, 105, 106, 107, 109, 110, -4,
    -5, -11, -23, -24, -26, -42, -43, -44, -46, -47,
    -48, -49, -50, -51, -69, -70, -73, -77, -83, -86,
    -87, -89, -101, -110,
};
}  // namespace

KRIGEVAL_API void get_ssss2opt_(std::int32_t *e)
{
    krigeval::copy_table(ssss2opt, 84, e);
}
