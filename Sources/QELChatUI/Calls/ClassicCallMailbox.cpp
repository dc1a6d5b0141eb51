/*
 * Forwards the call screens' requests to the session's mailbox and wraps the camera device and
 * screen decoder it returns in the small interfaces the screens use. Each operation is a coroutine
 * that builds the mailbox's own operation, awaits it and passes on its result or exception. An
 * asio awaitable does not start until it is awaited, and mailbox_ is read only then, so the
 * ClassicMailboxCalls object must stay alive until the operation has finished. The base class's
 * versions of the video operations complete at once with nothing.
 */
#include "QELChatUI/Calls/ClassicCallMailbox.h"

#include "QELClassicAccount/Calls/Camera/ClassicVideoDevice.h"
#include "QELClassicAccount/Calls/Screen/ClassicScreenViewer.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <utility>

namespace qel {

namespace {

// Shares ownership of the device, so the device lives as long as the screens hold this wrapper.
// device_ is used unchecked in every method and must not be null; videoDevice() sees to that.
class DeviceCamera final : public ClassicCallCamera {
public:
    explicit DeviceCamera(std::shared_ptr<ClassicVideoDevice> device) : device_(std::move(device)) {}
    ClassicVideoResourceID attachRenderer() override { return device_->attachRenderer(); }
    void detachRenderer(ClassicVideoResourceID token) override { device_->detachRenderer(token); }
    std::optional<ClassicVideoPicture> picture(bool local) const override { return device_->picture(local); }
    void switchCamera() override { device_->switchCamera(); }
    void setTurn(ClassicCameraTurn turn) override { device_->setTurn(turn); }

private:
    std::shared_ptr<ClassicVideoDevice> device_;
};

// The same kind of wrapper for the shared screen. There is only the peer's picture here, so
// picture() takes no local flag.
class DecoderScreen final : public ClassicCallScreenSource {
public:
    explicit DecoderScreen(std::shared_ptr<ClassicScreenViewer> viewer) : viewer_(std::move(viewer)) {}
    ClassicVideoResourceID attachRenderer() override { return viewer_->attachRenderer(); }
    void detachRenderer(ClassicVideoResourceID token) override { viewer_->detachRenderer(token); }
    std::optional<ClassicVideoPicture> picture() const override { return viewer_->picture(); }

private:
    std::shared_ptr<ClassicScreenViewer> viewer_;
};

}  // namespace

asio::awaitable<void> ClassicCallMailbox::markCallScene(bool, bool, std::uint64_t) { co_return; }

// Null is also what the session's mailbox gives when it has no device, so a caller needs one check
// for both.
asio::awaitable<std::shared_ptr<ClassicCallCamera>> ClassicCallMailbox::videoDevice(UUID) { co_return nullptr; }

asio::awaitable<void> ClassicCallMailbox::setCamera(UUID, bool, std::optional<ClassicVideoForeground::Permit>) {
    co_return;
}

asio::awaitable<void> ClassicCallMailbox::watchCamera(UUID, bool, std::optional<ClassicVideoForeground::Permit>) {
    co_return;
}

asio::awaitable<std::shared_ptr<ClassicCallScreenSource>> ClassicCallMailbox::screenViewer(UUID) {
    co_return nullptr;
}

asio::awaitable<void> ClassicCallMailbox::watchScreen(UUID, bool, std::optional<ClassicVideoForeground::Permit>) {
    co_return;
}

// The mailbox must not be null: all the operations use it without a check, and key() would give
// null, which is no identity to compare.
ClassicMailboxCalls::ClassicMailboxCalls(std::shared_ptr<ClassicMailbox> mailbox) : mailbox_(std::move(mailbox)) {}

UUID ClassicMailboxCalls::sessionID() const { return mailbox_->sessionID(); }

// The login is taken by value and moved on, so it stays valid across the wait whatever the caller
// does with its own string. A refusal thrown by the mailbox comes out of the caller's co_await.
asio::awaitable<void> ClassicMailboxCalls::dialVoice(std::string peer, bool microphone) {
    auto op = mailbox_->dialVoice(std::move(peer), microphone);
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailboxCalls::answerVoice(UUID id, bool microphone) {
    auto op = mailbox_->answerVoice(id, microphone);
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailboxCalls::muteVoice(UUID id, bool muted) {
    auto op = mailbox_->muteVoice(id, muted);
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailboxCalls::speakerVoice(UUID id, bool enabled) {
    auto op = mailbox_->speakerVoice(id, enabled);
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailboxCalls::endVoice(UUID id) {
    auto op = mailbox_->endVoice(id);
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailboxCalls::dismissVoice(UUID id) {
    auto op = mailbox_->dismissVoice(id);
    co_await std::move(op);
}

asio::awaitable<std::optional<ClassicVoiceSnapshot>> ClassicMailboxCalls::voiceSnapshot() {
    auto op = mailbox_->voiceSnapshot();
    co_return co_await std::move(op);
}

asio::awaitable<std::optional<std::string>> ClassicMailboxCalls::voiceDiagnostics() {
    auto op = mailbox_->voiceDiagnostics();
    co_return co_await std::move(op);
}

// `at` is passed on unchanged and nothing is compared here, so the caller must take it when the
// scene changes, not when the operation gets to run.
asio::awaitable<void> ClassicMailboxCalls::markCallScene(bool active, bool background, std::uint64_t at) {
    auto op = mailbox_->markCallScene(active, background, at);
    co_await std::move(op);
}

asio::awaitable<std::shared_ptr<ClassicCallCamera>> ClassicMailboxCalls::videoDevice(UUID id) {
    auto op = mailbox_->videoDevice(id);
    std::shared_ptr<ClassicVideoDevice> device = co_await std::move(op);
    // An empty pointer must stay empty: wrapped, it would look like a usable camera and fail at
    // the first attachRenderer().
    if (!device) co_return nullptr;
    // Each call makes a new wrapper, so two wrapper pointers can differ for one device. Renderer
    // tokens come from the device itself, so a token taken through one wrapper can be detached
    // through another of the same device.
    co_return std::make_shared<DeviceCamera>(std::move(device));
}

asio::awaitable<void> ClassicMailboxCalls::setCamera(UUID id, bool enabled,
                                                     std::optional<ClassicVideoForeground::Permit> permit) {
    // The permit is handed on as it came, and an empty one is not refused here.
    auto op = mailbox_->setCamera(id, enabled, std::move(permit));
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailboxCalls::watchCamera(UUID id, bool enabled,
                                                       std::optional<ClassicVideoForeground::Permit> permit) {
    auto op = mailbox_->watchCamera(id, enabled, std::move(permit));
    co_await std::move(op);
}

asio::awaitable<std::shared_ptr<ClassicCallScreenSource>> ClassicMailboxCalls::screenViewer(UUID id) {
    auto op = mailbox_->screenViewer(id);
    std::shared_ptr<ClassicScreenViewer> viewer = co_await std::move(op);
    // As with the camera, no decoder means null and not an empty wrapper.
    if (!viewer) co_return nullptr;
    co_return std::make_shared<DecoderScreen>(std::move(viewer));
}

asio::awaitable<void> ClassicMailboxCalls::watchScreen(UUID id, bool enabled,
                                                       std::optional<ClassicVideoForeground::Permit> permit) {
    auto op = mailbox_->watchScreen(id, enabled, std::move(permit));
    co_await std::move(op);
}

}  // namespace qel
