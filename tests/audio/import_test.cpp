// Audio import: reading the request, naming the library copy, the stored row, the copy, and the
// jobs queued per kind of recording.

#include <fstream>

#include "audio/import.hpp"
#include "project_support.hpp"

namespace qeb::audio::test {
namespace {

using nlohmann::json;

// Each request text is parsed and then read, and the message of whatever is thrown is compared
// with the expected one. The fields may come as an object or as an array in fixed order: files,
// metadata, the skip flag, the copy flag. A two-element array leaves both flags false, while one
// element is too few and five are too many.
TEST(audio_import_request, ReadingTheRequest) {
    struct Case {
        const char* request;
        std::string error;  // "" when it reads
        bool skip = false, copy = false;
    } cases[] = {
        {R"({"files":["/a.mp3"],"metadata":{"knownSpeakers":[]},"other":1})", ""},
        {R"({"files":[],"metadata":{"knownSpeakers":[]},"skipTrmBackgroundSplit":true,"copySourceAudioToLibrary":true})",
         "", true, true},
        {R"([["/a.mp3"],{"knownSpeakers":[]}])", ""},
        {R"([["/a.mp3"],{"knownSpeakers":[]},true,true])", "", true, true},
        {R"({})", "missing field `files`"},
        {R"({"files":[]})", "missing field `metadata`"},
        {R"({"files":[],"metadata":{}})", "missing field `knownSpeakers`"},
        {R"({"files":[],"metadata":{"knownSpeakers":[]},"skipTrmBackgroundSplit":null})",
         "invalid type: null, expected a boolean"},
        {R"({"files":[],"metadata":{"knownSpeakers":[]},"copySourceAudioToLibrary":"yes"})",
         R"(invalid type: string "yes", expected a boolean)"},
        {R"([["/a.mp3"]])", "invalid length 1, expected struct AudioProcessingRequest with 4 elements"},
        {R"([])", "invalid length 0, expected struct AudioProcessingRequest with 4 elements"},
        {R"([[],{"knownSpeakers":[]},true,true,true])", "invalid length 5, expected fewer elements in array"},
        {R"("x")", R"(invalid type: string "x", expected struct AudioProcessingRequest)"},
    };
    for (const auto& c : cases) {
        // Stays empty unless reading throws, so comparing it with an empty expected text also
        // checks that the request was accepted.
        std::string error;
        AudioProcessingRequest r;
        try {
            r = read_audio_processing_request(json::parse(c.request));
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.request;
        // After an expected failure r still holds its defaults, so there are no flags to compare.
        if (!c.error.empty()) continue;
        EXPECT_EQ(r.skip_trm_background_split, c.skip) << c.request;
        EXPECT_EQ(r.copy_source_audio_to_library, c.copy) << c.request;
    }
}

class audio_import : public ProjectTest {
protected:
    // Leaves the metadata at its defaults; a test that needs case facts sets them on the returned
    // request.
    AudioProcessingRequest request(std::vector<std::string> files, bool skip = false, bool copy = false) {
        AudioProcessingRequest r;
        r.files = std::move(files);
        r.skip_trm_background_split = skip;
        r.copy_source_audio_to_library = copy;
        return r;
    }
};

TEST_F(audio_import, LibraryCopyNames) {
    const fs::path dir = tmp() / "source";
    fs::create_directories(dir);
    // Opening the stream is enough to create an empty file. These names are the ones the cases
    // below must avoid.
    for (const char* name : {"rec.wav", "rec_1.wav", "README", ".bashrc", "a.tar.gz", "x."}) std::ofstream(dir / name);
    // The link points to nothing, so an existence check that follows links would call the name
    // free. The expected link_1.mp3 requires the link itself to count as taken.
    fs::create_symlink(dir / "nowhere", dir / "link.mp3");
    // The counter goes before the last extension and rises until the name is free: rec.wav and
    // rec_1.wav exist, so rec_2.wav is next, and a.tar.gz becomes a.tar_1.gz. A leading dot starts
    // no extension, hence .bashrc_1. A trailing slash is dropped, so /in/day/ gives day.
    const std::pair<std::string, std::string> cases[] = {
        {"/in/rec.wav", "rec_2.wav"},   {"/in/README", "README_1"}, {"/in/.bashrc", ".bashrc_1"},
        {"/in/a.tar.gz", "a.tar_1.gz"}, {"/in/x.", "x_1."},         {"/in/link.mp3", "link_1.mp3"},
        {"/in/new.mp3", "new.mp3"},     {"/in/day/", "day"},
    };
    for (const auto& [source, want] : cases) EXPECT_EQ(unique_library_copy_dest(dir, source), dir / want) << source;
    // None of these paths ends in a usable file name, so there is nothing to name the copy after.
    for (const char* source : {"/", "/in/..", ""}) {
        EXPECT_EQ(error_of([&] { unique_library_copy_dest(dir, source); }), "Invalid source file path") << source;
    }
    // Together with rec.wav and rec_1.wav from above this takes the suffixes 1 to 999, and the
    // search must then give up instead of trying rec_1000.wav.
    for (int n = 2; n <= 999; ++n) std::ofstream(dir / ("rec_" + std::to_string(n) + ".wav"));
    EXPECT_EQ(error_of([&] { unique_library_copy_dest(dir, "/in/rec.wav"); }),
              "Could not find unique destination for library copy");
}

TEST_F(audio_import, RowsAndJobsPerRecording) {
    store::CaseMetadata facts;
    facts.defendant = "J. Smith";
    // Set but empty: the stored text must still carry the "Case Type: " label with nothing after
    // it.
    facts.case_type = "";
    facts.known_speakers = {"Judge", "Witness 1"};
    // The first file alone decides the stored name and the kinds of job. A .TRM name, matched here
    // in upper case, gets channelSplit in place of peaks, and the skip flag removes that split;
    // for an mp3 the flag changes nothing. With no files the row is still written, but no job is
    // queued.
    struct Case {
        std::vector<std::string> files;
        bool skip;
        std::string filename;
        std::vector<std::string> kinds;
    } cases[] = {
        {{"/data/hearing.mp3", "/data/second.mp3"}, false, "hearing.mp3", {"ffprobe", "peaks"}},
        {{"/data/hearing.mp3"}, true, "hearing.mp3", {"ffprobe", "peaks"}},
        {{"/data/Hearing.TRM"}, false, "Hearing.TRM", {"ffprobe", "channelSplit"}},
        {{"/data/Hearing.TRM"}, true, "Hearing.TRM", {"ffprobe"}},
        {{"/rec/day1/"}, false, "day1", {"ffprobe", "peaks"}},
        {{"/"}, false, "Unknown", {"ffprobe", "peaks"}},
        {{}, false, "Unknown", {}},
    };
    for (const auto& c : cases) {
        AudioProcessingRequest r = request(c.files, c.skip);
        r.metadata = facts;
        const std::string id = process_audio_files(app_, r);
        // 36 characters is the length of a UUID written with its hyphens.
        EXPECT_EQ(id.size(), 36u);
        EXPECT_EQ(column(id, "status"), "AUDIO_ONLY");
        EXPECT_EQ(column(id, "filename"), c.filename);
        EXPECT_EQ(column(id, "case_metadata"), "Defendant: J. Smith\nCase Type: \nKnown Speakers: Judge, Witness 1");
        // Without files this stays nullopt, which matches a NULL column, so both path columns must
        // be NULL and not an empty string.
        std::optional<std::string> recorded;
        if (!c.files.empty()) recorded = c.files.front();
        EXPECT_EQ(column(id, "file_url"), recorded);
        EXPECT_EQ(column(id, "source_file_path"), recorded);
        EXPECT_EQ(job_kinds(id), c.kinds) << c.filename;
    }
    AudioProcessingRequest empty = request({});
    const std::string id = process_audio_files(app_, empty);
    // Default metadata is stored as an empty string. A NULL would come back as nullopt and fail
    // this comparison.
    EXPECT_EQ(column(id, "case_metadata"), "");
}

TEST_F(audio_import, CopiesTheFirstFileIntoTheLibrary) {
    const std::string source = (fixtures() / "tone.mp3").string();
    // Two files are passed, but the folder listing below must show only the first one copied.
    const std::string id = process_audio_files(app_, request({source, (fixtures() / "mono.wav").string()}, false, true));
    // The jobs write the analysis and the duration into the row, so those columns can be read only
    // after the jobs have ended.
    manager_.wait_idle();
    const fs::path copy = data_dir() / id / "source" / "tone.mp3";
    EXPECT_EQ(column(id, "file_url"), copy.string());
    EXPECT_EQ(column(id, "source_file_path"), copy.string());
    EXPECT_EQ(entries(copy.parent_path()), std::vector<std::string>{"tone.mp3"});
    // cmp exits with 0 only when the two files are equal byte for byte.
    EXPECT_EQ(std::system(("cmp -s '" + source + "' '" + copy.string() + "'").c_str()), 0);
    EXPECT_EQ(column(id, "filename"), "tone.mp3");

    // The jobs worked on the copy: the probe is stored compact and key-ordered.
    EXPECT_TRUE(column(id, "audio_analysis").value_or("").starts_with(R"({"format":{"bit_rate":")"))
        << column(id, "audio_analysis").value_or("NULL");
    for (const auto& job : jobs_of(id)) EXPECT_EQ(jobs::job_status_name(job.status), "done") << job.id;
    // The probed length is the row's duration from the start.
    const double probed = std::stod(column(id, "CAST(duration AS TEXT)").value_or("0"));
    // A NULL duration was turned into 0 above, so it fails here as a plain comparison instead of
    // making stod throw.
    EXPECT_GT(probed, 0.5) << column(id, "CAST(duration AS TEXT)").value_or("NULL");
    EXPECT_NE(column(id, "audio_analysis").value_or("").find(R"("duration":")"), std::string::npos);
}

TEST_F(audio_import, AFailedCopyLeavesNoPartialFile) {
    // A folder opens for reading but fails at the first read: the copy must not stay behind.
    const fs::path folder = tmp() / "notafile.mp3";
    fs::create_directories(folder);
    EXPECT_EQ(error_of([&] { process_audio_files(app_, request({folder.string()}, false, true)); }),
              "Failed to copy source audio into library: Is a directory (os error 21)");
    // The row exists without paths, and nothing is queued.
    for (const auto& name : entries(data_dir())) {
        // The import threw before it could return an id, so the ids are taken from the folder
        // names under the data directory.
        EXPECT_EQ(entries(data_dir() / name / "source"), std::vector<std::string>{}) << name;
        EXPECT_EQ(column(name, "file_url"), std::nullopt);
        EXPECT_TRUE(manager_.list_for_transcript(name).empty());
    }
}

TEST_F(audio_import, AProbeFailureLeavesTheAnalysisAlone) {
    const fs::path text = tmp() / "notes.mp3";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the import starts.
    std::ofstream(text) << "not audio";
    const std::string id = process_audio_files(app_, request({text.string()}));
    manager_.wait_idle();
    auto jobs = jobs_of(id);
    ASSERT_FALSE(jobs.empty());
    // jobs_of returns the jobs in queue order and the probe is queued first, so the front job is
    // the ffprobe one.
    EXPECT_EQ(jobs.front().status, jobs::JobStatus::Failed);
    EXPECT_EQ(jobs.front().payload.at("stage"), "ffprobe");
    // ffprobe's own complaint about the file, unchanged.
    EXPECT_NE(jobs.front().payload.at("error").get<std::string>().find(text.string() + ": "), std::string::npos)
        << jobs.front().payload.dump();
    // A failed probe must leave both columns NULL, not empty or zero, so that an unknown length
    // can be told from a measured one.
    EXPECT_EQ(column(id, "audio_analysis"), std::nullopt);
    EXPECT_EQ(column(id, "CAST(duration AS TEXT)"), std::nullopt);
}

}  // namespace
}  // namespace qeb::audio::test
