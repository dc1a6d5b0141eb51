/*
 * Checks which protection class the named choices stand for, and that equality and hashing agree,
 * so that the choices work in an unordered set.
 */
#include "QELWire/StorageProtection.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace qel {
namespace {

TEST(StorageProtection, NamedChoicesPickTheirClass) {
    EXPECT_EQ(StorageProtection::device, StorageProtection::ownerDecision);
    EXPECT_NE(StorageProtection::content, StorageProtection::device);
    EXPECT_NE(StorageProtection::content, StorageProtection::ownerDecision);
    EXPECT_EQ(StorageProtection::content.value(), StorageProtection::Class::whenUnlocked);
    EXPECT_EQ(StorageProtection::device.value(), StorageProtection::Class::afterFirstUnlock);
    // device equals ownerDecision and must hash alike, so three entries collapse to two.
    const std::unordered_set<StorageProtection> classes = {
        StorageProtection::content, StorageProtection::device, StorageProtection::ownerDecision};
    EXPECT_EQ(classes.size(), 2u);
}

}  // namespace
}  // namespace qel
