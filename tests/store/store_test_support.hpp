#pragma once
// Helpers for store tests: a temporary project root used as the working directory with its own
// HOME, and the sqlite3 command-line tool to look at what was stored.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qeb::store::testing {

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs argv[0] with the given arguments (no shell), optional standard input, and working
// directory; waits for it.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          const std::filesystem::path& cwd = {});

// A folder with package.json, pnpm-workspace.yaml and prisma/ that is the working directory (and
// HOME is a folder inside it) for the life of the fixture.
class ProjectRootTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path db_path() const { return root_ / "prisma" / "qeb.db"; }

    // Output of `sqlite3 <db> <sql>` (fails the test on a non-zero exit).
    std::string sql(const std::string& statement) const;
    // Runs SQL text in the database through sqlite3 (schema set-up, fixtures).
    void sql_script(const std::string& script) const;

    // Inserts a minimal transcript row (after the table exists).
    void insert_transcript(const std::string& id, const std::string& created_at = "2024-05-01T10:00:00+00:00",
                           const std::string& filename = "hearing.mp3") const;

    std::filesystem::path root_;

private:
    std::filesystem::path previous_cwd_;
    std::string previous_home_;
    bool had_home_ = false;
};

// The text of a file, or "" when missing.
std::string read_file(const std::filesystem::path& p);

}  // namespace qeb::store::testing
