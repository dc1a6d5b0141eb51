#pragma once

#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// One author's reaction on a group record: the scalars in the author's
// order (empty once withdrawn), its time in milliseconds and the letter that
// carried it.
struct GroupRecordReaction {
    std::string author;
    std::vector<std::uint32_t> e;
    std::uint64_t t = 0;
    std::string i;

    friend bool operator==(const GroupRecordReaction&, const GroupRecordReaction&) = default;
};

// The reaction rules of a group record, over the fields of the record they
// read. Each author holds at most one reaction; the latest by time, then by
// letter identifier, wins.
namespace GroupReactions {

// Reactions more than this far ahead of the present are refused.
inline constexpr std::uint64_t aheadMS = 129'600'000;

// Whether a record takes reactions: a text or file, received or sent.
bool takes(std::string_view kind, bool outgoing, bool sent) noexcept;
// The record's reactions with the author's new one last; none when it is
// too far ahead or loses against the author's kept one.
std::optional<std::vector<GroupRecordReaction>> reacting(const std::vector<GroupRecordReaction>& reactions,
                                                         std::string_view author, std::vector<std::uint32_t> e,
                                                         std::uint64_t t, std::string_view i, std::uint64_t nowMS);
// One chip per allowed scalar, in the order first used (by time, then
// author), with its count and whether `me` used it.
std::vector<ClassicReactionChip> chips(const std::vector<GroupRecordReaction>& reactions, std::string_view me);

}  // namespace GroupReactions

// The stable colour of an author's name on the group screen.
namespace ClassicGroupLook {

inline constexpr std::array<std::uint32_t, 8> colours = {0xFF8A80, 0xFFB86B, 0xF5D76E, 0x8FE388,
                                                         0x5FD4C4, 0x7FB8FF, 0xC39BFF, 0xFF8CCF};

// CRC-32 as zlib computes it (reflected 0xEDB88320, initial and final
// complement); 0 for no bytes.
std::uint32_t crc32(std::string_view bytes) noexcept;
// The palette entry at the CRC of the lower-cased login, modulo 8.
std::uint32_t authorColour(std::string_view login);

}  // namespace ClassicGroupLook

}  // namespace qel
