#include "krigeval.h"
#include "problem/tables.h"

namespace {
// Sign of each constraint, constraints 1 to 68: -1 exactly where the limit
// is negative.
constexpr std::int32_t ssss[68] = {
    1, 1, 1, 1, 1, 1, -1, 1, 1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1,
};
}  // namespace

KRIGEVAL_API void get_ssss_(std::int32_t *s)
{
    krigeval::copy_table(ssss, 68, s);
}
