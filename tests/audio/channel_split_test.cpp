// The multi-channel split: its pure rules (volumedetect reading, grading, primary channel,
// folder names, what it reads from the probe), its exact tool runs, real splits of the
// generated recordings, and splits for a transcript (stored result, concurrent splits).

#include <cmath>
#include <mutex>
#include <thread>

#include <fstream>
#include <iterator>

#include "audio/channel_split.hpp"
#include "audio/probe.hpp"
#include "audio/siphash.hpp"
#include "audio/stored_split.hpp"
#include "audio/tool_run.hpp"
#include "project_support.hpp"
#include "store/db.hpp"
#include "waveform/decoder.hpp"
#include "waveform/mix_peaks.hpp"

namespace qeb::audio::test {
namespace {

using nlohmann::json;

TEST(channel_split, VolumedetectValues) {
    struct Case {
        std::string text;
        double want;
    } cases[] = {
        {"[Parsed_volumedetect_0 @ 0x55] mean_volume: -23.4 dB\n", -23.4},
        {"mean_volume:: -20.0 dB", -20.0},
        {"mean_volume: -20.0dB\nmean_volume: -30.5 dB", -30.5},  // no " dB": the next line is tried
        {"mean_volume: abc dB\r\nmean_volume: +5 dB\r\n", 5.0},
        {"max_volume: -1.0 dB", -100.0},
        {"", -100.0},
        {"mean_volume: -inf dB", -INFINITY},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_volumedetect_value(c.text, "mean_volume"), c.want) << c.text;
    EXPECT_TRUE(std::isnan(parse_volumedetect_value("mean_volume: nan dB", "mean_volume")));
}

TEST(channel_split, LoudnessGradesAndPrimaryChannel) {
    const std::pair<double, std::string_view> grades[] = {
        {-34.9, "active"}, {-35.0, "weak"}, {-54.9, "weak"}, {-55.0, "silent"}, {NAN, "silent"}, {0.0, "active"},
    };
    for (const auto& [rms, want] : grades) EXPECT_EQ(loudness_assessment(rms), want) << rms;

    const std::pair<std::vector<double>, int> primaries[] = {
        {{}, 1},
        {{-30}, 1},
        {{-27.1, -47.1, -91.0, -21.1}, 4},
        {{-20, -20}, 2},               // a tie goes to the later channel
        {{-20, -30, -20}, 3},
        {{NAN, -150}, 1},              // not finite counts as -100
        {{-120, INFINITY}, 2},
    };
    for (const auto& [levels, want] : primaries) EXPECT_EQ(primary_channel(levels), want) << levels.size();
}

TEST(channel_split, FolderNames) {
    std::string accented;
    for (int i = 0; i < 85; ++i) accented += "\xc3\xa9";  // é, two bytes each
    auto hash_of = [](const std::string& path) {
        char buf[17];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(siphash13(path + '\xff')));
        return std::string(buf);
    };
    const std::pair<std::string, std::string> cases[] = {
        {"/rec/Court 3 \xe2\x80\x93 2024.03.01.TRM", "Court_3___2024_03_01_be791735d7186c37"},
        {"/data/Hearing.TRM", "Hearing_f8343ed9de5f1a2c"},
        {"rec/x.trm", "x_1846339653b886fa"},
        {"/r/" + accented + ".trm", std::string(80, '_') + "_" + hash_of("/r/" + accented + ".trm")},
        {"/", "trm_" + hash_of("/")},
        {"/r/.bashrc", "_bashrc_" + hash_of("/r/.bashrc")},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(trm_split_folder_name(path), want) << path;
    EXPECT_EQ(siphash13("a"), 0x407448d2b89b1813ULL);
    EXPECT_EQ(siphash13("abcdefgh"), 0x3f7b849c0b8e35eaULL);
}

TEST(channel_split, WhatTheProbeGives) {
    struct Case {
        const char* probe;
        const char* path;
        int reported, channels;
        std::string layout;
        double duration;
    } cases[] = {
        {R"({"streams":[{"codec_type":"video","channels":9},{"codec_type":"audio","channels":2,"channel_layout":"stereo"}],"format":{"duration":"10.5"}})",
         "/a/x.wav", 2, 2, "stereo", 10.5},
        {R"({"streams":[{"codec_type":"audio","channels":2}],"format":{"duration":3.5}})", "/a/X.TRM", 2, 4, "", 3.5},
        {R"({"streams":[{"codec_type":"audio","channels":6}]})", "/a/x.trm", 6, 6, "", 0},
        {R"({"streams":[{"codec_type":"audio","channels":0}],"format":{"duration":"N/A"}})", "/a/x.trm", 0, 4, "", 0},
        {R"({"streams":[{"codec_type":"audio","channels":0}]})", "/a/x.wav", 0, 0, "", 0},
        {R"({"streams":[{"codec_type":"audio","channels":2.0,"channel_layout":5}],"format":{"duration":true}})",
         "/a/x.wav", 1, 1, "", 0},
        {R"({"streams":[{"codec_type":"audio","channels":"2"}]})", "/a/x.wav", 1, 1, "", 0},
        {R"({"streams":[{"codec_type":"audio","channels":4294967297}]})", "/a/x.wav", 1, 1, "", 0},
        {R"({"format":{"duration":"2.000000"}})", "/a/x.wav", 1, 1, "", 2.0},
        {R"({"streams":{}})", "/a/x.trm", 1, 4, "", 0},
    };
    for (const auto& c : cases) {
        SplitProbeFacts f = read_split_probe(json::parse(c.probe), c.path);
        EXPECT_EQ(f.reported_channels, c.reported) << c.probe;
        EXPECT_EQ(f.channels, c.channels) << c.probe;
        EXPECT_EQ(f.layout, c.layout) << c.probe;
        EXPECT_EQ(f.duration, c.duration) << c.probe;
    }
}

class channel_split_runs : public ProjectTest {};

TEST_F(channel_split_runs, ExactToolRunsForOneChannel) {
    use_fake_tools({"ffmpeg", "ffprobe"});
    fake("ffprobe", "STDOUT", R"({"streams":[{"codec_type":"audio","channels":1}],"format":{"duration":"10"}})");
    // One worker: the steps in their serial order.
    json r = split_audio_channels(app_, "/rec/in.wav", std::nullopt, 1);
    const std::string dir = r.at("dir");
    EXPECT_TRUE(dir.starts_with((tmp() / "qeb_channels_").string())) << dir;

    std::vector<std::vector<std::string>> want = {
        {"-v", "error", "-show_entries", kProbeEntries, "-of",
         "json", "file:/rec/in.wav"},
        {"-y", "-i", "file:/rec/in.wav", "-filter_complex", "pan=mono|c0=c0", "-ar", "44100", dir + "/ch1_raw.wav"},
        {"-y", "-i", "file:/rec/in.wav", "-ac", "1", "-ar", "44100", dir + "/all_mix_raw.wav"},
        {"-i", dir + "/ch1_raw.wav", "-af", "volumedetect", "-f", "null", "-"},
        {"-y", "-i", dir + "/ch1_raw.wav", "-af", "afade=t=in:st=0:d=0.2,afade=t=out:st=9.7:d=0.2", "-c:a",
         "libmp3lame", "-q:a", "2", dir + "/ch1.mp3"},
        {"-y", "-i", dir + "/all_mix_raw.wav", "-af", "afade=t=in:st=0:d=0.25,afade=t=out:st=9.7:d=0.25", "-c:a",
         "libmp3lame", "-q:a", "2", dir + "/all_mix.mp3"},
    };
    std::vector<std::vector<std::string>> got;
    for (const auto& run : fake_runs()) got.push_back(run.args);
    EXPECT_EQ(got, want);
    // No level in the output: -100 dB and silent.
    EXPECT_EQ(r.at("channelAnalysis").dump(),
              R"([{"assessment":"silent","channel":1,"peak_db":-100.0,"rms_db":-100.0}])");
}

// One worker keeps the serial order of four channels: all WAVs, the mix WAV, every loudness
// pass, then the MP3s.
TEST_F(channel_split_runs, OneWorkerRunsTheStepsInTheSerialOrder) {
    use_fake_tools({"ffmpeg", "ffprobe"});
    fake("ffprobe", "STDOUT", R"({"streams":[{"codec_type":"audio","channels":4}],"format":{"duration":"10"}})");
    json r = split_audio_channels(app_, "/rec/in.wav", std::nullopt, 1);
    const std::string dir = r.at("dir");
    std::vector<std::string> got;
    for (const auto& run : fake_runs()) {
        if (run.tool != "ffmpeg") continue;
        // The file each run writes, or the WAV a loudness pass reads.
        got.push_back(run.args.back() == "-" ? "level " + run.args.at(1).substr(dir.size() + 1)
                                             : run.args.back().substr(dir.size() + 1));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"ch1_raw.wav", "ch2_raw.wav", "ch3_raw.wav", "ch4_raw.wav",
                                             "all_mix_raw.wav", "level ch1_raw.wav", "level ch2_raw.wav",
                                             "level ch3_raw.wav", "level ch4_raw.wav", "ch1.mp3", "ch2.mp3", "ch3.mp3",
                                             "ch4.mp3", "all_mix.mp3"}));
}

