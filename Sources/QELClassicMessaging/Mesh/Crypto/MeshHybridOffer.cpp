/*
 * Runs both ends of the agreement, with each algorithm giving a 32-byte share. make() creates the
 * offering side's keys, answer() works from the public halves alone, and finish() recomputes the
 * same secret from the kept private halves and the reply. Both ends pass through dh() and
 * joined(), so the order of the shares cannot differ between them.
 */
#include "QELClassicMessaging/Mesh/Crypto/MeshHybridOffer.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"

namespace qel {

namespace {

// In ML-KEM-1024 the public key and the ciphertext have the same length, so one constant sizes
// both.
constexpr std::size_t kemSize = 1568;

Bytes publicOf(const Secret& privateX) {
    Bytes out(32);
    MeshBytes::Context ctx;
    MeshBytes::check(qel_crypto_x25519_public(ctx.get(), privateX.data(), out.data()));
    return out;
}

// The two shares one after the other, joined in wiping storage sized for
// both at once.
Secret joined(const Secret& first, Bytes& second) {
    PlainBytes all;
    all.reserve(first.count() + second.size());
    all.insert(all.end(), first.view().begin(), first.view().end());
    all.insert(all.end(), second.begin(), second.end());
    // Wiped here for both callers, once its bytes are in the joined buffer.
    Secret::wipe(second);
    return Secret(ByteView(all));
}

}  // namespace

MeshHybridOffer MeshHybridOffer::make() {
    MeshHybridOffer offer;
    Bytes privateX = MeshBytes::random(32);
    offer.privateX_ = Secret::consume(privateX);
    // The ML-KEM private key is not stored. finish() hands this seed to decapsulation, which needs
    // nothing else from the offer.
    Bytes seed = MeshBytes::random(64);
    offer.seed_ = Secret::consume(seed);
    offer.kem_.resize(kemSize);
    {
        MeshBytes::Context ctx;
        MeshBytes::check(qel_crypto_mlkem1024_from_seed(ctx.get(), offer.seed_.data(), offer.kem_.data()));
    }
    offer.x_ = publicOf(offer.privateX_);
    return offer;
}

Secret MeshHybridOffer::dh(ByteView peer, const Secret& own) {
    Bytes shared(32);
    {
        MeshBytes::Context ctx;
        MeshBytes::check(qel_crypto_x25519(ctx.get(), own.data(), peer.data(), shared.data()));
    }
    // A low-order peer key makes X25519 yield zeros whatever the private key is, so such a share
    // is refused.
    if (MeshBytes::same(shared, Bytes(32, 0))) throw MeshPairError(MeshPairError::Code::authentication);
    return Secret::consume(shared);
}

MeshHybridOffer::Answer MeshHybridOffer::answer(ByteView x, ByteView kem) {
    if (x.size() != 32 || kem.size() != kemSize) throw MeshPairError(MeshPairError::Code::malformed);
    Bytes freshBytes = MeshBytes::random(32);
    const Secret fresh = Secret::consume(freshBytes);
    const Secret first = dh(x, fresh);
    Answer out;
    out.ciphertext.resize(kemSize);
    Bytes second(32);
    {
        MeshBytes::Context ctx;
        const int made = qel_crypto_mlkem1024_encapsulate(ctx.get(), kem.data(), kem.size(), out.ciphertext.data(),
                                                          second.data());
        // Comes before check(), which may throw and skip the wipe in joined().
        if (made != 1) Secret::wipe(second);
        MeshBytes::check(made);
    }
    out.secret = joined(first, second);
    out.x = publicOf(fresh);
    return out;
}

Secret MeshHybridOffer::finish(ByteView x, ByteView ciphertext) const {
    if (x.size() != 32 || ciphertext.size() != kemSize) throw MeshPairError(MeshPairError::Code::malformed);
    const Secret first = dh(x, privateX_);
    Bytes second(32);
    {
        MeshBytes::Context ctx;
        const int opened = qel_crypto_mlkem1024_decapsulate(ctx.get(), seed_.data(), ciphertext.data(),
                                                            ciphertext.size(), second.data());
        if (opened != 1) Secret::wipe(second);
        MeshBytes::check(opened);
    }
    return joined(first, second);
}

}  // namespace qel
