// Checks of the stated facts of sample sets D, E, F, G and H.
#include "../record.h"

namespace datagen {

std::vector<fact_check> checks_sets_d_to_h()
{
    return {};
}

}  // namespace datagen
