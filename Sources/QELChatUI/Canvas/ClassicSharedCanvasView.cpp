/*
 * Runs the shared canvas screen: it finds or opens a room, polls it for strokes, sends the user's
 * own ink and paints both. appear() loads the invitation and the room, setRoom() starts the poll,
 * and the poll fills state_ and shapes_. User actions such as joining, closing and confirming a
 * key go through perform(), which lets one run at a time under busy_. Points gather in tip_ and
 * leave as throttled previews and finished strokes through drawingQueue_. Loads, polls and
 * previews carry a generation number, and one whose number is outdated stops at its next check.
 */
#include "QELChatUI/Canvas/ClassicSharedCanvasView.h"

#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qel {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The default for now_. A steady clock does not jump when the system time is set, so differences
// between two readings can be trusted; a single reading means nothing by itself.
std::int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The phases after which runPoll() stops asking for snapshots.
bool ended(ClassicCanvasState::Phase phase) {
    return phase == ClassicCanvasState::Phase::failed || phase == ClassicCanvasState::Phase::closed;
}

// Halves away from zero, then into 0...limit - 1.
std::int64_t scaled(double value, double extent, int units) {
    // Maps a position on the item to a canvas unit. With an extent of 200 and 1000 units, 50 gives
    // 250, while 200 gives 1000 and is held at 999. The negated test below also sends NaN to 0.
    const double raw = std::round(value * units / extent);
    if (!(raw > 0)) return 0;
    if (raw > units - 1) return units - 1;
    return static_cast<std::int64_t>(raw);
}

}  // namespace

ClassicSharedCanvasView::ClassicSharedCanvasView(std::shared_ptr<SharedCanvasMailbox> box, std::string peer,
                                                 std::shared_ptr<ClassicClientClock> clock, Now now, QObject* parent)
    : QObject(parent),
      box_(std::move(box)),
      peer_(std::move(peer)),
      clock_(std::move(clock)),
      now_(now ? std::move(now) : Now(steadyNow)) {}

// A coroutine still waiting when the view goes holds a QPointer, which turns null, so its next
// check of self ends it without touching the view.
ClassicSharedCanvasView::~ClassicSharedCanvasView() {
    pendingInk_.cancel();
    loading_.cancel();
    polling_.cancel();
    drawingQueue_.clear();
}

// MARK: - Derived values

bool ClassicSharedCanvasView::active() const noexcept {
    return state_ && state_->phase == ClassicCanvasState::Phase::active;
}

// Needs the room as well as the failed phase, because retry() reads the room's sid.
bool ClassicSharedCanvasView::showsRetry() const noexcept {
    return room_ && state_ && state_->phase == ClassicCanvasState::Phase::failed;
}

std::string ClassicSharedCanvasView::status() const {
    if (!state_) return connecting;
    switch (state_->phase) {
    case ClassicCanvasState::Phase::connecting: return connecting;
    case ClassicCanvasState::Phase::waiting: return waiting;
    case ClassicCanvasState::Phase::active: return together;
    case ClassicCanvasState::Phase::failed: return state_->error ? *state_->error : std::string(broken);
    case ClassicCanvasState::Phase::closed: return closed;
    }
    return connecting;
}

// Between getting a room and its first snapshot state_ is still empty, so the notice says that it
// is connecting. With neither there is no notice.
std::optional<std::string> ClassicSharedCanvasView::paperNotice() const {
    if (state_) return state_->paperNotice();
    if (room_) return std::string(connecting);
    return std::nullopt;
}

QString ClassicSharedCanvasView::peerHandle() const { return QStringLiteral("@") + q(peer_); }

QString ClassicSharedCanvasView::messageText() const { return message_ ? q(*message_) : QString(); }

QString ClassicSharedCanvasView::paperNoticeText() const {
    const auto notice = paperNotice();
    return notice ? q(*notice) : QString();
}

QString ClassicSharedCanvasView::invitationDescription() const {
    if (!invitation_) return QStringLiteral("Рисуйте вместе с @") + q(peer_) + QStringLiteral(" в реальном времени.");
    if (invitation_->host) return QStringLiteral("Ваш общий холст");
    return QStringLiteral("@") + q(peer_) + QStringLiteral(" приглашает рисовать вместе.");
}

QString ClassicSharedCanvasView::invitationButtonTitle() const {
    if (!invitation_) return QStringLiteral("Пригласить");
    if (invitation_->host) return QStringLiteral("Вернуться на общий холст");
    return QStringLiteral("Присоединиться");
}

