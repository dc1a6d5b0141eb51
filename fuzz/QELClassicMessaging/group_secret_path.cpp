// A group secret letter's payload taken over a fixed vault, as the member's
// side takes invitations and key letters. Properties: reading never throws;
// a letter that is not stored leaves the vault bytes exactly as they were;
// a stored one leaves a vault that reads as an object and takes the same
// letter again without throwing; the rule gives the same result twice.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"
#include "QELClassicMessaging/Groups/Membership/GroupSecretLetter.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

using qel::Bytes;
using qel::ByteView;
using qel::GroupJSON;
namespace Path = qel::GroupSecretPath;

namespace {

const std::string group = std::string(30, 'a') + "01";
const std::string fpAlice(64, 'a');
const std::string fpBob(64, 'b');

// Alice's signed seat: alice owns the group, bob is an admin; carol is
// blocked.
const Bytes& vault() {
    static const Bytes bytes = [] {
        qel::GroupRosterState state;
        state.owner = "alice";
        state.ownerFP = fpAlice;
        state.charter = {1, "owner", std::nullopt, std::nullopt};
        qel::GroupRosterSnapshot snapshot{1, 1, {{"alice", {"owner", fpAlice}}, {"bob", {"admin", fpBob}}}};
        state.roster = {1, 1, snapshot.members, "alice", qel::GroupRoster::digest(group, snapshot, "alice")};
        GroupJSON seat = state.json()
                             .setting("state", GroupJSON::string("member"))
                             .setting("title", GroupJSON::string("Проект"))
                             .setting("epoch", GroupJSON::integer(1))
                             .setting("features", GroupJSON::string("group-roster-1"))
                             .setting("secrets", GroupJSON::parse(R"({"1":")" + std::string(64, '1') + R"("})"));
        GroupJSON::Fields groups;
        groups.push_back({group, std::move(seat)});
        GroupJSON::Fields top;
        top.push_back({"groups", GroupJSON::object(std::move(groups))});
        top.push_back({"blocks", GroupJSON::parse(R"(["carol"])")});
        return GroupJSON::object(std::move(top)).textData(GroupJSON::vaultForm);
    }();
    return bytes;
}

bool sameBytes(const Bytes& out, ByteView in) { return std::equal(out.begin(), out.end(), in.begin(), in.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A choice byte, the server's epoch (8 bytes, big-endian, the whole
    // signed range), then the payload.
    if (size < 9) return 0;
    const std::uint8_t choice = data[0];
    std::uint64_t epochBits = 0;
    for (std::size_t i = 1; i <= 8; ++i) epochBits = (epochBits << 8) | data[i];
    const auto serverEpoch = static_cast<std::int64_t>(epochBits);
    const ByteView payload(data + 9, size - 9);
    const std::optional<qel::GroupSecretLetter> letter = qel::GroupSecretLetter::read(payload);
    if (!letter) return 0;
    static const char* const senders[] = {"bob", "carol", "dave", "alice"};
    Path::Parties parties{senders[choice & 3], (choice & 4) ? fpAlice : fpBob, "alice", fpAlice, 1'700'000'000};
    std::map<std::string, std::string> members{{"alice", "member"}, {"bob", "member"}};
    if (choice & 0x80) members.erase("alice");

    const Bytes& before = vault();
    const std::optional<Path::Outcome> settled = Path::early(before, *letter, parties);
    if (settled) {
        QEL_FUZZ_CHECK(!settled->stored);
        QEL_FUZZ_CHECK(sameBytes(settled->vault, before));
        return 0;
    }
    Path::Outcome outcome;
    try {
        outcome = Path::apply(before, *letter, parties, members, serverEpoch);
    } catch (const qel::GroupJSONError&) {
        return 0;  // the vault's size limit
    }
    if (!outcome.stored) {
        QEL_FUZZ_CHECK(sameBytes(outcome.vault, before));
        return 0;
    }
    const Path::Outcome again = Path::apply(before, *letter, parties, members, serverEpoch);
    QEL_FUZZ_CHECK(again.stored && again.vault == outcome.vault && again.notice == outcome.notice);
    (void)qel::GroupVault::read(outcome.vault);
    (void)Path::apply(outcome.vault, *letter, parties, members, serverEpoch);
    return 0;
}
