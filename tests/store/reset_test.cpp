// Deleting all local data (clear_local_database) end to end through qeb-invoke.

#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <sstream>
#include <vector>

#include "settings_test_support.hpp"

namespace qeb::store {
namespace {

namespace fs = std::filesystem;
using testing::InvokeTest;
using testing::ojson;

// Each test puts a project folder into some state, runs the reset and inspects what remains
// through sqlite3, file checks, further commands or the keyring. A null reply means success, and a
// failure arrives as a string starting with "ERROR: ". The fixture adds paths inside the `prisma`
// folder and a comparable table list. The order of steps matters, because other commands create
// their tables on first use and so change that list.
class ResetTest : public InvokeTest {
protected:
    fs::path prisma(const char* name) const { return root_ / "prisma" / name; }
    // The table names `sqlite3 qeb.db .tables` lists, sorted, separated by single blanks.
    std::string tables() const {
        // sqlite3 pads the names into columns, so splitting on any whitespace removes a layout
        // that shifts with the number and length of names.
        std::istringstream in(sql(".tables"));
        std::vector<std::string> names;
        for (std::string name; in >> name;) names.push_back(name);
        std::sort(names.begin(), names.end());
        std::string out;
        for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
        return out;
    }
};

// Must stay in alphabetical order, since it is compared with the sorted result of `tables()`.
const char* const kResetTables = "audio_chunks simple_transcripts user_settings waveform_peaks";

TEST_F(ResetTest, WithoutADatabaseItCreatesTheFourTables) {
    EXPECT_EQ(invoke("clear_local_database"), nullptr);
    EXPECT_EQ(tables(), kResetTables);
    // Row counts cannot be negative, so a sum of 0 proves that all four tables are empty.
    EXPECT_EQ(sql("SELECT (SELECT count(1) FROM user_settings) + (SELECT count(1) FROM simple_transcripts) + "
                  "(SELECT count(1) FROM waveform_peaks) + (SELECT count(1) FROM audio_chunks)"),
              "0\n");
    // Migrated layouts, not just the creation statements.
    EXPECT_EQ(sql("SELECT count(1) FROM pragma_table_info('user_settings')"), "22\n");
    EXPECT_EQ(sql("SELECT count(1) FROM pragma_index_list('audio_chunks') WHERE name = 'idx_audio_chunks_transcript_id'"),
              "1\n");
}

TEST_F(ResetTest, DeletesTheDataAndTheOtherTablesComeBackOnFirstUse) {
    EXPECT_EQ(invoke("save_saved_recipe", R"({"input":{"name":"n","rowsJson":"[]"}})")["name"], "n");
    EXPECT_EQ(invoke("save_setting", R"({"key":"k","value":"v"})"), nullptr);
    EXPECT_EQ(invoke("get_all_transcripts"), ojson::array());
    insert_transcript("t1");
    ASSERT_TRUE(fs::exists(prisma("qeb.db")));
    // SQLite removes the write-ahead file when the last connection closes, so this reset has only
    // the main file to delete. Leftover side files are covered by the next test.
    ASSERT_FALSE(fs::exists(prisma("qeb.db-wal")));

    EXPECT_EQ(invoke("clear_local_database"), nullptr);
    // Read the table list before the commands below: they bring back `saved_recipes` and
    // `settings`, as the last check shows.
    EXPECT_EQ(tables(), kResetTables);
    EXPECT_EQ(invoke("get_all_transcripts"), ojson::array());
    EXPECT_EQ(invoke("list_saved_recipes"), ojson::array());
    EXPECT_EQ(invoke("get_setting", R"({"key":"k"})"), nullptr);
    EXPECT_EQ(tables(), "audio_chunks saved_recipes settings simple_transcripts user_settings waveform_peaks");
}

TEST_F(ResetTest, WriteAheadFilesGoTooAndADeletionFailureStopsEverything) {
    // SQLite accepts a zero-length file as an empty database, so only the two side files hold
    // junk.
    std::ofstream(prisma("qeb.db")) << "";
    std::ofstream(prisma("qeb.db-wal")) << "junk";
    std::ofstream(prisma("qeb.db-shm")) << "junk";
    EXPECT_EQ(invoke("clear_local_database"), nullptr);
    EXPECT_FALSE(fs::exists(prisma("qeb.db-wal")));
    EXPECT_FALSE(fs::exists(prisma("qeb.db-shm")));
    EXPECT_EQ(tables(), kResetTables);

    // A folder where the write-ahead file would be cannot be unlinked: the failure names it, the
    // file after it stays, and no new database is made.
    fs::create_directory(prisma("qeb.db-wal"));
    std::ofstream(prisma("qeb.db-shm")) << "junk";
    EXPECT_EQ(invoke("clear_local_database"),
              "ERROR: Failed to delete " + prisma("qeb.db-wal").string() + ": Is a directory (os error 21)");
    // The main file is deleted before the write-ahead file, so a failure at the second step leaves
    // the database already gone. The reset is not all-or-nothing.
    EXPECT_FALSE(fs::exists(prisma("qeb.db")));
    EXPECT_TRUE(fs::exists(prisma("qeb.db-shm")));
}

TEST_F(ResetTest, OutsideAProjectNothingIsTouched) {
    EXPECT_EQ(invoke("save_setting", R"({"key":"k","value":"v"})"), nullptr);
    {
        // The project is looked up from the working directory, so starting in an unrelated folder
        // ends the command before it reaches any file.
        const test_support::TempFolder outside("qeb-outside");
        Options o;
        o.cwd = outside.path();
        EXPECT_EQ(invoke("clear_local_database", "{}", o), "ERROR: Could not find project root");
    }
    EXPECT_EQ(sql("SELECT value FROM settings"), "v\n");

    // The project root is still found without this folder, so the failure now comes from SQLite,
    // which creates a missing file but not a missing directory.
    fs::remove_all(root_ / "prisma");
    EXPECT_EQ(invoke("clear_local_database"),
              "ERROR: unable to open database file: " + prisma("qeb.db").string());
}

TEST_F(ResetTest, TheProgramsCredentialsLeaveWithTheDatabase) {
    QEB_REQUIRE_KEYRING();
    EXPECT_EQ(invoke("update_user_settings", R"({"settings":{"replicateToken":"r8","hfToken":"hf"}})"), nullptr);
    // A cloud key left in its plain column by an earlier installation moves into the keyring.
    sql_script("UPDATE user_settings SET kavriApiKey = 'cloud-key';");
    // This read also moves the cloud key, so the check for a NULL column has to come after it.
    EXPECT_EQ(invoke("get_user_settings")["replicateToken"], "r8");
    EXPECT_EQ(sql("SELECT quote(kavriApiKey) FROM user_settings"), "NULL\n");
    // Finding all three entries now gives the empty search after the reset its meaning: they were
    // removed, not simply absent from the start.
    for (const char* entry : {"replicateToken", "hfToken", "cloudKey"})
        EXPECT_NE(keyring_search(entry).find("label = "), std::string::npos) << entry;

    EXPECT_EQ(invoke("clear_local_database"), nullptr);
    EXPECT_EQ(keyring_search().find("label = "), std::string::npos) << keyring_search();
    ojson after = invoke("get_user_settings");
    EXPECT_EQ(after["replicateToken"], nullptr);
    EXPECT_EQ(after["hfToken"], nullptr);
}

TEST_F(ResetTest, AnUnreachableSecretStoreDoesNotStopTheReset) {
    // Creates the `settings` table, so its absence from the final list shows that the old database
    // really was replaced.
    EXPECT_EQ(invoke("save_setting", R"({"key":"k","value":"v"})"), nullptr);
    Options no_bus;
    no_bus.no_bus = true;
    EXPECT_EQ(invoke("clear_local_database", "{}", no_bus), nullptr);
    EXPECT_EQ(tables(), kResetTables);
}

}  // namespace
}  // namespace qeb::store
