#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupPayload.h"
#include "QELClassicMessaging/Groups/Documents/GroupSealLedger.h"
#include "QELLetters/Persona.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The rules of one outgoing group message: the text rule, the text payload
// and the sealing of a letter with its self-check. Pure apart from the
// random padding; any thread.
namespace GroupPosting {

inline constexpr std::size_t maxText = 4000;

// Throws ClassicGroupRefusal "Пустое сообщение" for a text that is empty
// once leading and trailing white space and line breaks are set aside, and
// "Сообщение длиннее 4000 знаков" for more than 4000 scalars as given.
void check(std::string_view text);

// {"k": "text", "text": text}, padded for the login with `pad`.
PlainBytes payload(std::string_view text, std::string_view login, const GroupPayload::Pad& pad);
// The same with the random padding text.
PlainBytes payload(std::string_view text, std::string_view login);

// Seals through the ledger (the same group, epoch and message id give the
// very same bytes again), then opens the letter with the one secret and the
// persona's own keys and checks that it says what was sealed. Errors of
// sealing and opening pass through; a letter that opens to anything else
// throws ClassicMailboxError invalid.
Bytes seal(ByteView group, std::uint32_t epoch, ByteView secret, ByteView payload, std::uint64_t timeMS,
           ByteView messageID, const Persona& persona, GroupSealLedger& ledger);

// The payload of the letter the ledger already holds for this group, epoch
// and message id, opened with the secret and the persona's own keys; none
// when it holds none. Errors of the opening pass through.
std::optional<PlainBytes> keptPayload(ByteView group, std::uint32_t epoch, ByteView secret, ByteView messageID,
                                 const Persona& persona, const GroupSealLedger& ledger);

}  // namespace GroupPosting

// The clear header of a group letter.
namespace GroupLetterHeader {

// The epoch of a letter of at least 55 bytes that opens with "ZG" and
// version 1; none otherwise.
std::optional<std::uint32_t> epoch(ByteView letter) noexcept;
// The group identifier of such a letter as 32 lower-case hex digits.
std::optional<std::string> group(ByteView letter);

}  // namespace GroupLetterHeader

// The identifier of a local note: the first 32 hex digits of SHA-256 of
// "group-note|" + first + "|" + second, so that one event gives one note.
std::string groupNoteID(std::string_view first, std::string_view second);

}  // namespace qel
