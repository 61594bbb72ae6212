/*
 * Finds the byte range of each top-level element of a JSON array and builds an edited array by
 * copying those ranges. A splice scans the stored text and then the inserted text, labels a
 * failure with the text it came from, and checks the range. Only after that does it copy the kept
 * head, the insertions and the kept tail. The spans are offsets into the caller's text, so they
 * are only meaningful with that same text.
 */
#include "core/json_splice.hpp"

#include "core/error.hpp"
#include "core/json.hpp"

namespace qeb {

std::vector<JsonSpan> json_array_spans(std::string_view text, const JsonElementReader& read) {
    JsonPull p(text);
    if (p.peek() != JsonPull::Kind::Array) throw Error("not a list");
    p.begin_array();
    std::vector<JsonSpan> spans;
    while (p.next_element()) {
        // Called for its effect on the position: the offset taken next must be the element's first
        // byte, not the white space before it.
        p.peek();
        const std::size_t begin = p.offset();
        if (read)
            read(p);
        else
            p.skip_value();
        spans.push_back({begin, p.offset()});
    }
    p.finish();
    return spans;
}

namespace {

std::vector<JsonSpan> spans_or_error(std::string_view text, std::string_view what, const JsonElementReader& read) {
    try {
        return json_array_spans(text, read);
    } catch (const JsonTextError& e) {
        throw Error(std::string(what) + ": " + json_error_text(e));
    } catch (const Error& e) {
        throw Error(std::string(what) + ": " + e.what());
    }
}

}  // namespace

std::string splice_json_array(std::string_view array, std::size_t start, std::size_t delete_count,
                              std::string_view inserted, const JsonElementReader& read_array,
                              const JsonElementReader& read_inserted) {
    const std::vector<JsonSpan> old = spans_or_error(array, "stored list", read_array);
    const std::vector<JsonSpan> add = spans_or_error(inserted, "inserted words", read_inserted);
    // Testing start first keeps the subtraction from wrapping, and start + delete_count is never
    // formed, so it cannot overflow. With 3 elements, start 3 and delete_count 0 pass, which
    // appends.
    if (start > old.size() || delete_count > old.size() - start)
        throw Error("range " + std::to_string(start) + "+" + std::to_string(delete_count) + " outside a list of " +
                    std::to_string(old.size()));

    // An upper bound that also counts deleted elements: [1,2,3] with element 1 replaced by [7,8]
    // reserves 12 bytes, and [1,7,8,3] takes 9.
    std::size_t size = 2 + old.size() + add.size();
    for (const JsonSpan& s : old) size += s.end - s.begin;
    for (const JsonSpan& s : add) size += s.end - s.begin;
    std::string out;
    out.reserve(size);
    out += '[';
    bool first = true;
    const auto put = [&](std::string_view text, const JsonSpan& s) {
        if (!first) out += ',';
        first = false;
        out.append(text.substr(s.begin, s.end - s.begin));
    };
    for (std::size_t i = 0; i < start; ++i) put(array, old[i]);
    for (const JsonSpan& s : add) put(inserted, s);
    for (std::size_t i = start + delete_count; i < old.size(); ++i) put(array, old[i]);
    out += ']';
    return out;
}

}  // namespace qeb
