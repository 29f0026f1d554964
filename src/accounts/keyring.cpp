/*
 * Stores, looks up and removes an account's password or OAuth2 refresh token in the Secret Service
 * through libsecret. Entries are keyed by application, server and user, plus a kind attribute on
 * entries this code writes. Each public call builds a KeyringCall: a Watchdog thread that cancels
 * one GCancellable after limitMs, an attribute table from the Shift-JIS names converted to UTF-8,
 * and a service session opened under that limit. Every later sync call passes the same
 * cancellable, so the limit covers the whole operation and not each step. GError outcomes are
 * mapped to TimedOut, Locked or Unavailable.
 */
#include "accounts/keyring.h"

#include "platform/sjis.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Items made by secret-tool carry no schema name, so the name is not matched.
const SecretSchema* PasswordSchema()
{
    // The nullptr entry ends the attribute list; the trailing zeros fill libsecret's reserved
    // fields.
    static const SecretSchema schema = {
        "org.tovik.Password",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Adapts a GLib release function to a unique_ptr deleter, so each pointer alias below frees itself
// with the matching call.
template <typename T, void (*Free)(T*)>
struct GFreeer {
    void operator()(T* p) const
    {
        if (p != nullptr)
            Free(p);
    }
};

void UnrefCancellable(GCancellable* c) { g_object_unref(c); }
void UnrefService(SecretService* s) { g_object_unref(s); }
void UnrefValue(SecretValue* v) { secret_value_unref(v); }
void UnrefTable(GHashTable* t) { g_hash_table_unref(t); }
// Unrefs each SecretItem in the list, then frees the list nodes.
void FreeItems(GList* items) { g_list_free_full(items, g_object_unref); }

using CancellablePtr = std::unique_ptr<GCancellable, GFreeer<GCancellable, UnrefCancellable>>;
using ServicePtr = std::unique_ptr<SecretService, GFreeer<SecretService, UnrefService>>;
using ValuePtr = std::unique_ptr<SecretValue, GFreeer<SecretValue, UnrefValue>>;
using TablePtr = std::unique_ptr<GHashTable, GFreeer<GHashTable, UnrefTable>>;
using ItemsPtr = std::unique_ptr<GList, GFreeer<GList, FreeItems>>;

// Owns one GError filled through Out() and clears it on destruction. It is not copyable, so the
// error is never freed twice.
class Error {
public:
    Error() = default;
    ~Error() { g_clear_error(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    GError** Out() { return &error_; }
    bool Set() const { return error_ != nullptr; }
    // Only the Watchdog cancels, so Cancelled means the time limit passed.
    bool Cancelled() const { return g_error_matches(error_, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
    bool Locked() const { return g_error_matches(error_, SECRET_ERROR, SECRET_ERROR_IS_LOCKED); }
    std::string Text() const { return error_ != nullptr && error_->message != nullptr ? error_->message : ""; }

private:
    GError* error_ = nullptr;
};

// Cancels the keyring calls of one operation once the limit has passed.
class Watchdog {
public:
    explicit Watchdog(int limitMs) : cancellable_(g_cancellable_new())
    {
        // The thread starts in the body, after mutex_, done_ and finished_ exist. If finished_ is
        // still false when limitMs runs out, the cancellable is cancelled and the pending sync
        // call fails with G_IO_ERROR_CANCELLED.
        thread_ = std::thread([this, limitMs] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return finished_; }))
                g_cancellable_cancel(cancellable_.get());
        });
    }
    // Sets finished_ under the lock and notifies, so the thread wakes early. For example, with
    // limitMs 5000 and an operation done in 200 ms, the thread wakes, sees finished_, and exits
    // without cancelling; join then waits for it.
    ~Watchdog()
    {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    GCancellable* Get() const { return cancellable_.get(); }

private:
    CancellablePtr cancellable_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

constexpr char kKindAttribute[] = "kind";
constexpr char kRefreshTokenKind[] = "oauth2_refresh_token";
constexpr char kPasswordKind[] = "password";

// The attributes hold the strings' own buffers: keep the strings alive.
struct Attributes {
    TKeyringEntry entry;
    std::string server;
    std::string user;
    // Created without destroy functions, so the table owns neither keys nor values. It points into
    // server and user, which must outlive it.
    TablePtr table{g_hash_table_new(g_str_hash, g_str_equal)};

    Attributes(TKeyringEntry kind, const std::string& sjisServer, const std::string& sjisUser)
        : entry(kind), server(SjisToUtf8(sjisServer)), user(SjisToUtf8(sjisUser))
    {
        g_hash_table_insert(table.get(), const_cast<char*>("application"), const_cast<char*>("tovik"));
        g_hash_table_insert(table.get(), const_cast<char*>("server"), server.data());
        g_hash_table_insert(table.get(), const_cast<char*>("user"), user.data());
        // Kind goes into the search table only for refresh tokens. A password search therefore
        // also finds kind-less passwords (and refresh tokens), and Matches sorts them out.
        if (entry == TKeyringEntry::OAuth2RefreshToken)
            g_hash_table_insert(table.get(), const_cast<char*>(kKindAttribute), const_cast<char*>(kRefreshTokenKind));
    }

    // A search by these attributes also finds entries with more of them: a
    // password's search would find the refresh token beside it. A password
    // stored by secret-tool or an older tovik has no kind.
    bool Matches(SecretItem* item) const
    {
        const TablePtr found(secret_item_get_attributes(item));
        const auto* kind = static_cast<const char*>(g_hash_table_lookup(found.get(), kKindAttribute));
        // For example, entries with no kind, kind "password" and kind "oauth2_refresh_token" all
        // come back from a password search; only the first two are accepted.
        if (entry == TKeyringEntry::Password)
            return kind == nullptr || g_str_equal(kind, kPasswordKind);
        return kind != nullptr && g_str_equal(kind, kRefreshTokenKind);
    }

    // What a new entry carries: always its kind, since the keyring replaces
    // an entry whose attributes include all of the new one's, and a password
    // without a kind would replace the refresh token.
    TablePtr ForStore() const
    {
        // The returned table borrows this object's strings through c_str(), so it must not outlive
        // the Attributes it came from.
        TablePtr stored(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(stored.get(), const_cast<char*>("application"), const_cast<char*>("tovik"));
        g_hash_table_insert(stored.get(), const_cast<char*>("server"), const_cast<char*>(server.c_str()));
        g_hash_table_insert(stored.get(), const_cast<char*>("user"), const_cast<char*>(user.c_str()));
        g_hash_table_insert(stored.get(), const_cast<char*>(kKindAttribute),
                            const_cast<char*>(entry == TKeyringEntry::Password ? kPasswordKind : kRefreshTokenKind));
        return stored;
    }
};

TKeyringResult Failure(const Error& error)
{
    TKeyringResult result;
    result.status = error.Cancelled() ? TKeyringStatus::TimedOut
                    : error.Locked()  ? TKeyringStatus::Locked
                                      : TKeyringStatus::Unavailable;
    result.detail = error.Text();
    return result;
}

TKeyringResult Status(TKeyringStatus status)
{
    TKeyringResult result;
    result.status = status;
    return result;
}

// The Secret Service with an open session, or nothing and the failure.
ServicePtr OpenService(const Watchdog& watchdog, TKeyringResult& failure)
{
    Error error;
    // OPEN_SESSION opens the transfer session that secrets are loaded and stored through. On
    // failure the pointer is empty and failure carries the reason.
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, watchdog.Get(), error.Out()));
    if (!service)
        failure = Failure(error);
    return service;
}

// One keyring operation: its time limit, the entry's attributes, and the
// service opened within that limit (empty, with the failure, when it could
// not be had).
struct KeyringCall {
    Watchdog watchdog;
    Attributes attributes;
    TKeyringResult failure;
    ServicePtr service;

    // Member order matters: watchdog and failure are initialised before service, whose initialiser
    // uses both.
    KeyringCall(TKeyringEntry entry, const std::string& server, const std::string& user, int limitMs)
        : watchdog(limitMs), attributes(entry, server, user), service(OpenService(watchdog, failure))
    {
    }

    // The entries of this kind, locked ones included (listed, not unlocked).
    ItemsPtr Search(SecretSearchFlags flags, Error& error) const
    {
        // SECRET_SEARCH_ALL is always added so that every match is returned, not only the first.
        return ItemsPtr(secret_service_search_sync(service.get(), PasswordSchema(), attributes.table.get(),
                                                   static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags),
                                                   watchdog.Get(), error.Out()));
    }

    // Removes the entries of this kind; whether there were any, or the failure.
    TKeyringResult Remove() const
    {
        Error error;
        const ItemsPtr items = Search(SECRET_SEARCH_NONE, error);
        if (error.Set())
            return Failure(error);
        bool removed = false;
        for (GList* node = items.get(); node != nullptr; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            if (!attributes.Matches(item))
                continue;
            Error deleted;
            // Stops at the first failed delete; entries already deleted stay deleted.
            if (!secret_item_delete_sync(item, watchdog.Get(), deleted.Out()))
                return Failure(deleted);
            removed = true;
        }
        // NotFound when no entry of this kind matched.
        return Status(removed ? TKeyringStatus::Ok : TKeyringStatus::NotFound);
    }
};

}  // namespace

TKeyringResult KeyringLookup(TKeyringEntry entry, const std::string& server, const std::string& user, int limitMs)
{
    const KeyringCall call(entry, server, user, limitMs);
    if (!call.service)
        return call.failure;
    Error error;
    // Without SECRET_SEARCH_UNLOCK: a locked item is listed, not unlocked.
    const ItemsPtr items = call.Search(SECRET_SEARCH_LOAD_SECRETS, error);
    if (error.Set())
        return Failure(error);
    bool sawLocked = false;
    // Returns the first unlocked match that has a secret. A locked match only counts if nothing
    // usable follows: one locked and one unlocked entry give Ok, while locked entries alone give
    // Locked.
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (!call.attributes.Matches(item))
            continue;
        if (secret_item_get_locked(item)) {
            sawLocked = true;
            continue;
        }
        const ValuePtr value(secret_item_get_secret(item));
        // An item whose secret did not load is skipped rather than failing the lookup.
        if (!value)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        TKeyringResult found = Status(TKeyringStatus::Ok);
        // Copied by length, since the value is not taken as a NUL-terminated string.
        found.secret.assign(bytes, length);
        return found;
    }
    return Status(sawLocked ? TKeyringStatus::Locked : TKeyringStatus::NotFound);
}

