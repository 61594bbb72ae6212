/*
 * Reads, writes and deletes credentials as keyring items through libsecret, with an in-memory
 * counterpart that follows the same contract. A desktop operation first starts a Deadline, then
 * connects, builds the attributes that identify the entry, and sends its request. The Deadline's
 * cancellable is passed to each libsecret call that waits on the service, so one time limit covers
 * the whole operation. Failures on the way become SecretStoreError with a common opening text.
 */
#include "store/secret_store.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bridge/app_context.hpp"

namespace qeb::store {

namespace {

constexpr const char* kApplication = "com.qebii.app";
constexpr const char* kLocalUser = "local_user";
constexpr const char* kUnavailable = "The desktop secret store cannot be used: ";

// Static because libsecret is handed a pointer to it. The attribute names must match those used in
// attributes(), and the entry with a null name ends the list. SECRET_SCHEMA_NONE makes the schema
// name part of a match, so renaming the schema would hide the items already stored.
const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "com.qebii.app.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"scope", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// The label is what keyring programs show. It takes no part in lookups, so its wording can change
// without losing stored items.
const char* entry_label(SecretEntry entry) {
    switch (entry) {
    case SecretEntry::AiServiceToken: return "QEB-II AI service token";
    case SecretEntry::DiarisationToken: return "QEB-II diarisation token";
    case SecretEntry::CloudKey: return "QEB-II cloud key";
    }
    return "QEB-II credential";
}

// The deleters below let libsecret and GLib objects be released on each way out, including the
// throws of Deadline::fail and fail_locked.
struct GObjectUnref {
    void operator()(gpointer p) const { if (p) g_object_unref(p); }
};
struct HashUnref {
    void operator()(GHashTable* t) const { if (t) g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { if (v) secret_value_unref(v); }
};
struct ErrorFree {
    void operator()(GError* e) const { if (e) g_error_free(e); }
};
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;
using AttrsPtr = std::unique_ptr<GHashTable, HashUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Why no session bus can be reached, or nullopt when one may be. Without a bus address GLib
// would try to autolaunch a bus (through X11), which either fails slowly or starts a private bus
// with no keyring behind it; refusing up front keeps the answer immediate.
std::optional<std::string> missing_bus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A non-empty address is accepted without trying it; if nothing answers there, the connection
    // attempt reports the failure.
    if (address && *address) return std::nullopt;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string socket = std::string(runtime) + "/bus";
        struct stat st;
        // A systemd user session places its bus socket at this path, and GLib can find it there
        // without the address variable.
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return std::nullopt;
    }
    return "no D-Bus session bus is running";
}

// Cancels the operation's GCancellable when the time is up, so that a store that does not
// answer (or a prompt nobody answers) ends the call instead of blocking it.
class Deadline {
public:
    // The watchdog thread starts inside the initializer list and uses the mutex, the condition
    // variable and done_ at once. Members are built in declaration order, so watchdog_ must stay
    // declared last.
    explicit Deadline(std::chrono::milliseconds limit)
        : limit_(limit), cancellable_(g_cancellable_new()), watchdog_([this] {
              std::unique_lock lock(mutex_);
              // wait_for gives back the value of done_: true when the operation ended first, false
              // when the limit passed. Only the second case cancels, and the predicate keeps a
              // spurious wakeup from counting as either.
              if (!cv_.wait_for(lock, limit_, [this] { return done_; })) g_cancellable_cancel(cancellable_);
          }) {}
    // Sets done_ under the lock so the watchdog cannot miss it between its test and its wait. The
    // join has to come before the unref, since the thread may still be using the cancellable.
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        watchdog_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

