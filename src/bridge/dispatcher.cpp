#include "bridge/dispatcher.hpp"

#include <glib.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "bridge/call_args.hpp"
#include "bridge/call_data.hpp"
#include "core/error.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/memory.hpp"
#include "core/paths.hpp"
#include "core/record_reader.hpp"

namespace qeb::bridge {

std::string not_found_text(std::string_view name) {
    std::string m = "Command ";
    m += name;
    m += " not found";
    return m;
}

std::string not_available_text(std::string_view name) {
    std::string m = "Command ";
    m += name;
    m += " is not available yet";
    return m;
}

// ---- Worker pool ---------------------------------------------------------------------------

// GLib thread pool without a thread limit: a task that blocks (a dialog, a long poll, an
// external program) takes one thread and the next task gets another.
class WorkerPool {
public:
    WorkerPool() {
        GError* err = nullptr;
        pool_ = g_thread_pool_new(&WorkerPool::run, this, -1, FALSE, &err);
        if (!pool_) {
            std::string m = err ? err->message : "g_thread_pool_new failed";
            if (err) g_error_free(err);
            throw std::runtime_error(m);
        }
    }

    ~WorkerPool() {
        wait_idle();
        g_thread_pool_free(pool_, FALSE, TRUE);
    }

    void push(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            ++active_;
        }
        auto* heap = new std::function<void()>(std::move(task));
        GError* err = nullptr;
        if (!g_thread_pool_push(pool_, heap, &err)) {
            // No new thread could be made: run it here rather than lose the reply.
            if (err) g_error_free(err);
            run(heap, this);
        }
    }

    void wait_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return active_ == 0; });
    }

private:
    static void run(gpointer data, gpointer self_ptr) {
        auto* task = static_cast<std::function<void()>*>(data);
        auto* self = static_cast<WorkerPool*>(self_ptr);
        try {
            (*task)();
        } catch (...) {
            // Tasks reply through their own catch-all; nothing may escape into GLib.
        }
        delete task;
        std::lock_guard lock(self->mutex_);
        if (--self->active_ == 0) self->idle_.notify_all();
    }

    GThreadPool* pool_ = nullptr;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t active_ = 0;
};

// One thread that runs the synchronous commands, one at a time in the order they came: they keep
// the order the page relies on without ever holding the window's thread.
class SerialWorker {
public:
    SerialWorker() : thread_([this] { loop(); }) {}
    ~SerialWorker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    void push(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
            ++active_;
        }
        cv_.notify_all();
    }

    void wait_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return active_ == 0; });
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        while (true) {
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and everything accepted has run
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            try {
                task();
            } catch (...) {
                // Tasks reply through their own catch-all.
            }
            task = nullptr;
            lock.lock();
            if (--active_ == 0) idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::size_t active_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// Per-value lanes for ordered commands. Each ordered call takes a ticket when it arrives; once
// its arguments are read (on a worker, so big texts are never parsed on the caller's thread) it
// joins the lane of its value in ticket order, and runs when it is first in that lane. So two
// saves of one transcript never overtake each other, while saves of different transcripts run
// side by side.
class OrderedLanes {
public:
    std::uint64_t take_ticket() {
        std::lock_guard lock(mutex_);
        return next_ticket_++;
    }

    // Joins `value`'s lane (or only passes its turn when the call failed before it knew its
    // value) and waits to be first in it. Every ticket must come through here exactly once.
    void enter(std::uint64_t ticket, const std::string* value) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return next_to_join_ == ticket; });
        if (value) lanes_[*value].push_back(ticket);
        ++next_to_join_;
        cv_.notify_all();
        if (value) cv_.wait(lock, [&] { return lanes_[*value].front() == ticket; });
    }

    void leave(const std::string& value) {
        std::lock_guard lock(mutex_);
        auto it = lanes_.find(value);
        it->second.pop_front();
        if (it->second.empty()) lanes_.erase(it);
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t next_to_join_ = 0;
    std::map<std::string, std::deque<std::uint64_t>, std::less<>> lanes_;
};

