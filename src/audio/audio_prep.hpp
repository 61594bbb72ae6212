#pragma once
// Audio-preparation jobs: the source files of a transcript turned into one file in the
// background (TRM and M4A converted to MP3, others passed through, two or more joined), with
// progress reported through the job's payload and read back by polling.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qeb::jobs {
class JobHandle;
class JobManager;
struct JobSnapshot;
}  // namespace qeb::jobs

namespace qeb::audio {

// {"error":null,"logs":[],"result":null,"stage":"queued"}
nlohmann::json init_audio_prep_payload();

// Queues a job of kind `audioPrep` with id "prep_<uuid>" for the transcript (or "") and returns
// the id at once. Throws qeb::Error "No files provided" for an empty list.
std::string start_audio_prep_job(jobs::JobManager& manager, const std::vector<std::string>& file_paths,
                                 const std::optional<std::string>& transcript_id);

// The AudioPrepJobStatus reply for a snapshot (keys in byte order: endedAt, error, jobId, kind,
// logs, progressPercent, queuedAt, result, stage, startedAt, status).
std::string job_snapshot_to_audio_prep_client_json(const jobs::JobSnapshot& s);

// The reply for a job id. Throws qeb::Error "audio prep job not found: {id}" for an unknown id
// or a job of another kind.
std::string get_audio_prep_job(const jobs::JobManager& manager, std::string_view job_id);

// The job body. Stages: "queued" 0, "converting" (i / n) * 80 before file i, "concatenating"
// 85, "done" 100; time-stamped log lines; the AudioFileResult as the payload's result. Stops at
// the first failure (log line, payload error, thrown text). A single input that needs no
// conversion and cannot be read fails with "Failed to stat file: {}" rather than completing.
nlohmann::json run_audio_prep_job(jobs::JobHandle& job, const std::vector<std::string>& file_paths,
                                  const std::optional<std::string>& transcript_id, const std::string& created_at);

}  // namespace qeb::audio
