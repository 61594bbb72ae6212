// Imports, splits, repairs and preparation jobs end to end through the real command table and
// qeb-invoke (its own process, as the program runs them), checked with ffprobe and the database.

#ifdef QEB_INVOKE_PATH

#include <fstream>
#include <map>

#include "audio/tool_run.hpp"
#include "project_support.hpp"
#include "store/db.hpp"

namespace qeb::audio::test {
namespace {

using nlohmann::json;

// What one run of the qeb-invoke process left behind. `ok` is the run's success, and `out` is its
// standard output untouched, so exact comparisons below include the closing newline.
struct Invoked {
    bool ok;
    std::string out;
    // The last snapshot of every job, in the order the jobs first appeared.
    std::vector<json> jobs;
};

// Runs one command in its own process and folds the progress events it prints on standard error
// into one snapshot per job. A job's first event fixes its place and later ones overwrite it
// there: events A running, B running, A done leave A done, then B running.
Invoked invoke(const std::string& command, const json& args, bool wait_jobs = true) {
    std::vector<std::string> argv = {command, args.dump()};
    if (wait_jobs) argv.push_back("--wait-jobs");
    ToolRun run = run_tool(QEB_INVOKE_PATH, argv, RunMode::Captured);
    Invoked r{run.succeeded(), run.out, {}};
    // Job id to its position in r.jobs.
    std::map<std::string, std::size_t> index;
    std::size_t start = 0;
    while (start < run.err.size()) {
        std::size_t end = run.err.find('\n', start);
        // A last line without a newline is still read; `start` then passes the end and the loop
        // stops.
        if (end == std::string::npos) end = run.err.size();
        const std::string line = run.err.substr(start, end - start);
        start = end + 1;
        // The test is on raw text, so it relies on "event" being the first key and on no spaces.
        // Other lines are skipped before parsing, since they need not be JSON.
        if (!line.starts_with("{\"event\":\"qeb:job:progress\"")) continue;
        json snap = json::parse(line).at("payload");
        // The id is copied out before `snap` is moved from.
        const std::string id = snap.at("id");
        if (auto it = index.find(id); it != index.end()) r.jobs[it->second] = std::move(snap);
        else {
            // The size is taken before the push, which makes it the index of the new element.
            index[id] = r.jobs.size();
            r.jobs.push_back(std::move(snap));
        }
    }
    return r;
}

// "kind:status" of each job.
std::vector<std::string> outcomes(const Invoked& r) {
    std::vector<std::string> out;
    for (const auto& j : r.jobs) out.push_back(j.at("kind").get<std::string>() + ":" + j.at("status").get<std::string>());
    return out;
}

// The commands run in a child process, so these helpers look at what it left in the database and
// the data folder, not at state in this process.
class import_commands : public ProjectTest {
protected:
    // nullopt means no peaks row for the transcript; if there are several, only the first is read.
    std::optional<std::int64_t> peak_bins(const std::string& id) {
        store::Connection conn = store::open_db();
        store::Statement st = conn.prepare("SELECT bins FROM waveform_peaks WHERE transcript_id = ?1");
        st.bind_text(1, id);
        if (!st.step()) return std::nullopt;
        return st.get_i64(0);
    }
    // The path of the single split folder, or an empty path when there is none or more than one,
    // so a second split left beside the first makes the caller's checks fail.
    fs::path only_split_dir(const std::string& id) {
        auto names = entries(data_dir() / id / "trm_split");
        if (names.size() != 1) return {};
        return data_dir() / id / "trm_split" / names.front();
    }
};

TEST_F(import_commands, SplitForATranscript) {
    insert_transcript("t3");
    Invoked r = invoke("split_audio_channels", {{"filePath", (fixtures() / "rec4.trm").string()}, {"transcriptId", "t3"}});
    ASSERT_TRUE(r.ok) << r.out;
    json result = json::parse(r.out);
    EXPECT_EQ(result.at("channelCount"), 4);
    EXPECT_EQ(result.at("primaryChannel"), 4);
    // Checked as text because parsing into nlohmann's default object sorts the keys and would hide
    // their written order.
    EXPECT_TRUE(r.out.starts_with(R"({"all":")")) << r.out;
    EXPECT_NE(r.out.find(R"(,"channelWavs":[],"channels":[)"), std::string::npos);
    const fs::path dir = only_split_dir("t3");
    EXPECT_TRUE(dir.filename().string().starts_with("rec4_"));
    // entries() sorts the names, so the expected list is in sorted order too.
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"all_mix.mp3", "ch1.mp3", "ch2.mp3", "ch3.mp3", "ch4.mp3"}));
    EXPECT_EQ(outcomes(r), (std::vector<std::string>{"peaks:done", "peaks:done"}));
    EXPECT_EQ(column("t3", "file_url"), (dir / "all_mix.mp3").string());
    EXPECT_EQ(probe_audio_stream(dir / "ch1.mp3").channels, 1);
    EXPECT_EQ(peak_bins("t3"), 4000);
    EXPECT_TRUE(column("t3", "channel_peaks_json").has_value());
}

