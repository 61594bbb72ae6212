// Package export and import end to end through the command table: a transcript exported on one
// project root is imported on another, and the export's failure and naming rules.

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "packages/package_test_support.hpp"
#include "store/audio_chunks.hpp"
#include "waveform/peaks_store.hpp"

namespace qeb::packages {
namespace {

using namespace qeb::packages::testing;
using json = nlohmann::json;

// Exports transcripts to packages and imports them again, using SQL queries and outside tools as
// witnesses. The fixture seeds one transcript, t1, whose row, chunk and peaks refer to generated
// WAV files, after the base fixture has been set up. Each test then exports a row through a
// scripted save dialog and inspects the package, the folder around it or the imported row. Because
// import unpacks audio beside the package, much of the checking is about stored paths being
// rewritten to the unpacked copies.
class ExportImport : public PackageRootTest {
protected:
    void SetUp() override {
        PackageRootTest::SetUp();
        rec_ = root_ / "rec";
        std::filesystem::create_directories(rec_ / "left");
        std::filesystem::create_directories(rec_ / "right");
        // The recordings differ in pitch, so two files swapped on the way would fail the byte
        // comparison even when they have the same length.
        make_wav(rec_ / "hearing.wav", 1.0, 440);
        make_wav(rec_ / "left" / "ch1.wav", 0.5, 300);
        make_wav(rec_ / "right" / "ch1.wav", 0.5, 600);  // same name, other folder, other bytes
        make_wav(rec_ / "chunk_000.wav", 0.5, 800);
        insert_transcript("t1", "2024-05-01T10:00:00+00:00", "Hearing 12.05.mp3");
        const std::string left = (rec_ / "left" / "ch1.wav").string();
        const std::string right = (rec_ / "right" / "ch1.wav").string();
        // The list holds a number and a path with no file behind it on purpose. Neither can become
        // an asset, yet both must come through the round trip unchanged and in their places.
        const json channel_files = {{"channelPaths", {left, 3, right, "/elsewhere/gone.wav"}},
                                    {"allMixPath", "/exporting/mix.wav"}};
        // The JSON is placed inside single-quoted SQL literals, so none of these values may
        // contain a single quote. Keys out of alphabetical order and the number 1.00 are there to
        // show what parsing and rewriting do to them.
        sql_script("UPDATE simple_transcripts SET source_file_path = '" + (rec_ / "hearing.wav").string() +
                   "', file_url = '" + (rec_ / "hearing.wav").string() +
                   "', status = 'REVIEWED', reviewer_status = 'APPROVED', progress_percent = 42.5, duration = 1.0, "
                   "raw_json = '[{\"start\":0.5,\"end\":1.00,\"word\":\"Grüße\"},{\"start\":1,\"end\":2,\"word\":\"all\"}]', "
                   "paragraphs_json = '[{\"speaker\":\"A\",\"text\":\"Grüße all\"}]', "
                   "case_metadata = '{\"judge\":\"J\",\"defendant\":\"D\"}', "
                   "channel_files = '" + channel_files.dump() + "', "
                   "channel_peaks_json = '{\"0\":{\"bins\":2}}', "
                   "checkpoints_json = '[]', scheduled_start_at = '2024-05-01T09:00:00+00:00' WHERE id = 't1';");
        // The chunk has its own file but names the main recording as its source, so export meets
        // hearing.wav again here and must not pack it twice.
        store::save_audio_chunks(
            "t1", {{0, 0, (rec_ / "chunk_000.wav").string(), 0.0, 0.5, 0.5, (rec_ / "hearing.wav").string()}});
        // Four bins go with four minimums and four maximums; the import rejects lists whose
        // lengths do not agree with the bin count.
        waveform::save_waveform_peaks("t1", 4, 1.0, "[-0.5,-0.25,0.0,-1.0]", "[0.5,0.25,0.1,1.0]");
    }

