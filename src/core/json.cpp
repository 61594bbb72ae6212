/*
 * Writes and reads JSON text. For output, append_value walks a generic value and JsonWriter
 * streams a record call by call; they share the string, number and indentation helpers. For input,
 * JsonPull moves one position through the text and keeps a depth and a comma flag for each open
 * container: a begin call pushes, and the next_key or next_element call that returns false pops,
 * so callers must loop until false. parse_json and try_parse_json both run read_value and then
 * finish, and differ in how they report bad text.
 */
#include "core/json.hpp"

#include "core/error.hpp"
#include "core/json_text.hpp"
#include "core/numtext.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace qeb {
namespace {

void append_number_u64(std::string& out, std::uint64_t v) {
    // The longest value, 18446744073709551615, has 20 digits, so to_chars cannot run out of room
    // and its error code is not looked at.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_number_i64(std::string& out, std::int64_t v) {
    // The longest value, -9223372036854775808, takes 20 characters with its sign.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Callers must rule out a negative `indent` first, as the cast would turn it into a huge count.
// Indent 2 at depth 3 gives a line break and 6 spaces.
void newline_indent(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

// Takes everything but arrays and objects, which append_value handles itself.
void append_scalar(std::string& out, const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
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
        // JSON has no binary type, so the bytes become an array of numbers: 1 and 255 give
        // [1,255], on one line even in the indented form.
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
        default:
            out += "null";
            return;
    }
}

// indent < 0: compact; otherwise each member/element on its own line, `indent` spaces per level,
// empty containers as "[]"/"{}". Containers are walked with an explicit stack, so a value of
// any depth is written without deep recursion.
void append_value(std::string& out, const nlohmann::json& root, int indent, int depth) {
    // One container being written. `next` is the first child not yet written, and `first` stays
    // true until a child has been started.
    struct Open {
        const nlohmann::json* container;
        nlohmann::json::const_iterator next;
        bool first;
    };
    // The innermost container is at the back, so the size is the current nesting.
    std::vector<Open> open;
    const nlohmann::json* v = &root;
    while (v) {
        if (v->is_array() || v->is_object()) {
            out += v->is_object() ? '{' : '[';
            open.push_back({v, v->cbegin(), true});
        } else {
            append_scalar(out, *v);
        }
        // The next value to write, closing every container that is done.
        v = nullptr;
        // For {"a":[1]}, once 1 is written the array is at its end, gets its "]" and is popped.
        // The next round finds the object at its end too, writes "}" and leaves the stack empty
        // with `v` null, which ends the outer loop.
        while (!open.empty()) {
            Open& o = open.back();
            const bool obj = o.container->is_object();
            const int level = depth + static_cast<int>(open.size());
            if (o.next == o.container->cend()) {
                // `first` still being true means the container is empty, so its brackets stay
                // together as "[]" or "{}". The closing bracket is indented one level less than
                // the children.
                if (indent >= 0 && !o.first) newline_indent(out, indent, level - 1);
                out += obj ? '}' : ']';
                open.pop_back();
                continue;
            }
            if (!o.first) out += ',';
            o.first = false;
            if (indent >= 0) newline_indent(out, indent, level);
            // Objects are std::maps, so members come out in byte order of their keys.
            if (obj) {
                append_json_string(out, o.next.key());
                out += indent >= 0 ? ": " : ":";
            }
            v = &*o.next;
            // Must step on before the outer loop resumes: pushing a child container may move the
            // stack's storage and leave `o` dangling. `v` points into the value being written, so
            // it stays good.
            ++o.next;
            break;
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
            // Stops at whatever needs a closer look: control characters, the quote, the backslash
            // and non-ASCII bytes. 0x7F is copied as it is.
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
            ++j;
        }
        out.append(s.data() + i, j - i);
        i = j;
        if (i >= s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // A valid sequence is copied whole; an invalid one becomes one U+FFFD for the st.len
            // bytes skipped.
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
    append_value(out, value, -1, 0);
    return out;
}

void append_json(std::string& out, const nlohmann::json& value) { append_value(out, value, -1, 0); }

std::string write_json_pretty(const nlohmann::json& value, int indent) {
    std::string out;
    // append_value takes a negative indent to mean compact, so it is raised to 0, which still
    // breaks lines but adds no spaces.
    append_value(out, value, indent < 0 ? 0 : indent, 0);
    return out;
}

nlohmann::json parse_json(std::string_view text, JsonDuplicates duplicates, int max_depth) {
    try {
        JsonPull p(text, max_depth);
        nlohmann::json v = p.read_value(duplicates);
        // read_value stops right after the first value; without this call, text such as "1 2"
        // would be accepted as 1.
        p.finish();
        return v;
    } catch (const JsonTextError& e) {
        throw Error(json_error_text(e, max_depth));
    }
}

std::string json_error_text(const std::exception& reader_failure, int max_depth) {
    if (const auto* deep = dynamic_cast<const JsonDepthError*>(&reader_failure)) {
        return "invalid JSON: nested too deeply (more than " + std::to_string(max_depth) + " levels)" +
               deep->where();
    }
    return std::string("invalid JSON: ") + reader_failure.what();
}

// The text "null" gives an optional that holds a JSON null, which differs from the empty optional
// returned for bad text. Too deep nesting also counts as bad text, since JsonDepthError is a
// JsonTextError.
std::optional<nlohmann::json> try_parse_json(std::string_view text) {
    try {
        JsonPull p(text);
        nlohmann::json v = p.read_value();
        p.finish();
        return v;
    } catch (const JsonTextError&) {
        return std::nullopt;
    }
}

// Every value and key passes through here before it is appended. After a key the value follows
// directly, because key() has already placed the comma and the line break for the whole member.
// Outside any container nothing is added.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_elem_.empty()) {
        if (has_elem_.back()) out_ += ',';
        has_elem_.back() = true;
        if (indent_ >= 0) newline_indent(out_, indent_, static_cast<int>(has_elem_.size()));
    }
}

JsonWriter& JsonWriter::open(char bracket) {
    // Has to come before the push: the comma belongs to the parent container, whose flag is still
    // at the back.
    before_value();
    out_ += bracket;
    has_elem_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
    if (!has_elem_.empty()) {
        // An empty container gets no line break before its closing bracket. The level is one less
        // because the container itself is still on the stack.
        if (indent_ >= 0 && has_elem_.back())
            newline_indent(out_, indent_, static_cast<int>(has_elem_.size()) - 1);
        has_elem_.pop_back();
    }
    out_ += bracket;
    return *this;
}

JsonWriter& JsonWriter::begin_object() { return open('{'); }
JsonWriter& JsonWriter::end_object() { return close('}'); }
JsonWriter& JsonWriter::begin_array() { return open('['); }
JsonWriter& JsonWriter::end_array() { return close(']'); }

// A key counts as the element for comma purposes; after_key_ then makes the next before_value()
// add nothing.
JsonWriter& JsonWriter::key(std::string_view k) {
    before_value();
    append_json_string(out_, k);
    out_ += indent_ >= 0 ? ": " : ":";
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

// The text is neither checked nor indented again, so it must be exactly one complete JSON value.
JsonWriter& JsonWriter::raw(std::string_view serialized) {
    before_value();
    out_ += serialized;
    return *this;
}

JsonWriter& JsonWriter::value(const nlohmann::json& generic) {
    before_value();
    // Passing the current nesting lines the value up with its surroundings: inside one object with
    // indent 2, the members of `generic` get 4 spaces and its closing bracket 2.
    append_value(out_, generic, indent_, static_cast<int>(has_elem_.size()));
    return *this;
}

// Built from the ordinary calls, so in the indented form each number stands on its own line.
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

// ---- JsonPull -------------------------------------------------------------------------------

namespace qeb {

// Only a view is kept, so the caller's text must outlive the reader.
JsonPull::JsonPull(std::string_view text, int max_depth) : text_(text), max_depth_(max_depth) {}

void JsonPull::fail_at(std::string_view message, std::size_t offset) const {
    throw JsonTextError(std::string(message) + where_at(offset));
}

std::string JsonPull::where_at(std::size_t offset) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    const std::size_t end = std::min(offset, text_.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // Past the end (an unfinished document): point at the last character.
    const std::size_t column = offset < text_.size() ? offset - line_start + 1 : end - line_start;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Points at the last character consumed, as callers usually complain about something they have
// just read.
void JsonPull::fail(std::string_view message) const { fail_at(message, pos_ == 0 ? 0 : pos_ - 1); }

std::pair<std::size_t, std::size_t> JsonPull::position() const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    const std::size_t last = pos_ == 0 ? 0 : pos_ - 1;
    for (std::size_t i = 0; i < last; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return {line, last - line_start + 1};
}

void JsonPull::skip_ws() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

void JsonPull::enter(std::size_t offset) {
    // Tested before counting: with a limit of 127, the container opened at depth_ 126 is accepted
    // and the next one fails. The exception carries the position separately for json_error_text.
    if (depth_ >= max_depth_) throw JsonDepthError("recursion limit exceeded", where_at(offset));
    ++depth_;
}

// Consumes white space only, so it can be called repeatedly. It judges by the first character
// alone: "nope" is reported as Null and fails later in expect_literal.
JsonPull::Kind JsonPull::peek() {
    skip_ws();
    if (pos_ >= text_.size()) fail_at("EOF while parsing a value", pos_);
    switch (text_[pos_]) {
        case 'n': return Kind::Null;
        case 't':
        case 'f': return Kind::Bool;
        case '"': return Kind::String;
        case '[': return Kind::Array;
        case '{': return Kind::Object;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            return Kind::Number;
        default:
            break;
    }
    fail_at("expected value", pos_);
}

void JsonPull::begin_object() {
    // peek() has also skipped the white space, so pos_ is now on the bracket itself.
    if (peek() != Kind::Object) fail_at("expected value", pos_);
    enter(pos_);
    ++pos_;
    has_elem_.push_back(false);
}

void JsonPull::begin_array() {
    if (peek() != Kind::Array) fail_at("expected value", pos_);
    enter(pos_);
    ++pos_;
    has_elem_.push_back(false);
}

bool JsonPull::next_key(std::string& key) { return next_member(&key); }

// Shared by next_key and skip_value, so both apply the same comma and colon rules.
bool JsonPull::next_member(std::string* key) {
    skip_ws();
    if (pos_ >= text_.size()) fail_at("EOF while parsing an object", pos_);
    char c = text_[pos_];
    // Taken for an empty object or after a complete member. A "}" that follows a comma is caught
    // further down as a trailing comma.
    if (c == '}') {
        ++pos_;
        --depth_;
        has_elem_.pop_back();
        return false;
    }
    if (has_elem_.back()) {
        if (c != ',') fail_at("expected `,` or `}`", pos_);
        ++pos_;
        skip_ws();
        if (pos_ >= text_.size()) fail_at("EOF while parsing an object", pos_);
        c = text_[pos_];
        if (c == '}') fail_at("trailing comma", pos_);
    }
    if (c != '"') fail_at("key must be a string", pos_);
    if (key) {
        key->clear();
        parse_string(*key);
    } else {
        skip_string();
    }
    skip_ws();
    if (pos_ >= text_.size()) fail_at("EOF while parsing an object", pos_);
    if (text_[pos_] != ':') fail_at("expected `:`", pos_);
    ++pos_;
    // From now on a comma is required before another key.
    has_elem_.back() = true;
    return true;
}

// Checks only the separators. In "[,1]" it returns true for the first element, and the read that
// follows fails with "expected value".
bool JsonPull::next_element() {
    skip_ws();
    if (pos_ >= text_.size()) fail_at("EOF while parsing a list", pos_);
    char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        --depth_;
        has_elem_.pop_back();
        return false;
    }
    if (has_elem_.back()) {
        if (c != ',') fail_at("expected `,` or `]`", pos_);
        ++pos_;
        skip_ws();
        if (pos_ >= text_.size()) fail_at("EOF while parsing a list", pos_);
        if (text_[pos_] == ']') fail_at("trailing comma", pos_);
    }
    has_elem_.back() = true;
    return true;
}

// An error points at the first character that differs, and pos_ moves only once the whole word
// matches. What follows the word is not looked at: the "x" in "nullx" is refused by the next
// separator check or by finish().
void JsonPull::expect_literal(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (pos_ + i >= text_.size()) fail_at("EOF while parsing a value", pos_ + i);
        if (text_[pos_ + i] != word[i]) fail_at("expected ident", pos_ + i);
    }
    pos_ += word.size();
}

bool JsonPull::take_null() {
    // When another value comes next, only white space has been consumed, and the caller can go on
    // to read that value.
    if (peek() != Kind::Null) return false;
    expect_literal("null");
    return true;
}

// The decoder hands a fault back as a value; here it becomes an exception with line and column.
void JsonPull::parse_string(std::string& out) {
    if (const JsonTextFault f = decode_json_string(text_, pos_, out)) fail_at(f.message, f.offset);
}

void JsonPull::skip_string() {
    std::size_t size = 0;
    if (const JsonTextFault f = scan_json_string(text_, pos_, size)) fail_at(f.message, f.offset);
}

void JsonPull::skip_number() {
    JsonNumberText number;
    if (const JsonTextFault f = scan_json_number(text_, pos_, number)) fail_at(f.message, f.offset);
    pos_ = number.end;
    // Keeps skipping as strict as reading, so a number out of range is refused even when nobody
    // wants its value.
    if (const JsonTextFault f = check_json_number_range(text_, number)) fail_at(f.message, f.offset);
}

nlohmann::json JsonPull::parse_number() {
    JsonNumberText number;
    if (const JsonTextFault f = scan_json_number(text_, pos_, number)) fail_at(f.message, f.offset);
    pos_ = number.end;
    JsonNumberValue value;
    if (const JsonTextFault f = json_number_value(text_, number, value)) fail_at(f.message, f.offset);
    // The kind chosen by json_number_value decides which number type the generic value gets, and
    // with it how append_scalar writes it later.
    switch (value.kind) {
        case JsonNumberValue::Kind::Signed: return value.i;
        case JsonNumberValue::Kind::Unsigned: return value.u;
        case JsonNumberValue::Kind::Float: break;
    }
    return value.d;
}

// Calls itself once per nested container. begin_array and begin_object count the depth, so
// max_depth_ also limits the recursion.
nlohmann::json JsonPull::parse_any(JsonDuplicates duplicates, std::string* first_duplicate) {
    switch (peek()) {
        case Kind::Null:
            expect_literal("null");
            return nullptr;
        case Kind::Bool:
            if (text_[pos_] == 't') {
                expect_literal("true");
                return true;
            }
            expect_literal("false");
            return false;
        case Kind::Number:
            return parse_number();
        case Kind::String: {
            std::string s;
            parse_string(s);
            return s;
        }
        case Kind::Array: {
            begin_array();
            nlohmann::json arr = nlohmann::json::array();
            while (next_element()) arr.push_back(parse_any(duplicates, first_duplicate));
            return arr;
        }
        case Kind::Object: {
            begin_object();
            nlohmann::json obj = nlohmann::json::object();
            auto& members = obj.get_ref<nlohmann::json::object_t&>();
            std::string key;
            while (next_key(key)) {
                // One lookup both inserts a new key and finds a repeated one. `it` stays valid
                // while the member's value is parsed, as nested values fill maps of their own.
                auto [it, inserted] = members.try_emplace(key);
                if (!inserted) {
                    // Fails before the second value is read. The position is that of the ":" just
                    // consumed: column 11 in {"a":1,"a":2}.
                    if (duplicates == JsonDuplicates::Refuse) fail("duplicate field `" + key + "`");
                    if (first_duplicate && first_duplicate->empty()) *first_duplicate = key;
                }
                // Overwrites the earlier value, so {"a":1,"a":2} gives a = 2 with KeepLast.
                it->second = parse_any(duplicates, first_duplicate);
            }
            return obj;
        }
    }
    // The switch covers every Kind, so this only gives the function a final return.
    return nullptr;
}

nlohmann::json JsonPull::read_value(JsonDuplicates duplicates, std::string* first_duplicate) {
    return parse_any(duplicates, first_duplicate);
}

void JsonPull::skip_value() {
    // Checks the value as read_value() would, but builds nothing (no string is copied, no
    // number converted unless it could be out of range) and keeps its own stack of the
    // containers it opened.
    std::vector<bool> in_object;
    // Each round checks one scalar or opens one container. For {"a":[1]}: open the object, pass
    // the key, open the array, skip 1, then close both in the inner loop and return.
    for (;;) {
        switch (peek()) {
            case Kind::Null:
                expect_literal("null");
                break;
            case Kind::Bool:
                expect_literal(text_[pos_] == 't' ? "true" : "false");
                break;
            case Kind::Number:
                skip_number();
                break;
            case Kind::String:
                skip_string();
                break;
            case Kind::Array:
                begin_array();
                in_object.push_back(false);
                break;
            case Kind::Object:
                begin_object();
                in_object.push_back(true);
                break;
        }
        // On to the next member or element, closing the containers that are done.
        for (;;) {
            // No open container means the requested value is complete; a plain scalar returns here
            // at once. Containers opened by the caller are not on this stack and stay open.
            if (in_object.empty()) return;
            // A false result means the closing bracket has been consumed, so the container is
            // popped and its parent is asked for the next item.
            if (in_object.back() ? next_member(nullptr) : next_element()) break;
            in_object.pop_back();
        }
    }
}

// Call it after the outermost value has been read; it rejects any further text except white space.
void JsonPull::finish() {
    skip_ws();
    if (pos_ < text_.size()) fail_at("trailing characters", pos_);
}

}  // namespace qeb
