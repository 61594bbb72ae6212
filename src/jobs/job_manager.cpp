/*
 * Runs job bodies on detached threads, limited by a number of slots, and keeps a table of their
 * snapshots. A spawned job is stored as pending and queued; pump claims a slot, marks it running
 * and starts run_body, which frees the slot, calls pump again and records the outcome. Every
 * change is made under table_mutex and reported through send after that lock is released.
 * table_mutex and slot_mutex are never held together, while send_mutex is taken before
 * table_mutex. The state is shared by pointer, so threads can outlive the JobManager.
 */
#include "jobs/job_manager.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/error.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/time.hpp"

namespace qeb::jobs {

// ---- Names and JSON forms ------------------------------------------------------------------

std::string_view job_kind_name(JobKind kind) {
    switch (kind) {
        case JobKind::AudioPrep: return "audioPrep";
        case JobKind::Peaks: return "peaks";
        case JobKind::ChannelSplit: return "channelSplit";
        case JobKind::Ffprobe: return "ffprobe";
        case JobKind::LibraryCopy: return "libraryCopy";
        case JobKind::RecipeStep: return "recipeStep";
        case JobKind::WhisperxPrediction: return "whisperxPrediction";
    }
    return "peaks";
}

std::string_view job_status_name(JobStatus status) {
    switch (status) {
        case JobStatus::Pending: return "pending";
        case JobStatus::Running: return "running";
        case JobStatus::Done: return "done";
        case JobStatus::Failed: return "failed";
        case JobStatus::Cancelled: return "cancelled";
    }
    return "pending";
}

// Decides which entries insert_snapshot may drop; pending and running jobs must stay out of it.
bool is_finished(JobStatus status) {
    return status == JobStatus::Done || status == JobStatus::Failed || status == JobStatus::Cancelled;
}

void append_snapshot_json(std::string& out, const JobSnapshot& s) {
    JsonWriter w;
    w.begin_object();
    w.key("id").string(s.id);
    w.key("transcriptId").string(s.transcript_id);
    w.key("kind").string(job_kind_name(s.kind));
    w.key("status").string(job_status_name(s.status));
    w.key("pct");
    // JSON has no NaN or infinity, and set_stage lets NaN through, so such a value is written as
    // null.
    if (std::isfinite(s.pct)) w.f32(s.pct); else w.null();
    w.key("payload").value(s.payload);
    w.key("queuedAt").i64(s.queued_at);
    w.key("startedAt");
    if (s.started_at) w.i64(*s.started_at); else w.null();
    w.key("endedAt");
    if (s.ended_at) w.i64(*s.ended_at); else w.null();
    w.end_object();
    out += std::move(w).take();
}

std::string snapshot_json(const JobSnapshot& s) {
    std::string out;
    append_snapshot_json(out, s);
    return out;
}

std::string snapshot_list_json(const std::vector<JobSnapshot>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        append_snapshot_json(out, list[i]);
    }
    out += ']';
    return out;
}

// Carries the same keys and null rules as append_snapshot_json; a field added to one belongs in
// the other too.
nlohmann::json snapshot_value(const JobSnapshot& s) {
    nlohmann::json v = nlohmann::json::object();
    v["id"] = s.id;
    v["transcriptId"] = s.transcript_id;
    v["kind"] = std::string(job_kind_name(s.kind));
    v["status"] = std::string(job_status_name(s.status));
    v["pct"] = std::isfinite(s.pct) ? nlohmann::json(static_cast<double>(s.pct)) : nlohmann::json(nullptr);
    v["payload"] = s.payload;
    v["queuedAt"] = s.queued_at;
    v["startedAt"] = s.started_at ? nlohmann::json(*s.started_at) : nlohmann::json(nullptr);
    v["endedAt"] = s.ended_at ? nlohmann::json(*s.ended_at) : nlohmann::json(nullptr);
    return v;
}

// Merges the top level only: {"a":1,"b":{"c":2}} patched with {"b":{"d":3}} becomes
// {"a":1,"b":{"d":3}}. A null patch changes nothing, and if either side is not an object the patch
// replaces the payload.
void merge_payload_into(nlohmann::json& payload, nlohmann::json patch) {
    if (patch.is_null()) return;
    if (payload.is_object() && patch.is_object()) {
        for (auto& [k, v] : patch.items()) payload[k] = std::move(v);
        return;
    }
    payload = std::move(patch);
}

