// The command bridge's argument handling on arbitrary requests: routing by name, parsing of the
// argument text, extraction of every declared argument in order and the owners' record readers.
// Every handler is replaced by one that only reads its arguments back through the getters, so
// no command body runs (no files, keyring or network are touched).
//
// Input: the command name, a line break, then the argument text (no line break: the whole input
// is the name and there are no arguments).
//
// Besides crashes and sanitizer reports it checks that every call gets exactly one reply, and
// that once extraction succeeded every declared argument reads back through its getter.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/register_all.hpp"
#include "bridge/app_context.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "jobs/job_manager.hpp"

namespace {

using namespace qeb::bridge;

[[noreturn]] void fault(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz_command_args: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Reads each declared argument with the getter its kind and presence call for.
void read_back(Call& call, const CommandTable::Entry& entry) {
    for (const ArgSpec& a : entry.spec.args) {
        const bool required = a.presence == Presence::Required;
        const bool tri = a.presence == Presence::OptionalTristate;
        switch (a.kind) {
            case ArgKind::Text:
                if (required) (void)call.text(a.key);
                else if (tri) (void)call.tri_text(a.key);
                else (void)call.opt_text(a.key);
                break;
            case ArgKind::I64:
                if (required) (void)call.i64(a.key);
                else (void)call.opt_i64(a.key);
                break;
            case ArgKind::I32:
                if (required) (void)call.i32(a.key);
                else (void)call.opt_i32(a.key);
                break;
            case ArgKind::U32:
                if (required) (void)call.u32(a.key);
                else (void)call.opt_u32(a.key);
                break;
            case ArgKind::Number:
                if (required) (void)call.number(a.key);
                else if (tri) (void)call.tri_number(a.key);
                else (void)call.opt_number(a.key);
                break;
            case ArgKind::TextList:
                if (required || call.has(a.key)) (void)call.texts(a.key);
                break;
            case ArgKind::NumberList:
                if (required || call.has(a.key)) (void)call.numbers(a.key);
                break;
            case ArgKind::Record:
            case ArgKind::RecordList:
                if (required || call.has(a.key)) {
                    (void)call.raw(a.key);
                    for (const auto& [key, reader] : entry.readers)
                        if (key == a.key) (void)call.record_any(a.key);
                }
                break;
            case ArgKind::InjectApp:
                (void)call.app();
                break;
            case ArgKind::InjectManager:
                (void)call.manager();
                break;
            case ArgKind::InjectState:
                (void)call.pending_paths();
                break;
        }
    }
}

struct Harness {
    CommandTable table;
    qeb::jobs::JobManager jobs{nullptr};
    PendingOpenQebPaths pending;
    AppContext ctx;
    std::unique_ptr<Dispatcher> dispatcher;

    Harness() {
        // The owners' registrations bring their argument readers; their handlers are then all
        // replaced before any call.
        qeb::app::register_all(table);
        for (const auto& e : table.entries()) {
            const CommandTable::Entry* entry = &e;
            table.set_handler(e.spec.name, [entry](Call& call) -> Reply {
                try {
                    read_back(call, *entry);
                } catch (const std::logic_error& err) {
                    fault("an extracted argument does not read back", err.what());
                }
                return Reply();
            });
        }
        ctx.jobs = &jobs;
        ctx.pending_paths = &pending;
        dispatcher = std::make_unique<Dispatcher>(table, ctx);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness* h = new Harness();  // never destroyed: worker threads may outlive the last input
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nl = input.find('\n');
    const std::string_view name = input.substr(0, nl);
    std::string args = nl == std::string_view::npos ? std::string() : std::string(input.substr(nl + 1));

    int replies = 0;
    bool ok = false;
    std::string text;
    h->dispatcher->dispatch(name, std::move(args), [&](bool o, std::string t) {
        ++replies;
        ok = o;
        text = std::move(t);
    });
    h->dispatcher->wait_async_idle();
    if (replies != 1) fault("a call did not get exactly one reply", name);
    if (ok && text != "null") fault("a reply the handler did not give", text);
    if (!ok && text.empty()) fault("a failure without a text", name);
    return 0;
}
