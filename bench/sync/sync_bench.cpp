// kavri_push_local_transcripts over 200 transcripts of about 1.3 MB of word data each, run
// through qeb-invoke (a process of its own, as the program's command would run) against the
// fake cloud service on 127.0.0.1.
//
// Reports the body size, the wall time of the whole command, the body throughput and the
// command's peak resident memory next to that of a command that does nothing (the process's
// own baseline). Goals: peak under 2x the largest transcript + 64 MB, at least 100 MB/s.

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.hpp"
#include "fake_service/fake_cloud_service.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/user_settings.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kTranscripts = 200;
constexpr std::size_t kWordBytes = 1300 * 1000;

using Run = qeb::bench::ChildRun;
Run run(const std::vector<std::string>& argv) { return qeb::bench::run_child(argv, /*quiet=*/true); }

// A diarised word list as the pipeline stores it.
std::string word_list() {
    static const char* words[] = {"Objection,", "Your", "Honor.", "The", "witness", "testified", "that", "she",
                                  "saw", "the", "defendant", "near", "the", "corner", "of", "Fifth", "and", "Main."};
    std::string text = "[";
    for (int i = 0; text.size() < kWordBytes; ++i) {
        char buf[320];
        std::snprintf(buf, sizeof buf,
                      "%s{\"start\":%.2f,\"end\":%.2f,\"word\":\"%s\",\"speaker\":\"SPEAKER_0%d\",\"confidence\":%.3f,"
                      "\"punctuation\":null,\"isFiller\":false,\"corrected\":%s,\"tokenOrigin\":\"whisperx\"}",
                      i ? "," : "", i * 0.41, i * 0.41 + 0.33, words[i % 18], (i / 40) % 4, 0.6 + (i % 40) * 0.01,
                      i % 97 ? "false" : "true");
        text += buf;
    }
    return text + "]";
}

}  // namespace

int main() {
    std::string tmpl = (fs::temp_directory_path() / "qeb-sync-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    const fs::path root = tmpl;
    std::ofstream(root / "package.json") << "{}";
    std::ofstream(root / "pnpm-workspace.yaml") << "packages: []";
    fs::create_directories(root / "prisma");
    fs::create_directories(root / "home");
    fs::current_path(root);

    const std::string words = word_list();
    {
        qeb::store::Connection conn = qeb::store::open_db();
        qeb::store::ensure_user_settings_table(conn);
        qeb::store::ensure_transcripts_table(conn);
        // The key as an earlier installation left it: no keyring is needed for the run.
        conn.exec_batch(
            "INSERT INTO user_settings (id, userId, kavriApiKey) VALUES ('u', 'local_user', 'kv_bench_key_0001')");
        conn.exec_batch("BEGIN");
        auto insert = conn.prepare(
            "INSERT INTO simple_transcripts (id, filename, status, created_at, duration, full_text, raw_json, "
            "source_file_path, usage_events, word_count_initial, total_ai_cost_usd) "
            "VALUES (?1, ?2, 'COMPLETED', ?3, 10800.0, ?4, ?5, ?6, ?7, 8000, 1.25)");
        for (int i = 0; i < kTranscripts; ++i) {
            insert.reset();
            insert.bind_text(1, "transcript-" + std::to_string(i))
                .bind_text(2, "hearing-" + std::to_string(i) + ".trm")
                .bind_text(3, "2024-05-01T10:00:" + std::to_string(10 + i % 50) + "+00:00")
                .bind_text(4, "The witness testified that she saw the defendant near the corner of Fifth and Main.")
                .bind_text(5, words)
                .bind_text(6, "/recordings/hearing-" + std::to_string(i) + ".trm")
                .bind_text(7, R"([{"id":"ev-)" + std::to_string(i) + R"(","kind":"asr","costUsd":1.25}])");
            insert.run();
        }
        conn.exec_batch("COMMIT");
    }

    qeb::fake_cloud::FakeCloudService fake;
    fake.set_key("kv_bench_key_0001");
    fake.set_record_limit(4096);
    const std::string scope = "bench-" + root.filename().string();
    const std::vector<std::string> env = {"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "QEB_DEBUG",
                                          "HOME=" + (root / "home").string(), "QEB_SECRET_SCOPE=" + scope,
                                          "KAVRI_BASE_URL=" + fake.base_url(),
                                          "XDG_RUNTIME_DIR=" + (root / "no-runtime").string()};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> argv = env;
        // A profiler or memory tracer to run the command under, when given.
        if (const char* wrap = std::getenv("QEB_BENCH_WRAP")) argv.push_back(wrap);
        argv.push_back(QEB_INVOKE);
        argv.insert(argv.end(), tail.begin(), tail.end());
        return argv;
    };

    const Run idle = run(with({"kavri_get_base_url"}));
    const Run push = run(with({"kavri_push_local_transcripts"}));
    const auto reqs = fake.requests();
    const double body_mb = reqs.empty() ? 0 : static_cast<double>(reqs.back().body_size) / 1e6;
    const double largest_mb = static_cast<double>(words.size()) / 1e6;
    const double goal_mb = 2 * largest_mb + 64;
    std::printf("transcripts            %d (word data %.2f MB each)\n", kTranscripts, largest_mb);
    std::printf("push exit code         %d\n", push.exit_code);
    std::printf("body                   %.1f MB\n", body_mb);
    std::printf("wall time              %.2f s\n", push.seconds);
    std::printf("CPU time of the push   %.2f s\n", push.cpu_seconds);
    std::printf("body throughput        %.0f MB/s (goal >= 100)\n", body_mb / push.seconds);
    std::printf("peak RSS, push         %.1f MB (goal < %.1f)\n", push.peak_kib / 1024.0, goal_mb);
    std::printf("peak RSS, idle command %.1f MB\n", idle.peak_kib / 1024.0);

    fs::current_path(fs::temp_directory_path());
    std::error_code ec;
    fs::remove_all(root, ec);
    return push.exit_code == 0 ? 0 : 1;
}
