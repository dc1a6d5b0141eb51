/*
 * Settles which reaction state an author has on a message, how many authors and waiting reactions
 * are held, and whether a reaction is applied, dropped or left waiting. States compare by time and
 * then by identifier bytes, so of two given states the same one wins on any device. The
 * ReactionOrder functions work out the next state and add enters it in a map the caller owns; the
 * target and wait rules work on lists passed in, and the summary hashes sorted states. No function
 * reads a clock or remembers a call: the time is an argument.
 */
#include "QELClassicMessaging/Actions/Reactions/ReactionOrder.h"

#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <algorithm>
#include <array>
#include <limits>

namespace qel {

namespace {

constexpr std::uint64_t maxTime = std::numeric_limits<std::uint64_t>::max();

// The maximum stays where it is instead of wrapping to 0, which would sort before any other time.
std::uint64_t nextAfter(std::uint64_t t) { return t == maxTime ? maxTime : t + 1; }

// Whether `now` + `ahead` fits, and so a check against it applies.
bool fits(std::uint64_t now, std::uint64_t ahead) { return now <= maxTime - ahead; }

// Byte order of UTF-8 texts, a proper prefix first.
bool bytesBefore(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Plain char may be signed, and a byte such as 0xC3 would then sort before 'a'. The cast
        // gives one order on all platforms.
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

}  // namespace

namespace ReactionOrder {

std::vector<std::uint32_t> toggle(const std::vector<std::uint32_t>& e, std::uint32_t x) {
    std::vector<std::uint32_t> out = e;
    if (std::find(out.begin(), out.end(), x) != out.end()) {
        std::erase(out, x);
        return out;
    }
    // With {1, 2, 3}, toggling 4 drops the 1 and gives {2, 3, 4}; toggling 2 returned {1, 3}
    // above.
    if (out.size() >= 3) out.erase(out.begin());
    out.push_back(x);
    return out;
}

std::uint64_t signedTime(std::uint64_t clockMS, std::optional<std::uint64_t> ownT) {
    if (!ownT) return clockMS;
    constexpr std::uint64_t signingAhead = futureMS - marginMS;
    // The gap is 129600000 - 3600000 = 126000000 ms, or 35 hours. An own state further ahead is
    // not followed, because a time just after it could pass the 36 hours that receive accepts.
    if (fits(clockMS, signingAhead) && clockMS + signingAhead < *ownT) return clockMS;
    // A clock of 1000 with an own time of 5000 gives 5001; with an own time of 400 it gives 1000.
    return std::max(clockMS, nextAfter(*ownT));
}

bool isNewer(std::uint64_t t, std::string_view i, const ReactionState& state) {
    if (t != state.t) return t > state.t;
    // Strict, so the same time and identifier again are not newer and a repeated letter changes
    // nothing. An empty identifier sorts first, so at equal times a letter beats a local frame.
    return bytesBefore(state.i, i);
}

Received receive(const std::optional<ReactionState>& current, std::uint64_t nowMS, std::uint64_t timeMS,
                 std::string_view msgID, const std::vector<std::uint32_t>& e) {
    // When the sum would overflow, no 64-bit time can lie beyond it and the check is skipped. A
    // time exactly 36 hours ahead still passes.
    if (fits(nowMS, futureMS) && nowMS + futureMS < timeMS) return {current, false};
    if (!current || isNewer(timeMS, msgID, *current)) return {ReactionState{e, timeMS, std::string(msgID)}, true};
    return {current, false};
}

Framed frame(const std::optional<ReactionState>& current, std::uint64_t nowMS, const std::vector<std::uint32_t>& e) {
    if (!current) return {ReactionState{e, nowMS, {}}, true};
    // Repeating the same list keeps the old time and identifier. The comparison includes order, so
    // {1, 2} against {2, 1} is a change.
    if (current->e == e) return {*current, false};
    // Going one past the current time lets the frame win even when the clock is behind that state.
    return {ReactionState{e, std::max(nowMS, nextAfter(current->t)), {}}, true};
}

// An author already in the table is overwritten without comparing times, so the caller must first
// have settled that the new state wins.
AuthorOutcome add(std::map<std::string, ReactionState>& states, const std::string& login, ReactionState state) {
    if (auto found = states.find(login); found != states.end()) {
        found->second = std::move(state);
        return {AuthorOutcome::Kind::updated, {}};
    }
    if (states.size() < authorsMax) {
        states.emplace(login, std::move(state));
        return {AuthorOutcome::Kind::added, {}};
    }
    auto victim = states.end();
    for (auto it = states.begin(); it != states.end(); ++it) {
        // Authors who still hold reactions are passed over. Among the cleared ones the lowest time
        // goes, then the lowest identifier, then the lowest login, so the choice depends on the
        // table's contents alone.
        if (!it->second.e.empty()) continue;
        if (victim == states.end()) {
            victim = it;
            continue;
        }
        const ReactionState& a = it->second;
        const ReactionState& b = victim->second;
        const bool before = a.t != b.t                         ? a.t < b.t
                            : a.i != b.i                       ? bytesBefore(a.i, b.i)
                                                               : bytesBefore(it->first, victim->first);
        if (before) victim = it;
    }
    if (victim == states.end()) return {AuthorOutcome::Kind::notAdded, {}};
    // Copied first, because erase destroys the key the iterator points to.
    std::string gone = victim->first;
    states.erase(victim);
    states.emplace(login, std::move(state));
    return {AuthorOutcome::Kind::evicted, std::move(gone)};
}

}  // namespace ReactionOrder

namespace ReactionWaits {

namespace {

// The first entry with the smallest `since` among those `pick` selects.
template <class Pick>
std::optional<Entry> oldest(const std::vector<Entry>& list, Pick pick) {
    // Holds a copy, so the caller can erase the entry from the same list while using it. On equal
    // times the entry earlier in the list stays chosen.
    std::optional<Entry> found;
    for (const Entry& entry : list)
        if (pick(entry) && (!found || entry.since < found->since)) found = entry;
    return found;
}

}  // namespace

Admitted add(const std::vector<Entry>& waits, const Entry& added) {
    std::vector<Entry> all = waits;
    // The new entry counts as admitted before the limits are checked, so it can itself be evicted
    // if it has the smallest time.
    all.push_back(added);
    std::vector<Entry> reactions;
    for (const Entry& entry : all)
        if (entry.kind == "react") reactions.push_back(entry);

    Admitted out;
    const auto evict = [&](const Entry& victim) {
        std::erase(reactions, victim);
        out.evicted.push_back(victim.id);
    };
    const auto fromSender = [&](const Entry& entry) { return entry.from == added.from; };
    const auto count = static_cast<std::size_t>(std::count_if(reactions.begin(), reactions.end(), fromSender));
    if (count > perSender) evict(*oldest(reactions, fromSender));
    // Checked second, since the eviction above may already have brought the total back to 1000.
    if (reactions.size() > perAccount) {
        std::map<std::string, std::size_t> perFrom;
        std::size_t most = 0;
        for (const Entry& entry : reactions) most = std::max(most, ++perFrom[entry.from]);
        // The loss falls on the senders with the most waiting: if two share the top count of 90,
        // the oldest of their 180 entries goes.
        evict(*oldest(reactions, [&](const Entry& entry) { return perFrom[entry.from] == most; }));
    }
    // Walks the full list to keep its order. Entries of other kinds count towards no limit and are
    // left out only if they share an evicted id.
    for (const Entry& entry : all)
        if (std::find(out.evicted.begin(), out.evicted.end(), entry.id) == out.evicted.end())
            out.kept.push_back(entry.id);
    return out;
}

}  // namespace ReactionWaits

namespace ReactionTarget {

bool undelivered(std::string_view status) noexcept {
    return status == "file_offered" || status == "rejected" || status == "busy" || status == "cancelled" ||
           status == "failed";
}

Decision decide(const Chat& chat, const std::vector<Record>& records, const std::vector<Removal>& pending,
                const Reaction& reaction) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const Record& record) { return record.id == reaction.re; });
    const Record* target = found == records.end() ? nullptr : &*found;
    const auto gone = [](const Record& record) {
        return record.kind == "tomb" || record.kind == "note" || record.cleared;
    };
    // A frame is decided at once and has no waiting outcome. Chat flags, pending removals, account
    // and author are not consulted for it.
    if (reaction.path == Path::frame) {
        if (target == nullptr || gone(*target) || undelivered(target->status)) return Decision::drop;
        return Decision::apply;
    }
    if (!chat.exists) return reaction.path == Path::copy ? Decision::wait : Decision::drop;
    if (reaction.path == Path::letter && chat.blocked) return Decision::drop;
    if (reaction.path == Path::group && chat.ended) return Decision::drop;
    // Looked at before the missing-target case, so a reaction to a message already due for removal
    // is dropped instead of waiting. A "delete" counts only when it comes from the author the
    // reaction names.
    for (const Removal& removal : pending) {
        if (removal.re != reaction.re) continue;
        if (removal.kind == "erase") return Decision::drop;
        if (removal.kind == "delete" && reaction.a && removal.from == *reaction.a) return Decision::drop;
    }
    if (target == nullptr) return Decision::wait;
    if (target->account && (!chat.me || *chat.me != *target->account)) return Decision::drop;
    if (gone(*target)) return Decision::drop;
    if (!reaction.a || *reaction.a != target->author) return Decision::drop;
    if (!target->outgoing) return Decision::apply;
    // Here "failed" waits, while a frame on the same record is dropped. "rejected" and "busy" fall
    // through to apply.
    if (target->status == "queued" || target->status == "failed") return Decision::wait;
    if (target->status == "cancelled") return Decision::drop;
    return Decision::apply;
}

