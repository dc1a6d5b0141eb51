#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// One author's current reactions on one message. The newest state of an
// author replaces the older one as a whole; an empty list records that the
// author cleared their reactions at `t`.
struct ReactionState {
    std::vector<std::uint32_t> e;  // in the order they were added, at most three
    std::uint64_t t = 0;           // milliseconds since 1970
    std::string i;                 // the carrying letter's 32 hex digits; empty for a local frame
    friend bool operator==(const ReactionState&, const ReactionState&) = default;
};

// The rules by which every device picks the same state of an author,
// whatever order states arrive in: last writer wins by time, then by letter
// identifier. Pure functions.
namespace ReactionOrder {

// A received state further ahead of the receiver's clock is not applied (36 hours).
inline constexpr std::uint64_t futureMS = 129600000ULL;
// How much earlier than that an own state is re-signed at the clock (1 hour).
inline constexpr std::uint64_t marginMS = 3600000ULL;
// The most authors whose states one message keeps.
inline constexpr std::size_t authorsMax = 256;

// The result of entering an author's state into a message's table.
struct AuthorOutcome {
    enum class Kind { evicted, added, updated, notAdded };
    Kind kind = Kind::notAdded;
    std::string evicted;  // the removed author, for `evicted`
    friend bool operator==(const AuthorOutcome&, const AuthorOutcome&) = default;
};

// The user taps `x` on a message whose own list is `e`: a present reaction
// goes, a new one is appended, pushing out the oldest when three are there.
std::vector<std::uint32_t> toggle(const std::vector<std::uint32_t>& e, std::uint32_t x);

// The time an own new state is signed with, given the author's current
// state's time `ownT`: always after it, unless that state lies more than 35
// hours ahead of the clock.
std::uint64_t signedTime(std::uint64_t clockMS, std::optional<std::uint64_t> ownT);

// Whether (t, i) wins over `state`.
bool isNewer(std::uint64_t t, std::string_view i, const ReactionState& state);

struct Received {
    std::optional<ReactionState> state;
    bool applied = false;
    friend bool operator==(const Received&, const Received&) = default;
};
// A received state `e` at `timeMS`, carried by the letter `msgID`.
Received receive(const std::optional<ReactionState>& current, std::uint64_t nowMS, std::uint64_t timeMS,
                 std::string_view msgID, const std::vector<std::uint32_t>& e);

struct Framed {
    ReactionState state;
    bool changed = false;
    friend bool operator==(const Framed&, const Framed&) = default;
};
// A state made from a local frame, which carries no letter identifier.
Framed frame(const std::optional<ReactionState>& current, std::uint64_t nowMS, const std::vector<std::uint32_t>& e);

// Enters one author's state into a message's table of authors; a full
// table makes room only by evicting an author who cleared their reactions.
AuthorOutcome add(std::map<std::string, ReactionState>& states, const std::string& login, ReactionState state);

}  // namespace ReactionOrder

// How many reactions may wait for their message to arrive.
namespace ReactionWaits {

inline constexpr std::size_t perSender = 100;
inline constexpr std::size_t perAccount = 1000;

struct Entry {
    std::string id;
    std::string kind;  // reactions: "react"
    std::string from;
    std::uint64_t since = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Admitted {
    std::vector<std::string> kept;
    std::vector<std::string> evicted;  // at most two; may hold the new entry
    friend bool operator==(const Admitted&, const Admitted&) = default;
};
Admitted add(const std::vector<Entry>& waits, const Entry& added);

}  // namespace ReactionWaits

// Whether a reaction is applied, dropped or kept waiting.
namespace ReactionTarget {

enum class Path { letter, group, copy, frame };
enum class Decision { apply, drop, wait };

struct Chat {
    enum class Kind { direct, group, qrip };
    Kind kind = Kind::direct;
    std::optional<std::string> me;
    bool exists = false;
    bool blocked = false;
    bool ended = false;
};

struct Record {
    std::string id;
    std::string author;
    bool outgoing = false;
    std::string status;  // "queued", "sent", "failed", "cancelled" ...
    std::string kind;    // "text", "file", "tomb", "note" ...
    bool cleared = false;
    std::optional<std::string> account;
};

struct Removal {
    std::string kind;  // "erase" or "delete"
    std::string from;
    std::string re;
};

struct Reaction {
    Path path = Path::letter;
    std::string re;
    std::optional<std::string> a;
};

// Statuses of a record that never reached its peer.
bool undelivered(std::string_view status) noexcept;

Decision decide(const Chat& chat, const std::vector<Record>& records, const std::vector<Removal>& pending,
                const Reaction& reaction);

std::string_view text(Path path) noexcept;
std::string_view text(Decision decision) noexcept;
std::string_view text(Chat::Kind kind) noexcept;
std::optional<Path> path(std::string_view text) noexcept;
std::optional<Decision> decision(std::string_view text) noexcept;
std::optional<Chat::Kind> chatKind(std::string_view text) noexcept;

}  // namespace ReactionTarget

// A short digest over a set of author states.
namespace ReactionSummary {

struct Key {
    std::string login;
    std::uint64_t t = 0;
    std::string i;  // 32 lower-case hex digits
};

// The label "yelto-history-rx-1" and one zero byte.
Bytes prefix();

struct Made {
    Bytes input;
    std::string summary;  // 16 hex digits; empty for no keys
    friend bool operator==(const Made&, const Made&) = default;
};
// Nothing when a login is 256 bytes or longer or an `i` is not 16 bytes of lower-case hex.
std::optional<Made> make(std::vector<Key> keys);

}  // namespace ReactionSummary

}  // namespace qel
