#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELClassicMessaging/Actions/Reactions/ReactionForms.h"
#include "QELClassicMessaging/Actions/Reactions/ReactionOrder.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

class ChannelError;

// One chip under a bubble: an emoji, how many authors use it, and whether
// one of them is the user (any author other than the peer).
struct ClassicReactionChip {
    std::uint32_t code = 0;
    int count = 0;
    bool mine = false;
    // The emoji as shown: with U+FE0F when it is text-default; empty for a
    // value that is not a Unicode scalar.
    std::string shown() const;
    friend bool operator==(const ClassicReactionChip&, const ClassicReactionChip&) = default;
};

// A refusal of a reaction, with the text to show unchanged.
class ClassicReactionRefusal : public std::exception {
public:
    explicit ClassicReactionRefusal(std::string message) : message_(std::move(message)) {}
    explicit ClassicReactionRefusal(std::string_view message) : message_(message) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    friend bool operator==(const ClassicReactionRefusal& a, const ClassicReactionRefusal& b) {
        return a.message_ == b.message_;
    }

private:
    std::string message_;
};

namespace ClassicReactionCopy {

// The mailbox stopped, the connection ended, the session is gone or the server could not be reached.
inline constexpr std::string_view serverOffline = "Нет связи с сервером — повторите, когда появится";
// The emoji is not in the set, or the message takes no reactions.
inline constexpr std::string_view notHere = "На это сообщение реакцию поставить нельзя";
// The peer has not announced reaction letters.
inline constexpr std::string_view oldPeer = "Собеседник на версии QEL без реакций";
// The server refused the letter, the letter failed its own check, or the
// change could not be stored; also the fallback for an error without a text.
inline constexpr std::string_view failed = "Реакция не отправлена";
inline constexpr std::string_view item = "Реакция";
inline constexpr std::string_view clear = "Убрать мои реакции";
// Added to a chip's spoken label when the user's own reaction is counted.
inline constexpr std::string_view mine = "ваша";

}  // namespace ClassicReactionCopy

// The pure rules of reactions on direct messages: what the screens show and
// what the mailbox's reaction operations decide. Callable from any thread.
namespace ClassicReactionRules {

// How often a reaction change is written compare-and-set before it gives up.
inline constexpr int storeTries = 3;

// Whether the message menu offers reactions: a text or file record, received,
// or sent and taken by the server.
bool offers(const StoredMessage& record);

// The chips under a bubble, in the order their emoji were first used
// (oldest change first, equal times by author); codes outside the set are skipped.
std::vector<ClassicReactionChip> chips(const StoredMessage& record, std::string_view peer);

// The user's own list: that of the first entry not by the peer.
std::vector<std::uint32_t> own(const StoredMessage& record, std::string_view peer);

// The reaction letter before padding, byte for byte:
// {"k":"react","re":"<re>","a":"<a>","e":["<e1>",...],"q":1}
Bytes letter(std::string_view re, std::string_view a, const std::vector<std::uint32_t>& e);

// The list without any entry of `author`, with the author's new entry last.
std::vector<RecordReaction> replacing(std::vector<RecordReaction> reactions, std::string_view author,
                                      const ReactionState& state);

// ---- What the reaction operation checks and computes, in its order.

// A toggle outside the emoji set: notHere.
void checkToggle(std::optional<std::uint32_t> toggle);
// An identifier that is not 16 bytes, a missing record, or one `offers`
// refuses: notHere.
void checkTarget(ByteView id, const std::optional<StoredMessage>& record);

// The first entry written by `login`, if any.
const RecordReaction* entry(const std::vector<RecordReaction>& reactions, std::string_view login);

// An own tap: the list before and after, and the time to sign the new state
// with. Nothing when the list stays as it is (nothing is sent or stored).
struct OwnChange {
    std::vector<std::uint32_t> before;
    std::vector<std::uint32_t> after;
    std::uint64_t t = 0;
    friend bool operator==(const OwnChange&, const OwnChange&) = default;
};
std::optional<OwnChange> change(const StoredMessage& record, std::string_view ownLogin,
                                std::optional<std::uint32_t> toggle, std::int64_t clockMS);

// The "a" of a letter about `record`: the own login for an outgoing record,
// the peer's for an incoming one.
std::string author(const StoredMessage& record, std::string_view ownLogin, std::string_view peer);

// Reads the padded letter as the peer will (the peer reading, the user
// sending) and refuses with `failed` unless it gives back the written `re`,
// `a` and `e` in order with nothing dropped.
void checkOutgoing(ByteView padded, std::string_view peer, std::string_view ownLogin, std::string_view re,
                   std::string_view a, const std::vector<std::uint32_t>& e);

// The refusal of a failed "send": `failed` for a server refusal, `serverOffline` otherwise.
ClassicReactionRefusal sendRefusal(const ChannelError& error);

// The time a quiet letter is marked at: `t` capped at the largest signed value.
std::int64_t quietAt(std::uint64_t t) noexcept;

// A clock reading as the rules take it: negative counts as 0.
std::uint64_t clock(std::int64_t clockMS) noexcept;

// A peer's letter against the record it names, read afresh: the list to
// write, or nothing when the letter changes nothing (missing, empty, note or
// unsent record, "a" not the record's author, too far ahead, not newer).
std::optional<std::vector<RecordReaction>> received(const std::optional<StoredMessage>& record,
                                                    const ReactionLetter& letter, std::string_view peer,
                                                    std::string_view ownLogin, std::uint64_t v, std::string_view i,
                                                    std::int64_t clockMS);

}  // namespace ClassicReactionRules

}  // namespace qel
