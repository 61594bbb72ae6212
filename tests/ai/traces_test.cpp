// Usage-trace files and timing events.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "ai/traces.hpp"
#include "ai_test_support.hpp"

namespace qeb::ai {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using std::chrono::system_clock;

// Runs fn and returns the message of whatever std::exception it throws, or "" when it returns
// normally. An expected error of "" therefore means that the call must not throw.
std::string failure(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(UsageTraceLine, TimeAndLineForm) {
    // Builds a time point from whole seconds plus nanoseconds. The cast is needed because the tick
    // of system_clock differs between platforms and a nanosecond duration does not convert
    // implicitly to a coarser one.
    const auto at = [](std::int64_t secs, std::int64_t nanos) {
        return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
            std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos)));
    };
    const std::string line = "[qeb:usage] parse_cost transcript=t1 \xE2\x80\x94 est {\"costUsd\":0.015}";
    // The fraction is written with no digits or with 3, 6 or 9, whichever is the shortest that
    // loses nothing: 250000000 ns gives .250 and 123456000 ns gives .123456. The multi-byte dash
    // in the message must pass through unchanged.
    EXPECT_EQ(usage_trace_file_line(line, at(1714559696, 0)), "[2024-05-01T10:34:56+00:00] " + line + "\n");
    EXPECT_EQ(usage_trace_file_line("x", at(1714559696, 250000000)), "[2024-05-01T10:34:56.250+00:00] x\n");
    EXPECT_EQ(usage_trace_file_line("x", at(1714559696, 123456000)), "[2024-05-01T10:34:56.123456+00:00] x\n");
    EXPECT_EQ(usage_trace_file_line("x", at(1714559696, 123456789)), "[2024-05-01T10:34:56.123456789+00:00] x\n");
    // One call is one file line.
    EXPECT_EQ(usage_trace_file_line("a\r\nforged] line\nb", at(0, 0)), "[1970-01-01T00:00:00+00:00] a  forged] line b\n");
}

class Traces : public testing::RootTest {
protected:
    fs::path global_log() const { return home() / ".local/share/QebII/logs/usage-trace.log"; }
    fs::path transcript_log(const std::string& id) const { return home() / ".local/share/QebII" / id / "usage-trace.log"; }
    // Searches the whole tree by file name, so a log written to an unexpected folder raises the
    // count even though no test names that folder. The directory must exist, or the iterator
    // throws.
    int trace_files_under(const fs::path& dir) const {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().filename() == "usage-trace.log") ++n;
        return n;
    }
};

TEST_F(Traces, UsageLinesGoToTheGlobalFileAndTheTranscriptsCopy) {
    // All five calls must reach the global file. Only the first and the last carry a usable
    // transcript id, so the copy for t1 gets two lines, while an empty id, no id and a path-like
    // id add no copy.
    append_usage_trace_log("[qeb:usage] first", std::string("t1"));
    append_usage_trace_log("[qeb:usage] second", std::string(""));
    append_usage_trace_log("[qeb:usage] third", std::nullopt);
    append_usage_trace_log("[qeb:usage] fourth", std::string("../x"));
    append_usage_trace_log("[qeb:usage] fifth", std::string("t1"));

    // Group 3 captures the word after the tag, which identifies the call. The fraction is optional
    // because these lines use the real clock, which may fall on a whole second.
    const std::regex line_re(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00\] \[qeb:usage\] (\w+))");
    std::vector<std::string> words;
    std::istringstream global(read_file(global_log()));
    for (std::string l; std::getline(global, l);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line_re)) << l;
        words.push_back(m[3]);
    }
    EXPECT_EQ(words, (std::vector<std::string>{"first", "second", "third", "fourth", "fifth"}));

    const std::string copy = read_file(transcript_log("t1"));
    const std::string all = read_file(global_log());
    EXPECT_EQ(std::count(copy.begin(), copy.end(), '\n'), 2);
    // The copy's first line must open the global file and its second must close it, since t1 was
    // used in the first and last calls. This also shows that both files get the same timestamp for
    // one call, not two separate clock readings.
    EXPECT_TRUE(all.starts_with(copy.substr(0, copy.find('\n') + 1)));
    EXPECT_TRUE(all.ends_with(copy.substr(copy.find('\n') + 1)));
    // "../x" is not a folder name: only the global file got that line, nothing outside the data folder.
    EXPECT_EQ(trace_files_under(root_), 2);
    EXPECT_FALSE(fs::exists(home() / ".local/share/x"));

    // With HOME gone the call must fail with a message, not fall back to some other folder.
    unsetenv("HOME");
    EXPECT_EQ(failure([] { append_usage_trace_log("x", std::nullopt); }), "No HOME env");
}

