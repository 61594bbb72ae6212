#pragma once
// Typed reading of JSON values with the system's fixed failure texts:
//   "invalid type: {found}, expected {what}"
//   "invalid value: {found}, expected {what}"      (a number of the right type out of range)
//   "missing field `{key}`"
//   "duplicate field `{key}`"                       (a key given twice in one object)
//   "invalid length {n}, expected {what}"
//   "unknown variant `{v}`, expected ..."
// where {found} describes the value: null; boolean `true`; integer `5`; floating point `12.5`;
// string "abc" (quoted and escaped as in JSON output); sequence; map.
//
// Every failure throws ReaderError carrying just that text; callers add their own context (the
// bridge wraps it as "invalid args `{}` for command `{}`: {}").
//
// Records are read with read_record and a field table. A record accepts two shapes:
//  - an object: members whose key is a declared field are read, in byte order of their keys
//    (the first failure wins), other members are ignored unread; then the first required
//    field (in declared order) that was not met fails with "missing field";
//  - an array: exactly one element per field, in declared order; fewer fail with
//    "invalid length n, expected struct X with N elements", more with
//    "invalid length n, expected fewer elements in array".
// Any other value fails with "invalid type: ..., expected struct X".
//
// Example:
//   struct CaseMetadata { std::optional<std::string> judge; std::vector<std::string> known; };
//   void read_value(const nlohmann::json& v, CaseMetadata& out) {
//       using namespace qeb::rr;
//       read_record(v, "CaseMetadata", {field("judge", out.judge), field("knownSpeakers", out.known)});
//   }
// A read_value overload found by argument-dependent lookup makes the record usable as a field,
// list element or optional of other records.

#include "core/error.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qeb::rr {

class ReaderError : public Error {
public:
    using Error::Error;
};

// Description of a value as it appears in failure texts ("integer `5`", "string \"x\"", "map").
std::string describe(const nlohmann::json& v);

[[noreturn]] void fail_type(const nlohmann::json& found, std::string_view expected);
[[noreturn]] void fail_value(const nlohmann::json& found, std::string_view expected);
[[noreturn]] void fail_missing(std::string_view field);
[[noreturn]] void fail_duplicate(std::string_view field);
[[noreturn]] void fail_length(std::size_t n, std::string_view expected);
[[noreturn]] void fail_unknown_variant(std::string_view found, std::span<const std::string_view> variants);

// What each scalar reader says after "expected".
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectBool = "a boolean";
inline constexpr std::string_view kExpectI64 = "a 64-bit integer";
inline constexpr std::string_view kExpectI32 = "a 32-bit integer";
inline constexpr std::string_view kExpectU32 = "an unsigned 32-bit integer";
inline constexpr std::string_view kExpectU64 = "an unsigned 64-bit integer";
inline constexpr std::string_view kExpectNumber = "a number";
inline constexpr std::string_view kExpectSequence = "a sequence";

// Scalars. Integers accept JSON integers only (never 12.0 or 1e2) within the type's range;
// numbers accept any JSON number. Null is a wrong type for all of them. Use the fixed-width
// types (std::int64_t, not long long) so that exactly one overload matches.
void read_value(const nlohmann::json& v, std::string& out);
void read_value(const nlohmann::json& v, bool& out);
void read_value(const nlohmann::json& v, std::int64_t& out);
void read_value(const nlohmann::json& v, std::int32_t& out);
void read_value(const nlohmann::json& v, std::uint32_t& out);
void read_value(const nlohmann::json& v, std::uint64_t& out);
void read_value(const nlohmann::json& v, double& out);
void read_value(const nlohmann::json& v, float& out);       // read as a double, then narrowed
void read_value(const nlohmann::json& v, nlohmann::json& out);  // any value, copied

bool is_null(const nlohmann::json& v);

// Calls `each` on every element of an array, in order; a non-array fails with
// "invalid type: ..., expected a sequence".
void for_each_element(const nlohmann::json& v, const std::function<void(const nlohmann::json&)>& each);

template <class T> struct Given;
// Declared up front so each template sees the others whatever the nesting order.
template <class T> void read_value(const nlohmann::json& v, std::optional<T>& out);
template <class T> void read_value(const nlohmann::json& v, std::vector<T>& out);
template <class T> void read_value(const nlohmann::json& v, Given<T>& out);

// Optional: null means absent; anything else is read as T.
template <class T>
void read_value(const nlohmann::json& v, std::optional<T>& out) {
    if (is_null(v)) {
        out.reset();
        return;
    }
    T tmp{};
    read_value(v, tmp);
    out = std::move(tmp);
}

// List: an array whose every element reads as T (the first bad element fails).
template <class T>
void read_value(const nlohmann::json& v, std::vector<T>& out) {
    std::vector<T> tmp;
    for_each_element(v, [&tmp](const nlohmann::json& e) {
        T item{};
        read_value(e, item);
        tmp.push_back(std::move(item));
    });
    out = std::move(tmp);
}

// An optional kind that tells a missing key apart from null: `given` is true when the key was
// present (null or not), `value` holds the value when it was not null.
template <class T>
struct Given {
    bool given = false;
    std::optional<T> value;
};

template <class T>
void read_value(const nlohmann::json& v, Given<T>& out) {
    out.given = true;
    read_value(v, out.value);
}

// Convenience: read a whole value as T.
template <class T>
T read_as(const nlohmann::json& v) {
    T out{};
    read_value(v, out);
    return out;
}

// One declared field of a record.
struct Field {
    std::string_view key;
    bool required;
    std::function<void(const nlohmann::json&)> read;
};

template <class T> struct is_optional_kind : std::false_type {};
template <class T> struct is_optional_kind<std::optional<T>> : std::true_type {};
template <class T> struct is_optional_kind<Given<T>> : std::true_type {};

// A field stored into `out`. std::optional and Given fields may be missing; all others are
// required unless `required` says otherwise (a field with a default, left as it was when missing).
template <class T>
Field field(std::string_view key, T& out, std::optional<bool> required = std::nullopt) {
    return Field{key, required.value_or(!is_optional_kind<T>::value),
                 [&out](const nlohmann::json& v) { read_value(v, out); }};
}

// Reads a record named `name` ("CaseMetadata" -> texts say "struct CaseMetadata") from `v` into
// the fields' storage. Fields that are not met keep their storage's current value, so start
// from a default-constructed record.
void read_record(const nlohmann::json& v, std::string_view name, std::span<const Field> fields);
void read_record(const nlohmann::json& v, std::string_view name, std::initializer_list<Field> fields);

}  // namespace qeb::rr
