// The member's group operations: the pending invitations, the group list,
// an opened group, joining and declining an invitation and posting a text.
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"
#include "QELClassicMessaging/Groups/Membership/ClassicGroupEditFrame.h"
#include "QELClassicMessaging/Groups/Membership/GroupPosting.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/GroupPostGate.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELWire/Binary.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel {

namespace {

// Stands in wherever no non-empty title is found, so a group is neither listed nor stored under a
// blank name. It is also the title handed to the chat file update when a group is merely marked
// read.
constexpr std::string_view defaultTitle = "Группа";

// A title in its composed canonical form, as UTF-8: byte order of these is
// the order of their Unicode scalars, so a title typed with a combining
// accent sorts where the same title with a precomposed letter does.
std::string composed(const std::string& text) {
    // Pure ASCII text is already in composed form, so ICU is skipped; an empty title passes this
    // test too. The cast matters where char is signed: a UTF-8 byte such as 0xD0 would be negative
    // there and wrongly count as below 0x80.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // If ICU can't give the normalizer, the raw bytes become the sort key. Only the order of
    // equal-time rows can suffer, because the key is never shown.
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString normal = nfc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

// Being noreturn, it lets callers go on after a failed check without a return of their own. The
// text is one of the user-facing strings, so what is thrown here is meant to reach the user.
[[noreturn]] void refuse(std::string_view text) { throw ClassicGroupRefusal(std::string(text)); }

// A null seat, a missing state and a state that isn't a string all come back as an empty string.
// Callers can therefore compare with "member" or "invited" directly, and such a seat matches
// neither.
std::string stateOf(const GroupJSON* seat) {
    const GroupJSON* state = seat ? (*seat)["state"] : nullptr;
    return state && state->stringValue() ? *state->stringValue() : std::string();
}

// Reads the title from the vault alone, unlike groupTitle, which can fall back to the chat file.
// It gives the title that is written into that file, so the file must not feed back into it.
std::string titleIn(const GroupJSON& root, const std::string& group) {
    const GroupJSON* seat = GroupVault::seat(root, group);
    const GroupJSON* title = seat ? (*seat)["title"] : nullptr;
    if (title && title->stringValue() && !title->stringValue()->empty()) return *title->stringValue();
    return std::string(defaultTitle);
}

GroupPostGate::Pins pinsIn(const GroupJSON& root) {
    // The returned function refers to root instead of copying it, so it must not be called after
    // root is gone. The callers here build it inside the same vault read that owns root.
    return [&root](const std::string& login) { return GroupPin::fromJSON(root.member("contacts")[login]); };
}

// Whether `a` is the better of two candidate invitations.
bool better(const GroupVault::Invite& a, const GroupVault::Invite& b) {
    const auto byOwner = [](const GroupVault::Invite& invite) {
        const GroupJSON* by = invite.item["by"];
        return by && by->stringValue() && *by->stringValue() == invite.state.owner;
    };
    // The comparison runs in strict order: sent by the owner, higher oseq, higher seq, then the
    // alphabetically smaller inviter. With neither from the owner, oseq 3 and seq 1 beat oseq 2
    // and seq 9, since seq counts only when oseq is equal. The inviter's login merely makes the
    // choice independent of the order in the vault.
    if (byOwner(a) != byOwner(b)) return byOwner(a);
    const GroupRosterStored& ra = a.state.roster;
    const GroupRosterStored& rb = b.state.roster;
    if (ra.oseq != rb.oseq) return ra.oseq > rb.oseq;
    if (ra.seq != rb.seq) return ra.seq > rb.seq;
    const auto inviter = [](const GroupVault::Invite& invite) {
        const GroupJSON* by = invite.item["by"];
        return by && by->stringValue() ? *by->stringValue() : std::string();
    };
    return inviter(a) < inviter(b);
}

// What groupFeedNowHere carries out of its vault read. The seat is an owned copy because the
// parsed document it came from dies with that read.
struct Gate {
    std::optional<std::string> blocked;
    std::optional<GroupJSON> seat;
};

}  // namespace

// ---- the pure rules

std::string ClassicMailbox::groupTitle(const GroupJSON* seat, const GroupChatFile* file) {
    // The seat's title wins because the vault holds the current one. The file's title serves a
    // group whose seat is gone but whose history is still kept.
    const GroupJSON* title = seat && seat->isObject() ? (*seat)["title"] : nullptr;
    if (title && title->stringValue() && !title->stringValue()->empty()) return *title->stringValue();
    if (file && !file->title.empty()) return file->title;
    return std::string(defaultTitle);
}

// Returns nullopt for a group in use, else the text saying why it is over. An unsigned seat that
// is member or invited is reported as old before anything else. A signed member seat hides any end
// reason still in the file. In the remaining cases, a signed but only invited seat among them, the
// file's reason is used, or notMember without one.
std::optional<std::string> ClassicMailbox::groupEnded(const GroupJSON* seat, const GroupChatFile* file) {
    const std::string state = seat && seat->isObject() ? stateOf(seat) : std::string();
    if ((state == "member" || state == "invited") && !GroupReceiving::isSigned(seat)) {
        return std::string(ClassicGroupCopy::oldSeat);
    }
    if (state == "member") return std::nullopt;
    if (file && file->ended) return file->ended;
    return std::string(ClassicGroupCopy::notMember);
}

// Builds the one-line preview for the group list. An incoming text "hi" from user7 becomes
// "@user7: hi", while the user's own text, a note, or a record without an author is shown bare.
std::string ClassicMailbox::groupLine(const ClassicGroupRecord& record) {
    if (record.kind == "unsupported") return std::string(ClassicGroupCopy::unsupported);
    if (record.kind == "note") return record.text;
    if (!record.outgoing && !record.author.empty()) return "@" + record.author + ": " + record.text;
    return record.text;
}

// A roster held in groupRosters_ is preferred and only its entries in state "member" are counted.
// Otherwise each entry in the roster of a signed seat counts. Without either the size is unknown,
// which is nullopt and not zero.
std::optional<std::int64_t> ClassicMailbox::groupSize(const std::string& group, const GroupJSON* seat) const {
    if (const auto known = groupRosters_.find(group); known != groupRosters_.end()) {
        return static_cast<std::int64_t>(std::count_if(known->second.members.begin(), known->second.members.end(),
                                                       [](const auto& m) { return m.second.state == "member"; }));
    }
    if (GroupReceiving::isSigned(seat)) {
        if (const std::optional<GroupRosterState> state = GroupReceiving::state(seat)) {
            return static_cast<std::int64_t>(state->roster.members.size());
        }
    }
    return std::nullopt;
}

// ---- the public operations: each runs on the strand

asio::awaitable<std::vector<ClassicGroupInvitation>> ClassicMailbox::groupInvitations() {
    // The closure holds self, so the mailbox stays alive until the strand work has run, even if
    // the caller lets go of it meanwhile. The other public operations here do the same.
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<std::vector<ClassicGroupInvitation>> {
        co_return co_await self->groupInvitationsHere();
    });
    co_return co_await std::move(op);
}

