#pragma once

#include "QELClassicAccount/Calls/Video/ClassicVideoProfile.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qel {

// A serial queue: posted work runs one task at a time, in order.
class ClassicVideoQueue {
public:
    virtual ~ClassicVideoQueue() = default;
    virtual void post(std::function<void()> work) = 0;
};

// The production queue: one thread of its own, named for the debugger. The
// destructor lets what is already queued run, then joins the thread; when
// the last owner goes away on the queue's own thread, that thread finishes
// the queue by itself instead.
class ClassicThreadQueue final : public ClassicVideoQueue {
public:
    explicit ClassicThreadQueue(std::string name);
    ~ClassicThreadQueue() override;
    void post(std::function<void()> work) override;

private:
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> work;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

// Seconds of the monotonic uptime clock.
class ClassicVideoClock {
public:
    virtual ~ClassicVideoClock() = default;
    virtual double now() const = 0;
};

class SystemVideoClock final : public ClassicVideoClock {
public:
    double now() const override;
};

// A picture for the call screens.
struct ClassicVideoPicture {
    ClassicVideoImage image;
    bool mirrored = false;
};

// The picture scaled down (never up) so that its longer side is at most
// maxSide; none for an invalid image or a failed conversion.
std::optional<ClassicVideoPicture> makeVideoPicture(const ClassicVideoImage& image, bool mirrored, int maxSide);

}  // namespace qel
