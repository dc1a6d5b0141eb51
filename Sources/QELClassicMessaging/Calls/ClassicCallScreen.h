#pragma once

#include "QELActor/Actor.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELClassicAccount/Calls/Permits/ClassicVideoForeground.h"
#include "QELClassicMessaging/Calls/ClassicScreenMedia.h"
#include "QELClassicMessaging/Calls/ClassicVoiceNetwork.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSnapshot.h"
#include "QELWire/Canonical.h"

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qel {

// The peer's shared screen in the mailbox's one call: the sharing side's
// signals, watching under a foreground permit, telling the peer, and the
// feedback while watching (key requests, fragment requests, a report a
// second). This side never shares its own screen. One per active call with
// a screen pipeline; every operation runs on the mailbox's strand and
// repeats the current-call test after each suspension.
class ClassicCallScreen : public std::enable_shared_from_this<ClassicCallScreen> {
public:
    using Permit = ClassicVideoForeground::Permit;

    // What the screen needs of the mailbox and its call.
    class Host {
    public:
        virtual ~Host() = default;
        virtual ClassicShareSnapshot& view() = 0;
        // This call is the mailbox's current one, not ending, still holding
        // the voice scope, and (with `active`) in phase active.
        virtual bool current(bool active) = 0;
        virtual asio::awaitable<void> send(std::string type, CanonicalValue::Object fields) = 0;
        virtual void publish() = 0;
        // The audio engine is there and its media go over a confirmed UDP path.
        virtual bool canCarryCamera() = 0;
    };

    static constexpr int maxLongSide = 3840;
    static constexpr int maxShortSide = 2160;
    static constexpr double keySpacing = 0.5;
    static constexpr std::uint64_t roundNanos = 20'000'000;

    ClassicCallScreen(asio::strand<asio::any_io_executor> strand, std::shared_ptr<Host> host,
                      std::shared_ptr<ClassicScreenMedia> screen, std::shared_ptr<ClassicVoiceClock> clock);

    // Whether a shared screen of this size can be watched here.
    static bool fits(int width, int height);

    // A received "call_share_…" message; a refused one throws
    // ClassicMailboxError invalid before anything changes.
    asio::awaitable<void> frame(const std::string& type, const StrictJSONObject& fields, bool active);
    asio::awaitable<void> watchScreen(bool enabled, std::optional<Permit> permit);
    // Ends the watching session; the caller publishes.
    void clearWatcher();
    // The call ended.
    void end();
    // The call is ending: the feedback stops and the pipeline closes, so
    // nothing is captured, sent or decoded any more; the sessions and their
    // permits stay for end().
    void closeMedia();

    ClassicScreenMedia& media() const { return *screen_; }

private:
    double now() const;
    bool resize(int width, int height);
    asio::awaitable<void> screenHidden(ClassicVideoResourceID generation);
    void startFeedback(ClassicVideoResourceID generation);
    asio::awaitable<void> feedbackWorker();
    asio::awaitable<void> watchFeedback(ClassicVideoResourceID generation);
    bool currentViewer(ClassicVideoResourceID generation) const;
    asio::awaitable<bool> trySend(std::string type, CanonicalValue::Object fields);

    const asio::strand<asio::any_io_executor> strand_;
    const std::shared_ptr<Host> host_;
    const std::shared_ptr<ClassicScreenMedia> screen_;
    const std::shared_ptr<ClassicVoiceClock> clock_;

    // On the strand only.
    std::optional<ClassicVideoResourceID> watchGeneration_;
    std::optional<Permit> watchPermit_;
    std::optional<ClassicVideoResourceID> feedbackGeneration_;
    BackgroundTask feedbackTask_;
    bool feedbackRunning_ = false;
    bool ended_ = false;
};

}  // namespace qel
