#pragma once
// In-memory registry and runner of background jobs (audio preparation, probes, channel splits,
// peaks). Every change of a job is announced as one "qeb:job:progress" event carrying the whole
// snapshot.
//
//     auto id = manager.spawn("t1", JobKind::Peaks, [](JobHandle& h) -> nlohmann::json {
//         h.set_stage("decoding", 10.0f);
//         ...                                   // throw qeb::Error("...") to fail the job
//         return {{"result", {{"bins", 100}}}}; // merged into the payload; null keeps it
//     });
//
// At most `slots` bodies (4 in the program) run at once; further jobs wait in a first-come,
// first-served queue that holds no thread. Each started body gets a thread of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/event_sink.hpp"

namespace qeb::jobs {

inline constexpr std::string_view kProgressEvent = "qeb:job:progress";
inline constexpr std::size_t kDefaultSlots = 4;
// Finished jobs kept per transcript when a new job of that transcript is stored.
inline constexpr std::size_t kFinishedKeptPerTranscript = 80;

enum class JobKind : std::uint8_t {
    AudioPrep,
    Peaks,
    ChannelSplit,
    Ffprobe,
    LibraryCopy,
    RecipeStep,
    WhisperxPrediction,
};

enum class JobStatus : std::uint8_t { Pending, Running, Done, Failed, Cancelled };

std::string_view job_kind_name(JobKind kind);        // "audioPrep", "peaks", ...
std::string_view job_status_name(JobStatus status);  // "pending", "running", ...
bool is_finished(JobStatus status);                  // done, failed or cancelled

struct JobSnapshot {
    std::string id;
    std::string transcript_id;
    JobKind kind = JobKind::Peaks;
    JobStatus status = JobStatus::Pending;
    float pct = 0.0f;
    nlohmann::json payload = nlohmann::json::object();
    std::int64_t queued_at = 0;
    std::optional<std::int64_t> started_at;
    std::optional<std::int64_t> ended_at;
};

// The snapshot's JSON record: id, transcriptId, kind, status, pct (32-bit shortest, null when
// not finite), payload (keys in byte order), queuedAt, startedAt, endedAt (null until set).
std::string snapshot_json(const JobSnapshot& s);
void append_snapshot_json(std::string& out, const JobSnapshot& s);
// The same as an in-memory value (pct widened to double; non-finite -> null).
nlohmann::json snapshot_value(const JobSnapshot& s);
// A JSON array of snapshot records.
std::string snapshot_list_json(const std::vector<JobSnapshot>& list);

// null patch: nothing; object into object: one level deep, the patch's keys replace;
// otherwise the payload becomes the patch.
void merge_payload_into(nlohmann::json& payload, nlohmann::json patch);

struct JobManagerInner;

// What a job body receives. Its operations address the job by id, never fail, and each ends
// by sending the job's snapshot as an event (nothing when the job is no longer in the table).
class JobHandle {
public:
    JobHandle(std::shared_ptr<JobManagerInner> inner, std::string job_id);

    const std::string& job_id() const { return id_; }
    // pct clamped to 0..100 (NaN stays NaN); sets payload "stage".
    void set_stage(std::string_view stage, float pct);
    // Appends to payload "logs" (created when missing; dropped when "logs" is not an array).
    void append_log(std::string_view line);
    void set_result(nlohmann::json value);
    void set_error(std::string_view text);
    // Whether the job was cancelled; a long body may stop early (its outcome is dropped anyway).
    bool is_cancelled() const;

private:
    std::shared_ptr<JobManagerInner> inner_;
    std::string id_;
};

// Success: the returned value (null when none) is merged into the payload and the job is done.
// Failure: throw; the exception's what() becomes the payload's "error" and the job is failed.
using JobBody = std::function<nlohmann::json(JobHandle&)>;

class JobManager {
public:
    // `events` may be null (nothing is sent). `slots` 0 counts as 1.
    explicit JobManager(std::shared_ptr<EventSink> events, std::size_t slots = kDefaultSlots);
    ~JobManager();
    JobManager(const JobManager&) = delete;
    JobManager& operator=(const JobManager&) = delete;

    // Queues a job with id "job_<uuid v4>" and payload {}; returns the id at once.
    std::string spawn(std::string transcript_id, JobKind kind, JobBody body);
    // Queues a job under the caller's (fresh) id and initial payload.
    std::string spawn_with_id(std::string job_id, std::string transcript_id, JobKind kind,
                              nlohmann::json payload, JobBody body);

    std::optional<JobSnapshot> get_snapshot(std::string_view job_id) const;
    // Any status, arbitrary order.
    std::vector<JobSnapshot> list_for_transcript(std::string_view transcript_id) const;
    // Throws qeb::Error "job not found: {}" or "job already finished".
    void cancel(std::string_view job_id);

    // Blocks until no job is waiting for a slot or running its body (tools and tests).
    void wait_idle() const;
    // Same with a limit; false when jobs were still active after `timeout_ms`.
    bool wait_idle_for(std::int64_t timeout_ms) const;

    const std::shared_ptr<JobManagerInner>& inner() const { return inner_; }

private:
    std::shared_ptr<JobManagerInner> inner_;
};

}  // namespace qeb::jobs
