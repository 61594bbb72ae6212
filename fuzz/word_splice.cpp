// The splice of a stored word list (core/json_splice.hpp) on arbitrary bytes: the stored text
// and the inserted words are outside input (an old database, the page). Input: two bytes for
// start and delete count, then the stored text, a NUL, the inserted text. Besides crashes and
// sanitizer reports it checks:
//  - the only failure is qeb::Error;
//  - a result reads as the stored list with the range replaced by the inserted elements, value
//    for value, and is compact around its elements (splicing nothing into it gives it back);
//  - the one-pass fingerprints of the stored text and the result (core/text_fingerprint.hpp) are
//    each text's own, whatever bytes the change cuts through.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_splice.hpp"
#include "core/text_fingerprint.hpp"

namespace {

[[noreturn]] void fault(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz_word_splice: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

nlohmann::json read(std::string_view text) {
    qeb::JsonPull p(text);
    nlohmann::json v = p.read_value();
    p.finish();
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t start = data[0] % 8;
    const std::size_t delete_count = data[1] % 8;
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t cut = rest.find('\0');
    const std::string_view stored = rest.substr(0, cut);
    const std::string_view inserted = cut == std::string_view::npos ? std::string_view("[]") : rest.substr(cut + 1);

    std::string out;
    try {
        out = qeb::splice_json_array(stored, start, delete_count, inserted);
    } catch (const qeb::Error&) {
        return 0;
    } catch (const std::exception& e) {
        fault("failure other than qeb::Error", e.what());
    }
    nlohmann::json want, got;
    try {
        want = read(stored);
        const nlohmann::json add = read(inserted);
        want.erase(want.begin() + static_cast<std::ptrdiff_t>(start),
                   want.begin() + static_cast<std::ptrdiff_t>(start + delete_count));
        want.insert(want.begin() + static_cast<std::ptrdiff_t>(start), add.begin(), add.end());
        got = read(out);
    } catch (const std::exception& e) {
        fault("a spliced list does not read back", e.what());
    }
    if (got != want) fault("the spliced list is not the stored one with the change", out);
    try {
        if (qeb::splice_json_array(out, 0, 0, "[]") != out) fault("the result is not compact around its elements", out);
    } catch (const qeb::Error& e) {
        fault("the result is refused as a list", e.what());
    }
    const qeb::FingerprintPair pair = qeb::text_fingerprints(stored, out);
    if (pair.before != qeb::text_fingerprint(stored) || pair.after != qeb::text_fingerprint(out))
        fault("the pair's fingerprints are not the texts' own", out);
    return 0;
}
