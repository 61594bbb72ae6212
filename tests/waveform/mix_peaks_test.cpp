// Path resolution, the mix peaks under the per-transcript lock, the background peak jobs, and
// the all-channel peaks under the channel lock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

#include "bridge/app_context.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "jobs/job_manager.hpp"
#include "test_support.hpp"
#include "waveform/channel_peaks.hpp"
#include "waveform/decoder.hpp"
#include "waveform/locks.hpp"
#include "waveform/mix_peaks.hpp"
#include "waveform/path_resolution.hpp"
#include "waveform/peaks_store.hpp"

namespace qeb::waveform {
namespace {

using test::fixture;

// Follows a transcript from its row to stored waveform peaks: candidate paths are listed, a usable
// one is picked, a decoder runs, and the result lands in the database. The mix tests put their own
// decoder into the context; it counts its runs and can be held at a gate. That counter and gate
// are globals shared between tests, so the fixture resets both before each one. Tests that start
// background jobs wait for the job manager to go idle before they read jobs or rows. The channel
// tests call functions that take no context and check the stored JSON column instead.
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Builds the transcript in memory only, so the path tests need no project or database. The
// arguments are the three parts of a row that paths are taken from; nullopt leaves one out, and
// channel_files is raw JSON text that may be malformed.
store::Transcript row(std::optional<std::string> file_url, std::optional<std::string> source,
                      std::optional<std::string> channel_files) {
    store::Transcript t;
    t.id = "t";
    t.file_url = std::move(file_url);
    t.source_file_path = std::move(source);
    t.channel_files = std::move(channel_files);
    return t;
}

TEST(PeakPaths, Candidates) {
    struct Case {
        const char* name;
        store::Transcript t;
        std::string hint;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"file URL hint of the fileUrl path", row("/a/m.wav", std::nullopt, std::nullopt), "file:///a/m.wav",
         {"/a/m.wav"}},
        {"blank hint", row(std::nullopt, std::nullopt, std::nullopt), " \t\u3000\n", {}},
        {"channel_files not JSON", row("/a/f.mp3", "/a/s.trm", "{not json"), "", {"/a/f.mp3", "/a/s.trm"}},
        {"channel_files an array", row("/a/f.mp3", "/a/s.trm", R"(["/x.wav"])"), "", {"/a/f.mp3", "/a/s.trm"}},
        {"every key in order",
         row("/f.mp3", "/s.trm",
             R"({"channels":["/c1.wav",7,"/c2.wav"],"channel_paths":["/cp.wav"],"channelPaths":["/cP.wav",null],)"
             R"("all":"/all.wav","all_mix_path":"/amp.wav","allMixPath":"/aMP.wav","other":"/o.wav"})"),
         "/hint.wav",
         {"/hint.wav", "/aMP.wav", "/amp.wav", "/all.wav", "/cP.wav", "/cp.wav", "/c1.wav", "/c2.wav", "/f.mp3",
          "/s.trm"}},
        {"duplicates keep the first place", row(" /a.wav ", "file:///b.wav", R"({"channelPaths":["/b.wav","/a.wav"]})"),
         "/b.wav", {"/b.wav", "/a.wav"}},
        {"non-string mix values and an empty URL", row("file://", std::nullopt, R"({"allMixPath":5,"all":null})"),
         "", {}},
        // Only the lower-case prefix is a URL.
        {"upper-case scheme", row("FILE:///a.wav", std::nullopt, std::nullopt), "", {"FILE:///a.wav"}},
    };
    // Comparing whole vectors checks order as well as content. The test creates none of these
    // files, so a candidate is listed whether or not it exists.
    for (const Case& c : cases) EXPECT_EQ(waveform_peak_path_candidates(c.t, c.hint), c.expected) << c.name;
}

TEST(PeakPaths, FirstReadableSkipsVideo) {
    test::TempFolder dir;
    const std::string wav = fixture("mono.wav").string();
    // Both hold the bytes of mono.wav, which is accepted under its own name below, so only the
    // extension can rule them out. The mixed case shows that the match ignores letter case.
    for (const char* name : {"clip.AVI", "clip.DivX"}) test::write_bytes(dir / name, test::read_bytes(fixture("mono.wav")));
    // The explicit length of 16 is needed because the literal contains NUL bytes; without it the
    // string would end after "RIFF". Here the extension looks like audio and the content gives the
    // video away.
    test::write_bytes(dir / "video.mp3", std::string("RIFF\0\0\0\0AVI LIST", 16));
    // Five bytes are too few to hold a RIFF form type, so nothing marks this file as video.
    test::write_bytes(dir / "tiny.mp3", "12345");
    const std::string avi = (dir / "clip.AVI").string();
    const std::string divx = (dir / "clip.DivX").string();
    const std::string video = (dir / "video.mp3").string();
    const std::string tiny = (dir / "tiny.mp3").string();
    const std::string gone = (dir / "gone.wav").string();

    struct Case {
        std::vector<std::string> paths;  // as channelPaths, in order
        std::optional<std::string> chosen;
    };
    // In the second case tiny.mp3 wins over the real recording behind it: the choice looks for an
    // existing file that is not video and does not try to decode it. When every path is ruled out
    // the result is nullopt, not an error.
    const Case cases[] = {
        {{avi, divx, gone, video, wav}, wav},
        {{video, tiny, wav}, tiny},
        {{avi, video, gone}, std::nullopt},
    };
    for (const Case& c : cases) {
        // channelPaths is used because it takes a list of any length and keeps its order.
        nlohmann::json cf = {{"channelPaths", c.paths}};
        EXPECT_EQ(first_readable_waveform_path(row(std::nullopt, std::nullopt, cf.dump()), ""), c.chosen);
    }
    if (::geteuid() != 0) {  // root reads anything
        test::write_bytes(dir / "locked.wav", test::read_bytes(fixture("mono.wav")));
        std::filesystem::permissions(dir / "locked.wav", std::filesystem::perms::none);
        // A file whose permissions forbid reading is still chosen, so the choice does not depend
        // on being able to open it.
        EXPECT_EQ(first_readable_waveform_path(row((dir / "locked.wav").string(), std::nullopt, std::nullopt), ""),
                  (dir / "locked.wav").string());
    }
}

// Lets a decode start only once `callers` threads have arrived, so that simultaneous callers
// really overlap with the first decode. Open (zero callers) unless a test closes it.
class ArrivalGate {
public:
    // Sets the arrival count back to zero, so it has to run before the callers start; an arrival
    // made earlier would be lost. It wakes nobody, so it cannot release a decode that is already
    // waiting.
    void expect(int callers) {
        std::lock_guard lock(mutex_);
        expected_ = callers;
        arrived_ = 0;
    }
    void arrive() {
        std::lock_guard lock(mutex_);
        ++arrived_;
        // Wakes every waiter, since more than one decode may be held here when the sharing under
        // test fails.
        cv_.notify_all();
    }
    void wait_for_all() {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so arrivals made before the wait still count.
        // With zero expected, 0 >= 0 holds and the decode passes straight through.
        cv_.wait(lock, [this] { return arrived_ >= expected_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int expected_ = 0;
    int arrived_ = 0;
};
// Global because MixDecoder is given plain functions, which cannot capture a gate or a counter.
ArrivalGate g_decode_gate;

// Counts decodes; each waits at the gate first.
std::atomic<int> g_decodes{0};
WaveformPeaksDto counting_decoder(const std::string& path, std::optional<std::int64_t> bins) {
    // Counted before the wait, so a decode still held at the gate is already in the total.
    ++g_decodes;
    g_decode_gate.wait_for_all();
    return decode_waveform_dto_from_path_sync(path, bins);
}
// Fails with the project's own Error, whose text is expected to reach the caller unchanged.
WaveformPeaksDto failing_decoder(const std::string&, std::optional<std::int64_t>) {
    ++g_decodes;
    throw Error("Decode error: Invalid data found when processing input");
}
// Throws something other than Error, to reach the branch that wraps the text as a panicked decode
// task.
WaveformPeaksDto broken_decoder(const std::string&, std::optional<std::int64_t>) { throw std::runtime_error("boom"); }

class MixPeaks : public test::ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        // The counter and the gate outlive a test, so what an earlier test left in them is cleared
        // here.
        g_decodes = 0;
        g_decode_gate.expect(0);
        ctx_.jobs = &jobs_;
        // The context is given the address of decoder_, so use_decoder can swap the function later
        // without providing it again.
        ctx_.provide<MixDecoder>(&decoder_);
    }
    void TearDown() override {
        // Has to come before the base class teardown, so that no job is still working on the
        // project while it is taken down.
        jobs_.wait_idle();
        ProjectTest::TearDown();
    }
    // The decoder the calls that follow use.
    void use_decoder(WaveformPeaksDto (*decode)(const std::string&, std::optional<std::int64_t>)) {
        decoder_.decode = decode;
    }
    std::vector<jobs::JobSnapshot> jobs_of(const std::string& id) { return jobs_.list_for_transcript(id); }

    MixDecoder decoder_{&counting_decoder};
    jobs::JobManager jobs_{nullptr, 4};
    // Declared after the decoder and the job manager it points to, so it is destroyed before them.
    bridge::AppContext ctx_;
};

TEST_F(MixPeaks, CachedRowIsServedWhateverTheBinCount) {
    // Starts with one value and appends 3999 more, to match the 4000 bins that the save checks
    // against.
    std::string ones = "[0.5";
    for (int i = 1; i < 4000; ++i) ones += ",0.5";
    ones += "]";
    save_waveform_peaks("t1", 4000, 9.0, ones, ones);
    // No transcript row exists for t1, so the stored peaks must be found before the row is looked
    // up. The request for 8000 bins is ignored, and the duration of 9.0 is the saved one, not the
    // file's 2.0.
    const WaveformPeaksDto d = compute_and_save_waveform_peaks(ctx_, "t1", fixture("mono.wav").string(), 8000);
    EXPECT_EQ(d.bins, 4000);
    EXPECT_EQ(d.duration, 9.0);
    EXPECT_EQ(g_decodes, 0);

    // A row with an empty min list counts as no peaks.
    insert_transcript("t2", fixture("mono.wav").string());
    save_waveform_peaks("t2", 0, 0.0, "[]", "[]");
    const WaveformPeaksDto e = compute_and_save_waveform_peaks(ctx_, "t2", "", std::nullopt);
    // No bin count was asked for, so the default of 4000 applies, and the new peaks replace the
    // empty row.
    EXPECT_EQ(e.bins, 4000);
    EXPECT_EQ(e.duration, 2.0);
    EXPECT_EQ(g_decodes, 1);
    EXPECT_EQ(get_waveform_peaks("t2")->min.size(), 4000u);
}

TEST_F(MixPeaks, SimultaneousCallsDecodeOnce) {
    insert_transcript("t1", fixture("mono.wav").string());
    std::string replies[3];
    std::vector<std::thread> callers;
    // Closed before any thread starts, because expect discards the arrivals counted so far.
    g_decode_gate.expect(3);
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&, i] {
            // Arrives before asking for peaks. A caller that arrived afterwards would first block
            // on the transcript's lock while the decode holding that lock waited for it, and
            // neither would ever go on.
            g_decode_gate.arrive();
            // Each thread writes its own element and is joined before the strings are read, so
            // they need no lock.
            replies[i] = peaks_dto_json(compute_and_save_waveform_peaks(ctx_, "t1", "", 500));
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(g_decodes, 1);
    // One caller gets the fresh decode and the others the stored row, so equal texts also show
    // that storing changes no value.
    EXPECT_EQ(replies[0], replies[1]);
    EXPECT_EQ(replies[0], replies[2]);
    EXPECT_EQ(count_rows("waveform_peaks"), 1);

    // Other transcripts are not held up by one another's lock.
    EXPECT_NE(waveform_peak_compute_mutex_for("t1"), waveform_peak_compute_mutex_for("t2"));
    // The mix and the channel computation of one transcript use separate locks and can run side by
    // side.
    EXPECT_NE(waveform_peak_compute_mutex_for("t1"), channel_peak_compute_mutex_for("t1"));
}

TEST_F(MixPeaks, Failures) {
    insert_transcript("none");
    insert_transcript("video", (std::filesystem::path(fixture("avi4.trm"))).string());
    struct Case {
        std::string id;
        std::string hint;
        WaveformPeaksDto (*decoder)(const std::string&, std::optional<std::int64_t>);
        std::string error;
    };
    // The hint is escaped inside its quotes but appears raw in the list of tried paths, so its
    // newline shows up as \n in one place and as a line break in the other. The last two cases
    // separate an Error, passed on as it is, from any other exception, which gets the panic
    // prefix.
    const Case cases[] = {
        {"missing", "", &counting_decoder, "Transcript not found"},
        {"none", "", &counting_decoder,
         "No readable audio file on disk for waveform peaks (transcript none). Caller hint was \"\". Tried (in order): "
         "(none)"},
        {"video", "a\nb\"", &counting_decoder,
         "No readable audio file on disk for waveform peaks (transcript video). Caller hint was \"a\\nb\\\"\". Tried "
         "(in order): a\nb\", " + fixture("avi4.trm").string()},
        {"none", fixture("mono.wav").string(), &failing_decoder, "Decode error: Invalid data found when processing input"},
        {"none", fixture("mono.wav").string(), &broken_decoder, "waveform decode task panicked: boom"},
    };
    for (const Case& c : cases) {
        use_decoder(c.decoder);
        EXPECT_EQ(error_of([&] { compute_and_save_waveform_peaks(ctx_, c.id, c.hint, std::nullopt); }), c.error);
    }
    // None of the failures may leave a row behind, since a later call would take it for cached
    // peaks.
    EXPECT_EQ(count_rows("waveform_peaks"), 0);
}

// Stand-ins for the TRM repair the context provides: the split files come back and the repair
// chooses the mix, or the store fails.
TEST_F(MixPeaks, RepairHookRunsOnlyWhenNothingIsUsable) {
    insert_transcript("gone", "/nowhere/mix.wav");
    insert_transcript("ok", fixture("mono.wav").string());
    const std::string repaired = fixture("tone5s.wav").string();
    int repairs = 0;
    // Counts its calls, so the test can tell whether the hook ran and not just what path came
    // back.
    TrmRepairFallback to_path{[&](bridge::AppContext&, std::string_view, const store::Transcript&, std::string_view) {
        ++repairs;
        return TrmRepairFallbackResult{TrmRepairFallbackResult::Kind::Path, repaired};
    }};
    TrmRepairFallback store_error{[](bridge::AppContext&, std::string_view, const store::Transcript&, std::string_view) {
        return TrmRepairFallbackResult{TrmRepairFallbackResult::Kind::StoreError, "database is locked"};
    }};

    ctx_.provide<TrmRepairFallback>(&to_path);
    EXPECT_EQ(resolve_waveform_audio_path(ctx_, "gone", ""), repaired);
    EXPECT_EQ(resolve_waveform_audio_path(ctx_, "ok", ""), fixture("mono.wav").string());
    // Only the "gone" call reached the hook; "ok" has a usable file and must not start a repair.
    EXPECT_EQ(repairs, 1);
    ctx_.provide<TrmRepairFallback>(&store_error);
    // The store's own message replaces the usual "No readable audio file" text.
    EXPECT_EQ(error_of([&] { resolve_waveform_audio_path(ctx_, "gone", ""); }), "database is locked");
    ctx_.provide<TrmRepairFallback>(nullptr);  // a context without one repairs nothing
    EXPECT_TRUE(error_of([&] { resolve_waveform_audio_path(ctx_, "gone", ""); }).ends_with("Tried (in order): /nowhere/mix.wav"));
}

TEST_F(MixPeaks, EnqueueReplies) {
    // Saved without a transcript row, so the first case shows that stored peaks are checked before
    // the transcript.
    save_waveform_peaks("stored", 2, 1.0, "[0,0]", "[0,0]");
    insert_transcript("nopath");
    insert_transcript("ready", fixture("mono.wav").string());
    struct Case {
        std::string id;
        std::optional<std::string> hint;
        std::string reply;
    };
    // Failures come back in an error field and are not thrown. The nopath reply needs the x
    // delimiter because its text contains a parenthesis followed by a quote, which would end a
    // plain raw string early.
    const Case cases[] = {
        {"stored", std::nullopt, R"({"alreadyHasPeaks":true,"bins":2,"scheduled":false})"},
        {"unknown", "/x.wav", R"({"alreadyHasPeaks":false,"error":"Transcript not found","scheduled":false})"},
        {"nopath", std::nullopt,
         R"x({"alreadyHasPeaks":false,"error":"No readable audio file on disk for waveform peaks (transcript nopath). Caller hint was \"\". Tried (in order): (none)","scheduled":false})x"},
        {"ready", std::nullopt,
         R"({"alreadyHasPeaks":false,"path":")" + fixture("mono.wav").string() + R"(","scheduled":true})"},
    };
    for (const Case& c : cases) EXPECT_EQ(write_json(enqueue_waveform_peaks_for_transcript(ctx_, c.id, c.hint)), c.reply);
    // Only the resolvable one queued a job; enqueueing takes no lock.
    jobs_.wait_idle();
    EXPECT_TRUE(jobs_of("stored").empty());
    EXPECT_TRUE(jobs_of("nopath").empty());
    const auto ready = jobs_of("ready");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].kind, jobs::JobKind::Peaks);
    EXPECT_EQ(ready[0].status, jobs::JobStatus::Done);
    EXPECT_EQ(write_json(ready[0].payload), R"({"ok":true,"stage":"peaks"})");
    EXPECT_EQ(get_waveform_peaks("ready")->bins, 4000);
    // The finished job has stored its row, so asking again schedules nothing.
    EXPECT_EQ(write_json(enqueue_waveform_peaks_for_transcript(ctx_, "ready", std::nullopt)),
              R"({"alreadyHasPeaks":true,"bins":4000,"scheduled":false})");
}

