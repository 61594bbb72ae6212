// The peak cache table and the channel peaks column, on a real database file.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/error.hpp"
#include "store/db.hpp"
#include "test_support.hpp"
#include "waveform/peaks_store.hpp"

namespace qeb::waveform {
namespace {

// Checks the peaks store on the fixture's project database: saving and reading cached peak rows,
// and writing the channel peaks column of a transcript. Rows are saved through the store, then
// read back through it or with plain SQL, so the stored text and the parsed values are checked
// separately. Saving is strict and leaves no row when it refuses its input, while reading puts up
// with a damaged list.
class PeaksCache : public test::ProjectTest {};

// Turns a thrown Error into its text, or a fixed marker when nothing is thrown. Other exception
// types pass through, which on a thread of the concurrent test would end the process.
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST_F(PeaksCache, RoundTripKeepsTheTextsAndCreatedAt) {
    EXPECT_FALSE(get_waveform_peaks("t1").has_value());  // creates the table on a fresh database
    EXPECT_EQ(count_rows("waveform_peaks"), 0);

    // The uneven spacing and the bare 0 are deliberate: the columns must hold the texts exactly as
    // given, while the parsed record below writes 0.0 and no spaces.
    save_waveform_peaks("t1", 3, 1.5, "[-0.5,-0.25,0]", "[0.5, 0.25, 0]");
    EXPECT_EQ(query_text("SELECT peaks_min FROM waveform_peaks WHERE transcript_id = ?1", "t1"), "[-0.5,-0.25,0]");
    EXPECT_EQ(query_text("SELECT peaks_max FROM waveform_peaks WHERE transcript_id = ?1", "t1"), "[0.5, 0.25, 0]");
    auto got = get_waveform_peaks("t1");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(peaks_dto_json(*got), R"({"bins":3,"duration":1.5,"min":[-0.5,-0.25,0.0],"max":[0.5,0.25,0.0]})");

    const std::string created = query_text("SELECT created_at FROM waveform_peaks WHERE transcript_id = ?1", "t1");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // CURRENT_TIMESTAMP has whole seconds
    save_waveform_peaks("t1", 2, 3.0, "[-1,0.5]", "[1,0.75]");
    EXPECT_EQ(count_rows("waveform_peaks"), 1);
    EXPECT_EQ(query_text("SELECT created_at FROM waveform_peaks WHERE transcript_id = ?1", "t1"), created);
    // SQLite's timestamps run from year down to second with fixed widths, so comparing them as
    // text also compares them in time.
    EXPECT_GT(query_text("SELECT updated_at FROM waveform_peaks WHERE transcript_id = ?1", "t1"), created);
    EXPECT_EQ(peaks_dto_json(*get_waveform_peaks("t1")), R"({"bins":2,"duration":3.0,"min":[-1.0,0.5],"max":[1.0,0.75]})");

    // Zero bins with two empty lists is a valid row, because all three counts agree.
    save_waveform_peaks("t0", 0, 0.0, "[]", "[]");
    EXPECT_EQ(peaks_dto_json(*get_waveform_peaks("t0")), R"({"bins":0,"duration":0.0,"min":[],"max":[]})");
}

TEST_F(PeaksCache, SaveChecksInOrderAndWritesNothingOnFailure) {
    std::string min3999 = "[0";
    for (int i = 1; i < 3999; ++i) min3999 += ",0";
    min3999 += "]";
    // Drops the closing bracket and appends one more value, giving 4000 entries against the 3999
    // of the min list.
    const std::string max4000 = min3999.substr(0, min3999.size() - 1) + ",0]";
    struct Case {
        std::int64_t bins;
        std::string min;
        std::string max;
        std::string error;  // exact, or a prefix ending in ": "
    };
    // The min text is parsed first, then the max text, and the counts are compared last. A null
    // entry or an object in place of a list is refused even though it is valid JSON.
    const Case cases[] = {
        {4000, min3999, max4000, "Peaks length mismatch: bins 4000 min 3999 max 4000"},
        {4000, "[0]", "[0]", "Peaks length mismatch: bins 4000 min 1 max 1"},
        {-1, "[]", "[]", "Peaks length mismatch: bins -1 min 0 max 0"},
        // The max text is not looked at when the min text is bad.
        {2, "[0.1, null]", "not json", "Invalid peaks_min JSON: "},
        {2, "[1,2]", "{}", "Invalid peaks_max JSON: "},
        {2, "[1,", "[1,2]", "Invalid peaks_min JSON: "},
    };
    for (const Case& c : cases) {
        const std::string e = error_of([&] { save_waveform_peaks("t1", c.bins, 1.0, c.min, c.max); });
        // The rest of such a message is the parser's own wording, so the test asks only that some
        // detail follows the prefix.
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(e.starts_with(c.error) && e.size() > c.error.size()) << e;
        } else {
            EXPECT_EQ(e, c.error);
        }
    }
    EXPECT_EQ(count_rows("waveform_peaks"), 0);
}

TEST_F(PeaksCache, DamagedListTextReadsAsEmpty) {
    save_waveform_peaks("t1", 2, 1.0, "[-1,0.5]", "[1,0.75]");
    store::Connection conn = store::open_db();
    // Written with SQL because the save function would refuse this text.
    conn.exec_batch("UPDATE waveform_peaks SET peaks_max = '[1, oops' WHERE transcript_id = 't1'");
    const auto got = get_waveform_peaks("t1");
    ASSERT_TRUE(got.has_value());
    // bins comes from its own column and stays 2 while the max list reads as empty, so a reader
    // must not index the lists by bins alone.
    EXPECT_EQ(got->bins, 2);
    EXPECT_EQ(got->min.size(), 2u);
    EXPECT_TRUE(got->max.empty());
}

TEST_F(PeaksCache, ConcurrentFirstSavesBothSucceed) {
    // Repeated because one round may miss the overlap. In the first round the two threads also
    // race to create the table.
    for (int round = 0; round < 20; ++round) {
        const std::string id = "race" + std::to_string(round);
        std::string errors[2];
        std::thread a([&] { errors[0] = error_of([&] { save_waveform_peaks(id, 1, 1.0, "[0.1]", "[0.2]"); }); });
        std::thread b([&] { errors[1] = error_of([&] { save_waveform_peaks(id, 1, 2.0, "[0.3]", "[0.4]"); }); });
        a.join();
        b.join();
        EXPECT_EQ(errors[0], "(no error)");
        EXPECT_EQ(errors[1], "(no error)");
    }
    // Both saves of a round share one id, so 40 saves leave 20 rows.
    EXPECT_EQ(count_rows("waveform_peaks"), 20);
}

TEST_F(PeaksCache, ChannelPeaksColumn) {
    insert_transcript("t1");
    update_transcript_channel_peaks("t1", "{}");
    EXPECT_EQ(query_text("SELECT channel_peaks_json FROM simple_transcripts WHERE id = ?1", "t1"), "{}");
    // Any valid JSON is accepted, not just an object, and its outer spaces are stored too.
    update_transcript_channel_peaks("t1", R"( [1, "x"] )");
    EXPECT_EQ(query_text("SELECT channel_peaks_json FROM simple_transcripts WHERE id = ?1", "t1"), R"( [1, "x"] )");
    update_transcript_channel_peaks("nobody", "{}");  // no row: nothing written, no error
    EXPECT_EQ(count_rows("simple_transcripts"), 1);

    // Refused before the database is opened: no project root here at all.
    std::filesystem::current_path("/");
    const std::string e = error_of([] { update_transcript_channel_peaks("t1", "not json"); });
    EXPECT_TRUE(e.starts_with("Invalid channel_peaks_json: ")) << e;
    // Valid text gets past the JSON check and fails on the missing root, which proves that the
    // call before it was refused earlier.
    EXPECT_EQ(error_of([] { update_transcript_channel_peaks("t1", "{}"); }), "Invalid path: project root");
}

}  // namespace
}  // namespace qeb::waveform
