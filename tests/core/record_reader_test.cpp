/*
 * Checks how parsed JSON is turned into C++ values and that each refusal carries its exact text.
 * read_as starts a read; for the record types defined here it reaches their read_value overloads,
 * which hand read_record a name and a list of fields. A refusal leaves as a ReaderError, which
 * outcome turns into a string, while show flattens a record that was read. Tables can therefore
 * compare success and failure in one text column. Scalars, lists, optionals and nested records all
 * take this route.
 */
#include "core/record_reader.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace qeb::rr;

// The case facts given with an import: seven optional texts and a required speaker list.
struct CaseMetadata {
    // A missing key and an explicit null both leave these empty, whereas an empty string is kept
    // as a value.
    std::optional<std::string> defendant, prosecutor, victims, judge, places, slang, case_type;
    // Must be present and must be a list: null is refused, but an empty list will do.
    std::vector<std::string> known_speakers;
};

// The order of the fields is part of the format, because a record may also arrive as an array and
// is then filled by position: the first element is the defendant and the eighth the speaker list.
// The number of fields shows up in the error text as "with 8 elements". The quoted names are the
// JSON keys and can differ from the members, as caseType does from case_type.
void read_value(const json& v, CaseMetadata& out) {
    read_record(v, "CaseMetadata",
                {field("defendant", out.defendant), field("prosecutor", out.prosecutor), field("victims", out.victims),
                 field("judge", out.judge), field("places", out.places), field("slang", out.slang),
                 field("caseType", out.case_type), field("knownSpeakers", out.known_speakers)});
}

// A compact text of what was read, so expected results fit in one table column.
std::string show(const CaseMetadata& m) {
    std::string s;
    // Skips empty optionals, which keeps null apart from "": a null judge prints nothing, an empty
    // one prints "judge=;".
    auto opt = [&s](const char* k, const std::optional<std::string>& v) {
        if (v) s += std::string(k) + "=" + *v + ";";
    };
    opt("defendant", m.defendant);
    opt("prosecutor", m.prosecutor);
    opt("victims", m.victims);
    opt("judge", m.judge);
    opt("places", m.places);
    opt("slang", m.slang);
    opt("caseType", m.case_type);
    s += "speakers=[";
    // The comma goes before every entry but the first, so the list "a", "a", "" prints as "a,a,"
    // and its empty last entry still shows.
    for (std::size_t i = 0; i < m.known_speakers.size(); ++i) s += (i ? "," : "") + m.known_speakers[i];
    return s + "]";
}

// Runs the reader and reports either "ok " with its text or the bare failure message, so that a
// value cannot pass for an error. Only ReaderError is caught; malformed JSON in a table row throws
// a different type and fails the test.
template <class F>
std::string outcome(F&& read) {
    try {
        return "ok " + read();
    } catch (const ReaderError& e) {
        return e.what();
    }
}

struct Case {
    const char* input;
    const char* result;  // "ok ..." or the exact failure text
};

