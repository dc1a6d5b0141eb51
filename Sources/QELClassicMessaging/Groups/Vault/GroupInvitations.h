#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// One row of the invitation list on the groups screen.
struct ClassicGroupInvitation {
    std::string key;
    std::string group;
    std::string title;
    std::string by;
    std::string owner;
    std::string ownerFP;
    std::string byFP;     // the inviter's fingerprint in the roster; empty when not listed
    bool foreign = false; // a tomb of the group records another owner
    bool vouched = false; // the inviter is a contact whose keys the user vouched for

    friend bool operator==(const ClassicGroupInvitation&, const ClassicGroupInvitation&) = default;
};

namespace GroupVault {

// A pending invitation read back from the vault.
struct Invite {
    std::string key;
    GroupJSON item;
    GroupRosterState state;

    Invite copy() const { return Invite{key, item.copy(), state}; }
};

using LoginTest = std::function<bool(const std::string& login)>;

// The roster state an invitation item starts, or none when it is malformed.
std::optional<GroupRosterState> inviteState(const GroupJSON* item);
// Every readable invitation, in ascending key order.
std::vector<Invite> invites(const GroupJSON& root);
// The readable invitations of one group; `owner` matches the owner's login
// or fingerprint, `by` the inviter.
std::vector<Invite> invites(const GroupJSON& root, std::string_view group,
                            const std::optional<std::string>& owner, const std::optional<std::string>& by);
// The rows of the invitation list; `vouched` is asked for non-empty inviters.
std::vector<ClassicGroupInvitation> invitations(const GroupJSON& root, const LoginTest& vouched);
// The vault with a seat made from the invitation and no invitation of the
// group left. Throws what reading throws.
Bytes joined(ByteView vault, std::string_view group, const Invite& invite, std::string_view me, std::int64_t now);
// The vault without the named invitations of the group (every one when
// `keys` is none). Throws what reading throws.
Bytes droppedInvites(ByteView vault, std::string_view group, const std::optional<std::set<std::string>>& keys);
// Whether a tomb records another owner than this one.
bool tombForeign(const GroupJSON* tomb, std::string_view owner, std::string_view ownerFP);
// Whether a tomb lets an invitation with this roster in.
bool tombAllows(const GroupJSON* tomb, std::string_view owner, std::string_view ownerFP,
                const GroupRosterSnapshot& snapshot, const std::optional<std::string>& by);

}  // namespace GroupVault

// An invitation removed to make room.
struct GroupInviteGone {
    std::string by;
    std::string title;

    friend bool operator==(const GroupInviteGone&, const GroupInviteGone&) = default;
};

// Whether an invitation was admitted.
struct GroupInviteVerdict {
    enum class Kind { kept, refused, crowdedBy, crowded };
    Kind kind = Kind::refused;
    std::optional<GroupInviteGone> evicted;  // kept only

    static GroupInviteVerdict of(Kind kind) { return {kind, std::nullopt}; }
    static GroupInviteVerdict kept(std::optional<GroupInviteGone> evicted) {
        return {Kind::kept, std::move(evicted)};
    }

    friend bool operator==(const GroupInviteVerdict&, const GroupInviteVerdict&) = default;
};

// Admitting a "group-invite" letter into the vault's pending invitations,
// within the limits of GroupVault.
namespace GroupInviting {

struct Room {
    std::optional<std::string> crowded;  // "by" or "invites"
    std::optional<std::string> evict;    // the key to give way

    friend bool operator==(const Room&, const Room&) = default;
};

std::string key(std::string_view group, const GroupRosterState& state, std::string_view by);
GroupJSON item(std::string_view group, const GroupRosterState& state, std::string_view by, std::string_view title,
               std::int64_t epoch, std::string_view secret, const GroupRosterSnapshot& snapshot);
// The bytes to store and the verdict; refusals come with the input bytes.
// Throws what reading the vault throws.
std::pair<Bytes, GroupInviteVerdict> invited(ByteView vault, std::string_view group, std::string_view key,
                                             const GroupJSON& item, const GroupRosterState& state,
                                             const GroupRosterSnapshot& snapshot, std::string_view sender,
                                             bool provisional, const GroupVault::LoginTest& decided);
Room makeRoom(const GroupJSON::Fields& invites, std::string_view sender, const GroupVault::LoginTest& decided);
// The byte length of the compact text of a value.
std::int64_t size(const GroupJSON& value);
// "invites", "invite_seats" or "bytes": the first limit broken by adding
// that many roster members and bytes; none when all hold.
std::optional<std::string> fits(const GroupJSON& root, std::int64_t seats, std::int64_t bytes);

}  // namespace GroupInviting

}  // namespace qel
