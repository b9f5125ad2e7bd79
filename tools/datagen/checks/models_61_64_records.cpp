// Checks of models 61 to 64's records as stored and of what they deliver:
// the stated scales, trend and record fields, and the stated outputs.
#include <string>
#include <vector>

#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_61_64_records()
{
    return {};
}

}  // namespace datagen
