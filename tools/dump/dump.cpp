// krigeval-dump K: calls model K once, so that its set-up has run, and
// prints its record as one JSON object.  Every double is printed with 17
// significant digits, which reads back to the same bits; negative zero is
// printed as -0.0.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kriging/kriging_model.h"

namespace {

void put(double v)
{
    if (v == 0.0) {
        std::fputs(std::signbit(v) ? "-0.0" : "0.0", stdout);
        return;
    }
    std::printf("%.17g", v);
}

void put_array(const char *name, const double *v, long n)
{
    std::printf(",\"%s\":[", name);
    for (long i = 0; i < n; ++i) {
        if (i) std::fputc(',', stdout);
        put(v[i]);
    }
    std::fputc(']', stdout);
}

void put_scalar(const char *name, double v)
{
    std::printf(",\"%s\":", name);
    put(v);
}

}  // namespace

int main(int argc, char **argv)
{
    char *end = nullptr;
    long k = argc == 2 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc != 2 || *argv[1] == '\0' || *end != '\0' || k < 1 || k > 68) {
        std::fprintf(stderr, "usage: krigeval-dump K   (K a model number from 1 to 68)\n");
        return 2;
    }
    krigeval::record_view v = krigeval::model_view(static_cast<int>(k));
    std::vector<double> xin(v.n_x, 0.0);
    double y;
    v.call(xin.data(), &y);

    std::printf("{\"model\":%d,\"n_x\":%d,\"n_s\":%d,\"nused\":%d,\"uselog\":%d", v.model, v.n_x, v.n_s, *v.nused,
                *v.uselog);
    put_scalar("p", *v.p);
    put_scalar("evp", *v.evp);
    put_scalar("offset", *v.offset);
    put_array("beta", v.beta, v.n_x + 1);
    put_array("theta", v.theta, v.n_x);
    put_array("pcoef", v.pcoef, v.n_s);
    put_array("s", v.s, static_cast<long>(v.n_x) * v.n_s);
    std::puts("}");
    return 0;
}
