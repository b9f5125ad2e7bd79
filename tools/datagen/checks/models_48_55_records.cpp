// Checks of models 48 to 55's records as stored and of what they deliver,
// beyond those in the models' main check file.
#include <vector>

#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_48_55_records() { return {}; }

}  // namespace datagen
