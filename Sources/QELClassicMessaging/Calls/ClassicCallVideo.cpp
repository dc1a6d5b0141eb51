/*
 * Runs both directions of the call's camera video: the own camera through setCamera() and
 * cameraEvent(), the peer's through frame() and watchCamera(). Each direction has its own permit
 * and generation number; callbacks return to the strand carrying that number, so late ones are
 * dropped. The own camera is announced when the pipeline first reports a profile ready, and
 * transmission is allowed once that signal is sent. The peer's watch messages and reports then
 * steer the profile, while a feedback worker sends such reports about the picture watched here.
 */
#include "QELClassicMessaging/Calls/ClassicCallVideo.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

// Also serves as a marker: available() compares the shown message with this text to decide whether
// it may clear it.
constexpr std::string_view checkingNotice = "Проверяется канал UDP для видео.";
constexpr std::string_view voiceOnlyNotice = "Версия собеседника поддерживает только голос.";

}  // namespace

ClassicCallVideo::ClassicCallVideo(asio::strand<asio::any_io_executor> strand, std::shared_ptr<Host> host,
                                   std::shared_ptr<ClassicVideoMedia> video, std::shared_ptr<ClassicVoiceClock> clock)
    : strand_(std::move(strand)), host_(std::move(host)), video_(std::move(video)), clock_(std::move(clock)) {}

ClassicCallVideo::~ClassicCallVideo() = default;

// Big-endian in the first eight bytes, so 0x010203 ends as 1, 2, 3 in bytes 5 to 7. The start and
// stop calls of one session must derive the id from the same number.
UUID ClassicCallVideo::generationID(ClassicVideoResourceID resource) {
    UUID id;
    for (std::size_t i = 0; i < 8; ++i) id.bytes[i] = static_cast<std::uint8_t>(resource >> (8 * (7 - i)));
    return id;
}

double ClassicCallVideo::now() const { return static_cast<double>(clock_->uptimeNanos()) / 1e9; }

void ClassicCallVideo::updateAvailability(bool active, const std::string& path, bool peerVideo) {
    available(host_->view(), !ended_ && host_->canCarryCamera() && active, active, path, peerVideo);
}

// Picks the notice by precedence: a peer without video, then a TCP path, then a path still being
// checked. The TCP notice shows even before the call is active, while blockedByTCP needs both.
void ClassicCallVideo::available(ClassicVideoSnapshot& view, bool carries, bool active, const std::string& path,
                                 bool peerVideo) {
    view.available = carries;
    if (peerVideo) {
        view.blockedByTCP = path == "tcp" && active;
        if (path == "tcp") {
            view.message = std::string(ClassicVideoSnapshot::tcpReason);
        } else if (view.available) {
            // Clears only the TCP and checking notices, so a camera error set by another method
            // stays readable.
            if (view.message == ClassicVideoSnapshot::tcpReason || view.message == checkingNotice) view.message.reset();
        } else {
            view.message = std::string(checkingNotice);
        }
    } else {
        view.blockedByTCP = false;
        view.message = std::string(voiceOnlyNotice);
    }
}

// Gives false whether send() throws at once or while awaited, so callers can go on to put their
// own state right.
asio::awaitable<bool> ClassicCallVideo::trySend(std::string type, CanonicalValue::Object fields) {
    bool sent = true;
    try {
        auto sending = host_->send(std::move(type), std::move(fields));
        co_await std::move(sending);
    } catch (...) {
        sent = false;
    }
    co_return sent;
}

void ClassicCallVideo::applyProfile(ClassicVideoProfile profile) { video_->device().setProfile(profile); }

// ---- the own camera

