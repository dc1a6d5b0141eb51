/*
 * Holds what the groups page shows (invitations, groups, the open group's feed and members, typed
 * fields, a status line) and turns user actions into coroutines over the groups mailbox. An action
 * typically checks and sets `busy_` or `sending_`, signals, and spawns a run function on the main
 * executor. After waiting, a run tests `self`, false once the view is gone, before it touches the
 * page again. Feeds go in through takeFeed, which keeps the made rows of unchanged records; the
 * `changed` signal then leads noteChanged to hand rows to the record list. So state is set first
 * and `changed` emitted after. Between appear and disappear a poll refreshes the same state.
 */
#include "QELChatUI/Groups/ClassicGroupsView.h"

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatFileListing.h"
#include "QELChatUI/ChatList/Detail/ChatText.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"
#include "QELClassicMessaging/Actions/Reactions/ReactionSet.h"
#include "QELClassicMessaging/Files/ClassicFileDescriptor.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/GroupEditing.h"
#include "QELClassicMessaging/Groups/Vault/GroupReactions.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QVariantMap>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace qel {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// What one mailbox call gave: its value, or what it threw.
template <class T>
struct Outcome {
    // After `attempt` just one of the two is set: the value when the call returned, the failure
    // when it threw. Where T is itself an optional, a set value may still hold nothing, so callers
    // test both levels.
    std::optional<T> value;
    std::exception_ptr failure;
};

// Turns a throw into plain data, because the language allows no co_await inside a catch block and
// the callers often have more to await after a failure. It catches only what is thrown while `op`
// is awaited; a throw while the argument itself is being made happens before this coroutine runs.
template <class T>
asio::awaitable<Outcome<T>> attempt(asio::awaitable<T> op) {
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(op);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// The same for calls without a value: a null pointer means the call succeeded.
asio::awaitable<std::exception_ptr> attempt(asio::awaitable<void> op) {
    try {
        co_await std::move(op);
    } catch (...) {
        co_return std::current_exception();
    }
    co_return nullptr;
}

bool blank(const std::string& text) { return detail::trimmed(detail::unicodeOf(text)).isEmpty(); }

// The login alone decides the colour, so a person has the same one in the feed and in the members
// panel. HexRgb writes it as "#rrggbb", without alpha.
QString colourOf(const std::string& login) {
    return QColor(static_cast<QRgb>(ClassicGroupLook::authorColour(login))).name(QColor::HexRgb);
}

// Counts code points, not bytes or UTF-16 units: "я" is one though it takes two bytes in UTF-8,
// and an emoji stored as a surrogate pair is one as well. rename holds the title limit against
// this count.
std::size_t scalarCount(const std::string& text) {
    const icu::UnicodeString unicode = detail::unicodeOf(text);
    return static_cast<std::size_t>(unicode.countChar32());
}

}  // namespace

ClassicGroupsView::ClassicGroupsView(std::shared_ptr<GroupsMailbox> box, std::shared_ptr<ClassicClientClock> clock,
                                     std::shared_ptr<GroupFileDisk> disk, QObject* parent)
    : QObject(parent), box_(std::move(box)), clock_(std::move(clock)), disk_(std::move(disk)) {
    // Connected here, ahead of what the page connects later, and called directly as both ends are
    // this object. The record list is therefore already up to date when the page's own handlers of
    // `changed` run.
    connect(this, &ClassicGroupsView::changed, this, &ClassicGroupsView::noteChanged);
}

// The plain fields are announced on each `changed`, but the record list is touched only when
// something its rows are made from differs: the feed's revision, the connection or the login.
// Typing emits `fieldsChanged` alone and does not come through here, so a keystroke costs no
// comparison of rows.
void ClassicGroupsView::noteChanged() {
    Q_EMIT fieldsChanged();
    RecordsSource now{feedRevision_, online_, me_};
    if (now == shownRecords_) return;
    shownRecords_ = std::move(now);
    std::vector<ClassicGroupRecordList::Row> rows;
    // Without a feed the rows stay empty, and showing them empties the list, as when a group is
    // closed or another is being opened. With one, madeRows has one entry per record in the same
    // order, so the index pairs a row with its id.
    if (feed_) {
        const std::vector<QVariant>& made = madeRows();
        rows.reserve(made.size());
        for (std::size_t i = 0; i < made.size(); ++i) rows.push_back({feed_->records[i].id, made[i]});
    }
    recordList_.show(std::move(rows));
    Q_EMIT recordsChanged();
}

// Replaces the feed and its row cache together; nullopt clears both. A row left as an invalid
// QVariant is made later by madeRows. Nothing is signalled here: the caller must emit `changed`
// afterwards, or the page goes on showing the old records.
void ClassicGroupsView::takeFeed(std::optional<ClassicGroupFeed> feed) {
    // The rows of the records kept as they were stay made.
    std::vector<QVariant> rows;
    if (feed) {
        rows.resize(feed->records.size());
        // A cache that is not empty has one entry per record of `feed_`, since it is sized from
        // the records both here and in madeRows. The indexes of `before` can therefore be used in
        // `rowCache_`.
        if (feed_ && !rowCache_.empty()) {
            const std::vector<ClassicGroupRecord>& before = feed_->records;
            const std::vector<ClassicGroupRecord>& now = feed->records;
            // Most feeds keep the records where they were (a post, new
            // records at the end): those are matched by place, the rest,
            // if any, by id.
            std::size_t same = 0;
            // With a, b, c before and a, b, c, d now, where b has got a reaction, the walk ends at
            // 3. The rows of a and c are moved over, while those of b and d stay invalid and are
            // made anew.
            while (same < before.size() && same < now.size() && before[same].id == now[same].id) {
                if (before[same] == now[same]) rows[same] = std::move(rowCache_[same]);
                ++same;
            }
            // Reached only when both lists have records left, so an append or a cut at the end
            // builds no map. With a, b, c before and b, c now, the walk stops at 0 and b takes its
            // row from place 1, c from place 2.
            if (same < before.size() && same < now.size()) {
                // The keys are views into the ids of `feed_`, so the map may be used only until
                // `feed_` is replaced below.
                std::unordered_map<std::string_view, std::size_t> was;
                was.reserve(before.size() - same);
                for (std::size_t i = same; i < before.size(); ++i) was.emplace(before[i].id, i);
                for (std::size_t i = same; i < now.size(); ++i) {
                    const auto found = was.find(now[i].id);
                    if (found != was.end() && before[found->second] == now[i]) rows[i] = std::move(rowCache_[found->second]);
                }
            }
        }
    }
    // Must come after the comparison, because `before` refers into the old feed.
    feed_ = std::move(feed);
    rowCache_ = std::move(rows);
    // Raised even when the new feed equals the old one. noteChanged sees only this number, not
    // what was replaced; the list then leaves the rows with equal maps alone.
    ++feedRevision_;
}

