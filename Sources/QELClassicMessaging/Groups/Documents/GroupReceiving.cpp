/*
 * Sorts an incoming group letter into one outcome by checking it against the seat, the signed
 * roster, the server's keys and the server's member record. receive goes from cheap checks on the
 * seat to opening the letter; during the opening a resolver looks up the sender's keys and reports
 * trouble by throwing Lookup, which receive turns back into an outcome. Only a letter that opened,
 * names the expected group and sender and comes from a current member has its payload read. The
 * seat readers keep no state and take everything from the JSON they are given.
 */
#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"

#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace qel {

namespace {

constexpr std::string_view memberState = "member";

std::string lowerHex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (std::uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts one leading plus sign and leading zeros, so "7", "+7" and "007" all give epoch 7. A sign
// after the first, an empty key and a number above 4,294,967,295 give none.
std::optional<std::uint32_t> epochKey(std::string_view key) noexcept {
    if (!key.empty() && key.front() == '+') key.remove_prefix(1);
    if (key.empty()) return std::nullopt;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
    return value;
}

// The bytes of hex in either case; none for odd length or another character.
std::optional<Bytes> hexBytes(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            // The bytes decoded so far may be part of an epoch secret, so they are wiped before
            // the early return.
            Secret::wipe(out);
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
}

// Upper-case digits are refused because receive later compares this text with lowerHex output,
// which is lower-case.
bool isGroupID(std::string_view text) noexcept {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool isMemberSeat(const GroupJSON& seat) {
    const GroupJSON* state = seat["state"];
    return state != nullptr && state->stringValue() != nullptr && *state->stringValue() == memberState;
}

// Why the key resolver could not give a sender's keys.
struct Lookup {
    // Thrown by the resolver through GroupLetter::open, so that receive can tell these four cases
    // apart; an empty result from the resolver would merge them.
    enum class Kind { outside, mismatch, unknown, wait };
    Kind kind;
    std::string login;  // outside: the letter's inner sender
};

using Outcome = GroupLetterOutcome;

// Decides what to do when the roster does not vouch for a sender: a member by the server's record
// is parked, since the roster may still catch up, and any other state, or none, is rejected.
// Without a record the answer is wait.
Outcome placeCheck(const GroupReceiving::Place& place, const std::string& sender, std::string reason) {
    const std::optional<GroupPlace> found = place(sender);
    if (!found) return Outcome::of(Outcome::Kind::wait);
    if (found->state == memberState) return Outcome::parkedFor(std::move(reason));
    return Outcome::of(Outcome::Kind::rejected);
}

}  // namespace

namespace GroupReceiving {

bool isSigned(const GroupJSON* seat) noexcept {
    if (seat == nullptr || !seat->isObject()) return false;
    const GroupJSON* features = (*seat)["features"];
    if (features == nullptr) return false;
    // The three shapes are matched differently: a string need only contain the feature name, a
    // list needs an element equal to it, and an object needs only the key, whatever its value.
    if (const std::string* text = features->stringValue()) {
        return text->find(GroupRoster::feature) != std::string::npos;
    }
    if (const GroupJSON::Items* items = features->arrayValue()) {
        return std::any_of(items->begin(), items->end(), [](const GroupJSON& item) {
            return item.stringValue() != nullptr && *item.stringValue() == GroupRoster::feature;
        });
    }
    return (*features)[GroupRoster::feature] != nullptr;
}

// None also comes back for a signed seat whose roster state cannot be read, so none alone does not
// mean that the seat is unsigned.
std::optional<GroupRosterState> state(const GroupJSON* seat) {
    if (!isSigned(seat)) return std::nullopt;
    return GroupRosterState::fromJSON(*seat);
}

GroupEpochSecrets secrets(const GroupJSON& seat) {
    GroupEpochSecrets out;
    const GroupJSON* held = seat["secrets"];
    if (held == nullptr || held->objectFields() == nullptr) return out;
    for (const auto& field : *held->objectFields()) {
        const std::optional<std::uint32_t> epoch = epochKey(field.key);
        const std::string* text = field.value.stringValue();
        if (!epoch || text == nullptr) continue;
        std::optional<Bytes> secret = hexBytes(*text);
        if (!secret) continue;
        // Different spellings of one epoch, such as "7" and "+7", meet here in one entry. The
        // secret's length is not checked at this point; GroupLetter refuses one that is not 32
        // bytes.
        out.insert_or_assign(*epoch, Secret::consume(*secret));
    }
    return out;
}

// On a signed seat the roster supplies the fingerprint and the pin can only withhold it. On an
// unsigned seat the pin is the sole source, and it must be verified, proved or confirmed with no
// change outstanding.
GroupSeatFingerprint seatFingerprint(const GroupJSON* seat, std::string_view login,
                                     const std::optional<GroupPin>& pin) {
    const auto withheld = [](std::string reason) { return GroupSeatFingerprint{std::nullopt, std::move(reason)}; };
    if (isSigned(seat)) {
        const std::optional<GroupRosterState> rosterState = GroupRosterState::fromJSON(*seat);
        if (!rosterState) return withheld("unconfirmed");
        const auto member = rosterState->roster.members.find(std::string(login));
        if (member == rosterState->roster.members.end()) return withheld("unconfirmed");
        const std::string& roster = member->second.fp;
        if (!pin) return {roster, std::nullopt};
        if (pin->verified && pin->fp && !pin->fp->empty() && *pin->fp != roster) {
            const GroupJSON* accepted = (*seat)["accepted"];
            const GroupJSON* entry = accepted != nullptr && accepted->isObject() ? (*accepted)[login] : nullptr;
            // The acceptance is tied to one fingerprint. If the pin holds A and the roster B, an
            // entry of B lets B through, but once the roster moves on to C the same entry no
            // longer helps.
            const bool kept = entry != nullptr && entry->stringValue() != nullptr && *entry->stringValue() == roster;
            if (!kept) return withheld("mismatch");
        }
        if (pin->pending) {
            // A pending fingerprint equal to the roster's settles the change, even with the
            // conflict flag set. A different one withholds. An empty pending text counts only
            // together with a conflict, while a missing one leaves the decision to the flag alone.
            if ((!pin->pending->empty() || pin->conflict) && *pin->pending != roster) return withheld("changed");
        } else if (pin->conflict) {
            return withheld("changed");
        }
        return {roster, std::nullopt};
    }
    if (!pin) return withheld("unconfirmed");
    if ((pin->pending && !pin->pending->empty()) || pin->conflict) return withheld("changed");
    if (pin->verified || pin->proved || pin->confirmed) return {pin->fp, std::nullopt};
    return withheld("unconfirmed");
}

GroupLetterOutcome receive(std::optional<std::string_view> group, std::optional<std::string_view> sender,
                           ByteView blob, const GroupJSON* seat, std::uint64_t nowMS, const Keys& keys,
                           const Place& place) {
    // The order of the checks fixes the answer: a bad group id, a seat that is not a member's or a
    // missing sender gives notOurs before the seat's features or roster are looked at.
    if (!group || !isGroupID(*group)) return Outcome::of(Outcome::Kind::notOurs);
    if (seat == nullptr || !seat->isObject() || !isMemberSeat(*seat) || !sender) {
        return Outcome::of(Outcome::Kind::notOurs);
    }
    if (!isSigned(seat)) return Outcome::of(Outcome::Kind::oldSeat);
    const std::optional<GroupRosterState> rosterState = GroupRosterState::fromJSON(*seat);
    if (!rosterState) return Outcome::of(Outcome::Kind::rejected);
    const std::string from(*sender);

    const GroupRosterMembers& members = rosterState->roster.members;
    // Runs inside GroupLetter::open, after decryption but before the signature is checked, so the
    // login is still only what the letter claims. The roster is asked first; keys is not called
    // for a login outside it.
    const GroupLetterResolve resolve = [&](const std::string& login) -> std::optional<GroupLetterKeys> {
        const auto member = members.find(login);
        if (member == members.end()) throw Lookup{Lookup::Kind::outside, login};
        GroupServerKeys answer = keys(login);
        if (answer.kind == GroupServerKeys::Kind::unknown) throw Lookup{Lookup::Kind::unknown, {}};
        if (answer.kind == GroupServerKeys::Kind::wait || !answer.keys) throw Lookup{Lookup::Kind::wait, {}};
        const std::optional<std::string> fingerprint = answer.keys->fingerprint();
        // Malformed keys have no fingerprint and count as a mismatch, so announced keys reach the
        // signature check only when they hash to the roster's value.
        if (!fingerprint || *fingerprint != member->second.fp) throw Lookup{Lookup::Kind::mismatch, {}};
        return std::move(answer.keys);
    };

    std::optional<GroupLetterOpened> opened;
    try {
        opened = GroupLetter::open(blob, secrets(*seat), resolve);
    } catch (const Lookup& lookup) {
        switch (lookup.kind) {
        case Lookup::Kind::wait: return Outcome::of(Outcome::Kind::wait);
        case Lookup::Kind::unknown: return Outcome::of(Outcome::Kind::rejected);
        case Lookup::Kind::mismatch: return placeCheck(place, from, "mismatch");
        case Lookup::Kind::outside:
            // Parking needs the inner sender to be the one the letter was delivered under. If they
            // differ, a later roster could not make the letter valid, so it is rejected at once.
            if (lookup.login == from) return placeCheck(place, from, "unknown");
            return Outcome::of(Outcome::Kind::rejected);
        }
        return Outcome::of(Outcome::Kind::rejected);
    } catch (const GroupCryptoRefusal&) {
        return Outcome::of(Outcome::Kind::rejected);
    }

    // A valid signature proves who wrote the letter and for which group, not that it was delivered
    // under those names; both must match what the caller was told.
    if (lowerHex(opened->groupID) != *group || opened->sender != from) {
        return Outcome::of(Outcome::Kind::rejected);
    }
    // The roster has vouched by now, but the server must list the sender as a member too. A
    // missing record is a reason to retry, not to refuse.
    const std::optional<GroupPlace> found = place(from);
    if (!found) return Outcome::of(Outcome::Kind::wait);
    if (found->state != memberState) return Outcome::of(Outcome::Kind::rejected);

    // An unreadable payload becomes an empty object here, whose kind is "unknown"; the letter then
    // ends as a shown record with the body {"k": "unknown"} rather than as rejected.
    GroupJSON payload = GroupRecordBody::payload(opened->payload);
    const std::string kind = GroupRecordBody::kind(payload);
    if (kind == "meta") {
        return GroupLetterOutcome{Outcome::Kind::meta, {}, std::nullopt, std::move(payload), std::move(opened)};
    }
    const GroupJSON* quiet = payload["q"];
    const bool asksQuiet = quiet != nullptr && quiet->integerValue() == 1;
    const bool recorded = std::find(GroupRecordBody::recorded.begin(), GroupRecordBody::recorded.end(), kind) !=
                          GroupRecordBody::recorded.end();
    // A "q" of 1 is honoured only for kinds outside the recorded list, so a sender cannot keep a
    // listed kind from being recorded.
    if (asksQuiet && !recorded) return Outcome::of(Outcome::Kind::quiet);
    GroupShownRecord record{lowerHex(opened->messageID), from, GroupRecordBody::body(kind, payload, false),
                            GroupRecordBody::heldTime(opened->timeMS, nowMS)};
    return GroupLetterOutcome{Outcome::Kind::shown, {}, std::move(record), std::nullopt, std::nullopt};
}

}  // namespace GroupReceiving

}  // namespace qel
