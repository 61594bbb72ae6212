#pragma once
// Where native events for the page go ("qeb:job:progress", ...). The shell implements it by
// handing the event to the GTK thread; tests and qeb-invoke record or print events instead.

#include <string>
#include <string_view>

namespace qeb::jobs {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Callable from any thread, never while a job-table lock is held. `json_payload` is the
    // payload as JSON text. Must not throw; a failed delivery is simply lost.
    virtual void emit(std::string_view event, std::string json_payload) = 0;
};

}  // namespace qeb::jobs
