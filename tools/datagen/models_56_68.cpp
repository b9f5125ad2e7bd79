// Models 56 to 68 over sample set I.
#include "datagen.h"

namespace datagen {

fitted_model fit_models_56_68(const context &c, int m, const fact_file &ff)
{
    return fit_model(c.t, c.sets.at(spec_of(m).set), ff, m);
}

}  // namespace datagen
