// The program's commands. The order of arguments inside a row is the extraction order, so it
// decides which bad argument a call reports first.

#include <vector>

#include "bridge/command_table.hpp"

namespace qeb::bridge {
namespace {

// Read back with Call::text, which throws std::logic_error when the value is missing or null. Use
// it only where the handler cannot work without the text.
ArgSpec text(std::string_view key) { return {key, ArgKind::Text}; }
// Call::opt_text gives nullopt both for a missing key and for an explicit null. A handler that
// must tell the two apart needs tri_text instead.
ArgSpec opt_text(std::string_view key) { return {key, ArgKind::Text, Presence::Optional}; }
// Keeps three cases apart through Call::tri_text. For caseTitle, a missing key gives given =
// false, null gives given = true without a value, and "A" gives given = true with "A".
// Call::opt_text also accepts such an argument, since getters check the kind and not the presence,
// but it merges the first two cases.
ArgSpec tri_text(std::string_view key) { return {key, ArgKind::Text, Presence::OptionalTristate}; }
// Pairs with Call::i64 only: the getters compare the declared kind exactly, so reading this key
// with Call::i32 throws even when the number would fit.
ArgSpec i64(std::string_view key) { return {key, ArgKind::I64}; }
// A missing maxBins or binsPerChunk reaches the handler as nullopt, not as 0, so the default is
// the handler's to choose.
ArgSpec opt_i64(std::string_view key) { return {key, ArgKind::I64, Presence::Optional}; }
// The value travels in the same 64-bit slot as an I64 one and is narrowed only by Call::i32. The
// kind declared here is what tells the two apart.
ArgSpec i32(std::string_view key) { return {key, ArgKind::I32}; }
// Used where 0 is a meaningful value: channelIndex 0 arrives as a value, while a missing
// channelIndex arrives as nullopt.
ArgSpec opt_i32(std::string_view key) { return {key, ArgKind::I32, Presence::Optional}; }
// Unsigned, yet still held as a signed 64-bit integer until Call::opt_u32 narrows it; the signed
// slot covers the whole range up to 4294967295.
ArgSpec opt_u32(std::string_view key) { return {key, ArgKind::U32, Presence::Optional}; }
// Held as a double, which is exact for whole numbers only up to 2^53. Counts and indices therefore
// belong in the integer kinds, and times and gains here.
ArgSpec number(std::string_view key) { return {key, ArgKind::Number}; }
// Lets the usage ledger tell a cost of 0.0, which is a value, from a cost that was not sent, which
// is nullopt.
ArgSpec opt_number(std::string_view key) { return {key, ArgKind::Number, Presence::Optional}; }
// The numeric twin of tri_text: progressPercent 0 is a value, null is given without a value, and a
// missing key is not given at all.
ArgSpec tri_number(std::string_view key) { return {key, ArgKind::Number, Presence::OptionalTristate}; }
// Call has no optional getter for lists, so a handler reading this with Call::texts depends on the
// list being there; Call::has can be asked first.
ArgSpec texts(std::string_view key) { return {key, ArgKind::TextList}; }
// Fills a vector of doubles, a different alternative of the value slot from the one texts fills,
// so the two list getters are not interchangeable.
ArgSpec numbers(std::string_view key) { return {key, ArgKind::NumberList}; }
// Presence is spelled out only because the record name is the member after it. The value does not
// land in the typed slot: a reader attached with CommandTable::set_arg_reader produces it, and
// Call::record_any throws while there is no reader result.
ArgSpec record(std::string_view key, std::string_view name) { return {key, ArgKind::Record, Presence::Required, name}; }
// An argument has room for one reader result, so the reader of a record list must return the whole
// list as a single std::any, not one result per element.
ArgSpec records(std::string_view key, std::string_view name) { return {key, ArgKind::RecordList, Presence::Required, name}; }
// Call::app looks up exactly this key and kind, so changing either here makes every handler that
// asks for the context throw. The handler gets the whole context and must itself allow for members
// that are null, such as jobs.
const ArgSpec kApp{"app", ArgKind::InjectApp};
// Stands for the context's job manager, which is checked for null during extraction, so
// Call::manager can return a reference. A command that declares kApp and reaches for jobs through
// the context gets no such check.
const ArgSpec kManager{"manager", ArgKind::InjectManager};
// Stands for the context's pending path list, under the same null check as kManager.
// Call::pending_paths searches for the key "state", not for the name of the member it returns.
const ArgSpec kState{"state", ArgKind::InjectState};

constexpr Mode kSync = Mode::Sync;
constexpr Mode kAsync = Mode::Async;

// A store field update: `id` and one text.
CommandSpec field_update(std::string_view name, std::string_view key, bool page = true) {
    // For example, field_update("update_transcript_status", "status") makes a synchronous store
    // row that takes the texts id and status and replies null. Since id comes first, a call with
    // both arguments bad is told about id.
    return {name, Owner::Store, kSync, {text("id"), text(key)}, ReplyKind::Null, page};
}

// Builds one row per command: name, owner, mode, arguments in order, reply kind and, in some rows,
// the page flag. Names must be unique, because the table's lookup stops at the first match and a
// later row of the same name could not be reached. A row is only a declaration: the command has no
// handler until set_handler is called with exactly this name.
std::vector<CommandSpec> make_specs() {
    // Gives the bare false at the end of a row a readable name. Rows that do not mention it keep
    // the member's default.
    constexpr bool kNotPage = false;
    // Changing a key or kind in a row also means changing the handler's getter, since a mismatch
    // shows only as std::logic_error when that getter runs. Order matters too: in
    // extract_audio_segment a call with both startSec and endSec bad reports startSec, and in
    // jobs_cancel a missing job manager is reported before a bad jobId. Moving an argument
    // therefore changes the error the caller sees.
    return {
        // Shell: 3 sync, 3 async.
        {"take_pending_qeb_open_paths", Owner::Shell, kSync, {kState}, ReplyKind::TextList},
        {"delete_file", Owner::Shell, kSync, {text("path")}, ReplyKind::Null},
        {"read_text_file", Owner::Shell, kSync, {text("filePath")}, ReplyKind::Text},
        {"open_path_in_default_app", Owner::Shell, kAsync, {text("path")}, ReplyKind::Null},
        {"select_directory", Owner::Shell, kAsync, {kApp}, ReplyKind::TextOrNull, kNotPage},
        {"save_text_file_with_dialog", Owner::Shell, kAsync,
         {kApp, text("content"), text("defaultFileName"), opt_text("fileExtension")}, ReplyKind::TextOrNull},

        // Background jobs: 2 sync.
        {"jobs_cancel", Owner::Jobs, kSync, {kManager, text("jobId")}, ReplyKind::Null, kNotPage},
        {"jobs_status", Owner::Jobs, kSync, {kManager, text("transcriptId")}, ReplyKind::RecordList, kNotPage},

        // Local store: 33 sync, 2 async.
        {"get_setting", Owner::Store, kSync, {text("key")}, ReplyKind::TextOrNull},
        {"save_setting", Owner::Store, kSync, {text("key"), text("value")}, ReplyKind::Null},
        {"get_user_settings", Owner::Store, kSync, {kApp}, ReplyKind::Record},
        {"update_user_settings", Owner::Store, kSync, {kApp, record("settings", "UserSettings")}, ReplyKind::Null},
        {"get_transcript", Owner::Store, kSync, {text("id")}, ReplyKind::RecordOrNull},
        {"get_all_transcripts", Owner::Store, kSync, {}, ReplyKind::RecordList},
        // The list page's refresh: the listed fields only, nothing when the store is unchanged.
        {"get_transcript_list", Owner::Store, kSync, {opt_text("knownVersion")}, ReplyKind::Object},
        {"delete_transcript", Owner::Store, kSync, {text("id")}, ReplyKind::Null},
        {"update_transcript_data", Owner::Store, kAsync,
         {text("id"), text("fullText"), text("rawJson"), opt_text("renderedText")}, ReplyKind::Text},
        // A change to the stored word list; refused when the list is not the one the page had.
        // Without fullText the store joins the changed list's words itself.
        {"update_transcript_words", Owner::Store, kAsync,
         {text("id"), text("baseHash"), i64("start"), i64("deleteCount"), text("wordsJson"), opt_text("fullText"),
          opt_text("renderedText")},
         ReplyKind::Text},
        field_update("update_transcript_status", "status"),
        field_update("update_transcript_error", "errorMessage"),
        field_update("update_transcript_file_url", "fileUrl"),
        field_update("update_transcript_paragraphs", "paragraphsJson"),
        {"update_transcript_word_counts", Owner::Store, kSync,
         {text("id"), i64("initial"), i64("finalCount")}, ReplyKind::Null},
        field_update("update_transcript_compare_text", "compareText", kNotPage),
        field_update("update_transcript_step_results", "stepResults"),
        {"update_transcript_usage_ledger", Owner::Store, kSync,
         {text("id"), text("usageEvents"), opt_number("totalAiCostUsd"), opt_i32("totalInputTokens"),
          opt_i32("totalOutputTokens"), opt_text("lastAiUsageAt"), opt_number("totalAsrCostUsd"),
          opt_number("totalLlmCostUsd"), opt_text("costByStageJson")},
         ReplyKind::Null},
        field_update("update_transcript_case_metadata", "caseMetadata"),
        field_update("update_transcript_channel_files", "channelFiles"),
        field_update("update_transcript_match_percent", "matchPercent"),
        field_update("update_transcript_audio_analysis", "audioAnalysis"),
        field_update("update_transcript_channel_config", "channelConfig"),
        field_update("update_transcript_chunk_progress", "chunkProgress"),
        {"update_transcript_review_metadata", Owner::Store, kSync,
         {text("id"), tri_text("caseTitle"), tri_text("scheduledStartAt"), tri_text("reviewerStatus"),
          tri_number("progressPercent"), tri_text("notesJson"), tri_text("selectionHistoryJson"),
          tri_text("checkpointsJson")},
         ReplyKind::Null},
        field_update("update_transcript_overtalk_regions", "overtalkRegions"),
        field_update("update_transcript_activity_analysis", "activityAnalysis"),
        field_update("update_transcript_channel_volume_data", "channelVolumeData"),
        {"get_saved_recipe", Owner::Store, kSync, {text("id")}, ReplyKind::RecordOrNull},
        {"save_saved_recipe", Owner::Store, kSync, {record("input", "SaveSavedRecipeInput")}, ReplyKind::Record},
        {"list_saved_recipes", Owner::Store, kSync, {}, ReplyKind::RecordList},
        {"delete_saved_recipe", Owner::Store, kSync, {text("id")}, ReplyKind::Null},
        {"get_audio_chunks", Owner::Store, kSync, {text("transcriptId")}, ReplyKind::RecordList},
        {"save_audio_chunks", Owner::Store, kSync,
         {text("transcriptId"), records("chunks", "AudioChunkInsert")}, ReplyKind::Null},
        {"clear_local_database", Owner::Store, kSync, {kApp}, ReplyKind::Null},

        // Audio import and processing: 3 sync, 15 async.
        {"process_audio_files", Owner::Audio, kAsync, {kApp, record("request", "AudioProcessingRequest")}, ReplyKind::Text},
        {"start_audio_prep_job", Owner::Audio, kAsync, {kApp, texts("filePaths"), opt_text("transcriptId")}, ReplyKind::Object},
        {"get_audio_prep_job", Owner::Audio, kSync, {kManager, text("jobId")}, ReplyKind::Object},
        {"ffprobe_audio", Owner::Audio, kAsync, {text("filePath")}, ReplyKind::JsonValue},
        {"convert_trm_to_mp3", Owner::Audio, kAsync, {text("filePath"), opt_text("transcriptId")}, ReplyKind::Object, kNotPage},
        {"convert_m4a_to_mp3", Owner::Audio, kAsync, {text("filePath"), opt_text("transcriptId")}, ReplyKind::Object, kNotPage},
        {"concatenate_audio_files", Owner::Audio, kAsync, {texts("filePaths")}, ReplyKind::Object},
        {"segment_audio_file", Owner::Audio, kAsync,
         {text("filePath"), opt_u32("segmentSeconds"), opt_text("transcriptId")}, ReplyKind::Object},
        {"extract_audio_segment", Owner::Audio, kAsync,
         {text("filePath"), number("startSec"), number("endSec"), opt_i32("channelIndex")}, ReplyKind::Text},
        {"get_playback_chunks", Owner::Audio, kAsync, {text("filePath")}, ReplyKind::Object},
        {"export_channel_with_gain", Owner::Audio, kAsync,
         {text("filePath"), i32("channelIndex"), number("gain")}, ReplyKind::Text},
        {"remix_with_channel_boosts", Owner::Audio, kAsync, {text("filePath"), numbers("boosts")}, ReplyKind::Text},
        {"split_audio_channels", Owner::Audio, kAsync, {kApp, text("filePath"), opt_text("transcriptId")}, ReplyKind::Object},
        {"ensure_trm_playback_assets", Owner::Audio, kAsync, {kApp, text("transcriptId")}, ReplyKind::Object},
        {"list_trm_files_in_directory", Owner::Audio, kSync, {text("dirPath")}, ReplyKind::TextList, kNotPage},
        {"parse_fls_metadata", Owner::Audio, kAsync, {text("flsPath")}, ReplyKind::Record, kNotPage},
        {"get_file_size", Owner::Audio, kSync, {text("filePath")}, ReplyKind::Unsigned},
        {"select_files", Owner::Audio, kAsync, {kApp}, ReplyKind::TextList},

        // Waveform peaks: 3 sync, 5 async.
        {"get_waveform_peaks", Owner::Waveform, kSync, {text("transcriptId")}, ReplyKind::RecordOrNull},
        {"save_waveform_peaks", Owner::Waveform, kSync,
         {text("transcriptId"), i64("bins"), number("duration"), text("peaksMin"), text("peaksMax")}, ReplyKind::Null},
        {"update_transcript_channel_peaks", Owner::Waveform, kSync, {text("id"), text("channelPeaksJson")}, ReplyKind::Null},
        {"compute_waveform_peaks_for_channel", Owner::Waveform, kAsync,
         {text("filePath"), i32("channelIndex"), opt_i64("maxBins")}, ReplyKind::Record},
        {"compute_and_save_waveform_peaks", Owner::Waveform, kAsync,
         {kApp, text("transcriptId"), text("filePath"), opt_i64("maxBins")}, ReplyKind::Record},
        {"enqueue_waveform_peaks_for_transcript", Owner::Waveform, kAsync,
         {kApp, text("transcriptId"), opt_text("filePath")}, ReplyKind::Object},
        {"compute_and_save_all_channel_peaks", Owner::Waveform, kAsync,
         {text("transcriptId"), texts("channelPaths"), opt_i64("maxBinsPerChannel")}, ReplyKind::Null},
        {"compute_stitched_waveform_peaks_for_mix_chunks", Owner::Waveform, kAsync,
         {texts("chunkFilePaths"), i32("channelIndex"), opt_i64("binsPerChunk")}, ReplyKind::Record},

        // AI transcription and recipes: 2 sync, 8 async.
        {"create_replicate_prediction", Owner::Ai, kAsync,
         {kApp, text("audioUrl"), opt_text("webhookUrl"), text("modelVersion"), text("apiToken"), text("hfToken"),
          text("prompt"), opt_text("caseMetadata")},
         ReplyKind::Record},
        {"get_replicate_prediction", Owner::Ai, kAsync, {kApp, text("predictionId")}, ReplyKind::Record},
        {"upload_file_to_replicate", Owner::Ai, kAsync, {kApp, text("filePath")}, ReplyKind::Text},
        {"run_replicate_llm", Owner::Ai, kAsync,
         {kApp, text("systemPrompt"), text("userText"), opt_text("modelVersion")}, ReplyKind::Record},
        {"copy_file_to_uploads", Owner::Ai, kAsync, {text("sourcePath")}, ReplyKind::Text},
        {"list_recipes", Owner::Ai, kAsync, {}, ReplyKind::RecordList},
        {"get_recipe", Owner::Ai, kAsync, {text("recipeId")}, ReplyKind::RecordOrNull, kNotPage},
        {"execute_recipe", Owner::Ai, kAsync, {record("request", "RecipeExecutionRequest")}, ReplyKind::Record, kNotPage},
        {"append_usage_trace_log", Owner::Ai, kSync, {text("line"), opt_text("transcriptId")}, ReplyKind::Null},
        {"append_transcript_timing_event", Owner::Ai, kSync, {text("id"), text("eventJson")}, ReplyKind::Null},

        // Packages and documents: 4 sync, 3 async.
        {"export_transcript_to_qeb_package", Owner::Packages, kAsync, {kApp, text("transcriptId")}, ReplyKind::TextOrNull},
        {"open_transcript_from_qeb_package", Owner::Packages, kAsync, {kApp, text("qebPath")}, ReplyKind::Text},
        {"read_qeb_data_file", Owner::Packages, kSync, {text("audioPath")}, ReplyKind::TextOrNull},
        {"write_qeb_data_file", Owner::Packages, kSync, {text("audioPath"), text("jsonContent")}, ReplyKind::Text, kNotPage},
        {"get_qeb_data_path_for_audio", Owner::Packages, kSync, {text("audioPath")}, ReplyKind::Text, kNotPage},
        {"probe_adjacent_qeb_data", Owner::Packages, kSync, {texts("paths")}, ReplyKind::TextOrNull},
        {"save_docx_file_with_dialog", Owner::Packages, kAsync,
         {kApp, text("content"), text("defaultFileName")}, ReplyKind::TextOrNull},

        // Cloud sync: 7 sync, 5 async.
        {"kavri_get_base_url", Owner::Sync, kSync, {}, ReplyKind::Text},
        {"kavri_set_base_url", Owner::Sync, kSync, {text("url")}, ReplyKind::Null},
        {"kavri_get_api_key", Owner::Sync, kSync, {kApp}, ReplyKind::TextOrNull},
        {"kavri_store_api_key", Owner::Sync, kSync, {kApp, text("key")}, ReplyKind::Null},
        {"kavri_clear_api_key", Owner::Sync, kSync, {kApp}, ReplyKind::Null},
        {"kavri_open_browser", Owner::Sync, kSync, {text("url")}, ReplyKind::Null},
        {"kavri_link_device", Owner::Sync, kAsync, {opt_text("deviceName")}, ReplyKind::Record},
        {"kavri_poll_link", Owner::Sync, kAsync, {text("pollUrl")}, ReplyKind::Record},
        {"kavri_get_status", Owner::Sync, kAsync, {kApp}, ReplyKind::JsonValue},
        {"kavri_run_initial_sync", Owner::Sync, kAsync, {kApp}, ReplyKind::JsonValue},
        {"kavri_push_local_transcripts", Owner::Sync, kAsync, {kApp}, ReplyKind::JsonValue},
        {"kavri_get_sync_diagnostics", Owner::Sync, kSync, {kApp}, ReplyKind::Record},
    };
}

}  // namespace

// Gives a view of the shared rows, not a copy. CommandTable copies each row into its own entries,
// so handlers and test commands added to one table do not show up in another.
std::span<const CommandSpec> builtin_command_specs() {
    // Built on the first call and kept until the program ends, which is what keeps the returned
    // span valid. The language makes this initialization run once even when several threads call
    // together, and the const vector can then be read without a lock.
    static const std::vector<CommandSpec> specs = make_specs();
    return specs;
}

}  // namespace qeb::bridge