// ---- Extraction ----------------------------------------------------------------------------

namespace {

using json = nlohmann::json;

// A failure that is the whole reply text.
struct CallFailure {
    std::string text;
};

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
    std::string m = "invalid args `";
    m += key;
    m += "` for command `";
    m += command;
    m += "`: ";
    m += detail;
    return m;
}

std::string missing_key(std::string_view command, std::string_view key) {
    std::string m = "command ";
    m += command;
    m += " missing required key ";
    m += key;
    return m;
}

std::string not_managed(std::string_view key, std::string_view command) {
    std::string m = "state not managed for field `";
    m += key;
    m += "` on command `";
    m += command;
    m += "`. You must call `.manage()` before using this command";
    return m;
}

const ArgReader* reader_for(const CommandTable::Entry& e, std::string_view key) {
    for (const auto& [k, r] : e.readers)
        if (k == key) return &r;
    return nullptr;
}

// The built-in check of a record argument when its owner attached no reader: the shapes a
// record reader could accept (an object or its array form).
void check_record_shape(const json& v, std::string_view record_name) {
    if (v.is_object() || v.is_array()) return;
    std::string expected = "struct ";
    expected += record_name;
    rr::fail_type(v, expected);
}

// Reads `v` as the argument's kind into `out`. Throws with the reader's text.
void read_kind(json& v, const ArgSpec& spec, ArgValue& out, bool keep_raw) {
    switch (spec.kind) {
        case ArgKind::Text:
            if (!v.is_string()) rr::fail_type(v, rr::kExpectString);
            // Big texts (a transcript's raw JSON) are moved out of the document, not copied,
            // unless a reader still needs to see them.
            if (keep_raw)
                out.value = v.get_ref<const std::string&>();
            else
                out.value = std::move(v.get_ref<std::string&>());
            return;
        case ArgKind::I64:
            out.value = rr::read_as<std::int64_t>(v);
            return;
        case ArgKind::I32:
            out.value = static_cast<std::int64_t>(rr::read_as<std::int32_t>(v));
            return;
        case ArgKind::U32:
            out.value = static_cast<std::int64_t>(rr::read_as<std::uint32_t>(v));
            return;
        case ArgKind::Number:
            out.value = rr::read_as<double>(v);
            return;
        case ArgKind::TextList:
            out.value = rr::read_as<std::vector<std::string>>(v);
            return;
        case ArgKind::NumberList:
            out.value = rr::read_as<std::vector<double>>(v);
            return;
        case ArgKind::Record:
            check_record_shape(v, spec.record_name);
            return;
        case ArgKind::RecordList:
            rr::for_each_element(v, [&](const json& e) { check_record_shape(e, spec.record_name); });
            return;
        case ArgKind::InjectApp:
        case ArgKind::InjectManager:
        case ArgKind::InjectState:
            return;
    }
}

bool is_record_kind(ArgKind k) { return k == ArgKind::Record || k == ArgKind::RecordList; }

// An argument naming a transcript must be a plain id; an optional one may be blank (none).
void check_transcript_id(const json& v, Presence presence) {
    if (!v.is_string()) return;  // the kind check reports it
    const std::string& id = v.get_ref<const std::string&>();
    const std::string_view trimmed = trim_unicode_ws(id);
    if (presence != Presence::Required && trimmed.empty()) return;
    if (!is_plain_transcript_id(id) || !is_plain_transcript_id(trimmed)) {
        throw Error(std::string(kInvalidTranscriptIdText));
    }
}

