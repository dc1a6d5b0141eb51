/*
 * Seals and opens group letters: a clear header of 39 bytes, then an AES-256-GCM ciphertext
 * holding login, time, payload and two signatures. Sealing builds the header, signs a message
 * covering it, packs the plaintext and encrypts it under a key derived for that one message ID.
 * Opening runs the other way: it picks the epoch's secret from the header, decrypts, parses,
 * resolves the sender's keys and verifies the signatures before returning anything. Both
 * directions share the same key derivation and signed-message builder, so a change to either makes
 * existing letters unreadable.
 */
#include "QELClassicMessaging/Groups/Documents/GroupLetter.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELClassicMessaging/Groups/Documents/GroupBytes.h"
#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"
#include "QELClassicMessaging/Groups/Documents/GroupSignatures.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>

namespace qel {

namespace {

constexpr std::array<std::uint8_t, 3> magicAndVersion = {'Z', 'G', GroupLetter::version};
// The nonce never changes, so uniqueness rests on the derived key. A message ID must not be used
// twice with the same secret, group and epoch: that would repeat key and nonce together, which
// breaks GCM.
constexpr std::array<std::uint8_t, 12> zeroNonce{};
constexpr std::string_view infoPrefix = "yelto-group-1|";

[[noreturn]] void refuse(GroupCryptoRefusal::Code code) { throw GroupCryptoRefusal(code); }

using Context = std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)>;

Context context() {
    Context ctx(qel_crypto_create(), &qel_crypto_destroy);
    if (!ctx) throw WireError::backend;
    return ctx;
}

// A non-null pointer for the C interface even when the view is empty.
const std::uint8_t* dataOf(ByteView bytes) noexcept {
    // Static, so the returned address stays valid after the call.
    static const std::uint8_t none = 0;
    return bytes.empty() ? &none : bytes.data();
}

// Group bytes 0A FF with epoch 7 give "yelto-group-1|0aff|7": two lowercase hex digits per byte,
// the epoch in decimal without padding.
void appendInfo(ByteView groupID, std::uint32_t epoch, Bytes& out) {
    static constexpr char digits[] = "0123456789abcdef";
    out.insert(out.end(), infoPrefix.begin(), infoPrefix.end());
    for (std::uint8_t byte : groupID) {
        out.push_back(static_cast<std::uint8_t>(digits[byte >> 4]));
        out.push_back(static_cast<std::uint8_t>(digits[byte & 0x0F]));
    }
    out.push_back('|');
    // Ten characters hold the largest epoch, 4294967295, so the conversion cannot run out of room.
    char decimal[10];
    const auto end = std::to_chars(decimal, decimal + sizeof decimal, epoch).ptr;
    out.insert(out.end(), decimal, end);
}

// HKDF-SHA256 with the message ID as salt and the group and epoch in the info text, so changing
// any of them gives another key. The stack copy of the key is wiped on failure as well as after it
// is handed to the Secret.
Secret deriveKey(qel_crypto_ctx* ctx, ByteView secret, ByteView groupID, std::uint32_t epoch,
                 ByteView messageID) {
    if (secret.size() != GroupLetter::secretLength) refuse(GroupCryptoRefusal::Code::format);
    Bytes info;
    info.reserve(infoPrefix.size() + 2 * groupID.size() + 11);
    appendInfo(groupID, epoch, info);
    std::array<std::uint8_t, 32> key{};
    const int result = qel_crypto_hkdf_sha256(ctx, secret.data(), secret.size(), dataOf(messageID),
                                              messageID.size(), info.data(), info.size(), key.data(),
                                              key.size());
    if (result != 1) {
        qel_crypto_cleanse(key.data(), key.size());
        throw WireError::backend;
    }
    Secret out{ByteView(key)};
    qel_crypto_cleanse(key.data(), key.size());
    return out;
}

// Layout: prefix, the header without its first three bytes, login, time in 8 bytes, SHA-256 of the
// payload. The login carries no length, yet its bounds are fixed for a full header: 36 bytes lie
// between prefix and login, and 40 follow it.
void appendSigned(ByteView header, ByteView login, std::uint64_t timeMS, ByteView payload,
                  qel_crypto_ctx* ctx, Bytes& out) {
    out.reserve(GroupLetter::signedPrefix.size() + 36 + login.size() + 8 + 32);
    out.insert(out.end(), GroupLetter::signedPrefix.begin(), GroupLetter::signedPrefix.end());
    if (header.size() > 3) out.insert(out.end(), header.begin() + 3, header.end());
    out.insert(out.end(), login.begin(), login.end());
    GroupBytes::append(timeMS, 8, out);
    std::array<std::uint8_t, 32> digest{};
    if (qel_crypto_sha256(ctx, dataOf(payload), payload.size(), digest.data()) != 1) {
        throw WireError::backend;
    }
    out.insert(out.end(), digest.begin(), digest.end());
}

ByteView loginBytes(std::string_view login) {
    return {reinterpret_cast<const std::uint8_t*>(login.data()), login.size()};
}

}  // namespace

