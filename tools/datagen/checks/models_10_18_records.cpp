// Checks of models 10 to 18's records as stored and of what they deliver,
// beyond those in the models' main check file.
#include <vector>

#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_models_10_18_records() { return {}; }

}  // namespace datagen
