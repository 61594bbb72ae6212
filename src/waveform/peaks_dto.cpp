#include "waveform/peaks_dto.hpp"

#include <nlohmann/json.hpp>
#include <set>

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
        if (what.starts_with("invalid JSON: ")) what.remove_prefix(14);
        throw Error(std::string(what));
    }
}

// Finds a repeated key of the top-level object (nlohmann keeps only the last one).
struct TopLevelKeys : nlohmann::json_sax<nlohmann::json> {
    int depth = 0;
    bool top_is_object = false;
    std::set<std::string> seen;
    std::string duplicate;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        if (depth == 0) top_is_object = true;
        ++depth;
        return true;
    }
    bool key(string_t& k) override {
        const bool declared = k == "bins" || k == "duration" || k == "min" || k == "max";
        if (depth == 1 && top_is_object && declared && !seen.insert(k).second && duplicate.empty()) duplicate = k;
        return true;
    }
    bool end_object() override {
        --depth;
        return true;
    }
    bool start_array(std::size_t) override {
        ++depth;
        return true;
    }
    bool end_array() override {
        --depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }
};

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
    const nlohmann::json v = parse_text(text);
    if (v.is_object()) {
        TopLevelKeys keys;
        nlohmann::json::sax_parse(text.begin(), text.end(), &keys);
        if (!keys.duplicate.empty()) throw Error("duplicate field `" + keys.duplicate + "`");
    }
    return read_peaks_dto(v);
}

}  // namespace qeb::waveform