Bytes GroupLetter::header(ByteView groupID, std::uint32_t epoch, ByteView messageID) {
    Bytes out(magicAndVersion.begin(), magicAndVersion.end());
    out.reserve(3 + groupID.size() + 4 + messageID.size());
    out.insert(out.end(), groupID.begin(), groupID.end());
    GroupBytes::append(epoch, 4, out);
    out.insert(out.end(), messageID.begin(), messageID.end());
    return out;
}

Bytes GroupLetter::info(ByteView groupID, std::uint32_t epoch) {
    Bytes out;
    appendInfo(groupID, epoch, out);
    return out;
}

Secret GroupLetter::messageKey(ByteView secret, ByteView groupID, std::uint32_t epoch,
                               ByteView messageID) {
    // Checked before a context is created, so a wrong length is reported as a format refusal even
    // if the backend is unavailable.
    if (secret.size() != secretLength) refuse(GroupCryptoRefusal::Code::format);
    const Context ctx = context();
    return deriveKey(ctx.get(), secret, groupID, epoch, messageID);
}

Bytes GroupLetter::signedMessage(ByteView header, ByteView login, std::uint64_t timeMS,
                                 ByteView payload) {
    const Context ctx = context();
    Bytes out;
    appendSigned(header, login, timeMS, payload, ctx.get(), out);
    return out;
}

Bytes GroupLetter::seal(std::string_view login, ByteView groupID, std::uint32_t epoch,
                        ByteView secret, ByteView payload, std::uint64_t timeMS, ByteView messageID,
                        const GroupLetterSign& sign) {
    const ByteView loginView = loginBytes(login);
    if (groupID.size() != idLength || messageID.size() != idLength || loginView.empty()) {
        refuse(GroupCryptoRefusal::Code::format);
    }
    const Context ctx = context();
    Bytes letter = header(groupID, epoch, messageID);
    Bytes message;
    appendSigned(letter, loginView, timeMS, payload, ctx.get(), message);
    // Signing happens before the secret's length and the letter's size are checked, so a refusal
    // can still follow a completed signature.
    const auto [ecdsa, mldsa] = sign(message);

    // The plaintext of the letter, in room reserved for all of it and
    // wiped on every way out.
    Bytes inner;
    const WipeOnExit wipeInner{inner};
    inner.reserve(2 + loginView.size() + 8 + 4 + payload.size() + 2 + ecdsa.size() + 2 + mldsa.size());
    GroupBytes::appendVar(loginView, 2, inner);
    GroupBytes::append(timeMS, 8, inner);
    GroupBytes::appendVar(payload, 4, inner);
    GroupBytes::appendVar(ecdsa, 2, inner);
    GroupBytes::appendVar(mldsa, 2, inner);

    const Secret key = deriveKey(ctx.get(), secret, groupID, epoch, messageID);
    // The size is known before the cipher runs; refusing here gives the same
    // answer as refusing the finished letter.
    if (inner.size() > limit - minimumLength) refuse(GroupCryptoRefusal::Code::format);
    // The header stays in front and is passed as associated data; ciphertext and tag are written
    // behind it. Resizing must come before the pointers are taken, since it may move the buffer.
    letter.resize(headerLength + inner.size() + tagLength);
    const int result = qel_crypto_aes256gcm_seal(ctx.get(), key.data(), zeroNonce.data(), letter.data(),
                                                 headerLength, inner.data(), inner.size(),
                                                 letter.data() + headerLength);
    if (result != 1) throw WireError::backend;
    return letter;
}