asio::awaitable<void> ClassicCallVideo::setCamera(bool enabled, std::optional<Permit> permit) {
    if (ended_ || !host_->current(true)) co_return;
    // A camera whose permit has lapsed still shows as sending, and the equality test below would
    // drop the new request. It is stopped first, and the call is tested again because stopping can
    // suspend.
    if (enabled && cameraPermit_ && !cameraPermit_->isCurrent()) {
        auto stopping = stopCamera("ended", std::nullopt);
        co_await std::move(stopping);
        if (ended_ || !host_->current(true)) co_return;
    }
    ClassicVideoSnapshot& view = host_->view();
    if (enabled == view.sending) co_return;
    if (!enabled) {
        auto stopping = stopCamera("ended", std::nullopt);
        co_await std::move(stopping);
        co_return;
    }
    if (!permit || !view.available || !host_->canCarryCamera()) co_return;
    const ClassicVideoResourceID generation = newVideoResourceID();
    const UUID id = generationID(generation);
    const std::weak_ptr<ClassicCallVideo> weak = weak_from_this();
    const std::weak_ptr<ClassicVideoMedia> media = video_;
    const asio::strand<asio::any_io_executor> strand = strand_;
    // Stops the device at once and leaves the shared state to a task on the strand. The weak
    // pointers keep a stored callback from prolonging the life of the call, and the generation
    // makes cameraHidden() ignore a camera started since.
    auto stop = [media, weak, strand, id, generation] {
        if (const std::shared_ptr<ClassicVideoMedia> video = media.lock()) video->stopCamera(id);
        BackgroundTask::spawn(strand, [weak, generation]() -> asio::awaitable<void> {
            if (const std::shared_ptr<ClassicCallVideo> self = weak.lock()) {
                auto hiding = self->cameraHidden(generation);
                co_await std::move(hiding);
            }
        });
    };
    auto start = [this, weak, strand, id, generation] {
        // Set before the camera starts, so a new session does not begin under a profile left over
        // from the last one.
        video_->device().setProfile(ClassicVideoProfile::low);
        // An event may belong to an older camera by the time its task runs; cameraEvent() compares
        // the generation and drops it.
        video_->startCamera(id, [weak, strand, generation](ClassicVideoMedia::Event event) {
            BackgroundTask::spawn(strand, [weak, generation, event]() -> asio::awaitable<void> {
                if (const std::shared_ptr<ClassicCallVideo> self = weak.lock()) {
                    auto handling = self->cameraEvent(generation, event);
                    co_await std::move(handling);
                }
            });
        });
    };
    if (!permit->begin(generation, std::move(stop), start)) co_return;
    cameraPermit_ = permit;
    cameraGeneration_ = generation;
    // The peer has heard nothing yet: ready() sends the first announcement, and until then its
    // watch, report, nack and key messages are ignored.
    cameraAnnounced_ = false;
    quality_ = ClassicVideoQuality();
    qualityReason_ = "start";
    poorRelayReports_ = 0;
    view.sending = true;
    view.peerWatching = false;
    view.message.reset();
    host_->publish();
}

// `reason` goes to the peer and `message` to the own view, where an empty optional clears the
// notice. All state is reset before the one suspension, so a second call made meanwhile returns at
// the first test.
asio::awaitable<void> ClassicCallVideo::stopCamera(std::string reason, std::optional<std::string> message) {
    if (!cameraGeneration_) co_return;
    const ClassicVideoResourceID generation = *cameraGeneration_;
    // Kept because the flag is cleared below; a camera that was never announced stops without a
    // message to the peer.
    const bool wasAnnounced = cameraAnnounced_;
    if (cameraPermit_) cameraPermit_->finish(generation);
    cameraPermit_.reset();
    cameraGeneration_.reset();
    cameraAnnounced_ = false;
    ClassicVideoSnapshot& view = host_->view();
    view.sending = false;
    view.peerWatching = false;
    view.message = std::move(message);
    video_->stopCamera(generationID(generation));
    host_->publish();
    if (wasAnnounced) {
        auto sending = trySend("call_video_stop", ClassicVideoFields::stop(reason));
        (void)co_await std::move(sending);
    }
}

asio::awaitable<void> ClassicCallVideo::cameraHidden(ClassicVideoResourceID generation) {
    if (ended_ || !host_->current(false) || cameraGeneration_ != generation) co_return;
    auto stopping = stopCamera("ended", std::nullopt);
    co_await std::move(stopping);
}