    // The failure for a GLib error of this operation.
    [[noreturn]] void fail(GError* raw) const {
        ErrorPtr err(raw);
        // Tested first, so that an operation stopped by the watchdog reports the time limit rather
        // than GLib's own text about cancellation. With the default of 5000 ms the text says "5
        // seconds"; the division drops fractions, so 1500 ms would read as 1.
        if (g_cancellable_is_cancelled(cancellable_)) {
            throw SecretStoreError(std::string(kUnavailable) + "it did not answer within " +
                                   std::to_string(limit_.count() / 1000) + " seconds");
        }
        if (!err) throw SecretStoreError(std::string(kUnavailable) + "unknown failure");
        // Removes the "GDBus.Error:..." prefix that GLib puts before a remote error, leaving text
        // a user can read.
        g_dbus_error_strip_remote_error(err.get());
        throw SecretStoreError(std::string(kUnavailable) + err->message);
    }

private:
    std::chrono::milliseconds limit_;
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watchdog_;
};

[[noreturn]] void fail_locked() {
    throw SecretStoreError(std::string(kUnavailable) + "the keyring is locked; unlock it and try again");
}

// Connects to the Secret Service and checks that the default keyring is not locked: reaching a
// locked keyring would raise an unlock prompt while the caller waits.
ServicePtr connect(const Deadline& deadline) {
    // Comes before the first libsecret call, which would otherwise start looking for a bus.
    if (auto why = missing_bus()) throw SecretStoreError(std::string(kUnavailable) + *why);
    GError* err = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &err));
    if (!service) deadline.fail(err);
    CollectionPtr collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, deadline.cancellable(), &err));
    // Tests the error, not the pointer: a null collection without an error means that no default
    // keyring is set up, and the operation goes on.
    if (err) deadline.fail(err);
    if (collection && secret_collection_get_locked(collection.get())) fail_locked();
    return service;
}

// The four values together identify an item. get, set and clear all build them here, so what one
// stores the others find, and a different scope leads to a different item.
AttrsPtr attributes(SecretEntry entry, const std::string& scope) {
    std::string name(secret_entry_name(entry));
    return AttrsPtr(secret_attributes_build(credential_schema(), "application", kApplication, "user", kLocalUser,
                                            "entry", name.c_str(), "scope", scope.c_str(), nullptr));
}

}  // namespace

// These names are stored in the keyring as the entry attribute. Changing one would leave the
// existing item in place but out of reach of later lookups.
std::string_view secret_entry_name(SecretEntry entry) {
    switch (entry) {
    case SecretEntry::AiServiceToken: return "replicateToken";
    case SecretEntry::DiarisationToken: return "hfToken";
    case SecretEntry::CloudKey: return "cloudKey";
    }
    return "unknown";
}

// ---------------------------------------------------------------------------------------------
// SecretStore

bool SecretStore::unseen(SecretEntry entry) const {
    std::lock_guard lock(unseen_mutex_);
    auto it = unseen_.find(entry);
    // An entry that was not marked before counts as seen.
    return it != unseen_.end() && it->second;
}

// The flag is separate from the stored secret: get, set and clear leave it alone, so callers must
// set and reset it themselves.
void SecretStore::mark_unseen(SecretEntry entry, bool on) {
    std::lock_guard lock(unseen_mutex_);
    unseen_[entry] = on;
}

// ---------------------------------------------------------------------------------------------
// DesktopSecretStore

DesktopSecretStore::DesktopSecretStore(std::string scope, std::chrono::milliseconds timeout)
    : scope_(scope.empty() ? "default" : std::move(scope)), timeout_(timeout) {}

std::optional<std::string> DesktopSecretStore::get(SecretEntry entry) {
    // Declared first so that it is destroyed last, and started before connecting. If the
    // connection takes 3 of the 5 seconds, the search has 2 left.
    Deadline deadline(timeout_);
    ServicePtr service = connect(deadline);
    AttrsPtr attrs = attributes(entry, scope_);
    GError* err = nullptr;
    // No SECRET_SEARCH_UNLOCK: an entry in a locked keyring is reported, never prompted for.
    GList* items = secret_service_search_sync(service.get(), credential_schema(), attrs.get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                              deadline.cancellable(), &err);
    // A null list is also the normal result when nothing matches, so the error pointer alone tells
    // a failure.
    if (err) deadline.fail(err);
    std::optional<std::string> found;
    bool locked = false;
    // Several items can match, for example in different keyrings. The first one with a readable
    // secret wins, and a locked one is remembered while the search goes on.
    for (GList* l = items; l && !found; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        ValuePtr value(secret_item_get_secret(item));
        if (!value) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // The explicit length keeps zero bytes inside a secret, and an empty secret is found as an
        // empty text, distinct from nullopt.
        found.emplace(bytes ? bytes : "", bytes ? length : 0);
    }
    // Frees the list and drops the reference to each item; the secret has been copied by now.
    g_list_free_full(items, g_object_unref);
    // Reported as locked only when no other item gave a secret; answering nullopt would tell the
    // caller that no credential is stored.
    if (!found && locked) fail_locked();
    return found;
}

