// Models 3 to 6 over sample set B.
#include "datagen.h"

namespace datagen {

fitted_model fit_models_3_6(const context &c, int m, const fact_file &ff)
{
    return fit_model(c.t, c.sets.at(spec_of(m).set), ff, m);
}

}  // namespace datagen
