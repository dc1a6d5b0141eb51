#pragma once

// A known-answer check of the bundle verifier, offline: a synthetic bundle
// the program carries must verify with the expected fingerprint and legacy
// identifier, and must be refused as soon as one bit of either signature
// half is changed, so a verifier checking only one half fails.

#include "QELBundleVerifier/BundleVerifier.h"
#include "QELWire/Bytes.h"

#include <exception>
#include <functional>
#include <string_view>
#include <utility>

namespace qel {

struct OfflineIOS02Check {
    class Failure : public std::exception {
    public:
        // The Russian text the tester screen shows.
        const char* what() const noexcept override { return "IOS02: результат проверки не совпал с эталоном"; }
    };

    static constexpr std::string_view login = "synthetic-bundle-test";
    static constexpr std::string_view checkTime = "1800000000";
    static constexpr std::string_view fingerprint = "b576d1124466a76e1bede348c3e4b77fafcc4c4940b6f03657074ab4bc1332ac";
    static constexpr std::string_view legacyID = "c80f5ff9c629dd24983e31877980319a00359048773f2e3cd6b5182647af84fd";
    // The bundle, standard Base64 of 9,028 bytes.
    static std::string_view bundle();

    using Verify = std::function<VerifiedBundle(ByteView bundle, std::string_view login,
                                                const BundleVerificationTime& now)>;
    // Against the real verifier. Throws Failure, or passes on an error of
    // the verifier or of the time reader.
    static void run();
    static void run(const Verify& verify);
    // Where the two signatures' first bytes lie in a bundle of this layout.
    static std::pair<std::size_t, std::size_t> signatureOffsets(ByteView bundle);
};

}  // namespace qel
