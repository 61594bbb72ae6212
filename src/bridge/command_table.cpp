/*
 * Turns the declared command rows into a table that handlers, argument readers and ordering keys
 * are attached to by name. A handler gets a Call, a typed view of values that must already have
 * been extracted into CallData, and answers with a Reply, which holds finished JSON text rather
 * than a tree. Asking for an undeclared key or the wrong kind is a programming error and throws
 * std::logic_error. The pending path list guards itself with a mutex; the table has no lock, so it
 * must be filled before several threads use it.
 */
#include "bridge/command_table.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "bridge/call_data.hpp"
#include "core/json.hpp"

namespace qeb::bridge {

// ---- PendingOpenQebPaths -------------------------------------------------------------------

void PendingOpenQebPaths::add(std::vector<std::string> paths) {
    // Held for the whole batch, so paths from two simultaneous calls do not interleave.
    std::lock_guard lock(mutex_);
    for (auto& p : paths) paths_.push_back(std::move(p));
}

std::vector<std::string> PendingOpenQebPaths::take() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // Copying out and emptying are one step under the lock, so a path added meanwhile lands in
    // this result or the next, not in both or neither.
    out.swap(paths_);
    return out;
}

// ---- Reply ---------------------------------------------------------------------------------

namespace {

// Writes members in insertion order at every depth: {"b":1,"a":2} stays as it is, whereas
// converting the whole value to nlohmann::json would sort a before b. It calls itself once per
// nesting level.
void append_ordered(std::string& out, const nlohmann::ordered_json& v) {
    using T = nlohmann::ordered_json::value_t;
    switch (v.type()) {
        case T::array: {
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                append_ordered(out, e);
            }
            out += ']';
            return;
        }
        case T::object: {
            out += '{';
            bool first = true;
            for (const auto& [k, e] : v.items()) {
                if (!first) out += ',';
                first = false;
                append_json_string(out, k);
                out += ':';
                append_ordered(out, e);
            }
            out += '}';
            return;
        }
        default:
            // Scalars are written the same in both orders; reuse the generic writer's number and
            // string rules.
            append_json(out, nlohmann::json(v));
            return;
    }
}

}  // namespace

Reply::Reply() : json_("null") {}
Reply::Reply(std::nullptr_t) : json_("null") {}
// Object keys come out sorted by name, as nlohmann::json stores them; pass an ordered_json where
// the order matters.
Reply::Reply(const nlohmann::json& generic) : json_(write_json(generic)) {}
Reply::Reply(const nlohmann::ordered_json& ordered) { append_ordered(json_, ordered); }

// The text is not parsed or checked here, so the caller must pass exactly one complete JSON value.
Reply Reply::json_text(std::string serialized) {
    Reply r;
    r.json_ = std::move(serialized);
    return r;
}

Reply Reply::text(std::string_view s) {
    Reply r;
    // The default constructor has already put null there; without clearing, the text hi would
    // become null"hi".
    r.json_.clear();
    append_json_string(r.json_, s);
    return r;
}

// An absent text becomes null, while an empty one becomes "".
Reply Reply::optional_text(const std::optional<std::string>& s) { return s ? text(*s) : Reply(); }

Reply Reply::text_list(const std::vector<std::string>& items) {
    JsonWriter w;
    w.string_list(items);
    return json_text(std::move(w).take());
}

Reply Reply::boolean(bool b) { return json_text(b ? "true" : "false"); }
Reply Reply::i64(std::int64_t v) { return json_text(std::to_string(v)); }
Reply Reply::u64(std::uint64_t v) { return json_text(std::to_string(v)); }

// ---- Call ----------------------------------------------------------------------------------