    std::filesystem::path rec_;
};

TEST_F(ExportImport, AnExportImportedOnAnotherRootGivesTheSameTranscriptAndAudio) {
    std::filesystem::create_directory(root_ / "out");
    // The dialog's answer has no extension. The package is written as notes.qeb, and the reply
    // must name that file and not the name as chosen.
    const DialogRun run = invoke_with_dialog("export_transcript_to_qeb_package", {{"transcriptId", "t1"}},
                                             (root_ / "out" / "notes").string());
    const std::filesystem::path pkg = root_ / "out" / "notes.qeb";
    ASSERT_EQ(run.reply, json(pkg.string()).dump());
    ASSERT_EQ(run.dialogs.size(), 1u);
    // Only the final extension is replaced, so the dot inside 12.05 survives: Hearing 12.05.mp3
    // becomes Hearing 12.05.qeb.
    EXPECT_EQ(run.dialogs[0]["suggested"], "Hearing 12.05.qeb");
    EXPECT_EQ(run.dialogs[0]["filters"], json::parse(R"([{"name":"QEB package","extensions":["qeb"]}])"));
    EXPECT_EQ(run.dialogs[0]["start"], rec_.string());
    EXPECT_EQ(run.dialogs[0]["title"], "");

    // Outside tools accept the package.
    for (const std::vector<std::string>& check :
         {std::vector<std::string>{"unzip", "-t", pkg.string()},
          std::vector<std::string>{python3(), "-m", "zipfile", "-t", pkg.string()},
          std::vector<std::string>{"7z", "t", pkg.string()}}) {
        if (!have_tool(check[0])) continue;
        EXPECT_EQ(run_process(check).exit_code, 0) << check[0];
    }
    // Besides listing the entries, the script parses both JSON documents, so malformed JSON in
    // either one shows as a nonzero exit code.
    const ProcessResult listing = run_process(
        {python3(), "-c",
         "import json,sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); print(json.dumps([i.filename for i in z.infolist()]));"
         "[json.loads(z.read(n)) for n in ('manifest.json','transcript.json')]",
         pkg.string()});
    ASSERT_EQ(listing.exit_code, 0) << listing.err;
    // Assets are numbered from 000 in the order main audio, channels, chunks, and the number keeps
    // the two ch1.wav entries apart. hearing.wav is packed once although the source path, the file
    // URL and the chunk all name it. The number 3 and the path without a file get no entry, and
    // the two documents come last.
    EXPECT_EQ(json::parse(listing.out),
              json::parse(R"(["audio/000_hearing.wav","audio/001_ch1.wav","audio/002_ch1.wav",
                              "audio/003_chunk_000.wav","manifest.json","transcript.json"])"));

    // A second project root, as on another computer; the package is moved there.
    const std::filesystem::path other = root_ / "other";
    std::filesystem::create_directories(other / "prisma");
    std::filesystem::create_directories(other / "incoming");
    std::ofstream(other / "package.json") << "{}";
    std::ofstream(other / "pnpm-workspace.yaml") << "packages: []";
    const std::filesystem::path moved = other / "incoming" / "notes.qeb";
    // The original recordings still exist on this machine, so it is the path comparisons below
    // that prove the imported row uses the unpacked copies.
    std::filesystem::copy_file(pkg, moved);
    const std::string reply = invoke("open_transcript_from_qeb_package", {{"qebPath", moved.string()}}, other);
    ASSERT_EQ(reply.rfind("ERROR", 0), std::string::npos) << reply;
    const std::string id = json::parse(reply).get<std::string>();

    // Import unpacks into a hidden folder beside the package, named from its stem: notes.qeb gives
    // .notes_qeb_assets.
    const std::filesystem::path assets = other / "incoming" / ".notes_qeb_assets";
    // Reads the second root's own database file, so a row written to the first root by mistake
    // would not be found here.
    const auto q = [&](const std::string& sql) {
        const ProcessResult r = run_process({"sqlite3", (other / "prisma" / "qeb.db").string(), sql});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return trim_newline(r.out);
    };
    // The sqlite3 tool joins columns with a vertical bar, and json_valid gives 1 for well-formed
    // text.
    EXPECT_EQ(q("select status, reviewer_status, progress_percent, json_valid(raw_json), full_text, "
                "rendered_text, scheduled_start_at, checkpoints_json from simple_transcripts where id = '" + id + "'"),
              "REVIEWED|APPROVED|42.5|1|Grüße all|Grüße all|2024-05-01T09:00:00+00:00|[]");
    // The JSON has been parsed and written anew, so keys are now sorted and 1.00 has become 1.0,
    // while the integers 1 and 2 stay integers. This database holds a single row so far, so no
    // condition is needed.
    EXPECT_EQ(q("select raw_json, paragraphs_json, case_metadata from simple_transcripts"),
              R"([{"end":1.0,"start":0.5,"word":"Grüße"},{"end":2,"start":1,"word":"all"}]|)"
              R"([{"speaker":"A","text":"Grüße all"}]|{"defendant":"D","judge":"J"})");
    EXPECT_EQ(q("select word_count_initial, word_count_final from simple_transcripts"), "2|2");
    EXPECT_EQ(q("select source_file_path from simple_transcripts"), (assets / "hearing.wav").string());
    const json cf = json::parse(q("select channel_files from simple_transcripts"));
    // The second ch1.wav differs from the first, so it is unpacked as ch1_1.wav. The order of the
    // channels is kept, with 3 and the unresolvable path still in second and last place.
    EXPECT_EQ(cf["channelPaths"], json({(assets / "ch1.wav").string(), 3, (assets / "ch1_1.wav").string(),
                                        "/elsewhere/gone.wav"}));
    EXPECT_EQ(cf["allMixPath"], "/exporting/mix.wav");
    // The import restores the package's peaks; the peaks job it also starts may already have replaced them
    // with peaks decoded from the same audio. Either is right, nothing else is.
    const std::string peaks =
        q("select bins, duration, peaks_min, peaks_max from waveform_peaks where transcript_id = '" + id + "'");
    if (peaks != "4|1.0|[-0.5,-0.25,0.0,-1.0]|[0.5,0.25,0.1,1.0]") {
        // Recomputed peaks may have other values and another bin count, so only their form is
        // checked: at least one bin, a duration within 0.05 of the one-second recording, and valid
        // JSON on both sides.
        EXPECT_EQ(q("select count(*) from waveform_peaks where transcript_id = '" + id +
                    "' and bins > 0 and abs(duration - 1.0) < 0.05 and json_valid(peaks_min) and json_valid(peaks_max)"),
                  "1")
            << peaks;
    }
    EXPECT_EQ(q("select channel_peaks_json from simple_transcripts"), R"({"0":{"bins":2}})");
    // Both path columns of the chunk are rewritten, its own file as well as the recording it
    // belongs to.
    EXPECT_EQ(q("select filePath, sourceFile from audio_chunks"),
              (assets / "chunk_000.wav").string() + "|" + (assets / "hearing.wav").string());

    // The audio is byte for byte the original, and ffprobe reads it.
    const std::pair<std::filesystem::path, std::filesystem::path> same[] = {
        {rec_ / "hearing.wav", assets / "hearing.wav"},
        {rec_ / "left" / "ch1.wav", assets / "ch1.wav"},
        {rec_ / "right" / "ch1.wav", assets / "ch1_1.wav"},
        {rec_ / "chunk_000.wav", assets / "chunk_000.wav"},
    };
    // The pairs also show that the left and right channels kept their own audio when one of them
    // was renamed.
    for (const auto& [a, b] : same)
        EXPECT_EQ(run_process({"cmp", a.string(), b.string()}).exit_code, 0) << b;
    if (have_tool("ffprobe")) {
        EXPECT_EQ(run_process({"ffprobe", "-v", "error", (assets / "hearing.wav").string()}).exit_code, 0);
    }

    // Importing the same package again reuses the identical files and makes a second transcript.
    const std::string again = invoke("open_transcript_from_qeb_package", {{"qebPath", moved.string()}}, other);
    ASSERT_EQ(again.rfind("ERROR", 0), std::string::npos) << again;
    // The reply is the new transcript's id, so a different reply means a second row and not the
    // first one returned again.
    EXPECT_NE(again, reply);
    // If identical files were not recognised, numbered copies such as hearing_1.wav would appear
    // in this listing.
    EXPECT_EQ(tree(assets), (std::vector<std::string>{"ch1.wav", "ch1_1.wav", "chunk_000.wav", "hearing.wav"}));
}

TEST_F(ExportImport, FailuresComeBeforeTheDialogAndNeverLeaveAPartialPackage) {
    struct Case {
        std::string label;
        std::string setup_sql;
        std::string id;
        std::string expected;
        // A row that cannot be loaded or has no audio path fails before the user is asked for a
        // name. Trouble that shows only when the assets are read or written comes after the
        // dialog.
        bool dialog_shown;
    };
    insert_transcript("bare", "2024-05-01T10:00:00+00:00", "");
    insert_transcript("dir", "2024-05-01T10:00:00+00:00", "x.mp3");
    insert_transcript("huge", "2024-05-01T10:00:00+00:00", "x.mp3");
    // A folder with an audio name exists as a path and so gets as far as being read, where it
    // fails.
    std::filesystem::create_directory(rec_ / "folder.wav");
    write_file(rec_ / "huge.wav", "RIFF");
    // 5 GiB is more than the 4 GiB a ZIP entry can describe without the large-file extension. The
    // ull suffix keeps the shift in 64 bits, where the value fits.
    std::filesystem::resize_file(rec_ / "huge.wav", 5ull << 30);  // sparse: no disk use, never read
    const std::string folder = (rec_ / "folder.wav").string();
    const Case cases[] = {
        {"no row", "", "nope", "ERROR: Failed to load transcript: Query returned no rows", false},
        {"no audio at all", "", "bare", "ERROR: No source audio path found on transcript", false},
        {"a folder among the assets",
         "UPDATE simple_transcripts SET source_file_path = '" + (rec_ / "hearing.wav").string() +
             "', channel_files = '{\"channelPaths\":[\"" + folder + "\"]}' WHERE id = 'dir';",
         "dir", "ERROR: Failed to read asset " + folder + ": Is a directory (os error 21)", true},
        {"an asset past the entry size limit",
         "UPDATE simple_transcripts SET source_file_path = '" + (rec_ / "huge.wav").string() + "' WHERE id = 'huge';",
         "huge", "ERROR: Failed to write package bytes: Large file option has not been set", true},
    };
    std::filesystem::create_directory(root_ / "out");
    const auto target = root_ / "out" / "keep.qeb";
    // An earlier package already sits at the chosen name, so each failure must also leave its
    // bytes as they were.
    write_file(target, "previous package");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.setup_sql.empty()) sql_script(c.setup_sql);
        const DialogRun run =
            invoke_with_dialog("export_transcript_to_qeb_package", {{"transcriptId", c.id}}, target.string());
        EXPECT_EQ(run.reply, c.expected);
        EXPECT_EQ(run.dialogs.size(), c.dialog_shown ? 1u : 0u);
        EXPECT_EQ(read_file(target), "previous package");
        // Comparing the whole folder catches a temporary file left beside the target, which the
        // content check alone would not notice.
        EXPECT_EQ(tree(root_ / "out"), std::vector<std::string>{"keep.qeb"});
    }
}

