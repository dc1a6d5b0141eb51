// The channel post checker on any bytes, with keys for every author and a
// hybrid check that accepts every well-formed signature, so that any post
// the reader takes comes out opened. Property: an opened post's fields
// written again by `body` are the input up to its signatures (a post naming
// no channel, which `body` refuses, aside); a refusal is only "format" or
// "signature".
#include "../QELWire/FuzzCheck.h"
#include "CQELCrypto/qel_crypto.h"
#include "QELClassicMessaging/Channels/ChannelPostCrypto.h"
#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

struct Fixture {
    qel_crypto_ctx* ctx = qel_crypto_create();
    qel::GroupLetterKeys keys{"", qel::Bytes(91), qel::Bytes(2592)};

    Fixture() {
        const std::array<std::uint8_t, 32> scalar{3, 1, 4, 1, 5, 9, 2, 6};
        const std::array<std::uint8_t, 32> seed{2, 7, 1, 8, 2, 8};
        if (ctx == nullptr || qel_crypto_p256_from_scalar(ctx, scalar.data(), keys.spki.data()) != 1 ||
            qel_crypto_mldsa87_from_seed(ctx, seed.data(), keys.mldsa.data()) != 1) {
            std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture f;
    const qel::ByteView post(data, size);
    const qel::GroupLetterResolve resolve = [&](const std::string& login) -> std::optional<qel::GroupLetterKeys> {
        qel::GroupLetterKeys keys = f.keys;
        keys.login = login;
        return keys;
    };
    const qel::GroupSignatures::Check accept = [](qel::ByteView, const qel::HybridSignature&, const qel::KeyObject&,
                                                  qel::KeyRole) {};
    try {
        const qel::ChannelPostOpened opened = qel::ChannelPostCrypto::verify(post, resolve, accept);
        if (opened.name.empty()) {
            bool refused = false;
            try {
                (void)qel::ChannelPostCrypto::body(opened.name, opened.messageID, opened.timeMS, opened.author,
                                                   opened.payload);
            } catch (const qel::GroupCryptoRefusal& refusal) {
                refused = refusal.code() == qel::GroupCryptoRefusal::Code::format;
            }
            QEL_FUZZ_CHECK(refused);
            return 0;
        }
        const qel::Bytes body = qel::ChannelPostCrypto::body(opened.name, opened.messageID, opened.timeMS,
                                                             opened.author, opened.payload);
        QEL_FUZZ_CHECK(body.size() + 4 <= size);
        QEL_FUZZ_CHECK(std::equal(body.begin(), body.end(), data));
    } catch (const qel::GroupCryptoRefusal& refusal) {
        using Code = qel::GroupCryptoRefusal::Code;
        QEL_FUZZ_CHECK(refusal.code() == Code::format || refusal.code() == Code::signature);
    }
    return 0;
}
