// Roster edits a leader makes: inviting, removing, changing roles,
// renaming, leaving and deleting, and the member list. Each changing operation refuses while a
// call or shared canvas is live, then runs whole under the mailbox lock:
// checked against the signed roster, asked of the server, then issued as
// the next roster version.
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Channels/ChannelPostRules.h"
#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"
#include "QELClassicMessaging/Groups/Leading/GroupLeading.h"
#include "QELClassicMessaging/Groups/Membership/ClassicGroupEditFrame.h"
#include "QELClassicMessaging/Groups/Membership/GroupEventRules.h"
#include "QELClassicMessaging/Groups/Membership/GroupPosting.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELClassicMessaging/Groups/Vault/GroupLetters.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <algorithm>
#include <exception>

namespace qel {

namespace {

[[noreturn]] void refuse(std::string_view text) { throw ClassicGroupRefusal(std::string(text)); }

std::string normalLogin(const std::string& typed) {
    try {
        return AccountLogin::normalize(typed);
    } catch (...) {
        refuse(ClassicGroupLeadCopy::noLogin);
    }
}

// A missing value and a value that is not a string both become an empty string, so a seat without
// a role or state fails each comparison with "owner" or "member" instead of throwing.
std::string stringOf(const GroupJSON* value) {
    return value != nullptr && value->stringValue() != nullptr ? *value->stringValue() : std::string();
}

}  // namespace

// Returns nothing when the invitation went through with the key, or a notice to show when the
// invitation stands but no key was sent. Refusals are thrown instead. The login is normalized
// before the mailbox lock is asked for, so a malformed one fails early.
asio::awaitable<std::optional<std::string>> ClassicMailbox::inviteToGroup(std::string group, std::string typed) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, group = std::move(group), typed = std::move(typed)]()
                             -> asio::awaitable<std::optional<std::string>> {
        const std::string login = normalLogin(typed);
        auto editing = self->groupEditHere<std::optional<std::string>>([self, group, login]() {
            return self->inviteLocked(group, login);
        });
        std::optional<std::string> notice = co_await std::move(editing);
        co_return notice;
    });
    auto result = co_await std::move(op);
    co_return result;
}

// Runs in four steps that must keep their order: find the key of the current epoch, check the edit
// against the roster, ask the server, then read the server's view again before any key leaves. The
// parameters are taken by value because the coroutine outlives the lambda call that starts it.
asio::awaitable<std::optional<std::string>> ClassicMailbox::inviteLocked(std::string group, std::string login) {
    auto seating = memberSeat(group);
    const GroupJSON seat = co_await std::move(seating);
    auto viewing = groupInfoOrRefusal(group);
    const GroupServerInfo info = co_await std::move(viewing);
    const std::int64_t epoch = info.epoch;
    // Group keys are held under the epoch number written in decimal, so epoch 3 is looked up as
    // "3". A seat that lacks the current epoch's key refuses here, before the server has been
    // asked for anything, since there would be no key to hand on.
    const GroupJSON* held = seat.member("secrets")[std::to_string(epoch)];
    if (held == nullptr || held->stringValue() == nullptr) refuse(ClassicGroupCopy::noKey);
    const PlainString secret(*held->stringValue());

    auto fingerprinting = groupSeatFingerprint(std::nullopt, login);
    const GroupSeatFingerprint fp = co_await std::move(fingerprinting);
    // Without a fingerprint there is no roster entry to check, but the server is still asked to
    // invite. That case ends in the withholding branch at the bottom.
    if (fp.fingerprint) {
        auto checking = checkEditLocked(group, {{login, *fp.fingerprint}}, {}, {}, true);
        co_await std::move(checking);
    }
    auto asking = groupAsk("group_invite", {{"group", CanonicalValue(group)}, {"login", CanonicalValue(login)}},
                           std::nullopt,
                           {{"forbidden", std::string(ClassicGroupLeadCopy::manage)},
                            {"unknown", std::string(ClassicGroupLeadCopy::noLogin)},
                            {"full", std::string(ClassicGroupLeadCopy::noRoom)}},
                           {});
    co_await std::move(asking);
    // A successful request is not taken as proof of a seat. The group is read again and the key
    // goes out only if the server now lists the login as invited or joined.
    auto again = groupInfoOrRefusal(group);
    const GroupServerInfo fresh = co_await std::move(again);
    const auto place = fresh.members.find(login);
    const std::optional<std::string> state = place != fresh.members.end() ? place->second.state : std::nullopt;
    // An absent login leaves the state empty, which differs from both words, so it lands here as
    // well. This is returned as a notice rather than thrown, because the request itself did
    // succeed.
    if (state != "invited" && state != "member") {
        co_return "Сервер не дал @" + login + " места в группе — ключ группы не отправлен";
    }
    // The login is named together with its fingerprint, so the roster change is tied to the key
    // that was looked up, not just to a name. Epoch and secret both come from the view taken
    // before the invitation and have to stay a matching pair.
    if (fp.fingerprint) {
        const GroupKeyTarget target{login, *fp.fingerprint};
        GroupRosterChange change;
        change.add = {target};
        change.invite = {target};
        // For a login in state "invited" the change carries the add and invite entries only. For
        // one already in state "member" the same target is also listed under keys.
        if (state == "member") change.keys = {target};
        change.epoch = epoch;
        change.secret = secret;
        change.touch = true;
        auto issuing = issueLocked(group, std::move(change));
        co_await std::move(issuing);
        co_return std::nullopt;
    }
    // No roster version is issued on this path. The reason is recorded for the login and the
    // caller gets a notice, with "unconfirmed" standing in when the lookup gave no reason of its
    // own.
    const std::string reason = fp.withheld.value_or("unconfirmed");
    auto withholding = withholdLocked(group, {{login, reason}});
    co_await std::move(withholding);
    co_return ClassicGroupLeadCopy::withheld({login}, ClassicGroupLeadCopy::reason(reason));
}