QString ClassicSharedCanvasView::fingerprintText() const { return fingerprint_ ? q(*fingerprint_) : QString(); }

QString ClassicSharedCanvasView::leaveTitle() const {
    return invitation_ && invitation_->host ? QStringLiteral("Завершить общий холст для обоих?")
                                            : QStringLiteral("Выйти из общего холста?");
}

QString ClassicSharedCanvasView::leaveButton() const {
    return invitation_ && invitation_->host ? QStringLiteral("Завершить") : QStringLiteral("Выйти");
}

// The eraser leaves color_ unchanged, so -1 marks no colour while it is on and the old choice
// shows again once it is off.
int ClassicSharedCanvasView::colorIndex() const {
    if (eraser_) return -1;
    const auto it = std::find(palette.begin(), palette.end(), color_);
    return it == palette.end() ? -1 : static_cast<int>(it - palette.begin());
}

int ClassicSharedCanvasView::widthIndex() const {
    const auto it = std::find(penWidths.begin(), penWidths.end(), width_);
    return it == penWidths.end() ? -1 : static_cast<int>(it - penWidths.begin());
}

QString ClassicSharedCanvasView::eraserTitle() const {
    return eraser_ ? QStringLiteral("✓ Ластик") : QStringLiteral("Ластик");
}

QVariantList ClassicSharedCanvasView::colorValues() {
    QVariantList list;
    // Padded to six digits, so 0x00FF00 becomes "#00ff00" and not "#ff00".
    for (std::uint32_t c : palette) list.append(QStringLiteral("#%1").arg(c, 6, 16, QLatin1Char('0')));
    return list;
}

QStringList ClassicSharedCanvasView::colorNameList() {
    QStringList list;
    for (const char* name : paletteNames) list.append(QString::fromUtf8(name));
    return list;
}

QStringList ClassicSharedCanvasView::widthNameList() {
    QStringList list;
    for (const char* name : penNames) list.append(QString::fromUtf8(name));
    return list;
}

QVariantList ClassicSharedCanvasView::widthValues() {
    QVariantList list;
    for (std::int64_t w : penWidths) list.append(static_cast<int>(w));
    return list;
}

// Rethrows the error to sort it by type. Canvas and account errors bring their own text; the
// others go through ClassicMessageCopy with genericFailure as the text to fall back on.
std::string ClassicSharedCanvasView::describe(const std::exception_ptr& error) {
    if (!error) return genericFailure;
    try {
        std::rethrow_exception(error);
    } catch (const CanvasError& canvas) {
        return std::string(canvas.text());
    } catch (const ClassicAccountError& account) {
        return account.message();
    } catch (const ClassicMailboxError&) {
        return ClassicMessageCopy::error(error, genericFailure);
    } catch (...) {
    }
    return ClassicMessageCopy::error(error, genericFailure);
}

// MARK: - Controls

void ClassicSharedCanvasView::pickColor(int index) {
    if (busy_ || index < 0 || index >= static_cast<int>(palette.size())) return;
    color_ = palette[static_cast<std::size_t>(index)];
    // Picking a colour puts the eraser away; picking a width does not, as the width serves both.
    eraser_ = false;
    Q_EMIT changed();
}

void ClassicSharedCanvasView::pickWidth(int index) {
    if (busy_ || index < 0 || index >= static_cast<int>(penWidths.size())) return;
    width_ = penWidths[static_cast<std::size_t>(index)];
    Q_EMIT changed();
}

void ClassicSharedCanvasView::toggleEraser() {
    if (busy_) return;
    eraser_ = !eraser_;
    Q_EMIT changed();
}

void ClassicSharedCanvasView::setConfirmLeave(bool shown) {
    if (confirmLeave_ == shown) return;
    // Only opening the question needs a room and an idle screen; it can be taken back at any time.
    if (shown && (busy_ || !room_)) return;
    confirmLeave_ = shown;
    Q_EMIT changed();
}

// MARK: - Appearing

void ClassicSharedCanvasView::appear() {
    // A visit starts over: old tasks are cancelled and outdated, and the room, ink and texts of
    // the last visit go. The chosen colour, width and eraser stay, and so does busy_, which
    // belongs to an action that may still be running. Dropping room_ also lets setRoom() see a
    // change when the load finds the same room again, which restarts the poll.
    pendingInk_.cancel();
    ++pendingInkGeneration_;
    loading_.cancel();
    polling_.cancel();
    ++pollingGeneration_;
    room_.reset();
    invitation_.reset();
    state_.reset();
    message_.reset();
    loaded_ = false;
    confirmLeave_ = false;
    fingerprint_.reset();
    tip_.clear();
    inkAt_.reset();
    shapes_.clear();
    const std::uint64_t generation = ++loadingGeneration_;
    loading_ = BackgroundTask::spawn(MainExecutor(), [self = Self(this), generation] { return runLoad(self, generation); });
    Q_EMIT changed();
    Q_EMIT inkChanged();
}

