/*
 * Checks how TrustRules decides whether a contact's key bundle is accepted, served from the cache,
 * pinned or refused, and how its Contact and Cache records survive encoding. The bundles are
 * signed once for the suite and shared. A test starts from a chosen Contact and Cache, calls steps
 * on a TrustRules object, then looks at the refusal code and at the stored contact and cache. That
 * object carries its state from one call to the next, so the order of calls within a test matters.
 * The coding test at the end needs no bundles and works on hand-made records.
 */
#include "LetterTestSupport.h"

#include "QELLetters/TrustRules.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <functional>
#include <map>

namespace qel::testing {
namespace {

using Rules = TrustRules;
using Code = TrustRules::Refusal::Code;
using Family = TrustRules::ServerFamily;

// Slightly later than the time handed to persona.bundle, so a check at `now` does not fall before
// the bundle was made.
constexpr std::int64_t now = static_cast<std::int64_t>(created) + 10;

// Signed bundles of one login: key `seed`, announcing `epoch`.
VerifiedBundle bundleOf(const std::string& login, std::uint64_t seed, std::uint32_t epoch) {
    std::vector<std::uint32_t> more;
    // Epoch 1 needs no extra entry, so counting starts at 2: epoch 1 leaves the list empty and
    // epoch 2 gives {2}.
    for (std::uint32_t n = 2; n <= epoch; ++n) more.push_back(n);
    Persona persona(makeVault(login, seed, more));
    return persona.bundle(created);
}

// Turns a Refusal into its code; nullopt means the action ran to its end. Other exception types
// pass through and fail the test, so a wrong kind of error is not mistaken for a refusal.
std::optional<Code> refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const TrustRules::Refusal& r) {
        return r.code();
    }
    return std::nullopt;
}

class TrustRulesTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests. k1e1 and k1e2 share seed 1 and so have the same
    // fingerprint, but announce epochs 1 and 2; tests use the pair to move the epoch without
    // changing the key.
    static void SetUpTestSuite() {
        bundles = new std::map<std::string, VerifiedBundle>{
            {"k1e1", bundleOf("alice", 1, 1)}, {"k1e2", bundleOf("alice", 1, 2)}, {"k2e1", bundleOf("alice", 2, 1)},
            {"k3e1", bundleOf("alice", 3, 1)}, {"k4e1", bundleOf("alice", 4, 1)}, {"k5e1", bundleOf("alice", 5, 1)},
            {"bob", bundleOf("bob", 6, 1)},    {"dev1", bundleOf("qel_developer", 7, 1)},
            {"dev2", bundleOf("qel_developer", 8, 1)},
        };
    }
    static void TearDownTestSuite() { delete bundles; }
    // An unknown name throws out_of_range here instead of adding an empty bundle to the shared
    // map.
    static const VerifiedBundle& b(const std::string& name) { return bundles->at(name); }
    static std::string fp(const std::string& name) { return b(name).fingerprint; }

    // Sets the fingerprint and nothing else. Tests compare storedContact() with this value to show
    // that no flag or list entry was added along with the pin.
    static TrustRules::Contact pinned(const std::string& name) {
        TrustRules::Contact c;
        c.fingerprint = fp(name);
        return c;
    }
    // The developer list holds dev1 alone, whatever the login, so dev2 is a properly signed bundle
    // whose key is not listed.
    static TrustRules rules(TrustRules::Contact contact = {}, TrustRules::Cache cache = {},
                            const std::string& login = "alice", Family family = Family::family,
                            TrustRules::BundleCheck check = TrustRules::verifierCheck()) {
        return TrustRules(login, family, std::move(contact), std::move(cache),
                          TrustRules::Developer{"qel_developer", {fp("dev1")}}, std::move(check));
    }
    // A verifier whose crypto backend fails.
    static TrustRules withFailingBackend(TrustRules::Contact contact = {}, TrustRules::Cache cache = {}) {
        return rules(std::move(contact), std::move(cache), "alice", Family::family,
                     [](ByteView, std::string_view, const BundleVerificationTime&) -> VerifiedBundle {
                         throw BundleVerificationError(BundleVerificationError::Code::backend);
                     });
    }
    // Leaves `epochs` and `pending` empty. With the default time the cached copy has age 0 at
    // `now`.
    static TrustRules::Cache cacheOf(const std::string& name, std::int64_t fetchedAt = now) {
        TrustRules::Cache c;
        c.bundle = b(name).raw;
        c.fetchedAt = fetchedAt;
        return c;
    }

    static std::map<std::string, VerifiedBundle>* bundles;
};

