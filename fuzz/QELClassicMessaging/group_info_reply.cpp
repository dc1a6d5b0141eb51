// The reader of the server's view of a group on any reply: the input's
// first line is the reply's header, the rest its body. Property: an
// accepted view lists only the states "invited" and "member", one entry per
// login, each the last entry of that login in the body with such a state,
// and its owner is the header's.
#include "../QELWire/FuzzCheck.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Membership/GroupServerInfo.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* end = data + size;
    const std::uint8_t* cut = std::find(data, end, std::uint8_t('\n'));
    qel::Reply reply;
    reply.line.assign(data, cut);
    try {
        reply.fields = qel::StrictJSON::object(reply.line, 32);
    } catch (...) {
        return 0;
    }
    if (cut != end) reply.body = qel::Bytes(cut + 1, end);
    const std::optional<qel::GroupServerInfo> info = qel::GroupInfoReply::read(reply);
    if (!info) return 0;
    const qel::StrictJSONValue* owner = reply.fields.find("owner");
    QEL_FUZZ_CHECK(owner != nullptr && owner->stringValue() != nullptr && *owner->stringValue() == info->owner);
    const qel::GroupJSON body = qel::GroupJSON::parse(reply.body ? qel::ByteView(*reply.body) : qel::ByteView(), 64);
    const qel::GroupJSON* members = body[std::string_view("members")];
    QEL_FUZZ_CHECK(members != nullptr && members->arrayValue() != nullptr);
    std::size_t listed = 0;
    for (const auto& [login, place] : info->members) {
        QEL_FUZZ_CHECK(place.state == "invited" || place.state == "member");
        const qel::GroupJSON* last = nullptr;
        for (const qel::GroupJSON& element : *members->arrayValue()) {
            const qel::GroupJSON* name = element[std::string_view("login")];
            const qel::GroupJSON* state = element[std::string_view("state")];
            if (name == nullptr || name->stringValue() == nullptr || *name->stringValue() != login) continue;
            if (state == nullptr || state->stringValue() == nullptr) continue;
            if (*state->stringValue() == "invited" || *state->stringValue() == "member") last = &element;
        }
        QEL_FUZZ_CHECK(last != nullptr);
        QEL_FUZZ_CHECK(*(*last)[std::string_view("state")]->stringValue() == *place.state);
        const qel::GroupJSON* role = (*last)[std::string_view("role")];
        QEL_FUZZ_CHECK(role != nullptr);
        QEL_FUZZ_CHECK(role->stringValue() ? place.role == *role->stringValue() : !place.role);
        ++listed;
    }
    QEL_FUZZ_CHECK(listed <= members->arrayValue()->size());
    return 0;
}
