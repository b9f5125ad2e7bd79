// Checks of the stated facts of models 10 to 18.
#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_10_18()
{
    return {};
}

}  // namespace datagen
