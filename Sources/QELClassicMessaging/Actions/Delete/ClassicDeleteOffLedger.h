#pragma once

#include "QELAccountKeys/KeychainItems.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The keychain copy of the owed switch-offs: per owner login one generic
// password item (service, account = the owner, not synchronised, in the
// data-protection keychain, accessible only while unlocked on this device)
// whose value is the owed peer logins as one compact JSON array of strings
// in ascending order. An owner with nothing owed has no item; a write
// deletes the item and adds it again.
class ClassicDeleteOffKeychain {
public:
    // The classic account keychain prefix followed by ".delete-off".
    static std::string defaultService();
    // Accessible when unlocked, on this device only.
    static std::string_view accessibility() noexcept;

    ClassicDeleteOffKeychain(std::string service, std::shared_ptr<KeychainItems> items);

    const std::string& service() const noexcept { return service_; }

    // The base query of the owner's item (five entries).
    KeychainQuery identity(const std::string& owner) const;
    // The owner's owed peers: empty when there is no item, when it holds no
    // data or when its data is not such an array; nothing when the keychain
    // cannot be read now.
    std::optional<std::vector<std::string>> load(const std::string& owner) const;
    // True when the keychain now holds exactly `peers` for the owner. Reads
    // first and changes nothing when the keychain cannot be read.
    bool save(const std::vector<std::string>& peers, const std::string& owner) const;

    // The item's value for a set of peers.
    static std::optional<Bytes> encoded(std::vector<std::string> peers);

private:
    std::string service_;
    std::shared_ptr<KeychainItems> items_;
};

// Switch-offs of a chat's delete consent that no mailbox has taken yet, per
// owner login, in memory and in the keychain so that they survive a restart
// of the process. One ledger serves the process; it is used from one thread
// (the interface's) and holds no lock: its awaitables resume where they
// were awaited, and every step re-reads the owed set.
class ClassicDeleteOffLedger {
public:
    // Hands one owed switch-off to a mailbox.
    using Action = std::function<asio::awaitable<void>(std::string peer)>;
    // Switches the consent off on a mailbox; answers whether the peer was told.
    using Attempt = std::function<asio::awaitable<bool>()>;
    using Owed = std::map<std::string, std::set<std::string>>;

    explicit ClassicDeleteOffLedger(ClassicDeleteOffKeychain keychain);

    // The owner's owed peers: what memory holds united with the owner's item.
    // A successful read also records what the item holds as kept. Empty for
    // an empty owner, which touches nothing.
    std::set<std::string> merged(const std::string& owner);
    // Owes the peer's switch-off; true when it is now safe in the keychain.
    bool remember(const std::string& peer, const std::string& owner);
    // No longer owes the peer's switch-off; the item follows at once.
    void forget(const std::string& peer, const std::string& owner);

    // Switches one chat off. With an attempt: its answer forgets the peer and
    // is returned; a ClassicDeleteRefusal passes through and changes nothing;
    // any other failure while `live()` says the session is changing keeps
    // the switch-off owed and answers false. Without an attempt it is kept
    // owed and false is answered. When it can be neither done nor kept, it
    // fails with ClassicDeleteRefusal consentFailed.
    asio::awaitable<bool> switchOff(std::string peer, std::string owner, Attempt attempt, std::function<bool()> live);

    // Hands the owner's owed switch-offs to a new mailbox one at a time, in
    // ascending login order. A peer whose action succeeds or is refused for
    // good (ClassicDeleteRefusal) is no longer owed; any other failure keeps
    // it. True when everything still owed is safe in the keychain; false
    // without trying anything when the keychain cannot be read. Never fails.
    asio::awaitable<bool> apply(std::string owner, Action action);

    const Owed& memory() const noexcept { return memory_; }
    const Owed& kept() const noexcept { return kept_; }

private:
    void write(const std::string& owner);
    static void setEntry(Owed& owed, const std::string& owner, std::set<std::string> peers);

    ClassicDeleteOffKeychain keychain_;
    // An owner whose set would be empty has no entry.
    Owed memory_;
    Owed kept_;
};

}  // namespace qel
