// Reading a large FLS session file: 100,000 one-line notes and a description of about 1 MB
// (5 MB in all). The goal is well under one second per file; the reader scans linearly and
// never recurses per character, so the size of an element does not grow the stack.

#include <benchmark/benchmark.h>

#include <string>

#include "audio/fls_parser.hpp"

namespace {

std::string make_session_text() {
    std::string text = "<session>\n<location room=\"3\">Court 5</location>\n<date>2024-03-01</date>\n<description>\n";
    const std::string official_lines[] = {"Magistrate J Smith", "Pros Sgt Brown", "CO Jane Doe", "MON Bob"};
    for (std::size_t i = 0; text.size() < 1'000'000; ++i) {
        text += official_lines[i % 4];
        text += " line ";
        text += std::to_string(i);
        text += '\n';
    }
    text += "</description>\n";
    for (int i = 0; i < 100'000; ++i) {
        text += "<note><time>";
        text += std::to_string(i % 60);
        text += "</time><text>";
        text += (i % 7 == 0) ? "Seq " + std::to_string(i) + " charge" : "Matter: " + std::to_string(i);
        text += "</text></note>\n";
    }
    text += "</session>\n";
    return text;
}

void BM_ParseFiveMegabyteSession(benchmark::State& state) {
    const std::string text = make_session_text();
    for (auto _ : state) {
        qeb::audio::FlsMetadata m = qeb::audio::parse_fls_text(text);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseFiveMegabyteSession)->Unit(benchmark::kMillisecond);

// One element holding the whole 5 MB: the case that overflows a backtracking matcher's stack.
void BM_OneHugeElement(benchmark::State& state) {
    std::string text = "<description>";
    text.append(5'000'000, 'x');
    text += "</description>";
    for (auto _ : state) {
        auto v = qeb::audio::extract_xml_tag(text, "description");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_OneHugeElement)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
