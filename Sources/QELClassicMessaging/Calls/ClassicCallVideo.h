#pragma once

#include "QELActor/Actor.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELClassicAccount/Calls/Permits/ClassicVideoForeground.h"
#include "QELClassicMessaging/Calls/ClassicVideoMedia.h"
#include "QELClassicMessaging/Calls/ClassicVideoQuality.h"
#include "QELClassicMessaging/Calls/ClassicVideoSignal.h"
#include "QELClassicMessaging/Calls/ClassicVoiceNetwork.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSnapshot.h"
#include "QELWire/Canonical.h"

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {

// The camera video of the mailbox's one call: the own camera under a
// foreground permit, announcing it and every quality change to the peer,
// the peer's camera signals, watching the peer's camera with its feedback
// (key requests, fragment requests, a report a second), and the fall-back
// to TCP. One per active call with a camera pipeline; every operation runs
// on the mailbox's strand and repeats the current-call test after each
// suspension. Foreign threads (the pipeline's events, a permit's stop) hop
// onto the strand.
class ClassicCallVideo : public std::enable_shared_from_this<ClassicCallVideo> {
public:
    using Permit = ClassicVideoForeground::Permit;

    // What the camera needs of the mailbox and its call.
    class Host {
    public:
        virtual ~Host() = default;
        // The call's camera part of the snapshot.
        virtual ClassicVideoSnapshot& view() = 0;
        // This call is the mailbox's current one, not ending, still holding
        // the voice scope, and (with `active`) in phase active.
        virtual bool current(bool active) = 0;
        // One peer signal of the call; throws when the call is no longer
        // current or the line failed.
        virtual asio::awaitable<void> send(std::string type, CanonicalValue::Object fields) = 0;
        virtual void publish() = 0;
        // The audio engine is there and its UDP path can carry pictures.
        virtual bool canCarryCamera() = 0;
        // The camera datagram size of the UDP path; none without one.
        virtual std::optional<std::int64_t> cameraMTU() = 0;
    };

    static constexpr std::int64_t smallRelayMTU = 1199;
    static constexpr double keySpacing = 0.5;
    static constexpr std::uint64_t roundNanos = 20'000'000;

    ClassicCallVideo(asio::strand<asio::any_io_executor> strand, std::shared_ptr<Host> host,
                     std::shared_ptr<ClassicVideoMedia> video, std::shared_ptr<ClassicVoiceClock> clock);
    ~ClassicCallVideo();

    // Whether pictures can flow now and which notice to show; `path` is the
    // call's audio path, `peerVideo` whether the tunnel's peer announced
    // video. The caller publishes.
    void updateAvailability(bool active, const std::string& path, bool peerVideo);
    // The same rule for a snapshot, also of a call without a camera pipeline
    // (`carries` false).
    static void available(ClassicVideoSnapshot& view, bool carries, bool active, const std::string& path,
                          bool peerVideo);
    asio::awaitable<void> setCamera(bool enabled, std::optional<Permit> permit);
    asio::awaitable<void> watchCamera(bool enabled, std::optional<Permit> permit);
    // A received "call_video_…" message; a refused one throws
    // ClassicMailboxError invalid before anything changes.
    asio::awaitable<void> frame(const std::string& type, const StrictJSONObject& fields, bool active);
    asio::awaitable<void> pauseForTCP();
    // The call ended: the feedback stops, the sessions are forgotten.
    void end();
    // The call is ending: the feedback stops and the pipeline closes, so
    // nothing is captured, sent or decoded any more; the sessions and their
    // permits stay for end().
    void closeMedia();

    ClassicVideoMedia& media() const { return *video_; }
    bool sendingCamera() const { return cameraGeneration_.has_value(); }
    const ClassicVideoQuality& quality() const { return quality_; }
    const std::string& qualityReason() const { return qualityReason_; }
    bool announced() const { return cameraAnnounced_; }

private:
    static UUID generationID(ClassicVideoResourceID resource);
    double now() const;
    asio::awaitable<void> stopCamera(std::string reason, std::optional<std::string> message);
    asio::awaitable<void> cameraHidden(ClassicVideoResourceID generation);
    asio::awaitable<void> cameraEvent(ClassicVideoResourceID generation, ClassicVideoMedia::Event event);
    asio::awaitable<void> ready(ClassicVideoResourceID generation, ClassicVideoProfile profile);
    asio::awaitable<void> report(const ClassicVideoSignal& signal);
    void clearWatcher();
    asio::awaitable<void> resetWatcher();
    std::optional<ClassicVideoResourceID> beginWatching(const Permit& permit);
    asio::awaitable<void> viewerHidden(ClassicVideoResourceID generation);
    void startFeedback(ClassicVideoResourceID generation);
    asio::awaitable<void> feedbackWorker();
    asio::awaitable<void> watchFeedback(ClassicVideoResourceID generation);
    bool currentViewer(ClassicVideoResourceID generation) const;
    // Sends, answering false on failure.
    asio::awaitable<bool> trySend(std::string type, CanonicalValue::Object fields);
    void applyProfile(ClassicVideoProfile profile);

    const asio::strand<asio::any_io_executor> strand_;
    const std::shared_ptr<Host> host_;
    const std::shared_ptr<ClassicVideoMedia> video_;
    const std::shared_ptr<ClassicVoiceClock> clock_;

    // On the strand only.
    std::optional<ClassicVideoResourceID> cameraGeneration_;
    std::optional<Permit> cameraPermit_;
    bool cameraAnnounced_ = false;
    ClassicVideoQuality quality_;
    std::string qualityReason_ = "start";
    int poorRelayReports_ = 0;
    std::optional<ClassicVideoResourceID> watchGeneration_;
    std::optional<Permit> watchPermit_;
    std::optional<ClassicVideoResourceID> feedbackGeneration_;
    BackgroundTask feedbackTask_;
    bool feedbackRunning_ = false;
    bool ended_ = false;
};

}  // namespace qel