std::string_view text(Path path) noexcept {
    switch (path) {
    case Path::letter: return "letter";
    case Path::group: return "group";
    case Path::copy: return "copy";
    case Path::frame: return "frame";
    }
    return {};
}

std::string_view text(Decision decision) noexcept {
    switch (decision) {
    case Decision::apply: return "apply";
    case Decision::drop: return "drop";
    case Decision::wait: return "wait";
    }
    return {};
}

std::string_view text(Chat::Kind kind) noexcept {
    switch (kind) {
    case Chat::Kind::direct: return "direct";
    case Chat::Kind::group: return "group";
    case Chat::Kind::qrip: return "qrip";
    }
    return {};
}

std::optional<Path> path(std::string_view text) noexcept {
    // Searches through text, so the two directions share one spelling. A new enumerator must be
    // added to this list too, or its name is not found.
    for (Path p : {Path::letter, Path::group, Path::copy, Path::frame})
        if (ReactionTarget::text(p) == text) return p;
    return std::nullopt;
}

std::optional<Decision> decision(std::string_view text) noexcept {
    for (Decision d : {Decision::apply, Decision::drop, Decision::wait})
        if (ReactionTarget::text(d) == text) return d;
    return std::nullopt;
}

std::optional<Chat::Kind> chatKind(std::string_view text) noexcept {
    for (Chat::Kind k : {Chat::Kind::direct, Chat::Kind::group, Chat::Kind::qrip})
        if (ReactionTarget::text(k) == text) return k;
    return std::nullopt;
}

}  // namespace ReactionTarget