TEST_F(MixPeaks, BackgroundJobs) {
    insert_transcript("t1", fixture("mono.wav").string());
    // An empty hint starts no job, although the transcript's own file is usable.
    spawn_mix_waveform_peaks_background(ctx_, "t1", "");
    jobs_.wait_idle();
    EXPECT_TRUE(jobs_of("t1").empty());

    use_decoder(&failing_decoder);
    spawn_mix_waveform_peaks_background(ctx_, "t1", fixture("mono.wav").string());
    jobs_.wait_idle();
    auto list = jobs_of("t1");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].status, jobs::JobStatus::Failed);
    // Nobody waits on a background job for a result, so the failure is kept in its payload.
    EXPECT_EQ(list[0].payload["error"], "Decode error: Invalid data found when processing input");
    EXPECT_EQ(count_rows("waveform_peaks"), 0);

    // The import's body: an empty result on success.
    use_decoder(&counting_decoder);
    jobs_.spawn("t1", jobs::JobKind::Peaks, [this](jobs::JobHandle& h) {
        return run_import_peaks_job(h, ctx_, "t1", fixture("mono.wav").string());
    });
    jobs_.wait_idle();
    bool found = false;
    for (const auto& j : jobs_of("t1")) {
        // The failed job from above is still listed under t1, so the loop looks only at the
        // finished one.
        if (j.status != jobs::JobStatus::Done) continue;
        found = true;
        EXPECT_EQ(write_json(j.payload), R"({"stage":"peaks"})");
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(get_waveform_peaks("t1")->bins, 4000);
}

