#pragma once
// Credentials kept in the desktop's secret store instead of database columns.
//
// Three entries exist, all for the single local user: the AI service's token, the diarisation
// model's token (both behind the user settings) and the cloud key (owned by the cloud sync).
// Callers name an entry; how it is found in the store is this file's business.
//
// Every operation either answers or throws SecretStoreError with a text fit for the user:
// a missing session bus, a locked keyring or a store that does not answer in time all fail
// promptly, never by blocking the caller indefinitely. Secret values never appear in error
// texts or logs.
//
// The commands use the store their application context provides; the store's functions take the
// SecretStore to use, so tests can hand them a MemorySecretStore.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qeb::bridge {
struct AppContext;
}

namespace qeb::store {

enum class SecretEntry {
    AiServiceToken,      // UserSettings.replicateToken
    DiarisationToken,    // UserSettings.hfToken
    CloudKey,            // the cloud sync's account key
};

// The store could not be used (no bus, locked, refused, timed out). what() is the user's text.
class SecretStoreError : public qeb::Error {
public:
    using qeb::Error::Error;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The entry's secret, or nullopt when there is no entry. Throws SecretStoreError when the
    // store cannot be reached.
    virtual std::optional<std::string> get(SecretEntry entry) = 0;
    // Stores or replaces the entry's secret (any bytes, the empty text included).
    virtual void set(SecretEntry entry, std::string_view secret) = 0;
    // Removes the entry; an absent entry is no failure.
    virtual void clear(SecretEntry entry) = 0;

    // Whether the user's last look at the entry (the settings read the page shows) failed or did
    // not reach the store, so the user has not seen its value since: the user-settings write
    // then leaves the entry alone rather than clear a token nobody saw. Thread-safe.
    bool unseen(SecretEntry entry) const;
    void mark_unseen(SecretEntry entry, bool on);

private:
    mutable std::mutex unseen_mutex_;
    std::map<SecretEntry, bool> unseen_;
};

// The desktop's Secret Service (over the D-Bus session bus).
//
// Entries carry the schema "com.qebii.app.Credential" and the attributes
//   application = "com.qebii.app", user = "local_user",
//   entry = "replicateToken" | "hfToken" | "cloudKey", scope = <scope>.
// The scope is "default" for the program; tests give each run its own scope so that runs sharing
// one keyring never see each other's entries.
class DesktopSecretStore : public SecretStore {
public:
    explicit DesktopSecretStore(std::string scope = "default",
                                std::chrono::milliseconds timeout = kDefaultTimeout);

    std::optional<std::string> get(SecretEntry entry) override;
    void set(SecretEntry entry, std::string_view secret) override;
    void clear(SecretEntry entry) override;

    const std::string& scope() const { return scope_; }

    // Upper bound for one operation, prompts and D-Bus activation included.
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

private:
    std::string scope_;
    std::chrono::milliseconds timeout_;
};

// An in-process store for unit tests; `reachable(false)` makes every call fail as an
// unreachable desktop store would.
class MemorySecretStore : public SecretStore {
public:
    std::optional<std::string> get(SecretEntry entry) override;
    void set(SecretEntry entry, std::string_view secret) override;
    void clear(SecretEntry entry) override;

    void reachable(bool on);
    bool has(SecretEntry entry) const;

private:
    mutable std::mutex mutex_;
    std::map<SecretEntry, std::string> entries_;
    bool reachable_ = true;
};

// The entry's attribute value ("replicateToken", "hfToken", "cloudKey").
std::string_view secret_entry_name(SecretEntry entry);

// The program's store: a DesktopSecretStore whose scope is taken from the environment variable
// QEB_SECRET_SCOPE (when set and not empty), else "default".
std::unique_ptr<SecretStore> make_desktop_secret_store();

// The store the application context provides; throws qeb::Error "state not managed: SecretStore"
// when there is none.
SecretStore& secret_store_of(const bridge::AppContext& app);

// The cloud key's entry, for the cloud sync: get (nullopt when absent), set, clear.
std::optional<std::string> get_cloud_key(SecretStore& store);
void set_cloud_key(SecretStore& store, std::string_view key);
void clear_cloud_key(SecretStore& store);

}  // namespace qeb::store
