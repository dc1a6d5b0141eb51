// Meta letters: reactions, signed rosters from leaders, roster asks from
// members (which a leader answers with its roster) and new titles.
#include "QELClassicMessaging/Actions/Reactions/ReactionForms.h"
#include "QELClassicMessaging/Channels/ChannelPostRules.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELClassicMessaging/Groups/Membership/GroupPosting.h"
#include "QELClassicMessaging/Groups/Membership/GroupRosterTaking.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/GroupLetters.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELWire/Binary.h"

namespace qel {

namespace {

// How many ask ids are remembered; beyond that the oldest is forgotten first, which keeps the list
// bounded in a long session.
constexpr std::size_t asksKept = 256;
// Ten minutes between two roster answers in the same group, whoever asks.
constexpr std::int64_t answerGapMS = 600'000;

// True only for a string of the expected hex form; null and other JSON types give false. After a
// true result the caller may dereference stringValue() without another check.
bool isNonce(const GroupJSON* value) {
    const std::string* text = value ? value->stringValue() : nullptr;
    return text && GroupRoster::isHex(*text, 32);
}

}  // namespace

// A reaction ends the handling, but a roster, an ask and a title in the same letter are each dealt
// with in turn. The state passed in is the one the letter arrived under, which a roster taken here
// may replace.
asio::awaitable<void> ClassicMailbox::groupMeta(std::string group, std::string sender, const GroupJSON& payload,
                                                const GroupLetterOpened& opened, const GroupJSON& seat,
                                                const GroupRosterState& state) {
    if (payload.isObject()) {
        if (payload["react"]) {
            receiveGroupReaction(group, sender, opened);
            co_return;
        }
        const GroupJSON* roster = payload["roster"];
        if (roster && roster->isObject()) {
            // A roster counts only if its sender is in the roster already held, and it is judged
            // under the fingerprint recorded there, not one the letter supplies.
            if (const auto member = state.roster.members.find(sender); member != state.roster.members.end()) {
                auto take = takeGroupRoster(group, payload, sender, member->second.fp);
                co_await std::move(take);
            }
        }
        const GroupJSON* ask = payload["ask"];
        if (ask && ask->isObject()) {
            auto answer = answerAskLocked(group, *ask, Hex::encode(opened.messageID));
            co_await std::move(answer);
        }
    }

    // A new title from a leader.
    auto read = groupVault();
    // The vault is read again because the roster step may just have changed who leads. The seat
    // and state passed in serve only if the vault no longer has usable ones.
    const GroupJSON root = co_await std::move(read);
    const GroupJSON* current = GroupVault::seat(root, group);
    const GroupJSON& now = current ? *current : seat;
    const std::optional<GroupRosterState> own = GroupReceiving::state(&now);
    const GroupRosterState& rules = own ? *own : state;
    const std::string title = ChannelPostRules::cleanTitle(payload.isObject() ? payload["title"] : nullptr);
    if (title.empty() || !GroupRoster::leader(rules, sender)) co_return;
    // An unchanged title ends here, so a leader repeating it causes neither a vault write nor
    // another note.
    if (const GroupJSON* kept = now["title"]; kept && kept->stringValue() && *kept->stringValue() == title) co_return;
    auto save = saveGroupsLocked([group, title](ByteView vault) {
        return GroupVault::editSeat(vault, group, [&title](const GroupJSON& kept) -> std::optional<GroupJSON> {
            return GroupLetters::titled(kept, title);
        });
    });
    co_await std::move(save);
    ClassicGroupRecord note(groupNoteID(group, Hex::encode(opened.messageID)), "", false, "note",
                            ClassicGroupCopy::renamed(sender, title), std::nullopt, nowMS(),
                            ClassicGroupRecord::Status::note);
    // A letter marked as a repeat still updates the title but adds no note to the chat. A missing
    // or non-boolean mark counts as not repeated.
    const GroupJSON* again = payload.isObject() ? payload["again"] : nullptr;
    const bool repeated = again && again->boolValue() == true;
    const std::shared_ptr<GroupStore> files = groupStore();
    files->update(group, title, [&](GroupChatFile& file) {
        if (!repeated) file.add(note);
        file.title = title;
    });
}

void ClassicMailbox::receiveGroupReaction(const std::string& group, const std::string& sender,
                                          const GroupLetterOpened& opened) {
    ReactionLetter reaction;
    try {
        // A reaction that can't be parsed is dropped without a trace, so a malformed letter
        // doesn't stop the handling of others.
        reaction = ReactionForms::group(opened.payload);
    } catch (...) {
        return;
    }
    if (!reaction.a) return;
    const std::int64_t now = nowMS();
    const std::shared_ptr<GroupStore> files = groupStore();
    files->update(group, "Группа", [&](GroupChatFile& file) {
        // A negative clock is clamped before the cast, since -1 would otherwise turn into
        // 18446744073709551615.
        file.reactionReceived(reaction.re, *reaction.a, sender, reaction.e, opened.timeMS,
                              Hex::encode(opened.messageID), now < 0 ? 0 : static_cast<std::uint64_t>(now));
    });
}

asio::awaitable<void> ClassicMailbox::answerAskLocked(std::string group, const GroupJSON& ask, std::string messageID) {
    // The id is remembered before any check, so an ask delivered twice is handled once, even when
    // the first handling gave no answer.
    if (std::find(groupAsksSeen_.begin(), groupAsksSeen_.end(), messageID) != groupAsksSeen_.end()) co_return;
    groupAsksSeen_.push_back(messageID);
    while (groupAsksSeen_.size() > asksKept) groupAsksSeen_.pop_front();

    std::optional<GroupJSON> answer;
    try {
        auto read = groupVault();
        const GroupJSON root = co_await std::move(read);
        const GroupJSON* seat = GroupVault::seat(root, group);
        const GroupJSON* state = seat ? (*seat)["state"] : nullptr;
        if (!seat || !seat->isObject() || !state || !state->stringValue() || *state->stringValue() != "member") {
            co_return;
        }
        const std::optional<GroupRosterState> kept = GroupReceiving::state(seat);
        if (!kept) co_return;
        answer = GroupAnswering::answer(*kept, session_.login, ask);
    } catch (...) {
        co_return;
    }
    // An ask with nothing to answer stops before the gap is looked at, so it doesn't use up the
    // group's ten minutes.
    if (!answer) co_return;
    const std::int64_t now = nowMS();
    if (const auto last = groupAnswered_.find(group); last != groupAnswered_.end()) {
        // With the last answer at 1000000, an ask at 1599999 stays unanswered and one at 1600000
        // is answered. A negative difference, after the clock was set back, doesn't block.
        const std::int64_t since = now - last->second;
        if (since >= 0 && since < answerGapMS) co_return;
    }
    // The time is noted before the post, and a quiet post reports no failure, so a post that got
    // lost also starts the gap.
    groupAnswered_.insert_or_assign(group, now);
    auto post = postQuietLocked(group, std::move(*answer));
    co_await std::move(post);
}

asio::awaitable<void> ClassicMailbox::takeGroupRoster(std::string group, const GroupJSON& payload, std::string by,
                                                      std::string fp) {
    if (!payload.isObject() || !payload["roster"]) co_return;
    const std::optional<std::string> answer =
        isNonce(payload["answer"]) ? std::optional<std::string>(*payload["answer"]->stringValue()) : std::nullopt;
    const std::string me = session_.login;
    // The save closure shares this copy, so it doesn't depend on the caller's payload.
    const std::shared_ptr<GroupJSON> snapshot = std::make_shared<GroupJSON>(payload["roster"]->copy());
    // A trial run that keeps only the outcome and writes nothing. The save below repeats the
    // taking on the vault as it is then, so the new vault bytes aren't built from an older
    // reading.
    auto dry = [&](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        return GroupRosterTaking::take(vault, group, *snapshot, answer, by, fp, me).taken;
    };
    auto read = overVault<std::optional<GroupRosterTaken>>(std::move(dry));
    const std::optional<GroupRosterTaken> taken = co_await std::move(read);
    if (!taken) co_return;
    // A refused roster leaves the vault as it is and only sets a notice for the user.
    if (taken->refusal) {
        groupNoticeText_ =
            ClassicGroupCopy::rosterRefused(taken->title, by, ClassicGroupCopy::roster(taken->refusal->code()));
        co_return;
    }
    auto save = saveGroupsLocked([group, snapshot, answer, by, fp, me](ByteView vault) {
        return std::move(GroupRosterTaking::take(vault, group, *snapshot, answer, by, fp, me).vault);
    });
    co_await std::move(save);
    // The request goes out after the save, so what this roster did bring is stored before a
    // further one is asked for.
    if (taken->verdict == GroupRosterVerdict::ask || taken->verdict == GroupRosterVerdict::future) {
        requestGroupAsk(group);
    }
    if (taken->changed) scheduleGroupWork();
}

}  // namespace qel
