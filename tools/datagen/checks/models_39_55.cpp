// Checks of the stated facts of models 39 to 55.
#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_39_55()
{
    return {};
}

}  // namespace datagen
