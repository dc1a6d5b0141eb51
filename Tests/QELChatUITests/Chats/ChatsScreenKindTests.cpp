/*
 * Checks how a messaging phase, the screen-access lock and the scene phase are resolved into the
 * one screen to show. The rules run in order: a scene that is not active gives the privacy cover,
 * then either lock gives the locked screen, then a device-off or denied halt gives the device-off
 * screen with its reason. Whatever is left, other halts included, shows the list.
 */
#include "QELChatUI/Chats/ChatsScreenKind.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using P = MessagingPhase;
using H = HaltReason;
using K = ChatsScreenKind;
using S = ChatsScenePhase;

TEST(ChatsScreenKindTest, FirstRuleThatAppliesWins) {
    // Shared by three rows that differ in lock and scene alone, so the same halt yields the cover,
    // the locked screen and the device-off screen in turn.
    const P revoked = P::halted(H::unverifiedDeviceOff(DeviceOffReason::revoked));
    struct Case {
        const char* name;
        P phase;
        bool accessLocked;
        S scene;
        K expected;
    };
    const Case cases[] = {
        {"inactive covers a device-off and a lock", revoked, true, S::inactive, K::privacyCover()},
        {"background covers", P::online("s1"), false, S::background, K::privacyCover()},
        {"screen access locked", P::online("s1"), true, S::active, K::locked()},
        {"screen access locked over a device-off", revoked, true, S::active, K::locked()},
        {"core locked", P::locked(), false, S::active, K::locked()},
        {"revoked", revoked, false, S::active, K::deviceOff(DeviceOffReason::revoked)},
        {"displaced", P::halted(H::unverifiedDeviceOff(DeviceOffReason::displaced)), false, S::active,
         K::deviceOff(DeviceOffReason::displaced)},
        {"denied halt", P::halted(H::of(H::Kind::denied)), false, S::active, K::deviceOff(DeviceOffReason::denied)},
        {"denied device-off", P::halted(H::unverifiedDeviceOff(DeviceOffReason::denied)), false, S::active,
         K::deviceOff(DeviceOffReason::denied)},
        {"update", P::halted(H::of(H::Kind::update)), false, S::active, K::list()},
        {"lists damaged", P::halted(H::of(H::Kind::listsDamaged)), false, S::active, K::list()},
        {"offline", P::offline(OfflineReason::noNetwork()), false, S::active, K::list()},
        {"no account", P::noAccount(), false, S::active, K::list()},
        {"connecting", P::connecting(), false, S::active, K::list()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(K::resolve(c.phase, c.accessLocked, c.scene), c.expected);
    }
    // Kinds with different reasons must compare unequal, or the table would accept a device-off
    // screen with the wrong reason.
    EXPECT_NE(K::deviceOff(DeviceOffReason::revoked), K::deviceOff(DeviceOffReason::denied));
}

}  // namespace
}  // namespace qel
