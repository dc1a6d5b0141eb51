// The roster readers. Properties: the snapshot reader throws only the
// refusal "format"; a snapshot that reads writes back to a document that
// reads equal; a state that reads from a seat writes back, as a value and
// as its stored text, to a state that reads equal; the rules that only
// touch the kept state, and each leader's offer of the kept members, return
// states that read back equal too.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

using qel::GroupJSON;
using qel::GroupRosterState;

namespace {

void checkStored(const GroupRosterState& state) {
    QEL_FUZZ_CHECK(GroupRosterState::fromJSON(state.json()) == state);
    const std::string text = state.json().text(GroupJSON::vaultForm);
    std::optional<GroupJSON> again;
    try {
        again = GroupJSON::parse(text);
    } catch (const qel::GroupJSONError&) {
    }
    QEL_FUZZ_CHECK(again.has_value());
    QEL_FUZZ_CHECK(GroupRosterState::fromJSON(*again) == state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<GroupJSON> read;
    try {
        read = GroupJSON::parse(qel::ByteView(data, size));
    } catch (const qel::GroupJSONError&) {
        return 0;
    }

    try {
        const qel::GroupRosterSnapshot snapshot = qel::GroupRoster::parse(*read);
        QEL_FUZZ_CHECK(qel::GroupRoster::parse(snapshot.json()) == snapshot);
        QEL_FUZZ_CHECK(qel::GroupRoster::isHex(qel::GroupRoster::charterDigest(snapshot), 64));
    } catch (const qel::GroupRosterRefusal& refusal) {
        QEL_FUZZ_CHECK(refusal.code() == qel::GroupRosterRefusal::Code::format);
    }

    const std::optional<GroupRosterState> state = GroupRosterState::fromJSON(*read);
    if (!state) return 0;
    checkStored(*state);
    for (const auto& [login, record] : state->roster.members) {
        checkStored(qel::GroupRoster::depart(*state, login));
    }
    checkStored(qel::GroupRoster::asking(*state, "00112233445566778899aabbccddeeff"));
    // Each leader offers the kept members again, once plainly and once as an
    // answer to the kept ask: whatever is taken must be storable.
    const GroupJSON offered = state->roster.snapshot().json();
    for (const auto& [login, record] : qel::GroupRoster::leaders(state->roster.members)) {
        for (const std::optional<std::string>& answer : {std::optional<std::string>(), state->charter.ask}) {
            try {
                checkStored(qel::GroupRoster::accept(*state, offered, login, record.fp,
                                                     "0123456789abcdef0123456789abcdef", answer)
                                .state);
            } catch (const qel::GroupRosterRefusal&) {
                // The owner's offer of the kept members is never refused.
                QEL_FUZZ_CHECK(login != state->owner);
            }
        }
    }
    const std::optional<qel::GroupRosterSnapshot> own = qel::GroupRoster::ownSnapshot(*state);
    if (own) QEL_FUZZ_CHECK(qel::GroupRoster::parse(own->json()) == *own);
    return 0;
}