// Extracts every declared argument in order; the first failure ends the call. A raw member's text
// is moved out of `args_json`.
std::unique_ptr<CallData> extract(const CommandTable::Entry& entry, std::string& args_json, std::string_view raw_key,
                                  AppContext& ctx) {
    const CommandSpec& spec = entry.spec;
    auto data = std::make_unique<CallData>();
    data->command = spec.name;
    data->ctx = &ctx;

    // A call without arguments may come as an empty text.
    // (Stops at the first other byte: an argument text may be megabytes.)
    const bool blank = args_json.find_first_not_of(" \t\n\r") == std::string_view::npos;
    Duplicates duplicates;
    if (blank) {
        data->doc = json::object();
    } else {
        try {
            data->doc = read_call_arguments(args_json, raw_key, duplicates);
        } catch (const std::exception& e) {
            // Never leave a request without an answer, even when its arguments are unreadable.
            std::string m = "invalid args for command `";
            m += spec.name;
            m += "`: ";
            m += json_error_text(e);
            throw CallFailure{std::move(m)};
        }
    }

    data->values.reserve(spec.args.size());
    for (const ArgSpec& a : spec.args) {
        ArgValue& out = data->values.emplace_back();
        out.spec = &a;
        switch (a.kind) {
            case ArgKind::InjectApp:
                out.given = out.has_value = true;
                continue;
            case ArgKind::InjectManager:
                if (!ctx.jobs) throw CallFailure{not_managed(a.key, spec.name)};
                out.given = out.has_value = true;
                continue;
            case ArgKind::InjectState:
                if (!ctx.pending_paths) throw CallFailure{not_managed(a.key, spec.name)};
                out.given = out.has_value = true;
                continue;
            default:
                break;
        }

        json* v = nullptr;
        if (data->doc.is_object()) {
            auto it = data->doc.find(a.key);
            if (it != data->doc.end()) v = &*it;
        }
        if (!v) {
            if (a.presence == Presence::Required)
                throw CallFailure{invalid_args(a.key, spec.name, missing_key(spec.name, a.key))};
            continue;
        }
        out.given = true;
        try {
            if (auto d = duplicates.find(a.key); d != duplicates.end()) rr::fail_duplicate(d->second);
            if (v->is_null() && a.presence != Presence::Required) continue;
            if (is_transcript_id_arg(spec, a)) check_transcript_id(*v, a.presence);
            const ArgReader* reader = reader_for(entry, a.key);
            if (!(reader && is_record_kind(a.kind))) read_kind(*v, a, out, reader != nullptr);
            if (reader || is_record_kind(a.kind)) out.raw = v;
            if (reader) out.record = (*reader)(*v);
            out.has_value = true;
        } catch (const std::exception& e) {
            throw CallFailure{invalid_args(a.key, spec.name, e.what())};
        }
    }
    return data;
}

const std::string* ordered_value(const CommandTable::Entry& entry, const CallData& data) {
    for (const ArgValue& v : data.values)
        if (v.spec->key == entry.ordered_by) return std::get_if<std::string>(&v.value);
    return nullptr;
}

// Sends the one reply. A reply function that throws (the answer could not be built or handed
// on) is called once more with that failure, so the caller is never left waiting.
void send_reply(const ReplyFn& reply, std::string_view command, bool ok, std::string text) {
    std::string failure;
    try {
        reply(ok, std::move(text));
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown failure";
    }
    log::error("[qeb:bridge] the reply of " + std::string(command) + " could not be sent: " + failure);
    try {
        reply(false, "The reply of command " + std::string(command) + " could not be sent: " + failure);
    } catch (...) {
        log::error("[qeb:bridge] the failure reply of " + std::string(command) + " could not be sent either");
    }
}

using Clock = std::chrono::steady_clock;

// Where one call's time went on this side, from its acceptance to its reply handed on.
struct CallTimes {
    Clock::time_point accepted{}, started{}, read{}, in_turn{}, ran{}, answered{};
};

