// Checks of the stated facts of models 19 to 22.
#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_19_22()
{
    return {};
}

}  // namespace datagen
