// Checks of the stated facts of sample sets A and B.
#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_sets_a_b()
{
    return {};
}

}  // namespace datagen
