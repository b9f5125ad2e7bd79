// Checks of the stated facts of models 3 to 6.
#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_3_6()
{
    return {};
}

}  // namespace datagen
