// Package import against damaged and hostile packages, and the rules by which the payload becomes
// columns. Every failure must say what went wrong and write nothing outside the extraction folder.

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "bridge/app_context.hpp"
#include "core/error.hpp"
#include "packages/import.hpp"
#include "packages/package_format.hpp"
#include "packages/package_test_support.hpp"
#include "packages/zip_reader.hpp"
#include "packages/zip_writer.hpp"

namespace qeb::packages {
namespace {

using namespace qeb::packages::testing;
using json = nlohmann::json;

// A package written by the real writer with arbitrary entries (documents included as text).
void write_package(const std::filesystem::path& out, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Truncation matters because a test may write the same path again, and bytes left from a
    // longer package would follow the new archive.
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A fatal assertion returns from the function it stands in, so this helper has to be void. The
    // caller is not stopped by it and carries on to the import.
    ASSERT_GE(fd, 0);
    // The descriptor is opened and closed here; the writer only works on it.
    ZipWriter z = ZipWriter::to_fd(fd, std::chrono::system_clock::now());
    for (const auto& [name, data] : entries) {
        // Names go to the writer as they stand, which lets tests produce doubled, absolute and
        // parent-relative entry names.
        z.start_entry(name);
        z.write(data.data(), data.size());
    }
    // The archive has to be finished while the descriptor is still open, so this comes before the
    // descriptor is closed.
    z.close();
    ::close(fd);
}

// Builds the manifest with the real serializer, so a test varies only the listed assets and the
// primary path, which stays unset unless given. Kind, version and date are valid constants; cases
// that need a wrong kind or version build their own manifest.
std::string manifest_for(const std::vector<QebPackageAsset>& assets, std::optional<std::string> primary = {}) {
    QebPackageManifest m{std::string(kPackageKind), 1, "2024-05-01T12:00:00+00:00", std::move(primary), assets};
    return write_manifest(m);
}

// Gives each test one package path, d/p.qeb, and the folder its import unpacks to,
// d/.p_qeb_assets. Keeping both under d/ lets a test wipe that folder between cases and compare
// everything around the extraction folder before and after an import.
class HostileImport : public PackageRootTest {
protected:
    void SetUp() override {
        PackageRootTest::SetUp();
        dir_ = root_ / "d";
        std::filesystem::create_directories(dir_);
        // The sample lies outside d/, so wiping that folder or listing it does not involve this
        // file. Its bytes are kept in memory as content for audio entries.
        make_wav(root_ / "tone.wav", 0.3, 440);
        tone_ = read_file(root_ / "tone.wav");
    }
    std::filesystem::path pkg() const { return dir_ / "p.qeb"; }
    std::filesystem::path assets() const { return dir_ / ".p_qeb_assets"; }
    // Goes through the command layer, so a failure comes back as ERROR text and not as an
    // exception.
    std::string import() const { return invoke("open_transcript_from_qeb_package", {{"qebPath", pkg().string()}}); }

    // Everything under d/ except the extraction folder's own files.
    std::vector<std::string> outside() const {
        std::vector<std::string> out;
        // Only the exact folder name and paths beneath it are left out. A file with a merely
        // similar name, such as .p_qeb_assets2, would still count as written outside.
        for (const auto& p : tree(dir_))
            if (p != ".p_qeb_assets" && p.rfind(".p_qeb_assets/", 0) != 0) out.push_back(p);
        return out;
    }

