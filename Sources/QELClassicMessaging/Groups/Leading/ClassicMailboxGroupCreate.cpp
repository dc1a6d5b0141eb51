// Creating a group, and the one step through which every later roster
// version goes out: the edit is planned against the signed roster, written
// into the leader's seat, sent to the members concerned as invitations and
// keys, and announced to the group.
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Channels/ChannelPostRules.h"
#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRefusal.h"
#include "QELClassicMessaging/Groups/Leading/GroupLeading.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELClassicMessaging/Groups/Vault/GroupLetters.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <algorithm>
#include <exception>

namespace qel {

namespace {

// The creator is not counted: 99 others and the creator make 100.
constexpr std::size_t mostOthers = 99;

[[noreturn]] void refuse(std::string_view text) { throw ClassicGroupRefusal(std::string(text)); }

// The vault with the group's seat set to `seat` ("groups" started when it
// is missing or not an object).
Bytes withSeat(ByteView vault, const std::string& group, const GroupJSON& seat) {
    const GroupJSON original = GroupVault::read(vault);
    const GroupJSON* groups = original["groups"];
    // The existing "groups" object is copied before the seat is set, so the seats of other groups
    // are carried over.
    GroupJSON kept = groups != nullptr && groups->isObject() ? groups->copy() : GroupJSON::object();
    GroupJSON root = original.setting("groups", std::move(kept).setting(group, seat.copy()));
    return GroupVault::written(root, original, vault);
}

// The signed seat of a group and its roster state, or the damaged-roster
// refusal.
std::pair<GroupJSON, GroupRosterState> signedSeat(const GroupJSON& vault, const std::string& group) {
    const GroupJSON* seat = GroupVault::seat(vault, group);
    if (seat == nullptr || !GroupReceiving::isSigned(seat)) refuse(GroupEditing::words(GroupRosterRefusal(GroupRosterRefusal::Code::format), false));
    std::optional<GroupRosterState> state = GroupRosterState::fromJSON(*seat);
    if (!state) refuse(GroupEditing::words(GroupRosterRefusal(GroupRosterRefusal::Code::format), false));
    return {seat->copy(), std::move(*state)};
}

}  // namespace

// Checks the title and the members before taking the mailbox lock, then runs createGroupLocked
// under it. `self` keeps the mailbox alive while the operation runs on the strand.
asio::awaitable<std::string> ClassicMailbox::createGroup(std::string title, std::vector<std::string> members) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, title = std::move(title), members = std::move(members)]() -> asio::awaitable<std::string> {
        const GroupJSON typed = GroupJSON::string(title);
        const std::string clean = ChannelPostRules::cleanTitle(&typed);
        if (clean.empty()) refuse(ClassicGroupLeadCopy::noTitle);
        std::vector<std::string> logins;
        for (const std::string& member : members) {
            std::string login;
            try {
                login = AccountLogin::normalize(member);
            } catch (...) {
                refuse(ClassicGroupLeadCopy::noLogin);
            }
            // The creator and repeats are dropped after normalizing, so two spellings of one login
            // count once toward the limit.
            if (login == self->session_.login) continue;
            if (std::find(logins.begin(), logins.end(), login) != logins.end()) continue;
            logins.push_back(std::move(login));
        }
        if (logins.size() > mostOthers) refuse(ClassicGroupLeadCopy::tooMany);
        if (self->callOrCanvasLive()) refuse(ClassicGroupCopy::busy);

        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        std::exception_ptr failure;
        std::string group;
        try {
            bool live = true;
            try {
                auto check = self->current();
                co_await std::move(check);
            } catch (...) {
                // Any error from the check ends as the offline refusal below, before the server is
                // asked to create anything.
                live = false;
            }
            if (!live) refuse(ClassicGroupCopy::offline);
            auto creating = self->createGroupLocked(clean, std::move(logins));
            group = co_await std::move(creating);
        } catch (...) {
            // The error is held until the lock has been released, and only then rethrown to the
            // caller.
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
        co_return group;
    });
    auto result = co_await std::move(op);
    co_return result;
}

