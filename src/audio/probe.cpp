/*
 * Runs ffprobe and turns its JSON into the values the audio code works with. The full probe turns
 * each failure into a qeb::Error, while the channel count answers failures with an empty result,
 * so only the first tells its caller what went wrong. The duration is read from a probe already
 * made and starts no process. Both runs pass their path through local_input, which can throw
 * before ffprobe is started.
 */
#include "audio/probe.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "audio/tool_run.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"

namespace qeb::audio {

// The two prefixes are cut in this order, so a text carrying both loses both:
// "[json.exception.parse_error.101] parse error at 1" becomes "parse error at 1". Text with
// neither prefix is returned whole.
std::string json_parse_reason(const std::exception& e) {
    std::string_view text = e.what();
    if (text.starts_with("[json.exception.")) {
        auto end = text.find("] ");
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    if (text.starts_with("invalid JSON: ")) text.remove_prefix(14);
    return std::string(text);
}

nlohmann::json ffprobe_audio(const std::string& path) {
    ToolRun run = run_tool("ffprobe",
                           {"-v", "error", "-show_entries", kProbeEntries, "-of", "json", local_input(path)},
                           RunMode::Captured);
    // Tested before succeeded(), which is false for a failed start too; run.err is then empty and
    // the error would carry no text.
    if (!run.started()) throw qeb::Error("Failed to run ffprobe: " + run.start_error_text());
    if (!run.succeeded()) throw qeb::Error(qeb::lossy_utf8(run.err));
    try {
        return qeb::parse_json(run.out);
    } catch (const qeb::Error& e) {
        throw qeb::Error("ffprobe JSON parse error: " + json_parse_reason(e));
    }
}

std::optional<double> probed_duration(const nlohmann::json& probe) {
    if (!probe.is_object()) return std::nullopt;
    auto format = probe.find("format");
    if (format == probe.end() || !format->is_object()) return std::nullopt;
    auto d = format->find("duration");
    if (d == format->end()) return std::nullopt;
    double v = 0;
    if (d->is_number()) {
        v = d->get<double>();
    } else if (d->is_string()) {
        const std::string& text = d->get_ref<const std::string&>();
        const char* end = text.data() + text.size();
        // The whole text must be used up: "12.345000" gives 12.345, "N/A" fails at once, and "1e3"
        // stops at the "e" because the fixed format takes no exponent.
        auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
        if (ec != std::errc() || ptr != end) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // from_chars accepts "inf" and "nan", so a parsed text can still be no usable length.
    if (!std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

std::optional<int> audio_channel_count(const std::string& path) {
    try {
        ToolRun run = run_tool("ffprobe",
                               {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels", "-of",
                                "json", local_input(path)},
                               RunMode::Captured);
        if (!run.succeeded()) return std::nullopt;
        const auto j = qeb::parse_json(run.out);
        // at() throws when the key is missing; the catch below turns that into an empty result.
        const auto& streams = j.at("streams");
        if (!streams.is_array() || streams.empty()) return std::nullopt;
        const auto& channels = streams.front().at("channels");
        if (!channels.is_number_integer()) return std::nullopt;
        return channels.get<int>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string ffprobe_audio_text(const std::string& path) { return qeb::write_json(ffprobe_audio(path)); }

}  // namespace qeb::audio
