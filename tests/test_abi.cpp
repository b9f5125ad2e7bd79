// The built file: exactly the public symbols, only libm and libc needed,
// nothing imported but pow and exp, and no initialiser or finaliser.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "harness.h"

namespace {

// Collects one whitespace-separated field from each output line, counted from the end with 1 as
// the last. Counting from the end finds the name in both nm listings, because undefined symbols
// have no address column. Duplicates collapse in the set.
std::set<std::string> words_of(const std::string &cmd, int field_from_end)
{
    std::set<std::string> out;
    std::istringstream in(kt::run_command(cmd));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<std::string> w;
        std::string x;
        while (ls >> x) w.push_back(x);
        // Lines with too few fields, such as blank ones, are skipped; otherwise the index would
        // wrap below zero.
        if (static_cast<int>(w.size()) >= field_from_end) out.insert(w[w.size() - field_from_end]);
    }
    return out;
}

// Turns a name like exp@VERSION into exp. Without an @, find returns npos and substr keeps the
// whole string.
std::string strip_version(const std::string &s) { return s.substr(0, s.find('@')); }

// A sanitizer build links the library against the sanitizer runtime and
// keeps its start files, so its imports, needed libraries and initialiser
// sections differ from the product's by design; those checks skip there.
#ifdef KRIGEVAL_SANITIZED
#define SKIP_IF_SANITIZED() GTEST_SKIP() << "sanitizer build: the built file carries the sanitizer runtime"
#else
// GTEST_SKIP returns from the enclosing function, so the macro has to stand directly in the test
// body, ahead of the checks it guards.
#define SKIP_IF_SANITIZED() (void)0
#endif

TEST(Abi, ExportsExactlyThePublicProcedures)
{
    std::set<std::string> want = {"func_and_constr_", "get_aaaa_", "get_bbbb_", "get_eeee2opt_", "get_mmmm_",
                                  "get_rrrr2opt_", "get_ssss_", "get_ssss2opt_", "get_uuuu2opt_"};
    for (int k = 1; k <= 68; ++k) want.insert("g" + std::to_string(k) + "_");
    std::set<std::string> got;
    for (const std::string &s : words_of(std::string("nm -D --defined-only ") + KRIGEVAL_LIBRARY, 1))
        got.insert(strip_version(s));
    EXPECT_EQ(got, want);
    // 9 named procedures plus 68 models make 77, which also guards the expected list itself
    // against a lost or repeated name.
    EXPECT_EQ(got.size(), 77u);
}

TEST(Abi, ImportsOnlyPowAndExp)
{
    SKIP_IF_SANITIZED();
    std::set<std::string> got;
    for (const std::string &s : words_of(std::string("nm -D --undefined-only ") + KRIGEVAL_LIBRARY, 1))
        got.insert(strip_version(s));
    // Equality works both ways: an extra import fails, and so does a missing exp or pow.
    EXPECT_EQ(got, (std::set<std::string>{"exp", "pow"}));
}

TEST(Abi, NeedsOnlyLibmAndLibc)
{
    SKIP_IF_SANITIZED();
    std::string dyn = kt::run_command(std::string("readelf -d ") + KRIGEVAL_LIBRARY);
    std::set<std::string> needed;
    std::istringstream in(dyn);
    std::string line;
    while (std::getline(in, line)) {
        auto a = line.find("(NEEDED)");
        if (a == std::string::npos) continue;
        auto l = line.find('['), r = line.find(']');
        // The library name is the text between the square brackets of a NEEDED line.
        needed.insert(line.substr(l + 1, r - l - 1));
    }
    // libm must be listed, while libc may be absent.
    EXPECT_TRUE(needed.count("libm.so.6"));
    for (const std::string &n : needed) EXPECT_TRUE(n == "libm.so.6" || n == "libc.so.6") << n;
    // The parentheses make each tag match whole, so (INIT) is not found inside (INIT_ARRAY).
    for (const char *tag : {"(INIT)", "(FINI)", "(INIT_ARRAY)", "(FINI_ARRAY)", "(PREINIT_ARRAY)", "(TEXTREL)"})
        EXPECT_EQ(dyn.find(tag), std::string::npos) << tag;
}

TEST(Abi, NoInitialiserSections)
{
    SKIP_IF_SANITIZED();
    std::string sections = kt::run_command(std::string("readelf -S -W ") + KRIGEVAL_LIBRARY);
    for (const char *name : {".init_array", ".fini_array", ".ctors", ".dtors", ".preinit_array", " .init ", " .fini "})
        EXPECT_EQ(sections.find(name), std::string::npos) << name;
}

TEST(Abi, ModelsUseNoFusedMultiplyAdd)
{
    std::string code = kt::run_command(std::string("objdump -d --no-show-raw-insn ") + KRIGEVAL_LIBRARY);
    // A fused operation rounds once where a separate multiply and add round twice, which can
    // change the last bits of a result. The search covers the whole library and runs in sanitizer
    // builds too.
    EXPECT_EQ(code.find("vfmadd"), std::string::npos);
    EXPECT_EQ(code.find("vfnmadd"), std::string::npos);
    EXPECT_EQ(code.find("%ymm"), std::string::npos) << "baseline x86-64 uses no AVX registers";
}

}  // namespace