// Shows the invitation before it asks for the room, so a slow second read does not hold it back. A
// failure of either read counts as nothing found, and the load still completes.
asio::awaitable<void> ClassicSharedCanvasView::runLoad(Self self, std::uint64_t generation) {
    const auto current = [&] { return self && self->loadingGeneration_ == generation; };
    if (!current()) co_return;
    std::shared_ptr<SharedCanvasMailbox> box = self->box_;
    const std::string peer = self->peer_;
    std::optional<SharedCanvasMailbox::Invitation> invitation;
    try {
        auto op = box->canvasInvitation(peer);
        invitation = co_await std::move(op);
    } catch (...) {
        invitation.reset();
    }
    if (!current()) co_return;
    self->invitation_ = std::move(invitation);
    Q_EMIT self->changed();
    std::shared_ptr<SharedCanvasRoom> room;
    try {
        auto op = box->currentCanvas(peer);
        room = co_await std::move(op);
    } catch (...) {
        room.reset();
    }
    if (!current()) co_return;
    if (room) self->setRoom(std::move(room));
    // invite() does nothing until this is set, so no canvas is started before the load has looked
    // for one already open.
    self->loaded_ = true;
    self->loading_ = BackgroundTask();
    Q_EMIT self->changed();
}

void ClassicSharedCanvasView::disappear() {
    // Comes while room_ is still set, as queue() drops the cancel without a room. The room and the
    // state stay until appear() clears them, and an action under perform() runs on.
    cancelGesture();
    loading_.cancel();
    ++loadingGeneration_;
    polling_.cancel();
    ++pollingGeneration_;
}

void ClassicSharedCanvasView::back() {
    cancelGesture();
    Q_EMIT dismiss();
}

void ClassicSharedCanvasView::setRoom(std::shared_ptr<SharedCanvasRoom> room) {
    // Compared before the move below replaces room_. The same room keeps its running poll; a
    // change restarts it, and for a null room the new poll returns at once, which leaves the old
    // one cancelled.
    const bool same = sameRoom(room_.get(), room.get());
    room_ = std::move(room);
    if (!room_) confirmLeave_ = false;
    if (!same) poll();
    Q_EMIT changed();
}

// MARK: - Polling

void ClassicSharedCanvasView::poll() {
    polling_.cancel();
    const std::uint64_t generation = ++pollingGeneration_;
    polling_ = BackgroundTask::spawn(MainExecutor(), [self = Self(this), generation] { return runPoll(self, generation); });
}

asio::awaitable<void> ClassicSharedCanvasView::runPoll(Self self, std::uint64_t generation) {
    const auto current = [&] { return self && self->pollingGeneration_ == generation; };
    if (!current()) co_return;
    // The loop keeps its own reference, so the room lives through a pending snapshot even if the
    // view drops it.
    const std::shared_ptr<SharedCanvasRoom> room = self->room_;
    if (!room) co_return;
    const std::shared_ptr<ClassicClientClock> clock = self->clock_;
    std::vector<ClassicCanvasStroke> last;
    for (;;) {
        if (!current()) co_return;
        ClassicCanvasState next;
        try {
            auto op = room->snapshot();
            next = co_await std::move(op);
        } catch (...) {
            co_return;
        }
        if (!current()) co_return;
        bool drawn = false;
        if (next.strokes != last) {
            std::size_t common = 0;
            // Keeps the shapes of the unchanged beginning and builds the rest anew. From strokes
            // A, B, C to A, B, D, E the common part is 2: the shape of C is dropped and those of D
            // and E are added.
            while (common < last.size() && common < next.strokes.size() && last[common] == next.strokes[common]) {
                ++common;
            }
            const std::size_t keep = std::min(common, self->shapes_.size());
            self->shapes_.resize(keep);
            for (std::size_t i = common; i < next.strokes.size(); ++i) {
                const ClassicCanvasStroke& s = next.strokes[i];
                self->shapes_.emplace_back(s.points, s.color, s.eraser, true);
            }
            ++self->shapeBuilds_;
            last = next.strokes;
            drawn = true;
        }
        // Saved now because next may be moved into state_ below, and the end of the loop still
        // needs the phase.
        const ClassicCanvasState::Phase phase = next.phase;
        // Strokes are left out of this test, so state_->strokes can lag behind the room. The
        // painting takes finished strokes from shapes_ instead.
        if (!self->state_ || self->state_->phase != next.phase || self->state_->error != next.error ||
            self->state_->preview != next.preview) {
            self->state_ = std::move(next);
            Q_EMIT self->changed();
            drawn = true;
        }
        if (drawn) Q_EMIT self->inkChanged();
        // Checked after the state is stored, so the final phase and its error text still reach the
        // screen.
        if (ended(phase)) co_return;
        try {
            auto sleep = clock->sleep(pollNanoseconds);
            co_await std::move(sleep);
        } catch (...) {
            co_return;
        }
    }
}