long long ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// With the debug detail on, a call that carried a whole word list or took long says where its
// time went here, so a slow round trip seen by the page can be told apart from a slow command.
// Only sizes and times: never the arguments. A line that cannot be written is dropped; it must
// never keep the call from being counted as landed.
void log_call_times(std::string_view command, std::size_t arg_bytes, const CallTimes& t) noexcept {
    if (!log::enabled()) return;
    if (arg_bytes < kBigTransferBytes && t.answered - t.accepted < kSlowCallLogged) return;
    try {
        std::string line = "[qeb:bridge] ";
        line += command;
        line += ": " + std::to_string(arg_bytes) + " bytes of arguments; queued " +
                std::to_string(ms_between(t.accepted, t.started)) + " ms, read " +
                std::to_string(ms_between(t.started, t.read)) + " ms, in turn after " +
                std::to_string(ms_between(t.read, t.in_turn)) + " ms, ran " +
                std::to_string(ms_between(t.in_turn, t.ran)) + " ms, answered " +
                std::to_string(ms_between(t.ran, t.answered)) + " ms";
        log::info(line);
    } catch (...) {
    }
}

// Runs one call to its single reply. `ticket` is set for ordered commands. Returns the size of
// the reply text; `times` gets the steps' ends after `times.started`.
std::size_t run_call(const CommandTable::Entry& entry, std::string& args_json, std::string_view raw_key, AppContext& ctx,
                     const ReplyFn& reply, OrderedLanes& lanes, std::optional<std::uint64_t> ticket,
                     CallTimes& times) {
    bool ok = false;
    std::string text;
    bool joined = false;
    std::optional<std::string> lane;
    // A step a failure skipped ends where the next one that ran does.
    times.read = times.in_turn = times.ran = times.started;
    try {
        auto data = extract(entry, args_json, raw_key, ctx);
        times.read = times.in_turn = Clock::now();
        if (ticket) {
            const std::string* value = ordered_value(entry, *data);
            if (value) lane = *value;
            lanes.enter(*ticket, value);
            joined = true;
            times.in_turn = Clock::now();
        }
        if (!entry.handler) {
            text = not_available_text(entry.spec.name);
        } else {
            Call call(std::move(data));
            text = entry.handler(call).take();
            ok = true;
        }
    } catch (const CallFailure& f) {
        text = f.text;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "Command " + std::string(entry.spec.name) + " failed";
    }
    // A call that failed before it knew its lane still passes its turn, or later ones would wait.
    if (ticket && !joined) lanes.enter(*ticket, nullptr);
    if (lane) lanes.leave(*lane);
    times.ran = std::max(Clock::now(), times.in_turn);
    const std::size_t reply_bytes = text.size();
    send_reply(reply, entry.spec.name, ok, std::move(text));
    times.answered = Clock::now();
    return reply_bytes;
}

// Calls whose work must land before the process ends: the store's reads and writes and the
// package and document writers (a save cut off half-way loses the user's words or file).
bool must_land(const CommandSpec& spec) {
    return spec.owner == Owner::Store || spec.owner == Owner::Packages || spec.name == "save_text_file_with_dialog";
}

}  // namespace

// ---- Dispatcher ----------------------------------------------------------------------------

std::string closing_text(std::string_view name) {
    std::string m = "Command ";
    m += name;
    m += " was not run: the application is closing";
    return m;
}

Dispatcher::Dispatcher(const CommandTable& table, AppContext& ctx)
    : table_(table),
      ctx_(ctx),
      lanes_(std::make_unique<OrderedLanes>()),
      pool_(std::make_unique<WorkerPool>()),
      serial_(std::make_unique<SerialWorker>()) {}

Dispatcher::~Dispatcher() {
    serial_.reset();
    pool_.reset();
}

