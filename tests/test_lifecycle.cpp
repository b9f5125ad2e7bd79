// Loading, using, unloading and loading again, several loads side by side,
// and two processes at once.  The library's state is all static and starts
// from its load image, so every load must give the same bits as every
// other, from its very first call on, whichever procedure comes first.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include "harness.h"

namespace {

// Designs at the centre and the bounds, inside the unit cube and outside it.
std::vector<std::vector<double>> designs()
{
    std::vector<std::vector<double>> d = {std::vector<double>(124, 0.5), std::vector<double>(124, 0.0),
                                          std::vector<double>(124, 1.0)};
    std::uint64_t s = 0x9e3779b97f4a7c15ull;
    auto uniform = [&s] {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    };
    std::vector<double> inside(124), outside(124);
    for (int i = 0; i < 124; ++i) {
        inside[i] = uniform();
        outside[i] = -2.0 + 5.0 * uniform();
    }
    d.push_back(inside);
    d.push_back(outside);
    return d;
}

// One model of each input family, called directly.
constexpr std::array<int, 5> direct_models = {1, 2, 7, 10, 56};

struct outcome {
    double f = 0;
    double g[68] = {};
    double y[direct_models.size()] = {};
    std::int32_t ssss[68] = {};
};

enum class first_call { entry, model, provider };

// Everything one load gives for one design.  `first` chooses which kind of
// procedure this load sees first, so that each kind's own set-up is the
// first thing a fresh load does in one of the rounds.
outcome use(const kt::library &l, const std::vector<double> &x, first_call first)
{
    outcome o;
    auto models = [&] {
        for (std::size_t m = 0; m < direct_models.size(); ++m) {
            const int k = direct_models[m];
            std::vector<double> xin(kt::input_length(k));
            for (std::size_t j = 0; j < xin.size(); ++j) xin[j] = 0.7 + 1.5 * x[j];
            l.model[k](xin.data(), &o.y[m]);
        }
    };
    if (first == first_call::provider) l.ssss(o.ssss);
    if (first == first_call::model) models();
    o.f = l.entry(x.data(), o.g);
    if (first != first_call::model) models();
    if (first != first_call::provider) l.ssss(o.ssss);
    return o;
}

std::vector<outcome> use_all(const kt::library &l, first_call first)
{
    std::vector<outcome> out;
    for (const std::vector<double> &x : designs()) out.push_back(use(l, x, first));
    return out;
}

bool same(const outcome &a, const outcome &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same(const std::vector<outcome> &got, const std::vector<outcome> &want, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t d = 0; d < want.size(); ++d) {
        EXPECT_TRUE(kt::same_bits(got[d].f, want[d].f)) << what << ", design " << d << ", objective";
        for (int k = 0; k < 68; ++k)
            EXPECT_TRUE(kt::same_bits(got[d].g[k], want[d].g[k])) << what << ", design " << d << ", g" << k + 1;
        EXPECT_TRUE(same(got[d], want[d])) << what << ", design " << d;
    }
}

// The results of a load that has been used already: a private copy, warmed
// with one evaluation before the designs.
const std::vector<outcome> &warm_reference()
{
    static const std::vector<outcome> ref = [] {
        kt::library l(kt::open_private_copy());
        double g[68];
        std::vector<double> x(124, 0.25);
        l.entry(x.data(), g);
        return use_all(l, first_call::entry);
    }();
    return ref;
}

const first_call orders[] = {first_call::entry, first_call::model, first_call::provider};
const char *order_name(first_call f)
{
    return f == first_call::entry ? "entry first" : f == first_call::model ? "model first" : "provider first";
}

TEST(Lifecycle, LoadUseUnloadAndLoadAgain)
{
    // When no other handle holds the library, dlclose unloads it and the
    // next dlopen maps the load image anew; then the NOLOAD probe says so.
    void *probe = dlopen(KRIGEVAL_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    const bool held_elsewhere = probe != nullptr;
    if (probe) dlclose(probe);
    const std::vector<outcome> &ref = warm_reference();
    for (int round = 0; round < 6; ++round) {
        first_call first = orders[round % 3];
        void *h = dlopen(KRIGEVAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        {
            kt::library l(h);
            expect_same(use_all(l, first), ref, "load " + std::to_string(round) + ", " + order_name(first));
            // And again on the same load.
            EXPECT_TRUE(same(use(l, designs()[0], first_call::entry), ref[0])) << "load " << round << ", again";
        }
        ASSERT_EQ(dlclose(h), 0) << dlerror();
        if (!held_elsewhere) EXPECT_EQ(dlopen(KRIGEVAL_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    }
}

TEST(Lifecycle, NewNamespacesOpenedAndClosedAgain)
{
#ifdef KRIGEVAL_SANITIZED
    GTEST_SKIP() << "a new namespace would need a second sanitizer runtime";
#endif
    const std::vector<outcome> &ref = warm_reference();
    // More rounds than there are namespaces: closing one must free it.
    for (int round = 0; round < 20; ++round) {
        first_call first = orders[round % 3];
        void *h = dlmopen(LM_ID_NEWLM, KRIGEVAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        {
            kt::library l(h);
            // Every round pays a full evaluation per design; a few rounds
            // check them all, the rest the centre design only.
            if (round < 3) {
                expect_same(use_all(l, first), ref, "namespace " + std::to_string(round) + ", " + order_name(first));
            } else {
                outcome o = use(l, designs()[0], first);
                EXPECT_TRUE(same(o, ref[0])) << "namespace " << round << ", " << order_name(first);
            }
        }
        ASSERT_EQ(dlclose(h), 0) << dlerror();
    }
}

TEST(Lifecycle, LoadsSideBySideKeepTheirOwnState)
{
    // Two independent loads used in turn, the second starting after the
    // first is already warm: neither sees the other's statics.
    const std::vector<outcome> &ref = warm_reference();
    kt::library a(kt::open_private_copy());
    kt::library b(kt::open_private_copy());
    ASSERT_NE(a.entry, b.entry);
    std::vector<std::vector<double>> d = designs();
    for (std::size_t i = 0; i < d.size(); ++i) {
        EXPECT_TRUE(same(use(a, d[i], first_call::entry), ref[i])) << "first load, design " << i;
        EXPECT_TRUE(same(use(b, d[i], orders[i % 3]), ref[i])) << "second load, design " << i;
    }
    ASSERT_EQ(dlclose(a.handle), 0);
    ASSERT_EQ(dlclose(b.handle), 0);
}

bool write_all(int fd, const void *p, std::size_t n)
{
    const char *c = static_cast<const char *>(p);
    while (n > 0) {
        ssize_t w = write(fd, c, n);
        if (w <= 0) return false;
        c += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool read_all(int fd, void *p, std::size_t n)
{
    char *c = static_cast<char *>(p);
    while (n > 0) {
        ssize_t r = read(fd, c, n);
        if (r <= 0) return false;
        c += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

TEST(Lifecycle, TwoProcessesAtOnceGiveTheSameBits)
{
    const std::vector<outcome> &ref = warm_reference();
    const std::size_t bytes = ref.size() * sizeof(outcome);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t child[2];
    int result[2];
    for (int c = 0; c < 2; ++c) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        child[c] = fork();
        ASSERT_GE(child[c], 0);
        if (child[c] == 0) {
            // Each child loads its own copy, waits for the common start and
            // evaluates every design, its first call being a set-up.
            close(start[1]);
            close(out[0]);
            int status = 1;
            try {
                kt::library l(kt::open_private_copy());
                char go;
                if (read(start[0], &go, 1) == 0) {
                    std::vector<outcome> got = use_all(l, orders[c]);
                    if (write_all(out[1], got.data(), bytes)) status = 0;
                }
            } catch (...) {
            }
            _exit(status);
        }
        close(out[1]);
        result[c] = out[0];
    }
    close(start[0]);
    close(start[1]);  // both children start now

    std::vector<outcome> got[2] = {std::vector<outcome>(ref.size()), std::vector<outcome>(ref.size())};
    for (int c = 0; c < 2; ++c) {
        EXPECT_TRUE(read_all(result[c], got[c].data(), bytes)) << "child " << c;
        close(result[c]);
    }
    for (int c = 0; c < 2; ++c) {
        int status = -1;
        ASSERT_EQ(waitpid(child[c], &status, 0), child[c]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << c << " status " << status;
    }
    expect_same(got[0], ref, "first child");
    expect_same(got[1], ref, "second child");
    expect_same(got[0], got[1], "the two children");
}

}  // namespace