TEST_F(Traces, UnwritableLogFolderIsReported) {
    fs::create_directories(home() / ".local/share/QebII");
    // A plain file in the folder's place blocks the write even when the tests run as root, which
    // changed permission bits would not.
    testing::write_file(home() / ".local/share/QebII/logs", "a file where the folder should be");
    EXPECT_EQ(failure([] { append_usage_trace_log("x", std::string("t1")); }), "Not a directory (os error 20)");
    // The failed global write also stops the transcript's copy, so the copy never holds a line
    // that the global file lacks.
    EXPECT_FALSE(fs::exists(transcript_log("t1")));
}

TEST_F(Traces, TimingEventsAppendToTheTranscriptsList) {
    append_transcript_timing_event("none", "{}");  // creates the table; unknown id is no error
    // Gives a valid JSON array nested depth levels deep, in twice as many bytes: nested(2) is
    // "[[]]".
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Sets up the stored states an append can meet: t1 is left unset, t2 holds an object, t3 only
    // blanks, t4 a blob, t5 an empty list and t6 a list nested 60,000 deep.
    sql("INSERT INTO simple_transcripts (id, filename, status, created_at) VALUES "
        "('t1','a','X','c'),('t2','a','X','c'),('t3','a','X','c'),('t4','a','X','c'),('t5','a','X','c'),"
        "('t6','a','X','c');"
        "UPDATE simple_transcripts SET timing_events_json = '{}' WHERE id = 't2';"
        "UPDATE simple_transcripts SET timing_events_json = '  ' WHERE id = 't3';"
        "UPDATE simple_transcripts SET timing_events_json = X'5B5D' WHERE id = 't4';"
        "UPDATE simple_transcripts SET timing_events_json = '[]' WHERE id = 't5';"
        "UPDATE simple_transcripts SET timing_events_json = '" + nested(60'000) + "' WHERE id = 't6';");  // one argument: under 128 KiB
    struct Case {
        std::string id;
        std::string event;
        std::string error;
        std::string stored;
    };
    // The rows run in order against one database, so later ones build on earlier ones: t1 grows
    // from one event to two and then survives bad JSON unchanged. Events are written back in
    // compact form with sorted keys, so stepId moves behind durationMs. Stored text that is no
    // readable list is replaced by a new list, but a blob is an error and stays as it was. An
    // event of 126 levels is accepted and makes a stored list of 127, to which the next row can
    // still append.
    const Case cases[] = {
        {"t1", R"({"kind":"timing.step","value":{"stepId":"s","durationMs":5}})", "",
         R"([{"kind":"timing.step","value":{"durationMs":5,"stepId":"s"}}])"},
        {"t1", R"( {"value":{"name":"recipe.completed"},"kind":"timing.milestone"} )", "",
         R"([{"kind":"timing.step","value":{"durationMs":5,"stepId":"s"}},{"kind":"timing.milestone","value":{"name":"recipe.completed"}}])"},
        {"t1", "not json", "invalid JSON: expected ident at line 1 column 2",
         R"([{"kind":"timing.step","value":{"durationMs":5,"stepId":"s"}},{"kind":"timing.milestone","value":{"name":"recipe.completed"}}])"},
        {"t2", "42", "", "[42]"},
        {"t3", R"({"key":"telemetry.append","payload":null})", "", R"([{"key":"telemetry.append","payload":null}])"},
        {"t4", "1", "Invalid column type Blob at index: 0, name: timing_events_json", "[]"},
        {"missing", "1", "", ""},
        // Nesting: the event sits one level down in the stored list, which must stay readable.
        {"t5", nested(60'000), "invalid JSON: nested too deeply (more than 126 levels) at line 1 column 127", "[]"},
        {"t5", nested(127), "invalid JSON: nested too deeply (more than 126 levels) at line 1 column 127", "[]"},
        {"t5", nested(126), "", "[" + nested(126) + "]"},
        {"t5", "1", "", "[" + nested(126) + ",1]"},
        // A stored list too deep to read counts as unreadable: a new list starts, nothing crashes.
        {"t6", "2", "", "[2]"},
    };
    for (const auto& c : cases) {
        const std::string err = failure([&] { append_transcript_timing_event(c.id, c.event); });
        if (c.error.ends_with("…")) EXPECT_TRUE(err.starts_with(c.error.substr(0, c.error.size() - 3))) << err;
        else EXPECT_EQ(err, c.error) << c.id;
        // The query helper ends a row with a newline, so one is added to the expected text. For
        // the id "missing" there is no row and no output at all, which shows that the append did
        // not create one.
        EXPECT_EQ(sql("SELECT timing_events_json FROM simple_transcripts WHERE id = '" + c.id + "'"),
                  c.stored.empty() ? "" : c.stored + "\n")
            << c.id;
    }
}

}  // namespace
}  // namespace qeb::ai