// Sorts the members by their pins, has the server make the group, saves the seat with its secret
// and first roster, and only then sends invitations. The save must come before the letters: the
// secret they carry is then already kept, and the marks for withheld and reached members are edits
// of that seat.
asio::awaitable<std::string> ClassicMailbox::createGroupLocked(std::string title, std::vector<std::string> members) {
    // The fingerprint each invitation is sealed to, from the contact book
    // alone: no roster exists yet.
    std::map<std::string, std::string> accepted;
    std::map<std::string, std::string> refused;
    for (const std::string& login : members) {
        auto reading = groupPin(login);
        const std::optional<GroupPin> pin = co_await std::move(reading);
        // A conflict outranks every confirmation: a pin that is verified but in conflict is
        // refused as "changed". A pin with none of the three confirmations, or without a
        // fingerprint, is "unconfirmed".
        if (!pin) {
            refused[login] = "unconfirmed";
        } else if (pin->conflict) {
            refused[login] = "changed";
        } else if ((pin->verified || pin->proved || pin->confirmed) && pin->fp) {
            accepted[login] = *pin->fp;
        } else {
            refused[login] = "unconfirmed";
        }
    }

    // Refused members are named to the server as well; they are left out only further down, from
    // the first roster and from the invitations.
    CanonicalValue::Array named;
    for (const std::string& login : members) named.emplace_back(login);
    CanonicalValue::Object fields;
    fields.emplace("members", CanonicalValue(std::move(named)));
    auto asking = groupAsk("group_create", std::move(fields), std::nullopt,
                           {{"unknown", std::string(ClassicGroupLeadCopy::unknownMember)}}, {});
    const std::optional<Reply> reply = co_await std::move(asking);
    const StrictJSONValue* id = reply ? reply->fields.find("group") : nullptr;
    // The id becomes the seat's key in the vault and goes into the letters, so a reply without a
    // well-formed one is refused before anything is stored.
    if (id == nullptr || id->stringValue() == nullptr || !GroupRoster::isHex(*id->stringValue(), 32)) {
        refuse(ClassicGroupLeadCopy::badReply);
    }
    const std::string group = *id->stringValue();
    const PlainString secret = groupSecret();

    auto viewing = groupInfo(group);
    const GroupInfoAnswer answer = co_await std::move(viewing);
    std::vector<std::string> invited;
    for (const std::string& login : members) {
        // When the server's view is available, only logins it holds as "invited" go on; without
        // it, all of them do. If the view lists a and b as "invited" and lacks c, then a and b
        // remain.
        if (const GroupServerInfo* info = answer.info()) {
            const auto place = info->members.find(login);
            if (place == info->members.end() || place->second.state != "invited") continue;
        }
        invited.push_back(login);
    }
    std::vector<std::pair<std::string, std::string>> given;
    std::vector<GroupKeyTarget> targets;
    std::vector<GroupWithheld> withheld;
    for (const std::string& login : invited) {
        // Only an accepted fingerprint leads into the first roster. With a accepted and b refused,
        // a is both given to the snapshot and targeted by an invitation, while b is only recorded
        // as withheld.
        if (const auto fp = accepted.find(login); fp != accepted.end()) {
            given.emplace_back(login, fp->second);
            targets.push_back(GroupKeyTarget{login, fp->second});
        } else if (const auto why = refused.find(login); why != refused.end()) {
            withheld.emplace_back(login, why->second);
        }
    }

    const GroupRosterSnapshot snapshot = GroupCreating::snapshot(session_.login, session_.fingerprint, given);
    GroupJSON seat = GroupCreating::seat(group, title, session_.login, session_.fingerprint, secret, snapshot);
    // The seat sits behind a shared pointer so that copying the callback does not copy the seat
    // and the secret in it.
    auto saving = saveGroupsLocked([group, seat = std::make_shared<GroupJSON>(std::move(seat))](ByteView vault) {
        return withSeat(vault, group, *seat);
    });
    co_await std::move(saving);

    // A new chat file starts with nothing unread, so that it is written.
    groupStore()->update(group, title, [](GroupChatFile& file) {
        if (!file.unread) file.unread = 0;
    });

    auto inviting = sendGroupLettersLocked(group, std::move(targets),
                                           GroupLetters::invitation(group, 1, secret, title, snapshot));
    co_await std::move(inviting);
    // These are the members refused from the contact book; sendGroupLettersLocked has already
    // recorded those whose key was refused while sending.
    auto withholding = withholdLocked(group, std::move(withheld));
    co_await std::move(withholding);
    scheduleGroupWork();
    co_return group;
}

