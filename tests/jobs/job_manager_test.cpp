// Job registry and runner: slots, order, cancellation, pruning, payload rules and the exact
// snapshot JSON carried by every "qeb:job:progress" event. Built twice: plain and under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/error.hpp"
#include "core/time.hpp"
#include "jobs/job_manager.hpp"

namespace qeb::jobs {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Keeps the name and payload text of each event in arrival order. Bodies on several threads may
// send events while a test reads, so each access to the list takes the mutex.
class RecordingSink : public EventSink {
public:
    // The name is copied because a view is only sure to be valid during the call.
    void emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), std::move(payload));
    }
    // Parsed payloads of the events for one job, in the order they were sent.
    std::vector<json> for_job(const std::string& id) const {
        std::lock_guard lock(mutex_);
        std::vector<json> out;
        for (const auto& [name, payload] : events_) {
            // The name is checked for the events of all jobs, not just the one asked for.
            EXPECT_EQ(name, "qeb:job:progress");
            json j = json::parse(payload);
            if (j["id"] == id) out.push_back(std::move(j));
        }
        return out;
    }
    // The unparsed text shows field order and number forms, which parsing into json would lose.
    std::vector<std::string> raw() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : events_) out.push_back(e.second);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// A gate bodies wait on until the test opens it.
class Gate {
public:
    // A gate never closes again, so a late waiter passes at once. The flag is set under the mutex
    // so that a waiter cannot test it, miss the notification and then sleep for good.
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_);
        // The predicate is tested before sleeping and after each wakeup, which covers both an
        // already open gate and a spurious wakeup.
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Waits (bounded) until `pred` holds; the bound only turns a hang into a failure.
template <class Pred>
bool eventually(Pred pred) {
    // 5000 pauses of 1 ms bound the wait at five seconds or a little more. The check after the
    // loop still counts a change made during the last pause.
    for (int i = 0; i < 5000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

// googletest builds a new fixture for each test, so no events carry over from one test to the
// next.
struct JobManagerTest : ::testing::Test {
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

std::vector<std::string> statuses(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e["status"]);
    return out;
}

// The blocked body keeps the job from finishing, but it may already be running when the snapshot
// is taken. For that reason only queued_at is read from the snapshot, and the pending state is
// checked on the first recorded event.
TEST_F(JobManagerTest, NewJobEventIsTheExactPendingSnapshot) {
    JobManager m(sink, 4);
    Gate gate;
    const std::string id = m.spawn("t", JobKind::Peaks, [&](JobHandle&) -> json {
        gate.wait();
        return nullptr;
    });
    const auto snap = m.get_snapshot(id);
    ASSERT_TRUE(snap);
    // Compared as text because the order of the fields and the form 0.0 are part of what is
    // checked.
    const std::string first = sink->raw().front();
    EXPECT_EQ(first, "{\"id\":\"" + id + "\",\"transcriptId\":\"t\",\"kind\":\"peaks\",\"status\":\"pending\","
                     "\"pct\":0.0,\"payload\":{},\"queuedAt\":" + std::to_string(snap->queued_at) +
                     ",\"startedAt\":null,\"endedAt\":null}");
    EXPECT_EQ(id.rfind("job_", 0), 0u);
    // Four characters for "job_" and 36 for a hyphenated UUID.
    EXPECT_EQ(id.size(), 4u + 36u);
    // The gate is declared after the manager and so destroyed before it. The body refers to the
    // gate, so it must be let through and waited for before the scope ends.
    gate.open();
    m.wait_idle();
}

TEST(SnapshotJson, FieldsInDeclaredOrderWithTheirNumberForms) {
    struct Case {
        JobKind kind;
        JobStatus status;
        float pct;
        json payload;
        std::optional<std::int64_t> started, ended;
        std::string expected_tail;  // from "kind" on
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // pct is printed with float precision: 80/3 gives 26.666666, and 0.1f gives 0.1 rather than
    // the longer digits of its double value. NaN has no JSON form and becomes null. Payload keys
    // come out sorted, so the second row lists stage first but expects error, logs, stage.
    const Case cases[] = {
        {JobKind::AudioPrep, JobStatus::Running, 80.0f / 3.0f, json::object(), 5, std::nullopt,
         R"("kind":"audioPrep","status":"running","pct":26.666666,"payload":{},"queuedAt":1,"startedAt":5,"endedAt":null})"},
        {JobKind::ChannelSplit, JobStatus::Done, 100.0f, json{{"stage", "x"}, {"logs", {"a"}}, {"error", nullptr}}, 5, 9,
         R"("kind":"channelSplit","status":"done","pct":100.0,"payload":{"error":null,"logs":["a"],"stage":"x"},"queuedAt":1,"startedAt":5,"endedAt":9})"},
        {JobKind::Ffprobe, JobStatus::Failed, nan, json("text"), std::nullopt, 9,
         R"("kind":"ffprobe","status":"failed","pct":null,"payload":"text","queuedAt":1,"startedAt":null,"endedAt":9})"},
        {JobKind::LibraryCopy, JobStatus::Cancelled, 160.0f / 3.0f, nullptr, std::nullopt, 2,
         R"("kind":"libraryCopy","status":"cancelled","pct":53.333332,"payload":null,"queuedAt":1,"startedAt":null,"endedAt":2})"},
        {JobKind::RecipeStep, JobStatus::Pending, 0.1f, json::array(), std::nullopt, std::nullopt,
         R"("kind":"recipeStep","status":"pending","pct":0.1,"payload":[],"queuedAt":1,"startedAt":null,"endedAt":null})"},
        {JobKind::WhisperxPrediction, JobStatus::Pending, 42.5f, json::object(), std::nullopt, std::nullopt,
         R"("kind":"whisperxPrediction","status":"pending","pct":42.5,"payload":{},"queuedAt":1,"startedAt":null,"endedAt":null})"},
    };
    for (const auto& c : cases) {
        JobSnapshot s;
        s.id = "j";
        s.transcript_id = "t";
        s.kind = c.kind;
        s.status = c.status;
        s.pct = c.pct;
        s.payload = c.payload;
        s.queued_at = 1;
        s.started_at = c.started;
        s.ended_at = c.ended;
        EXPECT_EQ(snapshot_json(s), R"({"id":"j","transcriptId":"t",)" + c.expected_tail);
    }
}

TEST(SnapshotJson, ValueFormWidensPct) {
    JobSnapshot s;
    s.pct = 80.0f / 3.0f;
    const json v = snapshot_value(s);
    // In the value form pct is a double holding the exact widened float, so it is not the number
    // that the text 26.666666 would parse to.
    EXPECT_EQ(v["pct"].get<double>(), static_cast<double>(80.0f / 3.0f));
    EXPECT_TRUE(v["startedAt"].is_null());
    // The kind was never set here, so this is the default one.
    EXPECT_EQ(v["kind"], "peaks");
}

TEST(MergePayload, OneLevelDeepOrReplace) {
    struct Case {
        json payload, patch, expected;
    };
    // A null patch changes nothing. An object patch on an object payload replaces key by key
    // without going deeper, so result {"b":2} becomes {"a":1} and not a mix of both, while stage
    // stays. In the other pairings shown the patch replaces the whole payload.
    const Case cases[] = {
        {{{"stage", "s"}}, nullptr, {{"stage", "s"}}},
        {{{"result", {{"b", 2}}}, {"stage", "s"}}, {{"result", {{"a", 1}}}}, {{"result", {{"a", 1}}}, {"stage", "s"}}},
        {{{"stage", "s"}}, "str", "str"},
        {nullptr, {{"a", 1}}, {{"a", 1}}},
        {json::array({1}), {{"a", 1}}, {{"a", 1}}},
    };
    for (const auto& c : cases) {
        // The merge works in place, so it gets a copy and the case stays intact for the failure
        // message.
        json p = c.payload;
        merge_payload_into(p, c.patch);
        EXPECT_EQ(p, c.expected) << c.payload << " <- " << c.patch;
    }
}

TEST_F(JobManagerTest, NeverMoreThanFourBodiesAtOnce) {
    JobManager m(sink, 4);
    std::atomic<int> running{0}, peak{0}, done{0};
    for (int i = 0; i < 20; ++i) {
        // The jobs are spread over three transcripts to show that the limit holds across them, not
        // for each one.
        m.spawn("t" + std::to_string(i % 3), JobKind::Peaks, [&](JobHandle&) -> json {
            int now = ++running;
            int prev = peak.load();
            // Raises peak to the highest count seen. A failed exchange reloads prev, so the loop
            // ends once another body has stored as much or more: with now 3 and prev 2, a stored 4
            // makes prev 4 and stops it.
            while (now > prev && !peak.compare_exchange_weak(prev, now)) {
            }
            // The pause makes bodies overlap; without it each might end before the next starts,
            // and peak could stay at 1.
            std::this_thread::sleep_for(5ms);
            --running;
            ++done;
            return nullptr;
        });
    }
    m.wait_idle();
    EXPECT_EQ(done.load(), 20);
    EXPECT_LE(peak.load(), 4);
    EXPECT_GE(peak.load(), 2);  // the slots are really used in parallel
}

TEST_F(JobManagerTest, SlotsGoToWaitingJobsInArrivalOrder) {
    JobManager m(sink, 1);
    Gate gate;
    std::mutex order_mutex;
    std::vector<int> order;
    // Ordering is checked with a flag, not wall-clock stamps: a virtual machine's clock may step.
    std::atomic<bool> first_body_done{false};
    std::atomic<bool> next_saw_first_done{false};
    // This body holds the only slot until the gate opens, so the six jobs below must queue up.
    m.spawn("t", JobKind::Peaks, [&](JobHandle&) -> json {
        gate.wait();
        first_body_done = true;
        return nullptr;
    });
    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i) {
        // i is captured by value because the body runs after the loop has moved on.
        ids.push_back(m.spawn("t", JobKind::Peaks, [&, i](JobHandle&) -> json {
            // Only the first job in the queue looks at the flag, since it is the one that takes
            // over the slot from the gated body.
            if (i == 0) next_saw_first_done = first_body_done.load();
            std::lock_guard lock(order_mutex);
            order.push_back(i);
            return nullptr;
        }));
    }
    // Checked before the gate opens, while none of them can have started.
    for (const auto& id : ids) EXPECT_EQ(m.get_snapshot(id)->status, JobStatus::Pending);
    gate.open();
    m.wait_idle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // A waiting job starts only after the body before it completed.
    EXPECT_TRUE(next_saw_first_done.load());
}

TEST_F(JobManagerTest, CancelledWhilePendingNeverRuns) {
    JobManager m(sink, 1);
    Gate gate;
    // Occupies the single slot so that the job below is still pending when it is cancelled.
    m.spawn("t", JobKind::Peaks, [&](JobHandle&) -> json {
        gate.wait();
        return nullptr;
    });
    std::atomic<bool> called{false};
    const std::string id = m.spawn("t", JobKind::Peaks, [&](JobHandle&) -> json {
        called = true;
        return nullptr;
    });
    m.cancel(id);
    gate.open();
    m.wait_idle();
    EXPECT_FALSE(called.load());
    const auto s = *m.get_snapshot(id);
    EXPECT_EQ(s.status, JobStatus::Cancelled);
    // No start stamp but an end stamp: the job went straight from pending to cancelled.
    EXPECT_FALSE(s.started_at);
    EXPECT_TRUE(s.ended_at);
    // The cancel's event is the last one of that job.
    EXPECT_EQ(statuses(sink->for_job(id)), (std::vector<std::string>{"pending", "cancelled"}));
}

TEST_F(JobManagerTest, CancelledWhileRunningKeepsCancelAndDropsOutcome) {
    JobManager m(sink, 4);
    Gate started, gate;
    const std::string id = m.spawn("t", JobKind::Peaks, [&](JobHandle& h) -> json {
        h.set_stage("work", 30.0f);
        // Tells the test that the body is running and its stage is recorded. Without this the
        // cancel could hit a job that is still pending.
        started.open();
        gate.wait();
        return {{"result", 1}};
    });
    started.wait();
    m.cancel(id);
    const auto at_cancel = *m.get_snapshot(id);
    gate.open();
    m.wait_idle();
    const auto s = *m.get_snapshot(id);
    EXPECT_EQ(s.status, JobStatus::Cancelled);
    // The end stamp is the one set by the cancel; the body returning later does not move it.
    EXPECT_EQ(s.ended_at, at_cancel.ended_at);
    EXPECT_EQ(s.pct, 30.0f);
    EXPECT_FALSE(s.payload.contains("result"));
    // One event each for the spawn, the start, set_stage and the cancel. The last comes when the
    // body returns: it is sent although the status stays cancelled and the returned result is
    // dropped.
    EXPECT_EQ(statuses(sink->for_job(id)),
              (std::vector<std::string>{"pending", "running", "running", "cancelled", "cancelled"}));
}

TEST_F(JobManagerTest, CancelRefusals) {
    JobManager m(sink, 4);
    const std::string ok = m.spawn("t", JobKind::Peaks, [](JobHandle&) -> json { return nullptr; });
    const std::string bad = m.spawn("t", JobKind::Peaks, [](JobHandle&) -> json { throw Error("x"); });
    m.wait_idle();
    struct Case {
        std::string id;
        std::string text;
    };
    // An unknown id and a finished job are refused with different texts, and a failed job counts
    // as finished just like a successful one.
    const Case cases[] = {{"nope", "job not found: nope"}, {ok, "job already finished"}, {bad, "job already finished"}};
    for (const auto& c : cases) {
        const auto before = m.get_snapshot(c.id);
        try {
            m.cancel(c.id);
            ADD_FAILURE() << "cancel of " << c.id << " succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        // The unknown id has no snapshot to compare. For the others the whole JSON must be the
        // same, so a refused cancel leaves no trace.
        if (before) {
            EXPECT_EQ(snapshot_json(*before), snapshot_json(*m.get_snapshot(c.id)));
        }
    }
}

TEST_F(JobManagerTest, CancelAgainMovesEndForward) {
    JobManager m(sink, 1);
    Gate gate;
    m.spawn("t", JobKind::Peaks, [&](JobHandle&) -> json {
        gate.wait();
        return nullptr;
    });
    const std::string id = m.spawn("t", JobKind::Peaks, [](JobHandle&) -> json { return nullptr; });
    // Cancelling an already cancelled job is not refused, unlike cancelling one that is done or
    // failed. It sets a new end stamp and sends another event.
    m.cancel(id);
    const auto first_end = *m.get_snapshot(id)->ended_at;
    // Without the pause both cancels could get the same stamp, and the strict comparison would
    // fail.
    std::this_thread::sleep_for(3ms);
    m.cancel(id);
    EXPECT_GT(*m.get_snapshot(id)->ended_at, first_end);
    EXPECT_EQ(statuses(sink->for_job(id)), (std::vector<std::string>{"pending", "cancelled", "cancelled"}));
    gate.open();
    m.wait_idle();
}

TEST_F(JobManagerTest, ThrowingBodyFailsAndReleasesItsSlot) {
    JobManager m(sink, 1);
    const std::string id = m.spawn_with_id("prep_1", "t", JobKind::AudioPrep, json::object(), [](JobHandle& h) -> json {
        h.set_stage("converting", 12.0f);
        h.append_log("a");
        throw Error("x");
    });
    // An int is not a std::exception, yet the job must still fail with some error string.
    const std::string odd = m.spawn("t", JobKind::Peaks, [](JobHandle&) -> json { throw 42; });
    const std::string next = m.spawn("t", JobKind::Peaks, [](JobHandle&) -> json { return nullptr; });
    // The wait is bounded because a throwing body that kept the only slot would leave the next job
    // pending for good.
    ASSERT_TRUE(m.wait_idle_for(10000));
    const auto s = *m.get_snapshot(id);
    EXPECT_EQ(s.status, JobStatus::Failed);
    EXPECT_EQ(s.pct, 12.0f);
    // The error is added beside the stage and log set before the throw. In these json braces {"a"}
    // is an array with one string, while a list made up of pairs that start with a string becomes
    // an object.
    EXPECT_EQ(s.payload, (json{{"error", "x"}, {"logs", {"a"}}, {"stage", "converting"}}));
    EXPECT_EQ(m.get_snapshot(odd)->status, JobStatus::Failed);
    EXPECT_TRUE(m.get_snapshot(odd)->payload["error"].is_string());
    EXPECT_EQ(m.get_snapshot(next)->status, JobStatus::Done);
    EXPECT_EQ(statuses(sink->for_job(id)).back(), "failed");
}

TEST_F(JobManagerTest, SuccessMergesResultAndSetsHundred) {
    JobManager m(sink, 4);
    // The given id is used as it stands, and the job starts with this payload instead of an empty
    // object.
    const std::string id = m.spawn_with_id("prep_2", "t", JobKind::AudioPrep,
                                           json{{"result", {{"b", 2}}}, {"stage", "queued"}},
                                           [](JobHandle&) -> json { return {{"result", {{"a", 1}}}}; });
    m.wait_idle();
    const auto s = *m.get_snapshot(id);
    EXPECT_EQ(id, "prep_2");
    EXPECT_EQ(s.kind, JobKind::AudioPrep);
    EXPECT_EQ(s.status, JobStatus::Done);
    EXPECT_EQ(s.pct, 100.0f);
    // The returned value is merged one level deep: the old result {"b":2} is replaced whole, while
    // stage stays because the return value does not mention it.
    EXPECT_EQ(s.payload, (json{{"result", {{"a", 1}}}, {"stage", "queued"}}));
    ASSERT_TRUE(s.started_at && s.ended_at);
    // Equal stamps are allowed, since a short job can be queued, started and ended within one
    // clock step.
    EXPECT_LE(s.queued_at, *s.started_at);
    EXPECT_LE(*s.started_at, *s.ended_at);
}

TEST_F(JobManagerTest, EveryChangeSendsOneEventInOrder) {
    JobManager m(sink, 4);
    const std::string id = m.spawn("t", JobKind::Peaks, [](JobHandle& h) -> json {
        h.set_stage("a", 10.0f);
        h.append_log("l");
        h.set_result(1);
        h.set_error("e");
        return nullptr;
    });
    m.wait_idle();
    const auto ev = sink->for_job(id);
    // One event for the spawn, one for the start, four for the handle calls and one for the end.
    ASSERT_EQ(ev.size(), 7u);
    EXPECT_EQ(statuses(ev), (std::vector<std::string>{"pending", "running", "running", "running", "running",
                                                      "running", "done"}));
    // Index 5 is the event of set_error, the last handle call, so its payload shows all four
    // changes together.
    EXPECT_EQ(ev[5]["payload"], (json{{"error", "e"}, {"logs", {"l"}}, {"result", 1}, {"stage", "a"}}));
    EXPECT_EQ(ev[6]["pct"], 100.0);
}

TEST_F(JobManagerTest, HandleOperationsOnOddPayloads) {
    JobManager m(sink, 4);
    struct Step {
        std::function<void(JobHandle&)> op;
        json payload;  // after the step
        double pct;
    };
    // Start from a null payload: only set_stage changes it, every call still sends an event.
    const std::vector<Step> steps = {
        {[](JobHandle& h) { h.append_log("x"); }, nullptr, 0.0},
        {[](JobHandle& h) { h.set_result(1); }, nullptr, 0.0},
        {[](JobHandle& h) { h.set_error("e"); }, nullptr, 0.0},
        {[](JobHandle& h) { h.set_stage("converting", 10.0f); }, {{"stage", "converting"}}, 10.0},
        {[](JobHandle& h) { h.set_stage("s", -5.0f); }, {{"stage", "s"}}, 0.0},
        {[](JobHandle& h) { h.set_stage("s", 150.0f); }, {{"stage", "s"}}, 100.0},
        {[](JobHandle& h) { h.set_stage("s", 42.5f); }, {{"stage", "s"}}, 42.5},
        {[](JobHandle& h) { h.append_log("a"); }, {{"stage", "s"}, {"logs", {"a"}}}, 42.5},
        {[](JobHandle& h) { h.set_result(json{{"logs", 5}}); }, {{"stage", "s"}, {"logs", {"a"}}, {"result", {{"logs", 5}}}}, 42.5},
    };
    std::vector<json> seen;
    std::vector<double> pcts;
    JobManager* mp = &m;
    // Handle calls take effect before they return, so the body can read its own snapshot after
    // each step. The values are collected here and compared once the job is over. The first
    // set_stage turns the null payload into an object, after which append_log and set_result do
    // change it. Percentages are clamped: -5 becomes 0 and 150 becomes 100.
    const std::string id = m.spawn_with_id("odd", "t", JobKind::Peaks, nullptr, [&](JobHandle& h) -> json {
        for (const auto& st : steps) {
            st.op(h);
            const auto s = *mp->get_snapshot("odd");
            seen.push_back(s.payload);
            pcts.push_back(s.pct);
        }
        return json("end");
    });
    m.wait_idle();
    ASSERT_EQ(seen.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(seen[i], steps[i].payload) << "step " << i;
        EXPECT_EQ(pcts[i], steps[i].pct) << "step " << i;
    }
    // Pending and running, one for each of the nine steps, and the final event make 12.
    EXPECT_EQ(sink->for_job(id).size(), 2 + steps.size() + 1);

    // "logs" that is not an array: the line is dropped. NaN percent stays NaN and is written null.
    const std::string id2 = m.spawn_with_id("odd2", "t", JobKind::Peaks, json{{"logs", "no"}}, [](JobHandle& h) -> json {
        h.append_log("a");
        h.set_stage("s", std::numeric_limits<float>::quiet_NaN());
        throw Error("stop");
    });
    m.wait_idle();
    const auto ev = sink->for_job(id2);
    // Events 0 and 1 are pending and running, so 2 belongs to append_log and 3 to set_stage.
    EXPECT_EQ(ev[2]["payload"], (json{{"logs", "no"}}));
    EXPECT_TRUE(ev[3]["pct"].is_null());
}

TEST_F(JobManagerTest, EightyFinishedJobsKeptPerTranscript) {
    JobManager m(sink, 4);
    auto quick = [](JobHandle&) -> json { return nullptr; };
    // The gated job takes one of the four slots for the whole test, which leaves three for the
    // quick jobs.
    Gate gate;
    // An unfinished job of the same transcript and finished jobs of another are never counted.
    const std::string running = m.spawn("t", JobKind::Peaks, [&](JobHandle&) -> json {
        gate.wait();
        return nullptr;
    });
    for (int i = 0; i < 3; ++i) m.spawn("other", JobKind::Peaks, quick);
    const std::string oldest = m.spawn("t", JobKind::Peaks, quick);
    ASSERT_TRUE(eventually([&] { return m.get_snapshot(oldest)->status == JobStatus::Done; }));
    std::this_thread::sleep_for(3ms);  // the oldest ends strictly first
    // With the oldest this makes 80 quick jobs, and the gated one brings the list to 81.
    for (int i = 0; i < 79; ++i) m.spawn("t", JobKind::Peaks, quick);
    ASSERT_TRUE(eventually([&] { return m.list_for_transcript("t").size() == 81; }));
    auto finished = [&](std::string_view t) {
        std::size_t n = 0;
        // is_finished counts as 1 or 0, so n is the number of finished jobs.
        for (const auto& s : m.list_for_transcript(t)) n += is_finished(s.status);
        return n;
    };
    ASSERT_TRUE(eventually([&] { return finished("t") == 80; }));

    // With 80 finished nothing goes.
    const std::string eighty_first = m.spawn("t", JobKind::Peaks, quick);
    EXPECT_TRUE(m.get_snapshot(oldest));
    // The job just spawned has to finish first, so that the next spawn finds 81 finished jobs, one
    // over the limit.
    ASSERT_TRUE(eventually([&] { return finished("t") == 81; }));

    // The next new job drops exactly the oldest finished one.
    const std::string newest = m.spawn("t", JobKind::Peaks, quick);
    EXPECT_FALSE(m.get_snapshot(oldest));
    EXPECT_TRUE(m.get_snapshot(eighty_first));
    EXPECT_TRUE(m.get_snapshot(running));
    EXPECT_EQ(m.list_for_transcript("other").size(), 3u);
    gate.open();
    m.wait_idle();
    // Old jobs are dropped when a new one is spawned, not when one finishes. The last two jobs
    // finish without a later spawn, so 82 finished entries remain.
    EXPECT_EQ(m.list_for_transcript("t").size(), 82u);  // 80 finished + running + newest, now all done
    EXPECT_TRUE(m.list_for_transcript("none").empty());
}

TEST_F(JobManagerTest, ZeroSlotsStillRunsOneAtATime) {
    // A slot count of zero acts as one; taken literally, no job could ever start, hence the
    // bounded wait below.
    JobManager m(sink, 0);
    std::atomic<int> running{0}, peak{0};
    for (int i = 0; i < 4; ++i) {
        m.spawn("t", JobKind::Peaks, [&](JobHandle&) -> json {
            peak = std::max(peak.load(), ++running);
            std::this_thread::sleep_for(2ms);
            --running;
            return nullptr;
        });
    }
    ASSERT_TRUE(m.wait_idle_for(10000));
    EXPECT_EQ(peak.load(), 1);
}

TEST_F(JobManagerTest, ConcurrentCancelAndFinishNeverBoth) {
    JobManager m(sink, 4);
    for (int round = 0; round < 50; ++round) {
        const std::string id = m.spawn("race", JobKind::Peaks, [](JobHandle&) -> json { return nullptr; });
        bool refused = false;
        try {
            // The cancel races with a body that returns at once, so either may win. If the job has
            // finished the cancel is refused; otherwise it holds.
            m.cancel(id);
        } catch (const Error& e) {
            refused = true;
            EXPECT_EQ(std::string(e.what()), "job already finished");
        }
        m.wait_idle();
        const auto s = *m.get_snapshot(id);
        // Whether the cancel was refused decides the one status allowed. A job that accepted the
        // cancel and still ended as done would fail here, and 50 rounds give the race many chances
        // to go either way.
        EXPECT_EQ(s.status, refused ? JobStatus::Done : JobStatus::Cancelled);
    }
}

}  // namespace
}  // namespace qeb::jobs
