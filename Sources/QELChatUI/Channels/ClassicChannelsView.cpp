/*
 * Holds the state of the channels page (list, search, one opened channel, draft) and turns it into
 * Qt values. An action sets its flag, emits changed and spawns a static coroutine on the main
 * executor; that coroutine co-owns the mailbox and tests its Self handle after awaiting, before it
 * touches the view. busy_ keeps find, subscribe, load and leave from overlapping, while posting
 * has its own flag, sending_. Between appear and disappear a poll loop picks up notices, feed
 * changes and list changes. Feed changes go through takeFeed, which lets noteChanged tell them
 * from other changes.
 */
#include "QELChatUI/Channels/ClassicChannelsView.h"

#include "QELChatUI/ChatList/Detail/ChatText.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicMessaging/Channels/ChannelPostRules.h"
#include "QELClassicMessaging/Channels/ClassicChannelCopy.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"

#include <QDateTime>
#include <QVariantMap>

#include <algorithm>
#include <exception>
#include <utility>

namespace qel {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The search text without white space and line breaks at its ends, then
// without "@" at its ends.
std::string searchedName(const std::string& typed) {
    const icu::UnicodeString trimmed = detail::trimmed(detail::unicodeOf(typed));
    // Both indexes count UTF-16 units. "@" is a single unit, so cutting beside it cannot split a
    // surrogate pair. " @news@ " gives "news", and "@@" ends with start equal to end and gives an
    // empty string.
    std::int32_t start = 0;
    std::int32_t end = trimmed.length();
    while (start < end && trimmed.charAt(start) == u'@') ++start;
    while (end > start && trimmed.charAt(end - 1) == u'@') --end;
    return detail::utf8Of(icu::UnicodeString(trimmed, start, end - start));
}

bool blank(const std::string& text) { return detail::trimmed(detail::unicodeOf(text)).isEmpty(); }

std::string failureText(const std::exception_ptr& error) { return ClassicChannelCopy::message(error); }

// What one mailbox call gave: its value, or what it threw.
template <class T>
struct Outcome {
    // After attempt exactly one of the two is set, so callers that find no failure use value
    // without testing it.
    std::optional<T> value;
    std::exception_ptr failure;
};

// Turns a throw into a value, so that the caller has one path after the await on which to test for
// cancellation, clear its flag and, if need be, await again, which C++ does not allow inside a
// catch handler.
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

// The form for operations without a result: null means success.
asio::awaitable<std::exception_ptr> attempt(asio::awaitable<void> op) {
    try {
        co_await std::move(op);
    } catch (...) {
        co_return std::current_exception();
    }
    co_return nullptr;
}

}  // namespace

ClassicChannelsView::ClassicChannelsView(std::shared_ptr<ChannelsMailbox> box,
                                         std::shared_ptr<ClassicClientClock> clock, QObject* parent)
    : QObject(parent), box_(std::move(box)), clock_(std::move(clock)) {
    // Connected in the constructor, so noteChanged runs before slots that are connected to changed
    // later.
    connect(this, &ClassicChannelsView::changed, this, &ClassicChannelsView::noteChanged);
}

void ClassicChannelsView::noteChanged() {
    Q_EMIT draftChanged();
    // Compares revision numbers, not feeds: a change of status or of a flag leaves them equal, and
    // the posts are not announced again.
    if (shownFeed_ == feedRevision_) return;
    shownFeed_ = feedRevision_;
    Q_EMIT postsChanged();
}

// Only stores and counts. The caller emits changed once its other fields are set too, so that
// listeners do not see a half-made state. Writing feed_ directly would leave postsChanged unsent.
void ClassicChannelsView::takeFeed(std::optional<ClassicChannelFeed> feed) {
    feed_ = std::move(feed);
    ++feedRevision_;
}

// Coroutines already spawned may still be waiting on the mailbox; they own what they need and stop
// when Self tests false.
ClassicChannelsView::~ClassicChannelsView() {
    cancelWork();
    poll_.cancel();
}

