#pragma once
// Private to the bridge: the values extracted for one call.

#include <any>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "bridge/command_table.hpp"

namespace qeb::bridge {

struct ArgValue {
    const ArgSpec* spec = nullptr;
    bool given = false;      // the key was present (null included)
    bool has_value = false;  // present and not null
    // Text -> string; I64/I32/U32 -> int64_t; Number -> double; lists; records -> std::any.
    std::variant<std::monostate, std::string, std::int64_t, double, std::vector<std::string>,
                 std::vector<double>>
        value;
    std::any record;
    const nlohmann::json* raw = nullptr;  // points into CallData::doc
};

struct CallData {
    std::string_view command;
    nlohmann::json doc;  // the parsed argument object
    std::vector<ArgValue> values;
    AppContext* ctx = nullptr;
};

}  // namespace qeb::bridge
