#include "bridge/dispatcher.hpp"

#include <glib.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "bridge/call_data.hpp"
#include "core/error.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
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

// Top-level key -> the first key repeated inside its value (or the key itself when it is
// given twice). Declared arguments with an entry are refused.
using Duplicates = std::map<std::string, std::string, std::less<>>;

// Reads the argument text with the bounded reader, noting repeated keys per top-level member so
// that the failure names the argument as any other bad argument does.
json read_arguments(std::string_view args_json, Duplicates& duplicates) {
    JsonPull p(args_json);
    json doc;
    if (p.peek() == JsonPull::Kind::Object) {
        doc = json::object();
        auto& members = doc.get_ref<json::object_t&>();
        p.begin_object();
        std::string key;
        while (p.next_key(key)) {
            std::string repeated;
            json value = p.read_value(JsonDuplicates::KeepLast, &repeated);
            auto [it, inserted] = members.try_emplace(key);
            if (!inserted) repeated = key;
            it->second = std::move(value);
            if (!repeated.empty()) duplicates.try_emplace(key, std::move(repeated));
        }
    } else {
        doc = p.read_value();
    }
    p.finish();
    return doc;
}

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

// Extracts every declared argument in order; the first failure ends the call.
std::unique_ptr<CallData> extract(const CommandTable::Entry& entry, std::string_view args_json, AppContext& ctx) {
    const CommandSpec& spec = entry.spec;
    auto data = std::make_unique<CallData>();
    data->command = spec.name;
    data->ctx = &ctx;

    // A call without arguments may come as an empty text.
    bool blank = true;
    for (char c : args_json) blank = blank && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    Duplicates duplicates;
    if (blank) {
        data->doc = json::object();
    } else {
        try {
            data->doc = read_arguments(args_json, duplicates);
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

// Runs one call to its single reply.
void run_call(const CommandTable::Entry& entry, std::string_view args_json, AppContext& ctx, const ReplyFn& reply) {
    bool ok = false;
    std::string text;
    try {
        auto data = extract(entry, args_json, ctx);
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
    reply(ok, std::move(text));
}

}  // namespace

// ---- Dispatcher ----------------------------------------------------------------------------

Dispatcher::Dispatcher(const CommandTable& table, AppContext& ctx)
    : table_(table), ctx_(ctx), pool_(std::make_unique<WorkerPool>()) {}

Dispatcher::~Dispatcher() = default;

void Dispatcher::dispatch(std::string_view name, std::string args_json, ReplyFn reply) {
    const CommandTable::Entry* entry = table_.find(name);
    if (!entry) {
        reply(false, not_found_text(name));
        return;
    }
    if (entry->spec.mode == Mode::Sync) {
        run_call(*entry, args_json, ctx_, reply);
        return;
    }
    pool_->push([entry, args = std::move(args_json), reply = std::move(reply), this] {
        run_call(*entry, args, ctx_, reply);
    });
}

Outcome Dispatcher::invoke_blocking(std::string_view name, std::string args_json) {
    auto done = std::make_shared<std::promise<Outcome>>();
    auto result = done->get_future();
    dispatch(name, std::move(args_json), [done](bool ok, std::string text) {
        done->set_value(Outcome{ok, std::move(text)});
    });
    return result.get();
}

void Dispatcher::wait_async_idle() { pool_->wait_idle(); }

}  // namespace qeb::bridge
