#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qel {

// Where an audio device's work runs when it may wait on the sound server
// (opening, closing, suspending, the loudspeaker questions): one piece after
// another, in the order pushed, never on the owner's executor unless the
// owner says so. The pieces are handed to the lane's Aside, which runs what
// it is given once, anywhere (a thread of its own in production, the
// owner's executor or a queue the test releases in tests). Thread-safe; the
// lane outlives its owner while pieces are left, so a device closed by an
// owner that is gone still closes.
class VoiceDeviceLane : public std::enable_shared_from_this<VoiceDeviceLane> {
public:
    using Aside = std::function<void(std::function<void()>)>;

    static std::shared_ptr<VoiceDeviceLane> make(Aside aside) {
        return std::shared_ptr<VoiceDeviceLane>(new VoiceDeviceLane(std::move(aside)));
    }
    // Each run of the lane on a detached thread of its own: a sound server
    // may take its whole deadline, and nothing else should wait for it.
    static Aside ownThread();

    // Pieces pushed from now on go there; one already handed over runs
    // where it was sent.
    void setAside(Aside aside);
    void push(std::function<void()> work);

private:
    explicit VoiceDeviceLane(Aside aside) : aside_(std::move(aside)) {}
    static void drain(const std::shared_ptr<VoiceDeviceLane>& lane);

    std::mutex lock_;
    // Guarded by lock_.
    Aside aside_;
    std::deque<std::function<void()>> work_;
    bool running_ = false;
};

}  // namespace qel
