/*
 * Keeps the consent switch-offs still owed to peers, in memory and in one keychain item per owner.
 * remember() and forget() start from merged(), which unites memory with the item, then change
 * memory and call write(), which saves the set and brings kept_ in line with the item. switchOff()
 * settles or records one peer, and apply() later replays what is owed and drops what got settled.
 * Answers about safe keeping rest on kept_, not on memory_.
 */
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteOffLedger.h"

#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELClassicAccount/Layout/ClassicLocal.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"
#include "QELWire/Canonical.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace qel {

namespace {

// The item's value as an array of strings; nothing for anything else.
std::optional<std::vector<std::string>> decoded(const Bytes& data) {
    // With exceptions turned off, malformed JSON parses to a discarded value, which is not an
    // array, so bad data ends as nothing instead of a throw.
    const nlohmann::json value = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> peers;
    for (const nlohmann::json& element : value) {
        // One element of another type rejects the whole array: ["anna", 5] gives nothing, not just
        // "anna".
        if (!element.is_string()) return std::nullopt;
        peers.push_back(element.get<std::string>());
    }
    return peers;
}

}  // namespace

std::string ClassicDeleteOffKeychain::defaultService() { return ClassicKeychain::deleteOff(); }

std::string_view ClassicDeleteOffKeychain::accessibility() noexcept {
    return DeviceKeyStore::keychainClass(StorageProtection::whenUnlocked);
}

ClassicDeleteOffKeychain::ClassicDeleteOffKeychain(std::string service, std::shared_ptr<KeychainItems> items)
    : service_(std::move(service)), items_(std::move(items)) {}

KeychainQuery ClassicDeleteOffKeychain::identity(const std::string& owner) const {
    return KeychainQuery{
        {std::string(Keychain::itemClass), std::string(Keychain::classGenericPassword)},
        {std::string(Keychain::attrService), service_},
        {std::string(Keychain::attrAccount), owner},
        {std::string(Keychain::attrSynchronizable), false},
        {std::string(Keychain::useDataProtectionKeychain), true},
    };
}

std::optional<std::vector<std::string>> ClassicDeleteOffKeychain::load(const std::string& owner) const {
    KeychainQuery query = identity(owner);
    query.emplace(std::string(Keychain::returnData), true);
    query.emplace(std::string(Keychain::matchLimit), std::string(Keychain::matchLimitOne));
    const auto [status, data] = items_->copyData(query);
    // A missing item is a known answer, an empty list. Other errors must stay distinct from it,
    // because save() and apply() stop on them instead of taking an unread item for an empty one.
    if (status == Keychain::itemNotFound) return std::vector<std::string>{};
    if (status != Keychain::success) return std::nullopt;
    if (!data) return std::vector<std::string>{};
    return decoded(*data).value_or(std::vector<std::string>{});
}