// Runs still waiting on the mailbox are not joined. They hold their own references to the mailbox
// and to their Work, and end at their next test of `self`.
ClassicGroupsView::~ClassicGroupsView() {
    cancelWork();
    poll_.cancel();
}

// Goes through `changed` and not `fieldsChanged`, because the record rows depend on the connection
// too: offline they offer no reactions.
void ClassicGroupsView::setOnline(bool online) {
    if (online_ == online) return;
    online_ = online;
    Q_EMIT changed();
}

// Makes the flag by which one run can be told that its page has moved on. The run keeps its own
// reference, so the member can be replaced or dropped meanwhile. An earlier Work is not cancelled
// here; the callers start one only when `busy_` was clear.
std::shared_ptr<ClassicGroupsView::Work> ClassicGroupsView::beginWork() {
    work_ = std::make_shared<Work>();
    return work_;
}

// Only raises a flag that the run reads when its call returns. The mailbox call itself goes on,
// and `busy_` stays set until that run clears it.
void ClassicGroupsView::cancelWork() {
    if (work_) work_->cancelled = true;
    work_.reset();
}

// MARK: - The pure rules

std::vector<std::string> ClassicGroupsView::loginsOf(const std::string& typed) {
    // A run of separators gives no empty logins: "anna, boris;;vera" gives anna, boris and vera,
    // and a field of separators alone gives an empty list. Order and repeats are kept as typed.
    std::vector<std::string> out;
    std::string login;
    for (const char c : typed) {
        if (c == ' ' || c == ',' || c == ';' || c == '\n' || c == '\t') {
            // The exchange leaves `login` empty and ready for the next one.
            if (!login.empty()) out.push_back(std::exchange(login, std::string()));
        } else {
            login.push_back(c);
        }
    }
    if (!login.empty()) out.push_back(std::move(login));
    return out;
}

// Drops white space at both ends and makes each inner run of it one space: "  My   group " becomes
// "My group". A gap is only noted when met and written before the next visible character, so one
// at the end is not written at all. Text of white space alone gives an empty title, which rename
// refuses.
std::string ClassicGroupsView::titleOf(const std::string& typed) {
    const icu::UnicodeString text = detail::unicodeOf(typed);
    icu::UnicodeString out;
    bool gap = false;
    for (std::int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        // Steps one or two UTF-16 units, so a surrogate pair is taken as one character and not
        // split.
        i += U16_LENGTH(c);
        if (detail::isWhiteSpace(c)) {
            // With nothing written yet the gap is at the start and is forgotten.
            gap = !out.isEmpty();
            continue;
        }
        if (gap) out.append(UChar32(0x20));
        gap = false;
        out.append(c);
    }
    return detail::utf8Of(out);
}

// Trims spaces and tabs at the ends only; what stands inside is left. An empty result means nobody
// was named, and both invite and inviteEnabled go by it.
std::string ClassicGroupsView::inviteeOf(const std::string& typed) {
    const auto first = typed.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = typed.find_last_not_of(" \t");
    return typed.substr(first, last - first + 1);
}

// The ending of a group replaces the whole line. Otherwise the member count and the last record
// are joined by " · ", and the dot is left out when either is absent.
std::string ClassicGroupsView::preview(const ClassicGroupSummary& summary) {
    if (summary.ended) return *summary.ended;
    std::string out;
    if (summary.members) out = ClassicGroupLeadCopy::members(*summary.members);
    if (summary.last) out += (out.empty() ? "" : " · ") + *summary.last;
    return out;
}

std::optional<std::string> ClassicGroupsView::stateOf(const ClassicGroupRecord& record) {
    // Only the user's own records carry a delivery state; a record from another member shows none,
    // whatever its status field holds.
    if (!record.outgoing) return std::nullopt;
    using Status = ClassicGroupRecord::Status;
    switch (record.status) {
    case Status::waiting: return std::string(waitingKey);
    case Status::queued: return std::string(queuedText);
    // A failure without a reason of its own gets the general text, so a failed record is not left
    // without a word.
    case Status::failed: return record.failure.value_or(std::string(ClassicGroupCopy::failed));
    case Status::received:
    case Status::sent:
    case Status::note: return std::nullopt;
    }
    // Reached only if the status holds a value not named above.
    return std::nullopt;
}

// The name comes from another member: only its clean last part is offered,
// short enough for the file system to take it.
std::string ClassicGroupsView::exportNameOf(const std::string& recordText) {
    if (recordText.empty()) return defaultExportName;
    return ChatAttachmentMedia::savedName(QString::fromStdString(ClassicFileDescriptor::clean(recordText)),
                                          QString::fromLatin1(defaultExportName))
        .toStdString();
}

// Rethrows to let the type choose the text. Handlers are tried in order, so the refusal, which
// brings its own message, stays ahead of the general std::exception one. The pointer must not be
// null, as rethrowing a null one is undefined; the callers test for a failure first.
std::string ClassicGroupsView::failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const GroupEditRefusal& refusal) {
        return refusal.message();
    } catch (const std::exception& other) {
        return ClassicGroupCopy::message(other);
    } catch (...) {
    }
    return std::string(ClassicGroupCopy::failed);
}

// Only a reaction refusal speaks for itself; anything else, network errors included, gets the one
// general reaction text. As above, `error` must not be null.
std::string ClassicGroupsView::reactionFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ClassicReactionRefusal& refusal) {
        return refusal.message();
    } catch (...) {
    }
    return std::string(ClassicReactionCopy::failed);
}

// Milliseconds since the epoch, shown in the computer's time zone and without the year, such as
// "05.03 14:07".
QString ClassicGroupsView::stamp(std::int64_t timeMS) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(timeMS)).toLocalTime();
    return at.toString(QStringLiteral("dd.MM HH:mm"));
}

// MARK: - Appearing, reloading and the poll

void ClassicGroupsView::appear() {
    // The reload fills the page at once, since the poll begins with a sleep and would leave it
    // waiting for the first round.
    reload();
    startPolling();
}

// Cancelling the task ends the poll's sleep, and raising the generation also ends a round that is
// past its sleep and waiting on the mailbox: it finds its number outdated and leaves the page
// alone. The open group and the draft stay for the next appear.
void ClassicGroupsView::disappear() {
    cancelWork();
    poll_.cancel();
    ++pollGeneration_;
}

void ClassicGroupsView::reload() {
    // The handles are copied into the lambda and from there into the coroutine's by-value
    // parameters. They must live in the coroutine's own frame, because the lambda may be gone long
    // before the mailbox answers.
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_] { return runReload(self, box); });
}

