#pragma once
// Where the cloud service is and the key that the linked desktop holds for it.
//
// The address comes from KAVRI_BASE_URL (for the whole process), else the user-settings row's
// kavriBaseUrl, else the build's production address; trailing "/" characters are dropped and
// nothing is cached. The key lives in the desktop secret store; a plain copy left in the row's
// kavriApiKey column by an earlier installation is still read, and moved into the secret store
// when that store is reachable. The key is never written to a log line or an error text.

#include <optional>
#include <string>
#include <string_view>

namespace qeb::store {
class SecretStore;
}

namespace qeb::sync {

// The build's production address (https, no path, no trailing "/").
std::string_view kavri_production_base_url();

// The address in use, without trailing "/". Never fails: every broken source leads to the next.
std::string kavri_base();

// The stored key (possibly empty), or nullopt when none is stored. Throws the store's
// qeb::Error text when the database cannot be read.
std::optional<std::string> kavri_get_api_key(store::SecretStore& secrets);

// Stores `url` without its trailing "/" characters (NULL when nothing remains). Only http and
// https addresses are accepted: anything else fails with
// "Invalid cloud address: only http:// and https:// addresses can be used".
void kavri_set_base_url(std::string_view url);

// Stores the key in the secret store (the database is only touched to clear a plain copy).
void kavri_store_api_key(store::SecretStore& secrets, std::string_view key);

// Removes the secret-store entry and the plain copy; both steps run, the first failure is thrown.
void kavri_clear_api_key(store::SecretStore& secrets);

// Trailing "/" characters removed (nothing else trimmed).
std::string_view strip_trailing_slashes(std::string_view s);

}  // namespace qeb::sync
