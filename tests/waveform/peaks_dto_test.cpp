// The peak record's written form and its reader.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/error.hpp"
#include "waveform/peaks_dto.hpp"

namespace qeb::waveform {
namespace {

// Checks the JSON text of a peaks record in both directions: the exact characters the writer
// produces, and which shapes the reader accepts or refuses, with its error texts. It works on
// strings alone, without a database or audio.
TEST(PeaksDto, WrittenForm) {
    struct Case {
        WaveformPeaksDto dto;
        const char* text;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Whole numbers keep a decimal point and -0.0 keeps its sign. NaN and infinity have no JSON
    // form and become null, which the reader refuses inside a list, so such a record does not read
    // back.
    const Case cases[] = {
        {{2, 3.0, {-1.0f, 0.5f}, {1.0f, 0.75f}}, R"({"bins":2,"duration":3.0,"min":[-1.0,0.5],"max":[1.0,0.75]})"},
        // 32-bit shortest forms, never the widened double's digits.
        {{3, 12.5, {0.1f, -0.0f, 1e-7f}, {0.2f, 0.0f, 26.666666f}},
         R"({"bins":3,"duration":12.5,"min":[0.1,-0.0,1e-7],"max":[0.2,0.0,26.666666]})"},
        {{1, std::nan(""), {-inf}, {inf}}, R"({"bins":1,"duration":null,"min":[null],"max":[null]})"},
        {{0, 0.0, {}, {}}, R"({"bins":0,"duration":0.0,"min":[],"max":[]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(peaks_dto_json(c.dto), c.text);
    EXPECT_EQ(peaks_list_json({-0.5f, -0.25f, 0.0f}), "[-0.5,-0.25,0.0]");
}

std::string read_error(const std::string& text) {
    try {
        parse_peaks_dto(text);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(PeaksDto, ReaderShapes) {
    // Fields may come in any order, an unknown key is skipped along with its nested value, and
    // integers are accepted where floats are stored.
    const WaveformPeaksDto a = parse_peaks_dto(R"({"max":[1,0.75],"extra":{"x":1},"duration":3,"min":[-1,0.1],"bins":2})");
    EXPECT_EQ(a.bins, 2);
    EXPECT_EQ(a.duration, 3.0);
    EXPECT_EQ(a.min, (std::vector<float>{-1.0f, 0.1f}));
    EXPECT_EQ(a.max, (std::vector<float>{1.0f, 0.75f}));

    // A record may also be a plain array, read by position as bins, duration, min and max.
    const WaveformPeaksDto b = parse_peaks_dto(R"([1, 0.5, [-0.25], [0.25]])");
    EXPECT_EQ(b.bins, 1);
    EXPECT_EQ(b.min, (std::vector<float>{-0.25f}));

    struct Case {
        const char* text;
        const char* error;
    };
    // A fractional bins value is refused, not rounded, and an array that is too short is reported
    // with its length.
    const Case cases[] = {
        {R"({"bins":2,"duration":3,"min":[]})", "missing field `max`"},
        {R"({"bins":2,"bins":3,"duration":3,"min":[],"max":[]})", "duplicate field `bins`"},
        // Repeated keys that are not fields are skipped like any other unknown key.
        {R"({"x":1,"x":2,"bins":0,"duration":0,"min":[],"max":[]})", "(no error)"},
        {R"([1, 0.5, []])", "invalid length 3, expected struct WaveformPeaksDto with 4 elements"},
        {R"("peaks")", "invalid type: string \"peaks\", expected struct WaveformPeaksDto"},
        {R"({"bins":1.5,"duration":3,"min":[],"max":[]})", "invalid type: floating point `1.5`, expected a 64-bit integer"},
        {R"({"bins":1,"duration":3,"min":[null],"max":[]})", "invalid type: null, expected a number"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
    // For a fifth element and for text that is cut off, only the refusal is checked, not the
    // wording.
    EXPECT_NE(read_error(R"([1, 0.5, [], [], 7])"), "(no error)");
    EXPECT_NE(read_error("{"), "(no error)");
}

}  // namespace
}  // namespace qeb::waveform