// ---- Shared state --------------------------------------------------------------------------

struct JobManagerInner {
    // May be null, in which case send does nothing and jobs run without events.
    std::shared_ptr<EventSink> events;

    // The job table. Held only for one lookup or change; never while a body runs, while
    // waiting for a slot or while an event is sent.
    mutable std::mutex table_mutex;
    std::unordered_map<std::string, JobSnapshot> table;
    // Set when a change failed half-way under the lock (out of memory); from then on the table
    // reads as empty and takes no changes, rather than serving a half-made entry.
    bool broken = false;

    // Slots: jobs waiting for one sit in `queue` (first come, first served) without a thread.
    mutable std::mutex slot_mutex;
    // Waits with slot_mutex and is notified when active falls to zero.
    mutable std::condition_variable idle_cv;
    std::size_t slots = 1;
    // Slots claimed by pump; never above `slots`, because the test and the increment share one
    // hold of slot_mutex.
    std::size_t in_use = 0;
    std::deque<std::pair<std::string, JobBody>> queue;
    // Counted from queueing until runner_finished, so it still includes a job that has given back
    // its slot but has not sent its last event.
    std::size_t active = 0;  // runners queued or running, for wait_idle

    // Runs `change` on the job under the lock; false when the job is not there.
    template <class Fn>
    bool update(const std::string& id, Fn&& change, JobSnapshot* copy_out = nullptr) {
        std::lock_guard lock(table_mutex);
        if (broken) return false;
        auto it = table.find(id);
        if (it == table.end()) return false;
        try {
            // Runs with table_mutex held, which is not recursive, so a change must not call get,
            // send or another update.
            change(it->second);
            if (copy_out) *copy_out = it->second;
        } catch (...) {
            broken = true;
            return false;
        }
        return true;
    }

    // Returns a copy, so the caller can read it without the lock while the job goes on changing.
    std::optional<JobSnapshot> get(const std::string& id) const {
        std::lock_guard lock(table_mutex);
        if (broken) return std::nullopt;
        auto it = table.find(id);
        if (it == table.end()) return std::nullopt;
        try {
            return it->second;
        } catch (...) {
            const_cast<JobManagerInner*>(this)->broken = true;
            return std::nullopt;
        }
    }

    // Events leave one at a time, each with the job as it is at that moment: a copy taken
    // before a later change (on another thread) can then never arrive after that change's
    // event, so the last event of a job always shows how it ended.
    std::mutex send_mutex;

    void send(const JobSnapshot& s) {
        if (!events) return;
        // Held through the emit call, so an emit must not lead to another send on the same thread,
        // which would lock this mutex twice.
        std::lock_guard order(send_mutex);
        std::optional<JobSnapshot> current;
        {
            std::lock_guard lock(table_mutex);
            if (!broken) {
                auto it = table.find(s.id);
                try {
                    if (it != table.end()) current = it->second;
                } catch (...) {
                    // Out of memory for the copy: the caller's copy goes instead.
                }
            }
        }
        try {
            // Building the JSON and sending it happen after table_mutex is released, so a slow
            // sink does not block lookups.
            events->emit(kProgressEvent, snapshot_json(current ? *current : s));
        } catch (...) {
            // A lost event changes nothing in the registry.
        }
    }

    void emit_inner(const std::string& id) {
        if (auto s = get(id)) send(*s);
    }

    bool is_cancelled(const std::string& id) const {
        std::lock_guard lock(table_mutex);
        if (broken) return false;
        auto it = table.find(id);
        return it != table.end() && it->second.status == JobStatus::Cancelled;
    }

    void mark_failed(const std::string& id, std::string text) {
        JobSnapshot copy;
        const auto now = unix_millis();
        const bool found = update(id, [&](JobSnapshot& s) {
            s.status = JobStatus::Failed;
            s.ended_at = now;
            // Replaces the whole payload, unlike a failure in run_body, which keeps what the job
            // had stored.
            s.payload = nlohmann::json::object({{"error", std::move(text)}});
        }, &copy);
        if (found) send(copy);
    }