// MARK: - Actions

void ClassicSharedCanvasView::perform(Action action) {
    if (busy_) return;
    // Set before the task is spawned, so a second tap in the meantime is turned away. The task's
    // handle is not kept: leaving the screen does not cancel the action.
    busy_ = true;
    message_.reset();
    Q_EMIT changed();
    BackgroundTask::spawn(MainExecutor(), [self = Self(this), action = std::move(action)] {
        // The lambda hands its captures to a static coroutine as arguments, which are copied into
        // the coroutine's frame. A lambda that was a coroutine itself would read its captures from
        // the closure, which must then outlive each wait. The actions passed to perform() follow
        // the same pattern.
        return runPerform(self, action);
    });
}

asio::awaitable<void> ClassicSharedCanvasView::runPerform(Self self, Action action) {
    std::exception_ptr failure;
    try {
        auto op = action(self);
        co_await std::move(op);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Set after the action ends, so a failure's text replaces a message the action wrote before it
    // threw.
    if (failure) self->message_ = describe(failure);
    self->busy_ = false;
    Q_EMIT self->changed();
}

void ClassicSharedCanvasView::invite() {
    if (busy_ || room_ || !loaded_) return;
    // Passes the sid of the invitation on screen, or none to ask for a canvas of the user's own.
    start(invitation_ ? std::optional<std::string>(invitation_->sid) : std::nullopt);
}

void ClassicSharedCanvasView::start(std::optional<std::string> joining) {
    perform([joining](Self self) { return runStart(self, joining); });
}

asio::awaitable<void> ClassicSharedCanvasView::runStart(Self self, std::optional<std::string> joining) {
    if (!self) co_return;
    std::shared_ptr<SharedCanvasMailbox> box = self->box_;
    const std::string peer = self->peer_;
    auto read = box->canvasInvitation(peer);
    std::optional<SharedCanvasMailbox::Invitation> fresh = co_await std::move(read);
    if (!self) co_return;
    self->invitation_ = fresh;
    const std::optional<std::string> freshSID = fresh ? std::optional<std::string>(fresh->sid) : std::nullopt;
    // The invitation may have changed since the button was drawn, so the tap counts only if the
    // fresh sid is the one acted on. With A shown and B read, or none shown and B read, the user
    // is told of a new invitation; with A shown and none read, that it is closed. No room is
    // opened in these cases.
    if (freshSID != joining) {
        self->message_ = fresh ? newInvitation : invitationClosed;
        Q_EMIT self->changed();
        co_return;
    }
    auto open = box->openCanvas(peer, joining);
    std::shared_ptr<SharedCanvasRoom> room = co_await std::move(open);
    if (!self) co_return;
    // The room shows once the invitation it made is read: its close mark
    // then appears as the screen takes presses again, and its question is
    // the host's or the guest's from the first. A failed read still shows
    // the open room, under the failure's text.
    std::optional<SharedCanvasMailbox::Invitation> after;
    std::exception_ptr unread;
    try {
        auto again = box->canvasInvitation(peer);
        after = co_await std::move(again);
    } catch (...) {
        unread = std::current_exception();
    }
    if (!self) co_return;
    if (!unread) self->invitation_ = std::move(after);
    self->setRoom(std::move(room));
    // Thrown after setRoom(), so runPerform() shows the failure's text while the room stays open.
    if (unread) std::rethrow_exception(unread);
}

void ClassicSharedCanvasView::retry() {
    // perform() checks busy_ too, but only after the room would have been dropped here, which
    // would leave neither a room nor a new attempt.
    if (busy_ || !showsRetry()) return;
    // Read before room_ is reset. start() then joins the same canvas, provided its invitation
    // still carries this sid.
    const std::string sid = room_->sid();
    polling_.cancel();
    ++pollingGeneration_;
    room_.reset();
    state_.reset();
    shapes_.clear();
    Q_EMIT changed();
    Q_EMIT inkChanged();
    start(sid);
}

void ClassicSharedCanvasView::finish(bool decline) {
    // The open room decides what is closed; the invitation serves when there is no room, as when
    // it is declined. With neither there is nothing to finish.
    std::optional<std::string> sid;
    if (room_) {
        sid = room_->sid();
    } else if (invitation_) {
        sid = invitation_->sid;
    }
    if (!sid) return;
    confirmLeave_ = false;
    perform([sid = *sid, decline](Self self) { return runFinish(self, sid, decline); });
}

asio::awaitable<void> ClassicSharedCanvasView::runFinish(Self self, std::string sid, bool decline) {
    if (!self) co_return;
    const std::shared_ptr<ClassicClientClock> clock = self->clock_;
    const std::int64_t began = self->now_();
    for (;;) {
        if (!self) co_return;
        // Gives strokes already queued time to go out before the canvas closes, looking again
        // after each short sleep. The wait ends when the queue is idle or drainNanoseconds have
        // passed, so a stuck send cannot hold the user here.
        if (!self->drawingQueue_.running() || self->now_() - began >= drainNanoseconds) break;
        // The catch below swallows a sleep that throws, so cancellation is looked for here.
        // Otherwise a cancelled task would go round without pause until the time limit.
        auto cancelled = co_await asio::this_coro::cancellation_state;
        if (cancelled.cancelled() != asio::cancellation_type::none) break;
        try {
            auto sleep = clock->sleep(drainStepNanoseconds);
            co_await std::move(sleep);
        } catch (...) {
        }
    }
    if (!self) co_return;
    self->drawingQueue_.clear();
    std::shared_ptr<SharedCanvasMailbox> box = self->box_;
    auto close = box->closeCanvas(self->peer_, sid, decline);
    // If this throws, the lines below are skipped: the room stays on screen with the failure's
    // text and the user can try again.
    co_await std::move(close);
    if (!self) co_return;
    self->setRoom(nullptr);
    Q_EMIT self->dismiss();
}

void ClassicSharedCanvasView::checkKey() {
    if (!showsKeyCheck()) return;
    perform([](Self self) { return runLookup(self); });
}

asio::awaitable<void> ClassicSharedCanvasView::runLookup(Self self) {
    if (!self) co_return;
    std::shared_ptr<SharedCanvasMailbox> box = self->box_;
    auto op = box->lookup(self->peer_);
    std::string fingerprint = co_await std::move(op);
    if (!self) co_return;
    // Looking up only shows the fingerprint. Confirming is a step of its own, so the user can
    // compare it first.
    self->fingerprint_ = std::move(fingerprint);
    Q_EMIT self->changed();
}

void ClassicSharedCanvasView::confirmKey() {
    if (!fingerprint_) return;
    // Sends the very fingerprint that was shown and does not look it up again, so what is
    // confirmed is what the user saw.
    confirmContact(*fingerprint_);
}

void ClassicSharedCanvasView::confirmContact(std::string fingerprint) {
    perform([fingerprint = std::move(fingerprint)](Self self) { return runConfirm(self, fingerprint); });
}

asio::awaitable<void> ClassicSharedCanvasView::runConfirm(Self self, std::string fingerprint) {
    if (!self) co_return;
    std::shared_ptr<SharedCanvasMailbox> box = self->box_;
    const std::string peer = self->peer_;
    auto op = box->confirm(peer, std::move(fingerprint));
    co_await std::move(op);
    if (!self) co_return;
    self->fingerprint_.reset();
    self->message_ = contactConfirmed;
    Q_EMIT self->changed();
    // Read again now that the contact is confirmed. If this read fails, its text replaces the
    // message above, but the confirmation has already gone through.
    auto read = box->canvasInvitation(peer);
    std::optional<SharedCanvasMailbox::Invitation> invitation = co_await std::move(read);
    if (!self) co_return;
    self->invitation_ = std::move(invitation);
    Q_EMIT self->changed();
}

// MARK: - Drawing input

void ClassicSharedCanvasView::queue(SharedDrawingQueue::Action action) {
    if (room_) drawingQueue_.enqueue(std::move(action), room_);
}

void ClassicSharedCanvasView::append(QPointF location, double w, double h) {
    // Written as negated comparisons so that a NaN size is refused along with zero and negative
    // ones; scaled() divides by these values.
    if (!active() || !(w > 0) || !(h > 0)) return;
    const ClassicCanvasPoint point{scaled(location.x(), w, canvasWidth), scaled(location.y(), h, canvasHeight), width_};
    // Compared in canvas units, so small moves that round to the same unit add no point.
    if (!tip_.empty() && tip_.back().x == point.x && tip_.back().y == point.y) return;
    tip_.push_back(point);
    if (tip_.size() < tipLimit) {
        schedulePreview();
    } else {
        // Copied because commit() empties tip_. The next piece starts at this point, so a long
        // line sent as several strokes has no gap between them.
        const ClassicCanvasPoint lastPoint = tip_.back();
        commit();
        tip_.assign(1, lastPoint);
    }
    Q_EMIT inkChanged();
}

void ClassicSharedCanvasView::schedulePreview() {
    // One waiting preview is enough: it reads tip_ when it wakes and so carries the points added
    // meanwhile.
    if (pendingInk_.running()) return;
    std::int64_t delay = 0;
    // Waits out the rest of the interval since the last preview. With an interval of 50 ms, a
    // preview sent 20 ms ago gives a delay of 30 ms and one sent 70 ms ago gives none. The first
    // of a gesture has no inkAt_ and does not wait.
    if (inkAt_) delay = std::max<std::int64_t>(0, previewNanoseconds - (now_() - *inkAt_));
    const std::uint64_t generation = ++pendingInkGeneration_;
    pendingInk_ = BackgroundTask::spawn(MainExecutor(), [self = Self(this), generation, delay] {
        return runPreview(self, generation, static_cast<std::uint64_t>(delay));
    });
}

asio::awaitable<void> ClassicSharedCanvasView::runPreview(Self self, std::uint64_t generation, std::uint64_t delay) {
    const auto current = [&] { return self && self->pendingInkGeneration_ == generation; };
    if (!current()) co_return;
    const std::shared_ptr<ClassicClientClock> clock = self->clock_;
    try {
        auto sleep = clock->sleep(delay);
        co_await std::move(sleep);
    } catch (...) {
        co_return;
    }
    if (!current()) co_return;
    // Empties the handle so that schedulePreview() no longer takes this task for a waiting one.
    self->pendingInk_ = BackgroundTask();
    if (self->tip_.empty()) co_return;
    self->inkAt_ = self->now_();
    self->queue(SharedDrawingQueue::Action::preview(self->tip_, self->color_, self->eraser_));
}

void ClassicSharedCanvasView::commit() {
    pendingInk_.cancel();
    // A preview already waking up finds its number outdated, so it cannot be queued behind the
    // finished stroke.
    ++pendingInkGeneration_;
    if (tip_.empty()) return;
    std::vector<ClassicCanvasPoint> points;
    // Hands over the points and leaves tip_ empty in one step, so a second commit() sends nothing.
    points.swap(tip_);
    inkAt_.reset();
    queue(SharedDrawingQueue::Action::stroke(std::move(points), color_, eraser_));
    Q_EMIT inkChanged();
}

void ClassicSharedCanvasView::cancelGesture() {
    pendingInk_.cancel();
    ++pendingInkGeneration_;
    const bool drawn = !tip_.empty();
    tip_.clear();
    inkAt_.reset();
    // Queued even when tip_ is empty; only the repaint depends on there having been local points.
    queue(SharedDrawingQueue::Action::cancel());
    if (drawn) Q_EMIT inkChanged();
}

// MARK: - Painting

void ClassicSharedCanvasView::paint(QPainter& painter, double width, double height) const {
    painter.save();
    // Undoes the mapping of scaled(), so shapes are drawn in canvas units at any item size: 1000
    // units across 500 pixels give a factor of 0.5.
    painter.scale(width / canvasWidth, height / canvasHeight);
    // Later shapes are painted over earlier ones: finished strokes first, then the preview from
    // the room, then the user's own unfinished line on top.
    for (const SharedInkShape& shape : shapes_) shape.draw(painter);
    if (state_ && state_->preview) {
        const ClassicCanvasStroke& p = *state_->preview;
        SharedInkShape(p.points, p.color, p.eraser, false).draw(painter);
    }
    if (!tip_.empty()) SharedInkShape(tip_, color_, eraser_, false).draw(painter);
    painter.restore();
}

}  // namespace qel
