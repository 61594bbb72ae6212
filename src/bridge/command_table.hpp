#pragma once
// The command table: every command the page can call, as data (name, owner, mode, declared
// arguments in extraction order, reply kind), plus the handler each owner registers.
//
// Registering a handler (in <sub>/commands.cpp, function qeb::<sub>::register_<sub>_commands):
//
//     void register_store_commands(qeb::bridge::CommandTable& table) {
//         table.set_handler("get_transcript", [](qeb::bridge::Call& call) -> qeb::bridge::Reply {
//             auto rec = read_transcript(call.text("id"));      // throws qeb::Error on failure
//             if (!rec) return nullptr;                           // replies null
//             return qeb::bridge::Reply::json_text(transcript_json(*rec));  // pre-serialised
//         });
//         // A record argument read by the owner's reader, run during extraction so that the
//         // first bad argument in declared order is the one reported:
//         table.set_arg_reader("update_user_settings", "settings",
//             [](const nlohmann::json& v) -> std::any { return read_user_settings(v); });
//         table.set_handler("update_user_settings", [](qeb::bridge::Call& call) {
//             const auto& s = call.record<UserSettings>("settings");
//             ...
//             return qeb::bridge::Reply();                         // null
//         });
//     }
//
// A handler fails by throwing qeb::Error (its what() is the reply text, unchanged); any other
// std::exception also replies its what(). Until an owner registers, a command answers
// "Command {} is not available yet".

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/app_context.hpp"

namespace qeb::bridge {

enum class Mode : std::uint8_t { Sync, Async };

// Owner subsystems, numbered as the project numbers them (6, the page, owns no command).
enum class Owner : std::uint8_t {
    Shell = 1,
    Store = 2,
    Audio = 3,
    Waveform = 4,
    Ai = 5,
    Packages = 7,
    Sync = 8,
    Jobs = 9,
    Test = 99,  // only the automation-mode test command (register_test_commands)
};

enum class ArgKind : std::uint8_t {
    Text,        // a JSON string
    I64,         // JSON integer in [-2^63, 2^63-1]
    I32,         // JSON integer in [-2^31, 2^31-1]
    U32,         // JSON integer in [0, 2^32-1]
    Number,      // any JSON number, read as double
    TextList,    // array of strings
    NumberList,  // array of numbers
    Record,      // an object (or array form) read by the owner's reader
    RecordList,  // an array of records read by the owner's reader
    // Injected values, never looked up in the argument object:
    InjectApp,      // key `app`: the AppContext
    InjectManager,  // key `manager`: the JobManager
    InjectState,    // key `state`: the PendingOpenQebPaths
};

enum class Presence : std::uint8_t {
    Required,
    Optional,          // absent or null: no value
    OptionalTristate,  // absent (not given) and null (given, no value) told apart
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
    Presence presence = Presence::Required;
    std::string_view record_name = {};  // e.g. "UserSettings", for Record / RecordList
};

// What a command replies on success (documentation; the bridge does not check replies).
enum class ReplyKind : std::uint8_t {
    Null,
    Text,
    TextOrNull,
    TextList,
    Unsigned,
    Object,        // a JSON object built by the operation
    Record,        // a declared record (Transcript, UserSettings, ...)
    RecordOrNull,
    RecordList,
    JsonValue,     // any JSON value passed through
};

struct CommandSpec {
    std::string_view name;
    Owner owner;
    Mode mode;
    std::vector<ArgSpec> args;
    ReplyKind reply;
    bool page_invoked = true;  // false for the twelve commands only reached from outside the page
};

// A value that is absent, given as null, or given with a value (OptionalTristate arguments).
template <class T>
struct Tri {
    bool given = false;        // the key was present in the argument object
    std::optional<T> value;    // empty when absent or null
};

// Success value of a handler, held as JSON text.
class Reply {
public:
    Reply();                 // null
    Reply(std::nullptr_t);   // null
    Reply(const nlohmann::json& generic);          // written with byte-ordered keys
    Reply(const nlohmann::ordered_json& ordered);  // written in its own key order

    // Already-serialised JSON (the store builds big replies by direct appends). Not checked.
    static Reply json_text(std::string serialized);
    // A JSON string holding `s`.
    static Reply text(std::string_view s);
    // A JSON string, or null when empty.
    static Reply optional_text(const std::optional<std::string>& s);
    static Reply text_list(const std::vector<std::string>& items);
    static Reply boolean(bool b);
    static Reply i64(std::int64_t v);
    static Reply u64(std::uint64_t v);

