/*
 * Checks which file protection each shared storage class converts to; the last expectation holds
 * ownerDecision equal to completeUntilFirstUserAuthentication, so code that compares levels cannot
 * tell those two apart.
 */
#include "QELServerList/ListFileProtection.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(ListFileProtection, MapsTheSharedStorageClasses) {
    EXPECT_EQ(ListFileProtection(StorageProtection::whenUnlocked), ListFileProtection::complete);
    EXPECT_EQ(ListFileProtection(StorageProtection::afterFirstUnlock),
              ListFileProtection::completeUntilFirstUserAuthentication);
    EXPECT_EQ(ListFileProtection(StorageProtection::ownerDecision), ListFileProtection::ownerDecision);
    EXPECT_EQ(ListFileProtection::ownerDecision, ListFileProtection::completeUntilFirstUserAuthentication);
}

}  // namespace
}  // namespace qel
