/*
 * Turns channels of a source recording into new audio files by running ffmpeg: one channel with a
 * gain as a 48 kHz WAV, or several channels, each with its own boost, mixed into a mono MP3. Both
 * exports follow one order: check the numbers, resolve the input, compare with the source's
 * channel count, reserve an output name, run the tool. Refusals before the reservation therefore
 * leave no file behind, and a failed run removes its output. Callers get the output path as text
 * or a qeb::Error.
 */
#include "audio/channel_tools.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <filesystem>

#include "audio/probe.hpp"
#include "audio/tool_run.hpp"
#include "audio/workdir.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "core/numtext.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/time.hpp"
#include "core/unique_file.hpp"

namespace qeb::audio {

namespace fs = std::filesystem;

namespace {

// Letters and numbers of every script pass, not just ASCII, so "é" stays while a space, a dot or a
// bracket does not.
bool keeps_in_stem(UChar32 c) {
    if (c == '-') return true;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Only OsError is translated; other exceptions pass through unchanged.
fs::path reserve_output(const fs::path& dir, const std::string& base, std::string_view ext) {
    try {
        return qeb::reserve_unique_file(dir, base, ext);
    } catch (const qeb::OsError& e) {
        throw qeb::Error("Failed to create output file: " + std::string(e.what()));
    }
}

}  // namespace

// A stem of "My song (1)" becomes "My_song__1_": one underscore for each replaced character, with
// runs not merged. A missing, empty or non-UTF-8 stem gives "audio".
std::string cleaned_stem(const std::string& path) {
    auto stem = qeb::file_stem(path);
    if (!stem || !qeb::is_valid_utf8(*stem)) return "audio";
    std::string out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(stem->data());
    const auto len = static_cast<std::int32_t>(stem->size());
    std::int32_t i = 0;
    while (i < len) {
        std::int32_t start = i;
        UChar32 c = 0;
        // Moves i past the whole code point, so start to i spans its bytes and a multi-byte
        // character is copied whole or replaced by a single underscore.
        U8_NEXT(s, i, len, c);
        if (c >= 0 && keeps_in_stem(c)) out.append(stem->data() + start, static_cast<std::size_t>(i - start));
        else out += '_';
    }
    return out.empty() ? "audio" : out;
}

// channel_index counts from 0 and gain is a linear factor, so 2.0 doubles the amplitude. When the
// channel count can't be read, the range check is skipped and ffmpeg decides.
std::string export_channel_with_gain(const std::string& path, std::int32_t channel_index, double gain) {
    qeb::log::info("[qeb:audio] export_channel_with_gain file=" + qeb::lossy_utf8(path) +
                   " channel=" + std::to_string(channel_index) + " gain=" + qeb::fmt_tool_number(gain));
    if (channel_index < 0) {
        qeb::log::error("[qeb:audio] export_channel_with_gain invalid channel_index");
        throw qeb::Error("channel_index must be >= 0");
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(gain > 0.0 && gain <= 10.0)) {
        qeb::log::error("[qeb:audio] export_channel_with_gain invalid gain");
        throw qeb::Error("gain must be in (0, 10]");
    }
    const std::string input = local_input(path);

    // A channel the source does not have comes out of ffmpeg's pan filter as silence with exit 0;
    // it fails here as the run would be expected to.
    if (auto channels = audio_channel_count(path); channels && channel_index >= *channels) {
        qeb::log::error("[qeb:audio] export_channel_with_gain channel " + std::to_string(channel_index) +
                        " not in source with " + std::to_string(*channels) + " channels");
        throw qeb::Error("ffmpeg export exited with error");
    }

    // Channel 1 at gain 1.5 gives the base "qeb_ch1_gain_1.50_" plus the seconds. Two exports in
    // the same second can share a base, so uniqueness rests on the reservation.
    fs::path out = reserve_output(qeb::temp_dir(),
                                  "qeb_ch" + std::to_string(channel_index) + "_gain_" + qeb::fmt_fixed(gain, 2) +
                                      "_" + std::to_string(qeb::unix_seconds()),
                                  "wav");
    // For channel 1 at gain 1.5: "[0:a]pan=mono|c0=c1,volume=1.5000[a]". The closing label must
    // match the -map argument below.
    const std::string filter =
        "[0:a]pan=mono|c0=c" + std::to_string(channel_index) + ",volume=" + qeb::fmt_fixed(gain, 4) + "[a]";
    ToolRun run = run_tool("ffmpeg",
                           {"-hide_banner", "-loglevel", "error", "-y", "-i", input, "-filter_complex", filter,
                            "-map", "[a]", "-ar", "48000", "-f", "wav", out.native()},
                           RunMode::Status);
    // A tool that never started is reported with its start error; one that ran and failed gets
    // only a fixed text.
    if (!run.started()) {
        std::error_code ec;
        fs::remove(out, ec);
        std::string msg = "ffmpeg export_channel_with_gain failed: " + run.start_error_text();
        qeb::log::error("[qeb:audio] " + msg);
        throw qeb::Error(msg);
    }
    if (!run.succeeded()) {
        std::error_code ec;
        fs::remove(out, ec);  // an empty or cut-off output is no result
        qeb::log::error("[qeb:audio] export_channel_with_gain ffmpeg exited with error");
        throw qeb::Error("ffmpeg export exited with error");
    }
    const std::string text = path_text(out);
    qeb::log::info("[qeb:audio] export_channel_with_gain OK out=" + text);
    return text;
}

// The position in the list is the source channel. Boosts {1, 0.5} give chains ending in [ch0] and
// [ch1], then "[ch0][ch1]amix=inputs=2:duration=longest[out]". The list must not be empty, since
// amix needs inputs.
std::string remix_filter(const std::vector<double>& boosts) {
    std::string filter;
    std::string labels;
    for (std::size_t i = 0; i < boosts.size(); ++i) {
        const std::string n = std::to_string(i);
        filter += "[0:a]pan=mono|c0=c" + n + ",volume=" + qeb::fmt_fixed(boosts[i], 4) + "[ch" + n + "];";
        labels += "[ch" + n + "]";
    }
    return filter + labels + "amix=inputs=" + std::to_string(boosts.size()) + ":duration=longest[out]";
}

// A list shorter than the source's channel count is accepted; the channels beyond its end are left
// out of the mix.
std::string remix_with_channel_boosts(const std::string& path, const std::vector<double>& boosts) {
    if (boosts.empty()) throw qeb::Error("boosts array must not be empty");
    for (std::size_t i = 0; i < boosts.size(); ++i) {
        // Zero is allowed here, unlike the single-channel gain, and mutes that channel in the mix.
        // NaN is refused.
        if (!(boosts[i] >= 0.0 && boosts[i] <= 10.0)) {
            throw qeb::Error("boost for channel " + std::to_string(i) + " must be in [0, 10], got " +
                             qeb::fmt_tool_number(boosts[i]));
        }
    }
    const std::string input = local_input(path);
    // Boosts for channels the source does not have would be mixed in as silence.
    if (auto channels = audio_channel_count(path);
        channels && boosts.size() > static_cast<std::size_t>(*channels)) {
        throw qeb::Error("ffmpeg remix exited with error");
    }
    const std::string secs = std::to_string(qeb::unix_seconds());
    const std::string stem = cleaned_stem(path);
    fs::path out = reserve_output(outputs_dir("Failed to create outputs dir: "), stem + "_boosted_" + secs, "mp3");

    const std::string filter = remix_filter(boosts);
    // This list serves only the log line; ffmpeg gets the boosts through the filter, rounded to
    // four decimals.
    std::string listed = "[";
    for (std::size_t i = 0; i < boosts.size(); ++i) {
        if (i) listed += ", ";
        listed += qeb::fmt_json_f64(boosts[i]);
    }
    listed += "]";
    qeb::log::info("[qeb:audio] remix_with_channel_boosts " + std::to_string(boosts.size()) +
                   " channels, boosts=" + listed + ", filter=" + filter);

    // For libmp3lame, -q:a selects variable bit rate, where lower numbers mean higher quality.
    ToolRun run = run_tool("ffmpeg",
                           {"-hide_banner", "-loglevel", "error", "-y", "-i", input, "-filter_complex", filter,
                            "-map", "[out]", "-c:a", "libmp3lame", "-q:a", "2", out.native()},
                           RunMode::Status);
    if (!run.started()) {
        std::error_code ec;
        fs::remove(out, ec);
        throw qeb::Error("ffmpeg remix_with_channel_boosts failed: " + run.start_error_text());
    }
    if (!run.succeeded()) {
        std::error_code ec;
        fs::remove(out, ec);  // an empty or cut-off output is no result
        throw qeb::Error("ffmpeg remix exited with error");
    }
    const std::string text = path_text(out);
    qeb::log::info("[qeb:audio] remix_with_channel_boosts output: " + text);
    return text;
}

}  // namespace qeb::audio