asio::awaitable<void> ClassicGroupsView::runReload(Self self, std::shared_ptr<GroupsMailbox> box) {
    if (!self) co_return;
    self->me_ = box->ownLogin();
    std::exception_ptr failure;
    std::vector<ClassicGroupInvitation> invitations;
    std::vector<ClassicGroupSummary> groups;
    // Both lists are read into locals before either is stored, so a failure of the second leaves
    // the page with the old pair and not with one new and one old.
    try {
        auto first = box->groupInvitations();
        invitations = co_await std::move(first);
        auto second = box->groupList();
        groups = co_await std::move(second);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        self->status_ = failureText(failure);
    } else {
        self->invitations_ = std::move(invitations);
        self->groups_ = std::move(groups);
    }
    Q_EMIT self->changed();
}

// The new generation number outdates any poll still finishing its round, so calling this twice
// leaves one poll writing to the page.
void ClassicGroupsView::startPolling() {
    poll_.cancel();
    const std::uint64_t generation = ++pollGeneration_;
    poll_ = BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, clock = clock_, generation] {
        return runPoll(self, box, clock, generation);
    });
}

asio::awaitable<void> ClassicGroupsView::runPoll(Self self, std::shared_ptr<GroupsMailbox> box,
                                                 std::shared_ptr<ClassicClientClock> clock,
                                                 std::uint64_t generation) {
    // Tested after each wait of the poll: the view may have gone, or disappear or a newer poll may
    // have raised the generation meanwhile.
    const auto current = [&] { return self && self->pollGeneration_ == generation; };
    // Each round sleeps, then reads the notice, the open group's feed, the invitations and the
    // groups. A read that fails is passed over silently: the page keeps what it had and the next
    // round asks again.
    while (current()) {
        try {
            auto sleep = clock->sleep(pollNanoseconds);
            co_await std::move(sleep);
        } catch (...) {
            co_return;  // cancelled
        }
        if (!current()) co_return;
        {
            auto take = attempt(box->takeGroupNotice());
            Outcome<std::optional<std::string>> notice = co_await std::move(take);
            if (!current()) co_return;
            // The first test asks whether the call worked, the second whether there was a notice.
            // Having none leaves the present status standing.
            if (notice.value && *notice.value) {
                self->status_ = std::move(*notice.value);
                Q_EMIT self->changed();
            }
        }
        // Left out while an action or a sending is under way, as those bring in a feed of their
        // own. The id is copied because `opened_` may change during the wait.
        if (self->opened_ && !self->busy_ && !self->sending_) {
            const std::string group = *self->opened_;
            auto read = attempt(box->groupFeed(group));
            Outcome<ClassicGroupFeed> feed = co_await std::move(read);
            if (!current()) co_return;
            // The reader may have moved to another group during the read, whose page must not get
            // these records. An equal feed is dropped as well, so a quiet round raises no revision
            // and signals nothing.
            if (feed.value && self->opened_ == group && self->feed_ != feed.value) {
                self->takeFeed(std::move(feed.value));
                Q_EMIT self->changed();
            }
        }
        {
            auto read = attempt(box->groupInvitations());
            Outcome<std::vector<ClassicGroupInvitation>> list = co_await std::move(read);
            if (!current()) co_return;
            if (list.value && self->invitations_ != *list.value) {
                self->invitations_ = std::move(*list.value);
                Q_EMIT self->changed();
            }
        }
        {
            auto read = attempt(box->groupList());
            Outcome<std::vector<ClassicGroupSummary>> list = co_await std::move(read);
            if (!current()) co_return;
            if (list.value && self->groups_ != *list.value) {
                self->groups_ = std::move(*list.value);
                Q_EMIT self->changed();
            }
        }
    }
}

// MARK: - Invitations and creating

void ClassicGroupsView::answer(const QString& key, bool join) {
    if (busy_) return;
    // The invitation is looked up by its key in the present list; one that has left the list since
    // the page drew it is ignored. The run gets a copy, because a poll may replace the list while
    // the answer is on its way.
    const std::string wanted = key.toStdString();
    const auto found = std::find_if(invitations_.begin(), invitations_.end(),
                                    [&](const ClassicGroupInvitation& i) { return i.key == wanted; });
    if (found == invitations_.end()) return;
    busy_ = true;
    status_ = std::string(join ? joining : declining);
    Q_EMIT changed();
    std::shared_ptr<Work> work = beginWork();
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, work, invitation = *found, join] {
        return runAnswer(self, box, work, invitation, join);
    });
}

asio::awaitable<void> ClassicGroupsView::runAnswer(Self self, std::shared_ptr<GroupsMailbox> box,
                                                   std::shared_ptr<Work> work, ClassicGroupInvitation invitation,
                                                   bool join) {
    auto op = attempt(join ? box->joinGroup(invitation) : box->declineGroup(invitation));
    const std::exception_ptr failure = co_await std::move(op);
    if (!self) co_return;
    // Cancelled work ends here even if the answer went through: the group is not opened on a page
    // that was closed or left. Its failure is not told either, but `busy_` must still be cleared
    // or later actions would be refused.
    if (failure || work->cancelled) {
        if (failure && !work->cancelled) self->status_ = failureText(failure);
        self->busy_ = false;
        Q_EMIT self->changed();
        co_return;
    }
    self->status_.reset();
    Q_EMIT self->changed();
    auto invitationsRead = attempt(box->groupInvitations());
    Outcome<std::vector<ClassicGroupInvitation>> invitations = co_await std::move(invitationsRead);
    if (!self) co_return;
    if (invitations.value) {
        self->invitations_ = std::move(*invitations.value);
    } else {
        // The answer has gone through although the list could not be read, so the answered
        // invitation is taken out by hand and is not offered a second time.
        std::erase_if(self->invitations_, [&](const ClassicGroupInvitation& i) { return i.key == invitation.key; });
    }
    auto groupsRead = attempt(box->groupList());
    Outcome<std::vector<ClassicGroupSummary>> groups = co_await std::move(groupsRead);
    if (!self) co_return;
    if (groups.value) self->groups_ = std::move(*groups.value);
    if (join) {
        // Joining opens the group. What belonged to the group shown before is cleared and
        // signalled ahead of the read, so its records and members do not stand under the new
        // group's name during the wait.
        self->opened_ = invitation.group;
        self->draft_.clear();
        self->people_.reset();
        self->showMembers_ = false;
        self->takeFeed(std::nullopt);
        Q_EMIT self->changed();
        auto feedRead = attempt(box->groupFeed(invitation.group));
        Outcome<ClassicGroupFeed> feed = co_await std::move(feedRead);
        if (!self) co_return;
        if (self->opened_ == invitation.group) self->takeFeed(std::move(feed.value));
    }
    self->busy_ = false;
    Q_EMIT self->changed();
}

void ClassicGroupsView::setCreating(bool open) {
    if (creating_ == open) return;
    creating_ = open;
    Q_EMIT changed();
}