TEST_F(import_commands, ImportOfAnMp3WithLibraryCopy) {
    json request = {{"files", {(fixtures() / "tone.mp3").string()}},
                    {"metadata", {{"knownSpeakers", json::array()}}},
                    {"copySourceAudioToLibrary", true}};
    Invoked r = invoke("process_audio_files", {{"request", request}});
    ASSERT_TRUE(r.ok) << r.out;
    // The output is a JSON string; parsing drops its quotes and the closing newline.
    const std::string id = json::parse(r.out);
    EXPECT_EQ(id.size(), 36u);
    const std::string copy = (data_dir() / id / "source" / "tone.mp3").string();
    EXPECT_EQ(column(id, "status"), "AUDIO_ONLY");
    // An empty text, not NULL: column() gives nullopt for NULL, which would not equal "".
    EXPECT_EQ(column(id, "case_metadata"), "");
    EXPECT_EQ(column(id, "file_url"), copy);
    EXPECT_EQ(column(id, "source_file_path"), copy);
    EXPECT_TRUE(column(id, "audio_analysis").value_or("").starts_with(R"({"format":{"bit_rate":)"));
    EXPECT_EQ(peak_bins(id), 4000);
    EXPECT_EQ(outcomes(r), (std::vector<std::string>{"ffprobe:done", "peaks:done"}));
    EXPECT_EQ(r.jobs[0].at("payload"), (json{{"stage", "ffprobe"}}));
}

TEST_F(import_commands, ImportOfATrmRecordingAndItsRepair) {
    const json request = {{"files", {(fixtures() / "rec4.trm").string()}}, {"metadata", {{"knownSpeakers", json::array()}}}};
    json skip_request = request;
    skip_request["skipTrmBackgroundSplit"] = true;
    // With the background split skipped, probing is the only job; the same file imported without
    // the flag below also gets a split and two peaks jobs.
    Invoked skipped = invoke("process_audio_files", {{"request", skip_request}});
    ASSERT_TRUE(skipped.ok) << skipped.out;
    EXPECT_EQ(outcomes(skipped), std::vector<std::string>{"ffprobe:done"});

    Invoked r = invoke("process_audio_files", {{"request", request}});
    ASSERT_TRUE(r.ok) << r.out;
    const std::string id = json::parse(r.out);
    EXPECT_EQ(outcomes(r), (std::vector<std::string>{"ffprobe:done", "channelSplit:done", "peaks:done", "peaks:done"}));
    EXPECT_EQ(r.jobs[1].at("payload"), (json{{"ok", true}, {"stage", "split"}}));

    const fs::path mix = only_split_dir(id) / "all_mix.mp3";
    ASSERT_TRUE(fs::exists(mix));
    // Only the mix goes; the channel files and their folder stay, so the repair has to notice a
    // single missing file.
    fs::remove(mix);
    Invoked repaired = invoke("ensure_trm_playback_assets", {{"transcriptId", id}});
    EXPECT_EQ(repaired.out,
              "{\"message\":\"Rebuilt TRM channel split under Application Support (trm_split/).\",\"repaired\":true}\n");
    EXPECT_EQ(outcomes(repaired), (std::vector<std::string>{"peaks:done", "peaks:done", "peaks:done", "peaks:done"}));
    // `mix` is the path from before the repair, so the rebuilt split must land in the same folder
    // under the same name.
    EXPECT_TRUE(fs::exists(mix));
    // A second call finds the files in place and must report that nothing was repaired.
    Invoked again = invoke("ensure_trm_playback_assets", {{"transcriptId", id}});
    EXPECT_EQ(again.out,
              "{\"message\":\"TRM playback paths are present or this session is not TRM-based.\",\"repaired\":false}\n");
    EXPECT_EQ(invoke("ensure_trm_playback_assets", {{"transcriptId", "nobody"}}).out, "ERROR: Transcript not found\n");
}

