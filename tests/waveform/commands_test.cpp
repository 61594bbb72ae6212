// The waveform commands end to end: the built qeb-invoke runs them through the real command
// table, against a database in a project folder of the test's own.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace qeb::waveform {
namespace {

using test::fixture;

// Runs the built program as a child process for each command and checks its output text, its event
// lines and the rows it leaves in the database. HOME and TMPDIR point into the test's own root
// folder. invoke returns the whole process result and reply only its standard output, where
// failures appear as text starting with ERROR. Calls within one test share a database, so their
// order matters: a later call sees what an earlier one saved. A test that depends on a background
// job must pass wait_jobs.
class WaveformCommands : public test::ProjectTest {
protected:
    test::ProcessResult invoke(const std::string& command, const std::string& args, bool wait_jobs = false) {
        std::vector<std::string> argv = {QEB_INVOKE_PATH, command, args};
        if (wait_jobs) argv.push_back("--wait-jobs");
        return test::run_process(argv, root_,
                                 {"HOME=" + (root_ / "home").string(), "TMPDIR=" + (root_ / "tmp").string()});
    }
    std::string reply(const std::string& command, const std::string& args) { return invoke(command, args).out; }
};

TEST_F(WaveformCommands, CacheCommands) {
    struct Step {
        std::string command;
        std::string args;
        std::string out;
    };
    // The steps run in order on one database: the first read finds nothing, the save fills the
    // row, and the next read returns it with numbers written as floating point (3 becomes 3.0).
    // The 4000-bin save is refused because each list holds one value.
    const Step steps[] = {
        {"get_waveform_peaks", R"({"transcriptId":"t1"})", "null\n"},
        {"save_waveform_peaks",
         R"({"transcriptId":"t1","bins":2,"duration":3,"peaksMin":"[-1, 0.5]","peaksMax":"[1,0.75]"})", "null\n"},
        {"get_waveform_peaks", R"({"transcriptId":"t1"})",
         "{\"bins\":2,\"duration\":3.0,\"min\":[-1.0,0.5],\"max\":[1.0,0.75]}\n"},
        {"save_waveform_peaks", R"({"transcriptId":"t1","bins":4000,"duration":1,"peaksMin":"[0]","peaksMax":"[0]"})",
         "ERROR: Peaks length mismatch: bins 4000 min 1 max 1\n"},
        {"update_transcript_channel_peaks", R"({"id":"t1","channelPeaksJson":"{\"0\":{}}"})", "null\n"},
        {"compute_and_save_all_channel_peaks", R"({"transcriptId":"t1","channelPaths":[]})", "null\n"},
    };
    for (const Step& s : steps) EXPECT_EQ(reply(s.command, s.args), s.out) << s.command << " " << s.args;
    // The row keeps the caller's text, space included, so the number format is settled on reading.
    // It also shows that the refused save left the earlier row alone.
    EXPECT_EQ(query_text("SELECT peaks_min FROM waveform_peaks WHERE transcript_id = ?1", "t1"), "[-1, 0.5]");
}

TEST_F(WaveformCommands, ChannelAndStitchedPeaks) {
    const std::string mono = fixture("mono.wav").string();
    // Three strings in braces make a JSON array, and dump quotes them. The single paths below are
    // pasted into the JSON text unescaped, so they must hold no quote or backslash.
    const std::string chunks = nlohmann::json{mono, mono, mono}.dump();
    struct Case {
        std::string command;
        std::string args;
        std::int64_t bins;
        double duration;
    };
    // A null maxBins gives 2000 bins, 250 is kept and 30000 is cut to 20000. Stitching gives every
    // chunk its own bins: 3 times the default 500 is 1500, and 50 is raised to 100, giving 300.
    // Three chunks of 2 s last 6 s.
    const Case cases[] = {
        {"compute_waveform_peaks_for_channel", R"({"filePath":")" + mono + R"(","channelIndex":0,"maxBins":null})", 2000, 2.0},
        {"compute_waveform_peaks_for_channel", R"({"filePath":")" + mono + R"(","channelIndex":0,"maxBins":250})", 250, 2.0},
        {"compute_waveform_peaks_for_channel", R"({"filePath":")" + mono + R"(","channelIndex":0,"maxBins":30000})", 20000, 2.0},
        {"compute_stitched_waveform_peaks_for_mix_chunks", R"({"chunkFilePaths":)" + chunks + R"(,"channelIndex":0})", 1500, 6.0},
        {"compute_stitched_waveform_peaks_for_mix_chunks",
         R"({"chunkFilePaths":)" + chunks + R"(,"channelIndex":0,"binsPerChunk":50})", 300, 6.0},
    };
    for (const Case& c : cases) {
        const auto r = invoke(c.command, c.args);
        // Stops here on failure, since an error reply is not JSON and the parse below would throw.
        ASSERT_EQ(r.exit_code, 0) << r.out;
        const auto v = nlohmann::json::parse(r.out);
        EXPECT_EQ(v["bins"], c.bins) << c.args;
        EXPECT_EQ(v["min"].size(), static_cast<std::size_t>(c.bins));
        EXPECT_EQ(v["duration"], c.duration);
        // Parsing loses the order of the fields, so the raw text is checked.
        EXPECT_TRUE(r.out.starts_with("{\"bins\":")) << "field order";
    }
    EXPECT_EQ(reply("compute_stitched_waveform_peaks_for_mix_chunks", R"({"chunkFilePaths":[],"channelIndex":0})"),
              "ERROR: No mix chunk paths\n");
}

TEST_F(WaveformCommands, EnqueueRunsAPeaksJobAndThenHits) {
    insert_transcript("t2", fixture("mono.wav").string());
    const auto first = invoke("enqueue_waveform_peaks_for_transcript", R"({"transcriptId":"t2"})", true);
    EXPECT_EQ(first.out, R"({"alreadyHasPeaks":false,"path":")" + fixture("mono.wav").string() + "\",\"scheduled\":true}\n");
    // The job's last event: done, with the body's result merged into its payload.
    nlohmann::json last;
    // Standard error carries one JSON event per line. Each line overwrites last, so the final
    // event remains; a line that is not JSON would throw and fail the test.
    std::istringstream lines(first.err);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) last = nlohmann::json::parse(line)["payload"];
    }
    EXPECT_EQ(last["kind"], "peaks");
    EXPECT_EQ(last["status"], "done");
    EXPECT_EQ(last["payload"], nlohmann::json::parse(R"({"ok":true,"stage":"peaks"})"));

    // Relies on the first call having waited for its job. The peaks are now stored, so the reply
    // gives their bin count and schedules nothing.
    EXPECT_EQ(reply("enqueue_waveform_peaks_for_transcript", R"({"transcriptId":"t2"})"),
              "{\"alreadyHasPeaks\":true,\"bins\":4000,\"scheduled\":false}\n");
    // An empty filePath is accepted for a transcript whose row already names its recording.
    const auto computed = invoke("compute_and_save_waveform_peaks", R"({"transcriptId":"t2","filePath":""})");
    EXPECT_EQ(nlohmann::json::parse(computed.out)["bins"], 4000);
}

}  // namespace
}  // namespace qeb::waveform