// Removing oneself is refused before the lock is taken; leaving goes through leaveGroup. The
// comparison uses the normalized login, so another spelling that normalizes to the user's own
// login is caught too.
asio::awaitable<void> ClassicMailbox::removeFromGroup(std::string group, std::string typed) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, group = std::move(group), typed = std::move(typed)]() -> asio::awaitable<void> {
        const std::string login = normalLogin(typed);
        if (login == self->session_.login) refuse(ClassicGroupLeadCopy::removeSelf);
        auto editing = self->groupEditHere<bool>([self, group, login]() -> asio::awaitable<bool> {
            auto removing = self->removeLocked(group, login);
            co_await std::move(removing);
            co_return true;
        });
        co_await std::move(editing);
    });
    co_await std::move(op);
}

// Asks the server first and issues the roster second. Once the server has agreed the removal
// counts as done, so a failure to issue the roster is turned into a notice and does not fail the
// call.
asio::awaitable<void> ClassicMailbox::removeLocked(std::string group, std::string login) {
    auto seating = memberSeat(group);
    const GroupJSON seat = co_await std::move(seating);
    const std::string role = stringOf(seat["role"]);
    // One text serves both the local check and the server's "forbidden". An owner or admin who is
    // refused is told about removing leaders; anyone else is told that they may not manage the
    // group.
    const std::string_view text =
        role == "owner" || role == "admin" ? ClassicGroupLeadCopy::removeLeaders : ClassicGroupLeadCopy::manage;
    bool refused = false;
    try {
        // A group refusal from the check is replaced by the text chosen above. Other exceptions,
        // such as a broken vault, pass through unchanged.
        auto checking = checkEditLocked(group, {}, {login}, {}, false);
        co_await std::move(checking);
    } catch (const ClassicGroupRefusal&) {
        refused = true;
    }
    if (refused) refuse(text);
    auto asking = groupAsk("group_remove", {{"group", CanonicalValue(group)}, {"login", CanonicalValue(login)}},
                           std::nullopt,
                           {{"forbidden", std::string(text)}, {"unknown", std::string(ClassicGroupLeadCopy::notInGroup)}},
                           {});
    co_await std::move(asking);
    auto viewing = groupInfo(group);
    const GroupInfoAnswer answer = co_await std::move(viewing);
    // Stays empty when the server's answer holds no group info. The removal carries on regardless,
    // and the empty value is handed to the renewal mark.
    std::optional<std::int64_t> epoch;
    if (const GroupServerInfo* info = answer.info()) epoch = info->epoch;
    // The cached roster follows the removal at once, so it already reflects the server's state
    // before the next roster version is issued. A group that is not cached is left alone.
    if (const auto cached = groupRosters_.find(group); cached != groupRosters_.end()) {
        cached->second = GroupEvents::follow(std::move(cached->second), "removed", login, std::nullopt);
    }
    try {
        GroupRosterChange change;
        change.drop = {login};
        auto issuing = issueLocked(group, std::move(change));
        co_await std::move(issuing);
    } catch (const std::exception& error) {
        // The login is already off the server's list, so throwing here would report a removal that
        // happened as failed, and would also skip the renewal mark below.
        groupNoticeText_ = ClassicGroupCopy::message(error);
    }
    // Reached whether or not the roster was issued, so the mark for a new epoch does not depend on
    // that step.
    auto marking = markRenewalLocked(group, epoch);
    co_await std::move(marking);
}

