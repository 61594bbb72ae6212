#pragma once
// Helpers for the tests of imports, splits and jobs: a project folder as the working directory
// (so the store's database is <project>/prisma/qeb.db), an application state with a real job
// manager whose progress events are recorded, and a few store look-ups.

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bridge/app_context.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/job_manager.hpp"
#include "test_support.hpp"

namespace qeb::audio::test {

// Every "qeb:job:progress" snapshot, in the order sent.
class RecordingEvents : public jobs::EventSink {
public:
    void emit(std::string_view event, std::string json_payload) override;
    std::vector<nlohmann::json> snapshots() const;
    // The snapshots of one job.
    std::vector<nlohmann::json> of_job(const std::string& job_id) const;

private:
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> snapshots_;
};

class ProjectTest : public AudioTest {
protected:
    ProjectTest();
    ~ProjectTest() override;

    fs::path project() const { return root_.path() / "project"; }

    // Inserts a bare transcript row (the table is created first).
    void insert_transcript(const std::string& id, const std::optional<std::string>& source_file_path = std::nullopt);
    // One column of one transcript row; nullopt for NULL or no row.
    std::optional<std::string> column(const std::string& id, const std::string& name) const;
    // Kinds of the jobs of a transcript, in the order they were queued.
    std::vector<std::string> job_kinds(const std::string& transcript_id) const;
    // Final snapshots of a transcript's jobs, in the order they were queued.
    std::vector<jobs::JobSnapshot> jobs_of(const std::string& transcript_id) const;

    std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
    jobs::JobManager manager_{events_};
    bridge::AppContext app_;

private:
    fs::path previous_cwd_;
};

}  // namespace qeb::audio::test
