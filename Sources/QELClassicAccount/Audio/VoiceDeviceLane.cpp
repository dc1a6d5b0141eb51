#include "QELClassicAccount/Audio/VoiceDeviceLane.h"

#include <thread>
#include <utility>

namespace qel {

VoiceDeviceLane::Aside VoiceDeviceLane::ownThread() {
    return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

void VoiceDeviceLane::setAside(Aside aside) {
    std::lock_guard guard(lock_);
    aside_ = std::move(aside);
}

void VoiceDeviceLane::push(std::function<void()> work) {
    Aside aside;
    {
        std::lock_guard guard(lock_);
        work_.push_back(std::move(work));
        if (running_) return;
        running_ = true;
        aside = aside_;
    }
    // Held by the drain, so that the lane outlives its owner.
    std::shared_ptr<VoiceDeviceLane> self = shared_from_this();
    aside([self] { drain(self); });
}

void VoiceDeviceLane::drain(const std::shared_ptr<VoiceDeviceLane>& lane) {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard guard(lane->lock_);
            if (lane->work_.empty()) {
                lane->running_ = false;
                return;
            }
            work = std::move(lane->work_.front());
            lane->work_.pop_front();
        }
        work();
    }
}

}  // namespace qel
