/*
 * Checks how a group seat, the asking login and the pinned fingerprints lead to either a posting
 * key or a refusal. A lookup callback supplies one pin per login. Fingerprints are compared with
 * the roster first, then come the seat's signed feature and its membership state, and last the
 * search for a usable secret; the first stage that fails names the refusal. A small formatter
 * flattens both kinds of result to text, so one comparison covers message, epoch and secret.
 */
#include "QELClassicMessaging/Groups/Vault/GroupPostGate.h"

#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "VaultSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qel {
namespace {

using testing::hex64;
using testing::json;

// The refusal text, or "epoch N" with the first secret byte for a key.
std::string outcome(const std::variant<GroupPostKey, ClassicGroupRefusal>& result) {
    if (const auto* refusal = std::get_if<ClassicGroupRefusal>(&result)) return refusal->message();
    const GroupPostKey& key = std::get<GroupPostKey>(result);
    // The length is tested before byte 0 is read, so an empty secret gives a text instead of a
    // read past the end.
    if (key.secret.count() != 32) return "bad secret";
    return "epoch " + std::to_string(key.epoch) + " " + std::to_string(key.secret.data()[0]);
}

// Without pins there is nothing to compare, so the table below reaches the later stages even with
// the service flag off.
GroupPostGate::Pins noPins() {
    return [](const std::string&) { return std::optional<GroupPin>(); };
}

GroupPostGate::Pins pinsOf(std::map<std::string, GroupPin> pins) {
    // The map moves into the closure, so the returned lookup owns its pins and does not depend on
    // the caller's argument.
    return [pins = std::move(pins)](const std::string& login) -> std::optional<GroupPin> {
        const auto found = pins.find(login);
        if (found == pins.end()) return std::nullopt;
        return found->second;
    };
}

GroupPin verified(const std::string& fp) {
    GroupPin pin;
    pin.fp = fp;
    pin.verified = true;
    return pin;
}

TEST(GroupPostGate, EachRefusalFromItsOwnCase) {
    const std::string notMember(ClassicGroupCopy::notMember);
    const std::string noKey(ClassicGroupCopy::noKey);
    const std::string oldSeat(ClassicGroupCopy::oldSeat);
    // Ends in a comma, so another member has to follow it in the seat text.
    const std::string signed_ = R"("features":["group-roster-1"],)";
    struct Case {
        const char* name;
        std::string seat;  // "" for none
        std::string expected;
    };
    // A secret counts only if its epoch is not below the seat's: with epoch 4, secrets 3 and 5
    // give 5, while secret 3 alone gives nothing. The last number in an expected text is the first
    // decoded byte, so 64 digits of 2 give 0x22, which is 34, and upper-case A gives 0xAA, which
    // is 170.
    const Case cases[] = {
        {"no seat", "", notMember},
        {"invited, unsigned", R"({"state":"invited"})", oldSeat},
        {"member, unsigned", R"({"state":"member","epoch":1,"secrets":{"1":")" + hex64('1') + "\"}}", oldSeat},
        {"invited, signed", "{" + signed_ + R"("state":"invited"})", notMember},
        {"left", "{" + signed_ + R"("state":"left","epoch":1,"secrets":{"1":")" + hex64('1') + "\"}}", notMember},
        {"no state", "{" + signed_ + R"("epoch":1})", notMember},
        {"no epoch", "{" + signed_ + R"("state":"member","secrets":{"1":")" + hex64('1') + "\"}}", noKey},
        {"epoch 4.0", "{" + signed_ + R"("state":"member","epoch":4.0,"secrets":{"4":")" + hex64('1') + "\"}}", noKey},
        {"only older", "{" + signed_ + R"("state":"member","epoch":4,"secrets":{"3":")" + hex64('1') + "\"}}", noKey},
        {"newer one", "{" + signed_ + R"("state":"member","epoch":4,"secrets":{"3":")" + hex64('1') + R"(","5":")" +
                          hex64('2') + "\"}}", "epoch 5 34"},
        {"current", "{" + signed_ + R"("state":"member","epoch":4,"secrets":{"4":")" + hex64('3') + "\"}}",
         "epoch 4 51"},
        {"upper case", "{" + signed_ + R"("state":"member","epoch":4,"secrets":{"4":")" + std::string(64, 'A') +
                           "\"}}", "epoch 4 170"},
        {"63 digits", "{" + signed_ + R"("state":"member","epoch":4,"secrets":{"4":")" + std::string(63, 'a') + "\"}}",
         noKey},
        {"65 digits", "{" + signed_ + R"("state":"member","epoch":4,"secrets":{"4":")" + std::string(65, 'a') + "\"}}",
         noKey},
        {"not a string", "{" + signed_ + R"("state":"member","epoch":4,"secrets":{"4":5}})", noKey},
        {"beyond 32 bits", "{" + signed_ + R"("state":"member","epoch":4294967296,"secrets":{"4294967296":")" +
                               hex64('1') + "\"}}", noKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The gate takes a raw pointer, null for no seat, so this optional has to stay alive
        // across the call.
        const std::optional<GroupJSON> seat = c.seat.empty() ? std::nullopt : std::optional(json(c.seat));
        EXPECT_EQ(outcome(GroupPostGate::check(seat ? &*seat : nullptr, "carol", false, noPins())), c.expected);
    }
}