// Needs only the project database: the channel functions take neither the context nor its decoder.
class ChannelPeaks : public test::ProjectTest {};

TEST_F(ChannelPeaks, BinLimits) {
    struct Case {
        std::optional<std::int64_t> requested;
        std::int64_t bins;
    };
    // Requests are held to the range 100 to 5000, so 50 and -3 rise to 100 and 100000 falls to
    // 5000. A count inside the range, such as 101, is not rounded, and no request means 1500.
    for (const Case c : {Case{50, 100}, Case{-3, 100}, Case{100, 100}, Case{101, 101}, Case{100000, 5000},
                         Case{std::nullopt, 1500}}) {
        EXPECT_EQ(clamp_channel_peaks_bins(c.requested), c.bins);
    }
}

TEST_F(ChannelPeaks, StoresTheMapOfWhatDecoded) {
    insert_transcript("t1");
    const std::string sql = "SELECT channel_peaks_json FROM simple_transcripts WHERE id = ?1";
    const std::string mono = fixture("mono.wav").string();
    const std::string bad = fixture("fake_avi.mp3").string();

    const std::size_t locks_before = channel_peak_compute_mutexes().size();
    compute_and_save_all_channel_peaks_with_lock("fresh-id", {}, std::nullopt);
    // An empty file list returns before a lock is made for the id, so such calls do not grow the
    // lock map.
    EXPECT_EQ(channel_peak_compute_mutexes().size(), locks_before);

    compute_and_save_all_channel_peaks_with_lock("t1", {mono, mono, bad, mono}, 50);
    const nlohmann::json stored = nlohmann::json::parse(query_text(sql, "t1"));
    std::vector<std::string> keys;
    for (const auto& [k, v] : stored.items()) keys.push_back(k);
    // Keys are positions in the input list. The file at index 2 fails and is left out, and the one
    // after it stays "3" instead of moving up.
    EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "3"}));
    EXPECT_EQ(stored["0"]["bins"], 100);

    // Nothing decodes: success, and the column keeps its value.
    const std::string before = query_text(sql, "t1");
    compute_and_save_all_channel_peaks_with_lock("t1", {bad, "/nowhere.wav"}, std::nullopt);
    EXPECT_EQ(query_text(sql, "t1"), before);

    const std::vector<std::string> twelve(12, mono);
    compute_and_save_all_channel_peaks_with_lock("t1", twelve, 100);
    const std::string text = query_text(sql, "t1");
    EXPECT_TRUE(text.starts_with(R"({"0":{"bins":100,"duration":2.0,"max":[)")) << text.substr(0, 60);
    // Keys are ordered as strings, so "11" comes before "2". The order in the text is not the
    // channel order.
    EXPECT_LT(text.find(R"("11":)"), text.find(R"("2":)"));
}