    const std::string& json() const& { return json_; }
    std::string take() && { return std::move(json_); }

private:
    std::string json_;
};

struct CallData;  // extracted values; private to the bridge

// One command call as a handler sees it: the extracted arguments by declared key, and the
// injected state. Getters are used with the key and kind the table declares; asking for an
// undeclared key or the wrong kind is a programming error (std::logic_error).
class Call {
public:
    explicit Call(std::unique_ptr<CallData> data);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    std::string_view command() const;

    // Required arguments.
    const std::string& text(std::string_view key) const;
    std::int64_t i64(std::string_view key) const;
    std::int32_t i32(std::string_view key) const;
    std::uint32_t u32(std::string_view key) const;
    double number(std::string_view key) const;
    const std::vector<std::string>& texts(std::string_view key) const;
    const std::vector<double>& numbers(std::string_view key) const;

    // Optional arguments (absent or null -> nullopt).
    std::optional<std::string> opt_text(std::string_view key) const;
    std::optional<std::int64_t> opt_i64(std::string_view key) const;
    std::optional<std::int32_t> opt_i32(std::string_view key) const;
    std::optional<std::uint32_t> opt_u32(std::string_view key) const;
    std::optional<double> opt_number(std::string_view key) const;

    // "Absent apart from null" arguments.
    Tri<std::string> tri_text(std::string_view key) const;
    Tri<double> tri_number(std::string_view key) const;

    // Record / RecordList arguments: the value the owner's reader returned ...
    template <class T>
    const T& record(std::string_view key) const {
        return std::any_cast<const T&>(record_any(key));
    }
    const std::any& record_any(std::string_view key) const;
    // ... and the raw JSON as sent (always available for record kinds).
    const nlohmann::json& raw(std::string_view key) const;
    // Whether an optional record/value was given at all.
    bool has(std::string_view key) const;

    // Injected state.
    AppContext& app() const;                      // `app`
    jobs::JobManager& manager() const;            // `manager`
    PendingOpenQebPaths& pending_paths() const;   // `state`

private:
    std::unique_ptr<CallData> d_;
};

using Handler = std::function<Reply(Call&)>;
// Reads one record argument; throws (qeb::Error or std::exception) with the reader's text,
// which the bridge wraps as "invalid args `{key}` for command `{name}`: {text}".
using ArgReader = std::function<std::any(const nlohmann::json& value)>;

class CommandTable {
public:
    // Every command of the program, with a not-yet-available handler each.
    CommandTable();
    ~CommandTable();
    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    struct Entry {
        CommandSpec spec;
        Handler handler;                                           // empty: not available yet
        std::vector<std::pair<std::string, ArgReader>> readers;    // by key
        // Text argument whose value names what the command writes (a transcript's id): calls
        // with one value run one at a time, in arrival order. Empty: no such ordering.
        std::string ordered_by;
    };

    // Exact, byte-for-byte lookup; nullptr when the name is not in the table.
    const Entry* find(std::string_view name) const;
    // All entries (the 95 commands, plus test commands if added), in table order.
    std::span<const Entry> entries() const;

    // Install an owner's handler; replaces an earlier one. Throws std::logic_error for a name
    // that is not in the table (a typo must fail loudly at start-up, not at the first call).
    void set_handler(std::string_view name, Handler handler);
    bool has_handler(std::string_view name) const;
    // Attach a reader to a declared argument (any kind; usually Record / RecordList). Runs in
    // declared order during extraction. Throws std::logic_error for an undeclared key.
    void set_arg_reader(std::string_view name, std::string_view key, ArgReader reader);

    // Calls of `name` with the same value of its required text argument `key` run one at a
    // time in the order they arrived (across both modes and all commands ordered by the same
    // values). Throws std::logic_error for an unknown name or a key that is not a required text.
    void set_ordered_by(std::string_view name, std::string_view key);

    // Adds a command that is not one of the program's commands. Only for
    // register_test_commands (automation mode); throws std::logic_error for a name in use.
    void add_test_command(CommandSpec spec, Handler handler);

private:
    Entry* find_mut(std::string_view name);
    std::vector<Entry> entries_;
};

// Whether an argument names a transcript, whose working folder may be derived from it: every
// `transcriptId`, and the `id` of the transcript commands. The bridge refuses such an argument
// unless it is a plain transcript id (an optional one may also be blank, meaning none).
bool is_transcript_id_arg(const CommandSpec& command, const ArgSpec& arg);

// The fixed command rows (no handlers), in table order.
std::span<const CommandSpec> builtin_command_specs();

}  // namespace qeb::bridge