asio::awaitable<void> ClassicCallVideo::cameraEvent(ClassicVideoResourceID generation, ClassicVideoMedia::Event event) {
    // The permit is tested as well as the generation: after it lapses and before cameraHidden()
    // has run, a queued event could otherwise still announce the camera.
    if (ended_ || !host_->current(true) || cameraGeneration_ != generation || !cameraPermit_ ||
        !cameraPermit_->isCurrent()) {
        co_return;
    }
    using Kind = ClassicVideoMedia::Event::Kind;
    switch (event.kind) {
    case Kind::cameraFailure: {
        const bool device = event.failure == ClassicVideoFailure::device;
        auto stopping = stopCamera(device ? "device" : "codec",
                                   std::string(device ? "Камера недоступна." : "Не удалось закодировать видео."));
        co_await std::move(stopping);
        break;
    }
    case Kind::sequenceLimit: {
        auto stopping = stopCamera("seq_limit", std::string("Для видео нужен новый звонок."));
        co_await std::move(stopping);
        break;
    }
    case Kind::measure: {
        // An unwatched camera runs at the low profile, so its encoder load is not judged.
        if (!host_->view().peerWatching) break;
        const std::optional<std::string> reason = quality_.encoder(video_->device().encodeLoad(), now());
        if (reason) {
            // Kept for ready(), which sends it with the next call_video_quality.
            qualityReason_ = *reason;
            applyProfile(quality_.current);
        }
        break;
    }
    case Kind::ready: {
        auto announcing = ready(generation, event.profile);
        co_await std::move(announcing);
        break;
    }
    }
}

asio::awaitable<void> ClassicCallVideo::ready(ClassicVideoResourceID generation, ClassicVideoProfile profile) {
    if (!host_->view().available || !host_->canCarryCamera()) co_return;
    quality_.useSupported(video_->device().supportedProfiles());
    std::string type;
    CanonicalValue::Object fields;
    // The first ready event announces the camera; later ones tell the peer of a profile change.
    if (cameraAnnounced_) {
        type = "call_video_quality";
        fields = ClassicVideoFields::quality(profile, qualityReason_);
    } else {
        type = "call_video_start";
        fields = ClassicVideoFields::start(profile);
        // Raised before the send, so a camera stopped while the send is suspended still gets its
        // call_video_stop.
        cameraAnnounced_ = true;
    }
    auto sending = trySend(std::move(type), std::move(fields));
    const bool sent = co_await std::move(sending);
    if (ended_ || !host_->current(true) || cameraGeneration_ != generation) co_return;
    if (sent) {
        // Transmission waits until the peer has been sent the profile, and is allowed for that
        // profile of this session.
        video_->allowTransmission(generationID(generation), profile);
    } else {
        // The flag is already up, so this also attempts call_video_stop; trySend() absorbs a
        // second failure.
        auto stopping = stopCamera("network", std::string("Не удалось включить видео."));
        co_await std::move(stopping);
    }
}

// ---- the peer's signals

asio::awaitable<void> ClassicCallVideo::frame(const std::string& type, const StrictJSONObject& fields, bool active) {
    const ClassicVideoSignal signal = ClassicVideoSignal::parse(type, fields);
    using Kind = ClassicVideoSignal::Kind;
    // Outside the active phase a start is answered with a refusal and other valid signals are
    // dropped. This send is not shielded by trySend(), so its failure reaches the caller.
    if (!active || ended_) {
        if (signal.kind == Kind::start) {
            auto refusing = host_->send("call_video_stop", ClassicVideoFields::stop("unsupported"));
            co_await std::move(refusing);
        }
        co_return;
    }
    ClassicVideoSnapshot& view = host_->view();
    const double at = now();
    switch (signal.kind) {
    case Kind::watch:
        // A repeated value changes nothing, so the evidence gathered for the quality choice
        // survives it.
        if (cameraAnnounced_ && view.sending && view.peerWatching != signal.watching) {
            view.peerWatching = signal.watching;
            quality_.resetEvidence();
            qualityReason_ = "start";
            // With nobody watching, the device goes down to low; quality_.current is applied again
            // when watching resumes.
            applyProfile(signal.watching ? quality_.current : ClassicVideoProfile::low);
            video_->device().setWatched(signal.watching);
            host_->publish();
        }
        break;
    case Kind::report:
        // A report with nothing received and nothing lost carries no evidence and is skipped.
        if (cameraAnnounced_ && view.peerWatching && signal.received + signal.lost > 0) {
            auto judging = report(signal);
            co_await std::move(judging);
        }
        break;
    case Kind::nack:
        if (cameraAnnounced_) video_->retransmit(static_cast<std::uint32_t>(signal.frameID), signal.frags, at);
        break;
    case Kind::key:
        if (cameraAnnounced_) video_->requestKey(at);
        break;
    case Kind::start: {
        view.offered = true;
        auto resetting = resetWatcher();
        co_await std::move(resetting);
        host_->publish();
        break;
    }
    case Kind::quality: {
        // A changed profile restarts an open viewer just as a new start does, under a new
        // generation with fresh feedback counters.
        auto resetting = resetWatcher();
        co_await std::move(resetting);
        break;
    }
    case Kind::stop:
        clearWatcher();
        view.offered = false;
        host_->publish();
        break;
    }
}

