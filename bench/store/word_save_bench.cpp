// One whole-list save of a long hearing (30,000 words, about 6 MB of word JSON), stage by stage:
//
//  - BM_PageStringify: the page's JSON texts (the list, then the call's arguments around it) in
//    JavaScriptCore, as the web view pays them in one go.
//  - BM_ArgsRead, BM_ListCheck: the two reads of a save alone (see CPU time).
//  - BM_WholeListSave, with counters:
//  - args_parse_ms: reading the call's argument text (the list is a string literal in it).
//  - validate_ms: the bounded reader's check of the list.
//  - store_ms: update_transcript_data alone (check and SQLite write).
//  - Time per iteration: the whole native road from the argument text to the reply, through the
//    dispatcher and its worker; cpu_ms: the CPU time the process spent on it.
//  - BM_WordChange: a change of one word (update_transcript_words) of the same stored list, with
//    counters fingerprint_ms (one pass over the stored text) and splice_ms (the element spans
//    and the new text); time per iteration is the whole store call. Argument 0: the full and
//    rendered texts sent with the change; 1: the store joins the full text from the list, as
//    the proofreader now asks.
//  - rss_MB / peak_rss_MB / rss_added_MB: resident memory of this process after the run, its peak,
//    and what the run added (a word list and its texts are held by the benchmark itself).

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include "bridge/app_context.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "core/json.hpp"
#include "core/json_splice.hpp"
#include "core/text_fingerprint.hpp"
#include "core/memory.hpp"
#include "store/commands.hpp"
#include "store/db.hpp"
#include "store/records.hpp"
#include "store/schema.hpp"
#include "store/transcript_updates.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWords = 30000;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of every thread of this process (the dispatcher's worker included), in ms.
double process_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double status_mb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::stod(line.substr(std::string_view(field).size())) / 1024.0;
    return 0;
}

// A project root of its own holding one transcript, the working folder while it lives.
struct Hearing {
    fs::path root;
    fs::path previous = fs::current_path();
    std::string raw_json;
    std::string text;
    std::string args;

