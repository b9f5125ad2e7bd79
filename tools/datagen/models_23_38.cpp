// Models 23 to 38 over sample set H.
#include "datagen.h"

namespace datagen {

fitted_model fit_models_23_38(const context &c, int m, const fact_file &ff)
{
    return fit_model(c.t, c.sets.at(spec_of(m).set), ff, m);
}

}  // namespace datagen
