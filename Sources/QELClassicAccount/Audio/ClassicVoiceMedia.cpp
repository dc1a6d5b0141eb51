#include "QELClassicAccount/Audio/ClassicVoiceMedia.h"

#include "QELActor/Actor.h"
#include "QELClassicAccount/Audio/Detail/PulseLoop.h"

#include <system_error>
#include <thread>

namespace qel::ClassicVoiceMedia {

namespace {

bool offersSource(const PulseVoiceSettings& settings) {
    try {
        detail::PulseLoop loop;
        if (!loop.connect(settings.server, settings.timeout)) return false;
        detail::PulseLoop::Locked locked(loop);
        return loop.hasSource(settings.source, settings.timeout);
    } catch (...) {
        return false;
    }
}

}  // namespace

asio::awaitable<bool> requestMicrophone(PulseVoiceSettings settings) {
    auto install = [settings = std::move(settings)](Continuation<bool> answer) {
        // The check blocks on the sound server; it owns copies of all it uses.
        std::thread([settings, answer] { answer.resume(offersSource(settings)); }).detach();
    };
    auto asking = suspend<bool>(std::move(install));
    co_return co_await std::move(asking);
}

}  // namespace qel::ClassicVoiceMedia
