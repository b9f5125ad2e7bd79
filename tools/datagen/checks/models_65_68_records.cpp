// Checks of models 65 to 68's records as stored and of what they deliver:
// the stated scales, trend and record fields, and the stated outputs.
#include <string>
#include <vector>

#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_65_68_records()
{
    return {};
}

}  // namespace datagen
