#include "ai/traces.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/time.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"

namespace qeb::ai {
namespace fs = std::filesystem;

namespace {

// One write of the whole line, so lines of concurrent writers never interleave. Returns "" or
// the failure text.
std::string append_line(const fs::path& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return os_error_text(errno);
    std::string failure;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = os_error_text(errno);
            break;
        }
        if (n == 0) {
            failure = "failed to write whole buffer";
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return failure;
}

}  // namespace

std::string usage_trace_file_line(std::string_view line, std::chrono::system_clock::time_point at) {
    std::string out = "[" + rfc3339_utc(at) + "] ";
    for (char c : line) out += (c == '\r' || c == '\n') ? ' ' : c;
    out += '\n';
    return out;
}

void append_usage_trace_log(std::string_view line, const std::optional<std::string>& transcript_id,
                            const TranscriptDirFn& transcript_dir, std::chrono::system_clock::time_point at) {
    const fs::path logs = qeb_app_data_dir() / "logs";
    std::error_code ec;
    fs::create_directories(logs, ec);
    if (ec) throw Error(os_error_text(ec.value()));
    const std::string text = usage_trace_file_line(line, at);
    if (std::string failure = append_line(logs / "usage-trace.log", text); !failure.empty()) throw Error(failure);
    if (transcript_id && !transcript_id->empty() && transcript_dir) {
        // The copy is a convenience: an id that is not a plain folder name, or any other failure,
        // leaves only the global file written.
        try {
            (void)append_line(transcript_dir(*transcript_id) / "usage-trace.log", text);
        } catch (const std::exception&) {
        }
    }
    if (log::enabled()) log::info(line);
}

void append_transcript_timing_event(std::string_view id, std::string_view event_json) {
    store::Connection conn = store::open_db();
    store::ensure_transcripts_table(conn);
    nlohmann::json list = nlohmann::json::array();
    {
        store::Statement st = conn.prepare("SELECT timing_events_json FROM simple_transcripts WHERE id = ?1");
        st.bind_text(1, id);
        if (st.step()) {
            // A value of another storage class fails with the store's column-type text.
            if (std::optional<std::string_view> stored = st.get_opt_text(0)) {
                if (!trim_unicode_ws(*stored).empty()) {
                    try {
                        nlohmann::json parsed = parse_json(*stored);
                        if (parsed.is_array()) list = std::move(parsed);
                    } catch (const Error&) {
                    }
                }
            }
        }
    }
    // The event goes one level into the stored list, which must stay readable as a whole.
    nlohmann::json event = parse_json(event_json, JsonDuplicates::KeepLast, kMaxJsonDepth - 1);
    list.push_back(std::move(event));
    conn.prepare("UPDATE simple_transcripts SET timing_events_json = ?1 WHERE id = ?2")
        .bind_text(1, write_json(list))
        .bind_text(2, id)
        .run();
}

}  // namespace qeb::ai
