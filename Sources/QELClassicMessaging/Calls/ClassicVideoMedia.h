#pragma once

#include "QELActor/Actor.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELClassicAccount/Calls/Camera/ClassicVideoDevice.h"
#include "QELClassicAccount/Calls/UDP/ClassicCallDatagrams.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoPackets.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoSupport.h"
#include "QELWire/Bytes.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qel {

// The camera video of one active call: sends the own camera's encoded
// frames as sealed chunk datagrams over the call's UDP path (one writer,
// at most two frames waiting, the datagrams of a frame spread over 25 ms),
// answers the peer's key and fragment requests, and while watching opens,
// reassembles and hands the peer's frames to the device. Each camera and
// watching session is named by a generation; a call carrying another
// generation does nothing.
//
// Threads: the mailbox calls the public operations; the device calls back
// on its encoding thread, the UDP path on its receiving thread; the writer
// runs on its own queue and every use of the packets on `crypto`. `lock_`
// guards the fields below it and is held while calling into the device and
// the UDP path, never while the event function runs; `transitions_` orders
// whole session changes and is taken first.
class ClassicVideoMedia final : public std::enable_shared_from_this<ClassicVideoMedia> {
public:
    struct Event {
        enum class Kind { ready, cameraFailure, measure, sequenceLimit };
        Kind kind = Kind::measure;
        ClassicVideoProfile profile = ClassicVideoProfile::low;      // ready
        ClassicVideoFailure failure = ClassicVideoFailure::device;  // cameraFailure
        friend bool operator==(const Event&, const Event&) = default;
    };
    using EventHandler = std::function<void(Event)>;

    // What the watching side reports back: the reassembler's wishes and its
    // cumulative counters.
    struct Feedback {
        std::vector<ClassicVideoAssembler::Missing> missing;
        bool needsKeyframe = false;
        std::int64_t received = 0;
        std::int64_t lost = 0;
        std::int64_t late = 0;
        std::int64_t assembleMS = 0;
    };

    // The pause between two datagrams of one frame, in nanoseconds; false
    // when it was interrupted.
    using Pace = std::function<bool(std::uint64_t nanoseconds)>;

    struct Parts {
        std::shared_ptr<ClassicCameraDatagrams> udp;
        std::shared_ptr<ClassicVideoPackets> packets;
        std::shared_ptr<ClassicCameraDevice> device;
        std::shared_ptr<ClassicVideoQueue> crypto;  // default: a thread of its own
        std::shared_ptr<ClassicVideoQueue> writer;  // default: a thread of its own
        std::shared_ptr<ClassicVideoClock> clock;   // default: the uptime clock
        Pace pace;                                  // default: a sleep
    };

    static constexpr std::size_t maxFrameBytes = 524'288;
    static constexpr std::size_t waitingFrames = 2;
    static constexpr int receiveSlots = 96;
    static constexpr std::uint64_t frameSpreadNanos = 25'000'000;
    static constexpr double measureEvery = 0.5;
    static constexpr double keyEvery = 0.5;
    static constexpr double nackEvery = 0.02;
    static constexpr std::size_t sentHistory = 120;

    // Installs the receiving function on the UDP path, holding the pipeline
    // weakly.
    static std::shared_ptr<ClassicVideoMedia> make(Parts parts);
    ~ClassicVideoMedia();
    ClassicVideoMedia(const ClassicVideoMedia&) = delete;
    ClassicVideoMedia& operator=(const ClassicVideoMedia&) = delete;

    void startCamera(const UUID& generation, EventHandler event);
    // With a generation, only when it names the running session.
    void stopCamera(const std::optional<UUID>& generation);
    void allowTransmission(const UUID& generation, ClassicVideoProfile profile);
    void startWatching(const UUID& generation);
    void stopWatching(const std::optional<UUID>& generation);
    void requestKey(double now);
    void retransmit(std::uint32_t frameID, const std::vector<int>& indexes, double now);
    // Frames completely sent during the second before `now`.
    double sentFPS(double now);
    // The receiving figures, computed on `crypto`; `done` runs there.
    void feedback(double now, std::function<void(Feedback)> done);
    asio::awaitable<Feedback> feedback(double now);
    void close();

    // What the pipeline has done for the peer's requests so far: key frames
    // asked of the device for a key request, and datagrams sent again for a
    // fragment request.
    struct Answered {
        std::uint64_t keyRequests = 0;
        std::uint64_t resentDatagrams = 0;
    };
    Answered answered() const;

    ClassicCameraDevice& device() const { return *device_; }
    const std::shared_ptr<ClassicCameraDevice>& deviceHandle() const { return device_; }

    // The UDP path's receiving function.
    void receive(ByteView datagram);

private:
    // A picture to seal, or (resend) fragments of a cached frame to send again.
    struct Work {
        bool resend = false;
        std::uint32_t frameID = 0;
        Bytes data;
        bool keyframe = false;
        std::vector<int> indexes;
        std::uint64_t revision = 0;
    };
    class WorkQueue;

    explicit ClassicVideoMedia(Parts parts);
    void submit(Bytes frame, bool keyframe, ClassicVideoProfile profile, const UUID& id, const EventHandler& event);
    void pump(const std::shared_ptr<WorkQueue>& queue);
    void write(const Work& item, const WorkQueue& queue);
    void droppedPicture(const UUID& id, std::uint64_t revision);
    bool canSendLocked(const UUID& id, std::uint64_t revision) const;
    bool send(ByteView datagram, const UUID& id, std::uint64_t revision);
    void sentFrame(const UUID& id, std::uint64_t revision);
    // Runs `work` on `crypto` and waits for it.
    void onCrypto(const std::function<void()>& work);

    const std::shared_ptr<ClassicCameraDatagrams> udp_;
    const std::shared_ptr<ClassicVideoPackets> packets_;
    const std::shared_ptr<ClassicCameraDevice> device_;
    const std::shared_ptr<ClassicVideoQueue> crypto_;
    const std::shared_ptr<ClassicVideoQueue> writer_;
    const std::shared_ptr<ClassicVideoClock> clock_;
    const Pace pace_;
    std::atomic<int> freeSlots_{receiveSlots};
    std::atomic<std::uint64_t> keyRequestsAnswered_{0};
    std::atomic<std::uint64_t> resentDatagrams_{0};

    std::mutex transitions_;
    mutable std::mutex lock_;
    // Guarded by lock_.
    bool closed_ = false;
    std::optional<UUID> sendID_;
    std::optional<UUID> watchID_;
    bool transmissionEnabled_ = false;
    bool needsIDR_ = true;
    bool exhausted_ = false;
    std::optional<ClassicVideoProfile> encodedProfile_;
    std::uint64_t revision_ = 0;
    double nextMeasure_ = 0;
    std::deque<double> sentFrames_;
    std::shared_ptr<WorkQueue> work_;
    double nextNack_ = 0;
    double nextKey_ = 0;
};

}  // namespace qel
