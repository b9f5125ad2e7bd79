// Checks of the stated facts of sample set C.
#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_set_c()
{
    return {};
}

}  // namespace datagen
