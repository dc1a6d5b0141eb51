// Renewing a group's epoch key after a member left: the group is marked in
// the leader's seat, and each group work pass renews the marked groups that
// are due, one group at a time under the lock. Every step of a renewal is
// recorded in the seat before the next one starts, so an interrupted
// renewal resumes from the marks; leaders that renew at once are settled by
// their offers (the owner first, then the smaller login) and by the
// server's "stale".
#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELClassicMessaging/Groups/Leading/GroupLeading.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/GroupLetters.h"
#include "QELClassicMessaging/Groups/Vault/GroupMarks.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace qel {

namespace {

// Waits in seconds, matched against nowMS() / 1000: 60 after a server refusal, 30 while yielding
// to another leader's offer, 5 when something has to be caught up first.
constexpr std::int64_t refusedWait = 60;
constexpr std::int64_t yieldWait = 30;
constexpr std::int64_t shortWait = 5;
constexpr std::int64_t yieldWindow = 3600;
// Restarts allowed within one rekeyLocked call. With 3 the loop body runs at most four times
// before the group is put off.
constexpr int mostRestarts = 3;

using Logins = std::set<std::string>;

// A std::set iterates in ascending order, so the vector is sorted without a further step.
std::vector<std::string> sorted(const Logins& logins) { return {logins.begin(), logins.end()}; }

}  // namespace

// Records that the group needs a new key and wakes the work pass. A failed write is swallowed, so
// the caller never sees it.
asio::awaitable<void> ClassicMailbox::markRenewalLocked(std::string group, std::optional<std::int64_t> epoch) {
    const std::int64_t now = nowMS() / 1000;
    try {
        auto marking = editGroupSeatLocked(group, [epoch, now](const GroupJSON& seat) {
            return GroupMarks::renewal(seat, epoch, now);
        });
        co_await std::move(marking);
    } catch (...) {
        // The next departure marks the group again.
    }
    // Outside the try, so the pass is scheduled even when the mark could not be written.
    scheduleGroupWork();
}

// Works in two phases: it collects the due groups from one reading of the vault, then takes the
// lock afresh for each and calls rekeyLocked. The first reading happens before the lock is held,
// so it only selects groups; rekeyLocked reads the seat again before acting on it.
asio::awaitable<void> ClassicMailbox::renewGroups(std::shared_ptr<ClassicMailbox>& self) {
    std::optional<GroupJSON> vault;
    try {
        auto reading = groupVault();
        vault = co_await std::move(reading);
    } catch (...) {
        // An unreadable vault ends the pass without arming the timer.
        co_return;
    }
    const std::int64_t nowSeconds = nowMS() / 1000;
    std::vector<std::pair<std::string, std::int64_t>> due;
    bool pending = false;
    for (const GroupJSONField& field : vault->fields("groups")) {
        const GroupJSON::Fields* seat = field.value.objectFields();
        if (seat == nullptr || seat->empty()) continue;
        const GroupJSON* rekey = field.value["rekey"];
        const std::optional<std::int64_t> mark = rekey != nullptr ? rekey->integralValue() : std::nullopt;
        // A mark counts only as an integer of at least 1; an absent, zero or negative one means
        // there is nothing to renew.
        if (!mark || *mark < 1) continue;
        const GroupJSON* after = field.value["rekey_after"];
        const std::optional<double> when = after != nullptr ? after->doubleValue() : std::nullopt;
        // A put-off group is skipped but still makes the timer necessary. With rekey_after at 1060
        // it is skipped at 1059 and due at 1060, as the comparison is strict.
        if (when && *when > static_cast<double>(nowSeconds)) {
            pending = true;
            continue;
        }
        due.emplace_back(field.key, *mark);
    }
    for (const auto& [group, mark] : due) {
        // Checked between groups, so a stop takes effect before the next renewal starts. Leaving
        // here also skips the timer.
        if (stopped_ || connectionEnded_ || co_await taskCancelled()) co_return;
        auto entering = enterWeakly(self);
        std::optional<FifoHold> locked = co_await std::move(entering);
        if (!locked) co_return;  // the mailbox is gone
        try {
            auto renewing = rekeyLocked(group, mark);
            // True means this mark needs no more work and can be cleared; false keeps the mark and
            // has the timer bring the group back.
            if (co_await std::move(renewing)) {
                try {
                    auto clearing = editGroupSeatLocked(group, [mark = mark](const GroupJSON& seat) {
                        return GroupMarks::renewed(seat, mark);
                    });
                    co_await std::move(clearing);
                } catch (...) {
                    // Cleared by the next pass: the renewal finds nothing to do.
                }
            } else {
                pending = true;
            }
        } catch (...) {
            // A thrown error counts like false: the mark stays, and the remaining groups still get
            // their turn.
            pending = true;
        }
        locked->release();
    }
    // One timer serves all waiting groups, so a second is not started while one runs.
    if (pending && !groupRenewTimer_.running()) {
        // The sleeping task holds the mailbox weakly so that waiting does not keep it alive; the
        // clock is held strongly because the sleep still needs it if the mailbox goes away.
        const std::weak_ptr<ClassicMailbox> weak = weak_from_this();
        auto clock = clock_;
        groupRenewTimer_ = BackgroundTask::spawn(strand_, [weak, clock]() -> asio::awaitable<void> {
            try {
                auto sleep = clock->sleep(renewTimerMS);
                co_await std::move(sleep);
            } catch (...) {
                co_return;  // cancelled
            }
            if (auto box = weak.lock()) {
                // Covers a cancellation that arrives after the sleep has already finished.
                if (co_await box->taskCancelled()) co_return;
                box->renewTimerFired();
            }
        });
    }
}