asio::awaitable<std::vector<ClassicGroupSummary>> ClassicMailbox::groupList() {
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<std::vector<ClassicGroupSummary>> {
        co_return co_await self->groupListHere();
    });
    co_return co_await std::move(op);
}

asio::awaitable<ClassicGroupFeed> ClassicMailbox::groupFeed(std::string group) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, group = std::move(group)]() -> asio::awaitable<ClassicGroupFeed> {
        co_return co_await self->groupFeedHere(group);
    });
    co_return co_await std::move(op);
}

// Gives the same feed as groupFeed but leaves the unread mark alone and schedules no group work,
// so it suits a refresh of what is already on screen.
asio::awaitable<ClassicGroupFeed> ClassicMailbox::groupFeedNow(std::string group) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, group = std::move(group)]() -> asio::awaitable<ClassicGroupFeed> {
        co_return co_await self->groupFeedNowHere(group);
    });
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::joinGroup(ClassicGroupInvitation invitation) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, invitation = std::move(invitation)]() -> asio::awaitable<void> {
        // The step takes the invitation by reference and suspends several times, so the inner
        // closure carries its own copy. The bool result has no meaning; failures travel as
        // exceptions.
        auto editing = self->groupEditHere<bool>([self, invitation]() -> asio::awaitable<bool> {
            auto step = self->joinGroupLocked(invitation);
            co_await std::move(step);
            co_return true;
        });
        co_await std::move(editing);
    });
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::declineGroup(ClassicGroupInvitation invitation) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, invitation = std::move(invitation)]() -> asio::awaitable<void> {
        auto editing = self->groupEditHere<bool>([self, invitation]() -> asio::awaitable<bool> {
            auto step = self->declineGroupLocked(invitation);
            co_await std::move(step);
            co_return true;
        });
        co_await std::move(editing);
    });
    co_await std::move(op);
}

