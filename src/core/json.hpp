#pragma once
// JSON output in the two object orders the system uses.
//  - Generic values (nlohmann::json, whose objects are std::maps): keys in byte order at every
//    level, written by write_json.
//  - Declared records: fields in declared order with every key present (null when absent),
//    written by JsonWriter through direct appends.
// Both are compact (no white space), write 64-bit floats in the ".0" form with null for
// non-finite values, and replace invalid UTF-8 by U+FFFD instead of failing.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qeb {

// Compact text of a generic value; never throws on bad UTF-8.
std::string write_json(const nlohmann::json& value);
void append_json(std::string& out, const nlohmann::json& value);

// Parses JSON text; throws qeb::Error("invalid JSON: <parser message>") on bad input.
nlohmann::json parse_json(std::string_view text);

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
};

}  // namespace qeb
