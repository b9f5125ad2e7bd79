// A lattice-fit problem written to and read from a binary file, so that a
// single fit can be rerun and timed on its own (KRIGEVAL_LATTICE_SAVE=<dir>
// makes lattice::fit save every problem it is given there).
#ifndef KRIGEVAL_DATAGEN_LATTICE_FIT_IO_H
#define KRIGEVAL_DATAGEN_LATTICE_FIT_IO_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lattice_fit.h"

namespace datagen::lattice {

namespace io_detail {

// Writer and reader of one flat binary layout: scalars go out as raw 8-byte values in the
// machine's own byte order, and a vector or string as its count followed by its elements. Nothing
// in the file names or tags a field, so the order of calls is the whole format: save_problem and
// load_problem have to list the same fields in the same order, and a change to one needs the same
// change in the other.
struct writer {
    std::FILE *f;
    void i64(std::int64_t v) { std::fwrite(&v, sizeof v, 1, f); }
    void f64(double v) { std::fwrite(&v, sizeof v, 1, f); }
    // Three doubles take 8 + 24 = 32 bytes; an empty vector is just its zero count.
    void vec(const std::vector<double> &v)
    {
        i64(static_cast<std::int64_t>(v.size()));
        if (!v.empty()) std::fwrite(v.data(), sizeof(double), v.size(), f);
    }
    void bytes(const std::vector<char> &v)
    {
        i64(static_cast<std::int64_t>(v.size()));
        if (!v.empty()) std::fwrite(v.data(), 1, v.size(), f);
    }
    void str(const std::string &s)
    {
        i64(static_cast<std::int64_t>(s.size()));
        if (!s.empty()) std::fwrite(s.data(), 1, s.size(), f);
    }
};

struct reader {
    std::FILE *f;
    // Sticky: after the first short read the && chains skip further freads and scalars come back
    // as 0, so load_problem can read straight through and test once at the end.
    bool good = true;
    std::int64_t i64()
    {
        std::int64_t v = 0;
        good = good && std::fread(&v, sizeof v, 1, f) == 1;
        return v;
    }
    double f64()
    {
        double v = 0;
        good = good && std::fread(&v, sizeof v, 1, f) == 1;
        return v;
    }
    std::vector<double> vec()
    {
        const std::int64_t n = i64();
        // The count is checked before the allocation, so a damaged one cannot ask for more than
        // 2^26 elements, 512 MiB of doubles.
        if (!good || n < 0 || n > (1 << 26)) return good = false, std::vector<double>{};
        std::vector<double> v(static_cast<std::size_t>(n));
        if (n) good = good && std::fread(v.data(), sizeof(double), v.size(), f) == v.size();
        return v;
    }
    std::vector<char> bytes()
    {
        const std::int64_t n = i64();
        if (!good || n < 0 || n > (1 << 26)) return good = false, std::vector<char>{};
        std::vector<char> v(static_cast<std::size_t>(n));
        if (n) good = good && std::fread(v.data(), 1, v.size(), f) == v.size();
        return v;
    }
    std::string str()
    {
        const std::vector<char> b = bytes();
        return std::string(b.begin(), b.end());
    }
};

}  // namespace io_detail

inline bool save_problem(const problem &p, const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    io_detail::writer w{f};
    const model_record &m = p.model;
    w.i64(m.model), w.i64(m.n_x), w.i64(m.n_s), w.i64(m.nused), w.i64(m.uselog);
    w.f64(m.p), w.f64(m.evp), w.f64(m.offset);
    w.vec(m.beta), w.vec(m.theta), w.vec(m.s);
    w.f64(p.step), w.f64(p.tol), w.f64(p.margin);
    w.vec(p.target), w.bytes(p.on_grid), w.bytes(p.movable), w.vec(p.lo), w.vec(p.hi);
    w.i64(static_cast<std::int64_t>(p.fixed.size()));
    for (auto [i, v] : p.fixed) w.i64(i), w.f64(v);
    w.i64(static_cast<std::int64_t>(p.weights.size()));
    for (const weight_condition &c : p.weights) w.vec(c.a), w.f64(c.lo), w.f64(c.hi), w.i64(c.exact_sum), w.str(c.what);
    w.i64(static_cast<std::int64_t>(p.outputs.size()));
    for (const output_condition &c : p.outputs) w.vec(c.x), w.f64(c.lo), w.f64(c.hi), w.str(c.what);
    w.i64(p.free_count), w.i64(p.block_size), w.i64(p.attempts), w.i64(static_cast<std::int64_t>(p.seed));
    return std::fclose(f) == 0;
}

// Fills p in place: after a failed read it is left partly overwritten, so use it only when the
// result is true. Fields not read here keep what the caller had in them.
inline bool load_problem(const std::string &path, problem &p)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    io_detail::reader r{f};
    model_record &m = p.model;
    // The comma operator runs these reads left to right, which keeps them in file order.
    m.model = static_cast<int>(r.i64()), m.n_x = static_cast<int>(r.i64()), m.n_s = static_cast<int>(r.i64());
    m.nused = static_cast<int>(r.i64()), m.uselog = static_cast<int>(r.i64());
    m.p = r.f64(), m.evp = r.f64(), m.offset = r.f64();
    m.beta = r.vec(), m.theta = r.vec(), m.s = r.vec();
    p.step = r.f64(), p.tol = r.f64(), p.margin = r.f64();
    p.target = r.vec(), p.on_grid = r.bytes(), p.movable = r.bytes(), p.lo = r.vec(), p.hi = r.vec();
    p.fixed.clear();
    // Testing r.good ends the loop at the first failed read, however large the count was.
    for (std::int64_t n = r.i64(); r.good && n > 0; --n) {
        // The key needs its own statement: in p.fixed[r.i64()] = r.f64() the right side is
        // evaluated first, which would take the value before the key.
        const int i = static_cast<int>(r.i64());
        p.fixed[i] = r.f64();
    }
    p.weights.clear();
    for (std::int64_t n = r.i64(); r.good && n > 0; --n) {
        weight_condition c;
        c.a = r.vec(), c.lo = r.f64(), c.hi = r.f64(), c.exact_sum = r.i64() != 0, c.what = r.str();
        p.weights.push_back(c);
    }
    p.outputs.clear();
    for (std::int64_t n = r.i64(); r.good && n > 0; --n) {
        output_condition c;
        c.x = r.vec(), c.lo = r.f64(), c.hi = r.f64(), c.what = r.str();
        p.outputs.push_back(c);
    }
    p.free_count = static_cast<int>(r.i64()), p.block_size = static_cast<int>(r.i64());
    // The seed travels as a signed number and the cast restores its bits: 2^64 - 1 is stored as -1
    // and comes back whole.
    p.attempts = static_cast<int>(r.i64()), p.seed = static_cast<std::uint64_t>(r.i64());
    std::fclose(f);
    return r.good;
}

}  // namespace datagen::lattice

#endif
