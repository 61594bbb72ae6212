/*
 * Gives each test a project folder of its own as working directory and a real job manager, and
 * lets it look up the rows and jobs its calls produced. The job manager sends progress to the
 * recorder, which keeps the snapshots in order of arrival; the job look-ups use that record to
 * restore queue order. The working directory belongs to the whole process, so it is changed in the
 * constructor and put back in the destructor, after the jobs are idle.
 */
#include "project_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "store/db.hpp"
#include "store/schema.hpp"

namespace qeb::audio::test {

void RecordingEvents::emit(std::string_view event, std::string json_payload) {
    if (event != jobs::kProgressEvent) return;
    std::lock_guard lock(mutex_);
    snapshots_.push_back(nlohmann::json::parse(json_payload));
}

std::vector<nlohmann::json> RecordingEvents::snapshots() const {
    // Returns a copy made under the lock, so a caller can walk through it while jobs go on
    // emitting.
    std::lock_guard lock(mutex_);
    return snapshots_;
}

std::vector<nlohmann::json> RecordingEvents::of_job(const std::string& job_id) const {
    std::vector<nlohmann::json> out;
    for (auto& s : snapshots())
        if (s.at("id") == job_id) out.push_back(s);
    return out;
}

ProjectTest::ProjectTest() {
    fs::create_directories(project() / "prisma");
    std::ofstream(project() / "package.json") << "{}";
    std::ofstream(project() / "pnpm-workspace.yaml") << "";
    previous_cwd_ = fs::current_path();
    fs::current_path(project());
    // A plain pointer: manager_ is declared before app_ and so outlives it.
    app_.jobs = &manager_;
    app_.events = events_;
}

ProjectTest::~ProjectTest() {
    // Job bodies use the application state and the project folder until they end.
    manager_.wait_idle();
    // The error_code form does not throw on a failed change of directory, which matters in a
    // destructor.
    std::error_code ec;
    fs::current_path(previous_cwd_, ec);
}

void ProjectTest::insert_transcript(const std::string& id, const std::optional<std::string>& source_file_path) {
    store::Connection conn = store::open_db();
    store::ensure_transcripts_table(conn);
    conn.prepare(
            "INSERT INTO simple_transcripts (id, filename, status, created_at, source_file_path) VALUES (?1, 'x', "
            "'AUDIO_ONLY', '2024-05-01T10:00:00+00:00', ?2)")
        .bind_text(1, id)
        .bind_opt_text(2, source_file_path)
        .run();
}

std::optional<std::string> ProjectTest::column(const std::string& id, const std::string& name) const {
    // A new connection for each look-up reads what the jobs have committed by then.
    store::Connection conn = store::open_db();
    // The column name comes from the test itself, never from outside.
    store::Statement st = conn.prepare("SELECT " + name + " FROM simple_transcripts WHERE id = ?1");
    st.bind_text(1, id);
    if (!st.step()) return std::nullopt;
    auto v = st.get_opt_text(0);
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

std::vector<jobs::JobSnapshot> ProjectTest::jobs_of(const std::string& transcript_id) const {
    auto list = manager_.list_for_transcript(transcript_id);
    // Queue order: the first progress event of each job.
    std::vector<std::string> order;
    for (const auto& s : events_->snapshots()) {
        std::string id = s.at("id");
        // Only the first sighting of an id counts: events for A, B, A give the order A, B.
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    }
    // A job without a recorded event has the end position and sorts last; the stable sort keeps
    // such jobs in the manager's order.
    std::stable_sort(list.begin(), list.end(), [&order](const auto& a, const auto& b) {
        return std::find(order.begin(), order.end(), a.id) < std::find(order.begin(), order.end(), b.id);
    });
    return list;
}

std::vector<std::string> ProjectTest::job_kinds(const std::string& transcript_id) const {
    std::vector<std::string> kinds;
    for (const auto& s : jobs_of(transcript_id)) kinds.emplace_back(jobs::job_kind_name(s.kind));
    return kinds;
}

}  // namespace qeb::audio::test
