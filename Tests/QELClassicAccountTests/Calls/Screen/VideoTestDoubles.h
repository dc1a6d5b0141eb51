#pragma once

#include "QELClassicAccount/Calls/Video/ClassicH264Codec.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoSupport.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace qel::testing_video {

// A serial queue the test drains by hand.
class ManualQueue final : public ClassicVideoQueue {
public:
    void post(std::function<void()> work) override { work_.push_back(std::move(work)); }
    std::size_t pending() const { return work_.size(); }
    // Runs queued work, including what it posts, until none is left.
    void runAll() {
        while (!work_.empty()) runOne();
    }
    void runOne() {
        auto next = std::move(work_.front());
        work_.pop_front();
        next();
    }

private:
    std::deque<std::function<void()>> work_;
};

class ManualClock final : public ClassicVideoClock {
public:
    double time = 100.0;
    double now() const override { return time; }
};

// A decoder that answers from a script: frames whose first byte is 0xee are
// refused; the others produce a 64x36 picture whose first pixel's red holds
// the frame's first byte. Records every frame it was given, and resets.
class ScriptedDecoder final : public ClassicVideoDecoding {
public:
    struct Log {
        std::vector<Bytes> frames;
        int resets = 0;
        std::function<void()> during;  // runs inside decode, e.g. a stop
    };
    explicit ScriptedDecoder(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    bool decode(ByteView frame, bool, const Output& output) override {
        log_->frames.emplace_back(frame.begin(), frame.end());
        if (log_->during) log_->during();
        if (frame[0] == 0xee) return false;
        ClassicVideoImage image{64, 36, Bytes(64 * 36 * 4, 0)};
        image.rgba[0] = frame[0];
        output(image);
        return true;
    }
    void reset() override { ++log_->resets; }

private:
    std::shared_ptr<Log> log_;
};

}  // namespace qel::testing_video
