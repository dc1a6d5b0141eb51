#pragma once

// What the call screens ask of the session's mailbox: its call operations,
// each hopping to the mailbox's strand. The screens compare mailboxes by
// `key()`, the identity of the session's mailbox object.

#include "QELClassicAccount/Calls/Camera/ClassicCameraSource.h"
#include "QELClassicAccount/Calls/Permits/ClassicVideoForeground.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoSupport.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSnapshot.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace qel {

class ClassicMailbox;
class ClassicScreenViewer;
class ClassicVideoDevice;

// The call's camera device as the video panel and the full-screen video
// use it: pictures are kept up to date only while a renderer is attached,
// and detaching the last renderer drops them. Any thread.
class ClassicCallCamera {
public:
    virtual ~ClassicCallCamera() = default;
    virtual ClassicVideoResourceID attachRenderer() = 0;
    virtual void detachRenderer(ClassicVideoResourceID token) = 0;
    // The latest own (local) or peer picture, or none.
    virtual std::optional<ClassicVideoPicture> picture(bool local) const = 0;
    virtual void switchCamera() = 0;
    virtual void setTurn(ClassicCameraTurn turn) = 0;
};

// The decoder of the peer's shared screen as the viewer uses it. Any thread.
class ClassicCallScreenSource {
public:
    virtual ~ClassicCallScreenSource() = default;
    virtual ClassicVideoResourceID attachRenderer() = 0;
    virtual void detachRenderer(ClassicVideoResourceID token) = 0;
    virtual std::optional<ClassicVideoPicture> picture() const = 0;
};

class ClassicCallMailbox {
public:
    virtual ~ClassicCallMailbox() = default;

    // The mailbox these operations reach, for identity checks only.
    virtual const void* key() const = 0;
    virtual UUID sessionID() const = 0;

    // Places a call; throws when the login is refused, it is the user's own,
    // another call is live or the session's call slot is taken.
    virtual asio::awaitable<void> dialVoice(std::string peer, bool microphone) = 0;
    // Answers the incoming call; throws when it is no longer there to answer.
    virtual asio::awaitable<void> answerVoice(UUID id, bool microphone) = 0;
    // The rest report nothing: their effects arrive as snapshots.
    virtual asio::awaitable<void> muteVoice(UUID id, bool muted) = 0;
    virtual asio::awaitable<void> speakerVoice(UUID id, bool enabled) = 0;
    virtual asio::awaitable<void> endVoice(UUID id) = 0;
    virtual asio::awaitable<void> dismissVoice(UUID id) = 0;
    virtual asio::awaitable<std::optional<ClassicVoiceSnapshot>> voiceSnapshot() = 0;
    // The trace report of the live call, else of the session's last call.
    virtual asio::awaitable<std::optional<std::string>> voiceDiagnostics() = 0;

    // Camera and shared screen. A mailbox without a video pipeline has no
    // device or decoder to hand out and nothing to switch, so these do
    // nothing there; the session's mailbox overrides every one.
    // The app's scene for the call: a mark older than the last one taken is
    // ignored; `at` is monotonic uptime in nanoseconds.
    virtual asio::awaitable<void> markCallScene(bool active, bool background, std::uint64_t at);
    virtual asio::awaitable<std::shared_ptr<ClassicCallCamera>> videoDevice(UUID id);
    virtual asio::awaitable<void> setCamera(UUID id, bool enabled, std::optional<ClassicVideoForeground::Permit> permit);
    virtual asio::awaitable<void> watchCamera(UUID id, bool enabled,
                                              std::optional<ClassicVideoForeground::Permit> permit);
    virtual asio::awaitable<std::shared_ptr<ClassicCallScreenSource>> screenViewer(UUID id);
    virtual asio::awaitable<void> watchScreen(UUID id, bool enabled, std::optional<ClassicVideoForeground::Permit> permit);
};

// The session's mailbox itself.
class ClassicMailboxCalls final : public ClassicCallMailbox {
public:
    explicit ClassicMailboxCalls(std::shared_ptr<ClassicMailbox> mailbox);

    const void* key() const override { return mailbox_.get(); }
    UUID sessionID() const override;
    asio::awaitable<void> dialVoice(std::string peer, bool microphone) override;
    asio::awaitable<void> answerVoice(UUID id, bool microphone) override;
    asio::awaitable<void> muteVoice(UUID id, bool muted) override;
    asio::awaitable<void> speakerVoice(UUID id, bool enabled) override;
    asio::awaitable<void> endVoice(UUID id) override;
    asio::awaitable<void> dismissVoice(UUID id) override;
    asio::awaitable<std::optional<ClassicVoiceSnapshot>> voiceSnapshot() override;
    asio::awaitable<std::optional<std::string>> voiceDiagnostics() override;
    asio::awaitable<void> markCallScene(bool active, bool background, std::uint64_t at) override;
    asio::awaitable<std::shared_ptr<ClassicCallCamera>> videoDevice(UUID id) override;
    asio::awaitable<void> setCamera(UUID id, bool enabled, std::optional<ClassicVideoForeground::Permit> permit) override;
    asio::awaitable<void> watchCamera(UUID id, bool enabled,
                                      std::optional<ClassicVideoForeground::Permit> permit) override;
    asio::awaitable<std::shared_ptr<ClassicCallScreenSource>> screenViewer(UUID id) override;
    asio::awaitable<void> watchScreen(UUID id, bool enabled,
                                      std::optional<ClassicVideoForeground::Permit> permit) override;

private:
    std::shared_ptr<ClassicMailbox> mailbox_;
};

}  // namespace qel
