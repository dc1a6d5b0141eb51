#pragma once

#include "QELClassicMessaging/Actions/Reactions/ReactionReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// A checked reaction text: one author's elements for one message.
struct ReactionLetter {
    std::optional<std::string> to;          // the copied letter's peer (sent copy only)
    std::string re;                         // the message: 32 hex digits, or a 36-character id (frame)
    std::optional<std::string> a;           // the message's author (absent for a frame)
    std::vector<std::uint32_t> e;           // good elements in order, pairwise different
    std::vector<ReactionScalars> dropped;   // strings set aside, in order, as their scalars
    friend bool operator==(const ReactionLetter&, const ReactionLetter&) = default;
};

// One author's kept reaction state.
struct ReactionKeptState {
    std::string login;
    std::vector<std::uint32_t> e;
    std::uint64_t t = 0;
    std::string i;
    std::vector<ReactionScalars> dropped;
    friend bool operator==(const ReactionKeptState&, const ReactionKeptState&) = default;
};

// The chat a kept state belongs to: direct with a peer, or a group.
struct ReactionStateChat {
    std::optional<std::string> peer;  // set for a direct chat
    static ReactionStateChat direct(std::string peer) { return {std::move(peer)}; }
    static ReactionStateChat group() { return {}; }
};

// The strict readers of the five reaction texts. Each throws ReactionRefusal
// at the first fault; only elements are ever set aside, as dropped, and
// everything else is all or nothing. Stateless and pure.
namespace ReactionForms {

// The most reactions one author keeps on a message, and the most elements any form takes.
inline constexpr std::size_t perAuthor = 3;
// The largest time a kept state may carry (2^53 - 1).
inline constexpr std::uint64_t stateTimeMax = 9007199254740991ULL;
// How far ahead of the reader's clock a kept state may lie (36 hours).
inline constexpr std::uint64_t stateFutureMS = 129600000ULL;

struct Elements {
    std::vector<std::uint32_t> kept;
    std::vector<ReactionScalars> dropped;
};

// A direct reaction letter that `sender` sent to `me`.
ReactionLetter letter(ByteView bytes, std::string_view me, std::string_view sender);
// The reaction inside a group letter.
ReactionLetter group(ByteView bytes);
// A sent copy kept for the account `me`.
ReactionLetter copy(ByteView bytes, std::string_view me);
// A frame, whose "re" is the 36-character identifier.
ReactionLetter frame(ByteView bytes);
// A kept state of `chat` for `me`, read at `nowMS`.
ReactionKeptState state(ByteView bytes, std::string_view me, const ReactionStateChat& chat, std::uint64_t nowMS);
// The elements rule on one value; an absent value counts as not an array.
Elements elements(const ReactionValue* value);

// The login rule: 3 to 20 scalars, a-z first, then a-z, 0-9 or "_".
bool isLogin(std::string_view text) noexcept;

}  // namespace ReactionForms

}  // namespace qel
