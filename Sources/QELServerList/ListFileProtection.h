#pragma once

#include "QELChatStore/ChatStoreFiles.h"
#include "QELWire/StorageProtection.h"

namespace qel {

// The data-protection class a written file of the store carries, in this
// order. On this platform the class is recorded the way the chat store
// records its own (owner-only permissions and the "user.qel.protection"
// attribute, see DiskChatFileAttributes).
class ListFileProtection {
public:
    enum class Class { noProtection, complete, completeUnlessOpen, completeUntilFirstUserAuthentication };

    constexpr ListFileProtection(Class value) noexcept : value_(value) {}
    // when-unlocked gives complete, after-first-unlock gives
    // completeUntilFirstUserAuthentication.
    explicit ListFileProtection(StorageProtection protection) noexcept;

    constexpr Class value() const noexcept { return value_; }
    // The chat store's class of the same meaning.
    ChatFileProtection chatProtection() const noexcept;

    static const ListFileProtection noProtection;
    static const ListFileProtection complete;
    static const ListFileProtection completeUnlessOpen;
    static const ListFileProtection completeUntilFirstUserAuthentication;
    // The class of files whose owner chose the device's protection.
    static const ListFileProtection ownerDecision;

    friend constexpr bool operator==(ListFileProtection, ListFileProtection) = default;

private:
    Class value_;
};

inline constexpr ListFileProtection ListFileProtection::noProtection{Class::noProtection};
inline constexpr ListFileProtection ListFileProtection::complete{Class::complete};
inline constexpr ListFileProtection ListFileProtection::completeUnlessOpen{Class::completeUnlessOpen};
inline constexpr ListFileProtection ListFileProtection::completeUntilFirstUserAuthentication{
    Class::completeUntilFirstUserAuthentication};
inline constexpr ListFileProtection ListFileProtection::ownerDecision{Class::completeUntilFirstUserAuthentication};

}  // namespace qel
