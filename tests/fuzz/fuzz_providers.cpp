// The eight table providers with the caller's arrays holding any bit
// pattern beforehand: each writes every element of its array(s) and nothing
// past them, and always delivers the same tables.
#include "fuzz_common.h"

namespace {

// Fills an array of n elements of T from the input bytes, repeated.
template <typename T>
void prefill(kf::guarded<T> &a, const std::uint8_t *data, std::size_t size, std::size_t &offset)
{
    for (int j = 0; j < a.n; ++j) {
        std::uint8_t b[sizeof(T)];
        for (std::size_t q = 0; q < sizeof(T); ++q) b[q] = data[(offset++) % size];
        std::memcpy(&a[j], b, sizeof(T));
    }
}

template <typename T>
bool same(kf::guarded<T> &a, const std::vector<T> &ref)
{
    return std::memcmp(a.data(), ref.data(), sizeof(T) * ref.size()) == 0;
}

template <typename T>
std::vector<T> first_tables(void (*provider)(T *), int n)
{
    std::vector<T> v(static_cast<std::size_t>(n));
    provider(v.data());
    return v;
}

template <typename T>
void check_provider(const char *name, void (*provider)(T *), int n, const std::vector<T> &ref,
                    const std::uint8_t *data, std::size_t size, std::size_t &offset)
{
    kf::guarded<T> a(n, 0);
    prefill(a, data, size, offset);
    provider(a.data());
    a.check_guards(name);
    if (!same(a, ref)) kf::fail(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) return 0;
    // The tables of the first call of the process, before any fuzz input.
    static const std::vector<double> aaaa = first_tables(get_aaaa_, 124);
    static const std::vector<double> mmmm = first_tables(get_mmmm_, 124);
    static const std::vector<std::int32_t> ssss = first_tables(get_ssss_, 68);
    static const std::vector<std::int32_t> uuuu2opt = first_tables(get_uuuu2opt_, 91);
    static const std::vector<std::int32_t> eeee2opt = first_tables(get_eeee2opt_, 96);
    static const std::vector<std::int32_t> ssss2opt = first_tables(get_ssss2opt_, 84);
    static const std::vector<std::int32_t> rrrr2opt = first_tables(get_rrrr2opt_, 44);
    static std::vector<double> xl(124), xu(124), gu(68);
    static const bool bbbb_read = (get_bbbb_(xl.data(), xu.data(), gu.data()), true);
    (void)bbbb_read;

    std::size_t offset = 0;
    check_provider("get_aaaa_", get_aaaa_, 124, aaaa, data, size, offset);
    check_provider("get_mmmm_", get_mmmm_, 124, mmmm, data, size, offset);
    check_provider("get_ssss_", get_ssss_, 68, ssss, data, size, offset);
    check_provider("get_uuuu2opt_", get_uuuu2opt_, 91, uuuu2opt, data, size, offset);
    check_provider("get_eeee2opt_", get_eeee2opt_, 96, eeee2opt, data, size, offset);
    check_provider("get_ssss2opt_", get_ssss2opt_, 84, ssss2opt, data, size, offset);
    check_provider("get_rrrr2opt_", get_rrrr2opt_, 44, rrrr2opt, data, size, offset);

    kf::guarded<double> l(124, 0), u(124, 0), g(68, 0);
    prefill(l, data, size, offset);
    prefill(u, data, size, offset);
    prefill(g, data, size, offset);
    get_bbbb_(l.data(), u.data(), g.data());
    l.check_guards("get_bbbb_ xl");
    u.check_guards("get_bbbb_ xu");
    g.check_guards("get_bbbb_ gu");
    if (!same(l, xl) || !same(u, xu) || !same(g, gu)) kf::fail("get_bbbb_");

    // The tables the evaluation divides and scales by: every width positive,
    // every limit nonzero, every sign +1 or -1.
    for (int v = 0; v < 124; ++v) KF_CHECK(xl[v] < xu[v], v + 1);
    for (int k = 0; k < 68; ++k) KF_CHECK(gu[k] != 0.0 && (ssss[k] == 1 || ssss[k] == -1), k + 1);
    return 0;
}