TKeyringResult KeyringStore(TKeyringEntry entry, const std::string& server, const std::string& user,
                            const std::string& secret, int limitMs)
{
    const KeyringCall call(entry, server, user, limitMs);
    if (!call.service)
        return call.failure;
    const std::string label = std::string(entry == TKeyringEntry::Password ? "tovik: " : "tovik OAuth2: ") +
                              call.attributes.user + "@" + call.attributes.server;
    const ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    // One entry of each kind per server and user, the same as secret-tool
    // makes: older ones (also those carrying a schema name) go first, and the
    // new one has no schema attribute of its own.
    const TKeyringResult cleared = call.Remove();
    // Only a timeout or a locked keyring stops here; NotFound and other removal failures still go
    // on to the store.
    if (cleared.status == TKeyringStatus::TimedOut || cleared.status == TKeyringStatus::Locked)
        return cleared;
    Error error;
    const TablePtr attributes = call.attributes.ForStore();
    // A null schema gives the new entry no schema attribute; it goes into the default collection
    // under the limit's cancellable.
    if (!secret_service_store_sync(call.service.get(), nullptr, attributes.get(),
                                   SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), call.watchdog.Get(),
                                   error.Out()))
        return Failure(error);
    return Status(TKeyringStatus::Ok);
}

TKeyringResult KeyringClear(TKeyringEntry entry, const std::string& server, const std::string& user, int limitMs)
{
    const KeyringCall call(entry, server, user, limitMs);
    if (!call.service)
        return call.failure;
    return call.Remove();
}

// These three overloads always act on the Password kind.
TKeyringResult KeyringLookup(const std::string& server, const std::string& user, int limitMs)
{
    return KeyringLookup(TKeyringEntry::Password, server, user, limitMs);
}

TKeyringResult KeyringStore(const std::string& server, const std::string& user, const std::string& password,
                            int limitMs)
{
    return KeyringStore(TKeyringEntry::Password, server, user, password, limitMs);
}

TKeyringResult KeyringClear(const std::string& server, const std::string& user, int limitMs)
{
    return KeyringClear(TKeyringEntry::Password, server, user, limitMs);
}

std::string KeyringProblemText(const TKeyringResult& result)
{
    switch (result.status) {
    case TKeyringStatus::Ok:
        return {};
    case TKeyringStatus::NotFound:
        return "no password for this account in the keyring";
    case TKeyringStatus::Locked:
        return "the keyring is locked (unlock it, then try again)";
    case TKeyringStatus::TimedOut:
        return "the keyring did not answer in time";
    // Unavailable falls through to the shared text below, with the libsecret detail appended when
    // there is one.
    case TKeyringStatus::Unavailable:
        break;
    }
    return result.detail.empty() ? std::string("no keyring is available")
                                 : "no keyring is available (" + result.detail + ")";
}
