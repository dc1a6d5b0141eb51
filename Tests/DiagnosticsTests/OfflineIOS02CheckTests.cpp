/*
 * Tests the offline check itself by handing it verifiers that are wrong in a known way.
 * OfflineIOS02Check::run takes a verify function and throws when the answers differ from the
 * expected ones, and outcome() turns each ending into a string for the table to compare. The real
 * verifier has to pass, while one that skips a signature half, reports the wrong error, changes
 * the fingerprint or uses another time has to be caught.
 */
#include "OfflineIOS02Check.h"

#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <cctype>

namespace qel {
namespace {

using Check = OfflineIOS02Check;
using Code = BundleVerificationError::Code;

// Gives the static verifier the shape of Check::Verify, so it can stand in the table and be called
// by the altered verifiers.
VerifiedBundle real(ByteView bundle, std::string_view login, const BundleVerificationTime& now) {
    return BundleVerifier::verify(bundle, login, now);
}

// The real verifier shown the carried bundle's bytes in [from, to) in place
// of the ones it got: it never sees a change there.
Check::Verify blindTo(std::size_t from, std::size_t to) {
    // The offsets are captured by value because the returned function outlives this call.
    return [from, to](ByteView bundle, std::string_view login, const BundleVerificationTime& now) {
        const Bytes original = Base64::decode(Check::bundle());
        // Works on a copy, since the view belongs to the caller. The bundle has to reach at least
        // to the offset `to`, or the copy below would write past its end.
        Bytes seen(bundle.begin(), bundle.end());
        std::copy(original.begin() + static_cast<std::ptrdiff_t>(from), original.begin() + static_cast<std::ptrdiff_t>(to),
                  seen.begin() + static_cast<std::ptrdiff_t>(from));
        return real(seen, login, now);
    };
}

// The prefix keeps an error thrown by the verifier apart from the check's own failure. Other
// exceptions are not caught here and would fail the test.
std::string outcome(const Check::Verify& verify) {
    try {
        Check::run(verify);
        return "passed";
    } catch (const Check::Failure& e) {
        return e.what();
    } catch (const BundleVerificationError& e) {
        return std::string("BundleVerificationError.") + e.what();
    }
}

TEST(OfflineIOS02CheckTest, TheCarriedBundleHasTheStatedLayout) {
    const Bytes bundle = Base64::decode(Check::bundle());
    // Base64 turns 3 bytes into 4 characters: 9,028 bytes need 3,010 groups, the last one padded,
    // which makes 12,040 characters.
    EXPECT_EQ(Check::bundle().size(), 12'040u);
    EXPECT_EQ(bundle.size(), 9'028u);
    EXPECT_EQ(Check::signatureOffsets(bundle), std::pair(std::size_t{4'329}, std::size_t{4'401}));
    EXPECT_NO_THROW(Check::run());
}

TEST(OfflineIOS02CheckTest, VerifiersThatCheckTooLittleFail) {
    // The halves start at 4,329 and 4,401. Hiding 70 bytes from the first offset ends at 4,399, so
    // it does not touch the ML-DSA half, which runs to the end of the bundle at 9,028.
    const auto [ecdsa, mldsa] = Check::signatureOffsets(Base64::decode(Check::bundle()));
    struct Case {
        const char* name;
        Check::Verify verify;
        const char* expected;
    };
    const Case cases[] = {
        {"the real verifier", real, "passed"},
        {"only the ECDSA half checked", blindTo(mldsa, 9'028), "IOS02: результат проверки не совпал с эталоном"},
        {"only the ML-DSA half checked", blindTo(ecdsa, ecdsa + 70), "IOS02: результат проверки не совпал с эталоном"},
        {"an unparsable ECDSA half as a format fault",
         [ecdsa = ecdsa](ByteView bundle, std::string_view login, const BundleVerificationTime& now) {
             // Compares just the first byte of the ECDSA half. The expected outcome shows that the
             // check does alter this byte and does not accept a format error as the answer.
             if (bundle[ecdsa] != Base64::decode(Check::bundle())[ecdsa]) throw BundleVerificationError(Code::format);
             return real(bundle, login, now);
         },
         "BundleVerificationError.format"},
        {"an upper-case fingerprint",
         [](ByteView bundle, std::string_view login, const BundleVerificationTime& now) {
             VerifiedBundle verified = real(bundle, login, now);
             // The cast to unsigned char matters because toupper is undefined for negative values
             // other than EOF.
             for (char& c : verified.fingerprint) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return verified;
         },
         "IOS02: результат проверки не совпал с эталоном"},
        {"the untouched bundle expired",
         [](ByteView bundle, std::string_view login, const BundleVerificationTime&) {
             // Ignores the time the check passes in and uses a fixed one at which the bundle has
             // expired, so even the unaltered bundle is refused.
             return real(bundle, login, BundleVerificationTime::fromUnixSeconds(1'900'000'000));
         },
         "BundleVerificationError.expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.verify), c.expected);
    }
}

}  // namespace
}  // namespace qel
