/*
 * Decides what reactions a message shows, what an own tap changes and whether a peer's letter
 * counts, without touching the store or the network. An own tap goes through the toggle and target
 * checks, then change() computes the new list and time, letter() writes the bytes and
 * checkOutgoing() reads them back. A peer's letter goes through received(), which gives the full
 * list to store or nothing. Both ways end in replacing(), which leaves one entry for the author
 * concerned. Nothing here keeps state between calls, so callers must pass a freshly read record.
 */
#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"

#include "QELChannel/Frames.h"
#include "QELClassicMessaging/Actions/Reactions/ReactionSet.h"
#include "QELWire/UTF8.h"

#include <algorithm>
#include <limits>

namespace qel {

std::string ClassicReactionChip::shown() const { return ReactionSet::shown(code); }

namespace ClassicReactionRules {

namespace {

// Compares as unsigned bytes. Where char is signed, a byte such as 0xD0 would otherwise sort
// before 'a' (0x61).
bool bytesBefore(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// The result refers either into the record or to a shared empty list, so it must not outlive the
// record.
const std::vector<RecordReaction>& reactionsOf(const StoredMessage& record) {
    static const std::vector<RecordReaction> none;
    if (!record.content || !record.content->reactions) return none;
    return *record.content->reactions;
}

bool taken(MessageStatus status) { return status == MessageStatus::sent || status == MessageStatus::delivered; }

}  // namespace

// A received message can take reactions at once; an own one only after the server has it. Callers
// may rely on the content being present when this is true.
bool offers(const StoredMessage& record) {
    if (record.direction == RecordDirection::note || !record.content) return false;
    if (record.content->kind != "text" && record.content->kind != "file") return false;
    return record.direction == RecordDirection::incoming || taken(record.status);
}

std::vector<ClassicReactionChip> chips(const StoredMessage& record, std::string_view peer) {
    std::vector<const RecordReaction*> sorted;
    for (const RecordReaction& r : reactionsOf(record)) sorted.push_back(&r);
    // Example: the peer used Y at time 3 and the user X and Y at time 5. The peer's entry sorts
    // first, so the chips are Y with count 2 and X with count 1, both marked as the user's.
    std::stable_sort(sorted.begin(), sorted.end(), [](const RecordReaction* a, const RecordReaction* b) {
        if (a->t != b->t) return a->t < b->t;
        return bytesBefore(a->author, b->author);
    });
    std::vector<ClassicReactionChip> out;
    for (const RecordReaction* r : sorted) {
        for (std::uint32_t code : r->e) {
            if (!ReactionSet::contains(code)) continue;
            auto chip = std::find_if(out.begin(), out.end(), [&](const ClassicReactionChip& c) { return c.code == code; });
            // insert returns an iterator to the new chip, which the next lines use; the old one
            // may be invalid after the vector grows.
            if (chip == out.end()) chip = out.insert(out.end(), ClassicReactionChip{code, 0, false});
            ++chip->count;
            if (r->author != peer) chip->mine = true;
        }
    }
    return out;
}

std::vector<std::uint32_t> own(const StoredMessage& record, std::string_view peer) {
    for (const RecordReaction& r : reactionsOf(record))
        if (r.author != peer) return r.e;
    return {};
}

// The texts are put in without escaping, so they must hold no quote or backslash; reactLocked
// passes hex digits and a login. Emoji go in as raw UTF-8: U+1F44D becomes the four bytes F0 9F 91
// 8D.
Bytes letter(std::string_view re, std::string_view a, const std::vector<std::uint32_t>& e) {
    Bytes out;
    const auto put = [&](std::string_view text) { out.insert(out.end(), text.begin(), text.end()); };
    put(R"({"k":"react","re":")");
    put(re);
    put(R"(","a":")");
    put(a);
    put(R"(","e":[)");
    for (std::size_t k = 0; k < e.size(); ++k) {
        if (k != 0) put(",");
        put("\"");
        appendUTF8(out, static_cast<char32_t>(e[k]));
        put("\"");
    }
    put(R"(],"q":1})");
    return out;
}

std::vector<RecordReaction> replacing(std::vector<RecordReaction> reactions, std::string_view author,
                                      const ReactionState& state) {
    // Removes every entry of the author, so duplicates left in a record shrink to one.
    std::erase_if(reactions, [&](const RecordReaction& r) { return r.author == author; });
    reactions.push_back(RecordReaction{std::string(author), state.e, state.t, state.i});
    return reactions;
}

void checkToggle(std::optional<std::uint32_t> toggle) {
    // An empty toggle passes, since clearing names no emoji.
    if (toggle && !ReactionSet::contains(*toggle)) throw ClassicReactionRefusal(ClassicReactionCopy::notHere);
}

void checkTarget(ByteView id, const std::optional<StoredMessage>& record) {
    // The order matters: the record is dereferenced only once it is known to exist.
    if (id.size() != 16 || !record || !offers(*record)) throw ClassicReactionRefusal(ClassicReactionCopy::notHere);
}

const RecordReaction* entry(const std::vector<RecordReaction>& reactions, std::string_view login) {
    for (const RecordReaction& r : reactions)
        if (r.author == login) return &r;
    return nullptr;
}

// Without a toggle the new list stays empty. Clearing an own list [X] is therefore a change, while
// clearing when there is no own entry gives nothing.
std::optional<OwnChange> change(const StoredMessage& record, std::string_view ownLogin,
                                std::optional<std::uint32_t> toggle, std::int64_t clockMS) {
    const RecordReaction* mine = entry(reactionsOf(record), ownLogin);
    OwnChange out;
    if (mine) out.before = mine->e;
    if (toggle) out.after = ReactionOrder::toggle(out.before, *toggle);
    if (out.after == out.before) return std::nullopt;
    // The time of the user's previous entry goes in beside the clock, so the new time can be
    // chosen with regard to both.
    out.t = ReactionOrder::signedTime(clock(clockMS), mine ? std::optional<std::uint64_t>(mine->t) : std::nullopt);
    return out;
}

std::string author(const StoredMessage& record, std::string_view ownLogin, std::string_view peer) {
    return std::string(record.direction == RecordDirection::outgoing ? ownLogin : peer);
}

void checkOutgoing(ByteView padded, std::string_view peer, std::string_view ownLogin, std::string_view re,
                   std::string_view a, const std::vector<std::uint32_t>& e) {
    try {
        // The logins are swapped against the sender's view, because here the peer is the reader. A
        // refusal by the reader and a mismatch both fall through to the same throw.
        const ReactionLetter read = ReactionForms::letter(padded, peer, ownLogin);
        if (read.re == re && read.a && *read.a == a && read.e == e && read.dropped.empty()) return;
    } catch (const ReactionRefusal&) {
    }
    throw ClassicReactionRefusal(ClassicReactionCopy::failed);
}

ClassicReactionRefusal sendRefusal(const ChannelError& error) {
    return ClassicReactionRefusal(error.code() == ChannelError::Code::refused ? ClassicReactionCopy::failed
                                                                              : ClassicReactionCopy::serverOffline);
}

std::int64_t quietAt(std::uint64_t t) noexcept {
    // For example, 2^63 becomes 2^63 - 1 instead of turning negative in the cast.
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(t, most));
}

std::uint64_t clock(std::int64_t clockMS) noexcept {
    return clockMS < 0 ? 0 : static_cast<std::uint64_t>(clockMS);
}

std::optional<std::vector<RecordReaction>> received(const std::optional<StoredMessage>& record,
                                                    const ReactionLetter& letter, std::string_view peer,
                                                    std::string_view ownLogin, std::uint64_t v, std::string_view i,
                                                    std::int64_t clockMS) {
    if (!record || !record->content || record->direction == RecordDirection::note) return std::nullopt;
    // The peer cannot have received a message that the server has not taken, so a reaction to one
    // is ignored.
    if (record->direction == RecordDirection::outgoing && !taken(record->status)) return std::nullopt;
    if (!letter.a || *letter.a != author(*record, ownLogin, peer)) return std::nullopt;
    const std::vector<RecordReaction>& reactions = reactionsOf(*record);
    std::optional<ReactionState> current;
    // Only the peer's own entry is compared and replaced; a letter cannot alter the user's
    // reactions.
    if (const RecordReaction* theirs = entry(reactions, peer)) current = ReactionState{theirs->e, theirs->t, theirs->i};
    const ReactionOrder::Received decided = ReactionOrder::receive(current, clock(clockMS), v, i, letter.e);
    if (!decided.applied) return std::nullopt;
    return replacing(reactions, peer, *decided.state);
}

}  // namespace ClassicReactionRules

}  // namespace qel