void Dispatcher::dispatch(std::string_view name, std::string args_json, ReplyFn reply, std::string raw_key) {
    const CommandTable::Entry* entry = table_.find(name);
    if (!entry) {
        send_reply(reply, name, false, not_found_text(name));
        return;
    }
    const bool lands = must_land(entry->spec);
    std::optional<std::uint64_t> ticket;
    bool refused = false;
    {
        std::lock_guard lock(landing_mutex_);
        refused = closing_;
        if (!refused) {
            if (lands) ++landing_;
            // Taken under this lock, so tickets follow the order in which calls were accepted.
            if (!entry->ordered_by.empty()) ticket = lanes_->take_ticket();
        }
    }
    if (refused) {
        send_reply(reply, name, false, closing_text(name));
        return;
    }
    auto task = [entry, args = std::move(args_json), raw_key = std::move(raw_key), reply = std::move(reply), ticket,
                 lands, accepted = Clock::now(), this]() mutable {
        CallTimes times{.accepted = accepted, .started = Clock::now()};
        std::uint64_t call_no = 0;
        if (lands) {
            clockid_t clock{};
            std::lock_guard lock(landing_mutex_);
            call_no = ++landing_started_;
            if (::pthread_getcpuclockid(::pthread_self(), &clock) == 0) landing_clocks_[call_no] = clock;
        }
        const std::size_t given = args.size();
        const std::size_t moved = given + run_call(*entry, args, raw_key, ctx_, reply, *lanes_, ticket, times);
        std::string().swap(args);
        release_freed_memory_after(moved);
        log_call_times(entry->spec.name, given, times);
        if (lands) {
            std::lock_guard lock(landing_mutex_);
            landing_clocks_.erase(call_no);
            ++landed_count_;
            if (--landing_ == 0) landed_.notify_all();
        }
    };
    if (entry->spec.mode == Mode::Sync) serial_->push(std::move(task));
    else pool_->push(std::move(task));
}

Outcome Dispatcher::invoke_blocking(std::string_view name, std::string args_json) {
    auto done = std::make_shared<std::promise<Outcome>>();
    auto result = done->get_future();
    auto once = std::make_shared<std::once_flag>();
    dispatch(name, std::move(args_json), [done, once](bool ok, std::string text) {
        std::call_once(*once, [&] { done->set_value(Outcome{ok, std::move(text)}); });
    });
    return result.get();
}

void Dispatcher::wait_async_idle() {
    serial_->wait_idle();
    pool_->wait_idle();
}

SaveProgress Dispatcher::save_progress() const {
    std::lock_guard lock(landing_mutex_);
    SaveProgress p;
    p.pending = landing_;
    // The threads are alive while listed: each removes itself under this lock before it ends.
    std::uint64_t cpu_ns = 0;
    for (const auto& [no, clock] : landing_clocks_) {
        timespec ts{};
        if (::clock_gettime(clock, &ts) == 0)
            cpu_ns += static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
    }
    p.mark = cpu_ns + landed_count_ * 0x9E3779B97F4A7C15u;
    return p;
}

void Dispatcher::begin_close(std::chrono::milliseconds stall_limit) {
    std::lock_guard lock(landing_mutex_);
    closing_ = true;
    if (close_wait_) close_wait_->set_stall_limit(stall_limit);
    else close_wait_.emplace(stall_limit);
}

CloseVerdict Dispatcher::close_step() {
    {
        std::lock_guard lock(landing_mutex_);
        if (!close_wait_) {
            closing_ = true;
            close_wait_.emplace(kSaveStallLimit);
        }
    }
    const SaveProgress p = save_progress();
    std::lock_guard lock(landing_mutex_);
    return close_wait_->look(CloseWait::Clock::now(), p);
}

bool Dispatcher::close(std::chrono::milliseconds stall_limit) {
    begin_close(stall_limit);
    for (;;) {
        switch (close_step()) {
            case CloseVerdict::Done: return true;
            case CloseVerdict::Abandon: return false;
            case CloseVerdict::Wait: break;
        }
        std::unique_lock lock(landing_mutex_);
        landed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return landing_ == 0; });
    }
}

}  // namespace qeb::bridge
