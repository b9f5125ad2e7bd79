// Checks of models 19 to 22's records as stored and of what they deliver,
// beyond those in the models' main check file.
#include <vector>

#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_19_22_records() { return {}; }

}  // namespace datagen
