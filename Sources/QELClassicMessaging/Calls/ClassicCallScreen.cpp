/*
 * Follows the peer's shared screen: frame() takes the peer's signals, watchScreen() opens or
 * closes the local viewer, and a background worker sends feedback while the viewer is open. Each
 * watching session gets a fresh generation number that ties together the permit, the media
 * pipeline and the feedback. Code resuming after a suspension compares that number again, so work
 * left from an earlier session falls away. State changes are told to the peer through trySend(),
 * which absorbs failures, while a failed feedback send ends the worker's run.
 */
#include "QELClassicMessaging/Calls/ClassicCallScreen.h"

#include "QELClassicMessaging/Calls/ClassicShareSignal.h"
#include "QELClassicMessaging/Calls/ClassicVideoSignal.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

// Writes the number big-endian into the first eight bytes: 0x0102 puts 1 in byte 6 and 2 in byte
// 7. clearWatcher() rebuilds the id this way instead of storing it.
UUID generationID(ClassicVideoResourceID resource) {
    UUID id;
    for (std::size_t i = 0; i < 8; ++i) id.bytes[i] = static_cast<std::uint8_t>(resource >> (8 * (7 - i)));
    return id;
}

// Growth of a cumulative counter; a counter below the last one belongs to a
// fresh reassembler and counts from zero.
std::int64_t growth(std::int64_t counter, std::int64_t last) { return counter >= last ? counter - last : counter; }

}  // namespace

ClassicCallScreen::ClassicCallScreen(asio::strand<asio::any_io_executor> strand, std::shared_ptr<Host> host,
                                     std::shared_ptr<ClassicScreenMedia> screen,
                                     std::shared_ptr<ClassicVoiceClock> clock)
    : strand_(std::move(strand)), host_(std::move(host)), screen_(std::move(screen)), clock_(std::move(clock)) {}

// Orientation does not matter: 2160 by 3840 passes like 3840 by 2160, but 2200 by 2200 fails on
// its short side.
bool ClassicCallScreen::fits(int width, int height) {
    return std::max(width, height) <= maxLongSide && std::min(width, height) <= maxShortSide;
}

double ClassicCallScreen::now() const { return static_cast<double>(clock_->uptimeNanos()) / 1e9; }

asio::awaitable<bool> ClassicCallScreen::trySend(std::string type, CanonicalValue::Object fields) {
    bool sent = true;
    try {
        auto sending = host_->send(std::move(type), std::move(fields));
        co_await std::move(sending);
    } catch (...) {
        sent = false;
    }
    co_return sent;
}

// Stores the size and sets or clears the notice. The answer is true only when an open viewer was
// closed because of the new size; the caller must then tell the peer.
bool ClassicCallScreen::resize(int width, int height) {
    ClassicShareSnapshot& view = host_->view();
    view.width = width;
    view.height = height;
    const bool fitting = fits(width, height);
    if (fitting) {
        view.message.reset();
    } else {
        view.message = std::string(ClassicShareSnapshot::tooLargeNotice);
    }
    if (fitting || !view.watching) return false;
    clearWatcher();
    return true;
}

asio::awaitable<void> ClassicCallScreen::frame(const std::string& type, const StrictJSONObject& fields, bool active) {
    // Parsing comes before the phase test, so a malformed signal is refused even when the call is
    // not active.
    const ClassicShareSignal signal = ClassicShareSignal::parse(type, fields);
    if (!active || ended_) co_return;
    ClassicShareSnapshot& view = host_->view();
    bool tooLarge = false;
    switch (signal.kind) {
    case ClassicShareSignal::Kind::start:
        view.offered = true;
        view.audio = signal.audio;
        tooLarge = resize(signal.width, signal.height);
        screen_->announce();
        host_->publish();
        break;
    case ClassicShareSignal::Kind::stop:
        // A stop with nothing offered or watched changes nothing; otherwise the whole snapshot,
        // size and notice included, returns to its defaults.
        if (!view.offered && !view.watching) co_return;
        clearWatcher();
        screen_->withdraw();
        host_->view() = ClassicShareSnapshot();
        host_->publish();
        co_return;
    case ClassicShareSignal::Kind::quality:
        if (!view.offered) co_return;
        tooLarge = resize(signal.width, signal.height);
        screen_->requalify();
        host_->publish();
        break;
    default: co_return;
    }
    if (tooLarge) {
        auto telling = trySend("call_share_watch", ClassicVideoFields::watch(false));
        (void)co_await std::move(telling);
    }
}