TEST_F(ChannelPeaks, OneComputationPerTranscriptAtATime) {
    insert_transcript("t1");
    const std::string sql = "SELECT channel_peaks_json FROM simple_transcripts WHERE id = ?1";
    const std::string mono = fixture("mono.wav").string();

    // The first computation decodes in a one-worker pool whose worker waits at a gate, so it holds
    // the transcript's channel lock until the gate opens.
    DecodePool gated(1);
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    // Takes up the pool's only worker before the first computation submits its decode, which then
    // has to queue behind it.
    gated.submit([opened] { opened.wait(); });
    std::thread first([&] { compute_and_save_all_channel_peaks_with_lock("t1", {mono}, 100, gated); });
    const std::shared_ptr<std::mutex> lock = channel_peak_compute_mutex_for("t1");
    // A successful try_lock means the first thread is not there yet, so the lock is given back at
    // once for it to take.
    while (lock->try_lock()) {  // until the first computation holds it
        lock->unlock();
        std::this_thread::yield();
    }
    // The mix lock of the same transcript is not part of it.
    { std::lock_guard mix(*waveform_peak_compute_mutex_for("t1")); }

    // Uses the default pool, not the gated one, so the channel lock is all that can hold it back.
    std::thread second([&] { compute_and_save_all_channel_peaks_with_lock("t1", {mono}, 200); });
    EXPECT_EQ(query_text(sql, "t1"), "");  // the first is held at the gate, the second behind it
    // Must come before the joins: until the gate opens, neither thread can finish.
    open.set_value();
    first.join();
    second.join();
    // The second stored last: it ran after the first, not beside it.
    EXPECT_EQ(nlohmann::json::parse(query_text(sql, "t1"))["0"]["bins"], 200);
}

}  // namespace
}  // namespace qeb::waveform