// The equality test ends the echo between the field and the property: setting the text that is
// already there signals nothing. The other text setters work the same way.
void ClassicGroupsView::setNewTitle(const QString& text) {
    std::string typed = text.toStdString();
    if (typed == newTitle_) return;
    newTitle_ = std::move(typed);
    Q_EMIT fieldsChanged();
}

void ClassicGroupsView::setNewLogins(const QString& text) {
    std::string typed = text.toStdString();
    if (typed == newLogins_) return;
    newLogins_ = std::move(typed);
    Q_EMIT fieldsChanged();
}

void ClassicGroupsView::create() {
    if (busy_) return;
    // The fields are read now and handed to the run, so typing on while the group is being made
    // does not change what is asked for.
    std::vector<std::string> members = loginsOf(newLogins_);
    busy_ = true;
    status_ = std::string(creatingText);
    Q_EMIT changed();
    std::shared_ptr<Work> work = beginWork();
    BackgroundTask::spawn(MainExecutor(),
                          [self = Self(this), box = box_, work, title = newTitle_, members = std::move(members)] {
                              return runCreate(self, box, work, title, members);
                          });
}

asio::awaitable<void> ClassicGroupsView::runCreate(Self self, std::shared_ptr<GroupsMailbox> box,
                                                   std::shared_ptr<Work> work, std::string title,
                                                   std::vector<std::string> members) {
    auto op = attempt(box->createGroup(std::move(title), std::move(members)));
    Outcome<std::string> made = co_await std::move(op);
    if (!self) co_return;
    // The form stays open with its text, so a refused title or login can be mended and sent again.
    // The fields are cleared only after a success.
    if (made.failure) {
        self->status_ = failureText(made.failure);
        self->busy_ = false;
        Q_EMIT self->changed();
        co_return;
    }
    const std::string group = *made.value;
    self->creating_ = false;
    self->newTitle_.clear();
    self->newLogins_.clear();
    Q_EMIT self->changed();
    // A notice takes the place of the "creating" text; with none, or when it cannot be read, the
    // status is cleared.
    auto noticeRead = attempt(box->takeGroupNotice());
    Outcome<std::optional<std::string>> notice = co_await std::move(noticeRead);
    if (!self) co_return;
    self->status_ = notice.value ? std::move(*notice.value) : std::nullopt;
    auto groupsRead = attempt(box->groupList());
    Outcome<std::vector<ClassicGroupSummary>> groups = co_await std::move(groupsRead);
    if (!self) co_return;
    if (groups.value) self->groups_ = std::move(*groups.value);
    // The group exists by now and its list entry has been asked for; cancelling only keeps the
    // page from jumping into it after the user has closed or left.
    if (!work->cancelled) {
        self->opened_ = group;
        self->draft_.clear();
        self->people_.reset();
        self->showMembers_ = false;
        self->takeFeed(std::nullopt);
        Q_EMIT self->changed();
        auto feedRead = attempt(box->groupFeed(group));
        Outcome<ClassicGroupFeed> feed = co_await std::move(feedRead);
        if (!self) co_return;
        if (self->opened_ == group) self->takeFeed(std::move(feed.value));
    }
    self->busy_ = false;
    Q_EMIT self->changed();
}

// MARK: - Opening and closing a group

void ClassicGroupsView::open(const QString& group) {
    // The page switches at once to the new group with an empty feed, and `busy_` holds off another
    // open until the records are in. Draft, members and status belonged to the former group and go
    // with it.
    if (busy_) return;
    const std::string id = group.toStdString();
    opened_ = id;
    takeFeed(std::nullopt);
    status_.reset();
    people_.reset();
    draft_.clear();
    showMembers_ = false;
    busy_ = true;
    Q_EMIT changed();
    std::shared_ptr<Work> work = beginWork();
    BackgroundTask::spawn(MainExecutor(),
                          [self = Self(this), box = box_, work, id] { return runOpen(self, box, work, id); });
}

asio::awaitable<void> ClassicGroupsView::runOpen(Self self, std::shared_ptr<GroupsMailbox> box,
                                                 std::shared_ptr<Work> work, std::string group) {
    auto op = attempt(box->groupFeed(group));
    Outcome<ClassicGroupFeed> feed = co_await std::move(op);
    if (!self) co_return;
    // After close, or with another group open, the answer is dropped, its failure included; only
    // `busy_` is cleared.
    if (!work->cancelled && self->opened_ == group) {
        if (feed.failure) {
            self->status_ = failureText(feed.failure);
        } else {
            self->takeFeed(std::move(feed.value));
        }
    }
    self->busy_ = false;
    Q_EMIT self->changed();
}

// Cancelling comes first, so a create or join in flight does not open its group on the page just
// closed. The reload then brings the list up to date without waiting for the next poll round.
void ClassicGroupsView::close() {
    cancelWork();
    opened_.reset();
    takeFeed(std::nullopt);
    status_.reset();
    showMembers_ = false;
    Q_EMIT changed();
    reload();
}

// MARK: - Posting, files and reactions

void ClassicGroupsView::setDraft(const QString& text) {
    std::string typed = text.toStdString();
    if (typed == draft_) return;
    draft_ = std::move(typed);
    Q_EMIT fieldsChanged();
}

void ClassicGroupsView::post() {
    // Sending has a flag of its own, apart from `busy_`, so a message can go out while another
    // action is running. The draft is copied for the run and stays in the field until the post has
    // succeeded.
    if (sending_ || !opened_) return;
    sending_ = true;
    Q_EMIT changed();
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, group = *opened_, text = draft_] {
        return runPost(self, box, group, text);
    });
}

asio::awaitable<void> ClassicGroupsView::runPost(Self self, std::shared_ptr<GroupsMailbox> box, std::string group,
                                                 std::string text) {
    auto op = attempt(box->postToGroup(group, text));
    Outcome<ClassicGroupFeed> feed = co_await std::move(op);
    if (!self) co_return;
    if (feed.failure) {
        self->status_ = failureText(feed.failure);
    } else if (self->opened_ == group) {
        self->takeFeed(std::move(feed.value));
        // Only the text that was sent is cleared. If "hi" was posted and the field has become "hi
        // there" meanwhile, the new text stays.
        if (self->draft_ == text) self->draft_.clear();
        self->status_.reset();
    }
    self->sending_ = false;
    Q_EMIT self->changed();
}

void ClassicGroupsView::setImporting(bool shown) {
    if (importing_ == shown) return;
    importing_ = shown;
    Q_EMIT changed();
}

void ClassicGroupsView::attach(const QUrl& file) {
    // The picker is marked closed first, so it does not stay open when the choice turns out not to
    // be a local file.
    setImporting(false);
    if (!file.isLocalFile()) return;
    attachPath(std::filesystem::path(file.toLocalFile().toStdString()));
}

