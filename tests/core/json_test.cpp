#include "core/error.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

TEST(Json, GenericValuesSortKeysInByteOrderAtEveryLevel) {
    json v = json::parse(R"({"b":1,"a":{"z":true,"B":null,"é":0},"A":[1.0,"x",{"y":2,"x":-3}],"_":{}})");
    EXPECT_EQ(qeb::write_json(v), R"({"A":[1.0,"x",{"x":-3,"y":2}],"_":{},"a":{"B":null,"z":true,"é":0},"b":1})");
}

TEST(Json, GenericNumbers) {
    struct Case {
        json value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {json(5.0), "5.0"},
        {json(std::numeric_limits<double>::infinity()), "null"},
        {json(std::nan("")), "null"},
        {json(1e-7), "1e-7"},
        {json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {json::array({0.5, 1.0}), "[0.5,1.0]"},
    };
    for (const auto& c : cases) EXPECT_EQ(qeb::write_json(c.value), c.text) << c.text;
}

TEST(Json, StringEscapingAndRepair) {
    struct Case {
        std::string in;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"plain /path", R"("plain /path")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"é€😀", "\"é€😀\""},
        {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"\xe2\x82", "\"\xEF\xBF\xBD\""},                                 // cut-off sequence: one mark
        {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},      // surrogate
        {"\xc0\xaf", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                      // overlong
    };
    for (const auto& c : cases) {
        std::string out;
        qeb::append_json_string(out, c.in);
        EXPECT_EQ(out, c.out);
    }
    // Generic values repair keys and strings alike instead of throwing.
    json bad = {{"k\xff", "v\xfe"}};
    EXPECT_EQ(qeb::write_json(bad), "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
}

// A declared record keeps its field order (not byte order) and writes every key, null when
// absent; the word list is the stored form of recognised words.
struct Word {
    double start, end;
    std::string word;
    std::optional<std::string> speaker;
    std::optional<double> confidence;
};

void write_word(qeb::JsonWriter& w, const Word& x) {
    w.begin_object();
    w.key("start").f64(x.start);
    w.key("end").f64(x.end);
    w.key("word").string(x.word);
    w.key("speaker").optional(x.speaker, [](qeb::JsonWriter& w, const std::string& s) { w.string(s); });
    w.key("confidence").optional(x.confidence, [](qeb::JsonWriter& w, double d) { w.f64(d); });
    w.end_object();
}

TEST(JsonWriter, RecordsInDeclaredOrder) {
    const std::vector<Word> words = {{0.0, 0.5, "Hello", "A", 0.9}, {0.5, 1.0, "there", std::nullopt, INFINITY}};
    qeb::JsonWriter w(256);
    w.begin_array();
    for (const auto& x : words) write_word(w, x);
    w.end_array();
    EXPECT_EQ(std::move(w).take(),
              R"([{"start":0.0,"end":0.5,"word":"Hello","speaker":"A","confidence":0.9},)"
              R"({"start":0.5,"end":1.0,"word":"there","speaker":null,"confidence":null}])");
}

TEST(JsonWriter, NestingCommasAndEveryValueKind) {
    qeb::JsonWriter w;
    w.begin_object();
    w.key("bins").i64(-3);
    w.key("size").u64(18446744073709551615ULL);
    w.key("min").f32_list({0.1f, -0.5f, 1e-7f});
    w.key("d").f64_list({});
    w.key("names").string_list({"a", "b"});
    w.key("empty").begin_object().end_object();
    w.key("nested").begin_array().begin_array().end_array().boolean(true).null().end_array();
    w.key("raw").raw(R"({"pre":1})");
    w.key("generic").value(json::parse(R"({"b":2,"a":1})"));
    w.key("flag").boolean(false);
    w.end_object();
    EXPECT_EQ(w.str(),
              R"({"bins":-3,"size":18446744073709551615,"min":[0.1,-0.5,1e-7],"d":[],"names":["a","b"],)"
              R"("empty":{},"nested":[[],true,null],"raw":{"pre":1},"generic":{"a":1,"b":2},"flag":false})");
}

TEST(Json, ParseFailureIsAnError) {
    EXPECT_EQ(qeb::parse_json(R"({"a":[1,2]})"), json::parse(R"({"a":[1,2]})"));
    for (const char* bad : {"{\"a\":", "", "[1,]", "\"\xff\""}) {
        try {
            qeb::parse_json(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const qeb::Error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("invalid JSON: parse error", 0), 0u) << text;
            EXPECT_TRUE(qeb::is_valid_utf8(text)) << text;
        }
    }
}

}  // namespace
