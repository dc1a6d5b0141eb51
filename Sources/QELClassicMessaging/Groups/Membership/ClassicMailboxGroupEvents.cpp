// Server group events: who was invited, joined, declined, left or was
// removed, a role, an announced epoch, a deleted group; and the end of a
// group on this device.
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELClassicMessaging/Groups/Leading/GroupLeading.h"
#include "QELClassicMessaging/Groups/Membership/GroupEventRules.h"
#include "QELClassicMessaging/Groups/Membership/GroupPosting.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/GroupInvitations.h"
#include "QELClassicMessaging/Groups/Vault/GroupKeying.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

namespace qel {

namespace {

// A seat that is no object and a title that is missing, not a string or empty all end in the same
// fallback, so a chat file is not given an empty title.
std::string titleOf(const GroupJSON& seat) {
    const GroupJSON* title = seat.isObject() ? seat["title"] : nullptr;
    if (title && title->stringValue() && !title->stringValue()->empty()) return *title->stringValue();
    return "Группа";
}

// The identifier is built from the group and the event's sequence, not from the time, so the same
// event delivered again names the same note.
ClassicGroupRecord noteRecord(const std::string& group, std::int64_t sequence, std::string text, std::int64_t at) {
    return ClassicGroupRecord(groupNoteID(group, std::to_string(sequence)), "", false, "note", std::move(text),
                              std::nullopt, at, ClassicGroupRecord::Status::note);
}

}  // namespace

// The event is reported as taken only after all its changes went through; an exception from the
// work below passes on instead of a disposition.
asio::awaitable<ClassicDisposition> ClassicMailbox::groupEventArrived(std::int64_t seq, const GroupEventLetter& letter) {
    auto op = groupEventReceived(letter, seq);
    co_await std::move(op);
    co_return ClassicDisposition::taken(seq);
}

asio::awaitable<void> ClassicMailbox::groupEventReceived(GroupEventLetter event, std::int64_t sequence) {
    const std::string me = session_.login;
    const std::string group = event.group;
    auto read = groupVault();
    const GroupJSON root = co_await std::move(read);
    const GroupJSON* found = GroupVault::seat(root, group);
    // Without a seat the user is not in the group, but an invitation may still be pending, and a
    // deleted group must take it along. Other events have nothing to act on.
    if (!found) {
        if (event.what == "deleted") {
            auto drop = saveGroupsLocked([group](ByteView vault) {
                return GroupVault::droppedInvites(vault, group, std::nullopt);
            });
            co_await std::move(drop);
        }
        co_return;
    }
    // This is a snapshot from before the event. The saves below change the vault and not this
    // copy, so the later checks of state and title see the seat as it was.
    const GroupJSON seat = found->copy();
    if (event.what == "deleted") {
        auto gone = groupGone(group, seat.copy(), std::string(ClassicGroupCopy::deleted), sequence);
        co_await std::move(gone);
        co_return;
    }
    if (event.what == "removed" && event.who == me) {
        auto gone = groupGone(group, seat.copy(), std::string(ClassicGroupCopy::removed), sequence);
        co_await std::move(gone);
        co_return;
    }
    // The two endings above come before this check, so an old seat can still be closed by the
    // server; other events leave it alone.
    if (GroupVault::isOld(&seat)) co_return;
    const bool isSigned = GroupReceiving::isSigned(&seat);
    // The cached roster is only brought up to date when there is one. A missing entry is not
    // created from a single event, which could not supply the other members.
    if (const auto cached = groupRosters_.find(group); cached != groupRosters_.end()) {
        cached->second = GroupEvents::follow(std::move(cached->second), event.what, event.who, event.role);
    }
    const std::string who = event.who;
    // A signed seat first records who departed, and then the group is marked for renewal. The mark
    // is set for unsigned seats too.
    if ((event.what == "left" || event.what == "removed") && who != me) {
        if (isSigned) {
            auto save = saveGroupsLocked([group, who, me](ByteView vault) {
                // The edit works on the seat the vault holds at the time of the save, not on the
                // snapshot above, so changes saved in between are not overwritten.
                return GroupVault::editSeat(vault, group, [&](const GroupJSON& kept) {
                    return GroupEvents::departed(kept, who, me);
                });
            });
            co_await std::move(save);
        }
        auto mark = markRenewalLocked(group, std::nullopt);
        co_await std::move(mark);
    }
    // Someone who is back in the group must not stay listed under "leaving".
    if (event.what == "joined" && who != me && isSigned) {
        auto save = saveGroupsLocked([group, who](ByteView vault) {
            return GroupVault::editSeat(vault, group, [&](const GroupJSON& kept) {
                return GroupEvents::unmarked(kept, {who});
            });
        });
        co_await std::move(save);
    }
    if (event.what == "epoch" && event.epoch && event.by) {
        if (!isSigned) co_return;
        const std::optional<GroupRosterState> state = GroupRosterState::fromJSON(seat);
        const std::string by = *event.by;
        // An announced epoch reaches the vault only if the signed roster names its author as a
        // leader. From anyone else it leaves the vault unchanged and just raises a notice for the
        // user.
        if (state && GroupRoster::leader(*state, by)) {
            const std::int64_t epoch = *event.epoch;
            const std::int64_t now = nowMS() / 1000;
            auto save = saveGroupsLocked([group, epoch, by, now](ByteView vault) {
                return GroupVault::editSeat(vault, group, [&](const GroupJSON& kept) -> std::optional<GroupJSON> {
                    return std::move(GroupKeying::announced(kept, epoch, by, now).seat);
                });
            });
            co_await std::move(save);
            scheduleGroupWork();
        } else {
            const GroupJSON* title = seat["title"];
            groupNoticeText_ = ClassicGroupCopy::foreignEpoch(
                title && title->stringValue() ? *title->stringValue() : std::string(), by);
        }
    }
    if (!isSigned) co_return;

    const GroupJSON* state = seat["state"];
    const std::optional<std::string> note = ClassicGroupCopy::note(event.what, who);
    // A note is written only for a group the user has joined, so a seat in another state, such as
    // an invitation, gets none. Events without a text of their own stop here as well.
    if (!state || !state->stringValue() || *state->stringValue() != "member" || !note) co_return;
    std::shared_ptr<GroupStore> files;
    // The vault changes are already saved at this point, so a store that cannot be opened or read
    // costs the note and does not fail the event. No chat file is started just to hold a note.
    try {
        files = groupStore();
        if (!files->chat(group)) co_return;
    } catch (...) {
        co_return;
    }
    const ClassicGroupRecord record = noteRecord(group, sequence, *note, nowMS());
    files->update(group, titleOf(seat), [&record](GroupChatFile& file) { file.add(record); });
}

// The vault is saved first: if that throws, the cached roster, the chat file and the parked
// letters stay as they were. The seat passed in was copied before the save, so the title is still
// at hand for the closing note.
asio::awaitable<void> ClassicMailbox::groupGone(std::string group, GroupJSON seat, std::string text,
                                                std::int64_t sequence) {
    auto save = saveGroupsLocked([group](ByteView vault) { return GroupVault::gone(vault, group); });
    co_await std::move(save);
    groupRosters_.erase(group);
    const std::shared_ptr<GroupStore> files = groupStore();
    const ClassicGroupRecord note = noteRecord(group, sequence, text, nowMS());
    // The same text serves as the reason the group ended and as the note shown in the chat.
    files->update(group, titleOf(seat), [&](GroupChatFile& file) { file.end(text, note); });
    files->updateParked([&group](std::vector<GroupParkedLetter>& list) {
        std::erase_if(list, [&group](const GroupParkedLetter& letter) { return letter.group == group; });
    });
}

}  // namespace qel