// The flag can only produce "admin" or "member", so ownership cannot be handed over through this
// call.
asio::awaitable<void> ClassicMailbox::setGroupRole(std::string group, std::string typed, bool admin) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, group = std::move(group), typed = std::move(typed), admin]() -> asio::awaitable<void> {
        const std::string login = normalLogin(typed);
        auto editing = self->groupEditHere<bool>([self, group, login, admin]() -> asio::awaitable<bool> {
            auto setting = self->roleLocked(group, login, admin ? "admin" : "member");
            co_await std::move(setting);
            co_return true;
        });
        co_await std::move(editing);
    });
    co_await std::move(op);
}

// Works for groups with and without a signed roster. With one, the edit is checked before the
// server is asked and issued afterwards; without one, the server request and the cached roster are
// all that change.
asio::awaitable<void> ClassicMailbox::roleLocked(std::string group, std::string login, std::string role) {
    auto reading = groupVault();
    const GroupJSON vault = co_await std::move(reading);
    const GroupJSON* seat = GroupVault::seat(vault, group);
    if (GroupVault::isOld(seat)) refuse(ClassicGroupCopy::oldSeat);
    // True only for a seat that exists, is signed and has state "member". It is computed once and
    // used for both the check and the issue, so a role is never issued without having been
    // checked.
    const bool roster = seat != nullptr && GroupReceiving::isSigned(seat) && stringOf((*seat)["state"]) == "member";
    if (roster) {
        auto checking = checkEditLocked(group, {}, {}, {{login, role}}, false);
        co_await std::move(checking);
    }
    auto asking = groupAsk("group_role",
                           {{"group", CanonicalValue(group)}, {"login", CanonicalValue(login)},
                            {"role", CanonicalValue(role)}},
                           std::nullopt,
                           {{"unknown", std::string(ClassicGroupCopy::deleted)},
                            {"forbidden", std::string(ClassicGroupLeadCopy::rolesOwner)}},
                           {});
    co_await std::move(asking);
    // Done only after the server accepted, so a refused role change leaves the cache as it was.
    if (const auto cached = groupRosters_.find(group); cached != groupRosters_.end()) {
        cached->second = GroupEvents::follow(std::move(cached->second), "role", login, role);
    }
    // Unlike in removeLocked, an error from issuing is not caught here and reaches the caller.
    if (roster) {
        GroupRosterChange change;
        change.role = {{login, role}};
        auto issuing = issueLocked(group, std::move(change));
        co_await std::move(issuing);
    }
}

// The title is cleaned before the lock is taken, and the emptiness test runs on the cleaned text.
// Input that cleaning reduces to nothing is therefore refused just like an empty title.
asio::awaitable<void> ClassicMailbox::renameGroup(std::string group, std::string typed) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, group = std::move(group), typed = std::move(typed)]() -> asio::awaitable<void> {
        const GroupJSON value = GroupJSON::string(typed);
        const std::string title = ChannelPostRules::cleanTitle(&value);
        if (title.empty()) refuse(ClassicGroupLeadCopy::noTitle);
        auto editing = self->groupEditHere<bool>([self, group, title]() -> asio::awaitable<bool> {
            auto renaming = self->renameLocked(group, title);
            co_await std::move(renaming);
            co_return true;
        });
        co_await std::move(editing);
    });
    co_await std::move(op);
}

// The server is asked for permission first, and only then do the seat, the local chat file and the
// letter take the new title. A refusal thus leaves the old title everywhere on this device.
asio::awaitable<void> ClassicMailbox::renameLocked(std::string group, std::string title) {
    auto seating = memberSeat(group);
    co_await std::move(seating);
    // The request's fields name only the group. The new title itself travels in the letter posted
    // at the end.
    auto asking = groupAsk("group_meta", {{"group", CanonicalValue(group)}}, Bytes{},
                           {{"forbidden", std::string(ClassicGroupLeadCopy::manage)},
                            {"unknown", std::string(ClassicGroupCopy::deleted)}},
                           {});
    co_await std::move(asking);
    auto saving = editGroupSeatLocked(group, [title](const GroupJSON& seat) {
        return std::optional<GroupJSON>(GroupLetters::titled(seat, title));
    });
    co_await std::move(saving);
    const std::int64_t now = nowMS();
    // The note's id is built from the group and the current millisecond, for example from
    // "rename|1700000000000", so two renames at different times leave two separate notes in the
    // chat.
    ClassicGroupRecord note(groupNoteID(group, "rename|" + std::to_string(now)), "", false, "note",
                            "@" + session_.login + " переименовал(а) группу: «" + title + "»", std::nullopt, now,
                            ClassicGroupRecord::Status::note);
    // Title and note are written in a single update, so the stored chat does not show one without
    // the other.
    groupStore()->update(group, title, [&](GroupChatFile& file) {
        file.title = title;
        file.add(note);
    });
    auto posting = postQuietLocked(group, GroupLetters::title(title));
    co_await std::move(posting);
}

