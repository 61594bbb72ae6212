// The split as a transcript stores it: the ChannelFiles text, and what storing writes and queues.

#include <cmath>

#include "audio/stored_split.hpp"
#include "project_support.hpp"

namespace qeb::audio::test {
namespace {

using nlohmann::json;

// The stored text renames all to allMixPath and channels to channelPaths, drops dir and probe, and
// sorts its keys. The comparison is on exact text, so a duration of 5 must come out as 5.0.
TEST(stored_split, ChannelFilesText) {
    struct Case {
        const char* name;
        json split;
        std::string want;
    } cases[] = {
        {"typical split",
         json::parse(R"({"all":"/a/all_mix.mp3","channelAnalysis":[{"assessment":"active","channel":1}],)"
                     R"("channelCount":2,"channelLayout":"stereo","channelWavs":[],"channels":["/a/ch1.mp3","/a/ch2.mp3"],)"
                     R"("dir":"/a","duration":5,"primaryChannel":2,"probe":{"format":{}}})"),
         R"({"allMixPath":"/a/all_mix.mp3","channelAnalysis":[{"assessment":"active","channel":1}],"channelCount":2,)"
         R"("channelLayout":"stereo","channelPaths":["/a/ch1.mp3","/a/ch2.mp3"],"channelWavs":[],"duration":5.0,)"
         R"("primaryChannel":2})"},
        {"everything missing", json::object(),
         R"({"allMixPath":"","channelAnalysis":null,"channelCount":0,"channelLayout":"","channelPaths":[],)"
         R"("channelWavs":[],"duration":0.0,"primaryChannel":1})"},
        {"wrong types fall back",
         json::parse(R"({"all":3,"channelCount":4.0,"channelLayout":null,"channels":["/a",3,"/b"],"channelWavs":"x",)"
                     R"("duration":"5","primaryChannel":18446744073709551615})"),
         R"({"allMixPath":"","channelAnalysis":null,"channelCount":0,"channelLayout":"","channelPaths":["/a","/b"],)"
         R"("channelWavs":[],"duration":0.0,"primaryChannel":1})"},
        {"duration not finite", json{{"duration", NAN}, {"primaryChannel", -3}},
         R"({"allMixPath":"","channelAnalysis":null,"channelCount":0,"channelLayout":"","channelPaths":[],)"
         R"("channelWavs":[],"duration":null,"primaryChannel":-3})"},
    };
    // Values of the wrong type get the same defaults as missing ones: a channelCount of 4.0 is no
    // integer and becomes 0, and a primaryChannel of 2^64-1 does not fit a signed 64-bit integer
    // and becomes 1, while -3 is kept. A non-text entry is left out of the channel list, and NaN
    // is written as null.
    for (const auto& c : cases) EXPECT_EQ(channel_files_text(c.split), c.want) << c.name;
}

class stored_split_persist : public ProjectTest {};

// One peaks job is expected per channel file, plus one for the mix if its path is not empty.
// Queueing does not depend on the row: with none to update, both jobs still appear.
TEST_F(stored_split_persist, WritesAndQueues) {
    struct Case {
        const char* name;
        bool row;
        json split;
        std::optional<std::string> file_url;
        std::vector<std::string> kinds;
    } cases[] = {
        {"channels and mix", true, json{{"all", "/a/all_mix.mp3"}, {"channels", {"/a/ch1.mp3"}}},
         "/a/all_mix.mp3", {"peaks", "peaks"}},
        {"no mix: file_url left alone", true, json{{"all", ""}, {"channels", {"/a/ch1.mp3"}}}, std::nullopt,
         {"peaks"}},
        {"no channels", true, json{{"all", "/a/all_mix.mp3"}, {"channels", json::array()}}, "/a/all_mix.mp3",
         {"peaks"}},
        {"nothing to play", true, json::object(), std::nullopt, {}},
        {"no such row: still queued", false, json{{"all", "/a/all_mix.mp3"}, {"channels", {"/a/ch1.mp3"}}},
         std::nullopt, {"peaks", "peaks"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The cases share one database and one job manager, so each gets its own id: t1, t2 and so
        // on.
        const std::string id = "t" + std::to_string(++n);
        if (c.row) insert_transcript(id);
        persist_trm_split_for_transcript(app_, id, c.split);
        // The inserted row has no file_url, so nullopt here means that a split without a mix did
        // not write an empty path over it.
        EXPECT_EQ(column(id, "file_url"), c.file_url) << c.name;
        EXPECT_EQ(job_kinds(id), c.kinds) << c.name;
        // Without a row the column reads as nullopt, so there is no stored text to compare.
        if (c.row) {
            EXPECT_EQ(column(id, "channel_files"), channel_files_text(c.split)) << c.name;
        }
    }
}

TEST_F(stored_split_persist, AStoreFailureQueuesNothing) {
    fs::current_path(tmp());  // no project folder: the database cannot be opened
    const json split{{"all", "/a/all_mix.mp3"}, {"channels", {"/a/ch1.mp3"}}};
    // Checks only that something was thrown, since error_of returns this fixed text otherwise.
    EXPECT_NE(error_of([&] { persist_trm_split_for_transcript(app_, "t1", split); }), "(no error)");
    // The row must be written before any job is queued, so a failed store leaves no jobs for a
    // split that was never recorded.
    EXPECT_TRUE(manager_.list_for_transcript("t1").empty());
}

}  // namespace
}  // namespace qeb::audio::test
