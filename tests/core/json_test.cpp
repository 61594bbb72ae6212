/*
 * Pins down the JSON layer byte by byte: what the writers produce, what the readers accept, and
 * the exact error text and column when they refuse. Several tests run two routes over the same
 * input and demand the same outcome, such as skipping against reading, and canonical_json against
 * read_value followed by write_json. Generic values come out with sorted keys, while records
 * written through JsonWriter keep the order of the calls. Nesting is limited to 127 levels when
 * reading but not when writing.
 */
#include "core/canonical_json.hpp"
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

// Byte order puts "A" (0x41) before "_" (0x5F) before "a" (0x61), and "é" after "z" because its
// first UTF-8 byte is 0xC3. Objects inside arrays are sorted too, but array elements keep their
// places.
TEST(Json, GenericValuesSortKeysInByteOrderAtEveryLevel) {
    json v = json::parse(R"({"b":1,"a":{"z":true,"B":null,"é":0},"A":[1.0,"x",{"y":2,"x":-3}],"_":{}})");
    EXPECT_EQ(qeb::write_json(v), R"({"A":[1.0,"x",{"x":-3,"y":2}],"_":{},"a":{"B":null,"z":true,"é":0},"b":1})");
}

TEST(Json, GenericNumbers) {
    struct Case {
        json value;
        const char* text;
    };
    // A whole double keeps its ".0", so it reads back as a floating-point number. Infinity and NaN
    // have no JSON form and become null. The two integer limits must come out digit for digit,
    // which a detour through double would spoil.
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
    // Bytes that are not valid UTF-8 become U+FFFD, written EF BF BD. A cut-off but so far valid
    // sequence gives one mark, while the surrogate and the overlong form give one mark per byte.
    // DEL (0x7F) is not escaped. Literals such as "a\xff" "b" are split because a hex escape would
    // otherwise take in the b as another digit.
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
    // The two optional fields tell absent from present but empty. An absent one is still written,
    // as null.
    double start, end;
    std::string word;
    std::optional<std::string> speaker;
    std::optional<double> confidence;
};

// key() returns the writer, so the value is chained onto it. optional() calls the lambda only when
// there is a value and writes null otherwise. The order of these calls is the order of the fields
// in the output.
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
    // The second word reaches null in two ways: its speaker is absent, while its confidence is
    // present but infinite, which f64 writes as null.
    const std::vector<Word> words = {{0.0, 0.5, "Hello", "A", 0.9}, {0.5, 1.0, "there", std::nullopt, INFINITY}};
    qeb::JsonWriter w(256);
    w.begin_array();
    for (const auto& x : words) write_word(w, x);
    w.end_array();
    // take() is called on an rvalue because it gives the text away. The writer is not used after
    // this.
    EXPECT_EQ(std::move(w).take(),
              R"([{"start":0.0,"end":0.5,"word":"Hello","speaker":"A","confidence":0.9},)"
              R"({"start":0.5,"end":1.0,"word":"there","speaker":null,"confidence":null}])");
}

TEST(JsonWriter, NestingCommasAndEveryValueKind) {
    qeb::JsonWriter w;
    w.begin_object();
    w.key("bins").i64(-3);
    w.key("size").u64(18446744073709551615ULL);
    // Floats are written with the shortest digits that identify a float. Widened to double first,
    // 0.1f would come out as 0.10000000149011612.
    w.key("min").f32_list({0.1f, -0.5f, 1e-7f});
    w.key("d").f64_list({});
    w.key("names").string_list({"a", "b"});
    w.key("empty").begin_object().end_object();
    // Checks the commas around closed containers: one is needed after the inner empty array, and
    // none after the opening bracket or before the closing one.
    w.key("nested").begin_array().begin_array().end_array().boolean(true).null().end_array();
    // raw() copies its text in unchanged and the caller answers for its being valid JSON. value()
    // on the next line goes through the generic writer, so "a" comes before "b" there.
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
    struct Case {
        std::string text;
        const char* error;
    };
    // Columns count bytes from 1 and name the byte where reading failed: in "[1,]" the closing
    // bracket is byte 4. When the input ends too early the column is the number of bytes read,
    // which is 5 for the first text and 0 for the empty one.
    const std::vector<Case> cases = {
        {"{\"a\":", "invalid JSON: EOF while parsing a value at line 1 column 5"},
        {"", "invalid JSON: EOF while parsing a value at line 1 column 0"},
        {"[1,]", "invalid JSON: trailing comma at line 1 column 4"},
        {"\"\xff\"", "invalid JSON: invalid unicode code point at line 1 column 2"},
        {"[1] x", "invalid JSON: trailing characters at line 1 column 5"},
    };
    for (const auto& c : cases) {
        try {
            qeb::parse_json(c.text);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const qeb::Error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
            // One of the inputs holds the byte 0xFF. The message must not carry it along, or it
            // could not be passed on as text.
            EXPECT_TRUE(qeb::is_valid_utf8(e.what())) << e.what();
        }
    }
}

