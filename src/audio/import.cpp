/*
 * Turns an import request into one transcript row and queues the background work on its recording.
 * The request is read from JSON, the row is inserted, the first file is copied into the library if
 * asked, and the resulting path is recorded before any job is spawned. Everything is tied together
 * by the new transcript id: the library folder, the row and the jobs all use it, and the probe job
 * writes its findings back through it. A failure throws and skips the steps after it.
 */
#include "audio/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "audio/channel_split.hpp"
#include "audio/peak_jobs.hpp"
#include "audio/probe.hpp"
#include "audio/workdir.hpp"
#include "bridge/app_context.hpp"
#include "core/error.hpp"
#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/record_reader.hpp"
#include "core/time.hpp"
#include "jobs/job_manager.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/transcript_updates.hpp"

namespace qeb::audio {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kLibraryCandidates = 999;

// lstat looks at the link itself, not its target, which is why a link pointing nowhere still
// counts as an entry.
bool entry_exists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Builds text for the log only; an empty list gives "[]".
std::string file_list_text(const std::vector<std::string>& files) {
    std::string out = "[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i) out += ", ";
        out += qeb::store::quoted_debug(files[i]);
    }
    out += "]";
    return out;
}

// The library copy of the first file; returns the path to record.
std::string copy_into_library(const std::string& transcript_id, const std::string& source) {
    const fs::path folder = transcript_dir(transcript_id) / "source";
    // The folder is made first because both the search for a free name and the copy work inside
    // it.
    if (int err = create_dir_all(folder)) throw qeb::Error(qeb::os_error_text(err));
    const fs::path dest = unique_library_copy_dest(folder, source);
    if (int err = qeb::copy_into_new_file(source, dest)) {
        throw qeb::Error("Failed to copy source audio into library: " + qeb::file_error_text(err));
    }
    std::string recorded = path_text(dest);
    qeb::log::info("[qeb:audio] Copied source audio to library transcript_id=" + transcript_id + " dest=" + recorded);
    return recorded;
}

// The probe is queued for every recording. A path ending in ".trm", in any ASCII case, then gets a
// channel split or, with skip_split, nothing more; other files get the import peaks job. The
// manager is checked before the first spawn, so without one no job is queued at all.
void queue_import_jobs(bridge::AppContext& app, const std::string& id, const std::string& path, bool skip_split) {
    if (!app.jobs) throw qeb::Error("state not managed: JobManager");
    // The id and path are captured by value, since the job can run after this call has returned
    // and its arguments are gone.
    app.jobs->spawn(id, jobs::JobKind::Ffprobe,
                    [id, path](jobs::JobHandle& h) { return run_import_probe_job(h, id, path); });
    if (qeb::ascii_lower(path).ends_with(".trm")) {
        if (skip_split) {
            qeb::log::info("[qeb:audio] process_audio_files skipping eager TRM split (recipe will own it) transcript_id=" +
                           id);
            return;
        }
        // Only a pointer to the context is captured, so the context must outlive the job.
        bridge::AppContext* ctx = &app;
        app.jobs->spawn(id, jobs::JobKind::ChannelSplit,
                        [ctx, id, path](jobs::JobHandle& h) { return run_channel_split_job(h, *ctx, id, path); });
        return;
    }
    queue_import_peaks_job(app, id, path);
}

}  // namespace

void read_value(const json& v, AudioProcessingRequest& out) {
    using rr::field;
    // Starts from a fresh value so that nothing from an earlier use of out survives, such as a
    // flag the array form leaves out.
    out = AudioProcessingRequest{};
    if (!v.is_array()) {
        rr::read_record(v, "AudioProcessingRequest",
                        {field("files", out.files), field("metadata", out.metadata),
                         field("skipTrmBackgroundSplit", out.skip_trm_background_split, false),
                         field("copySourceAudioToLibrary", out.copy_source_audio_to_library, false)});
        return;
    }
    // The array form: the two flags at the end may be left out.
    const std::size_t n = v.size();
    // Lengths 2 to 4 pass. With 3 elements the third sets the split flag and the copy flag stays
    // false; 1 or 5 elements fail before any element is read.
    if (n < 2) rr::fail_length(n, "struct AudioProcessingRequest with 4 elements");
    if (n > 4) rr::fail_length(n, "fewer elements in array");
    rr::read_value(v[0], out.files);
    store::read_value(v[1], out.metadata);
    if (n > 2) rr::read_value(v[2], out.skip_trm_background_split);
    if (n > 3) rr::read_value(v[3], out.copy_source_audio_to_library);
}

