// Models 10 to 18 over sample set D.
#include "datagen.h"

namespace datagen {

fitted_model fit_models_10_18(const context &c, int m, const fact_file &ff)
{
    return fit_model(c.t, c.sets.at(spec_of(m).set), ff, m);
}

}  // namespace datagen