TEST_F(channel_split_runs, FailureTexts) {
    const std::string one_channel = R"({"streams":[{"codec_type":"audio","channels":1}]})";
    const std::string no_channel = R"({"streams":[{"codec_type":"audio","channels":0}]})";
    struct Case {
        std::vector<std::string> fakes;
        std::string probe_out;
        std::string ffmpeg_exit;
        std::string want;
    } cases[] = {
        {{"ffprobe"}, one_channel, "", "ffmpeg WAV split ch1 failed: No such file or directory (os error 2)"},
        {{"ffprobe", "ffmpeg"}, one_channel, "1", "ffmpeg WAV split ch1 exited with error"},
        {{"ffprobe", "ffmpeg"}, no_channel, "1", "ffmpeg all-mix WAV exited with error"},
        {{"ffprobe"}, no_channel, "", "ffmpeg all-mix WAV failed: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        use_fake_tools(c.fakes);
        fake("ffprobe", "STDOUT", c.probe_out);
        if (!c.ffmpeg_exit.empty()) fake("ffmpeg", "EXIT", c.ffmpeg_exit);
        EXPECT_EQ(error_of([&] { split_audio_channels(app_, "/rec/in.wav", std::nullopt); }), c.want);
    }
    use_fake_tools({"ffprobe"});
    fake("ffprobe", "STDERR", "boom\n");
    fake("ffprobe", "EXIT", "1");
    EXPECT_EQ(error_of([&] { split_audio_channels(app_, "/rec/in.wav", std::nullopt); }), "boom\n");
}

TEST_F(channel_split_runs, FourChannelRecording) {
    json r = split_audio_channels(app_, (fixtures() / "rec4.trm").string(), std::string("   "));
    // A blank transcript id counts as none: a temporary folder, nothing stored, no job.
    const fs::path dir = r.at("dir").get<std::string>();
    EXPECT_EQ(dir.parent_path(), fs::canonical(tmp()));
    EXPECT_TRUE(manager_.list_for_transcript("   ").empty());

    EXPECT_EQ(r.at("channelCount"), 4);
    EXPECT_EQ(r.at("channelLayout"), "4.0");
    std::vector<std::string> grades;
    for (const auto& e : r.at("channelAnalysis")) grades.push_back(e.at("assessment"));
    EXPECT_EQ(grades, (std::vector<std::string>{"active", "weak", "silent", "active"}));
    EXPECT_EQ(r.at("primaryChannel"), 4);
    EXPECT_EQ(r.at("channelWavs"), json::array());
    EXPECT_EQ(r.at("duration"), 2.0);
    EXPECT_EQ(r.at("all"), (dir / "all_mix.mp3").string());
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"all_mix.mp3", "ch1.mp3", "ch2.mp3", "ch3.mp3", "ch4.mp3"}));
    for (const auto& ch : r.at("channels")) {
        const fs::path mp3 = ch.get<std::string>();
        EXPECT_EQ(probe_audio_stream(mp3).channels, 1) << mp3;
        EXPECT_NEAR(probe_duration(mp3), 2.0, 0.1) << mp3;
    }
    EXPECT_EQ(r.at("probe").at("streams").at(0).at("channels"), 4);
}

