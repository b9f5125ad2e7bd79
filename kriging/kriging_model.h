// The record of one kriging constraint model and the prediction every model
// performs.  Each model owns one kriging_model<NX, NS> in static storage
// (zero at load) and fills its constants on its first call.
#ifndef KRIGEVAL_KRIGING_MODEL_H
#define KRIGEVAL_KRIGING_MODEL_H

#include <cmath>
#include <cstdint>

namespace krigeval {

// Fields in the order the set-up fills them, then the working fields of the
// prediction.  Tables s and dxp are stored sample index fastest: element
// (i, k) (0-based) is at k * NS + i.
template <int NX, int NS>
struct kriging_model {
    static constexpr int n_x = NX;
    static constexpr int n_s = NS;

    std::int32_t loaded;
    std::int32_t nused;
    std::int32_t uselog;
    double p;
    double s[NX * NS];
    double theta[NX];
    double evp;
    double beta[NX + 1];
    double pcoef[NS];
    double offset;

    double dxp[NX * NS];
    double yj;
    double sum;
    std::int32_t i, j, k;
};

// Where a model's sample inputs come from: a table stored sample index
// fastest with table_ns rows, and optionally the 1-based rows of it that
// make up this model's samples, in the model's own order.
struct sample_source {
    const double *table;
    int table_ns;
    const std::int16_t *rows;  // nullptr: the model's samples are rows 1..NS
};

// The constants of one model, as built into the library.
struct model_constants {
    std::int32_t nused;
    std::int32_t uselog;
    double p;
    sample_source samples;
    const double *theta;
    double evp;
    const double *beta;
    const double *pcoef;
    double offset;
};

// One-time set-up: the flag first, then every constant once, in the order
// nused, uselog, p, s (storage order), theta, evp, beta, pcoef, offset.
template <int NX, int NS>
void kriging_setup(kriging_model<NX, NS> &m, const model_constants &c)
{
    m.loaded = 1;
    m.nused = c.nused;
    m.uselog = c.uselog;
    m.p = c.p;
    const sample_source &src = c.samples;
    for (int k = 0; k < NX; ++k) {
        const double *col = src.table + static_cast<long>(k) * src.table_ns;
        for (int i = 0; i < NS; ++i)
            m.s[k * NS + i] = src.rows ? col[src.rows[i] - 1] : col[i];
    }
    for (int k = 0; k < NX; ++k) m.theta[k] = c.theta[k];
    m.evp = c.evp;
    for (int k = 0; k <= NX; ++k) m.beta[k] = c.beta[k];
    for (int i = 0; i < NS; ++i) m.pcoef[i] = c.pcoef[i];
    m.offset = c.offset;
}

// The prediction, in its fixed order of operations: the whole distance
// table (inputs outer, samples inner), the trend from beta(1) adding every
// slope's product, then each summed sample's correlation term, then the
// output transform.  Every product is rounded before it is added; the
// library is built without contraction or reassociation of floating point.
template <int NX, int NS>
double kriging_predict(kriging_model<NX, NS> &m, const double *xin)
{
    const double p = m.p;
    const std::int32_t nused = m.nused;
    const int summed = nused < 0 ? 0 : (nused > NS ? NS : nused);

    // Distance table, inputs outer and samples inner.  Each sample's
    // weighted distance sum is accumulated as its column is filled, input 1
    // first: every sum is formed in exactly the order theta(1)*dxp(i,1),
    // theta(2)*dxp(i,2), ...; only the sums of different samples are
    // interleaved, which changes no value and keeps the table in cache.
    double sums[NS];
    for (int i = 0; i < summed; ++i) sums[i] = +0.0;
    for (int k = 0; k < NX; ++k) {
        const double a = xin[k];
        const double *sk = m.s + k * NS;
        double *dk = m.dxp + k * NS;
        for (int i = 0; i < NS; ++i)
            dk[i] = std::pow(std::fabs(a - sk[i]), p);
        const double th = m.theta[k];
        for (int i = 0; i < summed; ++i) {
            const double t = th * dk[i];
            sums[i] = t + sums[i];
        }
    }

    double yj = m.beta[0];
    for (int k = 0; k < NX; ++k) {
        const double t = m.beta[k + 1] * xin[k];
        yj = t + yj;
    }

    if (summed > 0) {
        const double evp = m.evp;
        for (int i = 0; i < summed; ++i) {
            const double c = std::exp(-sums[i]);
            double w = 1.0 - evp;
            w = w * m.pcoef[i];
            yj = (c * w) + yj;
        }
        m.sum = sums[summed - 1];
    }
    m.yj = yj;
    m.i = summed + 1;
    m.j = 2;
    m.k = NX + 1;
    return m.uselog != 0 ? std::exp(yj) + m.offset : yj;
}

// A model's procedure: set-up on the first call, then the prediction; y is
// written once, at the end.
template <int NX, int NS>
inline void kriging_call(kriging_model<NX, NS> &m, const model_constants &c,
                         const double *xin, double *y)
{
    if (m.loaded == 0) kriging_setup(m, c);
    *y = kriging_predict(m, xin);
}

// A read-only view of a model's record, for inspection tools.
struct record_view {
    int model, n_x, n_s;
    const std::int32_t *loaded, *nused, *uselog;
    const double *p, *s, *theta, *evp, *beta, *pcoef, *offset;
    void (*call)(const double *xin, double *y);
};

template <int NX, int NS>
record_view make_view(int model, const kriging_model<NX, NS> &m,
                      void (*call)(const double *, double *))
{
    return {model, NX, NS, &m.loaded, &m.nused, &m.uselog, &m.p, m.s, m.theta,
            &m.evp, m.beta, m.pcoef, &m.offset, call};
}

// The view of model k (1..68); defined with the models.
record_view model_view(int k);

}  // namespace krigeval

#include "kriging/api.h"

// Defines model K's record and its exported procedure gK_, and the view
// function used by inspection tools.  The model's file defines the constant
// tables theta, beta and pcoef and the sample source before using it.
#define KRIGEVAL_MODEL(K, NX, NS, NUSED, USELOG, OFFSET, SAMPLES)                 \
    namespace {                                                                   \
    krigeval::kriging_model<NX, NS> record;                                       \
    constexpr krigeval::model_constants constants = {                            \
        NUSED, USELOG, 1.9, SAMPLES, theta, 0.0, beta, pcoef, OFFSET};           \
    static_assert(sizeof(theta) == NX * sizeof(double));                         \
    static_assert(sizeof(beta) == (NX + 1) * sizeof(double));                    \
    static_assert(sizeof(pcoef) == NS * sizeof(double));                         \
    }                                                                             \
    KRIGEVAL_API void g##K##_(const double *xin, double *y)                      \
    {                                                                             \
        krigeval::kriging_call(record, constants, xin, y);                       \
    }                                                                             \
    namespace krigeval {                                                          \
    record_view view_g##K() { return make_view(K, record, &g##K##_); }           \
    }
#endif
