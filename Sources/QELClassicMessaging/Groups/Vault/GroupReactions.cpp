/*
 * Keeps one reaction per author on a group record, turns the reactions into counted chips and
 * picks a stable colour for a login. reacting returns a whole new list or none and leaves its
 * input untouched, and chips recounts such a list from nothing. The colour is a checksum of the
 * lower-cased login reduced to a palette index and shares no state with the reactions.
 */
#include "QELClassicMessaging/Groups/Vault/GroupReactions.h"

#include "QELClassicMessaging/Actions/Reactions/ReactionSet.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>

namespace qel {

namespace GroupReactions {

bool takes(std::string_view kind, bool outgoing, bool sent) noexcept {
    if (kind != "text" && kind != "file") return false;
    return !outgoing || sent;
}

std::optional<std::vector<GroupRecordReaction>> reacting(const std::vector<GroupRecordReaction>& reactions,
                                                         std::string_view author, std::vector<std::uint32_t> e,
                                                         std::uint64_t t, std::string_view i, std::uint64_t nowMS) {
    // The first comparison keeps nowMS + aheadMS from wrapping round; where the sum would not fit,
    // no t could exceed it, so the test is skipped. A t exactly at the limit is still taken.
    if (nowMS <= std::numeric_limits<std::uint64_t>::max() - aheadMS && t > nowMS + aheadMS) return std::nullopt;
    const auto kept = std::find_if(reactions.begin(), reactions.end(),
                                   [&](const GroupRecordReaction& r) { return r.author == author; });
    // The same time and letter again does not win, so a repeated delivery changes nothing.
    if (kept != reactions.end()) {
        // std::string compares as unsigned bytes, a proper prefix first.
        const bool wins = kept->t < t || (kept->t == t && std::string_view(kept->i) < i);
        if (!wins) return std::nullopt;
    }
    std::vector<GroupRecordReaction> out;
    for (const GroupRecordReaction& reaction : reactions) {
        if (reaction.author != author) out.push_back(reaction);
    }
    // A withdrawal is stored as an entry with an empty e rather than removed, so that an older
    // letter arriving late still loses to its time.
    out.push_back(GroupRecordReaction{std::string(author), std::move(e), t, std::string(i)});
    return out;
}

std::vector<ClassicReactionChip> chips(const std::vector<GroupRecordReaction>& reactions, std::string_view me) {
    std::vector<const GroupRecordReaction*> sorted;
    for (const GroupRecordReaction& reaction : reactions) sorted.push_back(&reaction);
    // Ordering by time and author makes the chips independent of the order in which letters
    // arrived.
    std::stable_sort(sorted.begin(), sorted.end(), [](const GroupRecordReaction* a, const GroupRecordReaction* b) {
        if (a->t != b->t) return a->t < b->t;
        return a->author < b->author;
    });
    std::vector<ClassicReactionChip> out;
    for (const GroupRecordReaction* reaction : sorted) {
        for (const std::uint32_t scalar : reaction->e) {
            if (!ReactionSet::contains(scalar)) continue;
            auto chip = std::find_if(out.begin(), out.end(), [&](const ClassicReactionChip& c) { return c.code == scalar; });
            if (chip == out.end()) {
                out.push_back(ClassicReactionChip{scalar, 0, false});
                // The iterator is taken again because push_back may have moved the storage.
                chip = out.end() - 1;
            }
            ++chip->count;
            if (reaction->author == me) chip->mine = true;
        }
    }
    return out;
}

}  // namespace GroupReactions

namespace ClassicGroupLook {

std::uint32_t crc32(std::string_view bytes) noexcept {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::uint32_t authorColour(std::string_view login) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(std::string(login));
    // The root locale keeps the lower-casing, and so the colour, the same whatever language the
    // device uses.
    text.toLower(icu::Locale::getRoot());
    std::string lowered;
    text.toUTF8String(lowered);
    return colours[crc32(lowered) % colours.size()];
}

}  // namespace ClassicGroupLook

}  // namespace qel