// The mix peaks of a TRM transcript whose split is gone: the AVI source itself is passed over,
// the repair rebuilds the split, and the rebuilt mix is decoded.
TEST_F(import_commands, PeaksRepairTheSplitOfAnAviTrm) {
    const json request = {{"files", {(fixtures() / "avi4.trm").string()}}, {"metadata", {{"knownSpeakers", json::array()}}}};
    Invoked r = invoke("process_audio_files", {{"request", request}});
    ASSERT_TRUE(r.ok) << r.out;
    const std::string id = json::parse(r.out);
    const fs::path split = only_split_dir(id);
    // An empty path here would turn the later `split / "all_mix.mp3"` into a path relative to the
    // working directory.
    ASSERT_FALSE(split.empty());
    fs::remove_all(data_dir() / id / "trm_split");
    {
        // The block closes this connection before the next command opens the database from its own
        // process.
        store::Connection conn = store::open_db();
        // With the import's rows gone, stored peaks cannot stand in for newly computed ones.
        conn.prepare("DELETE FROM waveform_peaks WHERE transcript_id = ?1").bind_text(1, id).run();
    }
    Invoked peaks = invoke("compute_and_save_waveform_peaks", {{"transcriptId", id}, {"filePath", ""}});
    ASSERT_TRUE(peaks.ok) << peaks.out;
    EXPECT_TRUE(peaks.out.starts_with(R"({"bins":)")) << peaks.out;
    EXPECT_TRUE(fs::exists(split / "all_mix.mp3"));
    EXPECT_EQ(column(id, "file_url"), (split / "all_mix.mp3").string());
}

TEST_F(import_commands, PreparationJobAndSmallCommands) {
    Invoked prep = invoke("start_audio_prep_job", {{"filePaths", {(fixtures() / "rec4.trm").string(),
                                                                  (fixtures() / "tone.m4a").string()}},
                                                   {"transcriptId", "t6"}});
    ASSERT_TRUE(prep.ok) << prep.out;
    // Two input files still make one job, whose payload carries the joined file.
    ASSERT_EQ(prep.jobs.size(), 1u);
    const json& job = prep.jobs.front();
    EXPECT_EQ(json::parse(prep.out), (json{{"jobId", job.at("id")}}));
    EXPECT_EQ(job.at("status"), "done");
    const fs::path joined = job.at("payload").at("result").at("file_path").get<std::string>();
    EXPECT_EQ(joined.parent_path(), tmp() / "qeb_outputs");
    // The joined length must be the sum of both inputs, within 0.15 s.
    EXPECT_NEAR(probe_duration(joined), probe_duration(fixtures() / "rec4.trm") + probe_duration(fixtures() / "tone.m4a"),
                0.15);
    // entries() is also empty for a missing folder, so this holds whether the folder was emptied
    // or never made.
    EXPECT_EQ(entries(data_dir() / "t6" / "converted"), std::vector<std::string>{});
    EXPECT_EQ(invoke("get_audio_prep_job", {{"jobId", "prep_none"}}).out, "ERROR: audio prep job not found: prep_none\n");

    EXPECT_EQ(invoke("get_file_size", {{"filePath", "/nonexistent"}}).out,
              "ERROR: Failed to stat file: No such file or directory (os error 2)\n");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(tmp() / "s.fls") << "<location>Court 5</location><note><time>9:00</time><text>Seq 1</text></note>";
    // Fields absent from the input come back as null. The note's text becomes a charge and its
    // time becomes recorded_at.
    EXPECT_EQ(invoke("parse_fls_metadata", {{"flsPath", (tmp() / "s.fls").string()}}).out,
              R"({"case_number":null,"charges":["Seq 1"],"clerk":null,"location":"Court 5","magistrate":null,)"
              R"("matter":null,"monitor":null,"prosecutor":null,"recorded_at":"9:00","session_date":null})"
              "\n");
    // The upper-case extension must be matched, while s.fls in the same folder must stay out of
    // the list.
    std::ofstream(tmp() / "x.TRM") << "x";
    EXPECT_EQ(invoke("list_trm_files_in_directory", {{"dirPath", tmp().string()}}).out,
              json::array({(tmp() / "x.TRM").string()}).dump() + "\n");
}

}  // namespace
}  // namespace qeb::audio::test

#endif
