#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELWire/Bytes.h"

#include <string>
#include <string_view>

namespace qel::testing {

inline const std::string vaultGroup = "0123456789abcdef0123456789abcdef";
inline const std::string otherGroup = "fedcba9876543210fedcba9876543210";

// A fingerprint or secret of one repeated hex digit.
inline std::string hex64(char digit) { return std::string(64, digit); }

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline GroupJSON json(std::string_view text) { return GroupJSON::parse(text); }

// alice owns, bob is an admin, carol a plain member.
inline GroupRosterSnapshot threeMembers(std::int64_t oseq = 1, std::int64_t seq = 1) {
    return GroupRosterSnapshot{oseq, seq,
                               {{"alice", {"owner", hex64('a')}},
                                {"bob", {"admin", hex64('b')}},
                                {"carol", {"member", hex64('c')}}}};
}

// The state a member starts from a roster signed by `by`.
inline GroupRosterState startedState(const GroupRosterSnapshot& snapshot = threeMembers(),
                                     const std::string& by = "alice", const std::string& group = vaultGroup) {
    return GroupRoster::start(group, snapshot.json(), by, snapshot.members.at(by).fp);
}

// A signed member seat holding the state, with a kept secret for epoch 1.
inline GroupJSON signedSeat(const GroupRosterState& state = startedState()) {
    GroupJSON seat = json(R"({"title":"Друзья","epoch":1,"secrets":{"1":")" + hex64('1') +
                          R"("},"state":"member","features":["group-roster-1"]})");
    const GroupJSON stored = state.json();
    for (const GroupJSONField& field : *stored.objectFields()) {
        seat = std::move(seat).setting(field.key, field.value.copy());
    }
    return seat;
}

}  // namespace qel::testing