// A dry run of what issueLocked does: it makes the same plan and edit and drops the result, so a
// refusal surfaces with nothing written or sent. No plan means there is nothing to check.
asio::awaitable<void> ClassicMailbox::checkEditLocked(std::string group, std::vector<GroupKeyTarget> add,
                                                      std::vector<std::string> drop, GroupEditing::Roles role,
                                                      bool touch) {
    auto reading = groupVault();
    const GroupJSON vault = co_await std::move(reading);
    const auto [seat, state] = signedSeat(vault, group);
    const std::optional<GroupEditPlan> plan = editPlan(state, add, drop, role, touch);
    if (!plan) co_return;
    try {
        (void)GroupEditing::edit(state, group, session_.login, session_.fingerprint, plan->add, plan->drop, plan->role);
    } catch (const GroupRosterRefusal& refusal) {
        refuse(GroupEditing::words(refusal, !plan->role.empty()));
    }
}

// Carries one roster change through in a fixed order: store the new roster, send invitations and
// keys, refresh pending invitations, announce the roster, clear old marks. The later steps use
// `inForce`, which stays the old roster when there is no plan, so a change that brings only a new
// secret still sends its letters.
asio::awaitable<GroupRosterSnapshot> ClassicMailbox::issueLocked(std::string group, GroupRosterChange change) {
    auto reading = groupVault();
    const GroupJSON vault = co_await std::move(reading);
    auto [seat, state] = signedSeat(vault, group);
    const GroupRosterStored old = state.roster;
    const std::string title = GroupLeading::title(seat);
    const std::optional<GroupEditPlan> plan = editPlan(state, change.add, change.drop, change.role, change.touch);

    GroupRosterStored inForce = old;
    if (plan) {
        const std::string me = session_.login;
        const std::string fp = session_.fingerprint;
        GroupEdited edited;
        try {
            edited = GroupEditing::edit(state, group, me, fp, plan->add, plan->drop, plan->role);
        } catch (const GroupRosterRefusal& refusal) {
            refuse(GroupEditing::words(refusal, !plan->role.empty()));
        }
        inForce = edited.state.roster;
        // The edit is made again on the vault as it is at the write, and
        // only while its roster is still the one it was planned on.
        auto moved = std::make_shared<bool>(false);
        // The flag is shared because the callback is handed over to the save; it is how the
        // callback tells this coroutine that it gave up and wrote no new roster.
        auto rewrite = [group, me, fp, planned = *plan, digest = old.digest, moved](ByteView bytes) {
            return GroupVault::editSeat(bytes, group, [&](const GroupJSON& now) -> std::optional<GroupJSON> {
                const std::optional<GroupRosterState> current =
                    GroupReceiving::isSigned(&now) ? GroupRosterState::fromJSON(now) : std::nullopt;
                // Only the roster's digest is compared, so a seat that changed in other ways does
                // not stop the write; the edit is then applied to the seat as it is now.
                if (!current || current->roster.digest != digest) {
                    *moved = true;
                    return std::nullopt;
                }
                try {
                    const GroupEdited again =
                        GroupEditing::edit(*current, group, me, fp, planned.add, planned.drop, planned.role);
                    return GroupEditing::issued(now, again, me);
                } catch (...) {
                    *moved = true;
                    return std::nullopt;
                }
            });
        };
        auto saving = saveGroupsLocked(std::move(rewrite));
        co_await std::move(saving);
        // A roster changed under the write: nothing goes out with a version
        // that was never stored.
        if (*moved) refuse(ClassicGroupCopy::failed);
    }

    // A member who cannot be reached does not end this step: sendGroupLettersLocked turns the
    // failure into a mark or a notice, and the roster is still announced below.
    if (change.secret) {
        if (!change.invite.empty()) {
            auto inviting = sendGroupLettersLocked(
                group, change.invite,
                GroupLetters::invitation(group, change.epoch, *change.secret, title, inForce.snapshot()));
            co_await std::move(inviting);
        }
        if (!change.keys.empty()) {
            auto keying =
                sendGroupLettersLocked(group, change.keys, GroupLetters::key(group, change.epoch, *change.secret, inForce));
            co_await std::move(keying);
        }
    }
    // Pending invitations are renewed only when `oseq` moved; the logins invited just above are
    // skipped so that they do not get a second letter.
    if (inForce.oseq != old.oseq) {
        std::set<std::string> skip;
        for (const GroupKeyTarget& target : change.invite) skip.insert(target.login);
        auto refreshing = refreshedLocked(group, title, inForce.snapshot(), std::move(skip));
        co_await std::move(refreshing);
    }
    // The digest also differs for a new roster that kept its `oseq`; such a roster is announced to
    // the group without renewing invitations.
    if (inForce.digest != old.digest) {
        std::vector<std::string> left;
        for (const std::string& login : change.left) {
            // Only logins that are gone from the roster in force are named as left. With `left`
            // holding b, a, b, c and c still a member, the post names a and b. The sort is needed
            // because std::unique drops only neighbouring repeats.
            if (!inForce.members.contains(login)) left.push_back(login);
        }
        std::sort(left.begin(), left.end());
        left.erase(std::unique(left.begin(), left.end()), left.end());
        auto posting = postQuietLocked(group, GroupLetters::roster(inForce.snapshot(), left, std::nullopt));
        co_await std::move(posting);
    }
    if (!change.add.empty()) {
        std::vector<std::string> added;
        for (const GroupKeyTarget& target : change.add) added.push_back(target.login);
        try {
            auto unmark = editGroupSeatLocked(group, [added](const GroupJSON& held) {
                return GroupEvents::unmarked(held, added);
            });
            co_await std::move(unmark);
        } catch (...) {
            // A stale leaving mark is cleared by the next renewal.
        }
    }
    co_return inForce.snapshot();
}

