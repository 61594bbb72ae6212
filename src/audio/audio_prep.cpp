/*
 * Turns a list of audio files into one file inside a background job and shapes the job's state for
 * a polling client. start_audio_prep_job queues run_audio_prep_job, which converts or passes
 * through each input in order, then takes the single file as it is or joins several. Stage, log,
 * error and result are written through the job handle as the body goes. get_audio_prep_job later
 * reads them from a snapshot, so the payload's member names tie the two halves together.
 */
#include "audio/audio_prep.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "audio/convert.hpp"
#include "core/error.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/time.hpp"
#include "jobs/job_manager.hpp"

namespace qeb::audio {

using nlohmann::json;

namespace {

// `err` is 0 on success; otherwise it holds the errno value and `bytes` is 0.
struct Size {
    int err = 0;
    std::uint64_t bytes = 0;
};

Size file_size_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {errno, 0};
    return {0, static_cast<std::uint64_t>(st.st_size)};
}

// The time is a parameter because the "queued" line carries the moment of the request, not the
// moment of writing.
std::string log_line(const std::string& time, std::string_view text) {
    std::string line = "[";
    line += time;
    line += "] ";
    line += text;
    return line;
}

// Records the error in the job before throwing, so that a client polling the payload finds the
// text and a last log line. Errors met in the job body should leave through here; a bare throw
// would skip both.
[[noreturn]] void fail(jobs::JobHandle& job, const std::string& error) {
    job.append_log(log_line(qeb::rfc3339_now(), "failed: " + error));
    job.set_error(error);
    throw qeb::Error(error);
}

// The client knows three words only: a job still waiting counts as running, and a cancelled one as
// failed. The return after the switch covers a value outside the enum.
std::string_view status_word(jobs::JobStatus s) {
    switch (s) {
        case jobs::JobStatus::Pending:
        case jobs::JobStatus::Running: return "running";
        case jobs::JobStatus::Done: return "completed";
        case jobs::JobStatus::Failed:
        case jobs::JobStatus::Cancelled: return "failed";
    }
    return "failed";
}

}  // namespace

json init_audio_prep_payload() {
    return json{{"error", nullptr}, {"logs", json::array()}, {"result", nullptr}, {"stage", "queued"}};
}

std::string start_audio_prep_job(jobs::JobManager& manager, const std::vector<std::string>& file_paths,
                                 const std::optional<std::string>& transcript_id) {
    // Checked before anything is queued, so the caller gets the error directly instead of a job
    // that fails later.
    if (file_paths.empty()) throw qeb::Error("No files provided");
    std::string id = "prep_" + qeb::new_uuid_v4();
    // Taken now and carried into the job, which may start much later if the slots are busy.
    std::string created_at = qeb::rfc3339_now();
    return manager.spawn_with_id(std::move(id), transcript_id.value_or(""), jobs::JobKind::AudioPrep,
                                 init_audio_prep_payload(),
                                 [file_paths, transcript_id, created_at](jobs::JobHandle& h) {
                                     return run_audio_prep_job(h, file_paths, transcript_id, created_at);
                                 });
}

