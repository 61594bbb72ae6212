#pragma once
// Helpers of the waveform tests: generated recordings, a small WAV writer for exact-sample
// files, a project folder holding the database, and running programs without a shell.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/project_root.hpp"

namespace qeb::waveform::test {

namespace fs = std::filesystem;

// The folder of generated recordings (tests/waveform/make_peak_fixtures.sh), made once and kept
// in the build folder; safe when several test processes ask at once.
const fs::path& fixtures();
fs::path fixture(const std::string& name);

// A new empty folder, removed with everything in it at the end.
using test_support::TempFolder;

enum class WavFormat { S16, F32 };
// Writes a canonical WAV file of interleaved samples (S16 values are scaled by 32768, clipped).
void write_wav(const fs::path& file, int sample_rate, int channels, WavFormat format,
               const std::vector<float>& interleaved);
void write_bytes(const fs::path& file, const std::string& bytes);
std::string read_bytes(const fs::path& file);

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};
// Runs argv (no shell), in `cwd` when given, with extra environment entries "NAME=value".
ProcessResult run_process(const std::vector<std::string>& argv, const fs::path& cwd = {},
                          const std::vector<std::string>& env = {});

// Base fixture: a project folder (package.json, pnpm-workspace.yaml, prisma/) that is the
// working directory, with HOME and TMPDIR inside it, for the life of the test.
class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path db_path() const { return root_ / "prisma" / "qeb.db"; }
    // Inserts a transcript row (creating the table as the store does).
    void insert_transcript(const std::string& id, std::optional<std::string> file_url = std::nullopt,
                           std::optional<std::string> source_file_path = std::nullopt,
                           std::optional<std::string> channel_files = std::nullopt) const;
    // One text value of a query (empty when no row or NULL).
    std::string query_text(const std::string& sql, const std::string& param) const;
    std::int64_t count_rows(const std::string& table) const;

    fs::path root_;

private:
    std::optional<test_support::ProjectRoot> project_;
};

}  // namespace qeb::waveform::test
