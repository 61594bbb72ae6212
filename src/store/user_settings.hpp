#pragma once
// The single local user's settings row (`user_settings`, userId "local_user") and the
// UserSettings record the front end reads and writes whole.
//
// Credentials: the AI-service token (replicateToken) and the diarisation token (hfToken) live in
// the desktop secret store. Writes put them there and leave their columns NULL; reads take the
// secret store's entry and fall back to the column only when there is no entry (databases
// written by earlier installations). When the store cannot be reached a write fails before the
// row changes, and so does a read: a read that answered without the tokens would let the page
// save empty tokens back over the stored ones.
//
// As a second guard, after a read failed on the store, a write whose token is what such a read
// used to answer (the column's value, null as a rule) leaves that token's entry and column
// alone; once a read or write reaches the store again, tokens are written as given. A read
// without a row does not ask the store and counts as such a read.
//
// The row's kavriApiKey / kavriBaseUrl columns belong to the cloud sync and are not part of the
// record; the only thing done to them here is moving a plain cloud key into the secret store.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qeb::store {

class Connection;
class SecretStore;

inline constexpr const char* kLocalUserId = "local_user";

struct UserSettings {
    std::optional<std::string> email;
    std::optional<std::string> replicate_token;
    std::optional<std::string> hf_token;
    std::optional<std::string> default_prompt_id;
    bool debug_console = false;
    std::optional<std::string> export_template;
    std::optional<std::string> export_template_word;
    bool export_blank_line_between_paragraphs = false;
    bool split_trm_channels = false;
    bool enable_chunking = false;
    bool prioritize_first_20m = false;
    std::optional<std::int64_t> segment_seconds;
    std::optional<std::string> default_recipe_id;
    bool enable_summaries_glossary = false;
    bool guess_speaker_names = false;
    std::optional<std::string> regex_recipes_json;

    bool operator==(const UserSettings&) const = default;
};

// Reads the `settings` argument: an object (missing keys default: texts null, flags false;
// unknown keys ignored; flags must be booleans, texts strings or null, segmentSeconds a whole
// 64-bit number or null) or an array of up to 16 values in field order. Failures throw
// rr::ReaderError with the reader's texts ("... expected struct UserSettings").
UserSettings read_user_settings(const nlohmann::json& v);

// The JSON object with all 16 keys in field order, null for absent values.
std::string user_settings_json(const UserSettings& s);

// Creates user_settings when missing and adds any of its 16 migrated columns that is missing.
// Used by the user-settings commands, the database reset and the cloud sync.
void ensure_user_settings_table(Connection& conn);

// The record of the local user (the empty record when there is no row), tokens taken from
// `secrets` as described above. Throws SecretStoreError when the store cannot be reached.
// `shown_to_user`: the read answers the page (the settings command), so what it could or could
// not see of the tokens guards the next write; reads for the program's own use leave that alone.
UserSettings get_user_settings(SecretStore& secrets, bool shown_to_user = false);

// Stores the tokens in `secrets` (an absent token removes its entry; a token unseen since a
// failed read is left alone, see above), then inserts or updates the row with all 16 fields,
// tokens as NULL.
void update_user_settings(SecretStore& secrets, const UserSettings& s);

// A cloud key still held in the plain kavriApiKey column moves into the secret store (unless the
// store already has one, which is the newer) and the column is cleared. Does nothing when there
// is no such value; a store that cannot be reached leaves the column as it is and throws.
// Expects ensure_user_settings_table to have run on `conn`.
void move_plain_cloud_key(Connection& conn, SecretStore& secrets);

}  // namespace qeb::store
