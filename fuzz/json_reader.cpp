// The strict JSON reader on arbitrary bytes. Besides crashes and sanitizer reports it checks:
//  - the only failure is JsonTextError, and its text ends with " at line L column C";
//  - the pull interface (peek, begin_*, next_*, take_null) accepts exactly what read_value
//    accepts, and skip_value (the check that builds nothing) fails with read_value's very text;
//  - what was read writes back (compact and indented) to text that reads as an equal value.

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace {

using qeb::JsonPull;
using qeb::JsonTextError;

[[noreturn]] void fault(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz_json_reader: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

bool ends_with_position(std::string_view m) {
    const auto at = m.rfind(" at line ");
    if (at == std::string_view::npos) return false;
    std::string_view rest = m.substr(at + 9);
    auto digits = [&rest]() {
        std::size_t n = 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
        rest.remove_prefix(n);
        return n > 0;
    };
    if (!digits()) return false;
    if (rest.substr(0, 8) != " column ") return false;
    rest.remove_prefix(8);
    return digits() && rest.empty();
}

// Walks one value with the pull interface only; the depth is bounded by the reader's limit.
void walk(JsonPull& p) {
    switch (p.peek()) {
        case JsonPull::Kind::Null:
            if (!p.take_null()) fault("take_null refused a null");
            return;
        case JsonPull::Kind::Array:
            p.begin_array();
            while (p.next_element()) walk(p);
            return;
        case JsonPull::Kind::Object: {
            p.begin_object();
            std::string key;
            while (p.next_key(key)) walk(p);
            return;
        }
        default:
            if (p.take_null()) fault("take_null took a non-null");
            p.skip_value();
            return;
    }
}

nlohmann::json read_strict(std::string_view text, const char* which) {
    try {
        JsonPull p(text);
        nlohmann::json v = p.read_value();
        p.finish();
        return v;
    } catch (const JsonTextError& e) {
        std::fprintf(stderr, "text: %s\n", std::string(text.substr(0, 400)).c_str());
        fault(which, e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    nlohmann::json value;
    bool read_ok = false;
    try {
        JsonPull p(text);
        value = p.read_value();
        p.finish();
        read_ok = true;
    } catch (const JsonTextError& e) {
        if (!ends_with_position(e.what())) fault("failure text without its position", e.what());
    }

    std::string skip_failure;
    try {
        JsonPull p(text);
        p.skip_value();
        p.finish();
    } catch (const JsonTextError& e) {
        skip_failure = e.what();
    }
    std::string read_failure;
    if (!read_ok) {
        try {
            JsonPull p(text);
            (void)p.read_value();
            p.finish();
        } catch (const JsonTextError& e) {
            read_failure = e.what();
        }
    }
    if (skip_failure != read_failure) fault("skip_value and read_value disagree", skip_failure + " / " + read_failure);

    bool walk_ok = false;
    try {
        JsonPull p(text);
        walk(p);
        p.finish();
        walk_ok = true;
    } catch (const JsonTextError& e) {
        if (!ends_with_position(e.what())) fault("failure text without its position", e.what());
    }
    if (read_ok != walk_ok) fault(read_ok ? "pull walk refused what read_value accepted"
                                          : "pull walk accepted what read_value refused");
    if (!read_ok) return 0;

    const std::string compact = qeb::write_json(value);
    if (read_strict(compact, "written text does not read back") != value) fault("compact round trip changed the value", compact);
    const std::string pretty = qeb::write_json_pretty(value);
    if (read_strict(pretty, "indented text does not read back") != value) fault("indented round trip changed the value", pretty);
    return 0;
}