std::map<std::string, VerifiedBundle>* TrustRulesTest::bundles = nullptr;

TEST_F(TrustRulesTest, EachRefusalArisesFromItsOwnCase) {
    Bytes damaged = b("k1e1").raw;
    // One flipped bit near the end is enough: the bundle no longer passes its checks, and
    // received() reports that as `keys`.
    damaged[damaged.size() - 10] ^= 1;
    TrustRules::Cache advanced;
    // Epoch 2 is already on record for the key that k1e1 also carries. k1e1 announces 1, and 1 < 2
    // counts as going back.
    advanced.epochs = {{fp("k1e2"), 2}};
    TrustRules::Contact conflicted = pinned("k1e1");
    // The pin itself is well formed here; the other fingerprint listed in `conflict` is what makes
    // cached() refuse.
    conflicted.conflict = {fp("k2e1")};
    // `code` is the refusal the action must raise and `text` its wire form. Two codes can share a
    // text: keyMismatch and developerMismatch both read "key_mismatch", so the text alone does not
    // tell them apart.
    struct Case {
        const char* name;
        std::function<void()> action;
        Code code;
        std::string_view text;
    } cases[] = {
        {"keys: a bad signature", [&] { rules().received(damaged, now, std::nullopt); }, Code::keys, "keys"},
        {"keys: the epoch went back", [&] { rules(pinned("k1e1"), advanced).received(b("k1e1").raw, now, std::nullopt); },
         Code::keys, "keys"},
        {"expired", [&] { rules().received(b("k1e1").raw, static_cast<std::int64_t>(b("k1e1").notAfter.value) + 1, std::nullopt); },
         Code::expired, "expired"},
        {"invalid: a malformed expected key", [&] { rules().cached(now, false, false, std::string(64, 'A')); },
         Code::invalid, "invalid"},
        {"invalid: a bundle of another login", [&] { rules().pin(b("bob"), TrustRules::PinEvidence::confirmed()); },
         Code::invalid, "invalid"},
        {"unknown: no pin", [&] { rules().pinnedForSending(); }, Code::unknown, "unknown"},
        {"keyChanged: another key", [&] { rules(pinned("k1e1")).received(b("k2e1").raw, now, std::nullopt); },
         Code::keyChanged, "key_changed"},
        {"keyChanged: a conflict", [&] { rules(conflicted).cached(now, false, false, std::nullopt); }, Code::keyChanged,
         "key_changed"},
        {"keyMismatch", [&] { rules().received(b("k1e1").raw, now, fp("k2e1")); }, Code::keyMismatch, "key_mismatch"},
        {"developerMismatch",
         [&] { rules({}, {}, "qel_developer").received(b("dev2").raw, now, std::nullopt); }, Code::developerMismatch,
         "key_mismatch"},
        {"backend: a received bundle", [&] { withFailingBackend().received(b("k1e1").raw, now, std::nullopt); },
         Code::backend, "backend"},
        // Unlike a bundle that fails its checks, a cache the backend cannot
        // judge is not passed over in silence.
        {"backend: a cached bundle",
         [&] { withFailingBackend(pinned("k1e1"), cacheOf("k1e1")).cached(now, false, false, std::nullopt); },
         Code::backend, "backend"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An action that is not refused yields nullopt, which differs from every code, so a
        // missing refusal fails too.
        EXPECT_EQ(refusal(c.action), c.code);
        EXPECT_EQ(TrustRules::Refusal(c.code).codeText(), c.text);
    }
    // The same damaged bytes that received() refuses with `keys` are simply not served when they
    // come from the cache: the caller gets nullopt and no exception.
    TrustRules::Cache damagedCache = cacheOf("k1e1");
    damagedCache.bundle = damaged;
    EXPECT_EQ(rules(pinned("k1e1"), damagedCache).cached(now, false, false, std::nullopt), std::nullopt);
    // A malformed login already fails in the constructor, and with an error that wireCode reads,
    // not with a Refusal.
    EXPECT_EQ(wireCode([&] { rules({}, {}, "A!"); }), "login_invalid");
}

TEST_F(TrustRulesTest, CachedBundleIsServedWhileFresh) {
    // The copy was fetched at `now`, so `at - now` is its age. Ages 0 to 299 are served and 300 is
    // not; age -1, a fetch time in the future, is not served either. After a network failure even
    // age 100000 will do. `fresh` asks for a new bundle and wins over both, as the last row shows.
    struct Case {
        std::int64_t at;
        bool fresh, afterNetworkFailure, served;
    } cases[] = {
        {now, false, false, true},         {now + 299, false, false, true}, {now + 300, false, false, false},
        {now - 1, false, false, false},    {now + 100000, false, true, true}, {now, true, false, false},
        {now, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at - now);
        // Built anew for each row, so no row depends on what an earlier one left behind.
        TrustRules r = rules(pinned("k1e1"), cacheOf("k1e1"));
        EXPECT_EQ(r.cached(c.at, c.fresh, c.afterNetworkFailure, std::nullopt).has_value(), c.served);
    }
    // Another key in the cache, a pending change, or an unpinned contact serve nothing.
    EXPECT_FALSE(rules(pinned("k2e1"), cacheOf("k1e1")).cached(now, false, false, std::nullopt));
    TrustRules::Cache pending = cacheOf("k1e1");
    // The cached bundle still matches the pin and is fresh; the waiting k2e1 alone stops it from
    // being served.
    pending.pending = b("k2e1").raw;
    EXPECT_FALSE(rules(pinned("k1e1"), pending).cached(now, false, false, std::nullopt));
    EXPECT_FALSE(rules({}, cacheOf("k1e1")).cached(now, false, false, std::nullopt));
    // An expected fingerprint takes the place of the missing pin: the cached k1e1 is served when
    // k1e1 is expected and withheld when k2e1 is.
    EXPECT_TRUE(rules({}, cacheOf("k1e1")).cached(now, false, false, fp("k1e1")));
    EXPECT_FALSE(rules({}, cacheOf("k1e1")).cached(now, false, false, fp("k2e1")));
}

// A bundle served once is not verified again, but the store's copy changed
// in any byte after that is a bundle of its own, and refused.
TEST_F(TrustRulesTest, ACachedBundleChangedAfterItWasServedIsRefused) {
    const Bytes& good = b("k1e1").raw;
    // Spread from the head of the bundle to its last byte. The bundle has to be longer than 4400
    // bytes for these indexes to exist.
    const std::size_t positions[] = {5, 200, 3000, 4200, 4400, good.size() - 1};
    for (const std::size_t at : positions) {
        SCOPED_TRACE(at);
        // Serves the intact bundle first, so that the changed copy meets whatever was remembered
        // about it. Each rules() call makes a new object, so this also covers memory that outlives
        // a single TrustRules.
        ASSERT_TRUE(rules(pinned("k1e1"), cacheOf("k1e1")).cached(now, false, false, std::nullopt));
        TrustRules::Cache changed = cacheOf("k1e1");
        (*changed.bundle)[at] ^= 0x01;
        EXPECT_EQ(rules(pinned("k1e1"), changed).cached(now, false, false, std::nullopt), std::nullopt);
        // The same bytes arriving from the server raise `keys`, where the cache lookup above just
        // returns nothing.
        EXPECT_EQ(refusal([&] { rules(pinned("k1e1")).received(*changed.bundle, now, std::nullopt); }), Code::keys);
        // Refusing the changed copy must not spoil the result for the intact one.
        EXPECT_TRUE(rules(pinned("k1e1"), cacheOf("k1e1")).cached(now, false, false, std::nullopt));
    }
}

TEST_F(TrustRulesTest, AnUnpinnedContactIsCachedAndThenPinned) {
    TrustRules r = rules();
    EXPECT_EQ(r.received(b("k1e1").raw, now, std::nullopt).fingerprint, fp("k1e1"));
    // Receiving a bundle fills the cache but pins nothing. Until pin() is called, cached() without
    // an expected key returns nothing and sending is refused as `unknown`.
    EXPECT_FALSE(r.storedContact().fingerprint);
    EXPECT_EQ(r.cache().bundle, b("k1e1").raw);
    EXPECT_EQ(r.cache().fetchedAt, now);
    EXPECT_FALSE(r.cached(now, false, false, std::nullopt));
    EXPECT_EQ(refusal([&] { r.pinnedForSending(); }), Code::unknown);
    // kept(false) pins the key and sets no flag, hence the plain equality below. Pinning the same
    // key again with kept(true) adds `proved`, and with that the contact is vouched for.
    r.pin(b("k1e1"), TrustRules::PinEvidence::kept(false));
    EXPECT_EQ(r.storedContact(), pinned("k1e1"));
    EXPECT_EQ(r.pinnedForSending(), fp("k1e1"));
    r.pin(b("k1e1"), TrustRules::PinEvidence::kept(true));
    EXPECT_TRUE(r.storedContact().proved);
    EXPECT_TRUE(r.vouched());
}

TEST_F(TrustRulesTest, AnotherKeyIsSetAsideUntilTrustedOrRefused) {
    TrustRules r = rules(pinned("k1e1"), cacheOf("k1e1"));
    EXPECT_EQ(refusal([&] { r.received(b("k2e1").raw, now, std::nullopt); }), Code::keyChanged);
    // The new bundle goes to `pending` and the old one stays in `bundle`, so either decision below
    // still has what it needs.
    EXPECT_EQ(r.cache().pending, b("k2e1").raw);
    EXPECT_EQ(r.cache().bundle, b("k1e1").raw);
    EXPECT_EQ(r.lastEvent(), TrustRules::Event::keyChanged);
    EXPECT_EQ(r.cache().epochs.size(), 1u);  // recorded although refused
    EXPECT_EQ(refusal([&] { r.pinnedForSending(); }), Code::keyChanged);
    EXPECT_EQ(r.changedFingerprint(), fp("k2e1"));
    // The pending bundle is handed out only for its own fingerprint; asking with the pinned one
    // gives nothing.
    EXPECT_EQ(r.pendingForConfirmation(fp("k2e1")), b("k2e1").raw);
    EXPECT_FALSE(r.pendingForConfirmation(fp("k1e1")));
    EXPECT_FALSE(r.vouched());

    // A copy, so that refusing and trusting both start from the same pending change.
    TrustRules refused = r;
    refused.distrustKey(fp("k2e1"));
    EXPECT_FALSE(refused.cache().pending);
    EXPECT_EQ(refused.storedContact().rejected, std::vector<std::string>{fp("k2e1")});
    // Rejecting the new key drops the pending bundle, which unblocks sending to the old pin.
    EXPECT_EQ(refused.pinnedForSending(), fp("k1e1"));

    // The last argument is true, and afterwards both `verified` and `confirmed` are set. The
    // bundle moves from pending into the cache together with the new pin.
    r.trustNewKey(fp("k2e1"), b("k2e1").raw, now, true);
    EXPECT_EQ(r.storedContact().fingerprint, fp("k2e1"));
    EXPECT_TRUE(r.storedContact().verified);
    EXPECT_TRUE(r.storedContact().confirmed);
    EXPECT_FALSE(r.cache().pending);
    EXPECT_EQ(r.cache().bundle, b("k2e1").raw);
    EXPECT_EQ(r.pinnedForSending(), fp("k2e1"));
    // The fingerprint named and the bundle handed over must belong together: k3e1 is named, but
    // the bytes carry k2e1.
    EXPECT_EQ(refusal([&] { r.trustNewKey(fp("k3e1"), b("k2e1").raw, now, false); }), Code::keyChanged);
}

TEST_F(TrustRulesTest, EpochsNeverGoBackAndThePinnedEntryStays) {
    TrustRules::Cache advanced;
    advanced.epochs = {{fp("k1e2"), 2}};
    advanced.bundle = b("k1e1").raw;
    advanced.fetchedAt = now;
    // Even confirmed evidence does not override the epoch record: k1e1 announces 1 where 2 is
    // known.
    EXPECT_EQ(refusal([&] { rules(pinned("k1e1"), advanced).pin(b("k1e1"), TrustRules::PinEvidence::confirmed()); }),
              Code::keys);
    EXPECT_FALSE(rules(pinned("k1e1"), advanced).cached(now, false, false, std::nullopt));
    TrustRules forward = rules(pinned("k1e1"), advanced);
    // An epoch equal to the recorded one is accepted: 2 against 2 is not a step back.
    EXPECT_NO_THROW(forward.received(b("k1e2").raw, now, std::nullopt));

    TrustRules r = rules(pinned("k1e1"));
    r.received(b("k1e1").raw, now, std::nullopt);
    // Refused bundles are recorded as well, so with k1e1 five keys compete for four places. The
    // pinned key keeps the front and the latest, k5e1, takes the back; the entry that gives way
    // lies between them.
    for (const char* other : {"k2e1", "k3e1", "k4e1", "k5e1"}) {
        EXPECT_EQ(refusal([&] { r.received(b(other).raw, now, std::nullopt); }), Code::keyChanged);
    }
    ASSERT_EQ(r.cache().epochs.size(), 4u);
    EXPECT_EQ(r.cache().epochs.front().fingerprint, fp("k1e1"));
    EXPECT_EQ(r.cache().epochs.back().fingerprint, fp("k5e1"));
}

TEST_F(TrustRulesTest, AnExpectedKeyIsCheckedButNotPinned) {
    TrustRules r = rules(pinned("k1e1"));
    // The expected fingerprint is compared instead of the pin, so k2e1 passes although k1e1 is
    // pinned. It is neither cached nor set as the pin, which leaves the contact's own state alone.
    EXPECT_EQ(r.received(b("k2e1").raw, now, fp("k2e1")).fingerprint, fp("k2e1"));
    EXPECT_FALSE(r.cache().bundle);
    EXPECT_EQ(r.storedContact(), pinned("k1e1"));
    TrustRules unpinned = rules();
    unpinned.received(b("k2e1").raw, now, fp("k2e1"));
    // Without a pin there is no other key's cache entry to protect: the bundle is cached, but
    // still not pinned.
    EXPECT_EQ(unpinned.cache().bundle, b("k2e1").raw);
    EXPECT_FALSE(unpinned.storedContact().fingerprint);
}

TEST_F(TrustRulesTest, RefusalsOfKeysKeepTheLastFour) {
    TrustRules r = rules(pinned("k1e1"));
    // The pinned key cannot be rejected, an uppercase fingerprint is malformed, and a contact
    // without a pin has nothing to hold against a rejected key.
    EXPECT_EQ(refusal([&] { r.distrustKey(fp("k1e1")); }), Code::invalid);
    std::string upper = fp("k2e1");
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(refusal([&] { r.distrustKey(upper); }), Code::invalid);
    EXPECT_EQ(refusal([&] { rules().distrustKey(fp("k2e1")); }), Code::unknown);
    const std::vector<std::string> keys = {fp("k2e1"), fp("k3e1"), fp("k4e1"), fp("k5e1"), fp("bob")};
    for (const auto& k : keys) r.distrustKey(k);
    // Five rejections for four places: the oldest, k2e1, drops out and the rest keep their order.
    EXPECT_EQ(r.storedContact().rejected, std::vector<std::string>(keys.begin() + 1, keys.end()));
}

TEST_F(TrustRulesTest, PinnedKeyInRejectedOrConflictBlocksSending) {
    TrustRules::Contact rejectedPin = pinned("k1e1");
    // Such a record cannot come from distrustKey(), which refuses the pinned key, but it can be
    // loaded from storage.
    rejectedPin.rejected = {fp("k1e1")};
    EXPECT_EQ(refusal([&] { rules(rejectedPin).pinnedForSending(); }), Code::keyChanged);
    TrustRules::Contact conflict = pinned("k1e1");
    conflict.verified = true;
    conflict.conflict = {"not a fingerprint"};
    EXPECT_EQ(rules(conflict).pinnedForSending(), fp("k1e1"));  // malformed entries do not count
    EXPECT_TRUE(rules(conflict).vouched());
    conflict.conflict.push_back(fp("k2e1"));
    EXPECT_EQ(refusal([&] { rules(conflict).pinnedForSending(); }), Code::keyChanged);
    EXPECT_FALSE(rules(conflict).vouched());
    TrustRules::Contact badPin;
    // A malformed pin counts as no pin, so the code is `unknown` and not `keyChanged`.
    badPin.fingerprint = "abc";
    EXPECT_EQ(refusal([&] { rules(badPin).pinnedForSending(); }), Code::unknown);
}

TEST_F(TrustRulesTest, TheDeveloperIsHeldToItsListUnlessOnAForeignServer) {
    // An undetermined server is treated as strictly as one of the family; only `foreign` lifts the
    // list.
    for (Family family : {Family::family, Family::undetermined}) {
        SCOPED_TRACE(static_cast<int>(family));
        TrustRules r = rules({}, {}, "qel_developer", family);
        EXPECT_FALSE(r.allowsTrustNew());
        EXPECT_EQ(r.received(b("dev1").raw, now, std::nullopt).fingerprint, fp("dev1"));
        // Unlike an ordinary contact, the developer is pinned and confirmed by receiving a listed
        // key, with no pin() call.
        EXPECT_EQ(r.storedContact().fingerprint, fp("dev1"));
        EXPECT_TRUE(r.storedContact().confirmed);
        EXPECT_EQ(r.pinnedForSending(), fp("dev1"));
        EXPECT_EQ(refusal([&] { r.received(b("dev2").raw, now, std::nullopt); }), Code::developerMismatch);
        EXPECT_EQ(r.lastEvent(), TrustRules::Event::developerMismatch);
        EXPECT_EQ(r.storedContact().fingerprint, fp("dev1"));
        EXPECT_EQ(refusal([&] { r.pin(b("dev2"), TrustRules::PinEvidence::confirmed()); }), Code::developerMismatch);
        // Neither confirmed evidence nor an explicit decision to trust gets past the list.
        EXPECT_EQ(refusal([&] { r.trustNewKey(fp("dev2"), b("dev2").raw, now, true); }), Code::developerMismatch);

        TrustRules::Contact unlisted;
        unlisted.fingerprint = fp("dev2");
        // A stored pin with both flags set does not help an unlisted key. contact() shows
        // `verified` as false, and sending is refused.
        unlisted.verified = unlisted.confirmed = true;
        TrustRules gated = rules(unlisted, {}, "qel_developer", family);
        EXPECT_EQ(refusal([&] { gated.pinnedForSending(); }), Code::developerMismatch);
        EXPECT_FALSE(gated.contact().verified);
        EXPECT_FALSE(gated.vouched());
        TrustRules fromCache = rules(unlisted, cacheOf("dev1"), "qel_developer", family);
        // A listed key in the cache replaces the unlisted pin: the lookup is served, and the
        // stored fingerprint moves from dev2 to dev1.
        EXPECT_TRUE(fromCache.cached(now, false, false, std::nullopt));
        EXPECT_EQ(fromCache.storedContact().fingerprint, fp("dev1"));
    }
    TrustRules foreign = rules({}, {}, "qel_developer", Family::foreign);
    EXPECT_TRUE(foreign.allowsTrustNew());
    EXPECT_NO_THROW(foreign.received(b("dev2").raw, now, std::nullopt));
    // On a foreign server the login is an ordinary contact again, so receiving does not pin.
    EXPECT_FALSE(foreign.storedContact().fingerprint);
    // An empty list refuses every developer key.
    TrustRules empty("qel_developer", Family::family, {}, {}, TrustRules::Developer{"qel_developer", {}});
    EXPECT_EQ(refusal([&] { empty.received(b("dev1").raw, now, std::nullopt); }), Code::developerMismatch);
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

TEST(TrustRulesCodingTest, RecordAndCacheRoundTripAndNeedTheirKeys) {
    TrustRules::Contact contact;
    contact.fingerprint = std::string(64, 'a');
    contact.proved = true;
    contact.conflict = {std::string(64, 'b')};
    // Entries that are not fingerprints survive the round trip; decoding does not filter them.
    contact.rejected = {"x", "y"};
    EXPECT_EQ(TrustRules::Contact::decoded(contact.encoded()), contact);
    // Absent optionals are left out of the JSON altogether, and decoding accepts their absence.
    // The keys in the loops below are required.
    EXPECT_FALSE(contact.encoded().contains("bundle"));
    TrustRules::Contact unpinned;
    EXPECT_FALSE(unpinned.encoded().contains("fingerprint"));
    EXPECT_EQ(TrustRules::Contact::decoded(unpinned.encoded()), unpinned);

    TrustRules::Cache cache;
    cache.bundle = Bytes{1, 2, 3};
    cache.fetchedAt = -5;
    // 4294967295 is the largest 32-bit epoch and must come back unchanged; one more is refused
    // further down.
    cache.epochs = {{std::string(64, 'c'), 9}, {std::string(64, 'd'), 4294967295u}};
    EXPECT_EQ(TrustRules::Cache::decoded(cache.encoded()), cache);
    EXPECT_FALSE(cache.encoded().contains("pending"));

    for (const char* key : {"verified", "proved", "confirmed", "conflict", "rejected"}) {
        SCOPED_TRACE(key);
        nlohmann::json damaged = contact.encoded();
        damaged.erase(key);
        EXPECT_EQ(wireCode([&] { TrustRules::Contact::decoded(damaged); }), "format");
        // Puts the key back with a number, which is neither a flag nor a list, so a wrong type is
        // refused just like a missing key.
        damaged[key] = 1;
        EXPECT_EQ(wireCode([&] { TrustRules::Contact::decoded(damaged); }), "format");
    }
    for (const char* key : {"fetchedAt", "epochs"}) {
        SCOPED_TRACE(key);
        nlohmann::json damaged = cache.encoded();
        damaged.erase(key);
        EXPECT_EQ(wireCode([&] { TrustRules::Cache::decoded(damaged); }), "format");
    }
    nlohmann::json bigEpoch = cache.encoded();
    // One above the 32-bit range. Narrowed silently it would become epoch 0, so decoding has to
    // refuse it.
    bigEpoch["epochs"][0]["number"] = 4294967296ull;
    EXPECT_EQ(wireCode([&] { TrustRules::Cache::decoded(bigEpoch); }), "format");
    nlohmann::json badBundle = cache.encoded();
    badBundle["bundle"] = "%%%";
    EXPECT_EQ(wireCode([&] { TrustRules::Cache::decoded(badBundle); }), "format");
}

}  // namespace
}  // namespace qel::testing