// A save dialog can ask about replacing only the name it was given. When the extension rule turns
// that name into another one, an existing file there was never agreed to, so the export takes a
// free number instead.
TEST_F(ExportImport, ChosenNamesFollowTheExtensionRuleWithoutReplacingUnconfirmedFiles) {
    std::filesystem::create_directory(root_ / "out");
    write_file(root_ / "out" / "minutes.qeb", "not confirmed in the dialog");
    write_file(root_ / "out" / "Confirmed.QEB", "confirmed in the dialog");
    struct Case {
        std::string chosen;
        std::string written;
    };
    // For minutes.zip the extension is replaced, minutes.qeb is taken, and minutes_1.qeb is used.
    // Confirmed.QEB already has the extension in another case, so it is kept and overwritten. The
    // leading dot of .hidden does not start an extension, so .qeb is appended.
    const Case cases[] = {
        {"notes", "notes.qeb"},
        {"minutes.zip", "minutes_1.qeb"},  // minutes.qeb exists and the dialog never asked about it
        {"Confirmed.QEB", "Confirmed.QEB"},
        {".hidden", ".hidden.qeb"},
    };
    for (const Case& c : cases) {
        const DialogRun run = invoke_with_dialog("export_transcript_to_qeb_package", {{"transcriptId", "t1"}},
                                                 (root_ / "out" / c.chosen).string());
        EXPECT_EQ(run.reply, json((root_ / "out" / c.written).string()).dump()) << c.chosen;
        // For Confirmed.QEB this also proves that the old text was replaced, since plain text
        // would not pass as an archive.
        EXPECT_EQ(run_process({"unzip", "-tq", (root_ / "out" / c.written).string()}).exit_code, 0) << c.written;
    }
    EXPECT_EQ(read_file(root_ / "out" / "minutes.qeb"), "not confirmed in the dialog");

    const DialogRun cancelled = invoke_with_dialog("export_transcript_to_qeb_package", {{"transcriptId", "t1"}}, "");
    EXPECT_EQ(cancelled.reply, "null");
    // The cancelled export adds nothing, so the folder holds just the three new names and the two
    // that were there at the start.
    EXPECT_EQ(tree(root_ / "out"), (std::vector<std::string>{".hidden.qeb", "Confirmed.QEB", "minutes.qeb",
                                                             "minutes_1.qeb", "notes.qeb"}));
}