// A depth of 2 gives "[[]]". The outermost array counts as one level.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Json, ParseBoundsNestingAtOneLimit) {
    // The limit counts the outermost container; objects and arrays count alike.
    EXPECT_NO_THROW(qeb::parse_json(nested_arrays(qeb::kMaxJsonDepth)));
    // One object around 126 arrays makes 127 levels, exactly the limit.
    EXPECT_NO_THROW(qeb::parse_json("{\"a\":" + nested_arrays(qeb::kMaxJsonDepth - 1) + "}"));
    // Both 128 and a million levels fail at column 128, the first bracket too many. The reader
    // stops there, so the rest of the input costs it nothing.
    for (std::size_t depth : {std::size_t(qeb::kMaxJsonDepth) + 1, std::size_t(1'000'000)}) {
        try {
            qeb::parse_json(nested_arrays(depth));
            ADD_FAILURE() << depth;
        } catch (const qeb::Error& e) {
            EXPECT_EQ(std::string(e.what()), "invalid JSON: nested too deeply (more than 127 levels) at line 1 column 128");
        }
    }
    // try_parse_json reports excessive depth and bad syntax alike, as an empty optional without a
    // reason.
    EXPECT_EQ(qeb::try_parse_json(nested_arrays(200'000)), std::nullopt);
    EXPECT_EQ(qeb::try_parse_json("[1]"), json::array({1}));
    EXPECT_EQ(qeb::try_parse_json("nope"), std::nullopt);
    // A caller that wraps the value one level deeper asks for one level less.
    EXPECT_THROW(qeb::parse_json(nested_arrays(127), qeb::JsonDuplicates::KeepLast, 126), qeb::Error);
}

TEST(Json, DuplicateKeysKeepTheLastOrFail) {
    const std::string text = R"({"a":1,"b":{"c":1,"c":2},"a":3})";
    EXPECT_EQ(qeb::parse_json(text), json::parse(R"({"a":3,"b":{"c":2}})"));
    try {
        qeb::parse_json(text, qeb::JsonDuplicates::Refuse);
        ADD_FAILURE();
    } catch (const qeb::Error& e) {
        // Column 22 is the colon right after the second "c". The inner repeat is met before the
        // second "a", so it is the one named, even though "a" was the first key seen.
        EXPECT_EQ(std::string(e.what()), "invalid JSON: duplicate field `c` at line 1 column 22");
    }
    // The pull reader can note the first repeated key instead of failing.
    qeb::JsonPull p(text);
    std::string first;
    EXPECT_EQ(p.read_value(qeb::JsonDuplicates::KeepLast, &first), json::parse(R"({"a":3,"b":{"c":2}})"));
    // The later repeat of "a" does not overwrite the noted key.
    EXPECT_EQ(first, "c");
}

TEST(Json, SkipValueChecksWhatReadValueChecks) {
    // Runs one text through either route and reduces it to "ok" or the error text. finish()
    // belongs to both routes, since it is what rejects text after the value, as in "[1] 2".
    const auto outcome = [](const std::string& text, bool skip) -> std::string {
        try {
            qeb::JsonPull p(text);
            if (skip) p.skip_value();
            else (void)p.read_value();
            p.finish();
            return "ok";
        } catch (const qeb::JsonTextError& e) {
            return e.what();
        }
    };
    for (const std::string& text : std::vector<std::string>{R"( [1,{"a":[true,null,"x\u00e9"],"b":{}},-2.5e3,[]] )", std::string("[1,]"),
                                   std::string(R"({"a" 1})"), std::string(R"({"a":[1}})"), std::string("[nul]"),
                                   std::string("[1] 2"), std::string("{\"a\":\"\xff\"}"), nested_arrays(127),
                                   nested_arrays(128), nested_arrays(1'000'000)}) {
        EXPECT_EQ(outcome(text, true), outcome(text, false)) << text.substr(0, 40);
    }
    // The pull reader's own wording differs from the message parse_json gives for the same depth
    // at the same column.
    EXPECT_EQ(outcome(nested_arrays(1'000'000), true), "recursion limit exceeded at line 1 column 128");
}

// Strings are scanned a word at a time and numbers converted only near the double range: the
// check must still fail where the reader fails, with the same text, wherever in a word the
// offending byte sits, and decoding must give back every byte.
TEST(Json, LongStringsAndExtremeNumbersReadAndSkipAlike) {
    // Unlike the helper in the test before, this one also returns the decoded string when reading.
    // Skipping decodes nothing, so it can only answer "ok".
    const auto outcome = [](const std::string& text, bool skip) -> std::string {
        try {
            qeb::JsonPull p(text);
            if (skip) {
                p.skip_value();
                p.finish();
                return "ok";
            }
            const json v = p.read_value();
            p.finish();
            return v.is_string() ? "ok:" + v.get<std::string>() : "ok";
        } catch (const qeb::JsonTextError& e) {
            return e.what();
        }
    };
    // An empty decoded text marks a refused piece, so a piece that legally decodes to nothing
    // can't be listed here.
    struct Piece {
        std::string literal;  // as written inside the quotes
        std::string decoded;  // empty: refused
        std::string failure;  // the reason, when refused
    };
    const Piece pieces[] = {
        {R"(\")", "\"", ""},
        {R"(\\)", "\\", ""},
        {R"(\/\b\f\n\r\t)", "/\b\f\n\r\t", ""},
        {R"(\u00e9)", "\xc3\xa9", ""},
        {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80", ""},
        {"\xe2\x82\xac", "\xe2\x82\xac", ""},
        {"\x7f", "\x7f", ""},
        {"\x01", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\xff", "", "invalid unicode code point"},
        {"\xe2\x82", "", "invalid unicode code point"},
        {R"(\x)", "", "invalid escape"},
        {R"(\udc00)", "", "invalid unicode code point"},
        {R"(\ud83dx)", "", "lone leading surrogate in hex escape"},
    };
    for (const Piece& piece : pieces) {
        // Every place of the piece within an eight-byte word, in short and long literals.
        for (std::size_t before : {0u, 1u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 40u}) {
            for (std::size_t after : {0u, 3u, 8u, 21u}) {
                const std::string head(before, 'a'), tail(after, 'z');
                // The opening quote counts for the position as well: with 7 letters in front, the
                // piece starts at offset 8 of the text but at offset 7 of the string's content.
                const std::string text = "\"" + head + piece.literal + tail + "\"";
                const std::string read = outcome(text, false);
                const std::string skipped = outcome(text, true);
                if (piece.decoded.empty()) {
                    // The column moves with the padding, so only the reason is checked against the
                    // table. The next check compares the full text of both routes, column
                    // included.
                    EXPECT_TRUE(read.starts_with(piece.failure + " at line 1 column ")) << read << " / " << text;
                    EXPECT_EQ(skipped, read) << text;
                } else {
                    EXPECT_EQ(read, "ok:" + head + piece.decoded + tail) << text;
                    EXPECT_EQ(skipped, "ok") << text;
                }
            }
        }
    }
    // An unfinished literal of any length.
    for (std::size_t n : {0u, 7u, 8u, 9u, 33u}) {
        // There is no closing quote, so the scan runs into the end of the input, just before, at
        // or after a whole number of eight-byte words.
        const std::string text = "\"" + std::string(n, 'q');
        EXPECT_EQ(outcome(text, true), outcome(text, false));
        EXPECT_TRUE(outcome(text, true).starts_with("EOF while parsing a string")) << n;
    }
    // The values lie around the largest double, about 1.797e308. Neither the exponent nor the
    // digit count settles it alone: 999e306 is 9.99e308 and too large, 123e297 is only 1.23e299,
    // and a 1 with 400 zeros and e-200 is 1e200, which fits. The last two have exponents too long
    // for a 32-bit integer.
    for (const std::string& number :
         {std::string("1e308"), std::string("1.7976931348623157e308"), std::string("1.8e308"), std::string("-1e309"),
          std::string("999e306"), std::string("123e297"), std::string("1e-400"), std::string("0.5e309"),
          std::string("1") + std::string(308, '0'), std::string("1") + std::string(309, '0'),
          std::string("-9") + std::string(400, '9'), std::string("1") + std::string(400, '0') + "e-200",
          std::string("1e99999999999"), std::string("1e-99999999999")}) {
        const std::string text = "[" + number + "]";
        EXPECT_EQ(outcome(text, true), outcome(text, false)) << number.substr(0, 30);
    }
    // Column 8 is the last digit of the number, so the range is judged once the whole number has
    // been read.
    EXPECT_EQ(outcome("[1.8e308]", true), "number out of range at line 1 column 8");
}

TEST(Json, WritersHandleAnyDepth) {
    // Built in memory (no reader involved): writing must not recurse per level.
    constexpr int kDepth = 200'000;
    // The value starts with one level, so the loop runs from 1 to end at exactly kDepth. Moving
    // the inner value at each step avoids copying the whole nest again for every level.
    json v = json::array();
    for (int i = 1; i < kDepth; ++i) {
        json outer = json::array();
        outer.push_back(std::move(v));
        v = std::move(outer);
    }
    EXPECT_EQ(qeb::write_json(v), nested_arrays(kDepth));
    // The indented form grows with the square of the depth; a shallower value shows the same.
    json p = json::array();
    for (int i = 1; i < 5000; ++i) {
        json outer = json::array();
        outer.push_back(std::move(p));
        p = std::move(outer);
    }
    const std::string pretty = qeb::write_json_pretty(p, 1);
    // 5000 levels have 10,000 brackets. Each of the 4999 non-empty arrays has a line break before
    // and after its child. The indents are 1 to 4999 on the way in and 4998 down to 0 on the way
    // out, which adds up to 4999 * 4999.
    EXPECT_EQ(pretty.size(), 2u * 5000 + 2u * 4999 + 4999u * 4999u);  // brackets, line breaks, indents
    const json small = json::parse(R"({"b":[1,{"c":[]}],"a":{}})");
    // The default indent is two spaces. Empty containers stay on one line, and keys are sorted
    // here as well.
    EXPECT_EQ(qeb::write_json_pretty(small),
              "{\n  \"a\": {},\n  \"b\": [\n    1,\n    {\n      \"c\": []\n    }\n  ]\n}");
}

// The tree-free rewrite must agree with reading through the core reader and writing the tree,
// on what it accepts and on every byte it writes.
TEST(CanonicalJson, AgreesWithTheReaderAndWriter) {
    const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
    const std::string too_deep = std::string(128, '[') + std::string(128, ']');
    // The number list with 1e400 is refused as a whole, so it is repeated without that entry to
    // let the remaining numbers be compared. The integer list steps just past both 64-bit limits.
    // The objects in one array give the same two keys in changing order and with a repeat, so
    // sorting and keeping the last value are tested from one object to the next.
    const std::string cases[] = {
        R"([{"start":0.5,"end":1,"word":"Good","speaker":"SPEAKER_00","confidence":0.93}])",
        R"({"b":1,"a":{"d":[1,2,{"z":null,"y":true}],"c":"x"},"a":"last wins"})",
        R"({"k":1,"k":2,"j":0})",
        " \n\t{ \"x\" : [ ] , \"w\" : { } }\r\n ",
        R"(["\u00e9\ud83d\ude00","a\/b","tab\there","\u0001","quote\"back\\"])",
        "[\"caf\xc3\xa9\", \"\x7f\"]",
        R"([0,-0,-1,18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809])",
        R"([1.0,1.50,1e2,1E-7,-0.0,0.1,1e400,1e-400,123456789012345678901234567890.5])",
        R"([1.0,1.50,1e2,1E-7,-0.0,0.1,1e-400,123456789012345678901234567890.5])",
        R"([0.00001,0.000012345,0.000001,0.0000012,12.34,-0.5,0.1234567890123456,123456789012345.6,0.30000000000000004])",
        R"([1234567890123456.5,9999999999999999.5,0.05,100.25,-12.0,3.14159265358979,2.5e-3,0.99999999999999])",
        R"([{"b":1,"a":2},{"b":3,"a":4},{"a":5,"b":6},{"b":7,"a":8,"a":9},{"b":1,"a":0}])",
        R"("plain")", "null", "true", "42", deep_ok, too_deep,
        "", " ", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "[01]", "[1.]", "[.5]", "[-]", "[1e]", "nul", "[\"\\ud800\"]",
        "[\"\\udc00\"]", "[\"\\x\"]", "[\"raw\ncontrol\"]", "[\"\xff\"]", "\xef\xbb\xbf[1]", "[1] 2", "{1:2}",
        "[\"\\u12\"]",
    };
    for (const std::string& text : cases) {
        // Stays empty when the reader throws at any step, including finish(), and so stands for
        // refused input.
        std::optional<std::string> expected;
        try {
            qeb::JsonPull p(text);
            const nlohmann::json v = p.read_value();
            p.finish();
            expected = qeb::write_json(v);
        } catch (const std::exception&) {
        }
        // Comparing the two optionals checks both things at once: whether the text is accepted
        // and, if so, each byte of the result.
        EXPECT_EQ(qeb::canonical_json(text), expected) << text.substr(0, 80);
    }
}

}  // namespace