TEST(GroupPostGate, VerifiedKeysThatDifferPausePosting) {
    // alice owns, bob is an admin, carol (me) a plain member.
    GroupJSON seat = testing::signedSeat();
    // The roster keys are repeated a, b and c, so each pin differs. carol, who is both the asking
    // login and a plain member, is still not listed.
    const std::map<std::string, GroupPin> differing = {{"alice", verified(hex64('9'))}, {"bob", verified(hex64('8'))},
                                                       {"carol", verified(hex64('7'))}};
    const std::vector<std::string> both = {"alice", "bob"};
    EXPECT_EQ(GroupPostGate::mismatched(&seat, "carol", pinsOf(differing)), both);
    EXPECT_EQ(outcome(GroupPostGate::check(&seat, "carol", false, pinsOf(differing))), ClassicGroupCopy::paused(both));
    // A service letter is never blocked by keys.
    EXPECT_EQ(outcome(GroupPostGate::check(&seat, "carol", true, pinsOf(differing))), "epoch 1 17");

    // Accepting bob's roster key lifts his block.
    seat = std::move(seat).setting("accepted", json(R"({"bob":")" + hex64('b') + "\"}"));
    EXPECT_EQ(GroupPostGate::mismatched(&seat, "carol", pinsOf(differing)), std::vector<std::string>{"alice"});

    // A differing fingerprint counts only with the verified mark: alice's 9s still differ from her
    // roster key, yet no longer block.
    GroupPin unverified = verified(hex64('9'));
    unverified.verified = false;
    GroupPin noFP;
    noFP.verified = true;
    GroupPin emptyFP = verified("");
    const std::map<std::string, GroupPin> harmless = {{"alice", unverified}, {"bob", noFP}, {"carol", emptyFP}};
    EXPECT_TRUE(GroupPostGate::mismatched(&seat, "carol", pinsOf(harmless)).empty());
    const std::map<std::string, GroupPin> matching = {{"alice", verified(hex64('a'))}};
    EXPECT_TRUE(GroupPostGate::mismatched(&seat, "carol", pinsOf(matching)).empty());

    // The key comparison runs before the membership check.
    const GroupJSON left = testing::signedSeat().setting("state", GroupJSON::string("left"));
    // This seat is built afresh without bob's accepted key, so both logins are named again.
    EXPECT_EQ(outcome(GroupPostGate::check(&left, "carol", false, pinsOf(differing))), ClassicGroupCopy::paused(both));
    // The service flag skips the key comparison alone; a seat that was left still gets no key.
    EXPECT_EQ(outcome(GroupPostGate::check(&left, "carol", true, pinsOf(differing))), ClassicGroupCopy::notMember);
}

}  // namespace
}  // namespace qel