TEST_F(ExportImport, AMissingSourceFileStillShipsTheFileUrlAudio) {
    insert_transcript("moved", "2024-05-01T10:00:00+00:00", "x.mp3");
    // The main path leads nowhere, the words are not JSON and the metadata is plain text. None of
    // these may stop the export as long as the file URL still gives audio.
    sql_script("UPDATE simple_transcripts SET source_file_path = '/gone/x.wav', file_url = '" +
               (rec_ / "hearing.wav").string() + "', raw_json = 'not json', case_metadata = 'Judge: J' "
               "WHERE id = 'moved';");
    std::filesystem::create_directory(root_ / "out");
    const auto pkg = root_ / "out" / "m.qeb";
    ASSERT_EQ(invoke_with_dialog("export_transcript_to_qeb_package", {{"transcriptId", "moved"}}, pkg.string()).reply,
              json(pkg.string()).dump());
    const ProcessResult r = run_process(
        {python3(), "-c",
         "import json,sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); m=json.loads(z.read('manifest.json'));"
         "t=json.loads(z.read('transcript.json'));"
         "print(json.dumps([m['primaryAudioOriginalPath'],[a['entryPath'] for a in m['assets']],t['audioPath'],"
         "t['words'],t['caseMetadata'],t['audioChunks'],t['waveformPeaks'] is None,m['version'],t['version']]))",
         pkg.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The dead path is kept as the primary path, while the only asset is the file URL's audio.
    // Words that cannot be parsed become an empty list and metadata that is not JSON becomes null.
    // No peaks were saved for this row, so they are null too. The last two values show that
    // manifest and transcript carry separate versions, 1 and 2.
    EXPECT_EQ(json::parse(r.out), json::parse(R"(["/gone/x.wav",["audio/000_hearing.wav"],"/gone/x.wav",[],null,[],true,1,2])"));

    // On import the dead main path is replaced by the audio that came along.
    const std::string id = json::parse(invoke("open_transcript_from_qeb_package", {{"qebPath", pkg.string()}})).get<std::string>();
    EXPECT_EQ(trim_newline(sql("select source_file_path from simple_transcripts where id = '" + id + "'")),
              (root_ / "out" / ".m_qeb_assets" / "hearing.wav").string());
}

}  // namespace
}  // namespace qeb::packages