GroupLetterOpened GroupLetter::open(ByteView letter, const GroupEpochSecrets& secrets,
                                    const GroupLetterResolve& resolve) {
    // The length test comes first because everything below reads at fixed offsets and subtracts
    // the tag length.
    if (letter.size() < minimumLength ||
        !std::equal(magicAndVersion.begin(), magicAndVersion.end(), letter.begin())) {
        refuse(GroupCryptoRefusal::Code::format);
    }
    const ByteView head = letter.first(headerLength);
    const ByteView groupID = letter.subspan(3, idLength);
    std::uint32_t epoch = 0;
    // Most significant byte first: 00 00 01 02 gives 258.
    for (std::uint8_t byte : letter.subspan(19, 4)) epoch = (epoch << 8) | byte;
    const ByteView messageID = letter.subspan(23, idLength);

    // The epoch is still unauthenticated here. An altered one selects another secret or none, and
    // it also enters the key derivation and the associated data, so decryption fails.
    const auto held = secrets.find(epoch);
    if (held == secrets.end()) refuse(GroupCryptoRefusal::Code::staleKey);
    const Context ctx = context();
    const Secret key = deriveKey(ctx.get(), held->second.view(), groupID, epoch, messageID);

    const ByteView sealed = letter.subspan(headerLength);
    Bytes inner(sealed.size() - tagLength);
    const WipeOnExit wipeInner{inner};
    const int result = qel_crypto_aes256gcm_open(ctx.get(), key.data(), zeroNonce.data(), head.data(),
                                                 head.size(), sealed.data(), sealed.size(),
                                                 inner.empty() ? nullptr : inner.data());
    if (result != 1) refuse(GroupCryptoRefusal::Code::auth);

    // Fields are read in the order seal packs them, and leftover bytes are refused.
    GroupBytesReader reader(inner);
    GroupBytesReader::Text login = reader.text(2);
    const std::uint64_t timeMS = reader.number(8);
    const ByteView payload = reader.take(static_cast<std::int64_t>(reader.number(4)));
    const ByteView ecdsa = reader.take(static_cast<std::int64_t>(reader.number(2)));
    const ByteView mldsa = reader.take(static_cast<std::int64_t>(reader.number(2)));
    if (reader.remaining() != 0) refuse(GroupCryptoRefusal::Code::format);

    const std::optional<GroupLetterKeys> keys = resolve(login.text);
    // The resolver must answer for exactly the login claimed in the letter; keys filed under a
    // different one are refused.
    if (!keys || keys->login != login.text) refuse(GroupCryptoRefusal::Code::sender);

    Bytes message;
    // Uses the login's raw bytes, as the sender signed them, rather than the decoded text.
    appendSigned(head, login.raw, timeMS, payload, ctx.get(), message);
    GroupSignatures::verify(ecdsa, mldsa, message, *keys);

    // Reached only once verification has returned. The payload is copied out because the decrypted
    // buffer is wiped on return.
    return GroupLetterOpened{
        Bytes(groupID.begin(), groupID.end()),
        epoch,
        std::move(login.text),
        Bytes(messageID.begin(), messageID.end()),
        timeMS,
        PlainBytes(payload.begin(), payload.end()),
    };
}

}  // namespace qel