json run_audio_prep_job(jobs::JobHandle& job, const std::vector<std::string>& file_paths,
                        const std::optional<std::string>& transcript_id, const std::string& created_at) {
    const std::size_t n = file_paths.size();
    job.append_log(log_line(created_at, "queued " + std::to_string(n) + " file(s)"));
    job.set_stage("queued", 0.0f);

    std::vector<std::string> prepared;
    std::int64_t total = 0;
    bool converted_any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& path = file_paths[i];
        // Lower-cased so that "A.TRM" is converted too; a path without an extension gives "" and
        // is passed through.
        const std::string ext = qeb::ascii_lower(qeb::file_extension(path).value_or(""));
        // The figure counts files already finished: with four files it reads 0, 20, 40 and 60.
        job.set_stage("converting", static_cast<float>(static_cast<double>(i) / static_cast<double>(n) * 80.0));
        job.append_log(log_line(qeb::rfc3339_now(), "convert " + std::to_string(i + 1) + "/" + std::to_string(n) +
                                                        ": " + path));
        std::string out_path = path;
        std::uint64_t size = 0;
        if (ext == "trm" || ext == "m4a") {
            try {
                Mp3ConversionResult r = convert_to_mp3(path, transcript_id);
                out_path = std::move(r.file_path);
                size = r.file_size;
                converted_any = true;
            } catch (const std::exception& e) {
                // The converter's exceptions go through fail() so that the payload gets the error
                // as well.
                fail(job, e.what());
            }
        } else {
            // A failed stat is not reported at this point; the file just counts as 0 bytes. The
            // single-file branch below looks again.
            size = file_size_of(path).bytes;
        }
        // A size above INT64_MAX would turn negative in the cast, so it is left out of the sum.
        if (size <= static_cast<std::uint64_t>(INT64_MAX)) total += static_cast<std::int64_t>(size);
        // Input order is kept, and it is the order handed to the join.
        prepared.push_back(std::move(out_path));
    }

    job.set_stage("concatenating", 85.0f);
    job.append_log(log_line(qeb::rfc3339_now(), "concatenating " + std::to_string(prepared.size()) + " file(s)"));

    AudioFileResult result;
    if (prepared.size() == 1) {
        result.file_path = prepared.front();
        // With one file, `total` is that file's size. Zero may mean an empty file or one that
        // could not be read, so only then is it measured again: an empty file completes with size
        // 0, a missing one that was not converted fails.
        if (total >= 1) {
            result.file_size = static_cast<std::uint64_t>(total);
        } else {
            Size st = file_size_of(result.file_path);
            // A lone input that was passed through and cannot be read is no prepared audio:
            // completing with it would only fail later, in the upload.
            if (st.err && !converted_any) fail(job, "Failed to stat file: " + qeb::os_error_text(st.err));
            // Reached with 0 bytes also when a converted file cannot be measured, since the check
            // above spares converted output.
            result.file_size = st.bytes;
        }
    } else {
        try {
            result = concatenate_audio_files(prepared);
        } catch (const std::exception& e) {
            fail(job, e.what());
        }
    }

    job.append_log(log_line(qeb::rfc3339_now(), "completed"));
    job.set_stage("done", 100.0f);
    // to_json gives text; parsing it back stores an object in the payload rather than a quoted
    // string.
    job.set_result(qeb::parse_json(to_json(result)));
    // The result has already been set through the handle, so the return value has nothing to add.
    return json::object();
}

// Tolerates an incomplete payload: a missing or non-text error becomes null, a missing or non-text
// stage "", missing logs an empty list and a missing result null. Logs and result are otherwise
// copied without a type check.
std::string job_snapshot_to_audio_prep_client_json(const jobs::JobSnapshot& s) {
    const json& p = s.payload;
    // Returns a pointer into the snapshot's payload, or null when the payload is no object or
    // lacks the key; it is valid only while `s` lives.
    auto payload_member = [&p](const char* key) -> const json* {
        if (!p.is_object()) return nullptr;
        auto it = p.find(key);
        return it == p.end() ? nullptr : &*it;
    };
    const json* error = payload_member("error");
    const json* logs = payload_member("logs");
    const json* result = payload_member("result");
    const json* stage = payload_member("stage");
    json reply = {
        {"endedAt", s.ended_at ? json(*s.ended_at) : json(nullptr)},
        {"error", error && error->is_string() ? *error : json(nullptr)},
        {"jobId", s.id},
        {"kind", jobs::job_kind_name(s.kind)},
        {"logs", logs ? *logs : json::array()},
        {"progressPercent", static_cast<double>(s.pct)},
        {"queuedAt", s.queued_at},
        {"result", result ? *result : json(nullptr)},
        {"stage", stage && stage->is_string() ? *stage : json("")},
        {"startedAt", s.started_at ? json(*s.started_at) : json(nullptr)},
        {"status", status_word(s.status)},
    };
    return qeb::write_json(reply);
}

std::string get_audio_prep_job(const jobs::JobManager& manager, std::string_view job_id) {
    auto snapshot = manager.get_snapshot(job_id);
    // A job of another kind gets the same error as an unknown id, because its payload need not
    // have the members read here.
    if (!snapshot || snapshot->kind != jobs::JobKind::AudioPrep) {
        throw qeb::Error("audio prep job not found: " + std::string(job_id));
    }
    return job_snapshot_to_audio_prep_client_json(*snapshot);
}

}  // namespace qeb::audio
