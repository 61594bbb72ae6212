/*
 * Turns peak records into JSON text and back. Writing appends numbers straight to one growing
 * string. Reading a whole record ends in read_peaks_dto, which maps a parsed value onto the
 * struct; parse_peaks_dto gets there by pulling the text member by member first. Both text parsers
 * raise Error with the "invalid JSON: " prefix taken off, so callers can put their own wording in
 * front.
 */
#include "waveform/peaks_dto.hpp"

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/numtext.hpp"
#include "core/record_reader.hpp"

namespace qeb::waveform {

std::string peaks_dto_json(const WaveformPeaksDto& dto) {
    // About 12 bytes per peak.
    JsonWriter w(64 + 12 * (dto.min.size() + dto.max.size()));
    w.begin_object();
    w.key("bins").i64(dto.bins);
    w.key("duration").f64(dto.duration);
    w.key("min").f32_list(dto.min);
    w.key("max").f32_list(dto.max);
    w.end_object();
    return std::move(w).take();
}

std::string peaks_list_json(const std::vector<float>& values) {
    std::string out;
    // Two brackets plus an estimate per value; a longer text only makes the string grow.
    out.reserve(2 + 12 * values.size());
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        append_json_f32(out, values[i]);
    }
    out += ']';
    return out;
}

namespace {

nlohmann::json parse_text(std::string_view text) {
    try {
        return parse_json(text);
    } catch (const Error& e) {
        // "invalid JSON: expected value at line 1 column 1" -> the reader's reason alone.
        std::string_view what = e.what();
        // 14 is the length of "invalid JSON: "; a message without that prefix passes through
        // whole.
        if (what.starts_with("invalid JSON: ")) what.remove_prefix(14);
        throw Error(std::string(what));
    }
}

}  // namespace

std::vector<float> parse_peaks_list(std::string_view text) {
    const nlohmann::json v = parse_text(text);
    return rr::read_as<std::vector<float>>(v);
}

WaveformPeaksDto read_peaks_dto(const nlohmann::json& value) {
    WaveformPeaksDto dto;
    rr::read_record(value, "WaveformPeaksDto",
                    {rr::field("bins", dto.bins), rr::field("duration", dto.duration), rr::field("min", dto.min),
                     rr::field("max", dto.max)});
    return dto;
}

WaveformPeaksDto parse_peaks_dto(std::string_view text) {
    // One pass: the top-level object member by member, so a repeated declared key is noticed
    // (the generic value keeps only the last). A syntax error anywhere is reported first.
    nlohmann::json v;
    std::string duplicate;
    try {
        JsonPull p(text);
        if (p.peek() == JsonPull::Kind::Object) {
            v = nlohmann::json::object();
            // Works on the underlying map because try_emplace tells whether the key was already
            // there.
            auto& members = v.get_ref<nlohmann::json::object_t&>();
            p.begin_object();
            std::string key;
            while (p.next_key(key)) {
                const bool declared = key == "bins" || key == "duration" || key == "min" || key == "max";
                auto [it, inserted] = members.try_emplace(key);
                // Remembered, not thrown, so parsing goes on: `{"bins":1,"bins":2` is reported as
                // broken JSON, not as a duplicate. Repeats of undeclared keys are ignored.
                if (!inserted && declared && duplicate.empty()) duplicate = key;
                // Read even for a repeated key, since the parser has to get past the value to
                // reach the next one.
                it->second = p.read_value();
            }
        } else {
            v = p.read_value();
        }
        p.finish();
    } catch (const JsonTextError& e) {
        std::string reason = json_error_text(e);
        // Cuts by length without looking, so json_error_text must start with exactly this prefix.
        reason.erase(0, std::string_view("invalid JSON: ").size());
        throw Error(reason);
    }
    if (!duplicate.empty()) throw Error("duplicate field `" + duplicate + "`");
    return read_peaks_dto(v);
}

}  // namespace qeb::waveform