void ClassicGroupsView::attachPath(const std::filesystem::path& file) {
    if (!opened_ || sending_) return;
    sending_ = true;
    Q_EMIT changed();
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, disk = disk_, group = *opened_, file] {
        return runAttach(self, box, disk, group, file);
    });
}

asio::awaitable<void> ClassicGroupsView::runAttach(Self self, std::shared_ptr<GroupsMailbox> box,
                                                   std::shared_ptr<GroupFileDisk> disk, std::string group,
                                                   std::filesystem::path file) {
    // Read away from the main thread; a file over the server's limit is
    // refused from its size before it is read.
    auto reading = disk->read(file, ClassicFileLimits::memory);
    GroupFileRead read = co_await std::move(reading);
    if (!self) co_return;
    // Any outcome but a complete read ends the sending here. Too large has its own text, the
    // others share the general one, and `sending_` must be cleared on this path too.
    if (read.outcome != GroupFileRead::Outcome::read) {
        self->status_ = std::string(read.outcome == GroupFileRead::Outcome::tooLarge ? ClassicGroupCopy::fileTooBig
                                                                                      : ClassicGroupCopy::failed);
        self->sending_ = false;
        Q_EMIT self->changed();
        co_return;
    }
    // Only the last part of the path goes out as the name, so the user's folders are not told to
    // the group.
    auto op = attempt(box->sendGroupFile(group, std::move(read.bytes), file.filename().string(), "file"));
    Outcome<ClassicGroupFeed> feed = co_await std::move(op);
    if (!self) co_return;
    if (feed.failure) {
        self->status_ = failureText(feed.failure);
    } else if (self->opened_ == group) {
        self->takeFeed(std::move(feed.value));
    }
    self->sending_ = false;
    Q_EMIT self->changed();
}

void ClassicGroupsView::download(const QString& id) {
    if (busy_ || !opened_ || !feed_) return;
    const std::string wanted = id.toStdString();
    // The record's text serves as the file's name and is copied for the run, since a poll or a
    // post may replace the feed before the bytes arrive. An id no longer in the feed does nothing.
    const auto record = std::find_if(feed_->records.begin(), feed_->records.end(),
                                     [&](const ClassicGroupRecord& r) { return r.id == wanted; });
    if (record == feed_->records.end()) return;
    busy_ = true;
    Q_EMIT changed();
    std::shared_ptr<Work> work = beginWork();
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, work, group = *opened_, wanted,
                                           name = record->text] {
        return runDownload(self, box, work, group, wanted, name);
    });
}

asio::awaitable<void> ClassicGroupsView::runDownload(Self self, std::shared_ptr<GroupsMailbox> box,
                                                     std::shared_ptr<Work> work, std::string group, std::string id,
                                                     std::string name) {
    (void)work;
    auto op = attempt(box->groupFileBytes(std::move(group), std::move(id)));
    Outcome<Bytes> bytes = co_await std::move(op);
    if (!self) co_return;
    if (bytes.failure) {
        self->status_ = failureText(bytes.failure);
    } else {
        // The name is made ready for the file system before the saver is offered. The bytes wait
        // in `exportFile_` until exportTo or exportClosed takes them away.
        self->exportName_ = exportNameOf(name);
        self->exportFile_ = GroupExportDocument{std::move(*bytes.value)};
        self->exporting_ = true;
    }
    self->busy_ = false;
    Q_EMIT self->changed();
}

// The document is moved out and both fields cleared before the write. An exportClosed that follows
// then finds nothing to do, and a second exportTo cannot write the file again. A target that is
// not a local file drops the bytes without writing.
void ClassicGroupsView::exportTo(const QUrl& target) {
    if (!exportFile_) return;
    GroupExportDocument document = std::move(*exportFile_);
    exportFile_.reset();
    exporting_ = false;
    if (target.isLocalFile()) {
        const std::filesystem::path to(target.toLocalFile().toStdString());
        // The platform's saver tells of its own failures; here the page
        // writes the file, so it says so when that did not work.
        if (!disk_->save(document.bytes, exportName_, to)) status_ = std::string(ClassicGroupCopy::failed);
    }
    Q_EMIT changed();
}

void ClassicGroupsView::exportClosed() {
    if (!exportFile_ && !exporting_) return;
    exportFile_.reset();
    exporting_ = false;
    Q_EMIT changed();
}

void ClassicGroupsView::react(const QString& id, int code) {
    // Negative codes are turned away before the cast, which would make -1 into 4294967295.
    if (code < 0) return;
    react(id.toStdString(), static_cast<std::uint32_t>(code));
}

// An empty pick stands for taking the user's reactions back.
void ClassicGroupsView::clearReactions(const QString& id) { react(id.toStdString(), std::nullopt); }

void ClassicGroupsView::react(const std::string& id, std::optional<std::uint32_t> pick) {
    // No busy flag is taken, so reacting works during another action and several reactions may be
    // under way at once.
    if (!opened_) return;
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, group = *opened_, id, pick] {
        return runReact(self, box, group, id, pick);
    });
}

asio::awaitable<void> ClassicGroupsView::runReact(Self self, std::shared_ptr<GroupsMailbox> box, std::string group,
                                                  std::string id, std::optional<std::uint32_t> pick) {
    auto op = attempt(box->reactInGroup(group, std::move(id), pick));
    const std::exception_ptr failure = co_await std::move(op);
    if (!self) co_return;
    if (failure) {
        self->status_ = reactionFailureText(failure);
        Q_EMIT self->changed();
        co_return;
    }
    // The reaction was sent, but with another group open, or none, there is nothing to draw anew,
    // so the read is spared.
    if (self->opened_ != group) co_return;
    auto read = attempt(box->groupFeed(group));
    Outcome<ClassicGroupFeed> feed = co_await std::move(read);
    if (!self) co_return;
    // A failed read leaves the shown feed in place, and the poll picks the reaction up later.
    if (feed.value && self->opened_ == group) {
        self->takeFeed(std::move(feed.value));
        Q_EMIT self->changed();
    }
}

// MARK: - The members panel

void ClassicGroupsView::toggleMembers() {
    // The panel opens at once with the members held from before, if any, and the read started here
    // then replaces them. It is read again on each opening, as roles may have changed.
    showMembers_ = !showMembers_;
    Q_EMIT changed();
    if (showMembers_ && opened_) loadMembers(*opened_);
}

void ClassicGroupsView::loadMembers(const std::string& group) {
    BackgroundTask::spawn(MainExecutor(),
                          [self = Self(this), box = box_, group] { return runMembers(self, box, group); });
}

