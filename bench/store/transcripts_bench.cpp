// get_all_transcripts over 200 transcripts whose word lists are about 1 MB each: the list page
// asks for it every 3 s.
//
//  - BM_GetAllTranscripts: the store alone (SQLite reads and the JSON text).
//  - BM_GetAllTranscriptsWholeRoad: what one call costs from the page's request to a JavaScript
//    value: the dispatcher and the store on their worker, the reply envelope, and the JSON parse
//    the page pays on the window's thread (JavaScriptCore, as the web view does), reported
//    separately as the counter window_ms.
//
// Reports the time per call and, as counters, the reply size and its throughput.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <jsc/jsc.h>

#include <chrono>
#include <future>

#include "bridge/app_context.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "shell/web_shell.hpp"
#include "store/commands.hpp"
#include "store/db.hpp"
#include "store/records.hpp"
#include "store/schema.hpp"
#include "store/transcript.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kTranscripts = 200;
constexpr std::size_t kWordBytes = 1 << 20;

// A temporary project root, filled once for the whole run.
struct Corpus {
    fs::path root;
    Corpus() {
        std::string tmpl = (fs::temp_directory_path() / "qeb-store-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        std::ofstream(root / "package.json") << "{}";
        std::ofstream(root / "pnpm-workspace.yaml") << "packages: []";
        fs::create_directory(root / "prisma");
        fs::current_path(root);

        // One realistic word list of about 1 MB, reused for every transcript.
        std::vector<qeb::store::WordJson> words;
        std::string text;
        for (int i = 0; text.size() < kWordBytes; ++i) {
            qeb::store::WordJson w{i * 0.41, i * 0.41 + 0.33, i % 7 ? "testimony" : "Objection",
                                   i % 50 < 25 ? "SPEAKER_00" : "SPEAKER_01", 0.8 + (i % 20) * 0.01,
                                   i % 9 ? std::nullopt : std::optional<std::string>(","), false,
                                   std::nullopt, "whisperx"};
            words.push_back(w);
            if (words.size() % 512 == 0) text = qeb::store::words_to_json_text(words);
        }
        text = qeb::store::words_to_json_text(words);

        qeb::store::Connection conn = qeb::store::open_db();
        qeb::store::ensure_transcripts_table(conn);
        conn.exec_batch("BEGIN");
        auto insert = conn.prepare(
            "INSERT INTO simple_transcripts (id, filename, status, created_at, duration, full_text, raw_json, "
            "rendered_text, word_count_initial, total_ai_cost_usd) VALUES (?1, ?2, 'COMPLETED', ?3, ?4, ?5, ?6, ?5, ?7, ?8)");
        for (int i = 0; i < kTranscripts; ++i) {
            insert.reset();
            insert.bind_text(1, "transcript-" + std::to_string(i))
                .bind_text(2, "hearing-" + std::to_string(i) + ".mp3")
                .bind_text(3, "2024-05-01T10:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 60) + "+00:00")
                .bind_f64(4, 3600.5)
                .bind_text(5, std::string(40000, 'w'))
                .bind_text(6, text)
                .bind_i64(7, static_cast<std::int64_t>(words.size()))
                .bind_f64(8, 1.25);
            insert.run();
        }
        conn.exec_batch("COMMIT");
    }
    ~Corpus() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Corpus& corpus() {
    static Corpus c;
    return c;
}

void BM_GetAllTranscripts(benchmark::State& state) {
    corpus();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string reply = qeb::store::get_all_transcripts_json();
        bytes = reply.size();
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_GetAllTranscripts)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_GetOneTranscript(benchmark::State& state) {
    corpus();
    for (auto _ : state) {
        std::string reply = qeb::store::get_transcript_json("transcript-100");
        benchmark::DoNotOptimize(reply.data());
    }
}
BENCHMARK(BM_GetOneTranscript)->Unit(benchmark::kMillisecond);

void BM_GetAllTranscriptsWholeRoad(benchmark::State& state) {
    corpus();
    qeb::bridge::CommandTable table;
    qeb::store::register_store_commands(table);
    qeb::bridge::AppContext ctx;
    qeb::bridge::Dispatcher dispatcher(table, ctx);
    std::size_t bytes = 0;
    double window_seconds = 0;
    for (auto _ : state) {
        std::promise<std::string> reply;
        dispatcher.dispatch("get_all_transcripts", "{}", [&reply](bool ok, std::string text) {
            reply.set_value(ok ? std::move(text) : std::string());
        });
        // From here on the window's thread: the envelope and the page's parse.
        std::string text = reply.get_future().get();
        const auto start = std::chrono::steady_clock::now();
        JSCContext* js = jsc_context_new();  // a fresh one each time, so old values are let go
        JSCValue* value = qeb::shell::reply_value(js, true, text);
        window_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!value || !jsc_value_is_object(value)) state.SkipWithError("the page could not parse the reply");
        if (value) g_object_unref(value);
        g_object_unref(js);
        bytes = text.size();
    }
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["window_ms"] = 1e3 * window_seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_GetAllTranscriptsWholeRoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
