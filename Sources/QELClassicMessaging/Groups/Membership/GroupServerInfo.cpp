/*
 * Turns a "group_info" reply into the server's view of a group, or into nothing, and tells passing
 * refusal codes from the others. The reply's own fields are checked first, then the body is parsed
 * and its members are walked one by one. A malformed member loses the whole reply, while a
 * well-formed one in another state is only passed over.
 */
#include "QELClassicMessaging/Groups/Membership/GroupServerInfo.h"

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"

#include <limits>

namespace qel {

bool groupCodeTransient(const std::string& code) noexcept {
    return code == "network" || code == "closed" || code == "busy" || code == "auth";
}

namespace GroupInfoReply {

namespace {

// Works on the number's spelling, so a value such as 1.0 or 1e3 is refused instead of being
// rounded.
std::optional<std::int64_t> epochOf(const StrictJSONValue* value) {
    if (value == nullptr) return std::nullopt;
    const std::string* text = value->numberText();
    if (text == nullptr || !GroupJSON::isIntegerSpelling(*text)) return std::nullopt;
    // Digits only from here: read with an overflow check.
    const bool negative = text->front() == '-';
    std::uint64_t magnitude = 0;
    // The negative range reaches one further: 9223372036854775808 is allowed after "-" and refused
    // without it.
    const std::uint64_t most = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                        : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (std::size_t i = negative ? 1 : 0; i < text->size(); ++i) {
        const auto digit = static_cast<std::uint64_t>((*text)[i] - '0');
        // Tests before multiplying, so the product cannot wrap. At 922337203685477580 a further
        // digit 7 passes for a positive number, and 8 gives none.
        if (magnitude > (most - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // This magnitude does not fit a positive int64_t, so the lowest value is returned directly
    // instead of by negation.
    if (magnitude == most) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::optional<GroupServerInfo> read(const Reply& reply) {
    const StrictJSONValue* owner = reply.fields.find("owner");
    if (owner == nullptr || owner->stringValue() == nullptr) return std::nullopt;
    const std::optional<std::int64_t> epoch = epochOf(reply.fields.find("epoch"));
    if (!epoch) return std::nullopt;
    std::optional<GroupJSON> parsed;
    try {
        const Bytes empty;
        // A reply without a body is parsed as empty bytes and takes the same path as a damaged
        // one.
        parsed.emplace(GroupJSON::parse(reply.body ? ByteView(*reply.body) : ByteView(empty), depthLimit));
    } catch (const GroupJSONError&) {
        return std::nullopt;
    }
    const GroupJSON& body = *parsed;
    if (!body.isObject()) return std::nullopt;
    const GroupJSON* members = body["members"];
    if (members == nullptr || members->arrayValue() == nullptr) return std::nullopt;
    GroupServerInfo info{*owner->stringValue(), *epoch, {}};
    for (const GroupJSON& element : *members->arrayValue()) {
        const GroupJSON::Fields* fields = element.objectFields();
        if (fields == nullptr || fields->empty()) return std::nullopt;
        const GroupJSON* login = element["login"];
        const GroupJSON* role = element["role"];
        const GroupJSON* state = element["state"];
        if (login == nullptr || login->stringValue() == nullptr || role == nullptr || state == nullptr) {
            return std::nullopt;
        }
        const std::string* stateText = state->stringValue();
        // Tested after the field checks, so an entry to be skipped must still be well formed.
        if (stateText == nullptr || (*stateText != "invited" && *stateText != "member")) continue;
        GroupPlace place;
        if (role->stringValue() != nullptr) place.role = *role->stringValue();
        place.state = *stateText;
        info.members.insert_or_assign(*login->stringValue(), std::move(place));
    }
    return info;
}

}  // namespace GroupInfoReply

}  // namespace qel
