// The models of one input family (KF_FIRST..KF_LAST, KF_NX inputs each) on
// any input vector.  The model is picked by a hash of the input.  Checks:
// the same bits on a second call, xin never written, nothing written past
// y, the prediction written out plainly from the model's record gives the
// same value, a NaN input gives NaN, and an infinite input gives NaN where
// its trend slope is zero and a non-finite value for a plain output.
#include <memory>

#include "fuzz_common.h"
#include "kriging/kriging_model.h"

#if !defined(KF_FIRST) || !defined(KF_LAST) || !defined(KF_NX)
#error "build with -DKF_FIRST=, -DKF_LAST= and -DKF_NX="
#endif

namespace {

using model_fn = void (*)(const double *, double *);

model_fn model(int k) { return krigeval::model_view(k).call; }

// The prediction in the order of operations the library promises, from the
// record the model filled on its first call.
double plain_prediction(const krigeval::record_view &r, const double *xin)
{
    std::vector<double> dxp(static_cast<std::size_t>(r.n_x) * r.n_s);
    for (int k = 0; k < r.n_x; ++k)
        for (int i = 0; i < r.n_s; ++i) {
            double d = xin[k] - r.s[static_cast<std::size_t>(k) * r.n_s + i];
            dxp[static_cast<std::size_t>(k) * r.n_s + i] = std::pow(std::fabs(d), *r.p);
        }
    double yj = r.beta[0];
    for (int k = 0; k < r.n_x; ++k) {
        double t = r.beta[k + 1] * xin[k];
        yj = t + yj;
    }
    for (int i = 0; i < *r.nused; ++i) {
        double sum = 0.0;
        for (int k = 0; k < r.n_x; ++k) {
            double t = r.theta[k] * dxp[static_cast<std::size_t>(k) * r.n_s + i];
            sum = t + sum;
        }
        double c = std::exp(-sum);
        double w = 1.0 - *r.evp;
        w = w * r.pcoef[i];
        double term = c * w;
        yj = term + yj;
    }
    if (*r.uselog != 0) {
        double e = std::exp(yj);
        return e + *r.offset;
    }
    return yj;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::unique_ptr<double[]> xin(new double[KF_NX]);
    if (!kf::doubles_from(data, size, xin.get(), KF_NX)) return 0;
    const int k = KF_FIRST + static_cast<int>(kf::hash_of(data, size) % (KF_LAST - KF_FIRST + 1));
    double before[KF_NX];
    std::memcpy(before, xin.get(), sizeof before);

    kf::guarded<double> y1(1, 0x7ff8000000000000ull), y2(1, 0x0ull);
    model(k)(xin.get(), y1.data());
    y1.check_guards("write past y, first call");
    KF_CHECK(std::memcmp(before, xin.get(), sizeof before) == 0, k);
    model(k)(xin.get(), y2.data());
    y2.check_guards("write past y, second call");
    KF_CHECK(std::memcmp(before, xin.get(), sizeof before) == 0, k);
    const double y = y1[0];
    if (kf::bits(y) != kf::bits(y2[0])) kf::fail("model differs between two calls", k);

    const krigeval::record_view r = krigeval::model_view(k);
    KF_CHECK(r.n_x == KF_NX, k);
    const double want = plain_prediction(r, xin.get());
    if (!(kf::bits(want) == kf::bits(y) || (std::isnan(want) && std::isnan(y))))
        kf::fail("model differs from the plain prediction", k);

    bool any_nan = false, any_inf = false;
    for (int j = 0; j < KF_NX; ++j) {
        any_nan = any_nan || std::isnan(xin[j]);
        if (std::isinf(xin[j])) {
            any_inf = true;
            if (r.beta[j + 1] == 0.0 && !std::isnan(y)) kf::fail("infinite input with zero slope gave no NaN", k, j + 1);
        }
    }
    if (any_nan && !std::isnan(y)) kf::fail("NaN input gave no NaN", k);
    if (any_inf && *r.uselog == 0 && std::isfinite(y)) kf::fail("infinite input gave a finite plain output", k);
    return 0;
}
