// The stated facts of every sample set and model, checked on the records of
// the built library.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

class Facts : public testing::TestWithParam<datagen::fact_check> {};

TEST_P(Facts, Hold)
{
    datagen::violations v;
    GetParam().run([](int k) -> const datagen::model_record & { return kt::dumped(k); }, v);
    if (GetParam().pending) {
        if (v.empty()) FAIL() << "holds now: remove its pending mark";
        GTEST_SKIP() << "not met yet:\n" << v.text();
    }
    EXPECT_TRUE(v.empty()) << v.text();
}

std::string name_of(const testing::TestParamInfo<datagen::fact_check> &info)
{
    std::string n = info.param.name;
    for (char &c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Data, Facts, testing::ValuesIn(datagen::all_fact_checks()), name_of);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Facts);

}  // namespace