    Hearing() {
        std::string tmpl = (fs::temp_directory_path() / "qeb-word-save-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        std::ofstream(root / "package.json") << "{}";
        std::ofstream(root / "pnpm-workspace.yaml") << "packages: []";
        fs::create_directory(root / "prisma");
        fs::current_path(root);

        std::vector<qeb::store::WordJson> words;
        for (int i = 0; i < kWords; ++i) {
            words.push_back(qeb::store::WordJson{i * 0.36, i * 0.36 + 0.29, i % 7 ? "testimony" : "Objection",
                                                 "SPEAKER_0" + std::to_string(i % 4), 0.9, std::nullopt, std::nullopt,
                                                 i % 11 ? std::nullopt : std::optional<bool>(true), "whisperx"});
            text += (i ? " " : "") + words.back().word;
        }
        raw_json = qeb::store::words_to_json_text(words);

        // The arguments as the page's bridge sends them.
        args = "{\"id\":\"t1\",\"fullText\":";
        qeb::append_json_string(args, text);
        args += ",\"rawJson\":";
        qeb::append_json_string(args, raw_json);
        args += ",\"renderedText\":";
        qeb::append_json_string(args, text);
        args += "}";

        qeb::store::Connection conn = qeb::store::open_db();
        qeb::store::ensure_transcripts_table(conn);
        conn.prepare(
                "INSERT INTO simple_transcripts (id, filename, status, created_at, full_text, raw_json, "
                "rendered_text) VALUES ('t1', 'hearing.mp3', 'COMPLETED', '2026-03-05T09:00:00+00:00', ?1, ?2, ?1)")
            .bind_text(1, text)
            .bind_text(2, raw_json)
            .run();
    }
    ~Hearing() {
        std::error_code ec;
        fs::current_path(previous, ec);
        fs::remove_all(root, ec);
    }
};

void BM_WholeListSave(benchmark::State& state) {
    qeb::tune_heap();  // as the program does
    const double rss_before = status_mb("VmRSS:");
    Hearing h;
    qeb::bridge::CommandTable table;
    qeb::store::register_store_commands(table);
    qeb::bridge::AppContext ctx;
    qeb::bridge::Dispatcher dispatcher(table, ctx);

    double parse = 0, validate = 0, store = 0, cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dispatcher.wait_async_idle();  // the stages alone, not beside the last call's tail
        auto start = Clock::now();
        (void)qeb::parse_json(h.args);
        parse += ms_since(start);
        start = Clock::now();
        qeb::store::check_json_text(h.raw_json, "");
        validate += ms_since(start);
        start = Clock::now();
        qeb::store::update_transcript_data("t1", h.text, h.raw_json, h.text);
        store += ms_since(start);
        std::string args = h.args;  // the shell hands its own copy over
        state.ResumeTiming();

        const double cpu_start = process_cpu_ms();
        auto out = dispatcher.invoke_blocking("update_transcript_data", std::move(args));
        cpu += process_cpu_ms() - cpu_start;
        if (!out.ok) state.SkipWithError(out.text.c_str());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["json_MB"] = static_cast<double>(h.raw_json.size()) / 1e6;
    state.counters["args_parse_ms"] = parse / n;
    state.counters["validate_ms"] = validate / n;
    state.counters["cpu_ms"] = cpu / n;
    state.counters["store_ms"] = store / n;
    state.counters["rss_MB"] = status_mb("VmRSS:");
    state.counters["rss_added_MB"] = status_mb("VmRSS:") - rss_before;
    state.counters["peak_rss_MB"] = status_mb("VmHWM:");
}
BENCHMARK(BM_WholeListSave)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_WordChange(benchmark::State& state) {
    qeb::tune_heap();
    Hearing h;
    std::string hash = qeb::store::update_transcript_data("t1", h.text, h.raw_json, h.text);
    double fingerprint = 0, splice = 0;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto start = Clock::now();
        benchmark::DoNotOptimize(qeb::text_fingerprint(h.raw_json));
        fingerprint += ms_since(start);
        start = Clock::now();
        benchmark::DoNotOptimize(qeb::splice_json_array(h.raw_json, kWords / 2, 1, R"([{"word":"x","start":1}])"));
        splice += ms_since(start);
        const std::string word = R"([{"word":"edit)" + std::to_string(i) + R"(","start":1}])";
        state.ResumeTiming();
        const std::optional<std::string_view> text =
            state.range(0) == 0 ? std::optional<std::string_view>(h.text) : std::nullopt;
        hash = qeb::store::update_transcript_words("t1", hash, kWords / 2 + (i++ % 100), 1, word, text, text);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["fingerprint_ms"] = fingerprint / n;
    state.counters["splice_ms"] = splice / n;
}
BENCHMARK(BM_WordChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(8);

// The two reads of a save on their own, many times over: the argument text (the list a string
// literal in it) and the check of the list.
void BM_ArgsRead(benchmark::State& state) {
    qeb::tune_heap();
    const Hearing h;
    for (auto _ : state) benchmark::DoNotOptimize(qeb::parse_json(h.args));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * h.args.size()));
}
BENCHMARK(BM_ArgsRead)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ListCheck(benchmark::State& state) {
    const Hearing h;
    for (auto _ : state) qeb::store::check_json_text(h.raw_json, "");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * h.raw_json.size()));
}
BENCHMARK(BM_ListCheck)->Unit(benchmark::kMillisecond)->Iterations(30);

// The page's two stringify passes over the list, timed around the script in JavaScriptCore.
void BM_PageStringify(benchmark::State& state) {
    const Hearing h;
    JSCContext* js = jsc_context_new();
    JSCValue* words = jsc_value_new_from_json(js, h.raw_json.c_str());
    jsc_context_set_value(js, "words", words);
    g_object_unref(words);
    for (auto _ : state) {
        JSCValue* args = jsc_context_evaluate(
            js,
            "(() => { const rawJson = JSON.stringify(words);"
            "  const text = words.map((w) => w.word).join(' ');"
            "  return JSON.stringify({ id: 't1', fullText: text, rawJson, renderedText: text }).length; })()",
            -1);
        if (!args || !jsc_value_is_number(args)) state.SkipWithError("the script failed");
        if (args) g_object_unref(args);
    }
    g_object_unref(js);
}
BENCHMARK(BM_PageStringify)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
