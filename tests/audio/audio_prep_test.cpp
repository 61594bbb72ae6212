// Audio-preparation jobs: stages, log lines, results and failures as the polling step reads them.

#include <fstream>

#include "audio/audio_prep.hpp"
#include "project_support.hpp"

namespace qeb::audio::test {
namespace {

using nlohmann::json;

// Fixture for whole jobs: run starts one and waits, then reply, stages and logs read what it left
// behind. Replies come from the manager, stages from the recorded events.
class audio_prep : public ProjectTest {
protected:
    // Runs a job to its end and returns its id.
    std::string run(const std::vector<std::string>& files, const std::optional<std::string>& transcript = std::nullopt) {
        // An error thrown at the start passes straight through to the test; after wait_idle the
        // job has ended, so no test has to poll.
        std::string id = start_audio_prep_job(manager_, files, transcript);
        manager_.wait_idle();
        return id;
    }
    json reply(const std::string& id) { return json::parse(get_audio_prep_job(manager_, id)); }
    // (stage, percent) as the job's events showed them, without repeats.
    std::vector<std::pair<std::string, double>> stages(const std::string& id) {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& s : events_->of_job(id)) {
            std::pair<std::string, double> step{s.at("payload").at("stage"), s.at("pct")};
            // Only neighbours are merged: two events at converting 0 give one step, but a pair
            // that came back later would be listed again.
            if (out.empty() || out.back() != step) out.push_back(step);
        }
        return out;
    }
    std::vector<std::string> logs(const std::string& id) { return reply(id).at("logs"); }
};

TEST_F(audio_prep, OneMp3PassesThrough) {
    const fs::path mp3 = fixtures() / "tone.mp3";
    // Listing taken before the run; comparing it at the end shows that a single MP3 leaves no new
    // file in the temporary folder.
    const auto before = entries(tmp());
    const std::string id = run({mp3.string()});
    EXPECT_TRUE(id.starts_with("prep_"));
    // Conversions share the range from 0 to 80, file i of n (from 0) starting at 80 * i / n. A
    // single file therefore shows only 0 before joining begins at 85.
    EXPECT_EQ(stages(id), (std::vector<std::pair<std::string, double>>{
                              {"queued", 0}, {"converting", 0}, {"concatenating", 85}, {"done", 100}}));
    const auto lines = logs(id);
    // Must stop the test on a mismatch, as the loop below indexes four lines.
    ASSERT_EQ(lines.size(), 4u);
    const char* tails[] = {"] queued 1 file(s)", "] convert 1/1: ", "] concatenating 1 file(s)", "] completed"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(lines[i].starts_with("[20")) << lines[i];
        EXPECT_NE(lines[i].find(tails[i]), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("+00:00] "), std::string::npos) << lines[i];
    }
    json r = reply(id);
    EXPECT_EQ(r.at("status"), "completed");
    // The result names the input itself, not a copy of it.
    EXPECT_EQ(r.at("result"), (json{{"file_path", mp3.string()}, {"file_size", fs::file_size(mp3)}}));
    EXPECT_EQ(r.at("error"), nullptr);
    EXPECT_EQ(entries(tmp()), before);
}

TEST_F(audio_prep, TheSecondOfThreeFails) {
    const fs::path bad = tmp() / "bad.trm";
    // Creates an empty file, which ffmpeg cannot decode, so the second conversion fails.
    std::ofstream(bad).flush();
    const std::string id =
        run({(fixtures() / "rec4.trm").string(), bad.string(), (tmp() / "third.m4a").string()}, std::string("t1"));
    const std::string text = get_audio_prep_job(manager_, id);
    // Searched in the raw text to pin the printed digits: the second of three files starts at 80 /
    // 3, computed as a float and widened to double, hence 26.66666603088379. The failure leaves
    // this percentage and the stage where they were.
    EXPECT_NE(text.find(R"("progressPercent":26.66666603088379,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("stage":"converting")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("status":"failed")"), std::string::npos) << text;
    const auto lines = logs(id);
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_NE(lines[1].find("] convert 1/3: "), std::string::npos);
    EXPECT_NE(lines[2].find("] convert 2/3: " + bad.string()), std::string::npos);
    // The check ends at the bracket, leaving the exit code itself open.
    EXPECT_NE(lines[3].find("] failed: ffmpeg exited with code: Some("), std::string::npos) << lines[3];
    // "failed: " is 8 characters long, so the rest of the log line must equal the error field.
    EXPECT_EQ(reply(id).at("error"), lines[3].substr(lines[3].find("failed: ") + 8));
    EXPECT_EQ(reply(id).at("result"), nullptr);
    // Nothing is cleaned up after a failure: the first input's MP3 stays.
    EXPECT_EQ(entries(data_dir() / "t1" / "converted"), std::vector<std::string>{"rec4.mp3"});
}

TEST_F(audio_prep, ConvertedInputsAreJoinedAndTheirIntermediatesRemoved) {
    const fs::path trm = fixtures() / "rec4.trm";
    const fs::path m4a = fixtures() / "tone.m4a";
    // Neither input is an MP3, so both leave an intermediate in the transcript's converted folder,
    // which must be empty after the join.
    const std::string id = run({trm.string(), m4a.string()}, std::string("t6"));
    json r = reply(id);
    ASSERT_EQ(r.at("status"), "completed") << r.dump();
    const fs::path out = r.at("result").at("file_path").get<std::string>();
    EXPECT_EQ(out.parent_path(), tmp() / "qeb_outputs");
    EXPECT_TRUE(out.filename().string().starts_with("qeb_merged_"));
    EXPECT_EQ(r.at("result").at("file_size"), fs::file_size(out));
    // MP3 holds whole frames and encoders add padding, so the joined length is only near the sum.
    EXPECT_NEAR(probe_duration(out), probe_duration(trm) + probe_duration(m4a), 0.15);
    EXPECT_EQ(entries(data_dir() / "t6" / "converted"), std::vector<std::string>{});
    // Index 2 follows queued 0 and converting 0: the second of two files starts at 80 * 1 / 2 =
    // 40.
    EXPECT_EQ(stages(id)[2], (std::pair<std::string, double>{"converting", 40}));
}

TEST_F(audio_prep, FilesTheUserChoseAreNeverRemoved) {
    // Copies in the temporary folder, so a wrong removal would hit them and not the shared
    // fixtures. The second has a mixed-case extension to cover that spelling too.
    const fs::path a = tmp() / "a.mp3", b = tmp() / "B.Mp3";
    fs::copy_file(fixtures() / "tone.mp3", a);
    fs::copy_file(fixtures() / "tone.mp3", b);
    json r = reply(run({a.string(), b.string()}));
    ASSERT_EQ(r.at("status"), "completed") << r.dump();
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_NEAR(probe_duration(r.at("result").at("file_path").get<std::string>()), 2 * probe_duration(a), 0.15);
}

TEST_F(audio_prep, ALoneUnreadableInputFails) {
    // An MP3 needs no conversion, so its absence is noticed only when its size is read, in the
    // concatenating stage.
    const std::string id = run({(tmp() / "gone.mp3").string()});
    json r = reply(id);
    EXPECT_EQ(r.at("status"), "failed");
    EXPECT_EQ(r.at("stage"), "concatenating");
    EXPECT_EQ(r.at("error"), "Failed to stat file: No such file or directory (os error 2)");
    EXPECT_EQ(r.at("result"), nullptr);
}

TEST_F(audio_prep, StartAndLookUpErrors) {
    // An empty list is refused by the start call itself; no job has to run to report it.
    EXPECT_EQ(error_of([&] { start_audio_prep_job(manager_, {}, std::nullopt); }), "No files provided");
    // A real job of another kind: its id exists in the manager, yet the lookup must answer as it
    // does for an unknown id.
    const std::string other = manager_.spawn("t1", jobs::JobKind::Peaks, [](jobs::JobHandle&) { return json(); });
    EXPECT_EQ(error_of([&] { get_audio_prep_job(manager_, other); }), "audio prep job not found: " + other);
    EXPECT_EQ(error_of([&] { get_audio_prep_job(manager_, "prep_x"); }), "audio prep job not found: prep_x");
}

TEST(audio_prep_reply, KeyOrderAndStatusWords) {
    jobs::JobSnapshot s;
    s.id = "prep_1";
    s.kind = jobs::JobKind::AudioPrep;
    s.payload = init_audio_prep_payload();
    s.queued_at = 5;
    // While waiting for a slot.
    EXPECT_EQ(job_snapshot_to_audio_prep_client_json(s),
              R"({"endedAt":null,"error":null,"jobId":"prep_1","kind":"audioPrep","logs":[],"progressPercent":0.0,)"
              R"("queuedAt":5,"result":null,"stage":"queued","startedAt":null,"status":"running"})");
    // Clients see only three words: a cancelled job is reported as failed.
    const std::pair<jobs::JobStatus, std::string> words[] = {
        {jobs::JobStatus::Running, "running"},
        {jobs::JobStatus::Done, "completed"},
        {jobs::JobStatus::Failed, "failed"},
        {jobs::JobStatus::Cancelled, "failed"},
    };
    for (const auto& [status, word] : words) {
        s.status = status;
        EXPECT_EQ(json::parse(job_snapshot_to_audio_prep_client_json(s)).at("status"), word);
    }
    // A payload without the expected members.
    s.payload = json{{"stage", 3}, {"error", 4}};
    s.pct = 80.0f / 3;
    s.started_at = 6;
    s.ended_at = 7;
    // The loop left the status at Cancelled, hence "failed". A stage that is not text becomes an
    // empty string, an error that is not text becomes null, and the absent logs and result become
    // an empty list and null.
    EXPECT_EQ(job_snapshot_to_audio_prep_client_json(s),
              R"({"endedAt":7,"error":null,"jobId":"prep_1","kind":"audioPrep","logs":[],)"
              R"("progressPercent":26.66666603088379,"queuedAt":5,"result":null,"stage":"","startedAt":6,)"
              R"("status":"failed"})");
}

}  // namespace
}  // namespace qeb::audio::test
