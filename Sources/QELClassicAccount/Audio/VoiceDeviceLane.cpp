/*
 * Runs queued pieces of work one after another on a run that lasts until the queue is empty. A
 * push starts a run only when none is going; otherwise the running drain picks the piece up. The
 * pieces, the Aside and the Report are all called with the lock released, so a piece may itself
 * push more work to the lane.
 */
#include "QELClassicAccount/Audio/VoiceDeviceLane.h"

#include <thread>
#include <utility>

namespace qel {

namespace {

class SystemLaneThreads final : public VoiceLaneThreads {
public:
    void startDetached(std::function<void()> work) override { std::thread(std::move(work)).detach(); }
};

}  // namespace

std::shared_ptr<VoiceLaneThreads> VoiceLaneThreads::system() {
    static const std::shared_ptr<VoiceLaneThreads> threads = std::make_shared<SystemLaneThreads>();
    return threads;
}

VoiceDeviceLane::Aside VoiceDeviceLane::ownThread(std::shared_ptr<VoiceLaneThreads> threads) {
    return [threads = std::move(threads)](std::function<void()> work) { threads->startDetached(std::move(work)); };
}

void VoiceDeviceLane::setAside(Aside aside) {
    std::lock_guard guard(lock_);
    aside_ = std::move(aside);
}

void VoiceDeviceLane::setReport(Report report) {
    std::lock_guard guard(lock_);
    report_ = std::move(report);
}

void VoiceDeviceLane::report(std::exception_ptr error) {
    Report report;
    {
        // Copied under the lock and called outside it, so a Report that calls back into the lane
        // does not deadlock.
        std::lock_guard guard(lock_);
        report = report_;
    }
    if (report) report(std::move(error));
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
    try {
        aside([self] { drain(self); });
    } catch (...) {
        // Nothing drains: the next push hands the pieces over again.
        {
            std::lock_guard guard(lock_);
            running_ = false;
        }
        report(std::current_exception());
    }
}

void VoiceDeviceLane::drain(const std::shared_ptr<VoiceDeviceLane>& lane) {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard guard(lane->lock_);
            // Finding the queue empty and clearing the flag happen under one lock. A concurrent
            // push therefore either gets its piece popped here or sees running_ false and starts a
            // new run; no piece is stranded between the two.
            if (lane->work_.empty()) {
                lane->running_ = false;
                return;
            }
            work = std::move(lane->work_.front());
            lane->work_.pop_front();
        }
        try {
            work();
        } catch (...) {
            lane->report(std::current_exception());
        }
    }
}

}  // namespace qel
