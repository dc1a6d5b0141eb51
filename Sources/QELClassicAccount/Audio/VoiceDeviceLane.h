#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace qel {

// Where threads of the lane's own come from: a new detached thread for each
// run (the system's in production). Throws (std::system_error) when no
// thread can be made.
class VoiceLaneThreads {
public:
    virtual ~VoiceLaneThreads() = default;
    virtual void startDetached(std::function<void()> work) = 0;

    static std::shared_ptr<VoiceLaneThreads> system();
};

// Where an audio device's work runs when it may wait on the sound server
// (opening, closing, suspending, the loudspeaker questions): one piece after
// another, in the order pushed, never on the owner's executor unless the
// owner says so. The pieces are handed to the lane's Aside, which runs what
// it is given once, anywhere (a thread of its own in production, the
// owner's executor or a queue the test releases in tests). Thread-safe; the
// lane outlives its owner while pieces are left, so a device closed by an
// owner that is gone still closes.
//
// A piece that throws does not end the run: the error goes to the lane's
// Report and the next piece runs. An Aside that throws (no thread could be
// made) leaves the pieces queued for the next push to hand over again, and
// its error goes to the Report too. The Report may run under the lock of the
// one who pushed, so it only hands the error on.
class VoiceDeviceLane : public std::enable_shared_from_this<VoiceDeviceLane> {
public:
    using Aside = std::function<void(std::function<void()>)>;
    using Report = std::function<void(std::exception_ptr)>;

    static std::shared_ptr<VoiceDeviceLane> make(Aside aside) {
        return std::shared_ptr<VoiceDeviceLane>(new VoiceDeviceLane(std::move(aside)));
    }
    // Each run of the lane on a detached thread of its own: a sound server
    // may take its whole deadline, and nothing else should wait for it.
    static Aside ownThread(std::shared_ptr<VoiceLaneThreads> threads = VoiceLaneThreads::system());

    // Pieces pushed from now on go there; one already handed over runs
    // where it was sent.
    void setAside(Aside aside);
    void setReport(Report report);
    void push(std::function<void()> work);

private:
    explicit VoiceDeviceLane(Aside aside) : aside_(std::move(aside)) {}
    static void drain(const std::shared_ptr<VoiceDeviceLane>& lane);
    void report(std::exception_ptr error);

    std::mutex lock_;
    // Guarded by lock_.
    Aside aside_;
    Report report_;
    std::deque<std::function<void()>> work_;
    bool running_ = false;
};

}  // namespace qel
