#pragma once
// Helpers for store tests: a temporary project root used as the working directory with its own
// HOME, and the sqlite3 command-line tool to look at what was stored.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <optional>
#include <vector>

#include "support/project_root.hpp"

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

// A project root (support/project_root.hpp) that is the working directory, with HOME and TMPDIR
// inside it, for the life of the fixture.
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
    std::optional<test_support::ProjectRoot> project_;
};

// The text of a file, or "" when missing.
using test_support::read_file;

}  // namespace qeb::store::testing
