#pragma once
// JSON output in the two object orders the system uses.
//  - Generic values (nlohmann::json, whose objects are std::maps): keys in byte order at every
//    level, written by write_json.
//  - Declared records: fields in declared order with every key present (null when absent),
//    written by JsonWriter through direct appends.
// Both are compact (no white space) unless asked for the indented form, write 64-bit floats in
// the ".0" form with null for non-finite values, and replace invalid UTF-8 by U+FFFD instead of
// failing.
//
// Indented form (documents people may open): each member and element on a line of its own,
// indented by `indent` spaces per level, "key": value with one space, "[]" and "{}" for empty
// containers on the line of their key, no line break after the last closing bracket.
//
// Reading: parse_json for whole values and JsonPull, the strict pull reader below, on which
// parse_json is built. Every JSON text the program reads goes through one of them, so nesting
// is bounded everywhere by kMaxJsonDepth and no input can exhaust the stack. The writers walk
// values with an explicit stack, so even a value built in memory cannot.

#include "core/error.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qeb {

// Deepest nesting of arrays and objects any reader accepts, the outermost counting as the first.
inline constexpr int kMaxJsonDepth = 127;

// What a reader does with a key repeated in one object: keep the last value, or fail at the
// second occurrence with "duplicate field `{key}`" (the record readers' text).
enum class JsonDuplicates { KeepLast, Refuse };

// Compact text of a generic value; never throws on bad UTF-8.
std::string write_json(const nlohmann::json& value);
void append_json(std::string& out, const nlohmann::json& value);

// The indented form of a generic value.
std::string write_json_pretty(const nlohmann::json& value, int indent = 2);

// Parses one JSON value with the strict reader; throws qeb::Error("invalid JSON: <reason> at
// line L column C") on bad input. Nesting deeper than `max_depth` fails with the reason
// "nested too deeply (more than N levels)".
nlohmann::json parse_json(std::string_view text, JsonDuplicates duplicates = JsonDuplicates::KeepLast,
                          int max_depth = kMaxJsonDepth);

// The "invalid JSON: ..." text parse_json gives for a failure of the strict reader (a
// JsonTextError), for callers that drive JsonPull themselves.
std::string json_error_text(const std::exception& reader_failure, int max_depth = kMaxJsonDepth);

// The same for texts where an unreadable value simply counts as absent (stored columns,
// sidecars, tool output); never throws for bad text.
std::optional<nlohmann::json> try_parse_json(std::string_view text);

// Appends `s` as a JSON string literal: quotes, `\"`, `\\`, `\n`, `\r`, `\t`, `\b`, `\f`, other
// control characters as `\u00XX`, non-ASCII bytes as they are, invalid UTF-8 as U+FFFD.
void append_json_string(std::string& out, std::string_view s);

// Streaming writer for declared records. Commas are placed automatically; a key() must precede
// every value inside an object. The caller is responsible for well-formed nesting.
//
//   JsonWriter w;
//   w.begin_object(); w.key("bins"); w.i64(3); w.key("min"); w.f32_list(mins); w.end_object();
//   std::string text = std::move(w).take();
class JsonWriter {
public:
    JsonWriter() = default;
    explicit JsonWriter(std::size_t reserve) { out_.reserve(reserve); }
    // A writer of the indented form.
    static JsonWriter indented(int indent = 2) {
        JsonWriter w;
        w.indent_ = indent < 0 ? 0 : indent;
        return w;
    }

    void reserve(std::size_t n) { out_.reserve(n); }

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view k);

    JsonWriter& string(std::string_view s);
    JsonWriter& i64(std::int64_t v);
    JsonWriter& u64(std::uint64_t v);
    JsonWriter& f64(double v);   // regime (c): "5.0", non-finite -> null
    JsonWriter& f32(float v);    // regime (d): "0.1", "1e-7"
    JsonWriter& boolean(bool v);
    JsonWriter& null();
    JsonWriter& raw(std::string_view serialized);       // already-serialized JSON, copied as is
    JsonWriter& value(const nlohmann::json& generic);   // a generic value, keys in byte order

    // Convenience for optional fields: null when absent.
    template <class Opt, class Fn>
    JsonWriter& optional(const Opt& o, Fn write) {
        if (o) write(*this, *o); else null();
        return *this;
    }
    JsonWriter& f64_list(const std::vector<double>& v);
    JsonWriter& f32_list(const std::vector<float>& v);
    JsonWriter& string_list(const std::vector<std::string>& v);

    const std::string& str() const& { return out_; }
    std::string take() && { return std::move(out_); }

