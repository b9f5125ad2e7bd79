// Shared test harness: the library loaded with dlopen as a caller loads it,
// its exported symbols, model records read through krigeval-dump, and a
// few helpers for comparing doubles bit for bit.
#ifndef KRIGEVAL_TESTS_HARNESS_H
#define KRIGEVAL_TESTS_HARNESS_H

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/datagen/record.h"

namespace kt {

using entry_fn = double (*)(const double *, double *);
using model_fn = void (*)(const double *, double *);
using dtable_fn = void (*)(double *);
using itable_fn = void (*)(std::int32_t *);
using bbbb_fn = void (*)(double *, double *, double *);

struct library {
    void *handle = nullptr;
    entry_fn entry = nullptr;
    model_fn model[69] = {};
    dtable_fn aaaa = nullptr, mmmm = nullptr;
    itable_fn ssss = nullptr, uuuu2opt = nullptr, eeee2opt = nullptr, ssss2opt = nullptr, rrrr2opt = nullptr;
    bbbb_fn bbbb = nullptr;

    template <typename F>
    F sym(const char *name)
    {
        void *p = dlsym(handle, name);
        if (!p) throw std::runtime_error(std::string("missing symbol ") + name);
        return reinterpret_cast<F>(p);
    }
    explicit library(void *h) : handle(h)
    {
        if (!handle) throw std::runtime_error(dlerror());
        entry = sym<entry_fn>("func_and_constr_");
        for (int k = 1; k <= 68; ++k) model[k] = sym<model_fn>(("g" + std::to_string(k) + "_").c_str());
        aaaa = sym<dtable_fn>("get_aaaa_");
        mmmm = sym<dtable_fn>("get_mmmm_");
        ssss = sym<itable_fn>("get_ssss_");
        uuuu2opt = sym<itable_fn>("get_uuuu2opt_");
        eeee2opt = sym<itable_fn>("get_eeee2opt_");
        ssss2opt = sym<itable_fn>("get_ssss2opt_");
        rrrr2opt = sym<itable_fn>("get_rrrr2opt_");
        bbbb = sym<bbbb_fn>("get_bbbb_");
    }
};

// The library as loaded once for the whole test program.
inline library &lib()
{
    static library l(dlopen(KRIGEVAL_LIBRARY, RTLD_NOW | RTLD_LOCAL));
    return l;
}

// A private copy of the library file, opened in the caller's namespace: a
// file of its own (other inode, other name) is loaded as an object of its
// own, with its own statics, zero at load.  The copy is unlinked at once;
// the mapping stays.
inline void *open_private_copy()
{
    char path[] = "/tmp/krigeval-copy-XXXXXX.so";
    int fd = mkstemps(path, 3);
    if (fd < 0) throw std::runtime_error("cannot create a copy of the library");
    std::FILE *in = std::fopen(KRIGEVAL_LIBRARY, "rb");
    if (!in) throw std::runtime_error("cannot read " KRIGEVAL_LIBRARY);
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        if (write(fd, buf, n) != static_cast<ssize_t>(n)) throw std::runtime_error("cannot copy the library");
    std::fclose(in);
    close(fd);
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    unlink(path);
    return h;
}

// A fresh, independent copy of the library (its own statics, zero at load).
// In a sanitizer build a new link-map namespace would need a second
// sanitizer runtime, which cannot start beside the first, so a private copy
// of the file stands in for it there.
#ifndef KRIGEVAL_SANITIZED
inline library fresh_lib() { return library(dlmopen(LM_ID_NEWLM, KRIGEVAL_LIBRARY, RTLD_NOW | RTLD_LOCAL)); }
#else
inline library fresh_lib() { return library(open_private_copy()); }
#endif

inline std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
inline bool same_bits(double a, double b) { return bits(a) == bits(b); }

// Problem tables as the providers deliver them.
struct tables {
    double xl[124], xu[124], gu[68], aaaa[124], mmmm[124];
    std::int32_t ssss[68], uuuu2opt[91], eeee2opt[96], ssss2opt[84], rrrr2opt[44];
};
inline const tables &problem()
{
    static tables t = [] {
        tables t;
        library &l = lib();
        l.bbbb(t.xl, t.xu, t.gu);
        l.aaaa(t.aaaa);
        l.mmmm(t.mmmm);
        l.ssss(t.ssss);
        l.uuuu2opt(t.uuuu2opt);
        l.eeee2opt(t.eeee2opt);
        l.ssss2opt(t.ssss2opt);
        l.rrrr2opt(t.rrrr2opt);
        return t;
    }();
    return t;
}

// Input vector kind of model k and its length.
inline int input_length(int k)
{
    if (k == 1) return 91;
    if (k <= 6) return 96;
    if (k <= 9) return 84;
    if (k <= 55) return 124;
    return 44;
}

// A model's record as krigeval-dump prints it.
using record = datagen::model_record;

inline std::string run_command(const std::string &cmd, int *status = nullptr)
{
    std::FILE *p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + cmd);
    std::string out;
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    if (status) *status = st;
    return out;
}