asio::awaitable<void> ClassicCallVideo::report(const ClassicVideoSignal& signal) {
    const std::optional<std::int64_t> mtu = host_->cameraMTU();
    if (mtu && *mtu <= smallRelayMTU) {
        if (signal.received < signal.lost) {
            // Two poor reports in a row stop the camera: 10 received and 15 lost, then 8 and 12. A
            // report such as 20 and 5 between them sets the count back to 0. Equal figures do not
            // count as poor, and a larger or unknown MTU leaves the count alone.
            if (++poorRelayReports_ >= 2) {
                auto stopping = stopCamera("relay", std::string("Реле пропускает слишком мало видеопакетов."));
                co_await std::move(stopping);
                co_return;
            }
        } else {
            poorRelayReports_ = 0;
        }
    }
    const double at = now();
    const double sent = video_->sentFPS(at);
    const std::optional<std::string> reason =
        quality_.report(signal.received, signal.lost, signal.assembleMS, signal.decodedFPS, sent, at);
    if (reason) {
        qualityReason_ = *reason;
        applyProfile(quality_.current);
    }
}

asio::awaitable<void> ClassicCallVideo::pauseForTCP() {
    ClassicVideoSnapshot& view = host_->view();
    const bool wasWatching = view.watching;
    if (wasWatching) clearWatcher();
    if (view.sending) {
        // Handing the present message back keeps the notice, which stopCamera() would otherwise
        // replace.
        auto stopping = stopCamera("network", view.message);
        co_await std::move(stopping);
    }
    // Stopping the camera may have suspended. If a new viewer opened meanwhile, telling the peer
    // that watching ended would contradict it.
    if (wasWatching && !ended_ && host_->current(false) && !host_->view().watching) {
        auto telling = trySend("call_video_watch", ClassicVideoFields::watch(false));
        (void)co_await std::move(telling);
    }
}

void ClassicCallVideo::end() {
    // Raised first, so resumed coroutines return at their tests. The permits are finished, but no
    // message is sent and the view is not touched.
    ended_ = true;
    feedbackTask_.cancel();
    if (watchGeneration_ && watchPermit_) watchPermit_->finish(*watchGeneration_);
    if (cameraGeneration_ && cameraPermit_) cameraPermit_->finish(*cameraGeneration_);
    watchGeneration_.reset();
    watchPermit_.reset();
    feedbackGeneration_.reset();
    cameraGeneration_.reset();
    cameraPermit_.reset();
    cameraAnnounced_ = false;
}

void ClassicCallVideo::closeMedia() {
    // Keeps the worker from starting another run; the present one ends through currentViewer(),
    // which does not read this field. Permits and generations stay set until end().
    feedbackGeneration_.reset();
    video_->close();
}

// ---- watching the peer's camera

std::optional<ClassicVideoResourceID> ClassicCallVideo::beginWatching(const Permit& permit) {
    const ClassicVideoResourceID generation = newVideoResourceID();
    const UUID id = generationID(generation);
    const std::weak_ptr<ClassicCallVideo> weak = weak_from_this();
    const std::weak_ptr<ClassicVideoMedia> media = video_;
    const asio::strand<asio::any_io_executor> strand = strand_;
    auto stop = [media, weak, strand, id, generation] {
        if (const std::shared_ptr<ClassicVideoMedia> video = media.lock()) video->stopWatching(id);
        BackgroundTask::spawn(strand, [weak, generation]() -> asio::awaitable<void> {
            if (const std::shared_ptr<ClassicCallVideo> self = weak.lock()) {
                auto hiding = self->viewerHidden(generation);
                co_await std::move(hiding);
            }
        });
    };
    if (!permit.begin(generation, std::move(stop), [this, id] { video_->startWatching(id); })) return std::nullopt;
    watchGeneration_ = generation;
    watchPermit_ = permit;
    ClassicVideoSnapshot& view = host_->view();
    view.watching = true;
    view.message.reset();
    host_->publish();
    return generation;
}

