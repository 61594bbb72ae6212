#include "bridge/call_args.hpp"

#include "core/json.hpp"

namespace qeb::bridge {
namespace {

constexpr std::string_view kJsonWhiteSpace = " \t\n\r";

// Takes the raw member's text in place: the bytes between `begin` and the object's closing '}'
// (white space around it trimmed) become the whole string, without a second copy of them.
std::string take_raw_span(std::string& args_json, std::size_t begin, const JsonPull& p) {
    const std::size_t last = args_json.find_last_not_of(kJsonWhiteSpace);
    if (last == std::string::npos || last < begin || args_json[last] != '}')
        p.fail("the arguments' object does not end after its JSON text");
    std::size_t first = args_json.find_first_not_of(kJsonWhiteSpace, begin);
    std::size_t end = args_json.find_last_not_of(kJsonWhiteSpace, last - 1);
    end = (end == std::string::npos || end < first) ? first : end + 1;
    args_json.erase(end);
    args_json.erase(0, first);
    return std::move(args_json);
}

}  // namespace

nlohmann::json read_call_arguments(std::string& args_json, std::string_view raw_key, Duplicates& duplicates) {
    JsonPull p(args_json);
    nlohmann::json doc;
    if (!raw_key.empty() && p.peek() != JsonPull::Kind::Object) p.fail("the arguments must be an object");
    if (p.peek() != JsonPull::Kind::Object) {
        doc = p.read_value();
        p.finish();
        return doc;
    }
    doc = nlohmann::json::object();
    auto& members = doc.get_ref<nlohmann::json::object_t&>();
    p.begin_object();
    std::string key;
    while (p.next_key(key)) {
        const bool raw = !raw_key.empty() && key == raw_key;
        std::string repeated;
        nlohmann::json value = raw ? nlohmann::json(take_raw_span(args_json, p.offset(), p))
                                   : p.read_value(JsonDuplicates::KeepLast, &repeated);
        auto [it, inserted] = members.try_emplace(key);
        if (!inserted) repeated = key;
        it->second = std::move(value);
        if (!repeated.empty()) duplicates.try_emplace(key, std::move(repeated));
        if (raw) return doc;  // the rest of the text was the raw member's
    }
    p.finish();
    return doc;
}

}  // namespace qeb::bridge
