// TRM playback repair: when a rebuild is needed, the rebuild itself, and the TRM folder listing.

#include <fstream>

#include "audio/trm_repair.hpp"
#include "project_support.hpp"
#include "store/transcript.hpp"

namespace qeb::audio::test {
namespace {

class trm_repair : public ProjectTest {
protected:
    // Creates a one-byte file under the test's own temp folder. The stream is a temporary, so the
    // file is written and closed before the path is returned.
    fs::path touch(const std::string& name) {
        fs::path p = tmp() / name;
        std::ofstream(p) << "x";
        return p;
    }
};

TEST_F(trm_repair, WhenARebuildIsNeeded) {
    const std::string trm = touch("src.trm").string();
    const std::string mix = touch("all_mix.mp3").string();
    const std::string ch1 = touch("ch1.mp3").string();
    const std::string mp3 = touch("src.mp3").string();
    // The channel list is passed as ready JSON text, not as paths, so a case can put in an empty
    // array or an element of the wrong type, such as the number 3.
    auto files = [](const std::string& all, const std::string& channels) {
        return R"({"allMixPath":")" + all + R"(","channelPaths":)" + channels + "}";
    };
    const std::string good = files(mix, "[\"" + ch1 + "\"]");
    struct Case {
        const char* name;
        std::optional<std::string> source, file_url, channel_files;
        bool want;
    } cases[] = {
        {"everything present", trm, mix, good, false},
        {"not from a TRM recording", mp3, std::nullopt, std::nullopt, false},
        {"the TRM file is gone", (tmp() / "gone.trm").string(), std::nullopt, std::nullopt, false},
        {"source padded with white space", " " + trm + "\n", mix, good, false},
        {"no file_url", trm, std::nullopt, good, true},
        {"blank file_url", trm, "  ", good, true},
        {"file_url with a trailing space is trimmed", trm, mix + " ", good, false},
        {"no channel_files", trm, mix, std::nullopt, true},
        {"channel_files not JSON", trm, mix, "{", true},
        {"allMixPath with a trailing space is looked up as stored", trm, mix, files(mix + " ", "[\"" + ch1 + "\"]"),
         true},
        {"no channel paths", trm, mix, files(mix, "[]"), true},
        {"a channel path missing", trm, mix, files(mix, "[\"" + ch1 + "\",\"/nope.mp3\"]"), true},
        {"a channel path not a text", trm, mix, files(mix, "[\"" + ch1 + "\",3]"), true},
        {"a folder counts as present", trm, tmp().string(), files(tmp().string(), "[\"" + ch1 + "\"]"), false},
    };
    // The check is given a transcript built in memory with just three fields set, so no case
    // depends on a stored row.
    for (const auto& c : cases) {
        store::Transcript t;
        t.source_file_path = c.source;
        t.file_url = c.file_url;
        t.channel_files = c.channel_files;
        EXPECT_EQ(trm_playback_needs_regen(t), c.want) << c.name;
    }
}

TEST_F(trm_repair, RebuildsAMissingSplit) {
    // A source that is not a TRM file needs no repair, even though this transcript has no split of
    // its own.
    insert_transcript("mp3", (fixtures() / "tone.mp3").string());
    EXPECT_EQ(to_json(ensure_trm_playback_assets(app_, "mp3")),
              R"({"message":"TRM playback paths are present or this session is not TRM-based.","repaired":false})");
    EXPECT_EQ(error_of([&] { ensure_trm_playback_assets(app_, "nobody"); }), "Transcript not found");

    // A source path with white space around it: the split runs on the trimmed path.
    insert_transcript("trm", "  " + (fixtures() / "rec4.trm").string() + " ");
    EXPECT_EQ(to_json(ensure_trm_playback_assets(app_, "trm")),
              R"({"message":"Rebuilt TRM channel split under Application Support (trm_split/).","repaired":true})");
    // The path is read back from the stored row, which shows that the rebuild saved it and did not
    // merely create the file.
    const fs::path mix = column("trm", "file_url").value_or("");
    EXPECT_EQ(mix.filename(), "all_mix.mp3");
    EXPECT_NEAR(probe_duration(mix), 2.0, 0.1);
    // Stored twice (by the split and by the repair), each time with its two peak jobs.
    EXPECT_EQ(job_kinds("trm"), (std::vector<std::string>{"peaks", "peaks", "peaks", "peaks"}));

    // The row still names the mix after the file is deleted, so only the look at the disk can
    // trigger this rebuild. It has to restore the same path, and the call after it finds nothing
    // left to do.
    fs::remove(mix);
    EXPECT_TRUE(ensure_trm_playback_assets(app_, "trm").repaired);
    EXPECT_TRUE(fs::exists(mix));
    EXPECT_FALSE(ensure_trm_playback_assets(app_, "trm").repaired);
}

TEST_F(trm_repair, ListsTheTrmFilesOfAFolder) {
    const fs::path dir = tmp() / "recordings";
    // This folder has a matching name but must not be listed, because only files count.
    fs::create_directories(dir / "e.trm");
    // The suffix matches in either case and must come last, which rules out "c.trm.bak". A name
    // that is nothing but ".trm" has no extension in std::filesystem terms and is left out too.
    for (const char* name : {"a.TRM", "b.trm", "c.trm.bak", "d.mp3", ".trm"}) std::ofstream(dir / name) << "x";
    fs::create_symlink(dir / "b.trm", dir / "f.Trm");
    // A link whose target is missing is skipped, while the link to b.trm above is listed under its
    // own name.
    fs::create_symlink(dir / "missing", dir / "g.trm");
    EXPECT_EQ(list_trm_files_in_directory(dir.string()),
              (std::vector<std::string>{(dir / "a.TRM").string(), (dir / "b.trm").string(), (dir / "f.Trm").string()}));
    // A trailing slash on the folder must not show up as a double slash in the results.
    EXPECT_EQ(list_trm_files_in_directory(dir.string() + "/").front(), (dir / "a.TRM").string());
    // A path that does not exist and a path to a plain file get the same error text.
    for (const fs::path& bad : {dir / "missing", dir / "b.trm"}) {
        EXPECT_EQ(error_of([&] { list_trm_files_in_directory(bad.string()); }), "Path is not a directory");
    }
}

}  // namespace
}  // namespace qeb::audio::test