    std::filesystem::path dir_;
    std::string tone_;
};

TEST_F(HostileImport, EachBadPackageFailsClearlyAndWritesNothingOutside) {
    const std::string payload = R"({"audioPath":"/exporting/a.wav"})";
    // This is a well-formed listing for one recording. The cases that use it damage the archive
    // entry it points to, so the fault lies in the entry and not in the manifest.
    const QebPackageAsset a{"/exporting/a.wav", "audio/000_a.wav", "a.wav"};
    struct Case {
        std::string label;
        std::function<void()> build;
        std::string expected;  // exact reply, or a prefix ending in '*'
        // Shows how far the import got: the archive and its two documents are checked before the
        // extraction folder is created, and the assets after it.
        bool folder_made;
    };
    // Cases made with write_package have sound archives around bad or absent documents and assets.
    // craft_zip supplies what needs control over the archive itself: a link entry, a false size or
    // a flipped byte.
    const std::vector<Case> cases = {
        {"no file", [] {}, "ERROR: Failed to open .qeb package: No such file or directory (os error 2)", false},
        {"a legacy sidecar under the package name",
         [&] { write_file(pkg(), R"({"version":1,"words":[]})"); }, "ERROR: Invalid .qeb package: *", false},
        {"no manifest", [&] { write_package(pkg(), {{"transcript.json", "{}"}}); },
         "ERROR: manifest.json missing in package: specified file not found in archive", false},
        {"manifest is not JSON",
         [&] { write_package(pkg(), {{"manifest.json", "{\"kind\":"}, {"transcript.json", "{}"}}); },
         "ERROR: Invalid manifest.json: EOF while parsing a value at line 1 column 8", false},
        {"manifest is not UTF-8",
         [&] { write_package(pkg(), {{"manifest.json", "{\"kind\":\"\xff\"}"}, {"transcript.json", "{}"}}); },
         "ERROR: Failed to read manifest.json: stream did not contain valid UTF-8", false},
        {"transcript is missing", [&] { write_package(pkg(), {{"manifest.json", manifest_for({})}}); },
         "ERROR: transcript.json missing in package: specified file not found in archive", false},
        {"listed asset absent",
         [&] {
             // Both documents are valid, so the missing entry is noticed only when the asset is
             // looked up, by which time the folder exists.
             write_package(pkg(), {{"manifest.json", manifest_for({{"/x.mp3", "audio/000_x.mp3", "x.mp3"}})},
                                   {"transcript.json", payload}});
         },
         "ERROR: Package asset missing (audio/000_x.mp3): specified file not found in archive", true},
        {"symbolic link entry",
         [&] {
             // The text of a link entry is its target. Unpacking it as a link would put a path out
             // of the folder in place of audio, so the entry type alone has to be enough to refuse
             // it.
             craft_zip(pkg(), json::array({{{"name", "audio/000_a.wav"}, {"text", "/etc/passwd"}, {"symlink", true}},
                                           {{"name", "manifest.json"}, {"text", manifest_for({a})}},
                                           {{"name", "transcript.json"}, {"text", payload}}}));
         },
         "ERROR: Failed to read package asset: entry is not a regular file", true},
        {"entry declaring 10 GB",
         [&] {
             // The data is four bytes and only the declared size is false. The refusal quotes the
             // declared number, so the entry is turned down before that much output is expected or
             // reserved.
             craft_zip(pkg(), json::array({{{"name", "audio/000_a.wav"}, {"text", "tiny"}, {"declared_size", 10000000000ull}},
                                           {{"name", "manifest.json"}, {"text", manifest_for({a})}},
                                           {{"name", "transcript.json"}, {"text", payload}}}));
         },
         "ERROR: Failed to read package asset: entry audio/000_a.wav declares 10000000000 bytes, more than a package "
         "entry can hold",
         true},
        {"damaged audio data",
         [&] {
             // Method 0 stores the bytes uncompressed, so the flipped byte unpacks without
             // complaint and only the checksum can reveal it. In compressed data the decompressor
             // might fail first with another message.
             craft_zip(pkg(), json::array({{{"name", "audio/000_a.wav"}, {"text", "some audio bytes"}, {"method", 0},
                                            {"flip_byte", 3}},
                                           {{"name", "manifest.json"}, {"text", manifest_for({a})}},
                                           {{"name", "transcript.json"}, {"text", payload}}}));
         },
         "ERROR: Failed to read package asset: Invalid checksum", true},
        {"empty file name",
         [&] {
             // An empty name joined to the extraction folder gives the folder itself, so creating
             // the file fails with the error for a directory.
             write_package(pkg(), {{"audio/000_", tone_},
                                   {"manifest.json", manifest_for({{"/x", "audio/000_", ""}})},
                                   {"transcript.json", payload}});
         },
         "ERROR: Failed to create extracted asset: Is a directory (os error 21)", true},
        {"no audio at all", [&] { write_package(pkg(), {{"manifest.json", manifest_for({})}, {"transcript.json", "{}"}}); },
         "ERROR: No extracted audio found in package", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The wipe comes before the build because the package is written into this folder. It also
        // keeps one case's extraction folder from affecting the next case's check that none was
        // made.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        c.build();
        // Taken after the build so that the package itself belongs to the expected listing. In the
        // case without a file the listing is simply empty.
        const auto before = outside();
        const std::string reply = import();
        if (c.expected.back() == '*') {
            // Searching backwards from position 0 can match only at the start, so the result is 0
            // for a matching prefix and npos otherwise. The asterisk is cut off first.
            EXPECT_EQ(reply.rfind(c.expected.substr(0, c.expected.size() - 1), 0), 0u) << reply;
        } else {
            EXPECT_EQ(reply, c.expected);
        }
        EXPECT_EQ(outside(), before);
        EXPECT_EQ(std::filesystem::exists(assets()), c.folder_made);
        if (std::filesystem::exists(assets())) {
            EXPECT_EQ(tree(assets()), std::vector<std::string>{});  // no leftover temporary files
        }
        // These failures must leave no transcript row. A failure in the later peaks step is
        // different: there the row stays.
        EXPECT_EQ(trim_newline(sql("select count(*) from simple_transcripts")), "0");
    }
}

// A package whose transcript.json is `head`, then `unit` repeated `count` times, then `tail`,
// streamed into the archive (it compresses to almost nothing).
void write_repeating_payload(const std::filesystem::path& out, const std::string& manifest, const std::string& head,
                             const std::string& unit, std::size_t count, const std::string& tail) {
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ZipWriter z = ZipWriter::to_fd(fd, std::chrono::system_clock::now());
    z.start_entry("manifest.json");
    z.write(manifest.data(), manifest.size());
    z.start_entry("transcript.json");
    z.write(head.data(), head.size());
    // Units are gathered into blocks of 65536, so a payload of 125,000,000 units takes 1,908
    // writes and never exists in memory as a whole.
    std::string block;
    for (std::size_t i = 0; i < 65536; ++i) block += unit;
    for (std::size_t done = 0; done < count; done += 65536) {
        // The last block is cut to what remains: after 1,907 full blocks of the 125,000,000 units,
        // 22,848 are left.
        const std::size_t n = std::min<std::size_t>(65536, count - done);
        z.write(block.data(), n * unit.size());
    }
    z.write(tail.data(), tail.size());
    z.close();
    ::close(fd);
}

TEST_F(HostileImport, BombsAndDoubledEntriesAreRefusedBeforeTheyCostMemoryOrDisk) {
    const std::string payload = R"({"audioPath":"/exporting/a.wav"})";
    const QebPackageAsset a{"/exporting/a.wav", "audio/000_a.wav", "a.wav"};
    // Each of these two manifests is wrong in one field only, and both list the same valid asset,
    // so the reply can come only from that field.
    QebPackageManifest other_kind{"other-kind", 1, "t", {}, {a}};
    QebPackageManifest negative{std::string(kPackageKind), -1, "t", {}, {a}};
    struct Case {
        std::string label;
        std::function<void()> build;
        std::string expected;
        bool folder_made;
    };
    // The sizes are exact. The first payload has a head of 10 bytes, 125,000,000 units of 2 and a
    // tail of 3, which is the 250000013 in the reply. The second has 10 bytes, 20,000,000 units of
    // 3 and a tail of 4, or 60,000,014. That is below the cap of 67108864, so it passes the size
    // check and has to be stopped by the memory its values would need.
    const std::vector<Case> cases = {
        {"manifest twice",
         [&] {
             // The two manifests disagree, one listing the recording and the other nothing.
             // Whichever one a reader picked, another reader could see a different package, so a
             // doubled name is refused instead of being resolved.
             write_package(pkg(), {{"audio/000_a.wav", tone_}, {"manifest.json", manifest_for({a})},
                                   {"manifest.json", manifest_for({})}, {"transcript.json", payload}});
         },
         "ERROR: Invalid .qeb package: manifest.json appears 2 times", false},
        {"transcript twice",
         [&] {
             write_package(pkg(), {{"audio/000_a.wav", tone_}, {"manifest.json", manifest_for({a})},
                                   {"transcript.json", payload}, {"transcript.json", "{}"}});
         },
         "ERROR: Invalid .qeb package: transcript.json appears 2 times", false},
        {"another kind",
         [&] {
             write_package(pkg(), {{"audio/000_a.wav", tone_}, {"manifest.json", write_manifest(other_kind)},
                                   {"transcript.json", payload}});
         },
         "ERROR: Invalid manifest.json: unknown package kind `other-kind`, expected `qeb-package`", false},
        {"negative version",
         [&] {
             write_package(pkg(), {{"audio/000_a.wav", tone_}, {"manifest.json", write_manifest(negative)},
                                   {"transcript.json", payload}});
         },
         "ERROR: Invalid manifest.json: invalid value: integer `-1`, expected a package version of 0 or more", false},
        // 250 MB of numbers in a package of a few hundred kilobytes: refused by its size.
        {"a 250 MB payload",
         [&] { write_repeating_payload(pkg(), manifest_for({}), R"({"words":[)", "0,", 125'000'000, "0]}"); },
         "ERROR: Failed to read transcript.json: entry declares 250000013 bytes, more than the 67108864 allowed",
         false},
        // Under the size cap, but millions of empty objects would take gigabytes once read.
        {"many tiny values",
         [&] { write_repeating_payload(pkg(), manifest_for({}), R"({"words":[)", "{},", 20'000'000, "{}]}"); },
         "ERROR: Invalid transcript.json: it holds too many values to read within 384 MB of memory", false},
        // Entries whose declared sizes add up to far more than the package could hold.
        {"audio declaring more than the package can unpack to",
         [&] {
             // The limit applies to the assets together: two entries declaring 200000000 bytes
             // each are reported as 400000000, although each holds four bytes. The asterisk leaves
             // the allowed amount at the end of the message open.
             craft_zip(pkg(), json::array({{{"name", "audio/000_a.wav"}, {"text", "tiny"}, {"declared_size", 200000000}},
                                           {{"name", "audio/001_b.wav"}, {"text", "tiny"}, {"declared_size", 200000000}},
                                           {{"name", "manifest.json"},
                                            {"text", manifest_for({a, {"/exporting/b.wav", "audio/001_b.wav", "b.wav"}})}},
                                           {{"name", "transcript.json"}, {"text", payload}}}));
         },
         "ERROR: Failed to write extracted asset: the package's audio would unpack to 400000000 bytes or more, more "
         "than the *",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        c.build();
        const std::string reply = import();
        if (c.expected.back() == '*') {
            EXPECT_EQ(reply.rfind(c.expected.substr(0, c.expected.size() - 1), 0), 0u) << reply;
        } else {
            EXPECT_EQ(reply, c.expected);
        }
        EXPECT_EQ(std::filesystem::exists(assets()), c.folder_made);
        if (std::filesystem::exists(assets())) EXPECT_EQ(tree(assets()), std::vector<std::string>{});
        EXPECT_EQ(trim_newline(sql("select count(*) from simple_transcripts")), "0");
    }
    // The import (a child process) never came near the memory those documents would take.
    rusage usage{};
    // RUSAGE_CHILDREN gives the largest resident size among the child processes already waited
    // for, in kilobytes on Linux, so 512 * 1024 is 512 MB. That leaves some room above the 384 MB
    // named in the reply. Any child this process has run counts, not only the imports of this
    // test.
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 512 * 1024) << "peak kB of a child";
}

TEST_F(HostileImport, AnEntryListedManyTimesIsWrittenOnce) {
    std::vector<QebPackageAsset> listing;
    json channel_paths = json::array();
    // The 300 listings have different original paths and file names but share one archive entry.
    // Unpacking once per listing would let a small package fill the disk with copies.
    for (int i = 0; i < 300; ++i) {
        const std::string original = "/exporting/ch" + std::to_string(i) + ".wav";
        listing.push_back({original, "audio/000_a.wav", "ch" + std::to_string(i) + ".wav"});
        channel_paths.push_back(original);
    }
    write_package(pkg(), {{"audio/000_a.wav", tone_},
                          {"manifest.json", manifest_for(listing, "/exporting/ch0.wav")},
                          {"transcript.json", json{{"audioPath", "/exporting/ch0.wav"},
                                                   {"channelFiles", {{"channelPaths", channel_paths}}}}.dump()}});
    const std::string reply = import();
    ASSERT_EQ(reply.rfind("ERROR", 0), std::string::npos) << reply;
    // The first listing gives the file its name, and the later ones are pointed at that file
    // instead of getting copies named after themselves.
    EXPECT_EQ(tree(assets()), std::vector<std::string>{"ch0.wav"});
    EXPECT_EQ(read_file(assets() / "ch0.wav"), tone_);
    const json stored = json::parse(trim_newline(sql("select channel_files from simple_transcripts")));
    ASSERT_EQ(stored["channelPaths"].size(), 300u);
    // Writing the file once must not lose the other listings: each of the 300 original paths still
    // has to be translated, all to the same file.
    for (const auto& p : stored["channelPaths"]) EXPECT_EQ(p, (assets() / "ch0.wav").string());
}

TEST_F(HostileImport, NamesFromThePackageNeverLeaveTheExtractionFolder) {
    // The process id keeps the name apart from other runs, so a file found there later could only
    // come from this import.
    const std::string abs_name = "/tmp/qeb-never-" + std::to_string(::getpid()) + ".wav";
    const std::string secret = "file outside, must stay";
    write_file(root_ / "outside.wav", secret);
    // The extraction folder is prepared before the import, with a link occupying the name one of
    // the assets will ask for.
    std::filesystem::create_directories(assets());
    std::filesystem::create_symlink(root_ / "outside.wav", assets() / "planted.wav");
    // Both the entry names and the listed file names try to climb out of the folder. Only the last
    // component of the file name is used, so ../../up.wav becomes up.wav and sub/planted.wav
    // becomes planted.wav. The added 1 and 2 make the three contents differ, so each file can be
    // recognised and none passes for a duplicate.
    write_package(pkg(), {{"../up.wav", tone_},
                          {"/abs.wav", tone_ + "1"},
                          {"audio/002_planted.wav", tone_ + "2"},
                          {"manifest.json", manifest_for({{"/e/up.wav", "../up.wav", "../../up.wav"},
                                                          {"/e/abs.wav", "/abs.wav", abs_name},
                                                          {"/e/planted.wav", "audio/002_planted.wav", "sub/planted.wav"}},
                                                         "/e/up.wav")},
                          {"transcript.json", R"({"audioPath":"/e/up.wav","channelFiles":{"channelPaths":["/e/abs.wav","/e/planted.wav"]}})"}});
    const std::string reply = import();
    ASSERT_EQ(reply.rfind("ERROR", 0), std::string::npos) << reply;
    // The prefix /tmp/ is five characters long, so this leaves the bare file name.
    const std::string abs_leaf = abs_name.substr(5);
    EXPECT_EQ(tree(assets()), (std::vector<std::string>{"planted.wav", "planted_1.wav", abs_leaf, "up.wav"}));
    // These are the places the names would reach if used as given: the absolute path itself, d/
    // for one step up from the extraction folder, and the root for two steps.
    EXPECT_FALSE(std::filesystem::exists(abs_name));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "up.wav"));
    EXPECT_FALSE(std::filesystem::exists(root_ / "up.wav"));
    // The planted link is neither followed nor replaced.
    EXPECT_TRUE(std::filesystem::is_symlink(assets() / "planted.wav"));
    EXPECT_EQ(read_file(root_ / "outside.wav"), secret);
    // The link counts as a taken name, so the audio moves on to the next number.
    EXPECT_EQ(read_file(assets() / "planted_1.wav"), tone_ + "2");
    EXPECT_EQ(json::parse(trim_newline(sql("select channel_files from simple_transcripts")))["channelPaths"],
              json({(assets() / abs_leaf).string(), (assets() / "planted_1.wav").string()}));
    EXPECT_EQ(trim_newline(sql("select source_file_path from simple_transcripts")), (assets() / "up.wav").string());