asio::awaitable<void> ClassicGroupsView::runMembers(Self self, std::shared_ptr<GroupsMailbox> box,
                                                    std::string group) {
    auto op = attempt(box->groupMembers(group));
    Outcome<ClassicGroupMembers> people = co_await std::move(op);
    if (!self) co_return;
    if (people.failure) {
        self->status_ = failureText(people.failure);
    } else if (self->opened_ == group) {
        self->people_ = std::move(people.value);
    }
    Q_EMIT self->changed();
}

// The shared path of the changes to a group: invite, remove, role, rename, leave and delete.
// `change` makes the mailbox call and may give a message for the status. The id is copied into the
// run, since the reference passed in is into `opened_`, which may change or be reset during the
// waits.
void ClassicGroupsView::act(const std::string& group, Change change) {
    if (busy_) return;
    busy_ = true;
    status_.reset();
    Q_EMIT changed();
    std::shared_ptr<Work> work = beginWork();
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, work, group, change = std::move(change)] {
        return runAct(self, box, work, group, change);
    });
}

asio::awaitable<void> ClassicGroupsView::runAct(Self self, std::shared_ptr<GroupsMailbox> box,
                                                std::shared_ptr<Work> work, std::string group, Change change) {
    (void)work;
    // `change` is held by this coroutine until the call is done. That matters because a lambda
    // that is a coroutine reads its captures from the closure, so the closure must outlive the
    // await.
    auto op = attempt(change(box));
    Outcome<std::optional<std::string>> done = co_await std::move(op);
    if (!self) co_return;
    if (done.failure) {
        self->status_ = failureText(done.failure);
    } else if (*done.value) {
        self->status_ = std::move(*done.value);
    } else {
        auto take = attempt(box->takeGroupNotice());
        Outcome<std::optional<std::string>> notice = co_await std::move(take);
        if (!self) co_return;
        self->status_ = notice.value ? std::move(*notice.value) : std::nullopt;
    }
    Q_EMIT self->changed();
    // Members, feed and list are read again even when the change failed, so the page shows what
    // the mailbox now holds and not what was asked for. A failed read of the members empties the
    // panel, while a failed read of the feed keeps the old one.
    if (self->opened_ == group) {
        auto membersRead = attempt(box->groupMembers(group));
        Outcome<ClassicGroupMembers> people = co_await std::move(membersRead);
        if (!self) co_return;
        if (self->opened_ == group) self->people_ = std::move(people.value);
        auto feedRead = attempt(box->groupFeed(group));
        Outcome<ClassicGroupFeed> feed = co_await std::move(feedRead);
        if (!self) co_return;
        if (feed.value && self->opened_ == group) self->takeFeed(std::move(feed.value));
    }
    auto groupsRead = attempt(box->groupList());
    Outcome<std::vector<ClassicGroupSummary>> groups = co_await std::move(groupsRead);
    if (!self) co_return;
    if (groups.value) self->groups_ = std::move(*groups.value);
    self->busy_ = false;
    Q_EMIT self->changed();
}

void ClassicGroupsView::setInviteLogin(const QString& text) {
    std::string typed = text.toStdString();
    if (typed == inviteLogin_) return;
    inviteLogin_ = std::move(typed);
    Q_EMIT fieldsChanged();
}

void ClassicGroupsView::invite() {
    if (!opened_) return;
    std::string login = inviteeOf(inviteLogin_);
    if (login.empty()) return;
    inviteLogin_.clear();
    Q_EMIT changed();
    // Of the changes made here, this is the one whose call returns text; runAct shows it as the
    // status.
    act(*opened_, [group = *opened_, login](std::shared_ptr<GroupsMailbox> box)
                      -> asio::awaitable<std::optional<std::string>> {
        auto op = box->inviteToGroup(group, login);
        std::optional<std::string> message = co_await std::move(op);
        co_return message;
    });
}

void ClassicGroupsView::remove(const QString& login) {
    if (!opened_) return;
    act(*opened_, [group = *opened_, login = login.toStdString()](std::shared_ptr<GroupsMailbox> box)
                      -> asio::awaitable<std::optional<std::string>> {
        // A removal has no message of its own, so the empty result sends runAct to look for a
        // notice. The changes of role and title and the leaving do the same.
        auto op = box->removeFromGroup(group, login);
        co_await std::move(op);
        co_return std::nullopt;
    });
}

void ClassicGroupsView::setRole(const QString& login, bool admin) {
    if (!opened_) return;
    act(*opened_, [group = *opened_, login = login.toStdString(), admin](std::shared_ptr<GroupsMailbox> box)
                      -> asio::awaitable<std::optional<std::string>> {
        auto op = box->setGroupRole(group, login, admin);
        co_await std::move(op);
        co_return std::nullopt;
    });
}

void ClassicGroupsView::startRename() {
    // The field starts with the present title, or empty while no feed is there.
    newName_ = feed_ ? feed_->title : std::string();
    renaming_ = true;
    Q_EMIT changed();
}

void ClassicGroupsView::cancelRename() {
    if (!renaming_) return;
    renaming_ = false;
    Q_EMIT changed();
}

void ClassicGroupsView::setNewName(const QString& text) {
    std::string typed = text.toStdString();
    if (typed == newName_) return;
    newName_ = std::move(typed);
    Q_EMIT fieldsChanged();
}

void ClassicGroupsView::rename() {
    if (!opened_) return;
    // Both checks are made on the tidied title, so spare spaces do not count towards the limit: "a
    // b" counts as 3. A refused title leaves `renaming_` set, and the field stays open with the
    // text as typed.
    const std::string title = titleOf(newName_);
    if (title.empty()) {
        status_ = std::string(ClassicGroupLeadCopy::noTitle);
        Q_EMIT changed();
        return;
    }
    if (scalarCount(title) > static_cast<std::size_t>(titleMostScalars)) {
        status_ = std::string(ClassicGroupLeadCopy::titleTooLong);
        Q_EMIT changed();
        return;
    }
    renaming_ = false;
    Q_EMIT changed();
    act(*opened_, [group = *opened_, title](std::shared_ptr<GroupsMailbox> box)
                      -> asio::awaitable<std::optional<std::string>> {
        auto op = box->renameGroup(group, title);
        co_await std::move(op);
        co_return std::nullopt;
    });
}

void ClassicGroupsView::setConfirmLeave(bool shown) {
    if (confirmLeave_ == shown) return;
    confirmLeave_ = shown;
    // The question is fixed as it is shown.
    if (shown) confirmOwner_ = people_ && people_->role == "owner";
    Q_EMIT changed();
}

