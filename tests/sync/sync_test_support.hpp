#pragma once
// A temporary project root (working directory, HOME) with the fake cloud service running and
// KAVRI_BASE_URL pointing at it; an in-memory secret store for the key.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fake_service/fake_cloud_service.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/secret_store.hpp"
#include "store/user_settings.hpp"
#include "store_test_support.hpp"

namespace qeb::sync::testing {

using store::testing::ProcessResult;
using store::testing::read_file;
using store::testing::run_process;

class CloudTest : public store::testing::ProjectRootTest {
protected:
    void SetUp() override {
        ProjectRootTest::SetUp();
        fake_ = std::make_unique<fake_cloud::FakeCloudService>();
        setenv("KAVRI_BASE_URL", fake_->base_url().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KAVRI_BASE_URL");
        fake_.reset();
        ProjectRootTest::TearDown();
    }

    fake_cloud::FakeCloudService& fake() { return *fake_; }

    // Creates the program's tables (as the first command of a run would).
    void make_tables() const {
        store::Connection conn = store::open_db();
        store::ensure_user_settings_table(conn);
        store::ensure_transcripts_table(conn);
    }

    // An executable script first on PATH under `name`.
    void stub_program(const std::string& name, const std::string& body) {
        const auto dir = root_ / "bin";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / name) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
        if (!path_set_) {
            old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
            path_set_ = true;
        }
        setenv("PATH", (dir.string() + ":" + old_path_).c_str(), 1);
    }
    void restore_path() {
        if (path_set_) setenv("PATH", old_path_.c_str(), 1);
        path_set_ = false;
    }

    store::MemorySecretStore secrets_;
    std::unique_ptr<fake_cloud::FakeCloudService> fake_;
    std::string old_path_;
    bool path_set_ = false;
};

}  // namespace qeb::sync::testing
