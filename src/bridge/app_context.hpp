#pragma once
// The application state that the bridge hands to command handlers (the injected values).
// Built once at start-up (by the shell, by qeb-invoke or by a test) before the first request and
// only read afterwards, so handlers may use it from any thread without a lock of its own.
//
// Later subsystems attach their own facilities without touching this header:
//     ctx.provide<qeb::store::SecretStore>(&secrets);        // at start-up
//     auto* s = call.app().service<qeb::store::SecretStore>(); // in a handler; may be null
// A facility that is not provided reads as null, so tests can leave out what they do not need.

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace qeb::jobs {
class JobManager;
class EventSink;
}  // namespace qeb::jobs

namespace qeb::bridge {

// Package paths handed to the program on its command line, waiting for the page to take them
// (`take_pending_qeb_open_paths`). Filled by the shell, emptied by the page; any thread.
class PendingOpenQebPaths {
public:
    void add(std::vector<std::string> paths);
    // Everything collected so far, in arrival order; the list is left empty.
    std::vector<std::string> take();

private:
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

struct AppContext {
    // Injected as `manager`; commands that declare it fail with the "state not managed" text
    // while this is null.
    jobs::JobManager* jobs = nullptr;
    // Injected as `state`; same rule as `jobs`.
    PendingOpenQebPaths* pending_paths = nullptr;
    // Where page events go ("qeb:job:progress", ...); callable from any thread. May be null.
    std::shared_ptr<jobs::EventSink> events;

    // Optional facilities keyed by their type (a dialog service, a secret store, ...).
    template <class T>
    void provide(T* facility) {
        services_[std::type_index(typeid(T))] = static_cast<void*>(facility);
    }
    template <class T>
    T* service() const {
        auto it = services_.find(std::type_index(typeid(T)));
        return it == services_.end() ? nullptr : static_cast<T*>(it->second);
    }

private:
    std::unordered_map<std::type_index, void*> services_;
};

}  // namespace qeb::bridge
