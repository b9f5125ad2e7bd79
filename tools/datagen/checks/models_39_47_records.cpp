// Checks of models 39 to 47's records as stored and of what they deliver,
// beyond those in the models' main check file.
#include <vector>

#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_39_47_records() { return {}; }

}  // namespace datagen
