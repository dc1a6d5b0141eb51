// The group letter opener past its cipher: the input is the inner record of
// a letter sealed under a fixed epoch secret, so every input reaches the
// inner reader, the resolver and the signature check. Property: opening
// refuses only with "format", "sender" or "signature" (nothing can forge the
// fixed member's signature); anything else, a crash or an opened letter
// from a login other than the member's fails the run.
#include "../QELWire/FuzzCheck.h"
#include "CQELCrypto/qel_crypto.h"
#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"
#include "QELClassicMessaging/Groups/Documents/GroupLetter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr std::uint32_t kEpoch = 9;

struct Fixture {
    qel_crypto_ctx* ctx = qel_crypto_create();
    qel::Bytes secret = qel::Bytes(32, 0x11);
    qel::Bytes group = qel::Bytes(16, 0xAB), messageID = qel::Bytes(16, 0x07);
    qel::Bytes header = qel::GroupLetter::header(group, kEpoch, messageID);
    qel::Secret key = qel::GroupLetter::messageKey(secret, group, kEpoch, messageID);
    qel::GroupEpochSecrets secrets;
    qel::GroupLetterKeys keys{"alice", qel::Bytes(91), qel::Bytes(2592)};

    Fixture() {
        const std::array<std::uint8_t, 32> scalar{3, 1, 4, 1, 5, 9, 2, 6};
        const std::array<std::uint8_t, 32> seed{2, 7, 1, 8, 2, 8};
        if (ctx == nullptr || qel_crypto_p256_from_scalar(ctx, scalar.data(), keys.spki.data()) != 1 ||
            qel_crypto_mldsa87_from_seed(ctx, seed.data(), keys.mldsa.data()) != 1) {
            std::abort();
        }
        secrets.emplace(kEpoch, qel::Secret(secret));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture f;
    if (size > qel::GroupLetter::limit) return 0;
    qel::Bytes letter = f.header;
    letter.resize(f.header.size() + size + 16);
    static const std::array<std::uint8_t, 12> nonce{};
    static const std::uint8_t none = 0;
    if (qel_crypto_aes256gcm_seal(f.ctx, f.key.data(), nonce.data(), f.header.data(), f.header.size(),
                                  size == 0 ? &none : data, size, letter.data() + f.header.size()) != 1) {
        std::abort();
    }
    const qel::GroupLetterResolve resolve = [&](const std::string& login) -> std::optional<qel::GroupLetterKeys> {
        if (login == "bob") {
            qel::GroupLetterKeys other = f.keys;
            other.login = "carol";
            return other;
        }
        if (login != "alice") return std::nullopt;
        return f.keys;
    };
    try {
        const qel::GroupLetterOpened opened = qel::GroupLetter::open(letter, f.secrets, resolve);
        QEL_FUZZ_CHECK(opened.sender == "alice");
    } catch (const qel::GroupCryptoRefusal& refusal) {
        using Code = qel::GroupCryptoRefusal::Code;
        QEL_FUZZ_CHECK(refusal.code() == Code::format || refusal.code() == Code::sender ||
                       refusal.code() == Code::signature);
    }
    return 0;
}