void ClassicGroupsView::leaveOrDelete() {
    // Goes by the role fixed when the question was shown and not by the present one, so what is
    // done is what the user agreed to.
    const bool erase = confirmOwner_;
    confirmLeave_ = false;
    if (!opened_) {
        Q_EMIT changed();
        return;
    }
    act(*opened_, [group = *opened_, erase](std::shared_ptr<GroupsMailbox> box)
                      -> asio::awaitable<std::optional<std::string>> {
        // Only the chosen branch is evaluated, so just one of the two calls is made.
        auto op = erase ? box->deleteGroup(group) : box->leaveGroup(group);
        co_await std::move(op);
        co_return std::nullopt;
    });
    showMembers_ = false;
    Q_EMIT changed();
}

// MARK: - What the page shows

QString ClassicGroupsView::label(const QString& key) {
    // One table of the page's fixed texts, searched in order by key. An unknown key gives an empty
    // string and no error, so a mistyped key shows up as a missing label.
    static const std::pair<std::string_view, std::string_view> labels[] = {
        {"allGroups", "Все группы"},
        {"newGroupButton", "Новая группа…"},
        {"file", "Файл"},
        {"login", "Логин"},
        {"logins", "Логины через пробел или запятую"},
        {"title", "Название"},
        {"newName", "Новое название"},
        {"message", "Сообщение"},
        {"join", std::string_view(ClassicGroupCopy::join)},
        {"noGroups", std::string_view(noGroups)},
        {"remove", "Исключить"},
        {"myGroups", "Мои группы"},
        {"formHint", "Название и участники из ваших контактов (до 100, вместе с вами). Каждый решит сам, вступать ли."},
        {"newGroup", "Новая группа"},
        {"renameHint", "Новое название увидят все участники (до 64 знаков)."},
        {"decline", std::string_view(ClassicGroupCopy::decline)},
        {"cancel", "Отмена"},
        {"send", "Отправить"},
        {"rename", "Переименовать группу…"},
        {"invite", "Пригласить по логину"},
        {"rights", std::string_view(ClassicGroupLeadCopy::rights)},
        {"invitations", "Приглашения в группы"},
        {"download", "Скачать"},
        {"create", "Создать"},
        {"noRecords", std::string_view(noRecords)},
        {"save", "Сохранить"},
        {"clearReactions", std::string_view(ClassicReactionCopy::clear)},
        {"reaction", std::string_view(ClassicReactionCopy::item)},
        {"members", "Участники…"},
    };
    const std::string wanted = key.toStdString();
    for (const auto& [name, text] : labels) {
        if (name == wanted) return q(text);
    }
    return {};
}

QString ClassicGroupsView::statusText() const { return status_ ? q(*status_) : QString(); }
QString ClassicGroupsView::newTitleText() const { return q(newTitle_); }
QString ClassicGroupsView::newLoginsText() const { return q(newLogins_); }
QString ClassicGroupsView::draftText() const { return q(draft_); }
QString ClassicGroupsView::newNameText() const { return q(newName_); }
QString ClassicGroupsView::inviteLoginText() const { return q(inviteLogin_); }
QString ClassicGroupsView::exportNameText() const { return q(exportName_); }

// The proposal: the clean name in the folder the saver starts in (the
// user's downloads, home when there is none); the saver lets the user pick
// another.
QUrl ClassicGroupsView::exportUrl() const {
    return QUrl::fromLocalFile(QDir(ChatFileListing::downloadsFolder().toLocalFile()).filePath(q(exportName_)));
}

QVariantList ClassicGroupsView::invitationRows() const {
    QVariantList rows;
    for (const ClassicGroupInvitation& i : invitations_) {
        // The count includes the invitation itself, so more than one means another stands for the
        // same group. With two for one group, both rows carry the warning.
        const auto sameGroup = std::count_if(invitations_.begin(), invitations_.end(),
                                             [&](const ClassicGroupInvitation& o) { return o.group == i.group; });
        const std::string title = i.title.empty() ? std::string(defaultTitle) : i.title;
        // The title falls back to the default when the invitation has none. The inviter's line and
        // fingerprint are flagged for showing only if the inviter is known and is not the owner,
        // whose line is there already.
        rows.append(QVariantMap{{QStringLiteral("key"), q(i.key)},
                                {QStringLiteral("headline"), q(ClassicGroupCopy::invited(title, i.by))},
                                {QStringLiteral("warning"), sameGroup > 1},
                                {QStringLiteral("warningText"), q(ClassicGroupCopy::invitationWarning)},
                                {QStringLiteral("unvouched"), !i.vouched},
                                {QStringLiteral("unvouchedText"), q(ClassicGroupCopy::unvouched)},
                                {QStringLiteral("ownerLine"), q("Владелец @" + i.owner + ":")},
                                {QStringLiteral("ownerFP"), q(i.ownerFP)},
                                {QStringLiteral("showsBy"), !i.by.empty() && i.by != i.owner},
                                {QStringLiteral("byLine"), q("Пригласил @" + i.by + ":")},
                                {QStringLiteral("byFP"), q(i.byFP)}});
    }
    return rows;
}

QVariantList ClassicGroupsView::groupRows() const {
    QVariantList rows;
    for (const ClassicGroupSummary& g : groups_) {
        rows.append(QVariantMap{{QStringLiteral("id"), q(g.id)},
                                {QStringLiteral("title"), q(g.title)},
                                {QStringLiteral("preview"), q(preview(g))},
                                {QStringLiteral("badge"), g.unread >= 1},
                                {QStringLiteral("unread"), QString::number(g.unread)}});
    }
    return rows;
}

QString ClassicGroupsView::feedTitle() const { return feed_ ? q(feed_->title) : QString(); }
QString ClassicGroupsView::endedText() const { return feed_ && feed_->ended ? q(*feed_->ended) : QString(); }
QString ClassicGroupsView::blockedText() const { return feed_ && feed_->blocked ? q(*feed_->blocked) : QString(); }

QString ClassicGroupsView::memberCount() const {
    if (!opened_) return {};
    // Taken from the group list and not from the members panel, so the count can be shown before
    // the panel has been opened. A group not listed, or listed without a count, gives an empty
    // text.
    const auto entry = std::find_if(groups_.begin(), groups_.end(),
                                    [&](const ClassicGroupSummary& g) { return g.id == *opened_; });
    if (entry == groups_.end() || !entry->members) return {};
    return q(ClassicGroupLeadCopy::members(*entry->members));
}

QVariantList ClassicGroupsView::recordRows() const {
    QVariantList rows;
    if (!feed_) return rows;
    const std::vector<QVariant>& made = madeRows();
    rows.reserve(static_cast<qsizetype>(made.size()));
    for (const QVariant& row : made) rows.append(row);
    return rows;
}