void ClassicChannelsView::setOnline(bool online) {
    if (online_ == online) return;
    online_ = online;
    Q_EMIT changed();
}

// Emits nothing itself; callers follow it with changed. An empty optional clears the line.
void ClassicChannelsView::setStatus(std::optional<std::string> status) { status_ = std::move(status); }

// Callers have found busy_ false and set it first, so no earlier job is still running when work_
// is replaced.
std::shared_ptr<ClassicChannelsView::Work> ClassicChannelsView::beginWork() {
    work_ = std::make_shared<Work>();
    return work_;
}

// Only raises a flag that the job shares. The mailbox call still runs to its end; the job then
// drops the outcome and clears busy_, which stays true until that moment.
void ClassicChannelsView::cancelWork() {
    if (work_) work_->cancelled = true;
    work_.reset();
}

// MARK: - Appearing

void ClassicChannelsView::appear() {
    // Reads the list at once, since the poll loop sleeps before its first pass.
    reload();
    startPolling();
}

void ClassicChannelsView::disappear() {
    cancelWork();
    poll_.cancel();
    // Ends a loop that is past its sleep and waiting on the mailbox: its next check finds another
    // generation.
    ++pollGeneration_;
}

void ClassicChannelsView::reload() {
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_] { return runReload(self, box); });
}

asio::awaitable<void> ClassicChannelsView::runReload(Self self, std::shared_ptr<ChannelsMailbox> box) {
    std::exception_ptr failure;
    std::vector<ClassicChannelSubscription> list;
    try {
        // The sync is only queued here, so the list read next may still be the old one; a later
        // poll pass brings the newer one. If either call throws, the subscriptions shown so far
        // stay.
        auto sync = box->syncChannels();
        co_await std::move(sync);
        auto read = box->channelSubscriptions();
        list = co_await std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        self->setStatus(failureText(failure));
    } else {
        self->subscriptions_ = std::move(list);
    }
    Q_EMIT self->changed();
}

void ClassicChannelsView::startPolling() {
    poll_.cancel();
    // Each loop carries the number it was started with, so a restart makes any earlier loop stop
    // instead of polling alongside the new one.
    const std::uint64_t generation = ++pollGeneration_;
    poll_ = BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, clock = clock_, generation] {
        return runPoll(self, box, clock, generation);
    });
}

asio::awaitable<void> ClassicChannelsView::runPoll(Self self, std::shared_ptr<ChannelsMailbox> box,
                                                   std::shared_ptr<ClassicClientClock> clock,
                                                   std::uint64_t generation) {
    // Must be asked again after every await, because the view may be gone or polling restarted in
    // the meantime.
    const auto current = [&] { return self && self->pollGeneration_ == generation; };
    while (current()) {
        try {
            auto sleep = clock->sleep(pollNanoseconds);
            co_await std::move(sleep);
        } catch (...) {
            co_return;  // cancelled
        }
        if (!current()) co_return;
        try {
            auto take = box->takeChannelNotice();
            std::optional<std::string> notice = co_await std::move(take);
            if (!current()) co_return;
            if (notice) {
                self->setStatus(std::move(notice));
                Q_EMIT self->changed();
            }
        } catch (...) {
            // A failed notice read is not shown, and the pass goes on to the feed and the list.
            if (!current()) co_return;
        }
        bool readList = true;
        if (self->opened_) {
            // Copied, because opened_ may change while the cached feed is being read.
            const std::string name = *self->opened_;
            std::optional<ClassicChannelFeed> cached;
            // Tells a failed call from one that found no feed. Only the latter sends the page back
            // to the list, and only if a feed was shown and no job is running; a channel whose
            // first load has not delivered yet stays open.
            bool read = false;
            try {
                auto op = box->channelCached(name);
                cached = co_await std::move(op);
                read = true;
            } catch (...) {
            }
            if (!current()) co_return;
            if (self->opened_ != name) {
                // Another channel was opened or the page closed during the read, so the result is
                // dropped and the list waits for the next pass.
                readList = false;
            } else if (read && cached) {
                // Without this comparison every pass would raise the revision and make the page
                // rebuild its posts.
                if (self->feed_ != cached) {
                    self->takeFeed(std::move(cached));
                    Q_EMIT self->changed();
                }
            } else if (read && self->feed_ && !self->busy_) {
                // The channel is no longer there: back to the list.
                self->opened_.reset();
                self->takeFeed(std::nullopt);
                Q_EMIT self->changed();
            }
        }
        if (readList) {
            try {
                auto op = box->channelSubscriptions();
                std::vector<ClassicChannelSubscription> list = co_await std::move(op);
                if (!current()) co_return;
                if (self->subscriptions_ != list) {
                    self->subscriptions_ = std::move(list);
                    Q_EMIT self->changed();
                }
            } catch (...) {
                // Silent: the next pass tries again.
            }
        }
    }
}