asio::awaitable<ClassicGroupFeed> ClassicMailbox::postToGroup(std::string group, std::string text) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, group = std::move(group), text = std::move(text)]() -> asio::awaitable<ClassicGroupFeed> {
        // The id and the text are checked before the lock is requested, so a post that can't
        // succeed is turned away without waiting behind other work.
        if (!GroupStore::isGroupID(group)) refuse(ClassicGroupCopy::notMember);
        GroupPosting::check(text);
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        // The failure is carried out of the handlers so that the hold is released on one path for
        // success and error alike, and before the caller sees the result or the exception.
        std::exception_ptr failure;
        std::optional<ClassicGroupFeed> feed;
        try {
            // Whatever made current() fail, the user is told the mailbox is offline. Nothing has
            // been stored at this point, so the text isn't queued.
            bool live = true;
            try {
                co_await self->current();
            } catch (...) {
                live = false;
            }
            if (!live) refuse(ClassicGroupCopy::offline);
            feed = co_await self->postToGroupLocked(group, text);
        } catch (...) {
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
        // The feed is set whenever failure is empty, because the assignment is the last step in
        // the try block; the dereference relies on that.
        co_return std::move(*feed);
    });
    co_return co_await std::move(op);
}

// ---- reading

asio::awaitable<std::vector<ClassicGroupInvitation>> ClassicMailbox::groupInvitationsHere() {
    co_await current();
    auto read = [](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        const GroupJSON root = GroupVault::read(vault);
        // Decides whether a login counts as vouched for. It needs a fingerprint, no recorded
        // conflict, and at least one of verified, proved or confirmed. An empty login or a contact
        // that can't be read counts as not vouched, so one bad entry doesn't fail the whole list.
        const GroupVault::LoginTest vouched = [vault](const std::string& login) {
            if (login.empty()) return false;
            try {
                const TrustRules::Contact contact = ClassicContacts::contact(login, vault);
                return contact.fingerprint.has_value() && contact.conflict.empty() &&
                       (contact.verified || contact.proved || contact.confirmed);
            } catch (...) {
                return false;
            }
        };
        return GroupVault::invitations(root, vouched);
    };
    auto op = overVault<std::vector<ClassicGroupInvitation>>(std::move(read));
    co_return co_await std::move(op);
}

