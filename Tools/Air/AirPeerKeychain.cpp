/*
 * Keeps keychain items in a map under the pair of service and account. Each operation first turns
 * its query into that pair through id(); a query without both strings finds nothing, and add()
 * refuses it. Outcomes are returned as Keychain status codes, with an empty optional beside a
 * failed copy.
 */
#include "AirPeerKeychain.h"

namespace qel {

// Gives nullopt when either attribute is absent or holds something other than a string; other
// attributes in the query do not narrow the match.
std::optional<std::pair<std::string, std::string>> AirPeerKeychain::id(const KeychainQuery& query) {
    const auto service = query.find(Keychain::attrService);
    const auto account = query.find(Keychain::attrAccount);
    if (service == query.end() || account == query.end()) return std::nullopt;
    const auto* s = std::get_if<std::string>(&service->second);
    const auto* a = std::get_if<std::string>(&account->second);
    if (s == nullptr || a == nullptr) return std::nullopt;
    return std::make_pair(*s, *a);
}

std::int32_t AirPeerKeychain::add(const KeychainQuery& attributes) {
    const auto key = id(attributes);
    const auto data = attributes.find(Keychain::valueData);
    if (!key || data == attributes.end() || !std::holds_alternative<Bytes>(data->second)) return Keychain::param;
    // A second add for the same pair leaves the first item as it was; nothing is overwritten here.
    if (items_.count(*key)) return Keychain::duplicateItem;
    Item item{std::get<Bytes>(data->second), std::nullopt};
    if (const auto g = attributes.find(Keychain::attrGeneric); g != attributes.end()) {
        // A generic attribute of another type is left out without failing the add, whereas
        // update() answers param for it.
        if (const auto* bytes = std::get_if<Bytes>(&g->second)) item.generic = *bytes;
    }
    items_[*key] = std::move(item);
    return Keychain::success;
}

std::pair<std::int32_t, std::optional<Bytes>> AirPeerKeychain::copyData(const KeychainQuery& query) {
    const auto key = id(query);
    const auto found = key ? items_.find(*key) : items_.end();
    if (found == items_.end()) return {Keychain::itemNotFound, std::nullopt};
    return {Keychain::success, found->second.data};
}

std::int32_t AirPeerKeychain::deleteMatching(const KeychainQuery& query) {
    const auto key = id(query);
    // erase returns how many items went, 0 or 1, so deleting the same pair twice answers
    // itemNotFound the second time.
    return key && items_.erase(*key) ? Keychain::success : Keychain::itemNotFound;
}

std::pair<std::int32_t, std::optional<KeychainQuery>> AirPeerKeychain::copyAttributes(const KeychainQuery& query) {
    const auto key = id(query);
    const auto found = key ? items_.find(*key) : items_.end();
    if (found == items_.end()) return {Keychain::itemNotFound, std::nullopt};
    KeychainQuery out;
    out[std::string(Keychain::attrService)] = found->first.first;
    out[std::string(Keychain::attrAccount)] = found->first.second;
    // Set only when the item has one, so the key's absence tells "none" from an empty value.
    if (found->second.generic) out[std::string(Keychain::attrGeneric)] = *found->second.generic;
    return {Keychain::success, out};
}

std::int32_t AirPeerKeychain::update(const KeychainQuery& query, const KeychainQuery& changes) {
    const auto key = id(query);
    const auto found = key ? items_.find(*key) : items_.end();
    if (found == items_.end()) return Keychain::itemNotFound;
    const auto g = changes.find(Keychain::attrGeneric);
    // Checked before anything is written, so a refused update leaves the item untouched.
    if (g == changes.end() || !std::holds_alternative<Bytes>(g->second)) return Keychain::param;
    found->second.generic = std::get<Bytes>(g->second);
    return Keychain::success;
}

}  // namespace qel
