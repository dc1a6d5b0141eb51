/*
 * Turns a server event into one typed case, using its name, its header fields and, for system
 * letters, the JSON in the body. The work happens in the constructor, so an object exists only for
 * an event that passed the checks. A letter needs a valid "seq" and a "kind" before the code
 * branches on the kind. Unfamiliar kinds become Retained with a label, whereas a malformed direct
 * letter throws.
 */
#include "QELClassicMessaging/Receiving/ClassicEnvelope.h"

#include "QELAccountHello/StrictJSON.h"
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Receiving/ClassicRetainedCopy.h"
#include "QELWire/Binary.h"

#include <charconv>

namespace qel {

namespace {

[[noreturn]] void invalid() { throw ClassicMailboxError(ClassicMailboxError::Code::invalid); }

// Null stands both for an absent member and for one that is not a string, so callers treat the two
// alike.
const std::string* stringMember(const StrictJSONObject& object, std::string_view key) {
    const StrictJSONValue* value = object.find(key);
    return value == nullptr ? nullptr : value->stringValue();
}

std::optional<std::string> optionalString(const StrictJSONObject& object, std::string_view key) {
    const std::string* text = stringMember(object, key);
    return text == nullptr ? std::nullopt : std::optional<std::string>(*text);
}

// A number member spelled "-"? digits that fits 64 bits.
std::optional<std::int64_t> integerMember(const StrictJSONObject& object, std::string_view key) {
    const StrictJSONValue* value = object.find(key);
    const std::string* text = value == nullptr ? nullptr : value->numberText();
    if (text == nullptr || !GroupJSON::isIntegerSpelling(*text)) return std::nullopt;
    std::int64_t n = 0;
    // A number beyond 64 bits, such as 9223372036854775808, sets ec, and the end check demands
    // that the whole text was used. Either way the member reads as absent and does not make the
    // letter invalid.
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return n;
}

// A login that the login rule leaves as it is; the rule's own error passes on.
std::string normalLogin(const std::string& text) {
    // A login that normalizing would change is refused and not replaced, so the text stored in the
    // case is already the normalized form.
    if (AccountLogin::normalize(text) != text) invalid();
    return text;
}

// With these two values a letter never becomes a channel or group event, even if its other members
// fit; it falls through to a Retained label.
bool usableForFeatures(const std::string* what) { return what != nullptr && *what != "released" && *what != "held-failed"; }

// Tries the channel event first, then the group event, then the delivery report, and labels
// whatever is left. The order matters: "delivered" with a "name" and no "group" is a channel
// event. An incomplete group event falls through to a label, but an incomplete delivery report
// throws.
ClassicEnvelope::Case systemLetter(std::int64_t sequence, ByteView body) {
    const StrictJSONObject object = StrictJSON::object(body, ClassicEnvelope::systemDepth);
    if (object.empty()) {
        return ClassicEnvelope::Retained{sequence, std::string(ClassicRetainedCopy::system(std::nullopt, false))};
    }
    const std::string* what = stringMember(object, "what");
    const StrictJSONValue* group = object.find("group");
    const std::string* name = stringMember(object, "name");
    // The test is for the member's absence, so a "group" of the wrong type still rules out a
    // channel event.
    if (group == nullptr && name != nullptr && usableForFeatures(what)) {
        return ClassicEnvelope::Channel{sequence, ChannelEvent{*name, *what, integerMember(object, "seq")}};
    }
    const std::string* groupID = group == nullptr ? nullptr : group->stringValue();
    const std::string* who = stringMember(object, "who");
    if (groupID != nullptr && ClassicEnvelope::isGroupID(*groupID) && usableForFeatures(what) && who != nullptr) {
        return ClassicEnvelope::GroupEvent{
            sequence, GroupEventLetter{*groupID, *what, *who, optionalString(object, "by"),
                                       integerMember(object, "epoch"), optionalString(object, "role")}};
    }
    if (what != nullptr && *what == "delivered") {
        const std::string* to = stringMember(object, "to");
        if (to == nullptr) invalid();
        std::string recipient = normalLogin(*to);
        const std::string* id = stringMember(object, "id");
        if (id == nullptr) invalid();
        Bytes identifier = Hex::decode(*id, 16);
        return ClassicEnvelope::Delivered{sequence, std::move(recipient), std::move(identifier)};
    }
    const std::optional<std::string> whatText = what == nullptr ? std::nullopt : std::optional<std::string>(*what);
    // The flag reports only that a "group" member exists, so a malformed identifier still gets the
    // group label.
    return ClassicEnvelope::Retained{sequence, std::string(ClassicRetainedCopy::system(whatText, group != nullptr))};
}

ClassicEnvelope::Case read(const ServerEvent& event) {
    if (event.name != "letter") return ClassicEnvelope::Other{};
    const std::optional<std::int64_t> sequence = ClassicEnvelope::sequence(event);
    if (!sequence) invalid();
    const std::string* kind = stringMember(event.fields, "kind");
    if (kind == nullptr) invalid();
    const std::int64_t seq = *sequence;
    if (*kind == "direct") {
        const std::string* from = stringMember(event.fields, "from");
        if (from == nullptr) invalid();
        std::string sender = normalLogin(*from);
        // Bodies of 1 and 65536 bytes pass; a missing or empty one, or one of 65537 bytes, throws
        // before any attempt to open it.
        if (!event.body || event.body->empty() || event.body->size() > ClassicEnvelope::maxBody) invalid();
        return ClassicEnvelope::Direct{seq, std::move(sender), *event.body};
    }
    if (*kind == "system") {
        const std::string* from = stringMember(event.fields, "from");
        // "from" must be present and empty. A letter that names a sender is therefore never read
        // as a system letter, and neither is one that omits the member.
        if (from == nullptr || !from->empty() || !event.body) invalid();
        return systemLetter(seq, *event.body);
    }
    if (*kind == "group") {
        const std::string* group = stringMember(event.fields, "group");
        if (group == nullptr || !ClassicEnvelope::isGroupID(*group)) {
            return ClassicEnvelope::Retained{seq, std::string(ClassicRetainedCopy::event("group"))};
        }
        // Unlike a direct letter, a group letter may lack a body and then carries empty bytes. Its
        // "from" is passed on without the login check.
        Bytes body = event.body.value_or(Bytes{});
        if (body.size() > ClassicEnvelope::maxBody) invalid();
        return ClassicEnvelope::Group{seq, *group, optionalString(event.fields, "from"), std::move(body)};
    }
    return ClassicEnvelope::Retained{seq, std::string(ClassicRetainedCopy::event(*kind))};
}

}  // namespace

ClassicEnvelope::ClassicEnvelope(const ServerEvent& event) : value_(read(event)) {}

// The lambda expects a sequence member in every case but Other, so a new case without one will not
// compile until it is handled here.
std::optional<std::int64_t> ClassicEnvelope::sequence() const noexcept {
    return std::visit(
        [](const auto& c) -> std::optional<std::int64_t> {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Other>) {
                return std::nullopt;
            } else {
                return c.sequence;
            }
        },
        value_);
}

std::optional<std::int64_t> ClassicEnvelope::sequence(const ServerEvent& event) {
    const StrictJSONValue* seq = event.fields.find("seq");
    if (seq == nullptr) return std::nullopt;
    // Zero is a well-formed integer but not a sequence, so it yields nothing, which read() then
    // reports as invalid.
    const std::optional<std::int64_t> n = wireInteger(*seq);
    if (!n || *n < 1) return std::nullopt;
    return n;
}

bool ClassicEnvelope::isGroupID(std::string_view text) noexcept {
    if (text.size() != 32) return false;
    for (const char c : text) {
        // Capital A to F are refused, which leaves one spelling for each identifier, so plain
        // string comparison is enough.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace qel