asio::awaitable<std::vector<ClassicGroupSummary>> ClassicMailbox::groupListHere() {
    co_await current();
    auto read = groupVault();
    const GroupJSON root = co_await std::move(read);
    const std::shared_ptr<GroupStore> files = groupStore();
    // The list is the union of groups with a chat file and groups with a member seat. A group that
    // was left stays listed through its file, and a newly joined one appears before it has a file.
    // The set drops the duplicates and fixes a base order by id.
    std::set<std::string> ids;
    for (const std::string& id : files->groups()) ids.insert(id);
    for (const GroupJSONField& field : root.fields("groups")) {
        if (GroupStore::isGroupID(field.key) && field.value.isObject() && stateOf(&field.value) == "member") {
            ids.insert(field.key);
        }
    }
    std::vector<ClassicGroupSummary> rows;
    for (const std::string& id : ids) {
        const std::optional<GroupChatFile> file = files->chat(id);
        const GroupJSON* seat = GroupVault::seat(root, id);
        ClassicGroupSummary row;
        row.id = id;
        row.title = groupTitle(seat, file ? &*file : nullptr);
        row.ended = groupEnded(seat, file ? &*file : nullptr);
        if (file) {
            // A file without records leaves last and at unset, and the sort below then treats the
            // time as zero.
            if (!file->records.empty()) {
                row.last = groupLine(file->records.back());
                row.at = file->records.back().at;
            }
            row.unread = file->unread.value_or(0);
        }
        row.members = groupSize(id, seat);
        rows.push_back(std::move(row));
    }
    // Equal times (every group without records has none) go by title in
    // text order; the composed forms are made once, not at each comparison.
    std::vector<std::pair<std::string, ClassicGroupSummary>> keyed;
    keyed.reserve(rows.size());
    for (ClassicGroupSummary& row : rows) {
        // The key has to be made before the row is moved from, since the move takes the title with
        // it.
        std::string key = composed(row.title);
        keyed.emplace_back(std::move(key), std::move(row));
    }
    // Newest first, then by composed title. A row at 500 and two without a time, titled "Б" and
    // "А", come out as 500, "А", "Б". The stable sort keeps rows with equal time and title in id
    // order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const std::int64_t at = a.second.at.value_or(0);
        const std::int64_t bt = b.second.at.value_or(0);
        if (at != bt) return at > bt;
        return a.first < b.first;
    });
    rows.clear();
    for (auto& [key, row] : keyed) rows.push_back(std::move(row));
    co_return rows;
}

asio::awaitable<ClassicGroupFeed> ClassicMailbox::groupFeedHere(const std::string& group) {
    co_await current();
    // Opening a group also starts pending group work and clears the unread count. The mark is made
    // before the feed is built, so the file is read in its updated state.
    scheduleGroupWork();
    markGroupRead(group);
    auto op = groupFeedNowHere(group);
    co_return co_await std::move(op);
}

asio::awaitable<ClassicGroupFeed> ClassicMailbox::groupFeedNowHere(const std::string& group) {
    const std::string me = session_.login;
    // The gate's refusal is stored in the feed instead of thrown, so the history of a group stays
    // readable when posting to it is not possible.
    auto gate = [&](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        const GroupJSON root = GroupJSON::parse(vault, 64);
        // A vault whose top level is not an object is an error; it must not pass for a vault that
        // simply has no seat in this group.
        if (!root.isObject()) throw GroupJSONError();
        const GroupJSON* seat = GroupVault::seat(root, group);
        Gate out;
        const auto verdict = GroupPostGate::check(seat, me, false, pinsIn(root));
        if (const auto* refusal = std::get_if<ClassicGroupRefusal>(&verdict)) out.blocked = refusal->message();
        // The seat pointer leads into root, which is destroyed when this closure returns.
        if (seat) out.seat = seat->copy();
        return out;
    };
    auto read = overVault<Gate>(std::move(gate));
    const Gate seen = co_await std::move(read);
    const std::shared_ptr<GroupStore> files = groupStore();
    const std::optional<GroupChatFile> file = files->chat(group);
    const GroupJSON* seat = seen.seat ? &*seen.seat : nullptr;
    ClassicGroupFeed feed;
    feed.group = group;
    feed.title = groupTitle(seat, file ? &*file : nullptr);
    feed.ended = groupEnded(seat, file ? &*file : nullptr);
    if (file) feed.records = file->records;
    feed.blocked = seen.blocked;
    co_return feed;
}

void ClassicMailbox::markGroupRead(const std::string& group) {
    // Marking is best effort: if the file can't be opened or written, the unread count stays as it
    // was and the feed still opens.
    try {
        const std::shared_ptr<GroupStore> files = groupStore();
        files->update(group, std::string(defaultTitle), [](GroupChatFile& file) { file.markRead(); });
    } catch (...) {
    }
}

// ---- joining and declining