std::optional<Bytes> ClassicDeleteOffKeychain::encoded(std::vector<std::string> peers) {
    // Sorting makes the value independent of the caller's order: "boris", "anna" is stored as
    // ["anna","boris"].
    std::sort(peers.begin(), peers.end());
    CanonicalValue::Array array;
    array.reserve(peers.size());
    for (std::string& peer : peers) array.emplace_back(std::move(peer));
    try {
        return Canonical::encode(CanonicalValue(std::move(array)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool ClassicDeleteOffKeychain::save(const std::vector<std::string>& peers, const std::string& owner) const {
    if (!load(owner)) return false;
    const std::int32_t deleted = items_->deleteMatching(identity(owner));
    if (deleted != Keychain::success && deleted != Keychain::itemNotFound) return false;
    // The delete above is the whole job for an empty list, so no item with an empty array is left
    // behind.
    if (peers.empty()) return true;
    std::optional<Bytes> value = encoded(peers);
    if (!value) return false;
    KeychainQuery item = identity(owner);
    item.emplace(std::string(Keychain::attrAccessible), std::string(accessibility()));
    item.emplace(std::string(Keychain::valueData), std::move(*value));
    return items_->add(item) == Keychain::success;
}

ClassicDeleteOffLedger::ClassicDeleteOffLedger(ClassicDeleteOffKeychain keychain) : keychain_(std::move(keychain)) {}

void ClassicDeleteOffLedger::setEntry(Owed& owed, const std::string& owner, std::set<std::string> peers) {
    if (peers.empty()) {
        owed.erase(owner);
    } else {
        owed[owner] = std::move(peers);
    }
}

std::set<std::string> ClassicDeleteOffLedger::merged(const std::string& owner) {
    if (owner.empty()) return {};
    std::set<std::string> peers;
    if (const auto it = memory_.find(owner); it != memory_.end()) peers = it->second;
    if (const std::optional<std::vector<std::string>> loaded = keychain_.load(owner)) {
        const std::set<std::string> inItem(loaded->begin(), loaded->end());
        // kept_ is replaced because it mirrors the item, while memory_ takes the union. With
        // "anna" in memory and "boris" in the item, kept_ becomes {boris} and memory_ {anna,
        // boris}. When the read fails, kept_ stays as it was.
        setEntry(kept_, owner, inItem);
        peers.insert(inItem.begin(), inItem.end());
    }
    setEntry(memory_, owner, peers);
    return peers;
}

void ClassicDeleteOffLedger::write(const std::string& owner) {
    std::set<std::string> peers;
    if (const auto it = memory_.find(owner); it != memory_.end()) peers = it->second;
    if (keychain_.save(std::vector<std::string>(peers.begin(), peers.end()), owner)) {
        setEntry(kept_, owner, std::move(peers));
        return;
    }
    // A failed save may have stopped before or after its delete, so the item is read again rather
    // than assumed unchanged. If that read fails too, nothing counts as kept.
    const std::vector<std::string> now = keychain_.load(owner).value_or(std::vector<std::string>{});
    setEntry(kept_, owner, std::set<std::string>(now.begin(), now.end()));
}

bool ClassicDeleteOffLedger::remember(const std::string& peer, const std::string& owner) {
    if (owner.empty()) return false;
    std::set<std::string> peers = merged(owner);
    peers.insert(peer);
    setEntry(memory_, owner, std::move(peers));
    write(owner);
    // The answer comes from kept_, so it is also true when the save failed but the item read
    // afterwards still lists the peer.
    const auto it = kept_.find(owner);
    return it != kept_.end() && it->second.count(peer) != 0;
}

void ClassicDeleteOffLedger::forget(const std::string& peer, const std::string& owner) {
    if (owner.empty()) return;
    std::set<std::string> peers = merged(owner);
    // A peer that was not owed leaves the set as it is, so the keychain is not rewritten.
    if (peers.erase(peer) == 0) return;
    setEntry(memory_, owner, std::move(peers));
    write(owner);
}

asio::awaitable<bool> ClassicDeleteOffLedger::switchOff(std::string peer, std::string owner, Attempt attempt,
                                                        std::function<bool()> live) {
    if (attempt) {
        bool answer = false;
        bool failed = false;
        try {
            auto op = attempt();
            answer = co_await std::move(op);
        } catch (const ClassicDeleteRefusal&) {
            throw;
        } catch (...) {
            // Only a flag is set here. forget() runs outside the try, so an error thrown there is
            // not mistaken for a failed attempt.
            failed = true;
        }
        if (!failed) {
            forget(peer, owner);
            co_return answer;
        }
        // remember() has a lasting effect and therefore stands last: it runs only once live() has
        // answered true and there is an owner. Without a live function, the failed attempt ends in
        // the refusal.
        if (live && live() && !owner.empty() && remember(peer, owner)) co_return false;
        throw ClassicDeleteRefusal(ClassicDeleteCopy::consentFailed);
    }
    if (!owner.empty() && remember(peer, owner)) co_return false;
    throw ClassicDeleteRefusal(ClassicDeleteCopy::consentFailed);
}

asio::awaitable<bool> ClassicDeleteOffLedger::apply(std::string owner, Action action) {
    if (owner.empty()) co_return true;
    if (!keychain_.load(owner)) co_return false;
    // The loop walks a copy, so forget() may change memory_ meanwhile. A peer added during an
    // await is not visited in this pass, but the check at the end does count it.
    const std::set<std::string> owed = merged(owner);  // ascending by login text
    for (const std::string& peer : owed) {
        bool settled = true;
        try {
            auto op = action(peer);
            co_await std::move(op);
        } catch (const ClassicDeleteRefusal&) {
            // Decided for good: it can never be handed over.
        } catch (...) {
            settled = false;
        }
        // Each settled peer is dropped at once, so a pass that ends early does not leave it owed
        // again.
        if (settled) forget(peer, owner);
    }
    const auto inMemory = memory_.find(owner);
    // Empty sets have no entry, so a missing one means that nothing is owed any more.
    if (inMemory == memory_.end()) co_return true;
    const auto inKeychain = kept_.find(owner);
    if (inKeychain == kept_.end()) co_return false;
    // std::includes needs sorted ranges, which std::set provides. Memory {anna, boris} against
    // kept {anna} answers false; a kept set with further logins still answers true.
    co_return std::includes(inKeychain->second.begin(), inKeychain->second.end(), inMemory->second.begin(),
                            inMemory->second.end());
}

}  // namespace qel
