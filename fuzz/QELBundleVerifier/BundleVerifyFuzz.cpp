// Outside bytes through the bundle reader and the decimal time reader.
// Properties: only the verifier's own errors escape; an accepted bundle is
// exactly its input and its fields are where the layout puts them; the
// cache of verified bundles answers as the verifier does, the first time
// and again; an accepted time text reads back the same from its canonical
// form.
#include "QELBundleVerifier/BundleVerifier.h"
#include "QELBundleVerifier/VerifiedBundleCache.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void fuzzTime(std::string_view text) {
    qel::BundleVerificationTime time = qel::BundleVerificationTime::fromUnixSeconds(0);
    try {
        time = qel::BundleVerificationTime::fromDecimalString(text);
    } catch (const qel::BundleVerificationTimeError&) {
        return;
    }
    const std::string& digits = time.magnitude();
    check(!digits.empty() && (digits == "0" || digits[0] != '0'));
    check(digits.find_first_not_of("0123456789") == std::string::npos);
    check(!(time.negative() && digits == "0"));
    const std::string canonical = (time.negative() ? "-" : "") + digits;
    check(qel::BundleVerificationTime::fromDecimalString(canonical) == time);
}

// The verifier's answer: the bundle's fingerprint, or the error's text.
std::string answer(const std::function<qel::VerifiedBundle()>& verify) {
    try {
        return verify().fingerprint;
    } catch (const qel::BundleVerificationError& e) {
        return std::string(qel::BundleVerificationError::rawValue(e.code()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    fuzzTime(text);
    // The login of the bundle's own login field when present, so that
    // structural and signature paths are reached as well as the login check.
    std::string login = "alice";
    if (size >= 5) {
        const std::size_t length = std::size_t{data[3]} << 8 | data[4];
        if (length <= size - 5) login.assign(reinterpret_cast<const char*>(data + 5), length);
    }
    const std::span<const std::uint8_t> bytes(data, size);
    static qel::VerifiedBundleCache cache(4);
    for (const auto& now : {qel::BundleVerificationTime::fromUnixSeconds(0),
                            qel::BundleVerificationTime::fromUnixSeconds(-1)}) {
        const std::string fresh = answer([&] { return qel::BundleVerifier::verify(bytes, login, now); });
        check(answer([&] { return cache.verify(bytes, login, now); }) == fresh);
        check(answer([&] { return cache.verify(bytes, login, now); }) == fresh);
    }
    try {
        const qel::VerifiedBundle bundle = qel::BundleVerifier::verify(
            std::span<const std::uint8_t>(data, size), login, qel::BundleVerificationTime::fromUnixSeconds(-1));
        check(bundle.raw.size() == size && std::equal(bundle.raw.begin(), bundle.raw.end(), data));
        check(bundle.login == login);
        check(bundle.mldsaPublicKey.size() == 2592 && bundle.mlkemPublicKey.size() == 1568);
        check(bundle.x25519PublicKey.size() == 32 && bundle.fingerprint.size() == 64);
    } catch (const qel::BundleVerificationError&) {
    }
    return 0;
}