// Const to its callers, yet it fills the cache: an invalid QVariant marks a row still to be made,
// and the others are returned as they are. The reference is into the cache, so it holds only until
// takeFeed replaces it.
const std::vector<QVariant>& ClassicGroupsView::madeRows() const {
    // Rows made for another connection or login are made again.
    if (rowsOnline_ != online_ || rowsMe_ != me_) {
        for (QVariant& row : rowCache_) row = QVariant();
        rowsOnline_ = online_;
        rowsMe_ = me_;
    }
    if (!feed_) return rowCache_;
    rowCache_.resize(feed_->records.size());
    for (std::size_t i = 0; i < rowCache_.size(); ++i) {
        if (!rowCache_[i].isValid()) rowCache_[i] = rowOf(feed_->records[i]);
    }
    return rowCache_;
}

QVariant ClassicGroupsView::rowOf(const ClassicGroupRecord& r) const {
    // A kind not known here is drawn as "unsupported" with a fixed text in place of its own. To
    // add a kind, name it here as well as in the page.
    const bool known = r.kind == "text" || r.kind == "file" || r.kind == "note";
    QString text = q(r.text);
    if (r.kind == "file" && r.size) text += QStringLiteral(" · ") + q(ClassicFileLimits::shown(*r.size));
    if (!known) text = q(ClassicGroupCopy::unsupported);
    const std::optional<std::string> state = stateOf(r);
    // Offline the chips are still listed but disabled, and the menu and the clearing are not
    // offered.
    const bool reacts = r.takesReactions() && online_;
    QVariantList chips;
    bool mine = false;
    for (const ClassicReactionChip& chip : r.chips(me_)) {
        // One chip of the user's own is enough for the row to offer clearing.
        mine = mine || chip.mine;
        chips.append(QVariantMap{{QStringLiteral("code"), static_cast<int>(chip.code)},
                                 {QStringLiteral("label"), q(chip.shown() + " " + std::to_string(chip.count))},
                                 {QStringLiteral("mine"), chip.mine}});
    }
    QVariantList menu;
    if (reacts) {
        for (const std::uint32_t code : ReactionSet::quick) {
            // The chip is made only for its label; the count of 0 does not appear in the menu.
            menu.append(QVariantMap{{QStringLiteral("code"), static_cast<int>(code)},
                                    {QStringLiteral("label"), q(ClassicReactionChip{code, 0, false}.shown())}});
        }
    }
    // The keys are the names the delegates read, so renaming one here breaks the page without a
    // compile error. A record without a state gets an empty string, so the key is there in any
    // case.
    return QVariantMap{{QStringLiteral("id"), q(r.id)},
                       {QStringLiteral("kind"), known ? q(r.kind) : QStringLiteral("unsupported")},
                       {QStringLiteral("author"), q("@" + r.author)},
                       {QStringLiteral("colour"), colourOf(r.author)},
                       {QStringLiteral("time"), stamp(r.at)},
                       {QStringLiteral("state"), state ? q(*state) : QString()},
                       {QStringLiteral("failed"), r.status == ClassicGroupRecord::Status::failed},
                       {QStringLiteral("outgoing"), r.outgoing},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("chips"), chips},
                       {QStringLiteral("chipsEnabled"), reacts},
                       {QStringLiteral("menu"), menu},
                       {QStringLiteral("offersClear"), reacts && mine}};
}

// Held back while busy, so that "no records" does not flash up while a group just opened is still
// being read.
bool ClassicGroupsView::showsNoRecords() const { return !busy_ && (!feed_ || feed_->records.empty()); }

QString ClassicGroupsView::lastRecordId() const {
    return feed_ && !feed_->records.empty() ? q(feed_->records.back().id) : QString();
}

bool ClassicGroupsView::sendEnabled() const { return !sending_ && online_ && !blank(draft_); }

// Until the members are read the viewer counts as a plain member, so no leader's buttons show too
// early.
std::string ClassicGroupsView::viewerRole() const { return people_ ? people_->role : std::string("member"); }

bool ClassicGroupsView::leader() const {
    const std::string role = viewerRole();
    return role == "owner" || role == "admin";
}

bool ClassicGroupsView::offersRole(const ClassicGroupMember& member) const {
    // Only the owner changes roles, and only of others who have joined: someone still in the state
    // "invited" gets no role button.
    return viewerRole() == "owner" && member.login != me_ && member.state == "member" && member.role != "owner";
}

bool ClassicGroupsView::offersRemove(const ClassicGroupMember& member) const {
    // The owner can be offered the removal of any other member, an admin only that of those whose
    // role is "member". So an admin sees no button on another admin, on the owner or on
    // themselves. Invited people are included, as the state is not asked.
    if (!leader() || member.login == me_ || member.role == "owner") return false;
    return viewerRole() == "owner" || member.role == "member";
}

QVariantList ClassicGroupsView::memberRows() const {
    QVariantList rows;
    if (!people_) return rows;
    for (const ClassicGroupMember& m : people_->members) {
        std::string roleLine(ClassicGroupLeadCopy::role(m.role));
        if (m.state == "invited") roleLine += " · приглашён(а)";
        const bool admin = m.role == "admin";
        // `makeAdmin` is the opposite of what the member is now and agrees with the label beside
        // it: an admin is offered the step down, anyone else the step up.
        rows.append(QVariantMap{{QStringLiteral("login"), q(m.login)},
                                {QStringLiteral("handle"), q("@" + m.login)},
                                {QStringLiteral("colour"), colourOf(m.login)},
                                {QStringLiteral("roleLine"), q(roleLine)},
                                {QStringLiteral("offersRole"), offersRole(m)},
                                {QStringLiteral("roleLabel"),
                                 admin ? QStringLiteral("Снять") : QStringLiteral("Сделать администратором")},
                                {QStringLiteral("makeAdmin"), !admin},
                                {QStringLiteral("offersRemove"), offersRemove(m)}});
    }
    return rows;
}

// Uses the same trimming as invite, so the button is not enabled for a field of spaces that invite
// would ignore.
bool ClassicGroupsView::inviteEnabled() const { return !busy_ && online_ && !inviteeOf(inviteLogin_).empty(); }

// Follows the role as it is now, whereas the question and its button follow the role fixed when
// the question was opened.
QString ClassicGroupsView::leaveLabel() const {
    return viewerRole() == "owner" ? QStringLiteral("Удалить группу") : QStringLiteral("Выйти из группы");
}

std::string ClassicGroupsView::openTitle() const { return feed_ ? feed_->title : std::string(); }

QString ClassicGroupsView::confirmQuestion() const {
    if (confirmOwner_) {
        return q("Удалить группу «" + openTitle() +
                 "» для всех участников? Прежняя переписка останется у них на компьютерах.");
    }
    return q("Выйти из группы «" + openTitle() + "»? Прежняя переписка останется на этом компьютере.");
}

QString ClassicGroupsView::confirmButton() const {
    return confirmOwner_ ? QStringLiteral("Удалить группу") : QStringLiteral("Выйти из группы");
}

}  // namespace qel
