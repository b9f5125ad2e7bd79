// Values a model delivers at one of its samples to within a stated fraction
// of their magnitude (fact `out_sample_within <sample> <value> <fraction>`),
// as linear conditions on the weights: the value before the exponential
// of a log-scale model, less the trend, is the sum of the sample's
// correlations with every sample times their weights.
#ifndef KRIGEVAL_DATAGEN_VALUES_WITHIN_H
#define KRIGEVAL_DATAGEN_VALUES_WITHIN_H

#include <cmath>
#include <string>
#include <vector>

#include "facts.h"
#include "lattice_fit.h"
#include "record.h"

namespace datagen {

struct value_within {
    int sample = 0;       // 0-based
    double value = 0;     // the delivered value
    double fraction = 0;  // of |value|
    // The weights' condition: a . pcoef = latent, within latent_tol.
    std::vector<double> a;
    double latent = 0, latent_tol = 0;
    std::string what;
};

// The model's values within a fraction at samples, with their conditions
// under the record's scales, trend and output transform (its weights are
// not read).  The condition's tolerance is `share` of the stated one,
// carried back through the exponential.
inline std::vector<value_within> values_within(const fact_file &ff, const model_record &rec, double share)
{
    std::vector<value_within> out;
    for (const fact *f : ff.all("out_sample_within")) {
        value_within v;
        v.sample = f->integer(0) - 1;
        v.value = f->num(1);
        v.fraction = f->num(2);
        const std::vector<double> x = rec.row(v.sample);
        v.a = lattice::correlations(rec, x);
        const double yj = trend_of(rec, x.data());
        const double tol = share * v.fraction * std::fabs(v.value);
        if (rec.uselog != 0) {
            v.latent = std::log(v.value - rec.offset) - yj;
            v.latent_tol = tol / (v.value - rec.offset);
        } else {
            v.latent = v.value - yj;
            v.latent_tol = tol;
        }
        v.what = "value at sample " + std::to_string(v.sample + 1);
        out.push_back(v);
    }
    return out;
}

// Whether the record delivers each value within its stated fraction.
inline bool values_within_hold(const std::vector<value_within> &vs, const model_record &rec)
{
    for (const value_within &v : vs) {
        const std::vector<double> x = rec.row(v.sample);
        if (!(std::fabs(naive_predict(rec, x.data()) - v.value) <= v.fraction * std::fabs(v.value))) return false;
    }
    return true;
}

}  // namespace datagen

#endif