// MARK: - Finding and subscribing

void ClassicChannelsView::setTyped(const QString& text) {
    std::string typed = text.toStdString();
    if (typed == typed_) return;
    typed_ = std::move(typed);
    // The result belonged to the old text. Setting the same text again returns above and keeps it.
    found_.reset();
    Q_EMIT changed();
}

void ClassicChannelsView::find() {
    if (busy_) return;
    // The stripped name serves only to detect an empty search, such as " @ ". The mailbox gets the
    // text as typed.
    if (searchedName(typed_).empty()) {
        setStatus(std::string(emptySearch));
        Q_EMIT changed();
        return;
    }
    busy_ = true;
    found_.reset();
    setStatus(std::string(searching));
    Q_EMIT changed();
    std::shared_ptr<Work> work = beginWork();
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, work, typed = typed_] {
        return runFind(self, box, work, typed);
    });
}

asio::awaitable<void> ClassicChannelsView::runFind(Self self, std::shared_ptr<ChannelsMailbox> box,
                                                   std::shared_ptr<Work> work, std::string typed) {
    auto op = attempt(box->lookupChannel(std::move(typed)));
    Outcome<ClassicChannelInfo> got = co_await std::move(op);
    if (!self) co_return;
    if (!work->cancelled) {
        if (got.failure) {
            self->setStatus(failureText(got.failure));
        } else {
            self->found_ = std::move(got.value);
            self->setStatus(std::nullopt);
        }
    }
    // Done for cancelled jobs too; otherwise busy_ would stay set and every later action would
    // return at once.
    self->busy_ = false;
    Q_EMIT self->changed();
}

void ClassicChannelsView::subscribe(const QString& name) {
    if (busy_) return;
    busy_ = true;
    setStatus(std::string(subscribing));
    Q_EMIT changed();
    std::shared_ptr<Work> work = beginWork();
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, work, name = name.toStdString()] {
        return runSubscribe(self, box, work, name);
    });
}

asio::awaitable<void> ClassicChannelsView::runSubscribe(Self self, std::shared_ptr<ChannelsMailbox> box,
                                                        std::shared_ptr<Work> work, std::string name) {
    auto op = attempt(box->subscribeChannel(name));
    Outcome<ClassicChannelFeed> got = co_await std::move(op);
    if (!self) co_return;
    // A success that arrives after cancelWork is dropped as well: the channel is not opened, and
    // only busy_ is cleared.
    if (got.failure || work->cancelled) {
        if (got.failure && !work->cancelled) self->setStatus(failureText(got.failure));
        self->busy_ = false;
        Q_EMIT self->changed();
        co_return;
    }
    // Copied out before the feed is moved into the view on the next line.
    std::optional<std::string> notice = got.value->notice;
    self->takeFeed(std::move(got.value));
    self->opened_ = name;
    // Writing stays off until runCheck answers for this channel. opened_ is set before the check
    // starts, as runCheck drops an answer for any other name.
    self->canWrite_ = false;
    self->checkWriting(name);
    self->found_.reset();
    self->typed_.clear();
    self->setStatus(std::move(notice));
    Q_EMIT self->changed();
    // The channel is already on screen by now; busy_ stays set until this second read is done, so
    // no other job can start in between.
    auto reread = attempt(box->channelSubscriptions());
    Outcome<std::vector<ClassicChannelSubscription>> list = co_await std::move(reread);
    if (!self) co_return;
    if (list.value) self->subscriptions_ = std::move(*list.value);  // else the previous list stays
    self->busy_ = false;
    Q_EMIT self->changed();
}