// A small reader for the dump's flat JSON object of numbers and number arrays.
inline record parse_record(const std::string &json)
{
    record r;
    std::map<std::string, std::vector<double>> arrays;
    std::map<std::string, double> scalars;
    std::size_t i = 0;
    auto expect = [&](char c) {
        while (i < json.size() && std::isspace(static_cast<unsigned char>(json[i]))) ++i;
        if (i >= json.size() || json[i] != c) throw std::runtime_error(std::string("dump: expected ") + c);
        ++i;
    };
    auto number = [&] {
        char *end;
        double v = std::strtod(json.c_str() + i, &end);
        if (end == json.c_str() + i) throw std::runtime_error("dump: expected a number");
        i = static_cast<std::size_t>(end - json.c_str());
        return v;
    };
    expect('{');
    for (;;) {
        expect('"');
        std::size_t q = json.find('"', i);
        std::string key = json.substr(i, q - i);
        i = q + 1;
        expect(':');
        if (json[i] == '[') {
            ++i;
            std::vector<double> v;
            if (json[i] != ']')
                for (;;) {
                    v.push_back(number());
                    if (json[i] == ',') { ++i; continue; }
                    break;
                }
            expect(']');
            arrays[key] = std::move(v);
        } else {
            scalars[key] = number();
        }
        if (json[i] == ',') { ++i; continue; }
        expect('}');
        break;
    }
    r.model = static_cast<int>(scalars.at("model"));
    r.n_x = static_cast<int>(scalars.at("n_x"));
    r.n_s = static_cast<int>(scalars.at("n_s"));
    r.nused = static_cast<int>(scalars.at("nused"));
    r.uselog = static_cast<int>(scalars.at("uselog"));
    r.p = scalars.at("p");
    r.evp = scalars.at("evp");
    r.offset = scalars.at("offset");
    r.beta = arrays.at("beta");
    r.theta = arrays.at("theta");
    r.pcoef = arrays.at("pcoef");
    r.s = arrays.at("s");
    return r;
}

inline const record &dumped(int k)
{
    static std::map<int, record> cache;
    auto it = cache.find(k);
    if (it != cache.end()) return it->second;
    int status = 0;
    std::string out = run_command(std::string(KRIGEVAL_DUMP) + " " + std::to_string(k), &status);
    if (status != 0) throw std::runtime_error("krigeval-dump failed");
    return cache[k] = parse_record(out);
}

using datagen::naive_predict;

// The input vector the entry builds for model k from a scaled design.
inline std::vector<double> gathered(int k, const double *xxxxx)
{
    const tables &t = problem();
    const std::int32_t *map = nullptr;
    int n = input_length(k);
    if (k == 1) map = t.uuuu2opt;
    else if (k <= 6) map = t.eeee2opt;
    else if (k <= 9) map = t.ssss2opt;
    else if (k >= 56) map = t.rrrr2opt;
    std::vector<double> v(n);
    for (int j = 0; j < n; ++j) {
        if (!map) v[j] = xxxxx[j];
        else if (map[j] > 0) v[j] = xxxxx[map[j] - 1];
        else v[j] = t.aaaa[-map[j] - 1];
    }
    return v;
}

inline std::vector<double> scaled(const double *x)
{
    const tables &t = problem();
    std::vector<double> v(124);
    for (int i = 0; i < 124; ++i) {
        double w = t.xu[i] - t.xl[i];
        double p = w * x[i];
        v[i] = p + t.xl[i];
    }
    return v;
}

}  // namespace kt

#endif