private:
    void before_value();
    JsonWriter& open(char bracket);
    JsonWriter& close(char bracket);

    std::string out_;
    // One flag per open container: whether it already holds an element.
    std::vector<bool> has_elem_;
    bool after_key_ = false;
    int indent_ = -1;  // < 0: compact
};

// Failure of the strict reader; what() ends with " at line L column C" (both from 1; the column
// counts bytes of the line up to and including the offending one).
class JsonTextError : public Error {
public:
    using Error::Error;
};

// Nesting beyond the reader's limit; where() is the " at line L column C" part of what().
class JsonDepthError : public JsonTextError {
public:
    JsonDepthError(const std::string& message, std::string where)
        : JsonTextError(message + where), where_(std::move(where)) {}
    const std::string& where() const { return where_; }

private:
    std::string where_;
};

// Strict pull reader over JSON text, for documents that come from outside the program:
//  - exactly one value, only JSON white space around it ("trailing characters"); a byte-order
//    mark is not white space;
//  - nesting limited to `max_depth` arrays/objects, the outermost counting as the first
//    ("recursion limit exceeded", thrown as JsonDepthError), so hostile input never exhausts
//    the stack;
//  - numbers: without fraction or exponent kept as 64-bit integers when they fit (unsigned for
//    non-negative), otherwise 64-bit floats; a float too large for a double fails;
//  - strings must hold valid UTF-8 and no raw control characters; escapes are decoded;
//  - duplicate keys are not judged by the pull calls: object readers see every key in document
//    order and decide (record readers refuse them); read_value() takes the policy for generic
//    values.
// Every failure throws JsonTextError with the message and the position where it was noticed;
// callers add their own checks through fail(), which appends the current position.
//
//   JsonPull p(text);
//   p.begin_object();
//   std::string key;
//   while (p.next_key(key)) { if (key == "n") n = p.read_value(); else p.skip_value(); }
//   p.finish();
class JsonPull {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    explicit JsonPull(std::string_view text, int max_depth = kMaxJsonDepth);

    // The kind of the next value (white space skipped); fails at the end of the text or on a
    // character that cannot start a value.
    Kind peek();

    // Objects: begin_object() consumes "{"; next_key() reads the next key and its ":" and
    // returns true, or consumes "}" and returns false. The member's value must then be read or
    // skipped before the next call.
    void begin_object();
    bool next_key(std::string& key);
    // Arrays: begin_array() consumes "["; next_element() returns true when another element
    // follows (which must then be read or skipped), or consumes "]" and returns false.
    void begin_array();
    bool next_element();

    // The next value as a generic value. With KeepLast, objects keep the last of repeated keys
    // and `first_duplicate`, when given and still empty, receives the first repeated key met.
    nlohmann::json read_value(JsonDuplicates duplicates = JsonDuplicates::KeepLast,
                              std::string* first_duplicate = nullptr);
    // Checks the next value without building it.
    void skip_value();
    // Consumes a null when one comes next.
    bool take_null();

    // Only white space may follow.
    void finish();

    [[noreturn]] void fail(std::string_view message) const;
    // Line and column of the last character consumed (1, 1 before any).
    std::pair<std::size_t, std::size_t> position() const;
    // Byte offset of the next character to consume (after peek(): where the next value starts).
    std::size_t offset() const { return pos_; }

private:
    [[noreturn]] void fail_at(std::string_view message, std::size_t offset) const;
    std::string where_at(std::size_t offset) const;
    void skip_ws();
    void enter(std::size_t offset);
    // Reads the key (or, with nullptr, only checks it) after next_key's separators.
    bool next_member(std::string* key);
    void parse_string(std::string& out);
    void skip_string();
    nlohmann::json parse_number();
    void skip_number();
    nlohmann::json parse_any(JsonDuplicates duplicates, std::string* first_duplicate);
    void expect_literal(std::string_view word);

    std::string_view text_;
    std::size_t pos_ = 0;
    int max_depth_;
    int depth_ = 0;
    // Per open container: whether an element/member was already read (comma handling).
    std::vector<bool> has_elem_;
};

}  // namespace qeb
