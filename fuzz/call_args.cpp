// The reading of a call's argument body whose last member carries JSON text unescaped
// (bridge/call_args.hpp), on arbitrary bodies with the raw key "rawJson". Besides crashes and
// sanitizer reports it checks:
//  - the only failures are the JSON reader's (JsonTextError, JsonDepthError);
//  - a raw member's text is the body's own bytes right before its closing '}', white space aside;
//  - without the raw member the body reads as any argument text does;
//  - when the raw text is itself one JSON value, the body read the ordinary way gives the same
//    members, the raw one as that value (no earlier member repeats it).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/call_args.hpp"
#include "core/json.hpp"

namespace {

using qeb::bridge::Duplicates;
using qeb::bridge::read_call_arguments;

[[noreturn]] void fault(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz_call_args: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

constexpr std::string_view kRawKey = "rawJson";
constexpr std::string_view kWhiteSpace = " \t\n\r";

std::optional<nlohmann::json> read(std::string body, std::string_view raw_key) {
    Duplicates duplicates;
    try {
        return read_call_arguments(body, raw_key, duplicates);
    } catch (const qeb::JsonTextError&) {  // JsonDepthError included
    } catch (const std::exception& e) {
        fault("unexpected failure", e.what());
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto doc = read(body, kRawKey);
    if (!doc) return 0;
    const auto plain = read(body, "");
    const auto raw = doc->is_object() ? doc->find(kRawKey) : doc->end();
    if (raw == doc->end()) {
        if (plain != doc) fault("a body without the raw member read otherwise", body);
        return 0;
    }
    if (!raw->is_string()) fault("the raw member is not a text", body);
    const std::string& text = raw->get_ref<const std::string&>();
    const std::string_view trimmed(body.data(), body.find_last_not_of(kWhiteSpace) + 1);
    if (trimmed.empty() || trimmed.back() != '}') fault("taken without a closing brace", body);
    const std::string_view before = trimmed.substr(0, trimmed.size() - 1);
    const std::string_view head = before.substr(0, before.find_last_not_of(kWhiteSpace) + 1);
    if (!text.empty() && !head.ends_with(text)) fault("the raw text is not the body's bytes", body);
    if (!text.empty() && (kWhiteSpace.find(text.front()) != std::string_view::npos ||
                          kWhiteSpace.find(text.back()) != std::string_view::npos))
        fault("the raw text keeps white space", body);
    const auto value = qeb::try_parse_json(text);
    if (!value || !plain || !plain->is_object()) return 0;
    nlohmann::json expected = *doc;
    expected[std::string(kRawKey)] = *value;
    if (*plain != expected) fault("a valid raw text reads otherwise the ordinary way", body);
    return 0;
}