    // Makes room before it stores: finished jobs of the same transcript beyond the limit are
    // dropped, those that ended first going first. The new job is not counted, and other
    // transcripts are left alone.
    void insert_snapshot(JobSnapshot snap) {
        std::lock_guard lock(table_mutex);
        if (broken) return;
        try {
            std::vector<std::pair<std::int64_t, const std::string*>> finished;
            for (const auto& [id, s] : table) {
                if (s.transcript_id == snap.transcript_id && is_finished(s.status))
                    finished.emplace_back(s.ended_at.value_or(s.queued_at), &id);
            }
            if (finished.size() > kFinishedKeptPerTranscript) {
                std::stable_sort(finished.begin(), finished.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                // With two finished jobs over the limit, drop is 2 and the two with the earliest
                // end times go.
                const std::size_t drop = finished.size() - kFinishedKeptPerTranscript;
                std::vector<std::string> ids;
                ids.reserve(drop);
                // The pointers refer to keys inside the table, and erasing an entry destroys its
                // key, so the ids are copied first.
                for (std::size_t i = 0; i < drop; ++i) ids.push_back(*finished[i].second);
                for (const auto& id : ids) table.erase(id);
            }
            // The key is copied before snap is moved into the table, as the move would empty
            // snap.id.
            std::string key = snap.id;
            table.insert_or_assign(std::move(key), std::move(snap));
        } catch (...) {
            broken = true;
        }
    }
};

namespace {

enum class StartCheck { Start, Cancelled };

// With a slot held: a job cancelled while it waited gives the slot back; otherwise it becomes
// running (both under one hold of the table lock, so a racing cancel is never overwritten).
StartCheck mark_running(JobManagerInner& in, const std::string& id, JobSnapshot* copy, bool* found) {
    std::lock_guard lock(in.table_mutex);
    *found = false;
    // A job with no usable entry still runs; `found` stays false, so no running event is sent for
    // it.
    if (in.broken) return StartCheck::Start;
    auto it = in.table.find(id);
    if (it == in.table.end()) return StartCheck::Start;
    if (it->second.status == JobStatus::Cancelled) return StartCheck::Cancelled;
    try {
        it->second.status = JobStatus::Running;
        it->second.started_at = unix_millis();
        *copy = it->second;
        *found = true;
    } catch (...) {
        in.broken = true;
    }
    return StartCheck::Start;
}

// Must be called exactly once for each increment of active: after a normal run, after a cancel in
// the queue, or after a failed thread start. A missed call would leave wait_idle waiting forever.
void runner_finished(const std::shared_ptr<JobManagerInner>& in) {
    std::lock_guard lock(in->slot_mutex);
    if (--in->active == 0) in->idle_cv.notify_all();
}

// Declared early because run_body and pump call each other.
void pump(const std::shared_ptr<JobManagerInner>& in);

// Takes its own shared pointer, which keeps the state alive on a detached thread after the
// JobManager is gone.
void run_body(std::shared_ptr<JobManagerInner> in, std::string id, JobBody body) {
    bool ok = false;
    nlohmann::json value;
    std::string error;
    {
        JobHandle handle(in, id);
        // An exception leaving a thread function would end the process, so whatever the body
        // throws is caught here and becomes the job's error.
        try {
            value = body(handle);
            ok = true;
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "job ended abnormally";
        }
    }
    body = nullptr;  // the body's captures go before the slot is reused

    // Give the slot back first, so the next job can start while this one is closed.
    {
        std::lock_guard lock(in->slot_mutex);
        --in->in_use;
    }
    // Called with slot_mutex released, since pump locks it itself. The next job may therefore
    // report that it is running before this one reports its end.
    pump(in);

    const auto ended = unix_millis();
    in->update(id, [&](JobSnapshot& s) {
        if (s.status == JobStatus::Cancelled) return;  // the outcome of a cancelled job is dropped
        s.ended_at = ended;
        if (ok) {
            s.status = JobStatus::Done;
            s.pct = 100.0f;
            // Keeps stage and logs set during the run; keys in the returned object win over those
            // already stored, including one set by set_result.
            merge_payload_into(s.payload, std::move(value));
        } else {
            s.status = JobStatus::Failed;
            // The error joins the stored stage and logs, so the page can still show how far the
            // job got.
            merge_payload_into(s.payload, nlohmann::json::object({{"error", error}}));
        }
    });
    // A cancelled job sends its cancelled snapshot once more here, as the update left it
    // unchanged.
    in->emit_inner(id);
    // Comes last so that wait_idle returns only after the final event has been handed over.
    runner_finished(in);
}

// Hands free slots to waiting jobs, oldest first.
void pump(const std::shared_ptr<JobManagerInner>& in) {
    for (;;) {
        std::pair<std::string, JobBody> next;
        {
            std::lock_guard lock(in->slot_mutex);
            // With two slots, one in use and three jobs waiting, the first round starts one job
            // and the second returns here.
            if (in->queue.empty() || in->in_use >= in->slots) return;
            next = std::move(in->queue.front());
            in->queue.pop_front();
            // The slot is claimed together with the removal from the queue, so pumps on several
            // threads cannot exceed the limit.
            ++in->in_use;
        }
        auto& [id, body] = next;

        JobSnapshot running;
        bool found = false;
        if (mark_running(*in, id, &running, &found) == StartCheck::Cancelled) {
            {
                std::lock_guard lock(in->slot_mutex);
                --in->in_use;
            }
            // A job cancelled while waiting never reaches run_body, so its slot and its active
            // count are both given back here. cancel has already sent its event.
            runner_finished(in);
            continue;
        }
        // Sent before the thread starts, so it comes ahead of events caused by the body.
        if (found) in->send(running);

        try {
            std::thread(run_body, in, id, std::move(body)).detach();
        } catch (const std::exception& e) {
            // No thread to run it on: fail the job and free the slot.
            {
                std::lock_guard lock(in->slot_mutex);
                --in->in_use;
            }
            // The loop then goes on, and the freed slot is offered to the next waiting job.
            in->mark_failed(id, e.what());
            runner_finished(in);
        }
    }
}

}  // namespace

// ---- JobHandle -----------------------------------------------------------------------------

JobHandle::JobHandle(std::shared_ptr<JobManagerInner> inner, std::string job_id)
    : inner_(std::move(inner)), id_(std::move(job_id)) {}

namespace {
template <class Fn>
void handle_change(JobManagerInner& in, const std::string& id, Fn&& change) {
    // The copy is taken under the lock and sent after it is released, because send locks
    // table_mutex itself. A job no longer in the table sends nothing.
    JobSnapshot copy;
    if (in.update(id, std::forward<Fn>(change), &copy)) in.send(copy);
}
}  // namespace

void JobHandle::set_stage(std::string_view stage, float pct) {
    handle_change(*inner_, id_, [&](JobSnapshot& s) {
        // Clamps to 0 to 100, so 120 becomes 100. NaN fails both comparisons and is stored as it
        // is.
        if (pct < 0.0f) pct = 0.0f;
        if (pct > 100.0f) pct = 100.0f;
        s.pct = pct;
        // A payload that is not an object is replaced by one holding the stage; the other setters
        // leave such a payload alone.
        if (s.payload.is_object())
            s.payload["stage"] = std::string(stage);
        else
            s.payload = nlohmann::json::object({{"stage", std::string(stage)}});
    });
}

void JobHandle::append_log(std::string_view line) {
    handle_change(*inner_, id_, [&](JobSnapshot& s) {
        if (!s.payload.is_object()) return;
        auto it = s.payload.find("logs");
        // The list is created with the first line. A "logs" entry that is not an array is kept and
        // the line is dropped. Each call sends the whole snapshot, so events grow with the log.
        if (it == s.payload.end()) it = s.payload.emplace("logs", nlohmann::json::array()).first;
        if (it->is_array()) it->push_back(std::string(line));
    });
}

void JobHandle::set_result(nlohmann::json value) {
    handle_change(*inner_, id_, [&](JobSnapshot& s) {
        // Only stores the value; the job becomes done when its body returns.
        if (s.payload.is_object()) s.payload["result"] = std::move(value);
    });
}

void JobHandle::set_error(std::string_view text) {
    handle_change(*inner_, id_, [&](JobSnapshot& s) {
        // Does not fail the job by itself. The body must throw for that, and the text it throws
        // then replaces this one.
        if (s.payload.is_object()) s.payload["error"] = std::string(text);
    });
}

// Cancelling does not interrupt a body, so a long one has to ask here from time to time and return
// early.
bool JobHandle::is_cancelled() const { return inner_->is_cancelled(id_); }

// ---- JobManager ----------------------------------------------------------------------------

JobManager::JobManager(std::shared_ptr<EventSink> events, std::size_t slots)
    : inner_(std::make_shared<JobManagerInner>()) {
    inner_->events = std::move(events);
    // With zero slots pump would never start anything and queued jobs would wait forever.
    inner_->slots = std::max<std::size_t>(slots, 1);
}

// Does not wait for jobs: running bodies go on, and their pump calls still start what is queued.
// Call wait_idle first where that matters.
JobManager::~JobManager() = default;

std::string JobManager::spawn(std::string transcript_id, JobKind kind, JobBody body) {
    return spawn_with_id("job_" + new_uuid_v4(), std::move(transcript_id), kind, nlohmann::json::object(),
                         std::move(body));
}

// An id already in the table has its entry overwritten, so callers that choose ids should keep
// them distinct.
std::string JobManager::spawn_with_id(std::string job_id, std::string transcript_id, JobKind kind,
                                      nlohmann::json payload, JobBody body) {
    JobSnapshot snap;
    snap.id = job_id;
    snap.transcript_id = std::move(transcript_id);
    snap.kind = kind;
    snap.status = JobStatus::Pending;
    snap.pct = 0.0f;
    snap.payload = std::move(payload);
    snap.queued_at = unix_millis();
    snap.started_at.reset();
    snap.ended_at.reset();

    // Stored and announced before queueing, since another thread's pump may start the job as soon
    // as it is in the queue.
    inner_->insert_snapshot(snap);
    inner_->send(snap);

    {
        std::lock_guard lock(inner_->slot_mutex);
        // Raised under the same lock as the queue entry, so wait_idle cannot see a queued job as
        // idle.
        ++inner_->active;
        inner_->queue.emplace_back(job_id, std::move(body));
    }
    // Runs on the caller's thread but only starts threads; the body never runs here.
    pump(inner_);
    return job_id;
}

std::optional<JobSnapshot> JobManager::get_snapshot(std::string_view job_id) const {
    return inner_->get(std::string(job_id));
}

std::vector<JobSnapshot> JobManager::list_for_transcript(std::string_view transcript_id) const {
    std::lock_guard lock(inner_->table_mutex);
    std::vector<JobSnapshot> out;
    if (inner_->broken) return out;
    try {
        // Scans the whole table and returns jobs in no particular order; callers that need one
        // must sort.
        for (const auto& [id, s] : inner_->table)
            if (s.transcript_id == transcript_id) out.push_back(s);
    } catch (...) {
        inner_->broken = true;
        out.clear();
    }
    return out;
}

// Marks the job only: one still waiting stays in the queue until pump discards it, and a running
// one keeps its slot until its body returns. Cancelling a cancelled job again succeeds and renews
// its end time.
void JobManager::cancel(std::string_view job_id) {
    const std::string id(job_id);
    JobSnapshot copy;
    {
        std::lock_guard lock(inner_->table_mutex);
        // A broken table reads as empty, so the caller gets the same "not found" error.
        auto it = inner_->broken ? inner_->table.end() : inner_->table.find(id);
        if (it == inner_->table.end()) throw Error("job not found: " + id);
        if (it->second.status == JobStatus::Done || it->second.status == JobStatus::Failed)
            throw Error("job already finished");
        it->second.status = JobStatus::Cancelled;
        it->second.ended_at = unix_millis();
        copy = it->second;
    }
    inner_->send(copy);
}

void JobManager::wait_idle() const {
    // Must not be called from a job body: that job counts as active itself, so the wait would
    // never end.
    std::unique_lock lock(inner_->slot_mutex);
    inner_->idle_cv.wait(lock, [this] { return inner_->active == 0; });
}

bool JobManager::wait_idle_for(std::int64_t timeout_ms) const {
    std::unique_lock lock(inner_->slot_mutex);
    // Gives the state of the condition at the end: true when idle, false when the time ran out
    // with jobs left.
    return inner_->idle_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [this] { return inner_->active == 0; });
}

}  // namespace qeb::jobs
