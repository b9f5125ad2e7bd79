// Checks of the stated facts of models 7 to 9.
#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_7_9()
{
    return {};
}

}  // namespace datagen
