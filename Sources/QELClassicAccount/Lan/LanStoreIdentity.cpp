/*
 * Ties the LAN store to the device's data folder and keychain, and gives out the link's identity,
 * loaded from the keychain or generated and saved on first use.
 */
#include "QELClassicAccount/Lan/LanStore.h"

#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/Layout/ClassicLocal.h"

namespace qel {

std::string LanStore::service() { return ClassicKeychain::prefix() + ".lan"; }

std::filesystem::path LanStore::standardRoot() { return ClassicAccount::applicationSupport() / "QELLAN"; }

std::shared_ptr<LanStore> LanStore::standard() {
    return std::make_shared<LanStore>(standardRoot(), std::make_shared<SystemKeychain>(), service());
}

LanIdentity LanStore::identity() {
    std::lock_guard guard(lock_);
    if (auto stored = readItem(identityItem)) {
        struct Wipe {
            Bytes& bytes;
            ~Wipe() { Secret::wipe(bytes); }
        } wipe{*stored};
        try {
            return LanIdentity::fromStored(*stored);
        } catch (const std::exception&) {
            // Control never goes on from here to generate a replacement: an item that exists but
            // cannot be parsed ends the call with an error.
            storageFailure();
        }
    }
    std::optional<LanIdentity> made;
    try {
        made.emplace(LanIdentity::generate());
    } catch (const std::exception&) {
        storageFailure();
    }
    Bytes stored = made->stored();
    struct Wipe {
        Bytes& bytes;
        ~Wipe() { Secret::wipe(bytes); }
    } wipe{stored};
    // Saved before it is returned, so a write that throws leaves the caller without an identity
    // that was never stored.
    writeItem(identityItem, stored);
    return std::move(*made);
}

}  // namespace qel