namespace {

[[noreturn]] void misuse(std::string_view command, std::string_view key, std::string_view what) {
    std::string m = "command ";
    m += command;
    m += ": argument ";
    m += key;
    m += ' ';
    m += what;
    throw std::logic_error(m);
}

// The reference points into the call's own values, so it lasts as long as the Call does. No return
// is needed after the loop because misuse does not come back.
const ArgValue& find_value(const CallData& d, std::string_view key) {
    for (const auto& v : d.values)
        if (v.spec->key == key) return v;
    misuse(d.command, key, "is not declared");
}

// Checks the declared kind before a value is touched, so that the std::get in required and
// optional_of asks for the alternative this kind is stored as.
const ArgValue& expect(const CallData& d, std::string_view key, std::initializer_list<ArgKind> kinds) {
    const ArgValue& v = find_value(d, key);
    for (ArgKind k : kinds)
        if (v.spec->kind == k) return v;
    misuse(d.command, key, "is read as a kind it is not declared with");
}

template <class T>
const T& required(const CallData& d, const ArgValue& v) {
    if (!v.has_value) misuse(d.command, v.spec->key, "has no value (read it with an optional getter)");
    return std::get<T>(v.value);
}

// Returns a copy, unlike required, which returns a reference into the call.
template <class T>
std::optional<T> optional_of(const ArgValue& v) {
    if (!v.has_value) return std::nullopt;
    return std::get<T>(v.value);
}

}  // namespace

Call::Call(std::unique_ptr<CallData> data) : d_(std::move(data)) {}
// Defined here because deleting through the unique_ptr needs the complete CallData type.
Call::~Call() = default;

std::string_view Call::command() const { return d_->command; }

const std::string& Call::text(std::string_view key) const {
    return required<std::string>(*d_, expect(*d_, key, {ArgKind::Text}));
}
std::int64_t Call::i64(std::string_view key) const {
    return required<std::int64_t>(*d_, expect(*d_, key, {ArgKind::I64}));
}
std::int32_t Call::i32(std::string_view key) const {
    // The cast does no range check of its own: 3000000000 would turn into -1294967296, so the
    // value must already fit.
    return static_cast<std::int32_t>(required<std::int64_t>(*d_, expect(*d_, key, {ArgKind::I32})));
}
std::uint32_t Call::u32(std::string_view key) const {
    return static_cast<std::uint32_t>(required<std::int64_t>(*d_, expect(*d_, key, {ArgKind::U32})));
}
double Call::number(std::string_view key) const {
    return required<double>(*d_, expect(*d_, key, {ArgKind::Number}));
}
const std::vector<std::string>& Call::texts(std::string_view key) const {
    return required<std::vector<std::string>>(*d_, expect(*d_, key, {ArgKind::TextList}));
}
const std::vector<double>& Call::numbers(std::string_view key) const {
    return required<std::vector<double>>(*d_, expect(*d_, key, {ArgKind::NumberList}));
}

std::optional<std::string> Call::opt_text(std::string_view key) const {
    return optional_of<std::string>(expect(*d_, key, {ArgKind::Text}));
}
std::optional<std::int64_t> Call::opt_i64(std::string_view key) const {
    return optional_of<std::int64_t>(expect(*d_, key, {ArgKind::I64}));
}
std::optional<std::int32_t> Call::opt_i32(std::string_view key) const {
    auto v = optional_of<std::int64_t>(expect(*d_, key, {ArgKind::I32}));
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}
std::optional<std::uint32_t> Call::opt_u32(std::string_view key) const {
    auto v = optional_of<std::int64_t>(expect(*d_, key, {ArgKind::U32}));
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}
std::optional<double> Call::opt_number(std::string_view key) const {
    return optional_of<double>(expect(*d_, key, {ArgKind::Number}));
}

Tri<std::string> Call::tri_text(std::string_view key) const {
    const ArgValue& v = expect(*d_, key, {ArgKind::Text});
    return {v.given, optional_of<std::string>(v)};
}
Tri<double> Call::tri_number(std::string_view key) const {
    const ArgValue& v = expect(*d_, key, {ArgKind::Number});
    return {v.given, optional_of<double>(v)};
}

// Looks at the reader result and not at the kind, so it also works for a plain argument that has a
// reader attached.
const std::any& Call::record_any(std::string_view key) const {
    const ArgValue& v = find_value(*d_, key);
    if (!v.record.has_value()) misuse(d_->command, key, "has no reader result (attach one with set_arg_reader)");
    return v.record;
}

// The reference points into the call's parsed document and must not outlive the Call.
const nlohmann::json& Call::raw(std::string_view key) const {
    const ArgValue& v = find_value(*d_, key);
    if (!v.raw) misuse(d_->command, key, "was not given");
    return *v.raw;
}