void ClassicCallScreen::clearWatcher() {
    // Copied first, because the fields are reset before stopWatching() needs the number.
    const std::optional<ClassicVideoResourceID> generation = watchGeneration_;
    if (generation && watchPermit_) watchPermit_->finish(*generation);
    watchPermit_.reset();
    watchGeneration_.reset();
    feedbackGeneration_.reset();
    host_->view().watching = false;
    if (generation) screen_->stopWatching(generationID(*generation));
}

void ClassicCallScreen::end() {
    ended_ = true;
    feedbackTask_.cancel();
    if (watchGeneration_ && watchPermit_) watchPermit_->finish(*watchGeneration_);
    watchGeneration_.reset();
    watchPermit_.reset();
    feedbackGeneration_.reset();
}

void ClassicCallScreen::closeMedia() {
    // Without a feedback generation the worker cannot begin another run. A run already under way
    // does not look at this field; it ends through currentViewer().
    feedbackGeneration_.reset();
    screen_->close();
}

asio::awaitable<void> ClassicCallScreen::watchScreen(bool enabled, std::optional<Permit> permit) {
    if (ended_ || !host_->current(true)) co_return;
    // A viewer whose permit has lapsed still counts as watching, so the equality test below would
    // ignore the new request. Closing it first lets the request open a new session.
    if (enabled && watchPermit_ && !watchPermit_->isCurrent()) {
        clearWatcher();
        auto telling = trySend("call_share_watch", ClassicVideoFields::watch(false));
        (void)co_await std::move(telling);
        if (ended_ || !host_->current(false)) co_return;
    }
    ClassicShareSnapshot& view = host_->view();
    if (enabled == view.watching) co_return;
    if (!enabled) {
        clearWatcher();
        host_->publish();
        auto telling = trySend("call_share_watch", ClassicVideoFields::watch(false));
        (void)co_await std::move(telling);
        co_return;
    }
    if (!permit || !view.offered || !host_->canCarryCamera()) co_return;
    if (!fits(view.width, view.height)) {
        view.message = std::string(ClassicShareSnapshot::tooLargeNotice);
        host_->publish();
        co_return;
    }
    const ClassicVideoResourceID generation = newVideoResourceID();
    const UUID id = generationID(generation);
    const std::weak_ptr<ClassicCallScreen> weak = weak_from_this();
    const std::weak_ptr<ClassicScreenMedia> media = screen_;
    const asio::strand<asio::any_io_executor> strand = strand_;
    // Holds the call and the pipeline weakly, so a stored callback does not keep them alive. The
    // pipeline stops at once, while the rest of the state is left to a task on the strand; the
    // captured generation keeps a late task from closing a newer session.
    auto stop = [media, weak, strand, id, generation] {
        if (const std::shared_ptr<ClassicScreenMedia> screen = media.lock()) screen->stopWatching(id);
        BackgroundTask::spawn(strand, [weak, generation]() -> asio::awaitable<void> {
            if (const std::shared_ptr<ClassicCallScreen> self = weak.lock()) {
                auto hiding = self->screenHidden(generation);
                co_await std::move(hiding);
            }
        });
    };
    // If the permit refuses, the fields and the view stay as they were. After success nothing
    // suspends before publish(), so other work on the strand never sees half a session.
    if (!permit->begin(generation, std::move(stop), [this, id] { screen_->startWatching(id); })) co_return;
    watchGeneration_ = generation;
    watchPermit_ = permit;
    view.watching = true;
    view.message.reset();
    host_->publish();
    auto telling = trySend("call_share_watch", ClassicVideoFields::watch(true));
    const bool sent = co_await std::move(telling);
    // The viewer may have been closed or replaced during the send; the view and the feedback then
    // belong to the newer state.
    if (ended_ || watchGeneration_ != generation || !host_->current(false)) co_return;
    if (sent) {
        startFeedback(generation);
    } else {
        clearWatcher();
        host_->view().message = std::string(ClassicShareSnapshot::openFailedNotice);
        host_->publish();
    }
}

