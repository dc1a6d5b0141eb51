// The group vault's readers over any vault text. Properties: a text that is
// not an object is refused with GroupJSONError and nothing else; an edit of
// any seat that changes nothing, and dropping invitations that match no
// key, give back the input bytes; every listed invitation reads again from
// its own item and the list is in key order; offers are 32-byte secrets in
// sender order; a normalised binding reads back to itself; the posting gate
// never throws and only gives a 32-byte secret from the seat's epoch on; the
// key comparison is sorted; key letters taken into invitations keep the
// vault readable.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Groups/Vault/GroupInvitations.h"
#include "QELClassicMessaging/Groups/Vault/GroupKeying.h"
#include "QELClassicMessaging/Groups/Vault/GroupPostGate.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

using qel::Bytes;
using qel::ByteView;
using qel::GroupJSON;

namespace {

bool sameBytes(const Bytes& out, ByteView in) { return std::equal(out.begin(), out.end(), in.begin(), in.end()); }

void checkSeat(const GroupJSON& seat) {
    for (const qel::GroupJSONField& field : seat.fields("offers")) {
        std::uint32_t epoch = 0;
        for (const char c : field.key) epoch = epoch * 10 + static_cast<std::uint32_t>(c & 0x0F);
        const auto offers = qel::GroupVault::offers(seat, epoch);
        for (std::size_t i = 0; i < offers.size(); ++i) {
            QEL_FUZZ_CHECK(offers[i].second.count() == 32);
            if (i > 0) QEL_FUZZ_CHECK(!(offers[i].first < offers[i - 1].first));
        }
    }
    (void)qel::GroupVault::behind(seat);
    (void)qel::GroupVault::leaving(seat);
    (void)qel::GroupVault::isOld(&seat);
    if (const std::optional<GroupJSON> binding = qel::GroupVault::binding(seat["behind"])) {
        const std::optional<GroupJSON> again = qel::GroupVault::binding(&*binding);
        QEL_FUZZ_CHECK(again.has_value() && *again == *binding);
    }

    const auto pins = [](const std::string& login) -> std::optional<qel::GroupPin> {
        qel::GroupPin pin;
        pin.verified = true;
        pin.fp = std::string(64, login.empty() ? '0' : 'a');
        return pin;
    };
    const std::vector<std::string> blocked = qel::GroupPostGate::mismatched(&seat, "someone", pins);
    QEL_FUZZ_CHECK(std::is_sorted(blocked.begin(), blocked.end()));
    for (const bool quiet : {false, true}) {
        const auto result = qel::GroupPostGate::check(&seat, "someone", quiet, pins);
        if (const auto* key = std::get_if<qel::GroupPostKey>(&result)) {
            QEL_FUZZ_CHECK(key->secret.count() == 32);
            const std::optional<std::int64_t> epoch = seat["epoch"]->integerValue();
            QEL_FUZZ_CHECK(epoch.has_value() && static_cast<std::int64_t>(key->epoch) >= *epoch);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView vault(data, size);
    std::optional<GroupJSON> root;
    try {
        root = qel::GroupVault::read(vault);
    } catch (const qel::GroupJSONError&) {
        return 0;
    }
    QEL_FUZZ_CHECK(sameBytes(qel::GroupVault::written(*root, *root, vault), vault));

    std::vector<std::string> groups = {"00000000000000000000000000000000"};
    for (const qel::GroupJSONField& field : root->fields("groups")) groups.push_back(field.key);
    for (const std::string& group : groups) {
        const Bytes none = qel::GroupVault::editSeat(vault, group, [](const GroupJSON&) {
            return std::optional<GroupJSON>();
        });
        QEL_FUZZ_CHECK(sameBytes(none, vault));
        const Bytes same = qel::GroupVault::editSeat(vault, group, [](const GroupJSON& seat) {
            return std::optional<GroupJSON>(seat.copy());
        });
        QEL_FUZZ_CHECK(sameBytes(same, vault));
        const Bytes declined = qel::GroupVault::droppedInvites(vault, group, std::set<std::string>{});
        QEL_FUZZ_CHECK(sameBytes(declined, vault));
        if (const GroupJSON* seat = qel::GroupVault::seat(*root, group)) checkSeat(*seat);
    }

    const std::vector<qel::GroupVault::Invite> invites = qel::GroupVault::invites(*root);
    for (std::size_t i = 0; i < invites.size(); ++i) {
        QEL_FUZZ_CHECK(qel::GroupVault::inviteState(&invites[i].item) == invites[i].state);
        if (i > 0) QEL_FUZZ_CHECK(!(invites[i].key < invites[i - 1].key));
    }
    const auto rows = qel::GroupVault::invitations(*root, [](const std::string& login) { return login.size() % 2 == 0; });
    QEL_FUZZ_CHECK(rows.size() == invites.size());
    for (std::size_t i = 0; i < rows.size(); ++i) QEL_FUZZ_CHECK(rows[i].key == invites[i].key);

    for (const qel::GroupVault::Invite& invite : invites) {
        const std::string* group = invite.item["group"]->stringValue();
        for (const auto& [login, record] : invite.state.roster.members) {
            const qel::GroupKeyedInvitations out = qel::GroupKeying::toInvitations(
                vault, *group, 2, login, std::string(64, '1'), record.fp, true);
            const GroupJSON after = qel::GroupVault::read(out.vault);
            QEL_FUZZ_CHECK(qel::GroupVault::invites(after).size() == invites.size());
            if (!out.taken) QEL_FUZZ_CHECK(sameBytes(out.vault, vault));
        }
    }
    return 0;
}
