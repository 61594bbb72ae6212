#include "store/transcript_updates.hpp"

#include <array>
#include <future>
#include <system_error>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_splice.hpp"
#include "core/log.hpp"
#include "core/numtext.hpp"
#include "core/text_fingerprint.hpp"
#include "core/time.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"

namespace qeb::store {

// ---------------------------------------------------------------------------------------------
// JSON check with the program's reader, building nothing, so a megabyte word list costs one
// scan; nesting beyond what every reader accepts is refused, as the text could not be read back.

void check_json_text(std::string_view text, std::string_view prefix) {
    try {
        JsonPull p(text);
        p.skip_value();
        p.finish();
    } catch (const JsonTextError& e) {
        std::string reason = json_error_text(e);
        reason.erase(0, std::string_view("invalid JSON: ").size());
        throw Error(std::string(prefix) + reason);
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

Connection open_transcripts() {
    Connection conn = open_db();
    ensure_transcripts_table(conn);
    return conn;
}

constexpr std::array<TextColumnUpdate, 14> kTextColumnUpdates = {{
    {"update_transcript_status", "status", "UPDATE simple_transcripts SET status = ?1 WHERE id = ?2", ""},
    {"update_transcript_file_url", "fileUrl", "UPDATE simple_transcripts SET file_url = ?1 WHERE id = ?2", ""},
    {"update_transcript_paragraphs", "paragraphsJson",
     "UPDATE simple_transcripts SET paragraphs_json = ?1 WHERE id = ?2", "Invalid paragraphs_json: "},
    {"update_transcript_compare_text", "compareText",
     "UPDATE simple_transcripts SET compare_text = ?1 WHERE id = ?2", ""},
    {"update_transcript_step_results", "stepResults",
     "UPDATE simple_transcripts SET step_results = ?1 WHERE id = ?2", ""},
    {"update_transcript_case_metadata", "caseMetadata",
     "UPDATE simple_transcripts SET case_metadata = ?1 WHERE id = ?2", "Invalid case_metadata JSON: "},
    {"update_transcript_channel_files", "channelFiles",
     "UPDATE simple_transcripts SET channel_files = ?1 WHERE id = ?2", ""},
    {"update_transcript_match_percent", "matchPercent",
     "UPDATE simple_transcripts SET match_percent = ?1 WHERE id = ?2", ""},
    {"update_transcript_audio_analysis", "audioAnalysis",
     "UPDATE simple_transcripts SET audio_analysis = ?1 WHERE id = ?2", ""},
    {"update_transcript_channel_config", "channelConfig",
     "UPDATE simple_transcripts SET channel_config = ?1 WHERE id = ?2", "Invalid channel_config: "},
    {"update_transcript_chunk_progress", "chunkProgress",
     "UPDATE simple_transcripts SET chunk_progress = ?1 WHERE id = ?2", ""},
    {"update_transcript_overtalk_regions", "overtalkRegions",
     "UPDATE simple_transcripts SET overtalk_regions = ?1 WHERE id = ?2", "Invalid overtalk_regions: "},
    {"update_transcript_activity_analysis", "activityAnalysis",
     "UPDATE simple_transcripts SET activity_analysis = ?1 WHERE id = ?2", "Invalid activity_analysis: "},
    {"update_transcript_channel_volume_data", "channelVolumeData",
     "UPDATE simple_transcripts SET channel_volume_data = ?1 WHERE id = ?2", "Invalid channel_volume_data: "},
}};

// Optional cost in the ledger log record: None, or Some(5.0).
std::string ledger_cost(const std::optional<double>& v) {
    return v ? "Some(" + fmt_json_f64(*v) + ")" : "None";
}

}  // namespace

std::span<const TextColumnUpdate> text_column_updates() { return kTextColumnUpdates; }

const TextColumnUpdate* find_text_column_update(std::string_view command) {
    for (const auto& m : kTextColumnUpdates) {
        if (m.command == command) return &m;
    }
    return nullptr;
}

void update_transcript_text_column(const TextColumnUpdate& member, std::string_view id, std::string_view value) {
    if (!member.check_prefix.empty()) check_json_text(value, member.check_prefix);
    Connection conn = open_transcripts();
    conn.prepare(member.statement).bind_text(1, value).bind_text(2, id).run();
}

void update_transcript_status(std::string_view id, std::string_view status) {
    update_transcript_text_column(*find_text_column_update("update_transcript_status"), id, status);
}

void update_transcript_audio_analysis(std::string_view id, std::string_view audio_analysis) {
    update_transcript_text_column(*find_text_column_update("update_transcript_audio_analysis"), id,
                                  audio_analysis);
}

void update_transcript_channel_files(std::string_view id, std::string_view channel_files) {
    update_transcript_text_column(*find_text_column_update("update_transcript_channel_files"), id,
                                  channel_files);
}

void update_transcript_duration_when_unknown(std::string_view id, double seconds) {
    Connection conn = open_transcripts();
    conn.prepare("UPDATE simple_transcripts SET duration = ?1 WHERE id = ?2 AND (duration IS NULL OR duration <= 0)")
        .bind_f64(1, seconds)
        .bind_text(2, id)
        .run();
}

void update_transcript_error(std::string_view id, std::string_view error_message) {
    Connection conn = open_transcripts();
    conn.prepare("UPDATE simple_transcripts SET status = 'ERROR', error_message = ?1, completed_at = "
                 "COALESCE(completed_at, CURRENT_TIMESTAMP) WHERE id = ?2")
        .bind_text(1, error_message)
        .bind_text(2, id)
        .run();
}

void update_transcript_word_counts(std::string_view id, std::int64_t initial, std::int64_t final_count) {
    Connection conn = open_transcripts();
    conn.prepare("UPDATE simple_transcripts SET word_count_initial = ?1, word_count_final = ?2 WHERE id = ?3")
        .bind_i64(1, initial)
        .bind_i64(2, final_count)
        .bind_text(3, id)
        .run();
}

void update_transcript_usage_ledger(std::string_view id, const UsageLedger& ledger) {
    Connection conn = open_transcripts();
    auto opt_i32 = [](std::optional<std::int32_t> v) {
        return v ? std::optional<std::int64_t>(*v) : std::nullopt;
    };
    conn.prepare("UPDATE simple_transcripts SET usage_events = ?1, total_ai_cost_usd = ?2, "
                 "total_input_tokens = ?3, total_output_tokens = ?4, last_ai_usage_at = ?5, "
                 "total_asr_cost_usd = ?6, total_llm_cost_usd = ?7, cost_by_stage_json = ?8 WHERE id = ?9")
        .bind_text(1, ledger.usage_events)
        .bind_opt_f64(2, ledger.total_ai_cost_usd)
        .bind_opt_i64(3, opt_i32(ledger.total_input_tokens))
        .bind_opt_i64(4, opt_i32(ledger.total_output_tokens))
        .bind_opt_text(5, ledger.last_ai_usage_at)
        .bind_opt_f64(6, ledger.total_asr_cost_usd)
        .bind_opt_f64(7, ledger.total_llm_cost_usd)
        .bind_opt_text(8, ledger.cost_by_stage_json)
        .bind_text(9, id)
        .run();
    if (log::enabled()) {
        log::info("[qeb:usage] update_transcript_usage_ledger transcript_id=" + std::string(id) +
                  " events_json_bytes=" + std::to_string(ledger.usage_events.size()) +
                  " total_ai_cost_usd=" + ledger_cost(ledger.total_ai_cost_usd) +
                  " total_asr_cost_usd=" + ledger_cost(ledger.total_asr_cost_usd) +
                  " total_llm_cost_usd=" + ledger_cost(ledger.total_llm_cost_usd));
    }
}

void update_transcript_review_metadata(std::string_view id, const ReviewMetadataUpdate& u) {
    auto check = [](const rr::Given<std::string>& g, std::string_view prefix) {
        if (g.given && g.value) check_json_text(*g.value, prefix);
    };
    check(u.notes_json, "Invalid notes_json: ");
    check(u.selection_history_json, "Invalid selection_history_json: ");
    check(u.checkpoints_json, "Invalid checkpoints_json: ");

    Connection conn = open_transcripts();
    // One fixed statement: each column is set only when its flag (odd parameter) is 1, so the
    // keys the caller left out keep their values.
    Statement st = conn.prepare(
        "UPDATE simple_transcripts SET "
        "case_title = CASE WHEN ?1 THEN ?2 ELSE case_title END, "
        "scheduled_start_at = CASE WHEN ?3 THEN ?4 ELSE scheduled_start_at END, "
        "reviewer_status = CASE WHEN ?5 THEN ?6 ELSE reviewer_status END, "
        "progress_percent = CASE WHEN ?7 THEN ?8 ELSE progress_percent END, "
        "notes_json = CASE WHEN ?9 THEN ?10 ELSE notes_json END, "
        "selection_history_json = CASE WHEN ?11 THEN ?12 ELSE selection_history_json END, "
        "checkpoints_json = CASE WHEN ?13 THEN ?14 ELSE checkpoints_json END "
        "WHERE id = ?15");
    auto text = [&st](int flag, const rr::Given<std::string>& g) {
        st.bind_bool(flag, g.given).bind_opt_text(flag + 1, g.value);
    };
    text(1, u.case_title);
    text(3, u.scheduled_start_at);
    text(5, u.reviewer_status);
    st.bind_bool(7, u.progress_percent.given).bind_opt_f64(8, u.progress_percent.value);
    text(9, u.notes_json);
    text(11, u.selection_history_json);
    text(13, u.checkpoints_json);
    st.bind_text(15, id);
    st.run();
}

namespace {

// A connection for a write that replaces a word list (megabytes of text). The system's SQLite
// may be built to zero every page a change frees (secure_delete on); for a replaced list that
// means copying each page of the old list into the rollback journal and writing it again as
// zeros, twice the writing of the save itself, with the journal synced again each time the page
// cache overflows: most of a save's time. FAST still clears what a change leaves in the table's
// own pages and only leaves the freed pages of the old list as they were, for the next write to
// reuse; neither what is stored nor how safely it is stored changes.
Connection open_for_word_list() {
    Connection conn = open_db();
    conn.exec_batch("PRAGMA secure_delete = FAST");
    return conn;
}

// Binds the texts where they lie (no copies of megabytes) and runs the write; without a rendered
// text the full text is stored in its place, from the one binding.
void write_transcript_data(Connection& conn, std::string_view id, std::string_view full_text,
                           std::string_view raw_json, std::optional<std::string_view> rendered_text) {
    Statement st = conn.prepare(
        "UPDATE simple_transcripts SET completed_at = ?2, full_text = ?3, raw_json = ?4, "
        "rendered_text = COALESCE(?5, ?3) WHERE id = ?1");
    st.bind_text(1, id).bind_text(2, rfc3339_now()).bind_text_in_place(3, full_text).bind_text_in_place(4, raw_json);
    if (rendered_text)
        st.bind_text_in_place(5, *rendered_text);
    else
        st.bind_null(5);
    st.run();
}

}  // namespace

std::string update_transcript_data(std::string_view id, std::string_view full_text, std::string_view raw_json,
                                   std::optional<std::string_view> rendered_text) {
    constexpr std::string_view kInvalid = "Invalid raw_json: ";
    const auto check_then_write = [&] {
        check_json_text(raw_json, kInvalid);
        Connection conn = open_for_word_list();
        write_transcript_data(conn, id, full_text, raw_json, rendered_text);
    };
    if (raw_json.size() < kCheckBesideWriteBytes) {
        check_then_write();
        return text_fingerprint(raw_json);
    }
    // A whole list: its check, its fingerprint and the write run side by side, and the write's
    // transaction is committed only once the check has passed. A refused list is rolled back, so
    // the previous list stays, and the check's failure is the one reported, as when it ran first.
    std::future<void> checked;
    std::future<std::string> fingerprinted;
    try {
        checked = std::async(std::launch::async, [raw_json, kInvalid] { check_json_text(raw_json, kInvalid); });
        fingerprinted = std::async(std::launch::async, [raw_json] { return text_fingerprint(raw_json); });
    } catch (const std::system_error&) {
        // No thread to be had: one after the other (a check already started is waited for).
        if (checked.valid()) checked.wait();
        check_then_write();
        return text_fingerprint(raw_json);
    }
    // Both side tasks read the text: each is waited for before this returns or throws (a future
    // of std::async waits when it goes), so neither outlives it.
    try {
        Connection conn = open_for_word_list();
        Transaction tx(conn, "BEGIN IMMEDIATE");
        write_transcript_data(conn, id, full_text, raw_json, rendered_text);
        checked.get();
        tx.commit();
    } catch (...) {
        if (checked.valid()) checked.get();  // a faulty list's fault is the one reported
        throw;
    }
    return fingerprinted.get();
}

namespace {

// The "word" text of the word object where `p` stands, as the page reads it (of repeated keys the
// last counts); Error with a reason when the element is no such object.
std::string word_text(JsonPull& p) {
    if (p.peek() != JsonPull::Kind::Object) throw Error("a word that is not an object");
    p.begin_object();
    std::optional<nlohmann::json> word;
    std::string key;
    while (p.next_key(key)) {
        if (key != "word")
            p.skip_value();
        else if (p.peek() == JsonPull::Kind::String)
            word = p.read_value();
        else
            throw Error("a word whose text is not a text");
    }
    if (!word) throw Error("a word without its text");
    return std::move(word->get_ref<std::string&>());
}

JsonElementReader word_texts_into(std::vector<std::string>& out) {
    return [&out](JsonPull& p) { out.push_back(word_text(p)); };
}

}  // namespace

std::string update_transcript_words(std::string_view id, std::string_view base_hash, std::int64_t start,
                                    std::int64_t delete_count, std::string_view words_json,
                                    std::optional<std::string_view> full_text,
                                    std::optional<std::string_view> rendered_text) {
    constexpr std::string_view kInvalid = "Invalid word change: ";
    if (start < 0 || delete_count < 0) throw Error(std::string(kInvalid) + "negative range");
    Connection conn = open_for_word_list();
    // Immediate: no other writer between the read of the stored list and the write of its change.
    Transaction tx(conn, "BEGIN IMMEDIATE");
    std::string next;
    FingerprintPair fingerprints;
    std::vector<std::string> stored_words, inserted_words;
    {
        Statement read = conn.prepare("SELECT raw_json FROM simple_transcripts WHERE id = ?1");
        read.bind_text(1, id);
        const std::optional<std::string_view> stored = read.step() ? read.get_opt_text(0) : std::nullopt;
        if (!stored) throw Error(std::string(kStaleWordList) + "no stored list");
        const auto stale = [&] { return Error(std::string(kStaleWordList) + "the stored list changed"); };
        try {
            // Without a full text, the words' texts are gathered by the splice's own reading.
            next = splice_json_array(*stored, static_cast<std::size_t>(start), static_cast<std::size_t>(delete_count),
                                     words_json, full_text ? nullptr : word_texts_into(stored_words),
                                     full_text ? nullptr : word_texts_into(inserted_words));
        } catch (const Error& e) {
            // A change made against another list is stale before it is anything else.
            if (text_fingerprint(*stored) != base_hash) throw stale();
            throw Error(std::string(kInvalid) + e.what());
        }
        // The stored list and its changed form share all but the change: hashed in one pass.
        fingerprints = text_fingerprints(*stored, next);
        if (fingerprints.before != base_hash) throw stale();
    }
    std::string joined;
    if (!full_text) {
        const auto kept = static_cast<std::size_t>(start + delete_count);
        auto put = [&joined, first = true](const std::string& word) mutable {
            if (!first) joined += ' ';
            first = false;
            joined += word;
        };
        for (std::size_t i = 0; i < static_cast<std::size_t>(start); ++i) put(stored_words[i]);
        for (const std::string& word : inserted_words) put(word);
        for (std::size_t i = kept; i < stored_words.size(); ++i) put(stored_words[i]);
        full_text = joined;
    }
    write_transcript_data(conn, id, *full_text, next, rendered_text);
    tx.commit();
    return std::move(fingerprints.after);
}

}  // namespace qeb::store
