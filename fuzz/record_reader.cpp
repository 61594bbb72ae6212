// The typed record reader on values read by the strict JSON reader. A small family of records
// uses every field kind (scalars of each width, optionals, Given, lists, nested and recursive
// records, a variant name). Besides crashes and sanitizer reports it checks that the only
// failure is ReaderError with one of the reader's fixed texts, and that a record read from an
// object reads the same from its array form.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/record_reader.hpp"

namespace fz {

namespace rr = qeb::rr;
using json = nlohmann::json;

[[noreturn]] void fault(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz_record_reader: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

enum class Role { Judge, Clerk, Witness };

void read_value(const json& v, Role& out) {
    static constexpr std::string_view kNames[] = {"judge", "clerk", "witness"};
    if (!v.is_string()) rr::fail_type(v, "a string");
    const auto& s = v.get_ref<const std::string&>();
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        if (s == kNames[i]) {
            out = static_cast<Role>(i);
            return;
        }
    }
    rr::fail_unknown_variant(s, kNames);
}

struct Speaker {
    std::string name;
    std::optional<std::int32_t> channel;
    std::vector<double> offsets;
    std::optional<Role> role;
};

void read_value(const json& v, Speaker& out) {
    rr::read_record(v, "Speaker",
                    {rr::field("name", out.name), rr::field("channel", out.channel),
                     rr::field("offsets", out.offsets, false), rr::field("role", out.role)});
}

struct Hearing {
    std::int64_t id = 0;
    std::uint32_t room = 0;
    std::uint64_t bytes = 0;
    bool sealed = false;
    float gain = 0;
    std::optional<Speaker> presiding;
    std::vector<Speaker> speakers;
    rr::Given<std::string> note;
    json extra;
    std::optional<std::vector<std::optional<std::string>>> tags;
};

void read_value(const json& v, Hearing& out) {
    rr::read_record(v, "Hearing",
                    {rr::field("id", out.id), rr::field("room", out.room), rr::field("bytes", out.bytes, false),
                     rr::field("sealed", out.sealed, false), rr::field("gain", out.gain, false),
                     rr::field("presiding", out.presiding), rr::field("speakers", out.speakers, false),
                     rr::field("note", out.note), rr::field("extra", out.extra, false), rr::field("tags", out.tags)});
}

// Recursive: a section holds sections, as deep as the JSON reader allows.
struct Section {
    std::string title;
    std::vector<Section> children;
};

void read_value(const json& v, Section& out) {
    rr::read_record(v, "Section", {rr::field("title", out.title), rr::field("children", out.children, false)});
}

bool fixed_text(std::string_view m) {
    for (std::string_view prefix : {"invalid type: ", "invalid value: ", "missing field `", "invalid length ",
                                    "unknown variant `", "duplicate field `"})
        if (m.substr(0, prefix.size()) == prefix) return true;
    return false;
}

// Reads `v` as T; returns whether it was accepted.
template <class T>
bool attempt(const json& v, T& out) {
    try {
        out = rr::read_as<T>(v);
        return true;
    } catch (const rr::ReaderError& e) {
        if (!fixed_text(e.what())) fault("reader failure outside the fixed texts", e.what());
        return false;
    }
}

// The array form of an object-shaped record: its declared fields in order, null where absent.
json array_form(const json& obj, std::initializer_list<std::string_view> keys) {
    json arr = json::array();
    for (auto k : keys) {
        auto it = obj.find(std::string(k));
        arr.push_back(it == obj.end() ? json(nullptr) : *it);
    }
    return arr;
}

void read_everything(const json& v) {
    (void)rr::describe(v);
    std::string s;
    bool b;
    std::int64_t i64;
    std::int32_t i32;
    std::uint32_t u32;
    std::uint64_t u64;
    double d;
    float f;
    attempt(v, s);
    attempt(v, b);
    const bool is_i64 = attempt(v, i64);
    const bool is_i32 = attempt(v, i32);
    const bool is_u32 = attempt(v, u32);
    const bool is_u64 = attempt(v, u64);
    attempt(v, d);
    attempt(v, f);
    if (is_i32 && !is_i64) fault("a 32-bit integer that is not a 64-bit one");
    if (is_u32 && !is_u64) fault("an unsigned 32-bit integer that is not a 64-bit one");
    if (is_i32 && i32 != i64) fault("32-bit and 64-bit readings differ");
    Role role;
    attempt(v, role);

    std::vector<std::optional<std::string>> texts;
    attempt(v, texts);
    Section section;
    attempt(v, section);
    std::vector<Speaker> speakers;
    attempt(v, speakers);

    Hearing hearing;
    if (attempt(v, hearing) && v.is_object()) {
        // Every field present (the array form has no absent fields), then read again.
        json full = array_form(v, {"id", "room", "bytes", "sealed", "gain", "presiding", "speakers", "note",
                                   "extra", "tags"});
        const char* defaults[] = {nullptr, nullptr, "0", "false", "0", nullptr, "[]", nullptr, "null", nullptr};
        for (std::size_t i = 0; i < full.size(); ++i)
            if (full[i].is_null() && defaults[i]) full[i] = json::parse(defaults[i]);
        Hearing again;
        if (!attempt(full, again)) fault("the array form of an accepted record was refused", full.dump());
        if (again.id != hearing.id || again.room != hearing.room || again.speakers.size() != hearing.speakers.size() ||
            again.note.value != hearing.note.value || again.tags != hearing.tags)
            fault("the array form reads differently", full.dump());
    }
}

}  // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json value;
    try {
        qeb::JsonPull p(text);
        value = p.read_value();
        p.finish();
    } catch (const qeb::JsonTextError&) {
        return 0;
    }
    fz::read_everything(value);
    if (value.is_object() || value.is_array()) {
        // Members and elements one level down too, so small inputs reach the records' fields.
        for (const auto& e : value) fz::read_everything(e);
    }
    return 0;
}