TEST_F(channel_split_runs, ChannelCountsOfOtherRecordings) {
    struct Case {
        const char* file;
        int channels;
        int primary;
    } cases[] = {
        {"stereo.TRM", 4, 2},  // a stereo ".TRM" is split as four; channels 3 and 4 come out silent
        {"mono.wav", 1, 1},
    };
    for (const auto& c : cases) {
        json r = split_audio_channels(app_, (fixtures() / c.file).string(), std::nullopt);
        EXPECT_EQ(r.at("channelCount"), c.channels) << c.file;
        EXPECT_EQ(r.at("channels").size(), static_cast<std::size_t>(c.channels)) << c.file;
        EXPECT_EQ(r.at("primaryChannel"), c.primary) << c.file;
    }
}

TEST_F(channel_split_runs, NoChannelsStillGivesTheMix) {
    use_fake_tools({"ffprobe"});
    fs::create_symlink("/usr/bin/ffmpeg", root_.path() / "fakebin" / "ffmpeg");
    fake("ffprobe", "STDOUT", R"({"streams":[{"codec_type":"audio","channels":0}],"format":{"duration":"2.0"}})");
    json r = split_audio_channels(app_, (fixtures() / "mono.wav").string(), std::nullopt);
    EXPECT_EQ(r.at("channels"), json::array());
    EXPECT_EQ(r.at("channelAnalysis"), json::array());
    EXPECT_EQ(r.at("primaryChannel"), 1);
    EXPECT_NEAR(probe_duration(r.at("all").get<std::string>()), 2.0, 0.1);
}

