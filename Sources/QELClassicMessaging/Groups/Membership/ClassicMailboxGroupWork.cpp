// The group work: one background task per mailbox that runs in passes, each
// replaying the parked group letters, sending the user's waiting group
// records, renewing the keys of groups the user leads and posting the
// roster asks queued for it. Every item takes the
// mailbox lock on its own, so user operations interleave with long passes.
// The task holds its mailbox strongly only while it works on an item: while
// it waits for the lock it holds it weakly, and a mailbox that goes away
// meanwhile ends the task at that wait, never half-way through an item.
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELWire/Binary.h"

#include <optional>
#include <system_error>

namespace qel {

namespace {

constexpr std::int64_t askGapMS = 600'000;

bool isMemberSeat(const GroupJSON* seat) {
    if (!seat || !seat->isObject()) return false;
    const GroupJSON* state = (*seat)["state"];
    return state && state->stringValue() && *state->stringValue() == "member";
}

}  // namespace

void ClassicMailbox::scheduleGroupWork() {
    groupWorkAgain_ = true;
    if (groupWork_.running()) return;
    const std::weak_ptr<ClassicMailbox> weak = weak_from_this();
    groupWork_ = BackgroundTask::spawn(strand_, [weak]() -> asio::awaitable<void> {
        std::shared_ptr<ClassicMailbox> self = weak.lock();
        if (!self) co_return;
        ClassicMailbox* box = self.get();
        co_await box->runGroupWork(self);
    });
}

void ClassicMailbox::requestGroupAsk(const std::string& group) {
    groupAskQueue_.insert(group);
    scheduleGroupWork();
}

bool ClassicMailbox::groupWorkGoesOn() {
    return !stopped_ && !connectionEnded_;
}

// The reference goes back to the strand in a posted handler, which runs only
// once this coroutine waits in the queue (or has been handed the lock): a
// mailbox whose last reference it was ends on its strand, and its lock then
// fails the waiter. A free lock would be handed over at once, with the
// reference still on its way; so the task first lets it go for one turn of
// the strand. A hold handed over just before the mailbox went away is
// forgotten, its lock being gone.
asio::awaitable<std::optional<FifoHold>> ClassicMailbox::enterWeakly(std::shared_ptr<ClassicMailbox>& self) {
    const std::weak_ptr<ClassicMailbox> weak = self;
    const auto strand = self->strand_;
    if (!self->lock_.held()) {
        asio::post(strand, [kept = std::move(self)] {});
        auto turn = asio::post(strand, asio::use_awaitable);
        co_await std::move(turn);
        self = weak.lock();
        if (!self) co_return std::nullopt;
    }
    auto entering = self->enter();
    asio::post(strand, [kept = std::move(self)] {});
    std::optional<FifoHold> hold;
    try {
        hold.emplace(co_await std::move(entering));
    } catch (const std::system_error&) {
        if (!weak.expired()) throw;  // cancelled while waiting
        co_return std::nullopt;      // the lock went with the mailbox
    }
    self = weak.lock();
    if (!self) {
        hold->abandon();
        co_return std::nullopt;
    }
    co_return hold;
}

asio::awaitable<void> ClassicMailbox::runGroupWork(std::shared_ptr<ClassicMailbox>& self) {
    while (groupWorkAgain_ && groupWorkGoesOn() && !co_await taskCancelled()) {
        groupWorkAgain_ = false;
        co_await replayParkedGroups(self);
        if (!self) co_return;
        co_await flushGroupLetters(self);
        if (!self) co_return;
        co_await renewGroups(self);
        if (!self) co_return;
        std::vector<std::string> asks(groupAskQueue_.begin(), groupAskQueue_.end());
        groupAskQueue_.clear();
        for (const std::string& group : asks) {
            co_await askGroupRoster(self, group);
            if (!self) co_return;
        }
    }
    // No suspension between the last test and the clearing: a request made
    // during the pass got its pass, and one made from now on starts a task.
    groupWork_ = BackgroundTask{};
}

asio::awaitable<void> ClassicMailbox::replayParkedGroups(std::shared_ptr<ClassicMailbox>& self) {
    std::shared_ptr<GroupStore> files;
    std::vector<GroupParkedLetter> list;
    try {
        files = groupStore();
        list = files->parked();
    } catch (...) {
        co_return;
    }
    for (const GroupParkedLetter& letter : list) {
        if (!groupWorkGoesOn() || co_await taskCancelled()) co_return;
        auto entering = enterWeakly(self);
        std::optional<FifoHold> locked = co_await std::move(entering);
        if (!locked) co_return;
        try {
            co_await replayParked(letter, files);
        } catch (...) {
        }
        locked->release();
    }
}

asio::awaitable<void> ClassicMailbox::replayParked(const GroupParkedLetter& letter,
                                                   const std::shared_ptr<GroupStore>& files) {
    const std::string id = letter.id;
    const auto drop = [&] {
        files->updateParked([&](std::vector<GroupParkedLetter>& list) {
            std::erase_if(list, [&](const GroupParkedLetter& kept) { return kept.id == id; });
        });
    };
    bool live = true;
    try {
        co_await current();
    } catch (...) {
        live = false;
    }
    if (!live) co_return;
    std::optional<GroupJSON> root;
    try {
        auto read = groupVault();
        root = co_await std::move(read);
    } catch (...) {
        co_return;
    }
    const GroupJSON* seat = GroupVault::seat(*root, letter.group);
    const std::optional<GroupRosterState> state =
        isMemberSeat(seat) && GroupReceiving::isSigned(seat) ? GroupReceiving::state(seat) : std::nullopt;
    if (!state) {
        drop();
        co_return;
    }
    if (nowMS() - letter.at > GroupParking::keepMS) {
        if (letter.why != "key") {
            const GroupJSON* title = (*seat)["title"];
            groupNoticeText_ = ClassicGroupCopy::notShown(
                letter.sender, title && title->stringValue() ? *title->stringValue() : std::string());
        }
        drop();
        co_return;
    }
    if (letter.why == "key") {
        const bool ready = GroupReceiving::secrets(*seat).contains(letter.epoch) ||
                           !GroupVault::offers(*seat, letter.epoch).empty();
        if (!ready) co_return;
    } else if (state->roster.digest == letter.digest) {
        co_return;
    }
    std::optional<GroupLetterStep> step;
    try {
        auto replay = groupLetter(letter.group, letter.sender, letter.body);
        step = co_await std::move(replay);
    } catch (...) {
        co_return;
    }
    switch (step->kind) {
        case GroupLetterStep::Kind::done:
            drop();
            break;
        case GroupLetterStep::Kind::rejected:
            groupNoticeText_ = std::string(ClassicGroupCopy::rejected);
            drop();
            break;
        case GroupLetterStep::Kind::wait:
            break;
        case GroupLetterStep::Kind::park:
            files->updateParked([&](std::vector<GroupParkedLetter>& list) {
                for (GroupParkedLetter& kept : list) {
                    if (kept.id == id) {
                        kept.why = step->why;
                        kept.digest = step->digest;
                        break;
                    }
                }
            });
            break;
    }
}

asio::awaitable<void> ClassicMailbox::flushGroupLetters(std::shared_ptr<ClassicMailbox>& self) {
    std::shared_ptr<GroupStore> files;
    std::vector<std::string> groups;
    try {
        files = groupStore();
        groups = files->groups();
    } catch (...) {
        co_return;
    }
    for (const std::string& group : groups) {
        std::vector<std::string> waiting;
        try {
            if (const std::optional<GroupChatFile> file = files->chat(group)) {
                for (const ClassicGroupRecord& record : file->records) {
                    if (record.outgoing && (record.status == ClassicGroupRecord::Status::queued ||
                                            record.status == ClassicGroupRecord::Status::waiting)) {
                        waiting.push_back(record.id);
                    }
                }
            }
        } catch (...) {
        }
        for (const std::string& id : waiting) {
            if (!groupWorkGoesOn() || co_await taskCancelled()) co_return;
            auto entering = enterWeakly(self);
            std::optional<FifoHold> locked = co_await std::move(entering);
            if (!locked) co_return;
            try {
                co_await sendGroupLetterLocked(group, id);
            } catch (...) {
            }
            locked->release();
        }
    }
}

asio::awaitable<void> ClassicMailbox::askGroupRoster(std::shared_ptr<ClassicMailbox>& self, std::string group) {
    const std::int64_t now = nowMS();
    if (const auto last = groupAsked_.find(group); last != groupAsked_.end()) {
        const std::int64_t since = now - last->second;
        if (since >= 0 && since < askGapMS) co_return;
    }
    auto entering = enterWeakly(self);
    std::optional<FifoHold> locked = co_await std::move(entering);
    if (!locked) co_return;
    try {
        co_await current();
        auto read = groupVault();
        const GroupJSON root = co_await std::move(read);
        const GroupJSON* seat = GroupVault::seat(root, group);
        const std::optional<GroupRosterState> state =
            isMemberSeat(seat) && GroupReceiving::isSigned(seat) ? GroupReceiving::state(seat) : std::nullopt;
        if (state) {
            groupAsked_.insert_or_assign(group, now);
            const std::string nonce = Hex::encode(channelMessageID());
            const GroupRosterState asking = GroupRoster::asking(*state, nonce);
            if (!(asking == *state)) {
                const std::string me = session_.login;
                try {
                    auto save = saveGroupsLocked([group, nonce, me](ByteView vault) {
                        return GroupVault::editSeat(vault, group, [&](const GroupJSON& kept) -> std::optional<GroupJSON> {
                            const std::optional<GroupRosterState> current = GroupRosterState::fromJSON(kept);
                            if (!current) return std::nullopt;
                            const GroupRosterState next = GroupRoster::asking(*current, nonce);
                            if (next == *current) return std::nullopt;
                            return GroupVault::putState(kept.copy(), next, me);
                        });
                    });
                    co_await std::move(save);
                } catch (...) {
                }
            }
            GroupJSON::Fields question;
            question.push_back({"oseq", GroupJSON::integer(state->roster.oseq)});
            question.push_back({"seq", GroupJSON::integer(state->roster.seq)});
            if (asking.charter.ask == nonce) question.push_back({"label", GroupJSON::string(nonce)});
            GroupJSON::Fields fields;
            fields.push_back({"k", GroupJSON::string("meta")});
            fields.push_back({"again", GroupJSON::boolean(true)});
            fields.push_back({"ask", GroupJSON::object(std::move(question))});
            auto post = postQuietLocked(group, GroupJSON::object(std::move(fields)));
            co_await std::move(post);
        }
    } catch (...) {
    }
    locked->release();
}

}  // namespace qel
