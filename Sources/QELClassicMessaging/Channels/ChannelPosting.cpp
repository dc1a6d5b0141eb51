/*
 * Turns a typed text into a signed channel post and opens the result again before handing it back.
 * Sealing checks the text, builds the JSON body, has the persona sign it, then verifies the signed
 * bytes against the persona's own public keys. Nothing is kept between calls, and failures leave
 * as exceptions.
 */
#include "QELClassicMessaging/Channels/ChannelPosting.h"

#include "QELClassicMessaging/Channels/ChannelPostCrypto.h"
#include "QELClassicMessaging/Channels/ClassicChannelCopy.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELLetters/Persona.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>

namespace qel {
namespace {

[[noreturn]] void refuse(std::string_view text) { throw ClassicChannelRefusal(std::string(text)); }

}  // namespace

void ChannelPosting::check(std::string_view text) {
    bool blank = true;
    std::size_t scalars = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c = 0;
        // U8_NEXT moves `at` past one code point and gives a negative value for ill-formed bytes,
        // which count as one scalar and as not blank. The limit is thus on scalars, not bytes:
        // 4000 two-byte letters fill 8000 bytes and still pass.
        U8_NEXT(bytes, at, length, c);
        ++scalars;
        if (c < 0 || !u_isUWhiteSpace(c)) blank = false;
    }
    if (blank) refuse(ClassicChannelCopy::empty);
    if (scalars > maxText) refuse(ClassicChannelCopy::tooLong);
}

Bytes ChannelPosting::payload(std::string_view text) {
    GroupJSON value = GroupJSON::object()
                          .setting("k", GroupJSON::string("text"))
                          .setting("text", GroupJSON::string(std::string(text)));
    return value.textData(GroupJSON::payloadForm);
}

Bytes ChannelPosting::seal(std::string_view name, std::string_view text, std::uint64_t timeMS, ByteView messageID,
                           const Persona& persona) {
    check(text);
    const Bytes body = payload(text);
    const std::string login = persona.login();
    Bytes post;
    try {
        post = ChannelPostCrypto::sign(name, body, timeMS, messageID, login,
                                       [&persona](ByteView message) { return persona.signatureHalves(message); });
    } catch (const GroupCryptoRefusal& refusal) {
        // Only this code becomes a text for the user; the others are rethrown with their type and
        // code intact.
        if (refusal.code() == GroupCryptoRefusal::Code::format) refuse(ClassicChannelCopy::tooLarge);
        throw;
    }
    auto [spki, mldsa] = persona.signingKeys();
    const GroupLetterKeys own{login, std::move(spki), std::move(mldsa)};
    // The lookup knows a single login, so a post naming another author finds no keys.
    const ChannelPostOpened opened = ChannelPostCrypto::verify(post, [&](const std::string& author) {
        return author == login ? std::optional<GroupLetterKeys>(own) : std::nullopt;
    });
    // Verifying shows who signed, not that the content is what was asked for, so the opened fields
    // are compared with the inputs.
    if (opened.name != name || opened.author != login || opened.messageID != Bytes(messageID.begin(), messageID.end()) ||
        opened.payload != body) {
        throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
    }
    return post;
}

}  // namespace qel