// MARK: - A channel's page

void ClassicChannelsView::open(const QString& name) {
    if (busy_) return;
    opened_ = name.toStdString();
    // Takes the previous channel's posts off the page at once, and its write permission and draft
    // go with them below.
    takeFeed(std::nullopt);
    setStatus(std::nullopt);
    canWrite_ = false;
    draft_.clear();
    Q_EMIT changed();
    load(*opened_, false);
}

void ClassicChannelsView::refresh() {
    if (opened_) load(*opened_, true);
}

void ClassicChannelsView::load(const std::string& name, bool refresh) {
    if (busy_) return;
    busy_ = true;
    Q_EMIT changed();
    std::shared_ptr<Work> work = beginWork();
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, work, name, refresh] {
        return runLoad(self, box, work, name, refresh);
    });
}

asio::awaitable<void> ClassicChannelsView::runLoad(Self self, std::shared_ptr<ChannelsMailbox> box,
                                                   std::shared_ptr<Work> work, std::string name, bool refresh) {
    auto op = attempt(box->channelFeed(name, refresh));
    Outcome<ClassicChannelFeed> got = co_await std::move(op);
    if (!self) co_return;
    // Closing the page during the load fails both tests, and the late feed is not shown. On a
    // failure the feed already on the page stays, under the error text.
    if (!work->cancelled && self->opened_ == name) {
        if (got.failure) {
            self->setStatus(failureText(got.failure));
        } else {
            std::optional<std::string> notice = got.value->notice;
            self->takeFeed(std::move(got.value));
            self->setStatus(std::move(notice));
            self->checkWriting(name);
        }
    }
    self->busy_ = false;
    Q_EMIT self->changed();
}

// Runs outside busy_, so it can be started from within another job and does not block the page.
void ClassicChannelsView::checkWriting(const std::string& name) {
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, name] { return runCheck(self, box, name); });
}

asio::awaitable<void> ClassicChannelsView::runCheck(Self self, std::shared_ptr<ChannelsMailbox> box,
                                                    std::string name) {
    bool may = false;
    try {
        auto op = box->channelMayWrite(name);
        may = co_await std::move(op);
    } catch (...) {
        // No answer counts as no permission.
        may = false;
    }
    // If "a" was opened and then "b", a late answer for "a" must not decide whether "b" can be
    // written to.
    if (!self || self->opened_ != name) co_return;
    if (self->canWrite_ != may) {
        self->canWrite_ = may;
        Q_EMIT self->changed();
    }
}

void ClassicChannelsView::setConfirmLeave(bool shown) {
    if (confirmLeave_ == shown) return;
    confirmLeave_ = shown;
    Q_EMIT changed();
}

void ClassicChannelsView::leave() {
    confirmLeave_ = false;
    const std::string name = opened_.value_or(std::string());
    if (busy_ || name.empty()) {
        // Needed even when nothing is left, because confirmLeave_ has just been lowered.
        Q_EMIT changed();
        return;
    }
    busy_ = true;
    setStatus(std::nullopt);
    Q_EMIT changed();
    std::shared_ptr<Work> work = beginWork();
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, work, name] {
        return runLeave(self, box, work, name);
    });
}

