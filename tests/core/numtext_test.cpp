/*
 * Compares numbers turned into text with exact strings, in four forms: JSON from a double, JSON
 * from a float, tool arguments and a fixed count of decimals. Each row holds the whole expected
 * text, which pins down digits, sign, decimal point and the switch to an exponent. The last test
 * repeats three of the forms under a locale with a decimal comma.
 */
#include "core/numtext.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct F64Case {
    double value;
    const char* text;
};

TEST(NumText, Json64) {
    // Whole numbers keep a ".0"; infinity and NaN become null because JSON has no form for them.
    // The rows on each side of the exponent switch set the limits: 1e15 is written out but 1e16 is
    // not, 1e-5 is but 1e-6 is not.
    const std::vector<F64Case> cases = {
        {5.0, "5.0"},
        {kInf, "null"},
        {-kInf, "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {-0.5, "-0.5"},
        {12.5, "12.5"},
        {3.0, "3.0"},
        {static_cast<double>(80.0f / 3.0f), "26.66666603088379"},  // a 32-bit value widened
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.2345678901234568e17, "1.2345678901234568e17"},
        {123456.789, "123456.789"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {1e21, "1e21"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
    };
    for (const auto& c : cases) EXPECT_EQ(qeb::fmt_json_f64(c.value), c.text) << c.text;
}

struct F32Case {
    float value;
    const char* text;
};

TEST(NumText, Json32ShortestAsFloat) {
    // The digits are the fewest that read back as the same float: 80/3 gives 26.666666 here, but
    // 26.66666603088379 once widened to double. The exponent limits differ as well: 1e13 already
    // has one, while 1e-6 is still written out.
    const std::vector<F32Case> cases = {
        {80.0f / 3.0f, "26.666666"},
        {160.0f / 3.0f, "53.333332"},
        {0.1f, "0.1"},
        {1e-7f, "1e-7"},
        {1e-6f, "0.000001"},
        {-0.5f, "-0.5"},
        {1.0f, "1.0"},
        {0.0f, "0.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},
        {3.4028235e38f, "3.4028235e38"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(qeb::fmt_json_f32(c.value), c.text) << c.text;
}

TEST(NumText, ToolArguments) {
    const std::vector<F64Case> cases = {
        {10 - 0.3, "9.7"}, {0.0, "0"}, {90.0, "90"}, {12.5, "12.5"}, {-2.5, "-2.5"},
        {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"},
    };
    for (const auto& c : cases) EXPECT_EQ(qeb::fmt_tool_number(c.value), c.text) << c.text;
}

TEST(NumText, FixedDigits) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // 0.125 and -1.25 are exact in binary, so they are true ties and go to the even digit: 0.12
    // and -1.2. 9.999 carries over into 10.00.
    const std::vector<Case> cases = {
        {1.5, 2, "1.50"}, {1.5, 4, "1.5000"}, {0.125, 2, "0.12"}, {2.0, 0, "2"}, {-1.25, 1, "-1.2"}, {9.999, 2, "10.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(qeb::fmt_fixed(c.value, c.decimals), c.text) << c.text;
}

// A process locale with a decimal comma must not leak into any of the forms.
TEST(NumText, IgnoresProcessLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string this one returned.
    const std::string saved = old ? old : "C";
    const auto german = qeb::test::german_locale();
    if (!german || std::setlocale(LC_NUMERIC, german->c_str()) == nullptr) GTEST_SKIP() << "no German locale here";
    EXPECT_EQ(qeb::fmt_tool_number(9.7), "9.7");
    EXPECT_EQ(qeb::fmt_fixed(1.5, 2), "1.50");
    EXPECT_EQ(qeb::fmt_json_f64(12.5), "12.5");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
