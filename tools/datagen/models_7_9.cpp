// Models 7 to 9 over sample set C.
#include "datagen.h"

namespace datagen {

fitted_model fit_models_7_9(const context &c, int m, const fact_file &ff)
{
    return fit_model(c.t, c.sets.at(spec_of(m).set), ff, m);
}

}  // namespace datagen
