/*
 * Keeps peaks in the database as JSON text. The two cache functions go through open_peaks_table,
 * so either can be the first call on a new database; the channel peaks live in a column of
 * simple_transcripts instead. Both writers check their JSON before preparing the write, so
 * rejected input leaves the stored row as it was.
 */
#include "waveform/peaks_store.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/transcript_updates.hpp"

namespace qeb::waveform {
namespace {

store::Connection open_peaks_table() {
    store::Connection conn = store::open_db();
    // Runs on every open, so the batch has to tolerate a table that already exists.
    conn.exec_batch(store::kCreateWaveformPeaksTable);
    return conn;
}

std::vector<float> list_or_empty(std::string_view text) {
    try {
        return parse_peaks_list(text);
    } catch (const Error&) {
        // A damaged list costs the caller that list, not the row. save_waveform_peaks stores only
        // matching lengths, so bins 512 beside an empty list shows that the text could not be
        // read.
        return {};
    }
}

}  // namespace

std::optional<WaveformPeaksDto> get_waveform_peaks(std::string_view transcript_id) {
    store::Connection conn = open_peaks_table();
    store::Statement st = conn.prepare(
        "SELECT bins, duration, peaks_min, peaks_max FROM waveform_peaks WHERE transcript_id = ?1 LIMIT 1");
    st.bind_text(1, transcript_id);
    if (!st.step()) return std::nullopt;
    WaveformPeaksDto dto;
    dto.bins = st.get_i64(0);
    dto.duration = st.get_f64(1);
    // Both texts are parsed while `st` still stands on its row, so the views need not outlive it.
    const std::string_view min_text = st.get_text(2);
    const std::string_view max_text = st.get_text(3);
    dto.min = list_or_empty(min_text);
    dto.max = list_or_empty(max_text);
    return dto;
}

void save_waveform_peaks(std::string_view transcript_id, std::int64_t bins, double duration,
                         std::string_view peaks_min, std::string_view peaks_max) {
    store::Connection conn = open_peaks_table();
    std::vector<float> mins;
    std::vector<float> maxs;
    try {
        // Parsed for checking and counting; the numbers are then dropped and the caller's text is
        // what gets bound.
        mins = parse_peaks_list(peaks_min);
    } catch (const Error& e) {
        throw Error(std::string("Invalid peaks_min JSON: ") + e.what());
    }
    try {
        maxs = parse_peaks_list(peaks_max);
    } catch (const Error& e) {
        throw Error(std::string("Invalid peaks_max JSON: ") + e.what());
    }
    // The sign is tested first because a cast turns -1 into 18446744073709551615. Zero bins with
    // two "[]" lists passes.
    if (bins < 0 || static_cast<std::uint64_t>(bins) != mins.size() || static_cast<std::uint64_t>(bins) != maxs.size()) {
        throw Error(fmt::format("Peaks length mismatch: bins {} min {} max {}", bins, mins.size(), maxs.size()));
    }
    // One statement, so a page save racing a native save never fails on the primary key.
    store::Statement st = conn.prepare(
        "INSERT INTO waveform_peaks (transcript_id, bins, duration, peaks_min, peaks_max) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(transcript_id) DO UPDATE SET bins = excluded.bins, duration = excluded.duration, "
        "peaks_min = excluded.peaks_min, peaks_max = excluded.peaks_max, updated_at = CURRENT_TIMESTAMP");
    st.bind_text(1, transcript_id).bind_i64(2, bins).bind_f64(3, duration).bind_text(4, peaks_min).bind_text(5, peaks_max);
    st.run();
}

void update_transcript_channel_peaks(std::string_view id, std::string_view channel_peaks_json) {
    store::check_json_text(channel_peaks_json, "Invalid channel_peaks_json: ");
    store::Connection conn = store::open_db();
    // With the table in place, an unknown id matches no row instead of the UPDATE failing on a
    // missing table.
    store::ensure_transcripts_table(conn);
    store::Statement st = conn.prepare("UPDATE simple_transcripts SET channel_peaks_json = ?1 WHERE id = ?2");
    // The JSON is parameter 1 and the id 2, the reverse of the function's argument order.
    st.bind_text(1, channel_peaks_json).bind_text(2, id);
    st.run();
}

}  // namespace qeb::waveform
