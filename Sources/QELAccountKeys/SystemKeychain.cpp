/*
 * Stores generic passwords in the Secret Service through libsecret, taking keychain-style
 * attribute maps and answering with integer status codes. The operations share one path: the query
 * is checked, the service is connected, and a search by service and optional account finds the
 * items to read, change or count as duplicates. Helper functions report trouble by writing to a
 * status that the caller has first set to success. Nothing here asks for an unlock; where a lock
 * stands in the way of a secret or a change, the answer is interactionNotAllowed. GLib objects are
 * mostly held by unique_ptr with a matching release.
 */
#include "QELAccountKeys/KeychainItems.h"

#include "CQELCrypto/qel_crypto.h"

#include <libsecret/secret.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace qel {

namespace {

const SecretSchema* schema() {
    static const SecretSchema value = [] {
        // Zeroing the whole struct leaves a null name after the last attribute, which is how
        // libsecret finds the end of the list.
        SecretSchema s{};
        // With SECRET_SCHEMA_NONE, searches match this name too, so changing it would hide the
        // items already stored.
        s.name = "net.qel.Keychain";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"accessible", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[3] = {"synchronizable", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[4] = {"generic", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

// Returns null both when the key is absent and when its value has another type, so callers treat
// the two alike. The pointer refers into the query and lasts only as long as that entry does.
const std::string* text(const KeychainQuery& q, std::string_view key) {
    const auto it = q.find(key);
    return it == q.end() ? nullptr : std::get_if<std::string>(&it->second);
}

const Bytes* bytes(const KeychainQuery& q, std::string_view key) {
    const auto it = q.find(key);
    return it == q.end() ? nullptr : std::get_if<Bytes>(&it->second);
}

// Only device-local generic passwords are kept: a query must name the class
// and a service, and may not ask for synchronisation.
bool acceptable(const KeychainQuery& q) {
    const std::string* cls = text(q, Keychain::itemClass);
    if (cls == nullptr || *cls != Keychain::classGenericPassword) return false;
    // attributes() dereferences the service without a check and relies on this test having passed.
    if (text(q, Keychain::attrService) == nullptr) return false;
    if (const auto it = q.find(Keychain::attrSynchronizable); it != q.end()) {
        // The key may be left out, but when present it must hold the boolean false; the text
        // "false" is refused.
        const bool* sync = std::get_if<bool>(&it->second);
        if (sync == nullptr || *sync) return false;
    }
    return true;
}

// The generic attribute is kept as lower-case hex text.
std::string hexOf(const Bytes& b) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Attribute values are zero-terminated strings, so raw bytes containing a zero would be cut
    // short. Bytes 0x0A 0xF0 become "0af0".
    for (std::uint8_t x : b) {
        out.push_back(digits[x >> 4]);
        out.push_back(digits[x & 15]);
    }
    return out;
}

// Reads back what hexOf writes: upper-case digits and odd lengths give no value, while empty text
// gives empty bytes. "0af0" yields 0 * 16 + 10 = 10, then 15 * 16 + 0 = 240.
std::optional<Bytes> bytesOfHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

struct HashTableRelease {
    void operator()(GHashTable* t) const noexcept { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableRelease>;

// Requires a query that acceptable() has passed. For a search only the service and account go in,
// so an item is found whatever its accessibility or generic value; a search without an account
// matches every account of the service.
Attributes attributes(const KeychainQuery& q, bool forStore) {
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    auto put = [&](const char* name, const std::string& value) {
        // The table frees its keys and values with g_free, so it must be given its own copies of
        // both.
        g_hash_table_insert(table.get(), g_strdup(name), g_strdup(value.c_str()));
    };
    put("service", *text(q, Keychain::attrService));
    if (const std::string* account = text(q, Keychain::attrAccount)) put("account", *account);
    if (forStore) {
        const std::string* accessible = text(q, Keychain::attrAccessible);
        put("accessible", accessible != nullptr ? *accessible
                                                : std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly));
        put("synchronizable", "false");
        if (const Bytes* generic = bytes(q, Keychain::attrGeneric)) put("generic", hexOf(*generic));
    }
    return table;
}

struct ErrorRelease {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorRelease>;

template <typename T>
struct ObjectRelease {
    void operator()(T* p) const noexcept { g_object_unref(p); }
};

// Meant for the failure path: a null error still gives internalComponent, and no branch returns
// success.
std::int32_t statusOf(const GError* error) {
    if (error == nullptr) return Keychain::internalComponent;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return Keychain::interactionNotAllowed;
    }
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return Keychain::notAvailable;
    return Keychain::internalComponent;
}

// Writes status only on failure, and then as notAvailable whatever the cause. On success the
// caller owns the reference returned.
std::unique_ptr<SecretService, ObjectRelease<SecretService>> connect(std::int32_t& status) {
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
    Error error(raw);
    if (service == nullptr) status = Keychain::notAvailable;
    return std::unique_ptr<SecretService, ObjectRelease<SecretService>>(service);
}

// Items matching the query's service (and account, when given), locked or not.
class Found {
public:
    Found(SecretService* service, const KeychainQuery& q, std::int32_t& status) {
        const Attributes table = attributes(q, false);
        GError* raw = nullptr;
        // SECRET_SEARCH_ALL asks for all matches instead of just the first. The flags ask neither
        // to unlock items nor to load their secrets, so copyData loads the secret itself.
        list_ = secret_service_search_sync(service, schema(), table.get(), SECRET_SEARCH_ALL, nullptr, &raw);
        Error error(raw);
        if (error) status = statusOf(error.get());
    }
    // Drops the references that the search handed over. The pointers from items() are borrowed and
    // must not outlive this object; copying is disabled because two owners would release the same
    // list twice.
    ~Found() { g_list_free_full(list_, g_object_unref); }
    Found(const Found&) = delete;
    Found& operator=(const Found&) = delete;

    std::vector<SecretItem*> items() const {
        std::vector<SecretItem*> out;
        for (GList* l = list_; l != nullptr; l = l->next) out.push_back(static_cast<SecretItem*>(l->data));
        return out;
    }

    // The items found, when there are some and none is locked; otherwise
    // why they may not be changed.
    std::int32_t unlocked(std::vector<SecretItem*>& out) const {
        out = items();
        if (out.empty()) return Keychain::itemNotFound;
        // All items are looked at before the caller touches one, so a single locked item stops the
        // whole change, not just its own part. The output list is filled even then.
        for (SecretItem* item : out) {
            if (secret_item_get_locked(item)) return Keychain::interactionNotAllowed;
        }
        return Keychain::success;
    }

private:
    GList* list_ = nullptr;
};

// A secret buffer that libsecret hands back to us for cleansing.
void releaseSecret(gpointer p) {
    // The pointer received is the start of the data, not of the allocation. valueOf() puts the
    // length just in front because this callback is given no size.
    auto* base = static_cast<std::uint8_t*>(p) - sizeof(std::size_t);
    std::size_t length = 0;
    std::memcpy(&length, base, sizeof length);
    qel_crypto_cleanse(base, length + sizeof length);
    g_free(base);
}

SecretValue* valueOf(const Bytes& data) {
    const std::size_t length = data.size();
    // Layout is length, data, one zero byte. With an 8-byte size_t, 5 bytes of data take 8 + 5 + 1
    // = 14: libsecret sees the address at offset 8, and the release step wipes the first 13, since
    // the final zero holds no secret.
    auto* base = static_cast<std::uint8_t*>(g_malloc(length + sizeof length + 1));
    std::memcpy(base, &length, sizeof length);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0) std::memcpy(base + sizeof length, data.data(), length);
    base[sizeof length + length] = 0;
    return secret_value_new_full(reinterpret_cast<gchar*>(base + sizeof length), static_cast<gssize>(length),
                                 "application/octet-stream", releaseSecret);
}

}  // namespace

// Needs an account and data on top of what acceptable() asks for. An existing item is never
// overwritten: one with the same service and account gives duplicateItem, even if its generic
// value differs.
std::int32_t SystemKeychain::add(const KeychainQuery& q) {
    const Bytes* data = bytes(q, Keychain::valueData);
    if (!acceptable(q) || text(q, Keychain::attrAccount) == nullptr || data == nullptr) return Keychain::param;
    // The Secret Service has no create-if-absent; checking and creating
    // under one lock keeps racing saves of this process to one item.
    static std::mutex adding;
    std::lock_guard hold(adding);
    std::int32_t status = Keychain::success;
    auto service = connect(status);
    if (!service) return status;
    {
        Found existing(service.get(), q, status);
        if (status != Keychain::success) return status;
        if (!existing.items().empty()) return Keychain::duplicateItem;
    }
    GError* raw = nullptr;
    std::unique_ptr<SecretCollection, ObjectRelease<SecretCollection>> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    Error error(raw);
    // The call can return null without an error when no default collection exists, hence the
    // separate notAvailable.
    if (!collection) return error ? statusOf(error.get()) : Keychain::notAvailable;
    if (secret_collection_get_locked(collection.get())) return Keychain::interactionNotAllowed;
    const Attributes table = attributes(q, true);
    SecretValue* value = valueOf(*data);
    const std::string label = *text(q, Keychain::attrService) + " " + *text(q, Keychain::attrAccount);
    // GLib requires the error slot to be null on entry, and anything the first call left there
    // belongs to error.
    raw = nullptr;
    SecretItem* item = secret_item_create_sync(collection.get(), schema(), table.get(), label.c_str(), value,
                                               SECRET_ITEM_CREATE_NONE, nullptr, &raw);
    // Gives up our reference; releaseSecret runs once the last one is gone.
    secret_value_unref(value);
    Error createError(raw);
    if (item == nullptr) return statusOf(createError.get());
    g_object_unref(item);
    return Keychain::success;
}

// When several items match, as can happen without an account, the first one found is read. Only
// that item's lock matters.
std::pair<std::int32_t, std::optional<Bytes>> SystemKeychain::copyData(const KeychainQuery& q) {
    if (!acceptable(q)) return {Keychain::param, std::nullopt};
    std::int32_t status = Keychain::success;
    auto service = connect(status);
    if (!service) return {status, std::nullopt};
    Found found(service.get(), q, status);
    if (status != Keychain::success) return {status, std::nullopt};
    const auto items = found.items();
    if (items.empty()) return {Keychain::itemNotFound, std::nullopt};
    SecretItem* item = items.front();
    if (secret_item_get_locked(item)) return {Keychain::interactionNotAllowed, std::nullopt};
    GError* raw = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &raw)) {
        Error error(raw);
        return {statusOf(error.get()), std::nullopt};
    }
    // This returns a new reference, so it is released below once the bytes have been copied.
    SecretValue* value = secret_item_get_secret(item);
    if (value == nullptr) return {Keychain::success, Bytes{}};
    gsize length = 0;
    const gchar* secret = secret_value_get(value, &length);
    // Copies by length, so zero bytes inside the secret survive. It must come before the unref, as
    // the pointer belongs to the value.
    Bytes out(reinterpret_cast<const std::uint8_t*>(secret), reinterpret_cast<const std::uint8_t*>(secret) + length);
    secret_value_unref(value);
    return {Keychain::success, std::move(out)};
}

// Deletes every match, so a query without an account clears the whole service. No match is
// itemNotFound, not success.
std::int32_t SystemKeychain::deleteMatching(const KeychainQuery& q) {
    if (!acceptable(q)) return Keychain::param;
    std::int32_t status = Keychain::success;
    auto service = connect(status);
    if (!service) return status;
    Found found(service.get(), q, status);
    if (status != Keychain::success) return status;
    std::vector<SecretItem*> items;
    status = found.unlocked(items);
    if (status != Keychain::success) return status;
    for (SecretItem* item : items) {
        GError* raw = nullptr;
        // Stops at the first failure; items deleted earlier in the loop stay deleted.
        if (!secret_item_delete_sync(item, nullptr, &raw)) {
            Error error(raw);
            return statusOf(error.get());
        }
    }
    return Keychain::success;
}

// Describes the first match without loading its secret. The lock isn't checked, so attributes are
// returned for a locked item too.
std::pair<std::int32_t, std::optional<KeychainQuery>> SystemKeychain::copyAttributes(const KeychainQuery& q) {
    if (!acceptable(q)) return {Keychain::param, std::nullopt};
    std::int32_t status = Keychain::success;
    auto service = connect(status);
    if (!service) return {status, std::nullopt};
    Found found(service.get(), q, status);
    if (status != Keychain::success) return {status, std::nullopt};
    const auto items = found.items();
    if (items.empty()) return {Keychain::itemNotFound, std::nullopt};
    Attributes table(secret_item_get_attributes(items.front()));
    if (!table) return {Keychain::internalComponent, std::nullopt};
    auto value = [&](const char* name) -> const char* {
        return static_cast<const char*>(g_hash_table_lookup(table.get(), name));
    };
    KeychainQuery out;
    // The class, like the synchronizable flag below, is filled in as a constant, because
    // acceptable() lets no other kind be stored.
    out[std::string(Keychain::itemClass)] = std::string(Keychain::classGenericPassword);
    if (const char* v = value("service")) out[std::string(Keychain::attrService)] = std::string(v);
    if (const char* v = value("account")) out[std::string(Keychain::attrAccount)] = std::string(v);
    if (const char* v = value("accessible")) out[std::string(Keychain::attrAccessible)] = std::string(v);
    out[std::string(Keychain::attrSynchronizable)] = false;
    if (const char* v = value("generic")) {
        const std::optional<Bytes> generic = bytesOfHex(v);
        // Text that isn't valid hex fails the whole call, while an item without the attribute is
        // returned without that key.
        if (!generic) return {Keychain::internalComponent, std::nullopt};
        out[std::string(Keychain::attrGeneric)] = *generic;
    }
    return {Keychain::success, std::move(out)};
}

std::int32_t SystemKeychain::update(const KeychainQuery& q, const KeychainQuery& changes) {
    if (!acceptable(q)) return Keychain::param;
    // A key other than the generic attribute, or a value that isn't bytes, refuses the update
    // before the service is contacted, so no item is partly changed for that reason.
    for (const auto& [key, value] : changes) {
        if (key != Keychain::attrGeneric || !std::holds_alternative<Bytes>(value)) return Keychain::param;
    }
    std::int32_t status = Keychain::success;
    auto service = connect(status);
    if (!service) return status;
    Found found(service.get(), q, status);
    if (status != Keychain::success) return status;
    std::vector<SecretItem*> items;
    status = found.unlocked(items);
    if (status != Keychain::success) return status;
    for (SecretItem* item : items) {
        Attributes table(secret_item_get_attributes(item));
        if (!table) return Keychain::internalComponent;
        // Setting attributes replaces the whole set, so the old ones are copied over first.
        // Without the service and account among them, later searches would no longer find the
        // item.
        Attributes next(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
        GHashTableIter it;
        gpointer k = nullptr;
        gpointer v = nullptr;
        g_hash_table_iter_init(&it, table.get());
        while (g_hash_table_iter_next(&it, &k, &v)) {
            g_hash_table_insert(next.get(), g_strdup(static_cast<const char*>(k)), g_strdup(static_cast<const char*>(v)));
        }
        const Bytes* generic = bytes(changes, Keychain::attrGeneric);
        g_hash_table_insert(next.get(), g_strdup("generic"), g_strdup(hexOf(*generic).c_str()));
        GError* raw = nullptr;
        // As with deletion, a failure ends the loop, and items already updated keep their new
        // value.
        if (!secret_item_set_attributes_sync(item, schema(), next.get(), nullptr, &raw)) {
            Error error(raw);
            return statusOf(error.get());
        }
    }
    return Keychain::success;
}

}  // namespace qel