TEST(RecordReader, CaseMetadata) {
    // In an object, unknown keys are ignored and names must match exactly, so "Judge" and
    // "known_speakers" count as unknown. In an array, elements are checked one by one before the
    // length is: ["x",5] is refused for the 5 although it is also too short, and nine nulls fail
    // at the eighth, where a list is needed. Only when the elements read well does a count of 7 or
    // 9 give an "invalid length" text.
    const std::vector<Case> cases = {
        {R"({"knownSpeakers":[]})", "ok speakers=[]"},
        {R"({})", "missing field `knownSpeakers`"},
        {R"({"other":1})", "missing field `knownSpeakers`"},
        {R"({"knownSpeakers":null})", "invalid type: null, expected a sequence"},
        {R"({"judge":5,"knownSpeakers":[]})", "invalid type: integer `5`, expected a string"},
        {R"({"slang":6,"judge":5,"knownSpeakers":[]})", "invalid type: integer `5`, expected a string"},
        {R"({"caseType":1})", "invalid type: integer `1`, expected a string"},
        // Byte order of keys, not declared order: caseType is examined before defendant.
        {R"({"defendant":true,"caseType":2.5,"knownSpeakers":[]})", "invalid type: floating point `2.5`, expected a string"},
        {R"({"judge":null,"knownSpeakers":[]})", "ok speakers=[]"},
        {R"({"Judge":5,"knownSpeakers":[],"extra":{"deep":[1]}})", "ok speakers=[]"},
        {R"({"known_speakers":[]})", "missing field `knownSpeakers`"},
        {R"({"judge":"","knownSpeakers":["a","a",""]})", "ok judge=;speakers=[a,a,]"},
        {R"({"knownSpeakers":["a",1]})", "invalid type: integer `1`, expected a string"},
        {R"({"knownSpeakers":[["a"]]})", "invalid type: sequence, expected a string"},
        {R"({"judge":{},"knownSpeakers":[]})", "invalid type: map, expected a string"},
        {R"({"knownSpeakers":"a"})", "invalid type: string \"a\", expected a sequence"},
        {R"(["x",null,null,null,null,null,null,[]])", "ok defendant=x;speakers=[]"},
        {R"(["x",null,null,null,null,null,"t",["s"]])", "ok defendant=x;caseType=t;speakers=[s]"},
        {R"(["x",null,null,null,null,null,null])", "invalid length 7, expected struct CaseMetadata with 8 elements"},
        {R"(["x",null,null,null,null,null,null,[],9])", "invalid length 9, expected fewer elements in array"},
        {R"([])", "invalid length 0, expected struct CaseMetadata with 8 elements"},
        {R"(["x",5])", "invalid type: integer `5`, expected a string"},
        {R"([null,null,null,null,null,null,null,null,1])", "invalid type: null, expected a sequence"},
        {R"("x")", "invalid type: string \"x\", expected struct CaseMetadata"},
        {R"(null)", "invalid type: null, expected struct CaseMetadata"},
        {R"(true)", "invalid type: boolean `true`, expected struct CaseMetadata"},
        {R"(-7)", "invalid type: integer `-7`, expected struct CaseMetadata"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome([&] { return show(read_as<CaseMetadata>(json::parse(c.input))); }), c.result) << c.input;
    }
}

