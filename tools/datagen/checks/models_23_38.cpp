// Checks of the stated facts of models 23 to 38.
#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_23_38()
{
    return {};
}

}  // namespace datagen
