// Checks of the stated facts of sample set I.
#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_set_i()
{
    return {};
}

}  // namespace datagen
