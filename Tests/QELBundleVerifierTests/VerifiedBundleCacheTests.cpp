/*
 * Checks that VerifiedBundleCache answers as BundleVerifier does while verifying known bytes just
 * once. Most tests pass the cache a Counted verifier, then call cache.verify and read the count:
 * an unchanged count means the answer came from the cache. outcomeOf turns a result or a refusal
 * into one comparable value, so the cache's answer can be set beside the expected one or the
 * verifier's own. Together the tests require that entries are found by the exact bytes, that
 * failures leave no entry, and that login, pin and time are checked again on a hit.
 */
#include "QELBundleVerifier/VerifiedBundleCache.h"

#include "BundleFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>
#include <variant>
#include <vector>

namespace qel {
namespace {

using test::BundleParts;
using test::Bundles;
using Code = BundleVerificationError::Code;
using Time = BundleVerificationTime;

// The real verifier, counted.
struct Counted {
    // Shared between this object and the callables it hands out, so that count() sees calls made
    // inside the cache.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    VerifiedBundleCache::Verify verify() const {
        // The lambda captures a copy of the pointer and not this, so it stays valid without the
        // Counted object.
        auto counter = calls;
        return [counter](std::span<const std::uint8_t> bundle, std::string_view login, const Time& now,
                         const std::optional<std::string>& pin) {
            // Counted before the verifier runs, so a verification that throws is counted too. The
            // tests of refused bundles depend on this.
            ++*counter;
            return BundleVerifier::verify(bundle, login, now, pin);
        };
    }
    int count() const { return calls->load(); }
};

// What a call gives: the bundle's fingerprint, or the error's code.
using Outcome = std::variant<std::string, Code>;

// A refusal becomes its code, and any other exception passes through. Outcomes compare by
// alternative first, so a fingerprint never equals a code.
template <class F>
Outcome outcomeOf(F&& call) {
    try {
        return call().fingerprint;
    } catch (const BundleVerificationError& e) {
        return e.code();
    }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class VerifiedBundleCacheTest : public Bundles {};

TEST_F(VerifiedBundleCacheTest, SameBytesAreVerifiedOnce) {
    Counted counted;
    VerifiedBundleCache cache(8, counted.verify());
    const Bytes bundle = build(parts());
    const VerifiedBundle first = cache.verify(bundle, "alice", Time::fromUnixSeconds(0));
    // A different time, still before the expiry, must not count as a different bundle.
    const VerifiedBundle again = cache.verify(bundle, "alice", Time::fromUnixSeconds(5));
    EXPECT_EQ(counted.count(), 1);
    EXPECT_EQ(cache.size(), 1u);
    // Calls the verifier directly, so the count does not change. Both the answer that filled the
    // cache and the one taken from it are compared with this, field by field.
    const VerifiedBundle fresh = BundleVerifier::verify(bundle, "alice", Time::fromUnixSeconds(0));
    for (const VerifiedBundle* v : {&first, &again}) {
        EXPECT_EQ(v->raw, fresh.raw);
        EXPECT_EQ(v->fingerprint, fresh.fingerprint);
        EXPECT_EQ(v->legacyID, fresh.legacyID);
        EXPECT_EQ(v->identitySPKI, fresh.identitySPKI);
        EXPECT_EQ(v->mldsaPublicKey, fresh.mldsaPublicKey);
        EXPECT_EQ(v->mlkemPublicKey, fresh.mlkemPublicKey);
        EXPECT_EQ(v->x25519PublicKey, fresh.x25519PublicKey);
        EXPECT_EQ(v->epoch, fresh.epoch);
        EXPECT_EQ(v->notAfter, fresh.notAfter);
    }
}

// A bundle that verified once does not vouch for any other bytes: each
// changed one is verified afresh, refused as the verifier refuses it, and
// refused again the next time, since a failure is never kept.
TEST_F(VerifiedBundleCacheTest, ChangedBytesAreVerifiedAfreshAndRefused) {
    const BundleParts base = parts();
    const Bytes good = build(base);
    const std::size_t loginEnd = 3 + 2 + base.login.size();
    const std::size_t epochAt = loginEnd + 2 + base.spki.size() + 2 + base.mldsa.size();
    // Start of the ECDSA half's two-byte length: 12 bytes of epoch and expiry, 32 of X25519 key,
    // then the length-prefixed ML-KEM key. For "alice" this is offset 4311.
    const std::size_t ecdsaAt = epochAt + 12 + 32 + 2 + base.mlkem.size();
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        Code code;
    };
    // The code shows how far a changed bundle gets. Offset 5 is the first letter of the login: 'a'
    // becomes a backquote, still valid UTF-8, so the login check refuses it. Byte 80 of the
    // identity key lies in the Y coordinate, and the flip takes the point off the curve, which is
    // a format error. Changes to the other fields keep their form and fail at the signatures.
    const Case cases[] = {
        {"login byte", [&] { Bytes b = good; b[5] ^= 1; return b; }, Code::sender},
        {"identity key byte", [&] { Bytes b = good; b[loginEnd + 2 + 80] ^= 1; return b; }, Code::format},
        {"ML-DSA key byte", [&] { Bytes b = good; b[loginEnd + 2 + 91 + 2 + 7] ^= 1; return b; }, Code::signature},
        {"epoch byte", [&] { Bytes b = good; b[epochAt + 3] ^= 1; return b; }, Code::signature},
        {"expiry byte", [&] { Bytes b = good; b[epochAt + 4 + 7] ^= 1; return b; }, Code::signature},
        {"X25519 key byte", [&] { Bytes b = good; b[epochAt + 12 + 5] ^= 1; return b; }, Code::signature},
        {"ML-KEM key byte", [&] { Bytes b = good; b[epochAt + 12 + 32 + 2 + 100] ^= 1; return b; }, Code::signature},
        {"ECDSA signature byte", [&] { Bytes b = good; b[ecdsaAt + 2 + 20] ^= 1; return b; }, Code::signature},
        {"ML-DSA signature byte", [&] { Bytes b = good; b[b.size() - 30] ^= 1; return b; }, Code::signature},
        {"last byte", [&] { Bytes b = good; b.back() ^= 1; return b; }, Code::signature},
        {"one byte more", [&] { Bytes b = good; b.push_back(0); return b; }, Code::format},
        {"one byte less", [&] { Bytes b = good; b.pop_back(); return b; }, Code::format},
        {"keys of another persona, signed by the first", [] {
             BundleParts p = parts();
             p.mldsa = other->key().mldsa();
             return build(p);
         }, Code::signature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counted counted;
        // A new cache and counter for each case, so the counts below start from zero.
        VerifiedBundleCache cache(8, counted.verify());
        ASSERT_EQ(cache.verify(good, "alice", Time::fromUnixSeconds(0)).raw, good);
        const Bytes changed = c.make();
        // Guards against a case that changes nothing, which would be a plain cache hit.
        ASSERT_NE(changed, good);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            EXPECT_EQ(outcomeOf([&] { return cache.verify(changed, "alice", Time::fromUnixSeconds(0)); }),
                      Outcome(c.code));
            // One call for the good bundle plus one per attempt: 2, then 3. A kept refusal would
            // leave the second attempt at 2.
            EXPECT_EQ(counted.count(), 1 + attempt);
        }
        EXPECT_EQ(cache.size(), 1u);
        // The bundle that verified is still known as it was.
        EXPECT_EQ(cache.verify(good, "alice", Time::fromUnixSeconds(0)).raw, good);
        // Still 3, so the good bundle came from the cache and the refusals did not push it out.
        EXPECT_EQ(counted.count(), 3);
    }
}

// A login's new bundle with another key is a bundle of its own: verified,
// and what it verified to is what it gives.
TEST_F(VerifiedBundleCacheTest, AChangedKeyIsVerifiedAfresh) {
    Counted counted;
    VerifiedBundleCache cache(8, counted.verify());
    const Bytes first = build(parts());
    BundleParts renewed = parts();
    // Both public keys are replaced, because the other key signs both halves of this bundle.
    renewed.spki = other->key().spki();
    renewed.mldsa = other->key().mldsa();
    const Bytes second = build(renewed, *other);
    EXPECT_EQ(cache.verify(first, "alice", Time::fromUnixSeconds(0)).fingerprint, signer->fingerprint().hex());
    EXPECT_EQ(cache.verify(second, "alice", Time::fromUnixSeconds(0)).fingerprint, other->fingerprint().hex());
    EXPECT_EQ(counted.count(), 2);
    EXPECT_EQ(cache.verify(first, "alice", Time::fromUnixSeconds(0)).fingerprint, signer->fingerprint().hex());
    EXPECT_EQ(cache.verify(second, "alice", Time::fromUnixSeconds(0)).fingerprint, other->fingerprint().hex());
    // Two verifications for four calls: both bundles are held at once although they share a login,
    // so one does not replace the other.
    EXPECT_EQ(counted.count(), 2);
    // A bundle re-signed by another key over the same fields is refused.
    EXPECT_EQ(outcomeOf([&] { return cache.verify(build(parts(), *other), "alice", Time::fromUnixSeconds(0)); }),
              Outcome(Code::signature));
}

// What depends on the call and not on the bytes is checked on every call,
// with the verifier's answer and order, without verifying again.
TEST_F(VerifiedBundleCacheTest, KnownBytesStillAnswerForLoginPinAndTime) {
    BundleParts p = parts();
    p.notAfter = 1'700'000'000;
    const Bytes bundle = build(p);
    const std::string pin = signer->fingerprint().hex();
    std::string upper = pin;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string wrong = other->fingerprint().hex();
    struct Case {
        const char* name;
        std::string login;
        Time now;
        std::optional<std::string> pin;
    };
    // No expected codes are listed, since the loop asks the verifier itself. The last three cases
    // break two rules at once, to check that the cache keeps the verifier's order.
    const Case cases[] = {
        {"as first verified", "alice", Time::fromUnixSeconds(0), std::nullopt},
        {"another login", "bob", Time::fromUnixSeconds(0), std::nullopt},
        {"the login in another case", "Alice", Time::fromUnixSeconds(0), std::nullopt},
        {"the right pin", "alice", Time::fromUnixSeconds(0), pin},
        {"the pin in upper case", "alice", Time::fromUnixSeconds(0), upper},
        {"another key's pin", "alice", Time::fromUnixSeconds(0), wrong},
        {"the expiry second", "alice", Time::fromUnixSeconds(1'700'000'000), std::nullopt},
        {"one second later", "alice", Time::fromUnixSeconds(1'700'000'001), std::nullopt},
        {"a negative time", "alice", Time::fromUnixSeconds(-1), std::nullopt},
        {"a time past 64 bits", "alice", Time::fromDecimalString("99999999999999999999999"), std::nullopt},
        {"login before pin", "bob", Time::fromUnixSeconds(0), wrong},
        {"pin before expiry", "alice", Time::fromUnixSeconds(1'700'000'001), wrong},
        {"login before expiry", "bob", Time::fromUnixSeconds(1'700'000'001), std::nullopt},
    };
    Counted counted;
    VerifiedBundleCache cache(8, counted.verify());
    // Puts the bundle in the cache, so the calls in the loop start from known bytes.
    ASSERT_EQ(cache.verify(bundle, "alice", Time::fromUnixSeconds(0)).raw, bundle);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The direct call bypasses the counter, so the count moves just when the cache verifies.
        const Outcome expected = outcomeOf([&] { return BundleVerifier::verify(bundle, c.login, c.now, c.pin); });
        EXPECT_EQ(outcomeOf([&] { return cache.verify(bundle, c.login, c.now, c.pin); }), expected);
    }
    // Refusals for a wrong login, pin or time do not drop the entry either; otherwise the case
    // after one would have raised the count.
    EXPECT_EQ(counted.count(), 1);
}

// A call that failed leaves nothing behind: the same bytes are verified in
// full when they come again.
TEST_F(VerifiedBundleCacheTest, AFailureIsNotKept) {
    BundleParts p = parts();
    p.notAfter = 1'700'000'000;
    const Bytes bundle = build(p);
    struct Case {
        const char* name;
        std::string login;
        Time now;
        std::optional<std::string> pin;
        Code code;
    };
    // The bundle itself is good in these cases; what fails is the login, pin or time of the call.
    const Case cases[] = {
        {"expired", "alice", Time::fromUnixSeconds(1'700'000'001), std::nullopt, Code::expired},
        {"another login", "bob", Time::fromUnixSeconds(0), std::nullopt, Code::sender},
        {"another pin", "alice", Time::fromUnixSeconds(0), other->fingerprint().hex(), Code::pinned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counted counted;
        VerifiedBundleCache cache(8, counted.verify());
        EXPECT_EQ(outcomeOf([&] { return cache.verify(bundle, c.login, c.now, c.pin); }), Outcome(c.code));
        EXPECT_EQ(cache.size(), 0u);
        EXPECT_EQ(cache.verify(bundle, "alice", Time::fromUnixSeconds(0)).raw, bundle);
        // The refused call and the later good one each ran the verifier.
        EXPECT_EQ(counted.count(), 2);
    }
}

// A substitute verifier that answers for other bytes than it was given is
// not taken at its word: nothing is kept.
TEST_F(VerifiedBundleCacheTest, KeepsOnlyWhatTheBytesVerifiedTo) {
    // The substitute returns this result for whatever it is given, so its raw bytes are those of
    // the good bundle.
    const Bytes good = build(parts());
    const VerifiedBundle verified = BundleVerifier::verify(good, "alice", Time::fromUnixSeconds(0));
    int calls = 0;
    // The lambda refers to calls and verified, which are declared before the cache and so outlive
    // it.
    VerifiedBundleCache cache(8, [&](std::span<const std::uint8_t>, std::string_view, const Time&,
                                     const std::optional<std::string>&) {
        ++calls;
        return verified;
    });
    Bytes changed = good;
    changed[changed.size() - 1] ^= 1;
    cache.verify(changed, "alice", Time::fromUnixSeconds(0));
    cache.verify(changed, "alice", Time::fromUnixSeconds(0));
    // Two calls for the same bytes show that the first answer was not stored under them.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(VerifiedBundleCacheTest, HoldsAtMostItsCapacityDroppingTheLeastRecentlyUsed) {
    std::vector<Bytes> bundles;
    for (std::uint32_t epoch = 1; epoch <= 3; ++epoch) {
        BundleParts p = parts();
        // The bundles differ in their epoch, which then tells which one an answer belongs to.
        p.epoch = epoch;
        bundles.push_back(build(p));
    }
    Counted counted;
    VerifiedBundleCache cache(2, counted.verify());
    const auto check = [&](std::size_t k) { return cache.verify(bundles[k], "alice", Time::fromUnixSeconds(0)).epoch; };
    EXPECT_EQ(check(0), 1u);
    EXPECT_EQ(check(1), 2u);
    EXPECT_EQ(check(0), 1u);  // used again: now the most recent
    EXPECT_EQ(counted.count(), 2);
    EXPECT_EQ(check(2), 3u);  // the third drops the least recently used, the second
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(counted.count(), 3);
    EXPECT_EQ(check(0), 1u);
    // The first bundle survived because it was used after the second.
    EXPECT_EQ(counted.count(), 3);
    EXPECT_EQ(check(1), 2u);
    // The second had been dropped and is verified again. That takes the place of the third, by now
    // the least recently used.
    EXPECT_EQ(counted.count(), 4);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(check(1), 2u);
    // Bundle 1 was held until clear(), so this extra verification shows that the entries are
    // really gone.
    EXPECT_EQ(counted.count(), 5);
}

TEST_F(VerifiedBundleCacheTest, AnOverlongBundleIsRefusedUnread) {
    Counted counted;
    VerifiedBundleCache cache(8, counted.verify());
    // One byte over the limit. The caller gets the verifier's format code, and nothing is stored.
    const Bytes overlong(BundleVerifier::maxLength + 1, 0);
    EXPECT_EQ(outcomeOf([&] { return cache.verify(overlong, "alice", Time::fromUnixSeconds(0)); }),
              Outcome(Code::format));
    EXPECT_EQ(cache.size(), 0u);
}

// Several threads asking for the same and for a damaged bundle at once get
// the verifier's answers.
TEST_F(VerifiedBundleCacheTest, ServesSeveralThreadsAtOnce) {
    const Bytes good = build(parts());
    Bytes damaged = good;
    damaged[damaged.size() - 30] ^= 1;
    // No verifier is passed, so the cache uses its default one.
    VerifiedBundleCache cache(8);
    const std::string expected = signer->fingerprint().hex();
    // The threads count mismatches here, and the test makes its single check after they have
    // finished.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // An exception other than a bundle refusal would leave the thread function and end the
        // process.
        threads.emplace_back([&] {
            for (int k = 0; k < 8; ++k) {
                if (outcomeOf([&] { return cache.verify(good, "alice", Time::fromUnixSeconds(0)); }) !=
                    Outcome(expected)) {
                    ++wrong;
                }
                if (outcomeOf([&] { return cache.verify(damaged, "alice", Time::fromUnixSeconds(0)); }) !=
                    Outcome(Code::signature)) {
                    ++wrong;
                }
            }
        });
    }
    // The threads use this function's locals by reference, so they must be joined before the
    // results are read and before it returns.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Threads may meet the good bundle before it is stored, yet it must end up as one entry; the
    // damaged one leaves none.
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace qel