void ClassicCallVideo::clearWatcher() {
    // Copied because the pipeline is stopped after the fields are reset. Publishing and telling
    // the peer are left to the caller.
    const std::optional<ClassicVideoResourceID> generation = watchGeneration_;
    if (generation && watchPermit_) watchPermit_->finish(*generation);
    watchPermit_.reset();
    watchGeneration_.reset();
    feedbackGeneration_.reset();
    host_->view().watching = false;
    if (generation) video_->stopWatching(generationID(*generation));
}

asio::awaitable<void> ClassicCallVideo::watchCamera(bool enabled, std::optional<Permit> permit) {
    if (ended_ || !host_->current(true)) co_return;
    if (enabled && watchPermit_ && !watchPermit_->isCurrent()) {
        clearWatcher();
        auto telling = trySend("call_video_watch", ClassicVideoFields::watch(false));
        (void)co_await std::move(telling);
        if (ended_ || !host_->current(true)) co_return;
    }
    ClassicVideoSnapshot& view = host_->view();
    if (enabled == view.watching) co_return;
    if (!enabled) {
        clearWatcher();
        host_->publish();
        auto telling = trySend("call_video_watch", ClassicVideoFields::watch(false));
        (void)co_await std::move(telling);
        co_return;
    }
    if (!permit || !view.offered || !view.available || !host_->canCarryCamera()) co_return;
    const std::optional<ClassicVideoResourceID> generation = beginWatching(*permit);
    if (!generation) co_return;
    auto telling = trySend("call_video_watch", ClassicVideoFields::watch(true));
    const bool sent = co_await std::move(telling);
    // A start or quality signal may have replaced the session during the send; resetWatcher() has
    // then already started feedback for the new generation.
    if (ended_ || watchGeneration_ != generation || !host_->current(false)) co_return;
    if (sent) {
        startFeedback(*generation);
    } else {
        clearWatcher();
        host_->view().message = "Не удалось открыть видео.";
        host_->publish();
    }
}

asio::awaitable<void> ClassicCallVideo::viewerHidden(ClassicVideoResourceID generation) {
    if (ended_ || !host_->current(false) || watchGeneration_ != generation) co_return;
    auto stopping = watchCamera(false, std::nullopt);
    co_await std::move(stopping);
}

asio::awaitable<void> ClassicCallVideo::resetWatcher() {
    if (!host_->view().watching) co_return;
    if (watchPermit_) {
        // Derived before clearWatcher(), which finishes and drops the present permit.
        const std::optional<Permit> derived = watchPermit_->forActiveResource();
        clearWatcher();
        if (derived) {
            // On success the peer is not told, because from its side the watching never stopped;
            // only the feedback moves to the new generation.
            if (const std::optional<ClassicVideoResourceID> generation = beginWatching(*derived)) {
                startFeedback(*generation);
                co_return;
            }
        }
    } else {
        clearWatcher();
    }
    // No new session could be opened, so the peer must learn that watching ended. A failed send
    // passes through frame() to its caller.
    host_->publish();
    auto telling = host_->send("call_video_watch", ClassicVideoFields::watch(false));
    co_await std::move(telling);
}

void ClassicCallVideo::startFeedback(ClassicVideoResourceID generation) {
    if (watchGeneration_ != generation) return;
    feedbackGeneration_ = generation;
    // A running worker is not doubled: it sees the new generation once its run for the old one
    // returns.
    if (feedbackRunning_) return;
    feedbackRunning_ = true;
    const std::weak_ptr<ClassicCallVideo> weak = weak_from_this();
    feedbackTask_ = BackgroundTask::spawn(strand_, [weak]() -> asio::awaitable<void> {
        if (const std::shared_ptr<ClassicCallVideo> self = weak.lock()) {
            auto working = self->feedbackWorker();
            co_await std::move(working);
        }
    });
}