void ClassicMailbox::renewTimerFired() {
    // The handle is emptied before the pass is scheduled, so that pass finds no running timer and
    // can arm a new one.
    groupRenewTimer_ = BackgroundTask{};
    scheduleGroupWork();
}

// Moves the group's next attempt by the given seconds. The result is false whether or not the edit
// succeeds, matching what rekeyLocked returns for a renewal still to be done.
asio::awaitable<bool> ClassicMailbox::putOffLocked(std::string group, std::int64_t wait) {
    const std::int64_t now = nowMS() / 1000;
    try {
        auto putting = editGroupSeatLocked(group, [now, wait](const GroupJSON& seat) -> std::optional<GroupJSON> {
            return GroupMarks::putOff(seat, now, wait);
        });
        co_await std::move(putting);
    } catch (...) {
        // The group is simply renewed sooner.
    }
    co_return false;
}

// Each turn of the loop reads the seat and the server anew, carries out one step (issue a roster,
// send keys, or announce) and restarts, so the next step is decided on fresh state. True means the
// mark is finished with, false that it must stay; exceptions go to renewGroups, which keeps the
// mark too.
asio::awaitable<bool> ClassicMailbox::rekeyLocked(std::string group, std::int64_t mark) {
    const std::string me = session_.login;
    int restarts = 0;
    // Logins that could not be given the key during this call. The set outlives a restart so the
    // same login is not tried again in every turn, and ends with the call, so a later pass tries
    // them anew.
    Logins excluded;
    for (;;) {
        bool restart = false;
        {
            // The seat.
            auto reading = groupVault();
            const GroupJSON vault = co_await std::move(reading);
            const GroupJSON* seat = GroupVault::seat(vault, group);
            // Without a signed seat that holds a readable roster there is nothing to renew, so the
            // mark may go.
            if (seat == nullptr || !GroupReceiving::isSigned(seat)) co_return true;
            const std::optional<GroupRosterState> state = GroupRosterState::fromJSON(*seat);
            if (!state) co_return true;

            // The server's view.
            auto viewing = groupInfo(group);
            const GroupInfoAnswer answer = co_await std::move(viewing);
            if (const auto* refused = answer.refused()) {
                // These two refusals end the renewal and release the mark; any other code is
                // treated as temporary and waits 60 seconds.
                if (refused->code == "forbidden" || refused->code == "unknown") co_return true;
                {
                auto off = putOffLocked(group, refusedWait);
                co_await std::move(off);
                co_return false;
            }
            }
            const GroupServerInfo* info = answer.info();
            // Neither a refusal nor group info: the mark stays, and with no put-off recorded the
            // group is due again at the next pass.
            if (info == nullptr) co_return false;
            const std::int64_t epoch = info->epoch;
            // The last epoch there can be has no next one to renew into:
            // no more use than an answer that could not be read.
            if (epoch == std::numeric_limits<std::int64_t>::max()) co_return false;

            // The user's standing.
            const auto place = info->members.find(me);
            // The user must be a leader in the signed roster and a full member on the server.
            // Failing either, this mailbox cannot renew the group and drops its mark.
            if (!GroupRoster::leader(*state, me) || place == info->members.end() || place->second.state != "member") {
                co_return true;
            }

            Logins roster;
            for (const auto& member : state->roster.members) roster.insert(member.first);
            Logins server;
            for (const auto& member : info->members) server.insert(member.first);
            Logins leaving;
            for (std::string& login : GroupVault::leaving(*seat)) leaving.insert(std::move(login));
            const std::string title = GroupLeading::title(*seat);
            const bool owner = state->owner == me;

            // Leaving marks of logins the roster no longer holds.
            std::vector<std::string> stale;
            for (const std::string& login : leaving) {
                if (!roster.contains(login)) stale.push_back(login);
            }
            // Only housekeeping: drop is built from roster logins, so stale marks cannot affect
            // this turn even if the edit fails.
            if (!stale.empty()) {
                try {
                    auto unmark = editGroupSeatLocked(group, [stale](const GroupJSON& held) {
                        return GroupEvents::unmarked(held, stale);
                    });
                    co_await std::move(unmark);
                } catch (...) {
                    // Retried on the next attempt.
                }
            }

            // Members to drop: gone from the server, or leaving; never the user.
            Logins drop;
            // With roster {ann, bob, cy, me}, server {ann, bob, me} and leaving {bob}, drop
            // becomes {bob, cy}.
            for (const std::string& login : roster) {
                if (login != me && (!server.contains(login) || leaving.contains(login))) drop.insert(login);
            }

            // A seat that is behind must not be the base for a new roster or key. If the server's
            // epoch has passed the mark and nobody is to be dropped, the work is already done;
            // otherwise the group is asked for and tried again shortly.
            if (GroupVault::behind(*seat)) {
                if (epoch > mark && drop.empty()) co_return true;
                groupNoticeText_ = ClassicGroupLeadCopy::rosterBehind(title);
                requestGroupAsk(group);
                {
                auto off = putOffLocked(group, shortWait);
                co_await std::move(off);
                co_return false;
            }
            }

            // The owner issues the smaller roster before any key is made. This stands before the
            // epoch check, so departed members are removed even when the epoch has already moved
            // on.
            if (!drop.empty() && owner) {
                GroupRosterChange change;
                change.drop = sorted(drop);
                change.left = sorted(drop);
                auto issuing = issueLocked(group, std::move(change));
                co_await std::move(issuing);
                restart = true;
            } else {
                // The mark names the epoch to get away from: with mark 4, a server at epoch 5 is
                // finished, while one at epoch 4 still has to move to 5.
                if (epoch > mark) co_return true;
                if (seat->member("secrets")[std::to_string(epoch)] == nullptr) {
                    groupNoticeText_ = ClassicGroupLeadCopy::epochMissing(epoch, title);
                    {
                auto off = putOffLocked(group, shortWait);
                co_await std::move(off);
                co_return false;
            }
                }

                // The plan for the next epoch and the members who keep a seat.
                const std::int64_t next = epoch + 1;
                // The logins due the new key. Dropped members are left out here even if the roster
                // still lists them, so they are not sent the next epoch's secret.
                Logins keeping;
                for (const std::string& login : roster) {
                    if (server.contains(login) && login != me && !drop.contains(login)) keeping.insert(login);
                }
                // Only a proposal for the plan. The key actually used is reread from the seat
                // below, so the letters, the offer and the announcement rest on the recorded
                // secret and not on this local one.
                const PlainString fresh = groupSecret();
                auto planning = editGroupSeatLocked(group, [next, keeping, fresh](const GroupJSON& held) {
                    return std::optional<GroupJSON>(GroupMarks::plan(held, next, keeping, fresh));
                });
                co_await std::move(planning);

                auto rereading = groupVault();
                // The pointers latest, plan and secretValue lead into this object, so it must live
                // until the end of the turn. It does not show edits made after this point.
                const GroupJSON planned = co_await std::move(rereading);
                const GroupJSON* latest = GroupVault::seat(planned, group);
                const GroupJSON* plan = latest != nullptr ? (*latest)["next"] : nullptr;
                const GroupJSON* secretValue = plan != nullptr && plan->isObject() ? (*plan)["secret"] : nullptr;
                if (secretValue == nullptr || secretValue->stringValue() == nullptr) co_return false;
                const PlainString secret(*secretValue->stringValue());
                // Logins already recorded as having this plan's key; they are skipped when targets
                // are chosen, which is how an interrupted renewal resumes.
                Logins sent;
                const GroupJSON* sentValue = (*plan)["sent"];
                if (const GroupJSON::Items* items = sentValue != nullptr ? sentValue->arrayValue() : nullptr) {
                    for (const GroupJSON& item : *items) {
                        if (item.stringValue() != nullptr) sent.insert(*item.stringValue());
                    }
                }
                // The reread roster is preferred; the state from the start of the turn stands in
                // if it cannot be parsed.
                const std::optional<GroupRosterState> kept = GroupRosterState::fromJSON(*latest);
                const GroupRosterState& current = kept ? *kept : *state;
                const std::string nextKey = std::to_string(next);

                // Competing offers of other leaders for the same epoch.
                Logins competing;
                for (const GroupJSONField& offer : latest->member("offers").fields(nextKey)) {
                    if (offer.key != me && GroupRoster::leader(current, offer.key)) competing.insert(offer.key);
                }
                if (!competing.empty()) {
                    // The set is ordered, so its first entry is the smallest login. For me =
                    // "dan", a rival "bob" outranks, while "eve" does so only as the owner.
                    const bool outranked = competing.contains(current.owner) || *competing.begin() < me;
                    // While no key has been sent, giving way costs nothing, so even the owner
                    // yields. Once some members hold this key, only a non-owner who is outranked
                    // does.
                    const bool yields = sent.empty() || (!owner && outranked);
                    const GroupJSON* offered = latest->member("offered")[nextKey];
                    const std::int64_t since =
                        offered != nullptr && offered->integralValue() ? *offered->integralValue() : 0;
                    // Yielding is limited to an hour: with since at 10000 the group still waits at
                    // 13600 and goes ahead at 13601. With no recorded time since is 0, so the
                    // window has long passed and there is no wait.
                    if (yields && nowMS() / 1000 - since <= yieldWindow) {
                        {
                auto off = putOffLocked(group, yieldWait);
                co_await std::move(off);
                co_return false;
            }
                    }
                }

                std::vector<std::string> members;
                // A leader who is not the owner removes only plain members. Departing leaders stay
                // in the roster here, but keeping already shuts them out of the new key.
                if (!owner) {
                    for (const std::string& login : drop) {
                        const auto record = current.roster.members.find(login);
                        if (record != current.roster.members.end() && record->second.role == "member") {
                            members.push_back(login);
                        }
                    }
                }
                if (!members.empty()) {
                    GroupRosterChange change;
                    change.drop = members;
                    change.left = members;
                    auto issuing = issueLocked(group, std::move(change));
                    co_await std::move(issuing);
                    restart = true;
                } else {
                    // Leaders first, then the other members, each in login order.
                    std::vector<std::string> leaders;
                    std::vector<std::string> others;
                    for (const std::string& login : keeping) {
                        if (sent.contains(login) || excluded.contains(login)) continue;
                        (GroupRoster::leader(current, login) ? leaders : others).push_back(login);
                    }
                    leaders.insert(leaders.end(), others.begin(), others.end());
                    std::vector<GroupKeyTarget> targets;
                    std::vector<GroupWithheld> withheld;
                    for (const std::string& login : leaders) {
                        auto pinning = groupPin(login);
                        const std::optional<GroupPin> pin = co_await std::move(pinning);
                        // A key goes out only to a login whose seat fingerprint can be settled
                        // from the seat and the pin; otherwise the login is withheld with a
                        // reason.
                        const GroupSeatFingerprint fp = GroupReceiving::seatFingerprint(latest, login, pin);
                        if (fp.fingerprint) {
                            targets.push_back(GroupKeyTarget{login, *fp.fingerprint});
                        } else {
                            withheld.emplace_back(login, fp.withheld.value_or("unconfirmed"));
                        }
                    }
                    if (!withheld.empty()) {
                        // Excluded at once, so a restart does not withhold the same login again.
                        for (const auto& pair : withheld) excluded.insert(pair.first);
                        auto withholding = withholdLocked(group, withheld);
                        co_await std::move(withholding);
                    }
                    // When no targets remain, each keeping login either has the key or is
                    // excluded, and an excluded login does not hold up the new epoch.
                    if (!targets.empty()) {
                        auto sending = sendGroupLettersLocked(group, targets,
                                                              GroupLetters::key(group, next, secret, current.roster));
                        const std::vector<std::string> reached = co_await std::move(sending);
                        // With targets ann, bob and cy and reached ann and cy, bob is excluded for
                        // this call while ann and cy are recorded as sent.
                        for (const GroupKeyTarget& target : targets) {
                            if (std::find(reached.begin(), reached.end(), target.login) == reached.end()) {
                                excluded.insert(target.login);
                            }
                        }
                        if (!reached.empty()) {
                            // Recorded only after sending, so a stop in between can lead to a
                            // second letter but not to a member wrongly counted as holding the
                            // key.
                            auto recording = editGroupSeatLocked(group, [secret, reached](const GroupJSON& held) {
                                return GroupMarks::sent(held, secret, reached);
                            });
                            co_await std::move(recording);
                        }
                        // Restarts even if nobody was reached: each target is now recorded or
                        // excluded, and membership is checked again before the epoch is announced.
                        restart = true;
                    } else {
                        // Every keeping member holds the key: offer and announce.
                        const std::int64_t offeredAt = nowMS() / 1000;
                        // The offer is in the seat before the server hears of the epoch, so an
                        // interruption during the request leaves a trace of it.
                        auto offering = editGroupSeatLocked(group, [next, me, secret, offeredAt](const GroupJSON& held) {
                            return std::optional<GroupJSON>(GroupMarks::ownOffer(held, next, me, secret, offeredAt));
                        });
                        co_await std::move(offering);
                        // Stays empty when the server accepts. A refusal is kept here and handled
                        // after the catch, because co_await is not allowed inside a handler; other
                        // exceptions leave the function with the mark kept.
                        std::optional<std::string> code;
                        try {
                            auto announcing = groupRequest("group_epoch",
                                                           {{"group", CanonicalValue(group)}, {"epoch", CanonicalValue(next)}},
                                                           std::nullopt, 0, nullptr, ChannelPriority::service);
                            co_await std::move(announcing);
                        } catch (const GroupServerRefused& refusal) {
                            code = refusal.code();
                        }
                        if (!code) {
                            auto storing = editGroupSeatLocked(group, [next, me, secret, offeredAt](const GroupJSON& held) {
                                return std::optional<GroupJSON>(
                                    GroupMarks::announcedByMe(held, next, me, secret, offeredAt));
                            });
                            co_await std::move(storing);
                            scheduleGroupWork();
                            co_return true;
                        }
                        // On "stale" the next turn reads the server's current epoch and decides
                        // again; any other refusal waits 60 seconds.
                        if (*code != "stale") {
                auto off = putOffLocked(group, refusedWait);
                co_await std::move(off);
                co_return false;
            }
                        restart = true;
                    }
                }
            }
        }
        if (!restart) co_return false;
        // Bounds the time the lock is held when the state keeps changing. Steps already recorded
        // in the seat are kept for the next attempt.
        if (restarts == mostRestarts) {
                auto off = putOffLocked(group, shortWait);
                co_await std::move(off);
                co_return false;
            }
        ++restarts;
    }
}

}  // namespace qel