void DesktopSecretStore::set(SecretEntry entry, std::string_view secret) {
    Deadline deadline(timeout_);
    ServicePtr service = connect(deadline);
    AttrsPtr attrs = attributes(entry, scope_);
    // The size is passed along, so the secret needs no terminating zero and may contain zero
    // bytes.
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* err = nullptr;
    // An item in the default keyring with the same attributes is replaced, so storing twice does
    // not leave two items there.
    if (!secret_service_store_sync(service.get(), credential_schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                   entry_label(entry), value.get(), deadline.cancellable(), &err)) {
        deadline.fail(err);
    }
}

void DesktopSecretStore::clear(SecretEntry entry) {
    Deadline deadline(timeout_);
    ServicePtr service = connect(deadline);
    AttrsPtr attrs = attributes(entry, scope_);
    GError* err = nullptr;
    // FALSE without an error means there was nothing to delete.
    if (!secret_service_clear_sync(service.get(), credential_schema(), attrs.get(), deadline.cancellable(), &err) &&
        err) {
        deadline.fail(err);
    }
}

// ---------------------------------------------------------------------------------------------
// MemorySecretStore

namespace {
// Repeats the text that connect gives when there is no session bus, so tests see the message a
// user would.
[[noreturn]] void fail_unreachable() {
    throw SecretStoreError(std::string(kUnavailable) + "no D-Bus session bus is running");
}
}  // namespace

// One mutex guards both the entries and the reachable flag, so a call sees a consistent pair.
std::optional<std::string> MemorySecretStore::get(SecretEntry entry) {
    std::lock_guard lock(mutex_);
    if (!reachable_) fail_unreachable();
    auto it = entries_.find(entry);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void MemorySecretStore::set(SecretEntry entry, std::string_view secret) {
    std::lock_guard lock(mutex_);
    if (!reachable_) fail_unreachable();
    entries_[entry] = std::string(secret);
}

void MemorySecretStore::clear(SecretEntry entry) {
    std::lock_guard lock(mutex_);
    if (!reachable_) fail_unreachable();
    entries_.erase(entry);
}

// Entries are kept while the store is unreachable and can be read again after reachable(true).
void MemorySecretStore::reachable(bool on) {
    std::lock_guard lock(mutex_);
    reachable_ = on;
}

// Ignores the reachable flag, so a test can check what is stored while get would throw.
bool MemorySecretStore::has(SecretEntry entry) const {
    std::lock_guard lock(mutex_);
    return entries_.count(entry) != 0;
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<SecretStore> make_desktop_secret_store() {
    const char* scope = std::getenv("QEB_SECRET_SCOPE");
    // An empty variable counts as unset, so both cases lead to the same items.
    return std::make_unique<DesktopSecretStore>(std::string(scope && *scope ? scope : "default"));
}

SecretStore& secret_store_of(const bridge::AppContext& app) {
    SecretStore* store = app.service<SecretStore>();
    // Throws the base Error, not SecretStoreError, so code that tolerates an unreachable keyring
    // does not swallow a missing service.
    if (store == nullptr) throw qeb::Error("state not managed: SecretStore");
    return *store;
}

std::optional<std::string> get_cloud_key(SecretStore& store) { return store.get(SecretEntry::CloudKey); }
void set_cloud_key(SecretStore& store, std::string_view key) { store.set(SecretEntry::CloudKey, key); }
void clear_cloud_key(SecretStore& store) { store.clear(SecretEntry::CloudKey); }

}  // namespace qeb::store
