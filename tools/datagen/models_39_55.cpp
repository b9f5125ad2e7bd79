// Models 39 to 55 over sample set H.
#include "datagen.h"

namespace datagen {

fitted_model fit_models_39_55(const context &c, int m, const fact_file &ff)
{
    return fit_model(c.t, c.sets.at(spec_of(m).set), ff, m);
}

}  // namespace datagen
