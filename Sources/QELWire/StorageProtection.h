/*
 * Wraps a two-valued enum in a small value type whose named constants tie each use to one of the
 * two classes. Equality and hashing look only at the wrapped value, so it can serve as a key in
 * unordered containers.
 */
#pragma once

#include <cstddef>
#include <functional>

namespace qel {

// The protection class of a stored secret: readable from the first unlock
// after start, or only while the device is unlocked.
class StorageProtection {
public:
    enum class Class { afterFirstUnlock, whenUnlocked };

    constexpr StorageProtection(Class value) noexcept : value_(value) {}
    constexpr Class value() const noexcept { return value_; }

    // Only declared here, since the class is still incomplete inside its own body; the constexpr
    // definitions follow below it.
    static const StorageProtection afterFirstUnlock;
    static const StorageProtection whenUnlocked;
    // Named choices.
    static const StorageProtection content;
    static const StorageProtection device;
    static const StorageProtection ownerDecision;

    friend constexpr bool operator==(StorageProtection, StorageProtection) = default;

private:
    Class value_;
};

inline constexpr StorageProtection StorageProtection::afterFirstUnlock{Class::afterFirstUnlock};
inline constexpr StorageProtection StorageProtection::whenUnlocked{Class::whenUnlocked};
// Named choices are plain aliases: device == ownerDecision holds, and as map keys the two share
// one entry.
inline constexpr StorageProtection StorageProtection::content{Class::whenUnlocked};
inline constexpr StorageProtection StorageProtection::device{Class::afterFirstUnlock};
inline constexpr StorageProtection StorageProtection::ownerDecision{Class::afterFirstUnlock};

}  // namespace qel

template <>
struct std::hash<qel::StorageProtection> {
    std::size_t operator()(qel::StorageProtection p) const noexcept {
        return static_cast<std::size_t>(p.value());
    }
};