    // An extraction folder that is a link to elsewhere is refused.
    std::filesystem::create_directories(root_ / "elsewhere");
    // The extraction folder follows the package's name and place, so once moved the package would
    // unpack to .q_qeb_assets in the root, where the link is put before the import.
    std::filesystem::rename(pkg(), root_ / "q.qeb");
    std::filesystem::create_directory_symlink(root_ / "elsewhere", root_ / ".q_qeb_assets");
    EXPECT_EQ(invoke("open_transcript_from_qeb_package", {{"qebPath", (root_ / "q.qeb").string()}}),
              "ERROR: Failed to create assets folder: Not a directory (os error 20)");
    EXPECT_EQ(tree(root_ / "elsewhere"), std::vector<std::string>{});
}

TEST_F(HostileImport, PayloadValuesBecomeColumnsByTheImportRules) {
    const QebPackageAsset a{"/e/a.wav", "audio/000_a.wav", "a.wav"};
    struct Case {
        std::string payload;
        std::string expected_row;  // full_text|raw_json|status|reviewer_status|paragraphs_json|case_metadata|channel_peaks_json
        // An empty value means the import must succeed; otherwise the text is compared with the
        // entire reply.
        std::string reply_prefix;
    };
    // In the first case full_text joins only the entries whose word is a string, giving "Good
    // morning", while raw_json keeps all four items. A missing status becomes COMPLETED, but in
    // the second case an empty one stays empty. Missing words are stored as an empty list, and
    // empty paragraphs, empty channel peaks or peaks given as a list leave their columns blank.
    // The third case lists three minimums for four bins and fails after the row is stored.
    const Case cases[] = {
        {R"({"audioPath":"/e/a.wav","words":[{"word":"Good"},{"word":7},"x",{"word":"morning","start":1}],)"
         R"("paragraphs":[],"caseMetadata":{"judge":"J","defendant":"D"},"channelPeaks":{}})",
         R"(Good morning|[{"word":"Good"},{"word":7},"x",{"start":1,"word":"morning"}]|COMPLETED|||{"defendant":"D","judge":"J"}|)",
         ""},
        {R"({"audioPath":"/e/a.wav","status":"","reviewerStatus":"R","paragraphs":[{"p":1}],"channelPeaks":[1]})",
         R"(|[]||R|[{"p":1}]||)", ""},
        {R"({"audioPath":"/e/a.wav","status":"DONE","waveformPeaks":{"bins":4,"duration":1.0,"min":[0,0,0],"max":[1,1,1,1]}})",
         R"(|[]|DONE||||)", "ERROR: Peaks length mismatch: bins 4 min 3 max 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // The query below has no condition, so it relies on the table holding only this case's
        // row.
        sql_script("DELETE FROM simple_transcripts;");
        write_package(pkg(), {{"audio/000_a.wav", tone_}, {"manifest.json", manifest_for({a}, "/e/a.wav")},
                              {"transcript.json", c.payload}});
        const std::string reply = import();
        if (c.reply_prefix.empty()) EXPECT_EQ(reply.rfind("ERROR", 0), std::string::npos) << reply;
        else EXPECT_EQ(reply, c.reply_prefix);
        // The row stays even when a later step failed.
        EXPECT_EQ(trim_newline(sql("select full_text, raw_json, status, ifnull(reviewer_status, ''), "
                                   "ifnull(paragraphs_json, ''), ifnull(case_metadata, ''), "
                                   "ifnull(channel_peaks_json, '') from simple_transcripts")),
                  c.expected_row);
    }
}

// The descriptors this process has open.
std::size_t open_descriptors() {
    // The iterator has a descriptor of its own open while it counts, and that one is included. The
    // number is therefore useful only for comparison with another call.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A lower limit on open files for the processes started while it lives.
class FileLimit {
public:
    // Only the soft limit changes, and child processes inherit it. The value is capped at the hard
    // limit, because a higher soft limit would be refused and the old one would stay in force.
    explicit FileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = std::min(soft, saved_.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    // The hard limit was never lowered, so the process may raise its soft limit back without
    // special rights.
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

// Thousands of entries unpacking to one name: each takes the next number after a single probe
// (comparing each with every earlier file took minutes), one file is open at a time, and
// importing the same package again reuses every file instead of writing new ones.
TEST_F(HostileImport, ThousandsOfFilesOfOneNameUnpackOnceEachWithFewFilesOpen) {
    constexpr int kCount = 3000;
    std::vector<QebPackageAsset> listing;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < kCount; ++i) {
        char entry[32];
        // Four digits give 0000 to 2999, so the entry names are all distinct while each listing
        // asks for the same file name, a.wav.
        std::snprintf(entry, sizeof entry, "audio/%04d_a.wav", i);
        listing.push_back({"/e/" + std::to_string(i) + "/a.wav", entry, "a.wav"});
        // All of one size, so only their bytes tell them apart.
        char data[32];
        std::snprintf(data, sizeof data, "audio bytes %08d", i);
        entries.emplace_back(entry, data);
    }
    // The documents are added after the audio, so position i in the list is still recording i. The
    // content check below depends on that.
    entries.emplace_back("manifest.json", manifest_for(listing, "/e/0/a.wav"));
    entries.emplace_back("transcript.json", R"({"audioPath":"/e/0/a.wav"})");
    write_package(pkg(), entries);

    // The first entry keeps the plain name and entry i gets the suffix i, so entry 1 becomes
    // a_1.wav and entry 2999 becomes a_2999.wav.
    const auto expected_name = [](int i) { return i == 0 ? std::string("a.wav") : "a_" + std::to_string(i) + ".wav"; };
    std::vector<std::string> expected;
    for (int i = 0; i < kCount; ++i) expected.push_back(expected_name(i));
    // The folder listing is compared in text order, where a_10.wav comes before a_2.wav, so the
    // names made in number order have to be sorted.
    std::sort(expected.begin(), expected.end());
    // Both rounds expect the same listing. In the second, each name is already taken by a file
    // with the same bytes and must be reused, not numbered further.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first import" : "same package again");
        std::string reply;
        {
            // With 64 descriptors, an import that kept all 3000 outputs open would fail. The inner
            // block ends the limit before the checks, which then run under the usual one.
            const FileLimit limit(64);
            reply = import();
        }
        ASSERT_EQ(reply.rfind("ERROR", 0), std::string::npos) << reply;
        EXPECT_EQ(tree(assets()), expected);
        // The first two, one from the middle and the last are enough to show that the numbers
        // follow the order of the entries.
        for (int i : {0, 1, 1234, kCount - 1})
            EXPECT_EQ(read_file(assets() / expected_name(i)), entries[static_cast<std::size_t>(i)].second);
    }
    // Reusing the files does not merge the transcripts: each of the two imports adds a row.
    EXPECT_EQ(trim_newline(sql("select count(*) from simple_transcripts")), "2");
}

TEST_F(HostileImport, APackageOfMoreEntriesThanAnyPackageHasIsRefusedWithoutLeakingFiles) {
    std::vector<std::pair<std::string, std::string>> entries;
    entries.emplace_back("manifest.json", manifest_for({}));
    entries.emplace_back("transcript.json", "{}");
    // With the two documents this makes 20,002 entries, twice the allowed number. The audio
    // entries also share one name, but the reply must be about their count.
    for (int i = 0; i < 20000; ++i) entries.emplace_back("a.wav", "x");
    write_package(pkg(), entries);

    // The import is called directly in this process and not as a command, because descriptors
    // leaked in a child process could not be counted from here.
    bridge::AppContext app;
    // Counted once the context exists, so whatever it opened for itself is not taken for a leak.
    const std::size_t before = open_descriptors();
    try {
        open_transcript_from_qeb_package(app, pkg().string());
        ADD_FAILURE() << "imported";
    } catch (const Error& e) {
        // The exception holds the bare message; the ERROR prefix seen in the other tests belongs
        // to command replies.
        EXPECT_STREQ(e.what(), "Invalid .qeb package: it holds more than 10000 entries, more than any package has");
    }
    EXPECT_EQ(open_descriptors(), before);
    // The count is checked before anything is unpacked, so there must not even be an empty
    // extraction folder.
    EXPECT_FALSE(std::filesystem::exists(assets()));
}

}  // namespace
}  // namespace qeb::packages
