/*
 * Reads parsed JSON values into typed C++ storage and throws ReaderError with a fixed wording when
 * a value does not fit. read_record walks a table of fields, each holding a callback that stores
 * into the caller's variable, usually through one of the read_value overloads. Those check the
 * value's type before they assign, and failures pass through the fail functions, which use
 * describe to name what was found. Storage written before a failure keeps its new contents, so a
 * record whose reading threw may be half filled.
 */
#include "core/record_reader.hpp"

#include "core/numtext.hpp"
#include "core/json.hpp"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace qeb::rr {
namespace {

using json = nlohmann::json;

template <class I>
std::string int_text(I v) {
    // The longest 64-bit values take 20 characters, sign included. to_chars writes no terminator,
    // so the length comes from r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Reads an integer value into [min, max]; non-integers fail by type, integers outside by value.
template <class I>
I read_integer(const json& v, std::string_view expected) {
    // Must come before the next test, because is_number_integer is also true for unsigned values.
    // Parsed numbers without a minus sign arrive here: 3000000000 read as a 32-bit signed integer
    // exceeds 2147483647 and fails by value.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) fail_value(v, expected);
        return static_cast<I>(u);
    }
    if (v.is_number_integer()) {
        const auto s = v.get<std::int64_t>();
        // Reading -1 into an unsigned type is a value failure, not a type failure, since the
        // number is still an integer.
        if (s < 0 && !std::numeric_limits<I>::is_signed) fail_value(v, expected);
        if constexpr (std::numeric_limits<I>::is_signed) {
            if (s < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
                s > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
                fail_value(v, expected);
        }
        return static_cast<I>(s);
    }
    // Floating-point numbers end up here even when whole, so 12.0 is reported as a wrong type.
    // fail_type does not return, which is why no return follows.
    fail_type(v, expected);
}

}  // namespace

std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
        case json::value_t::discarded:
            return "null";
        case json::value_t::boolean:
            return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_integer:
            return "integer `" + int_text(v.get<std::int64_t>()) + "`";
        case json::value_t::number_unsigned:
            return "integer `" + int_text(v.get<std::uint64_t>()) + "`";
        case json::value_t::number_float:
            // fmt_json_f64 keeps ".0" on whole values, so the text shows why 12.0 was refused
            // where an integer was expected.
            return "floating point `" + fmt_json_f64(v.get<double>()) + "`";
        case json::value_t::string: {
            // Quoted and escaped as in JSON output.
            std::string out = "string ";
            append_json_string(out, v.get_ref<const std::string&>());
            return out;
        }
        case json::value_t::array:
        case json::value_t::binary:
            return "sequence";
        case json::value_t::object:
            return "map";
    }
    return "null";
}

void fail_type(const json& found, std::string_view expected) {
    std::string m = "invalid type: " + describe(found) + ", expected ";
    m += expected;
    throw ReaderError(m);
}

void fail_value(const json& found, std::string_view expected) {
    std::string m = "invalid value: " + describe(found) + ", expected ";
    m += expected;
    throw ReaderError(m);
}

void fail_missing(std::string_view field) {
    std::string m = "missing field `";
    m += field;
    m += '`';
    throw ReaderError(m);
}

// read_record has no use for this: a json object holds a key once, so a repeat has to be noticed
// while the text is being parsed.
void fail_duplicate(std::string_view field) {
    std::string m = "duplicate field `";
    m += field;
    m += '`';
    throw ReaderError(m);
}

void fail_length(std::size_t n, std::string_view expected) {
    std::string m = "invalid length " + int_text(n) + ", expected ";
    m += expected;
    throw ReaderError(m);
}

// The wording depends on the number of variants: two give "expected `a` or `b`", three give
// "expected one of `a`, `b`, `c`", in the order passed in.
void fail_unknown_variant(std::string_view found, std::span<const std::string_view> variants) {
    std::string m = "unknown variant ";
    m += '`';
    m += found;
    m += "`, ";
    if (variants.empty()) {
        m += "there are no variants";
    } else if (variants.size() == 1) {
        m += "expected `";
        m += variants[0];
        m += '`';
    } else if (variants.size() == 2) {
        m += "expected `";
        m += variants[0];
        m += "` or `";
        m += variants[1];
        m += '`';
    } else {
        m += "expected one of ";
        for (std::size_t i = 0; i < variants.size(); ++i) {
            if (i) m += ", ";
            m += '`';
            m += variants[i];
            m += '`';
        }
    }
    throw ReaderError(m);
}

bool is_null(const json& v) { return v.is_null(); }

void read_value(const json& v, std::string& out) {
    if (!v.is_string()) fail_type(v, kExpectString);
    out = v.get_ref<const std::string&>();
}

void read_value(const json& v, bool& out) {
    if (!v.is_boolean()) fail_type(v, kExpectBool);
    out = v.get<bool>();
}

void read_value(const json& v, std::int64_t& out) { out = read_integer<std::int64_t>(v, kExpectI64); }
void read_value(const json& v, std::int32_t& out) { out = read_integer<std::int32_t>(v, kExpectI32); }
void read_value(const json& v, std::uint32_t& out) { out = read_integer<std::uint32_t>(v, kExpectU32); }
void read_value(const json& v, std::uint64_t& out) { out = read_integer<std::uint64_t>(v, kExpectU64); }

// Integers are accepted too; those beyond 2^53 may be rounded, as a double cannot hold them all.
void read_value(const json& v, double& out) {
    if (!v.is_number()) fail_type(v, kExpectNumber);
    out = v.get<double>();
}

void read_value(const json& v, float& out) {
    if (!v.is_number()) fail_type(v, kExpectNumber);
    out = static_cast<float>(v.get<double>());
}

void read_value(const json& v, json& out) { out = v; }

// An exception thrown by the callback ends the walk, so elements after the first bad one are not
// visited.
void for_each_element(const json& v, const std::function<void(const json&)>& each) {
    if (!v.is_array()) fail_type(v, kExpectSequence);
    for (const auto& e : v) each(e);
}

// The fields' callbacks refer to the caller's variables, so the table must not outlive them.
void read_record(const json& v, std::string_view name, std::span<const Field> fields) {
    auto struct_name = [name] { return "struct " + std::string(name); };
    if (v.is_object()) {
        // Tracks which fields had a member, because a stored value cannot show whether it was read
        // or was there before.
        std::vector<bool> met(fields.size(), false);
        // The object's std::map yields members in byte order of their keys.
        for (const auto& [k, member] : v.items()) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].key == k) {
                    fields[i].read(member);
                    met[i] = true;
                    break;
                }
            }
        }
        // Checked after the members, so a present member of the wrong type is reported ahead of a
        // missing one.
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!met[i] && fields[i].required) fail_missing(fields[i].key);
        return;
    }
    if (v.is_array()) {
        const std::size_t n = v.size();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // In the array shape position replaces the key and the required flag is not consulted:
            // an optional field still needs its element, with null for absent. Two elements for
            // three fields are both read before the length failure, so a bad element among them is
            // reported first.
            if (i >= n)
                fail_length(n, struct_name() + " with " + int_text(fields.size()) +
                                   (fields.size() == 1 ? " element" : " elements"));
            fields[i].read(v[i]);
        }
        if (n > fields.size()) fail_length(n, "fewer elements in array");
        return;
    }
    fail_type(v, struct_name());
}

void read_record(const json& v, std::string_view name, std::initializer_list<Field> fields) {
    // The list's backing array lives until the caller's full expression ends, so the span stays
    // valid during the call.
    read_record(v, name, std::span<const Field>(fields.begin(), fields.size()));
}

}  // namespace qeb::rr