namespace ReactionSummary {

namespace {

// 16 bytes from 32 lower-case hex digits, or nothing.
std::optional<Bytes> identifier(std::string_view text) {
    if (text.size() != 32) return std::nullopt;
    const bool lower = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (!lower) return std::nullopt;
    return Hex::decode(text, 16);
}

}  // namespace

Bytes prefix() {
    constexpr std::string_view label = "yelto-history-rx-1";
    Bytes out(label.begin(), label.end());
    out.push_back(0);
    return out;
}

std::optional<Made> make(std::vector<Key> keys) {
    // Sorting by login makes the digest independent of the order the keys came in, as long as
    // logins differ.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return bytesBefore(a.login, b.login); });
    Made made{prefix(), {}};
    for (const Key& key : keys) {
        const std::optional<Bytes> i = identifier(key.i);
        // One bad key voids the whole result. The length must fit the single byte written next,
        // hence the limit of 255.
        if (key.login.size() >= 256 || !i) return std::nullopt;
        made.input.push_back(static_cast<std::uint8_t>(key.login.size()));
        made.input.insert(made.input.end(), key.login.begin(), key.login.end());
        // Most significant byte first: 258 gives six zero bytes, then 1 and 2. A key with a 5-byte
        // login takes 1 + 5 + 8 + 16 = 30 bytes.
        for (int shift = 56; shift >= 0; shift -= 8) made.input.push_back(static_cast<std::uint8_t>(key.t >> shift));
        made.input.insert(made.input.end(), i->begin(), i->end());
    }
    // Without keys the input is the bare prefix, and the summary stays empty instead of being a
    // hash of it.
    if (keys.empty()) return made;
    const Bytes digest = WireHash::sha256(made.input);
    made.summary = Hex::encode(ByteView(digest.data(), 8));
    return made;
}

}  // namespace ReactionSummary

}  // namespace qel
