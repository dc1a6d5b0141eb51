/*
 * Turns the device's storage setting into a protection class, and that class into the chat store's
 * equivalent.
 */
#include "QELServerList/ListFileProtection.h"

namespace qel {

// Any setting but whenUnlocked takes the second branch.
ListFileProtection::ListFileProtection(StorageProtection protection) noexcept
    : value_(protection == StorageProtection::whenUnlocked ? Class::complete
                                                           : Class::completeUntilFirstUserAuthentication) {}

ChatFileProtection ListFileProtection::chatProtection() const noexcept {
    switch (value_) {
    case Class::noProtection: return ChatFileProtection::noProtection;
    case Class::complete: return ChatFileProtection::complete;
    case Class::completeUnlessOpen: return ChatFileProtection::completeUnlessOpen;
    case Class::completeUntilFirstUserAuthentication: return ChatFileProtection::completeUntilFirstUserAuthentication;
    }
    // Reached only by a value outside the enumerators, which gets complete rather than no
    // protection.
    return ChatFileProtection::complete;
}

}  // namespace qel
