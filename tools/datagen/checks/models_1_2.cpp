// Checks of the stated facts of models 1 and 2.
#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_1_2()
{
    return {};
}

}  // namespace datagen