asio::awaitable<void> ClassicChannelsView::runLeave(Self self, std::shared_ptr<ChannelsMailbox> box,
                                                    std::shared_ptr<Work> work, std::string name) {
    auto op = attempt(box->unsubscribeChannel(name));
    const std::exception_ptr failure = co_await std::move(op);
    if (!self) co_return;
    if (failure || work->cancelled) {
        if (failure && !work->cancelled) self->setStatus(failureText(failure));
        self->busy_ = false;
        Q_EMIT self->changed();
        co_return;
    }
    self->opened_.reset();
    self->takeFeed(std::nullopt);
    // The fallback if the list cannot be read again: leaving b from a, b, c then still shows a, c.
    std::vector<ClassicChannelSubscription> kept = self->subscriptions_;
    std::erase_if(kept, [&](const ClassicChannelSubscription& s) { return s.name == name; });
    Q_EMIT self->changed();
    auto reread = attempt(box->channelSubscriptions());
    Outcome<std::vector<ClassicChannelSubscription>> list = co_await std::move(reread);
    if (!self) co_return;
    if (list.value) kept = std::move(*list.value);  // else the list without the left channel
    self->subscriptions_ = std::move(kept);
    self->busy_ = false;
    Q_EMIT self->changed();
}

void ClassicChannelsView::close() {
    // Comes first, so that a load, subscription or leave still under way cannot alter the page
    // after it closes. A post is not cancelled; runPost compares the channel name instead.
    cancelWork();
    opened_.reset();
    takeFeed(std::nullopt);
    setStatus(std::nullopt);
    Q_EMIT changed();
    reload();
}

// MARK: - Posting

void ClassicChannelsView::setDraft(const QString& text) {
    std::string draft = text.toStdString();
    if (draft == draft_) return;
    draft_ = std::move(draft);
    // Emits only draftChanged, so a keystroke does not announce the whole page as changed.
    Q_EMIT draftChanged();
}

void ClassicChannelsView::post() {
    // One post at a time, though it may run beside a load. Blank text and being offline are judged
    // in sendEnabled, not here.
    if (sending_ || !opened_) return;
    sending_ = true;
    Q_EMIT changed();
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), box = box_, name = *opened_, text = draft_] {
        return runPost(self, box, name, text);
    });
}

asio::awaitable<void> ClassicChannelsView::runPost(Self self, std::shared_ptr<ChannelsMailbox> box, std::string name,
                                                   std::string text) {
    auto op = attempt(box->postToChannel(name, text));
    Outcome<ClassicChannelFeed> got = co_await std::move(op);
    if (!self) co_return;
    if (got.failure) {
        // The draft is kept, so the text can be sent again.
        self->setStatus(failureText(got.failure));
    } else if (self->opened_ == name) {
        std::optional<std::string> notice = got.value->notice;
        self->takeFeed(std::move(got.value));
        // Clears only what was sent: if "hello" became "hello!" during the call, the newer text
        // stays.
        if (self->draft_ == text) self->draft_.clear();
        self->setStatus(std::move(notice));
    }
    // Reached also when another channel has been opened meanwhile; the returned feed is then
    // dropped, but sending must be possible again.
    self->sending_ = false;
    Q_EMIT self->changed();
}

// MARK: - What the page shows

QString ClassicChannelsView::stamp(std::uint64_t timeMS) {
    // Milliseconds since 1970, shown in the local time zone and without the year. In the format
    // "MM" is the month and "mm" the minutes; a time of 0 gives "01.01 00:00" in a UTC zone.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(timeMS)).toLocalTime();
    return at.toString(QStringLiteral("dd.MM HH:mm"));
}