asio::awaitable<void> ClassicMailbox::joinGroupLocked(const ClassicGroupInvitation& invitation) {
    // The order here is choose, ask the server, save, then update the chat file. The seat enters
    // the vault only after the server has accepted the join, so a refused or broken request leaves
    // no member seat behind.
    const std::string group = invitation.group;
    auto read = groupVault();
    const GroupJSON root = co_await std::move(read);
    const GroupJSON* seat = GroupVault::seat(root, group);
    // An old seat is also a seat, so this test must come first; after the general one its more
    // precise text would never be shown.
    if (GroupVault::isOld(seat)) refuse(ClassicGroupCopy::oldSeat);
    if (seat) refuse(ClassicGroupCopy::noInvitation);
    std::vector<GroupVault::Invite> candidates = GroupVault::invites(root, group, invitation.ownerFP, invitation.by);
    if (candidates.empty()) refuse(ClassicGroupCopy::noInvitation);
    // The remaining invitations must agree on both the owner's login and the owner's fingerprint.
    // If two owners claim the same group, the join is refused instead of letting the ranking pick
    // one of them.
    const std::string owner = candidates.front().state.owner + "|" + candidates.front().state.ownerFP;
    for (const GroupVault::Invite& candidate : candidates) {
        if (candidate.state.owner + "|" + candidate.state.ownerFP != owner) refuse(ClassicGroupCopy::ambiguous);
    }
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        if (better(candidates[i], candidates[chosen])) chosen = i;
    }
    // The save closure holds the invitation through a shared pointer, so copying the closure
    // doesn't copy the invitation's JSON.
    const auto invite = std::make_shared<GroupVault::Invite>(candidates[chosen].copy());

    // The code is taken out of the handler because a coroutine can't await inside a catch block,
    // and the reaction below has to save the vault. Errors other than a server refusal leave the
    // method right away, with the invitations untouched.
    std::optional<std::string> code;
    try {
        auto join = groupRequest("group_join", {{"group", CanonicalValue(group)}}, std::nullopt, 0, nullptr,
                                 ChannelPriority::service);
        co_await std::move(join);
    } catch (const GroupServerRefused& refusal) {
        code = refusal.code();
    }
    if (code) {
        // These two codes mean the invitation can no longer be used, so the pending ones for this
        // group are dropped. If that save fails the user still gets the same answer, and the next
        // try runs into the same code again.
        if (*code == "unknown" || *code == "forbidden") {
            try {
                auto drop = saveGroupsLocked([group](ByteView vault) {
                    return GroupVault::droppedInvites(vault, group, std::nullopt);
                });
                co_await std::move(drop);
            } catch (...) {
            }
            refuse(ClassicGroupCopy::invitationGone);
        }
        // With other codes the invitations stay in the vault, so the user can try again.
        refuse(groupCodeTransient(*code) ? ClassicGroupCopy::offline : ClassicGroupCopy::failed);
    }

    const std::string me = session_.login;
    // The vault stores this time in whole seconds: 1700000123456 ms becomes 1700000123.
    const std::int64_t now = nowMS() / 1000;
    auto save = saveGroupsLocked([group, invite, me, now](ByteView vault) {
        return GroupVault::joined(vault, group, *invite, me, now);
    });
    co_await std::move(save);
    auto info = groupInfo(group);
    co_await std::move(info);
    // root dates from before the join, when there was no seat, so the title has to come from a
    // fresh read.
    auto again = groupVault();
    const GroupJSON after = co_await std::move(again);
    const std::string title = titleIn(after, group);
    const std::shared_ptr<GroupStore> files = groupStore();
    files->update(group, title, [&title](GroupChatFile& file) {
        file.title = title;
        // A group joined for a second time may still carry the reason its earlier membership
        // ended. Left in place, that stale reason would show again as soon as the member seat is
        // lost.
        file.ended.reset();
    });
    scheduleGroupWork();
}