AudioProcessingRequest read_audio_processing_request(const json& v) {
    AudioProcessingRequest r;
    read_value(v, r);
    return r;
}

fs::path unique_library_copy_dest(const fs::path& folder, std::string_view source) {
    auto name = qeb::last_component(source);
    if (!name) throw qeb::Error("Invalid source file path");
    fs::path first = folder / *name;
    if (!entry_exists(first)) return first;

    // With "hearing.mp3" and "hearing_1.mp3" already in the folder, a source named "hearing.mp3"
    // gets "hearing_2.mp3". A stem that is missing, empty or not UTF-8 is replaced by "file", so
    // the numbered names can still be built.
    auto stem = qeb::file_stem(source);
    if (!stem || stem->empty() || !qeb::is_valid_utf8(*stem)) stem = "file";
    const auto ext = qeb::file_extension(source);
    for (int n = 1; n <= kLibraryCandidates; ++n) {
        std::string candidate = *stem + "_" + std::to_string(n);
        if (ext) candidate += "." + *ext;
        fs::path p = folder / candidate;
        if (!entry_exists(p)) return p;
    }
    throw qeb::Error("Could not find unique destination for library copy");
}

std::string process_audio_files(bridge::AppContext& app, const AudioProcessingRequest& request) {
    store::Connection conn = store::open_db();
    store::ensure_transcripts_table(conn);

    const std::string id = qeb::new_uuid_v4();
    const std::string created_at = qeb::rfc3339_now();
    const std::string case_text = store::case_metadata_text(request.metadata);
    // This name is kept when the request has no files, or when the first path has no last
    // component or one that is not valid UTF-8.
    std::string filename = "Unknown";
    if (!request.files.empty()) {
        auto name = qeb::last_component(request.files.front());
        if (name && qeb::is_valid_utf8(*name)) filename = *name;
    }
    conn.prepare(
            "INSERT INTO simple_transcripts (id, filename, status, created_at, case_metadata) VALUES (?1, ?2, ?3, ?4, "
            "?5)")
        .bind_text(1, id)
        .bind_text(2, filename)
        .bind_text(3, "AUDIO_ONLY")
        .bind_text(4, created_at)
        .bind_text(5, case_text)
        .run();

    // Without files the row stands alone, with no recorded path and no jobs.
    if (!request.files.empty()) {
        std::string recorded = request.files.front();
        if (request.copy_source_audio_to_library) recorded = copy_into_library(id, recorded);
        // Both columns get the same path: the library copy when one was made, else the path from
        // the request.
        conn.prepare("UPDATE simple_transcripts SET file_url = ?1, source_file_path = ?2 WHERE id = ?3")
            .bind_text(1, recorded)
            .bind_text(2, recorded)
            .bind_text(3, id)
            .run();
        // Queued last, because the probe job updates this row by id and may start at once.
        queue_import_jobs(app, id, recorded, request.skip_trm_background_split);
    }

    qeb::log::info("Created audio-only transcript record: " + id + " for files: " + file_list_text(request.files));
    qeb::log::info("Case metadata: " + case_text);
    return id;
}

json run_import_probe_job(jobs::JobHandle& job, const std::string& transcript_id, const std::string& path) {
    job.set_stage("ffprobe", 0.0f);
    const json probe = ffprobe_audio(path);
    // Stored before the duration is looked at, so the analysis is kept even when the probe yields
    // no length.
    store::update_transcript_audio_analysis(transcript_id, qeb::write_json(probe));
    // The header and the list show the length before any transcription has run.
    if (auto seconds = probed_duration(probe)) store::update_transcript_duration_when_unknown(transcript_id, *seconds);
    return json::object();
}

}  // namespace qeb::audio