// Two splits of one source for one transcript share a folder and file names; they must not
// interleave (one would read the other's half-written WAVs and report damaged files as good).
TEST_F(channel_split_runs, ConcurrentSplitsOfOneSourceForOneTranscript) {
    insert_transcript("t1");
    const std::string src = (fixtures() / "rec4.trm").string();
    json results[2];
    std::string errors[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = std::thread([&, i] {
            try {
                results[i] = split_audio_channels(app_, src, std::string("t1"));
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(errors[0], "");
    ASSERT_EQ(errors[1], "");
    EXPECT_EQ(results[0].at("dir"), results[1].at("dir"));
    const fs::path dir = results[0].at("dir").get<std::string>();
    EXPECT_EQ(dir.parent_path(), fs::canonical(data_dir() / "t1" / "trm_split"));
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"all_mix.mp3", "ch1.mp3", "ch2.mp3", "ch3.mp3", "ch4.mp3"}));
    for (const auto& name : entries(dir)) EXPECT_NEAR(probe_duration(dir / name), 2.0, 0.1) << name;

    // Each split stored itself: file_url is the mix, and each queued its two peak jobs.
    EXPECT_EQ(column("t1", "file_url"), (dir / "all_mix.mp3").string());
    EXPECT_TRUE(column("t1", "channel_files").value_or("").starts_with(R"({"allMixPath":")"));
    EXPECT_EQ(job_kinds("t1"), (std::vector<std::string>{"peaks", "peaks", "peaks", "peaks"}));
}

std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The chains side by side give what the serial order gives: the same five MP3s, byte for byte,
// and the same stored record (its folder aside).
TEST_F(channel_split_runs, ChainsSideBySideMatchTheSerialOrder) {
    // TRM-shaped: ADTS AAC, 16 kHz, four channels of different levels (one silent).
    const fs::path src = tmp() / "hearing.trm";
    ToolRun made = run_tool(
        "ffmpeg",
        {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
         "aevalsrc=0.5*sin(2*PI*300*t)|0.02*sin(2*PI*97*t)|0|0.8*sin(2*PI*850*t):s=16000:d=6", "-c:a", "aac", "-f",
         "adts", src.string()},
        RunMode::Captured);
    ASSERT_TRUE(made.succeeded()) << made.err;

    const std::pair<std::string, unsigned> runs[] = {{"serial", 1}, {"two", 2}, {"wide", 8}};
    std::map<std::string, std::string> reference;  // file name -> bytes
    std::optional<std::string> reference_record;
    for (const auto& [id, workers] : runs) {
        insert_transcript(id);
        json r = split_audio_channels(app_, src.string(), id, workers);
        const fs::path dir = r.at("dir").get<std::string>();
        ASSERT_EQ(entries(dir), (std::vector<std::string>{"all_mix.mp3", "ch1.mp3", "ch2.mp3", "ch3.mp3", "ch4.mp3"}))
            << id;
        std::optional<std::string> record = column(id, "channel_files");
        ASSERT_TRUE(record) << id;
        *record = replace_all(*record, dir.string(), "<dir>");
        std::map<std::string, std::string> files;
        for (const auto& name : entries(dir)) files[name] = file_bytes(dir / name);
        if (workers == 1) {
            reference = files;
            reference_record = record;
            EXPECT_NE(record->find(R"("assessment":"silent","channel":3)"), std::string::npos) << *record;
            continue;
        }
        EXPECT_EQ(*record, *reference_record) << id;
        for (const auto& [name, bytes] : reference) EXPECT_TRUE(files[name] == bytes) << id << " " << name;
    }
}

// What the peak jobs store after a split: channel_peaks_json and the mix's waveform_peaks row.
std::string stored_peaks(const std::string& id) {
    store::Connection conn = store::open_db();
    std::string out;
    {
        store::Statement st = conn.prepare("SELECT channel_peaks_json FROM simple_transcripts WHERE id = ?1");
        st.bind_text(1, id);
        if (st.step()) out += st.get_opt_text(0).value_or("");
    }
    out += "\n";
    try {
        store::Statement st = conn.prepare(
            "SELECT bins, printf('%!.17g', duration), peaks_min, peaks_max FROM waveform_peaks WHERE transcript_id = ?1");
        st.bind_text(1, id);
        if (st.step()) {
            out += std::to_string(st.get_i64(0)) + " " + std::string(st.get_text(1)) + " " + std::string(st.get_text(2)) +
                   " " + std::string(st.get_text(3));
        }
    } catch (const std::exception&) {
        // No peaks stored yet in this project: the table is made by the first save.
    }
    return out;
}

// One chain failing: the split fails with that step's text, the chains after it in the serial
// order are stopped (a hanging one is killed), nothing is stored and no WAV is left. The fake
// ffmpeg runs the real one except for the steps named by an argument pattern.
TEST_F(channel_split_runs, OneChainFailing) {
    struct Case {
        std::string fail_on, hang_on;
        std::string want;
        bool no_mp3;  // the failure comes before any encode in the serial order
    } cases[] = {
        {"pan=mono|c0=c1", "pan=mono|c0=c2", "ffmpeg WAV split ch2 exited with error", true},
        {"*/all_mix_raw.wav", "volumedetect", "ffmpeg all-mix WAV exited with error", true},
        {"*/ch3.mp3", "-never-", "ffmpeg WAV\u2192MP3 ch3 exited with error", false},
    };
    const fs::path bin = root_.path() / "fakebin";
    fs::create_directories(bin);
    {
        std::ofstream script(bin / "ffmpeg");
        script << "#!/bin/sh\nfor a; do\n  case \"$a\" in\n    $SPLIT_FAIL_ON) exit 1 ;;\n"
                  "    $SPLIT_HANG_ON) exec /bin/sleep 600 ;;\n  esac\ndone\nexec /usr/bin/ffmpeg \"$@\"\n";
    }
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    fs::create_symlink("/usr/bin/ffprobe", bin / "ffprobe");
    env_.set("PATH", bin.string());

    const std::string src = (fixtures() / "rec4.trm").string();
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "f" + std::to_string(n++);
        insert_transcript(id);
        env_.set("SPLIT_FAIL_ON", c.fail_on);
        env_.set("SPLIT_HANG_ON", c.hang_on);
        EXPECT_EQ(error_of([&] { split_audio_channels(app_, src, id, 8); }), c.want);

        const fs::path dir = trm_split_working_dir(id, src);
        for (const auto& name : entries(dir)) {
            EXPECT_FALSE(name.ends_with(".wav")) << c.want << ": " << name;
            if (c.no_mp3) {
                EXPECT_FALSE(name.ends_with(".mp3")) << c.want << ": " << name;
            }
        }
        EXPECT_EQ(column(id, "channel_files"), std::nullopt) << c.want;
        EXPECT_TRUE(job_kinds(id).empty()) << c.want;
        // Peaks of the MP3s written before the failure were dropped, never stored.
        EXPECT_EQ(stored_peaks(id), "\n") << c.want;
    }
}

// Whether a peak job of the transcript was queued when the mix was decoded, per decode.
jobs::JobManager* g_decode_manager = nullptr;
std::mutex g_decode_mutex;
std::vector<bool> g_job_queued_at_decode;

waveform::WaveformPeaksDto decode_noting_jobs(const std::string& path, std::optional<std::int64_t> bins) {
    {
        std::lock_guard held(g_decode_mutex);
        g_job_queued_at_decode.push_back(!g_decode_manager->list_for_transcript("early").empty());
    }
    return waveform::decode_waveform_dto_from_path_sync(path, bins);
}

// The split decodes each file's peaks as soon as the file is written (before any job is queued)
// and its jobs store them: byte for byte what jobs decoding the stored files afterwards store,
// with the same jobs seen.
TEST_F(channel_split_runs, PeaksDecodedDuringTheSplitMatchTheJobsOwn) {
    waveform::MixDecoder decoder{&decode_noting_jobs};
    g_decode_manager = &manager_;
    app_.provide<waveform::MixDecoder>(&decoder);

    insert_transcript("early");
    json r = split_audio_channels(app_, (fixtures() / "rec4.trm").string(), std::string("early"), 8);
    manager_.wait_idle();
    EXPECT_EQ(g_job_queued_at_decode, std::vector<bool>{false});

    // The same stored split for another transcript, its jobs decoding the files themselves.
    insert_transcript("late");
    persist_trm_split_for_transcript(app_, "late", r);
    manager_.wait_idle();

    const std::string early = stored_peaks("early");
    EXPECT_TRUE(early.starts_with(R"({"0":{"bins":)")) << early.substr(0, 80);
    EXPECT_NE(early.find(R"("3":{"bins":)"), std::string::npos);
    EXPECT_NE(early.find("\n4000 "), std::string::npos) << early.substr(early.find('\n'), 80);
    EXPECT_TRUE(early == stored_peaks("late"));
    for (const std::string id : {"early", "late"}) {
        std::vector<std::string> outcomes;
        for (const auto& j : jobs_of(id)) outcomes.push_back(std::string(jobs::job_status_name(j.status)));
        EXPECT_EQ(outcomes, (std::vector<std::string>{"done", "done"})) << id;
    }
}

TEST_F(channel_split_runs, AStoreFailureDoesNotFailTheSplit) {
    // Outside any project folder the database cannot be found.
    fs::current_path(tmp());
    json r = split_audio_channels(app_, (fixtures() / "mono.wav").string(), std::string("t2"));
    EXPECT_EQ(r.at("channelCount"), 1);
    EXPECT_TRUE(manager_.list_for_transcript("t2").empty());
}

}  // namespace
}  // namespace qeb::audio::test
