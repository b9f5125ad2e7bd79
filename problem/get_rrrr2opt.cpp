#include "krigeval.h"
#include "problem/tables.h"

namespace {
// Index map of xrrrr: a positive entry e takes design variable e, a negative
// entry e the reference value aaaa(-e); design variables only.
constexpr std::int32_t rrrr2opt[44] = {
    11, 14, 15, 17, 18, 21, 22, 25, 26, 27,
    41, 42, 50, 51, 52, 69, 71, 72, 76, 77,
    78, 79, 80, 81, 90, 91, 92, 96, 98, 99,
    100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
    110, 111, 112, 113,
};
}  // namespace

KRIGEVAL_API void get_rrrr2opt_(std::int32_t *e)
{
    krigeval::copy_table(rrrr2opt, 44, e);
}
