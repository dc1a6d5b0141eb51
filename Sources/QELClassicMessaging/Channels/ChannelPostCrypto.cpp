/*
 * Builds and checks signed channel posts as flat byte strings. Signing lays out the body, asks the
 * callback to sign a fixed prefix plus that body, and appends the two signature halves. Checking
 * parses the fields, resolves the author's keys, rebuilds the same signed message and passes both
 * halves to the signature check. Both directions must agree on the layout byte for byte, and a
 * parsed post is returned only after that check.
 */
#include "QELClassicMessaging/Channels/ChannelPostCrypto.h"

#include "QELClassicMessaging/Groups/Documents/GroupBytes.h"
#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"

#include <optional>

namespace qel {
namespace {

[[noreturn]] void refuse(GroupCryptoRefusal::Code code) { throw GroupCryptoRefusal(code); }

ByteView viewOf(std::string_view text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The fields of a post as they lie in it.
struct Read {
    ChannelPostOpened opened;
    std::size_t bodyEnd = 0;
    // Both halves are views into the post, not copies, so the post's bytes must outlive them.
    ByteView ecdsa;
    ByteView mldsa;
};

Read read(ByteView post) {
    if (post.size() < 3 || post[0] != 'Z' || post[1] != 'P' || post[2] != ChannelPostCrypto::version) {
        refuse(GroupCryptoRefusal::Code::format);
    }
    GroupBytesReader reader(post, 3);
    Read out;
    out.opened.name = reader.text(2).text;
    const ByteView id = reader.take(ChannelPostCrypto::idLength);
    out.opened.messageID.assign(id.begin(), id.end());
    out.opened.timeMS = reader.number(8);
    out.opened.author = reader.text(2).text;
    const auto payloadLength = static_cast<std::int64_t>(reader.number(4));
    const ByteView payload = reader.take(payloadLength);
    out.opened.payload.assign(payload.begin(), payload.end());
    // Marks where the signed bytes stop: with a 1-byte name, a 1-byte author and a 5-byte payload
    // this is 35 + 1 + 1 + 5 = 42, and the length of the first half starts there.
    out.bodyEnd = reader.offset;
    out.ecdsa = reader.take(static_cast<std::int64_t>(reader.number(2)));
    out.mldsa = reader.take(static_cast<std::int64_t>(reader.number(2)));
    if (reader.remaining() != 0) refuse(GroupCryptoRefusal::Code::format);
    return out;
}

// The steps of the check after reading: the author's keys, then both halves
// over the signed prefix and the body as it lies in the post.
template <class Halves>
ChannelPostOpened checked(ByteView post, const GroupLetterResolve& resolve, const Halves& halves) {
    Read fields = read(post);
    const std::optional<GroupLetterKeys> keys = resolve(fields.opened.author);
    // The login is compared too, so a resolver that answers with another login's keys cannot vouch
    // for this author.
    if (!keys || keys->login != fields.opened.author) refuse(GroupCryptoRefusal::Code::sender);
    Bytes message;
    message.reserve(ChannelPostCrypto::signedPrefix.size() + fields.bodyEnd);
    message.insert(message.end(), ChannelPostCrypto::signedPrefix.begin(), ChannelPostCrypto::signedPrefix.end());
    // Takes the raw bytes instead of encoding the fields again, so the check covers exactly what
    // arrived.
    message.insert(message.end(), post.begin(), post.begin() + static_cast<std::ptrdiff_t>(fields.bodyEnd));
    halves(fields.ecdsa, fields.mldsa, message, *keys);
    return std::move(fields.opened);
}

}  // namespace

Bytes ChannelPostCrypto::body(std::string_view name, ByteView messageID, std::uint64_t timeMS,
                              std::string_view author, ByteView payload) {
    if (name.empty() || messageID.size() != idLength) refuse(GroupCryptoRefusal::Code::format);
    Bytes out;
    // 35 is the fixed part: 3 for marker and version, 2 + 2 + 4 for the lengths, 16 for the id and
    // 8 for the time.
    out.reserve(35 + name.size() + author.size() + payload.size());
    out.push_back('Z');
    out.push_back('P');
    out.push_back(version);
    GroupBytes::appendVar(viewOf(name), 2, out);
    out.insert(out.end(), messageID.begin(), messageID.end());
    GroupBytes::append(timeMS, 8, out);
    GroupBytes::appendVar(viewOf(author), 2, out);
    GroupBytes::appendVar(payload, 4, out);
    return out;
}

Bytes ChannelPostCrypto::sign(std::string_view name, ByteView payload, std::uint64_t timeMS, ByteView messageID,
                              std::string_view author, const GroupLetterSign& sign) {
    Bytes post = body(name, messageID, timeMS, author, payload);
    Bytes message;
    message.reserve(signedPrefix.size() + post.size());
    message.insert(message.end(), signedPrefix.begin(), signedPrefix.end());
    message.insert(message.end(), post.begin(), post.end());
    // The message was copied before the halves are appended to the post, so they are not part of
    // what is signed.
    const auto [ecdsa, mldsa] = sign(message);
    GroupBytes::appendVar(ecdsa, 2, post);
    GroupBytes::appendVar(mldsa, 2, post);
    // The limit counts the halves as well; a post of exactly 65536 bytes still passes.
    if (post.size() > limit) refuse(GroupCryptoRefusal::Code::format);
    return post;
}

ChannelPostOpened ChannelPostCrypto::verify(ByteView post, const GroupLetterResolve& resolve) {
    return checked(post, resolve, [](ByteView ecdsa, ByteView mldsa, ByteView message, const GroupLetterKeys& keys) {
        GroupSignatures::verify(ecdsa, mldsa, message, keys);
    });
}

ChannelPostOpened ChannelPostCrypto::verify(ByteView post, const GroupLetterResolve& resolve,
                                            const GroupSignatures::Check& check) {
    // Capturing by reference is enough, because `checked` calls the lambda before it returns and
    // does not keep it.
    return checked(post, resolve,
                   [&check](ByteView ecdsa, ByteView mldsa, ByteView message, const GroupLetterKeys& keys) {
                       GroupSignatures::verify(ecdsa, mldsa, message, keys, check);
                   });
}

}  // namespace qel
