#pragma once
// The `settings` table: free key/value texts that the front end and the cloud sync keep
// (small flags and markers such as "kavri.initialSyncAt"). The store knows none of the keys.

#include <optional>
#include <string>
#include <string_view>

namespace qeb::store {

extern const char* const kCreateSettingsTable;

// The stored value, or nullopt when the key has no row. A stored NULL is not "absent": it fails
// with the column-type text ("Invalid column type Null at index: 0, name: value").
std::optional<std::string> get_setting(std::string_view key);

// Inserts the key, or replaces its value and stamps updated_at.
void save_setting(std::string_view key, std::string_view value);

}  // namespace qeb::store
