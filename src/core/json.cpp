#include "core/json.hpp"

#include "core/error.hpp"
#include "core/numtext.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

namespace qeb {
namespace {

void append_number_u64(std::string& out, std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_number_i64(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_value(std::string& out, const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
        case T::null:
        case T::discarded:
            out += "null";
            return;
        case T::boolean:
            out += v.get<bool>() ? "true" : "false";
            return;
        case T::number_integer:
            append_number_i64(out, v.get<std::int64_t>());
            return;
        case T::number_unsigned:
            append_number_u64(out, v.get<std::uint64_t>());
            return;
        case T::number_float:
            append_json_f64(out, v.get<double>());
            return;
        case T::string:
            append_json_string(out, v.get_ref<const std::string&>());
            return;
        case T::array:
        case T::object: {
            // Objects are std::maps, so members come out in byte order of their keys.
            const bool obj = v.is_object();
            out += obj ? '{' : '[';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                if (obj) {
                    append_json_string(out, it.key());
                    out += ':';
                }
                append_value(out, it.value());
            }
            out += obj ? '}' : ']';
            return;
        }
        case T::binary: {
            out += '[';
            bool first = true;
            for (auto b : v.get_binary()) {
                if (!first) out += ',';
                first = false;
                append_number_u64(out, b);
            }
            out += ']';
            return;
        }
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        // Copy the longest run that needs no escaping in one go.
        std::size_t j = i;
        while (j < s.size()) {
            const auto c = static_cast<unsigned char>(s[j]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
            ++j;
        }
        out.append(s.data() + i, j - i);
        i = j;
        if (i >= s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const Utf8Step st = utf8_step(s, i);
            if (st.valid) out.append(s.data() + i, st.len);
            else out += "\xEF\xBF\xBD";
            i += st.len;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
        ++i;
    }
    out += '"';
}

std::string write_json(const nlohmann::json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

void append_json(std::string& out, const nlohmann::json& value) { append_value(out, value); }

nlohmann::json parse_json(std::string_view text) {
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // Drop the library's "[json.exception.parse_error.101] " tag; the rest says where and why.
        std::string_view msg = e.what();
        if (!msg.empty() && msg.front() == '[') {
            const auto close = msg.find("] ");
            if (close != std::string_view::npos) msg.remove_prefix(close + 2);
        }
        throw Error("invalid JSON: " + lossy_utf8(msg));
    }
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_elem_.empty()) {
        if (has_elem_.back()) out_ += ',';
        has_elem_.back() = true;
    }
}

JsonWriter& JsonWriter::open(char bracket) {
    before_value();
    out_ += bracket;
    has_elem_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
    out_ += bracket;
    if (!has_elem_.empty()) has_elem_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::begin_object() { return open('{'); }
JsonWriter& JsonWriter::end_object() { return close('}'); }
JsonWriter& JsonWriter::begin_array() { return open('['); }
JsonWriter& JsonWriter::end_array() { return close(']'); }

JsonWriter& JsonWriter::key(std::string_view k) {
    before_value();
    append_json_string(out_, k);
    out_ += ':';
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view s) {
    before_value();
    append_json_string(out_, s);
    return *this;
}

JsonWriter& JsonWriter::i64(std::int64_t v) {
    before_value();
    append_number_i64(out_, v);
    return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t v) {
    before_value();
    append_number_u64(out_, v);
    return *this;
}

JsonWriter& JsonWriter::f64(double v) {
    before_value();
    append_json_f64(out_, v);
    return *this;
}

JsonWriter& JsonWriter::f32(float v) {
    before_value();
    append_json_f32(out_, v);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool v) {
    before_value();
    out_ += v ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::raw(std::string_view serialized) {
    before_value();
    out_ += serialized;
    return *this;
}

JsonWriter& JsonWriter::value(const nlohmann::json& generic) {
    before_value();
    append_value(out_, generic);
    return *this;
}

JsonWriter& JsonWriter::f64_list(const std::vector<double>& v) {
    begin_array();
    for (double x : v) f64(x);
    return end_array();
}

JsonWriter& JsonWriter::f32_list(const std::vector<float>& v) {
    begin_array();
    for (float x : v) f32(x);
    return end_array();
}

JsonWriter& JsonWriter::string_list(const std::vector<std::string>& v) {
    begin_array();
    for (const auto& x : v) string(x);
    return end_array();
}

}  // namespace qeb
