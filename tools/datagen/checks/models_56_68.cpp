// Checks of the stated facts of models 56 to 68.
#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_56_68()
{
    return {};
}

}  // namespace datagen