asio::awaitable<void> ClassicMailbox::declineGroupLocked(const ClassicGroupInvitation& invitation) {
    const std::string group = invitation.group;
    auto read = groupVault();
    const GroupJSON root = co_await std::move(read);
    const GroupJSON* seat = GroupVault::seat(root, group);
    // With no seat the matching invitations are declined. An unsigned invited seat is declined at
    // the server and removed itself. Any other seat leaves the candidates empty and ends in the
    // noInvitation refusal.
    std::vector<GroupVault::Invite> candidates;
    if (!seat) {
        candidates = GroupVault::invites(root, group, invitation.ownerFP, invitation.by);
    } else if (stateOf(seat) == "invited" && !GroupReceiving::isSigned(seat)) {
        auto tell = declineAtServer(group);
        co_await std::move(tell);
        auto drop = saveGroupsLocked([group](ByteView vault) { return GroupVault::droppedSeat(vault, group); });
        co_await std::move(drop);
        co_return;
    }
    if (candidates.empty()) refuse(ClassicGroupCopy::noInvitation);
    std::set<std::string> keys;
    for (const GroupVault::Invite& candidate : candidates) keys.insert(candidate.key);
    // The server request names only the group, not a single invitation, so it is sent only when
    // nothing else is pending. With invitations from two inviters, declining the first finds the
    // second's key outside keys and just drops the first locally; declining the second then
    // reaches the server.
    bool last = true;
    for (const GroupVault::Invite& pending : GroupVault::invites(root, group, std::nullopt, std::nullopt)) {
        if (!keys.contains(pending.key)) last = false;
    }
    if (last) {
        auto tell = declineAtServer(group);
        co_await std::move(tell);
    }
    // This comes after the server step on purpose: if that step refuses, the exception skips the
    // drop and the invitation stays visible for another try.
    auto drop = saveGroupsLocked([group, keys](ByteView vault) { return GroupVault::droppedInvites(vault, group, keys); });
    co_await std::move(drop);
}

asio::awaitable<void> ClassicMailbox::declineAtServer(std::string group) {
    std::optional<std::string> code;
    try {
        auto decline = groupRequest("group_decline", {{"group", CanonicalValue(group)}}, std::nullopt, 0, nullptr,
                                    ChannelPriority::service);
        co_await std::move(decline);
    } catch (const GroupServerRefused& refusal) {
        code = refusal.code();
    }
    // An unknown group or a missing right means there is nothing left to decline, so both count as
    // success and the caller goes on to clean the vault.
    if (!code || *code == "unknown" || *code == "forbidden") co_return;
    refuse(groupCodeTransient(*code) ? ClassicGroupCopy::offline : ClassicGroupCopy::failed);
}

// ---- posting

asio::awaitable<ClassicGroupFeed> ClassicMailbox::postToGroupLocked(const std::string& group, const std::string& text) {
    const std::string me = session_.login;
    // Unlike the feed's check, this one throws the refusal, and does so before a record exists. A
    // text that may not be posted therefore never appears in the chat.
    auto gate = [&](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        const GroupJSON root = GroupJSON::parse(vault, 64);
        if (!root.isObject()) throw GroupJSONError();
        auto verdict = GroupPostGate::check(GroupVault::seat(root, group), me, false, pinsIn(root));
        if (auto* refusal = std::get_if<ClassicGroupRefusal>(&verdict)) throw *refusal;
        return true;
    };
    auto check = overVault<bool>(std::move(gate));
    co_await std::move(check);

    // The same id names the record in the file and, decoded back to bytes, the letter on the wire.
    const std::string id = Hex::encode(channelMessageID());
    ClassicGroupRecord record(id, me, true, "text", text, std::nullopt, nowMS(), ClassicGroupRecord::Status::queued);
    // The payload is fixed when the record is made, so later attempts use the same one instead of
    // building it anew.
    record.payload = GroupPosting::payload(text, me);
    auto read = groupVault();
    const GroupJSON root = co_await std::move(read);
    const std::string title = titleIn(root, group);
    const std::shared_ptr<GroupStore> files = groupStore();
    // The record is stored as queued before sending starts, so a lost connection leaves it in the
    // file for a later attempt. The send notes its outcome in that record, which is why the feed
    // is read only afterwards.
    files->update(group, title, [&record](GroupChatFile& file) { file.add(record); });
    auto send = sendGroupLetterLocked(group, id);
    co_await std::move(send);
    auto feed = groupFeedNowHere(group);
    co_return co_await std::move(feed);
}

}  // namespace qel
