// The text rule, the text payload and the sealing of group letters.
#include "QELClassicMessaging/Groups/Membership/GroupPosting.h"

#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Groups/Documents/GroupLetter.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELWire/Binary.h"
#include "QELWire/MessageText.h"
#include "QELWire/WireHash.h"

#include <algorithm>

namespace qel {

namespace {

// The scalar at `at` and its length; an ill-formed byte reads as itself.
std::pair<char32_t, std::size_t> scalarAt(std::string_view text, std::size_t at) {
    // Plain char may be signed; without the cast a byte such as 0xE2 could turn negative and fail
    // the range tests below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 1;
    char32_t value = lead;
    // The lead byte gives the length and the top bits, and each later byte adds six more. For E2
    // 80 83 the value goes 0x2, 0x80, 0x2003, which is a space that blank() accepts.
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
        value = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else {
        return {lead, 1};
    }
    // A sequence cut off by the end of the text gives U+FFFD and length 1, so the loop below never
    // reads past the end and the caller still moves forward.
    if (at + length > text.size()) return {0xFFFD, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    return {value, length};
}

// White space and line breaks: the separators of every kind, the controls
// from U+0009 to U+000D and U+0085.
bool blank(char32_t c) noexcept {
    if (c >= 0x09 && c <= 0x0D) return true;
    switch (c) {
        case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

namespace GroupPosting {

void check(std::string_view text) {
    bool content = false;
    // Stops at the first scalar that is not blank, so a normal text costs one step. The length is
    // at least 1, which guarantees the end of the loop.
    for (std::size_t at = 0; at < text.size();) {
        const auto [scalar, length] = scalarAt(text, at);
        if (!blank(scalar)) {
            content = true;
            break;
        }
        at += length;
    }
    if (!content) throw ClassicGroupRefusal(std::string(ClassicGroupCopy::empty));
    // Counts the whole text, outer blanks included: 4000 scalars pass and 4001 are refused.
    if (MessageText::scalarCount(text) > maxText) throw ClassicGroupRefusal(std::string(ClassicGroupCopy::tooLong));
}

PlainBytes payload(std::string_view text, std::string_view login, const GroupPayload::Pad& pad) {
    GroupJSON::Fields fields;
    fields.push_back({"k", GroupJSON::string("text")});
    fields.push_back({"text", GroupJSON::string(std::string(text))});
    return GroupPayload::padded(GroupJSON::object(std::move(fields)), login, pad);
}

PlainBytes payload(std::string_view text, std::string_view login) {
    return payload(text, login, [](std::int64_t count) { return GroupPayload::randomPad(count); });
}

namespace {

// Opens a letter as its own sender would, with one epoch's secret and the persona's public signing
// keys. Both the self-check in seal and keptPayload go through here.
GroupLetterOpened openOwn(ByteView blob, std::uint32_t epoch, ByteView secret, const Persona& persona) {
    GroupEpochSecrets secrets;
    secrets.emplace(epoch, Secret(secret));
    const auto [spki, mldsa] = persona.signingKeys();
    const std::string login = persona.login();
    const GroupLetterResolve resolve = [&](const std::string& who) -> std::optional<GroupLetterKeys> {
        // No keys are given for another login, so a letter that names someone else as sender is
        // not matched with the persona's keys.
        if (who != login) return std::nullopt;
        return GroupLetterKeys{login, spki, mldsa};
    };
    return GroupLetter::open(blob, secrets, resolve);
}

}  // namespace

std::optional<PlainBytes> keptPayload(ByteView group, std::uint32_t epoch, ByteView secret, ByteView messageID,
                                 const Persona& persona, const GroupSealLedger& ledger) {
    const Bytes* kept = ledger.blob(group, epoch, messageID);
    if (!kept) return std::nullopt;
    // The payload is recovered from the sealed letter. Building it again from the text would draw
    // new random padding and need not give the same bytes.
    return openOwn(*kept, epoch, secret, persona).payload;
}

Bytes seal(ByteView group, std::uint32_t epoch, ByteView secret, ByteView payload, std::uint64_t timeMS,
           ByteView messageID, const Persona& persona, GroupSealLedger& ledger) {
    const GroupLetterSign sign = [&persona](ByteView message) { return persona.signatureHalves(message); };
    const Bytes blob = ledger.seal(persona.login(), group, epoch, secret, payload, timeMS, messageID, sign);
    const std::string login = persona.login();
    // The ledger may answer with an earlier letter for this message id. Its payload must then
    // equal the one passed in, so a retry has to bring the bytes from keptPayload and not a newly
    // padded text. The time is not compared.
    const GroupLetterOpened opened = openOwn(blob, epoch, secret, persona);
    const bool same = std::ranges::equal(opened.groupID, group) && opened.epoch == epoch && opened.sender == login &&
                      std::ranges::equal(opened.messageID, messageID) && std::ranges::equal(opened.payload, payload);
    if (!same) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
    return blob;
}

}  // namespace GroupPosting

namespace GroupLetterHeader {

std::optional<std::uint32_t> epoch(ByteView letter) noexcept {
    // The length is tested first, which keeps every fixed index here and below in range.
    if (letter.size() < GroupLetter::minimumLength || letter[0] != 'Z' || letter[1] != 'G' ||
        letter[2] != GroupLetter::version) {
        return std::nullopt;
    }
    // Bytes 3 to 18 hold the group and 19 to 22 the epoch, highest byte first: 00 00 01 02 reads
    // as 258. Widening before the shift keeps a high first byte out of the sign bit of an int.
    return (std::uint32_t{letter[19]} << 24) | (std::uint32_t{letter[20]} << 16) | (std::uint32_t{letter[21]} << 8) |
           std::uint32_t{letter[22]};
}

std::optional<std::string> group(ByteView letter) {
    // Used only as the header test. The optional is checked for presence, so a letter of epoch 0
    // still gives its group.
    if (!epoch(letter)) return std::nullopt;
    return Hex::encode(letter.subspan(3, 16));
}

}  // namespace GroupLetterHeader

std::string groupNoteID(std::string_view first, std::string_view second) {
    // The bars keep the pairs ("ab", "c") and ("a", "bc") apart, which would otherwise hash the
    // same text.
    std::string text = "group-note|";
    text.append(first).append("|").append(second);
    const Bytes digest = WireHash::sha256(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return Hex::encode(digest).substr(0, 32);
}

}  // namespace qel