asio::awaitable<void> ClassicCallVideo::feedbackWorker() {
    while (!ended_ && host_->current(false) && feedbackGeneration_ && feedbackGeneration_ == watchGeneration_) {
        const ClassicVideoResourceID served = *feedbackGeneration_;
        try {
            auto run = watchFeedback(served);
            co_await std::move(run);
        } catch (...) {
        }
        // A failed send ends the run with the same generation still wanted, so feedback stops
        // rather than retrying in a tight loop. If the viewer was restarted meanwhile, the
        // generations differ and the loop serves the new one.
        if (!feedbackGeneration_ || feedbackGeneration_ == served) break;
    }
    feedbackRunning_ = false;
}

bool ClassicCallVideo::currentViewer(ClassicVideoResourceID generation) const {
    return !ended_ && host_->current(false) && watchGeneration_ == generation && watchPermit_ &&
           watchPermit_->isCurrent();
}

asio::awaitable<void> ClassicCallVideo::watchFeedback(ClassicVideoResourceID generation) {
    const double start = now();
    const std::uint64_t first = video_->device().decodedFrameCount();
    if (!currentViewer(generation)) co_return;
    double nextKey = 0;
    double lastReport = start;
    std::int64_t received = 0;
    std::int64_t lost = 0;
    std::int64_t late = 0;
    std::uint64_t countAtReport = first;
    std::uint64_t countLastRound = first;
    // Set one second back, so a viewer that has decoded nothing yet asks for a keyframe in its
    // first round: the difference is already at least 1, above the 0.5 spacing.
    double stillSince = start - 1;
    double at = now();
    for (;;) {
        auto asking = video_->feedback(at);
        const ClassicVideoMedia::Feedback figures = co_await std::move(asking);
        if (!currentViewer(generation)) co_return;
        const std::uint64_t count = video_->device().decodedFrameCount();
        // A picture that stands still is treated like a broken one: with the last new frame noted
        // at 10.0, requests begin at 10.5 and then keep at least 0.5 seconds apart.
        if (at >= nextKey && (figures.needsKeyframe || (count == countLastRound && at - stillSince >= keySpacing))) {
            auto sending = host_->send("call_video_key", {});
            co_await std::move(sending);
            nextKey = at + keySpacing;
        }
        for (std::size_t i = 0; i < figures.missing.size() && i < 2; ++i) {
            if (!currentViewer(generation)) co_return;
            auto sending = host_->send("call_video_nack", ClassicVideoFields::nack(figures.missing[i].frameID,
                                                                                   figures.missing[i].indexes));
            co_await std::move(sending);
        }
        if (!currentViewer(generation)) co_return;
        const double elapsed = at - lastReport;
        if (elapsed >= 1) {
            const double decoded = count >= countAtReport ? static_cast<double>(count - countAtReport) : 0;
            // 30 new frames in 1.25 seconds give 24; the cap is 120.
            const auto fps = static_cast<std::int64_t>(std::min(120.0, std::round(decoded / elapsed)));
            // The totals are sent as growth since the last report: 130 after 100 gives 30, and a
            // total that fell gives 0.
            auto sending = host_->send(
                "call_video_report",
                ClassicVideoFields::report(std::max<std::int64_t>(0, figures.received - received),
                                           std::max<std::int64_t>(0, figures.lost - lost),
                                           std::max<std::int64_t>(0, figures.late - late),
                                           std::max<std::int64_t>(0, figures.assembleMS), fps));
            co_await std::move(sending);
            // The baselines move only after the send succeeds, and to the figures it carried, so
            // frames decoded during the send count in the next report.
            received = figures.received;
            lost = figures.lost;
            late = figures.late;
            lastReport = at;
            countAtReport = count;
        }
        auto sleeping = clock_->sleep(roundNanos);
        co_await std::move(sleeping);
        if (!currentViewer(generation)) co_return;
        // Uses the time this round began, so `at` must be refreshed only after this line.
        if (count != countLastRound) stillSince = at;
        countLastRound = count;
        at = now();
    }
}

}  // namespace qel
