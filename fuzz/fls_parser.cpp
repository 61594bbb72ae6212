// The FLS session-file reader on arbitrary text. Besides crashes, sanitizer reports and slow
// inputs (the reader must stay linear) it checks that the facts always write as valid JSON
// with the ten keys, and that an element's content is a piece of the text it came from.
//
// Input: the text itself; when it holds a NUL byte, the bytes before the first NUL (at most 32)
// are also used as an element name and the rest is the text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "audio/fls_parser.hpp"
#include "core/json.hpp"

namespace {

[[noreturn]] void fault(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz_fls_parser: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void check_element(std::string_view text, std::string_view name) {
    const auto content = qeb::audio::extract_xml_tag(text, name);
    if (content && text.find(*content) == std::string_view::npos) fault("element content not taken from the text", *content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto nul = text.find('\0'); nul != std::string_view::npos && nul <= 32) {
        const std::string_view name = text.substr(0, nul);
        text.remove_prefix(nul + 1);
        check_element(text, name);
    }
    for (std::string_view name : {"date", "location", "description", "time", "text", "note"}) check_element(text, name);

    const std::string written = qeb::audio::to_json(qeb::audio::parse_fls_text(text));
    nlohmann::json facts;
    try {
        qeb::JsonPull p(written);
        facts = p.read_value();
        p.finish();
    } catch (const qeb::JsonTextError& e) {
        fault("facts written as invalid JSON", written);
    }
    if (!facts.is_object() || facts.size() != 10 || !facts["charges"].is_array()) fault("facts of the wrong shape", written);
    return 0;
}