std::string ClassicChannelsView::shownTitle(const std::string& title) {
    // Scalars are the bytes that do not continue a UTF-8 sequence.
    const auto scalars = static_cast<std::size_t>(
        std::count_if(title.begin(), title.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
    // A title that reaches the limit exactly also gets the "…"; the title itself is never
    // shortened. The limit is in scalars, not bytes: "Да" takes four bytes but counts as two.
    return scalars >= ChannelPostRules::titleMax ? title + "…" : title;
}

QString ClassicChannelsView::typedText() const { return q(typed_); }
QString ClassicChannelsView::statusText() const { return status_ ? q(*status_) : QString(); }
QString ClassicChannelsView::draftText() const { return q(draft_); }
QString ClassicChannelsView::openedText() const { return opened_ ? q(*opened_) : QString(); }

QVariantList ClassicChannelsView::subscriptionRows() const {
    QVariantList rows;
    for (const ClassicChannelSubscription& s : subscriptions_) {
        rows.append(QVariantMap{{QStringLiteral("name"), q(s.name)},
                                {QStringLiteral("title"), q(shownTitle(s.title))},
                                {QStringLiteral("handle"), q("@" + s.name)}});
    }
    return rows;
}

QString ClassicChannelsView::foundName() const { return found_ ? q(found_->name) : QString(); }

QString ClassicChannelsView::foundLine() const {
    if (!found_) return {};
    // A channel "news" without a title reads "news · @news".
    const std::string title = found_->title.empty() ? found_->name : shownTitle(found_->title);
    return q(title + " · @" + found_->name);
}

QString ClassicChannelsView::foundAbout() const { return found_ ? q(found_->about) : QString(); }

QString ClassicChannelsView::foundCount() const {
    return found_ ? QStringLiteral("Подписчиков: ") + QString::number(found_->subscribers) : QString();
}

bool ClassicChannelsView::foundSubscribed() const {
    // Worked out from the current list on each call, so it follows list updates without another
    // search.
    return found_ && std::any_of(subscriptions_.begin(), subscriptions_.end(),
                                 [&](const ClassicChannelSubscription& s) { return s.name == found_->name; });
}

QString ClassicChannelsView::pageTitle() const {
    // Until the feed arrives, the channel's name stands in for the title.
    if (feed_) return q(shownTitle(feed_->title));
    return opened_ ? q(*opened_) : QString();
}

QString ClassicChannelsView::pageHandle() const { return opened_ ? q("@" + *opened_) : QString(); }

QString ClassicChannelsView::pageAbout() const { return feed_ ? q(feed_->about) : QString(); }

QVariantList ClassicChannelsView::postRows() const {
    QVariantList rows;
    if (!feed_) return rows;
    for (const ClassicChannelPost& p : feed_->posts) {
        QVariantMap row{{QStringLiteral("id"), q(p.id)},
                        {QStringLiteral("author"), q("@" + p.author)},
                        {QStringLiteral("time"), stamp(p.timeMS)},
                        {QStringLiteral("outgoing"), p.outgoing}};
        // Each branch sets both kind and text, so every row has the same keys. Content that is
        // neither text nor a file gets the fixed unsupported text.
        if (const auto* text = std::get_if<ClassicChannelPost::Text>(&p.content)) {
            row.insert(QStringLiteral("kind"), QStringLiteral("text"));
            row.insert(QStringLiteral("text"), q(text->text));
        } else if (const auto* file = std::get_if<ClassicChannelPost::File>(&p.content)) {
            row.insert(QStringLiteral("kind"), QStringLiteral("file"));
            row.insert(QStringLiteral("text"), q(file->name + " · " + ClassicFileLimits::shown(file->size)));
        } else {
            row.insert(QStringLiteral("kind"), QStringLiteral("unsupported"));
            row.insert(QStringLiteral("text"), q(std::string(ClassicChannelCopy::unsupported)));
        }
        rows.append(row);
    }
    return rows;
}

// False while a job runs, since a missing feed may then just mean that it is still loading.
bool ClassicChannelsView::showsNoPosts() const { return !busy_ && (!feed_ || feed_->posts.empty()); }

QString ClassicChannelsView::lastPostId() const {
    return feed_ && !feed_->posts.empty() ? q(feed_->posts.back().id) : QString();
}

// A draft of white space alone counts as blank.
bool ClassicChannelsView::sendEnabled() const { return !sending_ && online_ && !blank(draft_); }

QString ClassicChannelsView::confirmTitle() const {
    const std::string named = feed_ ? shownTitle(feed_->title) : opened_.value_or(std::string());
    return q("Отписаться от канала «" + named + "»?");
}

}  // namespace qel