// False for null as well as for a missing key, but an undeclared key still throws.
bool Call::has(std::string_view key) const { return find_value(*d_, key).has_value; }

AppContext& Call::app() const {
    // Called only for its throw: a handler cannot reach the context unless its row declares app.
    expect(*d_, "app", {ArgKind::InjectApp});
    return *d_->ctx;
}
jobs::JobManager& Call::manager() const {
    expect(*d_, "manager", {ArgKind::InjectManager});
    return *d_->ctx->jobs;  // checked non-null during extraction
}
PendingOpenQebPaths& Call::pending_paths() const {
    expect(*d_, "state", {ArgKind::InjectState});
    return *d_->ctx->pending_paths;  // checked non-null during extraction
}

// ---- CommandTable --------------------------------------------------------------------------

CommandTable::CommandTable() {
    auto specs = builtin_command_specs();
    // One spare place lets a single test command be added without moving the entries.
    entries_.reserve(specs.size() + 1);
    for (const auto& s : specs) entries_.push_back(Entry{s, {}, {}, {}});
}

CommandTable::~CommandTable() = default;

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
    // The first match wins, which is why add_test_command refuses a name already in use.
    for (const auto& e : entries_)
        if (e.spec.name == name) return &e;
    return nullptr;
}

CommandTable::Entry* CommandTable::find_mut(std::string_view name) {
    return const_cast<Entry*>(static_cast<const CommandTable*>(this)->find(name));
}

// The span and pointers from find go stale once add_test_command makes the vector grow.
std::span<const CommandTable::Entry> CommandTable::entries() const { return entries_; }

void CommandTable::set_handler(std::string_view name, Handler handler) {
    Entry* e = find_mut(name);
    if (!e) throw std::logic_error("set_handler: no command named " + std::string(name));
    // A second call replaces the earlier handler silently; an empty one makes has_handler false
    // again.
    e->handler = std::move(handler);
}

bool CommandTable::has_handler(std::string_view name) const {
    const Entry* e = find(name);
    return e && static_cast<bool>(e->handler);
}

void CommandTable::set_ordered_by(std::string_view name, std::string_view key) {
    Entry* e = find_mut(name);
    if (!e) throw std::logic_error("set_ordered_by: no command named " + std::string(name));
    for (const auto& a : e->spec.args) {
        // The ordering key must have a value in every accepted call. For update_transcript_words,
        // renderedText is refused as optional and start as not a text.
        if (a.key == key && a.kind == ArgKind::Text && a.presence == Presence::Required) {
            e->ordered_by = std::string(key);
            return;
        }
    }
    throw std::logic_error("set_ordered_by: command " + std::string(name) + " declares no required text " +
                           std::string(key));
}

void CommandTable::set_arg_reader(std::string_view name, std::string_view key, ArgReader reader) {
    Entry* e = find_mut(name);
    if (!e) throw std::logic_error("set_arg_reader: no command named " + std::string(name));
    bool declared = false;
    // Catches a misspelt key when the reader is attached instead of leaving a reader that matches
    // no argument.
    for (const auto& a : e->spec.args) declared = declared || a.key == key;
    if (!declared)
        throw std::logic_error("set_arg_reader: command " + std::string(name) + " declares no argument " +
                               std::string(key));
    // Replacing in place keeps at most one reader per key.
    for (auto& [k, r] : e->readers) {
        if (k == key) {
            r = std::move(reader);
            return;
        }
    }
    e->readers.emplace_back(std::string(key), std::move(reader));
}

bool is_transcript_id_arg(const CommandSpec& command, const ArgSpec& arg) {
    if (arg.kind != ArgKind::Text) return false;
    // A bare id counts only when the command name contains "transcript": it does for
    // delete_transcript, but not for delete_saved_recipe, whose id names a recipe.
    return arg.key == "transcriptId" || (arg.key == "id" && command.name.find("transcript") != std::string_view::npos);
}

void CommandTable::add_test_command(CommandSpec spec, Handler handler) {
    if (find(spec.name)) throw std::logic_error("add_test_command: name in use: " + std::string(spec.name));
    entries_.push_back(Entry{std::move(spec), std::move(handler), {}, {}});
}

}  // namespace qeb::bridge