// Differs from deleteGroup only in the operation name, the text for "forbidden" and the closing
// note; endGroupLocked does the work for both.
asio::awaitable<void> ClassicMailbox::leaveGroup(std::string group) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, group = std::move(group)]() -> asio::awaitable<void> {
        auto editing = self->groupEditHere<bool>([self, group]() -> asio::awaitable<bool> {
            auto ending = self->endGroupLocked(group, "group_leave", std::string(ClassicGroupLeadCopy::ownerLeaves),
                                               std::string(ClassicGroupLeadCopy::left));
            co_await std::move(ending);
            co_return true;
        });
        co_await std::move(editing);
    });
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::deleteGroup(std::string group) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, group = std::move(group)]() -> asio::awaitable<void> {
        auto editing = self->groupEditHere<bool>([self, group]() -> asio::awaitable<bool> {
            auto ending = self->endGroupLocked(group, "group_delete", std::string(ClassicGroupLeadCopy::ownerDeletes),
                                               std::string(ClassicGroupCopy::deleted));
            co_await std::move(ending);
            co_return true;
        });
        co_await std::move(editing);
    });
    co_await std::move(op);
}

// Leaving and deleting check only that the user joined; who may do which is
// the server's answer. A group the server no longer knows ends here too.
asio::awaitable<void> ClassicMailbox::endGroupLocked(std::string group, std::string op, std::string forbidden,
                                                     std::string note) {
    auto reading = groupVault();
    const GroupJSON vault = co_await std::move(reading);
    const GroupJSON* found = GroupVault::seat(vault, group);
    // An invitation that was never accepted has another state and is refused as not being a
    // member, as is a group with no seat at all.
    if (found == nullptr || !found->isObject() || stringOf((*found)["state"]) != "member") {
        refuse(ClassicGroupCopy::notMember);
    }
    // The found pointer refers into the vault value read above. groupGone takes ownership of a
    // seat, so it is given a separate copy.
    GroupJSON seat = found->copy();
    auto asking = groupAsk(op, {{"group", CanonicalValue(group)}}, std::nullopt, {{"forbidden", forbidden}},
                           {"unknown"});
    co_await std::move(asking);
    auto ending = groupGone(group, std::move(seat), note, nowMS());
    co_await std::move(ending);
}

// Merges two sources without taking the edit lock. The server's list decides who appears, and the
// signed roster, where it has an entry, decides the role. A login found only in the signed roster
// is therefore not listed.
asio::awaitable<ClassicGroupMembers> ClassicMailbox::groupMembers(std::string group) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, group = std::move(group)]() -> asio::awaitable<ClassicGroupMembers> {
        auto check = self->current();
        co_await std::move(check);
        auto viewing = self->groupInfoOrRefusal(group);
        const GroupServerInfo info = co_await std::move(viewing);
        auto reading = self->groupVault();
        const GroupJSON vault = co_await std::move(reading);
        const GroupJSON* seat = GroupVault::seat(vault, group);
        GroupRosterMembers signedMembers;
        if (seat != nullptr && GroupReceiving::isSigned(seat)) {
            // If the seat's roster cannot be read, the signed set stays empty. Every member is
            // then shown as unsigned with the server's role, and the call does not fail.
            if (std::optional<GroupRosterState> state = GroupRosterState::fromJSON(*seat)) {
                signedMembers = state->roster.members;
            }
        }
        ClassicGroupMembers out;
        for (const auto& [login, place] : info.members) {
            const auto record = signedMembers.find(login);
            ClassicGroupMember member;
            member.login = login;
            // If the server calls a login "admin" but the signed roster says "member", the result
            // is "member". The server's word counts only for a login without a signed entry, and
            // "member" is the last resort.
            member.role = record != signedMembers.end() ? record->second.role : place.role.value_or("member");
            member.state = place.state.value_or("member");
            member.isSigned = record != signedMembers.end();
            out.members.push_back(std::move(member));
        }
        const std::string me = self->session_.login;
        // The user's own role is taken from the signed roster, then from the seat, then defaults
        // to "member". The server's role for the user is not consulted here, although it may
        // appear in that user's row of the list.
        if (const auto own = signedMembers.find(me); own != signedMembers.end()) {
            out.role = own->second.role;
        } else if (seat != nullptr && (*seat)["role"] != nullptr && (*seat)["role"]->stringValue() != nullptr) {
            out.role = *(*seat)["role"]->stringValue();
        } else {
            out.role = "member";
        }
        co_return out;
    });
    auto result = co_await std::move(op);
    co_return result;
}

}  // namespace qel