// Sends pending invitees the current roster with the secret of the epoch the server reports. It
// ends quietly when the server's view, the seat or that secret is missing, and swallows errors, so
// issueLocked goes on to its announcement either way.
asio::awaitable<void> ClassicMailbox::refreshedLocked(std::string group, std::string title,
                                                      GroupRosterSnapshot snapshot, std::set<std::string> skip) {
    try {
        auto viewing = groupInfo(group);
        const GroupInfoAnswer answer = co_await std::move(viewing);
        const GroupServerInfo* info = answer.info();
        if (info == nullptr) co_return;
        auto reading = groupVault();
        // The vault is read again here because issueLocked may have saved a new seat since its own
        // read.
        const GroupJSON vault = co_await std::move(reading);
        const GroupJSON* seat = GroupVault::seat(vault, group);
        if (seat == nullptr || !seat->isObject()) co_return;
        // Secrets are kept under the epoch in decimal text: epoch 7 is looked up as "7".
        const GroupJSON* secret = seat->member("secrets")[std::to_string(info->epoch)];
        if (secret == nullptr || secret->stringValue() == nullptr) co_return;
        std::vector<GroupKeyTarget> targets;
        for (const auto& [login, place] : info->members) {
            // A login must be invited on the server and named in the roster as well; one the
            // server lists but the roster lacks gets no secret from here.
            if (place.state != "invited" || skip.contains(login) || !snapshot.members.contains(login)) continue;
            auto fingerprinting = groupSeatFingerprint(seat->copy(), login);
            const GroupSeatFingerprint fp = co_await std::move(fingerprinting);
            if (fp.fingerprint) targets.push_back(GroupKeyTarget{login, *fp.fingerprint});
        }
        auto inviting = sendGroupLettersLocked(
            group, std::move(targets), GroupLetters::invitation(group, info->epoch, *secret->stringValue(), title, snapshot));
        co_await std::move(inviting);
    } catch (...) {
        // Pending invitations are refreshed again by the next new charter.
    }
}

// Returns a copy of the seat, but only when its state is the text "member"; another state, or
// none, is refused as notMember. The old-seat check comes first so that such a seat gets its own
// text.
asio::awaitable<GroupJSON> ClassicMailbox::memberSeat(std::string group) {
    auto reading = groupVault();
    const GroupJSON vault = co_await std::move(reading);
    const GroupJSON* seat = GroupVault::seat(vault, group);
    if (GroupVault::isOld(seat)) refuse(ClassicGroupCopy::oldSeat);
    const GroupJSON* state = seat != nullptr ? (*seat)["state"] : nullptr;
    if (state == nullptr || state->stringValue() == nullptr || *state->stringValue() != "member") {
        refuse(ClassicGroupCopy::notMember);
    }
    co_return seat->copy();
}

// Turns the answer into a value or a refusal: info is returned, a server refusal gets the text for
// its code, and an answer with neither reads as offline.
asio::awaitable<GroupServerInfo> ClassicMailbox::groupInfoOrRefusal(std::string group) {
    auto viewing = groupInfo(group);
    const GroupInfoAnswer answer = co_await std::move(viewing);
    if (const GroupServerInfo* info = answer.info()) co_return *info;
    if (const auto* refused = answer.refused()) {
        if (refused->code == "forbidden") refuse(ClassicGroupCopy::notMember);
        if (refused->code == "unknown") refuse(ClassicGroupCopy::deleted);
        refuse(ClassicGroupCopy::failed);
    }
    refuse(ClassicGroupCopy::offline);
}

}  // namespace qel
