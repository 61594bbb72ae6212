// The program's commands. The order of arguments inside a row is the extraction order, so it
// decides which bad argument a call reports first.

#include <vector>

#include "bridge/command_table.hpp"

namespace qeb::bridge {
namespace {

using K = ArgKind;
using P = Presence;
using R = ReplyKind;

ArgSpec text(std::string_view key) { return {key, K::Text}; }
ArgSpec opt_text(std::string_view key) { return {key, K::Text, P::Optional}; }
ArgSpec tri_text(std::string_view key) { return {key, K::Text, P::OptionalTristate}; }
ArgSpec i64(std::string_view key) { return {key, K::I64}; }
ArgSpec opt_i64(std::string_view key) { return {key, K::I64, P::Optional}; }
ArgSpec i32(std::string_view key) { return {key, K::I32}; }
ArgSpec opt_i32(std::string_view key) { return {key, K::I32, P::Optional}; }
ArgSpec opt_u32(std::string_view key) { return {key, K::U32, P::Optional}; }
ArgSpec number(std::string_view key) { return {key, K::Number}; }
ArgSpec opt_number(std::string_view key) { return {key, K::Number, P::Optional}; }
ArgSpec tri_number(std::string_view key) { return {key, K::Number, P::OptionalTristate}; }
ArgSpec texts(std::string_view key) { return {key, K::TextList}; }
ArgSpec numbers(std::string_view key) { return {key, K::NumberList}; }
ArgSpec record(std::string_view key, std::string_view name) { return {key, K::Record, P::Required, name}; }
ArgSpec records(std::string_view key, std::string_view name) { return {key, K::RecordList, P::Required, name}; }
const ArgSpec kApp{"app", K::InjectApp};
const ArgSpec kManager{"manager", K::InjectManager};
const ArgSpec kState{"state", K::InjectState};

constexpr Mode S = Mode::Sync;
constexpr Mode A = Mode::Async;

// A store field update: `id` and one text.
CommandSpec field_update(std::string_view name, std::string_view key, bool page = true) {
    return {name, Owner::Store, S, {text("id"), text(key)}, R::Null, page};
}

std::vector<CommandSpec> make_specs() {
    constexpr bool kNotPage = false;
    return {
        // Shell and bridge (1): 5 sync, 3 async.
        {"take_pending_qeb_open_paths", Owner::Shell, S, {kState}, R::TextList},
        {"delete_file", Owner::Shell, S, {text("path")}, R::Null},
        {"read_text_file", Owner::Shell, S, {text("filePath")}, R::Text},
        {"open_path_in_default_app", Owner::Shell, A, {text("path")}, R::Null},
        {"select_directory", Owner::Shell, A, {}, R::TextOrNull, kNotPage},
        {"save_text_file_with_dialog", Owner::Shell, A,
         {text("content"), text("defaultFileName"), opt_text("fileExtension")}, R::TextOrNull},
        {"jobs_cancel", Owner::Shell, S, {kManager, text("jobId")}, R::Null, kNotPage},
        {"jobs_status", Owner::Shell, S, {kManager, text("transcriptId")}, R::RecordList, kNotPage},

        // Local store (2): 32 sync, 1 async.
        {"get_setting", Owner::Store, S, {text("key")}, R::TextOrNull},
        {"save_setting", Owner::Store, S, {text("key"), text("value")}, R::Null},
        {"get_user_settings", Owner::Store, S, {}, R::Record},
        {"update_user_settings", Owner::Store, S, {record("settings", "UserSettings")}, R::Null},
        {"get_transcript", Owner::Store, S, {text("id")}, R::RecordOrNull},
        {"get_all_transcripts", Owner::Store, S, {}, R::RecordList},
        {"delete_transcript", Owner::Store, S, {text("id")}, R::Null},
        {"update_transcript_data", Owner::Store, A,
         {text("id"), text("fullText"), text("rawJson"), opt_text("renderedText")}, R::Null},
        field_update("update_transcript_status", "status"),
        field_update("update_transcript_error", "errorMessage"),
        field_update("update_transcript_file_url", "fileUrl"),
        field_update("update_transcript_paragraphs", "paragraphsJson"),
        {"update_transcript_word_counts", Owner::Store, S,
         {text("id"), i64("initial"), i64("finalCount")}, R::Null},
        field_update("update_transcript_compare_text", "compareText", kNotPage),
        field_update("update_transcript_step_results", "stepResults"),
        {"update_transcript_usage_ledger", Owner::Store, S,
         {text("id"), text("usageEvents"), opt_number("totalAiCostUsd"), opt_i32("totalInputTokens"),
          opt_i32("totalOutputTokens"), opt_text("lastAiUsageAt"), opt_number("totalAsrCostUsd"),
          opt_number("totalLlmCostUsd"), opt_text("costByStageJson")},
         R::Null},
        field_update("update_transcript_case_metadata", "caseMetadata"),
        field_update("update_transcript_channel_files", "channelFiles"),
        field_update("update_transcript_match_percent", "matchPercent"),
        field_update("update_transcript_audio_analysis", "audioAnalysis"),
        field_update("update_transcript_channel_config", "channelConfig"),
        field_update("update_transcript_chunk_progress", "chunkProgress"),
        {"update_transcript_review_metadata", Owner::Store, S,
         {text("id"), tri_text("caseTitle"), tri_text("scheduledStartAt"), tri_text("reviewerStatus"),
          tri_number("progressPercent"), tri_text("notesJson"), tri_text("selectionHistoryJson"),
          tri_text("checkpointsJson")},
         R::Null},
        field_update("update_transcript_overtalk_regions", "overtalkRegions"),
        field_update("update_transcript_activity_analysis", "activityAnalysis"),
        field_update("update_transcript_channel_volume_data", "channelVolumeData"),
        {"get_saved_recipe", Owner::Store, S, {text("id")}, R::RecordOrNull},
        {"save_saved_recipe", Owner::Store, S, {record("input", "SaveSavedRecipeInput")}, R::Record},
        {"list_saved_recipes", Owner::Store, S, {}, R::RecordList},
        {"delete_saved_recipe", Owner::Store, S, {text("id")}, R::Null},
        {"get_audio_chunks", Owner::Store, S, {text("transcriptId")}, R::RecordList},
        {"save_audio_chunks", Owner::Store, S,
         {text("transcriptId"), records("chunks", "AudioChunkInsert")}, R::Null},
        {"clear_local_database", Owner::Store, S, {}, R::Null},

        // Audio import and processing (3): 3 sync, 14 async.
        {"process_audio_files", Owner::Audio, A, {kApp, record("request", "AudioProcessingRequest")}, R::Text},
        {"start_audio_prep_job", Owner::Audio, A, {kApp, texts("filePaths"), opt_text("transcriptId")}, R::Object},
        {"get_audio_prep_job", Owner::Audio, S, {kManager, text("jobId")}, R::Object},
        {"ffprobe_audio", Owner::Audio, A, {text("filePath")}, R::JsonValue},
        {"convert_trm_to_mp3", Owner::Audio, A, {text("filePath"), opt_text("transcriptId")}, R::Object, kNotPage},
        {"convert_m4a_to_mp3", Owner::Audio, A, {text("filePath"), opt_text("transcriptId")}, R::Object, kNotPage},
        {"concatenate_audio_files", Owner::Audio, A, {texts("filePaths")}, R::Object},
        {"segment_audio_file", Owner::Audio, A,
         {text("filePath"), opt_u32("segmentSeconds"), opt_text("transcriptId")}, R::Object},
        {"extract_audio_segment", Owner::Audio, A,
         {text("filePath"), number("startSec"), number("endSec"), opt_i32("channelIndex")}, R::Text},
        {"export_channel_with_gain", Owner::Audio, A,
         {text("filePath"), i32("channelIndex"), number("gain")}, R::Text},
        {"remix_with_channel_boosts", Owner::Audio, A, {text("filePath"), numbers("boosts")}, R::Text},
        {"split_audio_channels", Owner::Audio, A, {kApp, text("filePath"), opt_text("transcriptId")}, R::Object},
        {"ensure_trm_playback_assets", Owner::Audio, A, {kApp, text("transcriptId")}, R::Object},
        {"list_trm_files_in_directory", Owner::Audio, S, {text("dirPath")}, R::TextList, kNotPage},
        {"parse_fls_metadata", Owner::Audio, A, {text("flsPath")}, R::Record, kNotPage},
        {"get_file_size", Owner::Audio, S, {text("filePath")}, R::Unsigned},
        {"select_files", Owner::Audio, A, {kApp}, R::TextList},

        // Waveform peaks (4): 3 sync, 5 async.
        {"get_waveform_peaks", Owner::Waveform, S, {text("transcriptId")}, R::RecordOrNull},
        {"save_waveform_peaks", Owner::Waveform, S,
         {text("transcriptId"), i64("bins"), number("duration"), text("peaksMin"), text("peaksMax")}, R::Null},
        {"update_transcript_channel_peaks", Owner::Waveform, S, {text("id"), text("channelPeaksJson")}, R::Null},
        {"compute_waveform_peaks_for_channel", Owner::Waveform, A,
         {text("filePath"), i32("channelIndex"), opt_i64("maxBins")}, R::Record},
        {"compute_and_save_waveform_peaks", Owner::Waveform, A,
         {kApp, text("transcriptId"), text("filePath"), opt_i64("maxBins")}, R::Record},
        {"enqueue_waveform_peaks_for_transcript", Owner::Waveform, A,
         {kApp, text("transcriptId"), opt_text("filePath")}, R::Object},
        {"compute_and_save_all_channel_peaks", Owner::Waveform, A,
         {text("transcriptId"), texts("channelPaths"), opt_i64("maxBinsPerChannel")}, R::Null},
        {"compute_stitched_waveform_peaks_for_mix_chunks", Owner::Waveform, A,
         {texts("chunkFilePaths"), i32("channelIndex"), opt_i64("binsPerChunk")}, R::Record},

        // AI transcription and recipes (5): 2 sync, 8 async.
        {"create_replicate_prediction", Owner::Ai, A,
         {text("audioUrl"), opt_text("webhookUrl"), text("modelVersion"), text("apiToken"), text("hfToken"),
          text("prompt"), opt_text("caseMetadata")},
         R::Record},
        {"get_replicate_prediction", Owner::Ai, A, {text("predictionId")}, R::Record},
        {"upload_file_to_replicate", Owner::Ai, A, {text("filePath")}, R::Text},
        {"run_replicate_llm", Owner::Ai, A,
         {text("systemPrompt"), text("userText"), opt_text("modelVersion")}, R::Record},
        {"copy_file_to_uploads", Owner::Ai, A, {text("sourcePath")}, R::Text},
        {"list_recipes", Owner::Ai, A, {}, R::RecordList},
        {"get_recipe", Owner::Ai, A, {text("recipeId")}, R::RecordOrNull, kNotPage},
        {"execute_recipe", Owner::Ai, A, {record("request", "RecipeExecutionRequest")}, R::Record, kNotPage},
        {"append_usage_trace_log", Owner::Ai, S, {text("line"), opt_text("transcriptId")}, R::Null},
        {"append_transcript_timing_event", Owner::Ai, S, {text("id"), text("eventJson")}, R::Null},

        // Packages and documents (7): 4 sync, 3 async.
        {"export_transcript_to_qeb_package", Owner::Packages, A, {text("transcriptId")}, R::TextOrNull},
        {"open_transcript_from_qeb_package", Owner::Packages, A, {kApp, text("qebPath")}, R::Text},
        {"read_qeb_data_file", Owner::Packages, S, {text("audioPath")}, R::TextOrNull},
        {"write_qeb_data_file", Owner::Packages, S, {text("audioPath"), text("jsonContent")}, R::Text, kNotPage},
        {"get_qeb_data_path_for_audio", Owner::Packages, S, {text("audioPath")}, R::Text, kNotPage},
        {"probe_adjacent_qeb_data", Owner::Packages, S, {texts("paths")}, R::TextOrNull},
        {"save_docx_file_with_dialog", Owner::Packages, A,
         {text("content"), text("defaultFileName")}, R::TextOrNull},

        // Cloud sync (8): 7 sync, 5 async.
        {"kavri_get_base_url", Owner::Sync, S, {}, R::Text},
        {"kavri_set_base_url", Owner::Sync, S, {text("url")}, R::Null},
        {"kavri_get_api_key", Owner::Sync, S, {}, R::TextOrNull},
        {"kavri_store_api_key", Owner::Sync, S, {text("key")}, R::Null},
        {"kavri_clear_api_key", Owner::Sync, S, {}, R::Null},
        {"kavri_open_browser", Owner::Sync, S, {text("url")}, R::Null},
        {"kavri_link_device", Owner::Sync, A, {opt_text("deviceName")}, R::Record},
        {"kavri_poll_link", Owner::Sync, A, {text("pollUrl")}, R::Record},
        {"kavri_get_status", Owner::Sync, A, {}, R::JsonValue},
        {"kavri_run_initial_sync", Owner::Sync, A, {}, R::JsonValue},
        {"kavri_push_local_transcripts", Owner::Sync, A, {}, R::JsonValue},
        {"kavri_get_sync_diagnostics", Owner::Sync, S, {}, R::Record},
    };
}

}  // namespace

std::span<const CommandSpec> builtin_command_specs() {
    static const std::vector<CommandSpec> specs = make_specs();
    return specs;
}

}  // namespace qeb::bridge