// The argument kinds of the command bridge: each kind's accepted values and rejection texts.
TEST(RecordReader, ScalarKinds) {
    // Dumping the value as JSON shows its type as well: text comes back in quotes, and a double
    // read from 1 prints as 1.0.
    auto as_text = [](auto v) { return nlohmann::json(v).dump(); };
    // Hides the different result types behind one signature, so a table row can pick its reader by
    // name. The f32 entry prints whether the value equals 0.1f instead of the number itself, which
    // is why its row expects "ok true".
    const std::map<std::string, std::function<std::string(const json&)>> kinds = {
        {"text", [&](const json& j) { return as_text(read_as<std::string>(j)); }},
        {"bool", [&](const json& j) { return as_text(read_as<bool>(j)); }},
        {"i64", [&](const json& j) { return as_text(read_as<std::int64_t>(j)); }},
        {"i32", [&](const json& j) { return as_text(read_as<std::int32_t>(j)); }},
        {"u32", [&](const json& j) { return as_text(read_as<std::uint32_t>(j)); }},
        {"u64", [&](const json& j) { return as_text(read_as<std::uint64_t>(j)); }},
        {"f64", [&](const json& j) { return as_text(read_as<double>(j)); }},
        {"f32", [&](const json& j) { return as_text(static_cast<double>(read_as<float>(j)) == static_cast<double>(0.1f)); }},
        {"opt text", [&](const json& j) { auto v = read_as<std::optional<std::string>>(j); return v ? *v : "none"; }},
        {"texts", [&](const json& j) { return as_text(read_as<std::vector<std::string>>(j)); }},
        {"numbers", [&](const json& j) { return as_text(read_as<std::vector<double>>(j)); }},
        {"opt texts", [&](const json& j) { auto v = read_as<std::optional<std::vector<std::string>>>(j); return v ? as_text(*v) : "none"; }},
    };
    struct KindCase {
        const char* kind;
        const char* input;
        const char* result;
    };
    // Two kinds of refusal are kept apart. A number of the wrong sort is an "invalid type", even
    // when it is whole: 12.0 and 1e2 are floating point to the parser and no integer kind takes
    // them. An integer that does not fit is an "invalid value": i32 takes 2147483647 and refuses
    // 2147483648. The other way round is allowed, so f64 accepts the integer 1.
    const std::vector<KindCase> cases = {
        {"text", R"("abc")", R"(ok "abc")"},
        {"text", "null", "invalid type: null, expected a string"},
        {"text", "5", "invalid type: integer `5`, expected a string"},
        {"bool", "true", "ok true"},
        {"bool", "1", "invalid type: integer `1`, expected a boolean"},
        {"i64", "12", "ok 12"},
        {"i64", "12.5", "invalid type: floating point `12.5`, expected a 64-bit integer"},
        {"i64", "12.0", "invalid type: floating point `12.0`, expected a 64-bit integer"},
        {"i64", "1e2", "invalid type: floating point `100.0`, expected a 64-bit integer"},
        {"i64", R"("12")", "invalid type: string \"12\", expected a 64-bit integer"},
        {"i64", "9223372036854775807", "ok 9223372036854775807"},
        {"i64", "-9223372036854775808", "ok -9223372036854775808"},
        {"i64", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected a 64-bit integer"},
        {"i32", "2147483647", "ok 2147483647"},
        {"i32", "-2147483648", "ok -2147483648"},
        {"i32", "2147483648", "invalid value: integer `2147483648`, expected a 32-bit integer"},
        {"i32", "-2147483649", "invalid value: integer `-2147483649`, expected a 32-bit integer"},
        {"u32", "4294967295", "ok 4294967295"},
        {"u32", "-5", "invalid value: integer `-5`, expected an unsigned 32-bit integer"},
        {"u32", "4294967296", "invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
        {"u64", "18446744073709551615", "ok 18446744073709551615"},
        {"u64", "-1", "invalid value: integer `-1`, expected an unsigned 64-bit integer"},
        {"f64", "1", "ok 1.0"},
        {"f64", "-2.5", "ok -2.5"},
        {"f64", R"("1")", "invalid type: string \"1\", expected a number"},
        {"f64", "null", "invalid type: null, expected a number"},
        {"f32", "0.1", "ok true"},
        {"opt text", "null", "ok none"},
        {"opt text", R"("")", "ok "},
        {"opt text", "[]", "invalid type: sequence, expected a string"},
        {"texts", R"(["a","b"])", R"(ok ["a","b"])"},
        {"texts", R"(["a",null])", "invalid type: null, expected a string"},
        {"texts", R"("a")", "invalid type: string \"a\", expected a sequence"},
        {"texts", R"({"0":"a"})", "invalid type: map, expected a sequence"},
        {"numbers", "[1,2.5]", "ok [1.0,2.5]"},
        {"numbers", R"([1,"x"])", "invalid type: string \"x\", expected a number"},
        {"opt texts", "null", "ok none"},
        {"opt texts", R"(["z"])", R"(ok ["z"])"},
        {"opt texts", "false", "invalid type: boolean `false`, expected a sequence"},
    };
    for (const auto& c : cases) {
        // An unknown kind name makes at throw, so a misspelt row fails instead of being skipped.
        const auto& read = kinds.at(c.kind);
        EXPECT_EQ(outcome([&] { return read(json::parse(c.input)); }), c.result) << c.kind << " " << c.input;
    }
}

TEST(RecordReader, Describe) {
    // The text follows the type the parser stored, not the size of the number: 5 is an integer and
    // 5.0 a floating point. Strings are shown with quotes, backslashes and newlines escaped, so
    // the message stays on one line.
    const std::vector<std::pair<json, const char*>> cases = {
        {json(nullptr), "null"},
        {json(true), "boolean `true`"},
        {json(false), "boolean `false`"},
        {json::parse("5"), "integer `5`"},
        {json::parse("-5"), "integer `-5`"},
        {json::parse("12.5"), "floating point `12.5`"},
        {json::parse("5.0"), "floating point `5.0`"},
        {json("abc"), "string \"abc\""},
        {json("a\"b\\c\nd"), R"(string "a\"b\\c\nd")"},
        {json("é"), "string \"é\""},
        {json::array(), "sequence"},
        {json::object(), "map"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(describe(v), text);
}

TEST(RecordReader, UnknownVariantTexts) {
    using V = std::vector<std::string_view>;
    // The wording depends on the number of variants: none, one, two joined by "or", and a list
    // after "one of" from three on.
    const std::vector<std::pair<V, const char*>> cases = {
        {{}, "unknown variant `x`, there are no variants"},
        {{"a"}, "unknown variant `x`, expected `a`"},
        {{"a", "b"}, "unknown variant `x`, expected `a` or `b`"},
        {{"a", "b", "c"}, "unknown variant `x`, expected one of `a`, `b`, `c`"},
    };
    // The lambda needs its written return type: it has no return statement, so it would otherwise
    // be void and outcome could not append its result to "ok ".
    for (const auto& [variants, text] : cases)
        EXPECT_EQ(outcome([&]() -> std::string { fail_unknown_variant("x", variants); }), text);
}

// Records nest: a record field, a list of records and an optional record, each in either shape;
// a field with a default may be missing; a one-field record names "1 element".
struct Inner {
    // Required, despite the initial value: an object without it fails with "missing field `a`".
    std::int64_t a = 0;
    std::optional<std::string> b;
};
// Accepts both {"a":1} and [2,"x"]. The array must hold both elements, so [2] is refused with
// "invalid length 1" although b may be left out of an object.
void read_value(const json& v, Inner& out) { read_record(v, "Inner", {field("a", out.a), field("b", out.b)}); }

// With a single field, the length error has to say "1 element" and not "elements".
struct Single {
    bool on = false;
};
void read_value(const json& v, Single& out) { read_record(v, "Single", {field("on", out.on)}); }

struct Outer {
    std::string name;
    std::vector<Inner> items;
    std::optional<Inner> extra;
    // Survives only if the key is missing, and only because the field is marked as not required in
    // read_value below.
    std::uint32_t level = 7;  // has a default
    // Tells three states apart where an optional has two: key absent, key present with null, and
    // key present with a number.
    Given<double> progress;
    std::optional<Single> single;
};
void read_value(const json& v, Outer& out) {
    // The false after level makes that field optional; without it, an object lacking the key would
    // be refused instead of keeping 7. The order here is again the order of the array form, so in
    // ["n",[],null,1,null,null] the 1 becomes level.
    read_record(v, "Outer",
                {field("name", out.name), field("items", out.items), field("extra", out.extra),
                 field("level", out.level, false), field("progress", out.progress), field("single", out.single)});
}

std::string show(const Outer& o) {
    std::string s = o.name + " items=";
    // An Inner without b prints a dash, so {"a":1} followed by [2,"x"] gives "1-,2x,".
    for (const auto& i : o.items) s += std::to_string(i.a) + (i.b ? *i.b : "-") + ",";
    s += " extra=" + (o.extra ? std::to_string(o.extra->a) : std::string("none"));
    s += " level=" + std::to_string(o.level);
    // The given flag is tested first, because an absent field and a null one both hold no value.
    s += " progress=" + std::string(!o.progress.given ? "absent" : o.progress.value ? "value" : "null");
    s += " single=" + std::string(o.single ? (o.single->on ? "on" : "off") : "none");
    return s;
}

TEST(RecordReader, NestedRecords) {
    // Failures inside a nested record come out with the inner record's own text and no path to it.
    // Values that are present are read before missing fields are reported: {"items":[{}]}
    // complains about `a` of the inner record, and `name` is named only once the items read well.
    // The two shapes can be mixed freely, as in a list that holds one object and one array.
    const std::vector<Case> cases = {
        {R"({"name":"n","items":[{"a":1},[2,"x"]]})", "ok n items=1-,2x, extra=none level=7 progress=absent single=none"},
        {R"({"name":"n","items":[],"extra":[3,null],"level":2,"progress":null})",
         "ok n items= extra=3 level=2 progress=null single=none"},
        {R"({"name":"n","items":[],"progress":0.5,"single":[true]})",
         "ok n items= extra=none level=7 progress=value single=on"},
        {R"(["n",[],null,1,null,null])", "ok n items= extra=none level=1 progress=null single=none"},
        {R"({"name":"n","items":[{"a":1},[2]]})", "invalid length 1, expected struct Inner with 2 elements"},
        {R"({"name":"n","items":[{"b":"x"}]})", "missing field `a`"},
        {R"({"name":"n","items":[],"single":[]})", "invalid length 0, expected struct Single with 1 element"},
        {R"({"name":"n","items":[],"level":-1})", "invalid value: integer `-1`, expected an unsigned 32-bit integer"},
        {R"({"name":"n","items":[],"progress":"x"})", "invalid type: string \"x\", expected a number"},
        {R"({"items":[{}]})", "missing field `a`"},
        {R"({"items":[]})", "missing field `name`"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome([&] { return show(read_as<Outer>(json::parse(c.input))); }), c.result) << c.input;
}

}  // namespace