asio::awaitable<void> ClassicCallScreen::screenHidden(ClassicVideoResourceID generation) {
    if (ended_ || !host_->current(false) || watchGeneration_ != generation) co_return;
    auto stopping = watchScreen(false, std::nullopt);
    co_await std::move(stopping);
}

void ClassicCallScreen::startFeedback(ClassicVideoResourceID generation) {
    if (watchGeneration_ != generation) return;
    feedbackGeneration_ = generation;
    // One worker serves successive sessions: if it is still running, changing the wanted
    // generation is enough, and it moves on when its present run ends.
    if (feedbackRunning_) return;
    feedbackRunning_ = true;
    const std::weak_ptr<ClassicCallScreen> weak = weak_from_this();
    feedbackTask_ = BackgroundTask::spawn(strand_, [weak]() -> asio::awaitable<void> {
        if (const std::shared_ptr<ClassicCallScreen> self = weak.lock()) {
            auto working = self->feedbackWorker();
            co_await std::move(working);
        }
    });
}

asio::awaitable<void> ClassicCallScreen::feedbackWorker() {
    while (!ended_ && host_->current(false) && feedbackGeneration_ && feedbackGeneration_ == watchGeneration_) {
        const ClassicVideoResourceID served = *feedbackGeneration_;
        try {
            auto run = watchFeedback(served);
            co_await std::move(run);
        } catch (...) {
        }
        // With 7 served and 8 now wanted, the loop goes round again for 8. If 7 is still wanted,
        // its run ended by a failed send or a lapsed viewer, and feedback stops without closing
        // the viewer here.
        if (feedbackGeneration_ == served) break;
    }
    feedbackRunning_ = false;
}

bool ClassicCallScreen::currentViewer(ClassicVideoResourceID generation) const {
    return !ended_ && host_->current(false) && watchGeneration_ == generation && watchPermit_ &&
           watchPermit_->isCurrent();
}

asio::awaitable<void> ClassicCallScreen::watchFeedback(ClassicVideoResourceID generation) {
    const double start = now();
    std::uint64_t countAtReport = screen_->device().decodedFrameCount();
    if (!currentViewer(generation)) co_return;
    double nextKey = 0;
    double lastReport = start;
    std::int64_t received = 0;
    std::int64_t lost = 0;
    std::int64_t late = 0;
    double at = now();
    for (;;) {
        auto asking = screen_->feedback(at);
        const ClassicScreenMedia::Feedback figures = co_await std::move(asking);
        if (!currentViewer(generation)) co_return;
        if (at >= nextKey && figures.needsKeyframe) {
            auto sending = host_->send("call_share_key", {});
            co_await std::move(sending);
            nextKey = at + keySpacing;
        }
        // At most two fragment requests go out per round. The session can end during either send,
        // hence the test inside the loop.
        for (std::size_t i = 0; i < figures.missing.size() && i < 2; ++i) {
            if (!currentViewer(generation)) co_return;
            auto sending = host_->send("call_share_nack", ClassicVideoFields::nack(figures.missing[i].frameID,
                                                                                   figures.missing[i].indexes));
            co_await std::move(sending);
        }
        if (!currentViewer(generation)) co_return;
        const double elapsed = at - lastReport;
        if (elapsed >= 1) {
            const std::uint64_t count = screen_->device().decodedFrameCount();
            const double decoded = count >= countAtReport ? static_cast<double>(count - countAtReport) : 0;
            // 45 frames in 1.5 seconds give 30, and the result is capped at 120. A frame counter
            // that went backwards gives 0.
            const auto fps = static_cast<std::int64_t>(std::min(120.0, std::round(decoded / elapsed)));
            auto sending = host_->send(
                "call_share_report",
                ClassicVideoFields::report(growth(figures.received, received), growth(figures.lost, lost),
                                           growth(figures.late, late),
                                           std::max<std::int64_t>(0, figures.assembleMS), fps));
            co_await std::move(sending);
            received = figures.received;
            lost = figures.lost;
            late = figures.late;
            lastReport = at;
            countAtReport = count;
        }
        auto sleeping = clock_->sleep(roundNanos);
        co_await std::move(sleeping);
        if (!currentViewer(generation)) co_return;
        at = now();
    }
}

}  // namespace qel
