#pragma once
// Shared by the AI tests: a temporary project root (working directory, HOME and TMPDIR inside
// it), a child-process runner, and a service context aimed at the fake service.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai/service.hpp"
#include "fake_service/fake_ai_service.hpp"
#include "support/project_root.hpp"

namespace qeb::ai::testing {

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs argv (no shell) in `cwd` with the current environment changed by `env` (a value of
// nullopt removes the variable); waits for it.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env = {},
                          const std::filesystem::path& cwd = {});

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

// Test tokens: distinctive, so that a search of all output for them means something.
inline const std::string kToken = "r8_TESTTOKEN_d41d8cd98f00b204";
inline const std::string kHfToken = "hf_TESTTOKEN_9e107d9d372bb682";

// A project root (package.json, pnpm-workspace.yaml, prisma/) that is the working directory,
// with HOME and TMPDIR pointing inside it, for the life of the test.
class RootTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path db_path() const { return root_ / "prisma" / "qeb.db"; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path tmp() const { return root_ / "tmp"; }
    // Output of `sqlite3 <db> <sql>`.
    std::string sql(const std::string& statement) const;

    // A context for the fake service with the given stored tokens.
    ServiceContext context(std::optional<std::string> token = kToken,
                           std::optional<std::string> hf = kHfToken) const;

    std::filesystem::path root_;
    fake_ai::FakeAiService fake_;

private:
    std::optional<test_support::ProjectRoot> project_;
    std::optional<test_support::ScopedEnv> env_;
};

}  // namespace qeb::ai::testing
