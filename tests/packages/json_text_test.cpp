// The strict JSON reader and the indented writer that the package documents use.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace qeb {
namespace {

using json = nlohmann::json;

// Reads the text as one whole document and returns the message of the JsonTextError it raises, or
// "no error". Any other exception type passes through and fails the test.
std::string read_error(std::string_view text) {
    try {
        JsonPull p(text);
        p.read_value();
        // The value in `{} x` is complete after the braces; finish is what makes leftover text
        // count as an error.
        p.finish();
    } catch (const JsonTextError& e) {
        return e.what();
    }
    return "no error";
}

// Balanced brackets are valid JSON at any depth, so a refusal can only come from the depth limit.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonPull, RefusesWhatIsNotExactlyOneJsonValueAndSaysWhere) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // a byte-order mark is no white space
        {"{} x", "trailing characters at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"{\n  \"a\" 1}", "expected `:` at line 2 column 7"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 8"},
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
        {"[nul]", "expected ident at line 1 column 5"},
        {"[01]", "expected `,` or `]` at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1e999", "number out of range at line 1 column 5"},
        {nested(128), "recursion limit exceeded at line 1 column 128"},
        // Deep hostile input fails at the limit instead of exhausting the stack.
        {nested(1000000), "recursion limit exceeded at line 1 column 128"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.expected) << c.text.substr(0, 20);
    // Together with the 128 case above, this pins the limit from both sides.
    EXPECT_EQ(read_error(nested(127)), "no error");
}

TEST(JsonPull, KeepsNumbersAsIntegersOrFloatsAsWritten) {
    struct Case {
        std::string text;
        std::string compact;  // written back by the canonical writer
    };
    // Integers stay exact from -9223372036854775808 to 18446744073709551615; one step beyond
    // either end becomes a double. 1e-400 underflows to 0.0, whereas 1e999 is refused as out of
    // range.
    const Case cases[] = {
        {"[1.50, 1e3, 7, -7, 0.0, -0.0]", "[1.5,1000.0,7,-7,0.0,-0.0]"},
        {"[18446744073709551615, -9223372036854775808]", "[18446744073709551615,-9223372036854775808]"},
        {"[18446744073709551616, -9223372036854775809]", "[1.8446744073709552e19,-9.223372036854776e18]"},
        {"[1e-400, 0.00001, 1E+2]", "[0.0,0.00001,100.0]"},
        {R"(["\ud83d\ude00", "\u00e9\n\/"])", "[\"😀\",\"é\\n/\"]"},
        {R"({"b":1,"a":{"d":[],"c":{}},"b":2})", R"({"a":{"c":{},"d":[]},"b":2})"},  // generic: last wins
    };
    for (const Case& c : cases) {
        JsonPull p(c.text);
        EXPECT_EQ(write_json(p.read_value()), c.compact) << c.text;
    }
}

TEST(JsonWriter, IndentedFormPutsEachMemberOnItsOwnLine) {
    const json generic = json::parse(R"({"z":[1,{"y":[],"x":{}}],"a":"Grüße"})");
    // Generic values come out with sorted keys, so "a" precedes "z" although the source has them
    // the other way round. Empty containers stay on one line.
    EXPECT_EQ(write_json_pretty(generic),
              "{\n  \"a\": \"Grüße\",\n  \"z\": [\n    1,\n    {\n      \"x\": {},\n      \"y\": []\n    }\n  ]\n}");

    // Members written by hand keep the order of the calls; only the generic value under "g" is
    // sorted, and it is indented to fit its depth.
    JsonWriter w = JsonWriter::indented(2);
    w.begin_object();
    w.key("n").f64(60.0);
    w.key("empty").begin_array().end_array();
    w.key("g").value(json::parse(R"({"b":[true],"a":null})"));
    // Floats are written with the digits a float needs: 0.1f gives 0.1, not the longer expansion
    // it would have as a double.
    w.key("peaks").f32_list({0.1f, 1e-7f});
    w.end_object();
    EXPECT_EQ(std::move(w).take(),
              "{\n  \"n\": 60.0,\n  \"empty\": [],\n  \"g\": {\n    \"a\": null,\n    \"b\": [\n      true\n    ]\n  },\n"
              "  \"peaks\": [\n    0.1,\n    1e-7\n  ]\n}");
}

}  // namespace
}  // namespace qeb
