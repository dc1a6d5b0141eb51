// The call's camera as the mailbox offers it: each operation hops onto the
// mailbox's strand and hands the call's camera the request.
#include "QELClassicMessaging/Calls/ClassicCallScreen.h"
#include "QELClassicMessaging/Calls/ClassicCallVideo.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

namespace qel {

// The call is looked up after the hop onto the strand, so one that ended or was replaced while the
// request was queued is simply not found. A call that is not held, not in phase active or has no
// camera pipeline makes this a silent no-op: the caller gets no exception to tell it from success.
asio::awaitable<void> ClassicMailbox::setCamera(UUID id, bool enabled,
                                                std::optional<ClassicVideoForeground::Permit> permit) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, id, enabled, permit]() -> asio::awaitable<void> {
        const VoiceCall call = self->heldVoice(id);
        if (!call || call->phase() != ClassicVoicePhase::active || !call->camera) co_return;
        // This own reference keeps the camera alive across the suspension below, because
        // finishVoice may reset call->camera on the strand meanwhile.
        const std::shared_ptr<ClassicCallVideo> camera = call->camera;
        auto switching = camera->setCamera(enabled, permit);
        co_await std::move(switching);
    });
    co_await std::move(op);
}

// Passes the same gate as setCamera, with the same silent return, but switches the watching of the
// peer's camera.
asio::awaitable<void> ClassicMailbox::watchCamera(UUID id, bool enabled,
                                                  std::optional<ClassicVideoForeground::Permit> permit) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, id, enabled, permit]() -> asio::awaitable<void> {
        const VoiceCall call = self->heldVoice(id);
        if (!call || call->phase() != ClassicVoicePhase::active || !call->camera) co_return;
        const std::shared_ptr<ClassicCallVideo> camera = call->camera;
        auto watching = camera->watchCamera(enabled, permit);
        co_await std::move(watching);
    });
    co_await std::move(op);
}

// Takes voice_ directly instead of heldVoice, so a call that has ended but still stays on the
// screen gets the note in its trace too.
asio::awaitable<void> ClassicMailbox::markCallScene(bool active, bool background, std::uint64_t at) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, active, background, at]() -> asio::awaitable<void> {
        const VoiceCall call = self->voice_;
        // Scene changes can arrive out of order, so older ones are dropped. With sceneAt at 500, a
        // change stamped 400 is ignored, while 500 and 600 are applied.
        if (!call || at < call->sceneAt) co_return;
        call->sceneAt = at;
        call->sceneActive = active;
        // Background is tested first and wins even if active is also true.
        const ClassicVoiceTrace::Scene scene = background ? ClassicVoiceTrace::Scene::background
                                               : active   ? ClassicVoiceTrace::Scene::active
                                                          : ClassicVoiceTrace::Scene::inactive;
        call->trace->note(ClassicVoiceTrace::Reason::scened(scene));
        // finishVoice resets media, so an ended call has none. The engine learns only active or
        // not; inactive and background look the same to it.
        if (call->media) call->media->setForeground(active);
        co_return;
    });
    co_await std::move(op);
}

// Null means either that no held, active call with a camera exists or that the pipeline's handle
// is of another type, since the cast then yields null.
asio::awaitable<std::shared_ptr<ClassicVideoDevice>> ClassicMailbox::videoDevice(UUID id) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, id]() -> asio::awaitable<std::shared_ptr<ClassicVideoDevice>> {
        const VoiceCall call = self->heldVoice(id);
        if (!call || call->phase() != ClassicVoicePhase::active || !call->camera) co_return nullptr;
        co_return std::dynamic_pointer_cast<ClassicVideoDevice>(call->camera->media().deviceHandle());
    });
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::watchScreen(UUID id, bool enabled,
                                                  std::optional<ClassicVideoForeground::Permit> permit) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, id, enabled, permit]() -> asio::awaitable<void> {
        const VoiceCall call = self->heldVoice(id);
        if (!call || call->phase() != ClassicVoicePhase::active || !call->sharedScreen) co_return;
        // Held locally for the same reason as the camera: finishVoice resets sharedScreen.
        const std::shared_ptr<ClassicCallScreen> screen = call->sharedScreen;
        auto watching = screen->watchScreen(enabled, permit);
        co_await std::move(watching);
    });
    co_await std::move(op);
}

// The screen's counterpart of videoDevice, with null for the same two reasons.
asio::awaitable<std::shared_ptr<ClassicScreenViewer>> ClassicMailbox::screenViewer(UUID id) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, id]() -> asio::awaitable<std::shared_ptr<ClassicScreenViewer>> {
        const VoiceCall call = self->heldVoice(id);
        if (!call || call->phase() != ClassicVoicePhase::active || !call->sharedScreen) co_return nullptr;
        co_return std::dynamic_pointer_cast<ClassicScreenViewer>(call->sharedScreen->media().deviceHandle());
    });
    co_return co_await std::move(op);
}

}  // namespace qel
