/*
 * Stands in for devices, datagram paths, queues and clocks by recording calls in public members
 * that tests read and change. A test plays the camera by invoking the stored encoded callback and
 * plays the network by invoking the stored listener, then inspects the counters and vectors. The
 * choice of queue decides when the pipeline's posted work happens: inside post, or when runAll is
 * called. ScreenSharer seals real datagrams, so the pipeline's own opening code is exercised.
 * Nothing here is locked, so the pipeline and the test must share one thread.
 */
#pragma once

// Substitutes for the camera pipeline's parts: a camera that keeps its
// callbacks, a datagram path that keeps what was sent, and queues that run
// work at once or when the test says.

#include "QELClassicAccount/Calls/Camera/ClassicVideoDevice.h"
#include "QELClassicAccount/Calls/Screen/ClassicScreenViewer.h"
#include "QELClassicAccount/Calls/UDP/ClassicCallDatagrams.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoChunk.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoSupport.h"

#include <deque>
#include <functional>
#include <vector>

namespace qel::test {

class FakeCamera final : public ClassicCameraDevice {
public:
    void startCamera(Encoded onFrame, Failed onFailure) override {
        ++starts;
        // The first callbacks stay until stopCamera, while starts has already counted the call. A
        // start that the pipeline should have ignored therefore still shows up in the counter.
        if (this->encoded) return;
        encoded = std::move(onFrame);
        failed = std::move(onFailure);
    }
    void stopCamera() override {
        ++stops;
        // After this the test must not invoke encoded or failed: an empty std::function throws
        // when called. Clearing them also lets the next start store new callbacks.
        encoded = nullptr;
        failed = nullptr;
    }
    void startWatching() override { watching = true; }
    void stopWatching() override { watching = false; }
    void requestKeyFrame() override { ++keyRequests; }
    // Copies the bytes, so a test can compare them after the caller's buffer is gone.
    void decode(ByteView frame, bool keyframe) override { decoded.push_back({Bytes(frame.begin(), frame.end()), keyframe}); }
    void close() override { closed = true; }
    void setProfile(ClassicVideoProfile profile) override { profiles.push_back(profile); }
    void setWatched(bool value) override { watched = value; }
    std::vector<ClassicVideoProfile> supportedProfiles() const override {
        return {ClassicVideoProfile::low, ClassicVideoProfile::standard, ClassicVideoProfile::high};
    }
    double encodeLoad() const override { return 0; }
    std::uint64_t decodedFrameCount() const override { return decoded.size(); }

    Encoded encoded;
    Failed failed;
    int starts = 0;
    int stops = 0;
    int keyRequests = 0;
    bool watching = false;
    bool closed = false;
    bool watched = false;
    std::vector<ClassicVideoProfile> profiles;
    std::vector<std::pair<Bytes, bool>> decoded;
};

class FakeDatagrams final : public ClassicCameraDatagrams {
public:
    std::int64_t cameraMTU() const override { return mtu; }
    bool sendCamera(ByteView chunk) override {
        // A refused datagram is not recorded, so sent holds just those the path accepted.
        if (refuse) return false;
        sent.emplace_back(chunk.begin(), chunk.end());
        return true;
    }
    void listenForCamera(Listener given) override { listener = std::move(given); }

    // The tests subtract the chunk overhead from this to learn how much picture fits into one
    // datagram.
    std::int64_t mtu = 1200;
    bool refuse = false;
    std::vector<Bytes> sent;
    Listener listener;
};

// Runs posted work at once: the packets' queue.
class InlineQueue final : public ClassicVideoQueue {
public:
    // Runs on the caller's stack, so work that posts more work sees the inner piece finish first.
    void post(std::function<void()> work) override { work(); }
};

// Keeps posted work until the test runs it: the writer.
class HeldQueue final : public ClassicVideoQueue {
public:
    void post(std::function<void()> work) override { held.push_back(std::move(work)); }
    void runAll() {
        while (!held.empty()) {
            // Moved out and popped before it runs, so the work may post more while the deque is in
            // a settled state. The loop runs those additions as well.
            std::function<void()> work = std::move(held.front());
            held.pop_front();
            work();
        }
    }
    std::deque<std::function<void()>> held;
};

class FakeVideoClock final : public ClassicVideoClock {
public:
    double now() const override { return at; }
    double at = 100;
};

class FakeViewer final : public ClassicScreenDevice {
public:
    void startWatching() override {
        watching = true;
        awaiting = true;
    }
    // Leaves awaiting alone, so a restart by itself does not make this viewer ask for a key frame.
    void restart() override { ++restarts; }
    void stopWatching() override { watching = false; }
    void close() override { closed = true; }
    void decode(ByteView frame, bool keyframe) override {
        decoded.emplace_back(frame.begin(), frame.end());
        if (keyframe) awaiting = false;
    }
    // The awaiting flag can outlive stopWatching, hence the second condition.
    bool awaitingKeyframe() const override { return watching && awaiting; }
    std::uint64_t decodedFrameCount() const override { return decoded.size(); }

    bool watching = false;
    bool awaiting = false;
    bool closed = false;
    int restarts = 0;
    std::vector<Bytes> decoded;
};

class FakeScreenPath final : public ClassicScreenDatagrams {
public:
    void listenForScreen(Listener given) override { listener = std::move(given); }
    Listener listener;
};

// Shared by the test fixture and ScreenSharer, because both ends must derive their keys from the
// same call id and shares.
inline const Bytes screenCallID(16, 9);
inline const Bytes screenCallerShare(32, 4);
inline const Bytes screenCalleeShare(32, 5);

// The sharing peer's side: the callee seals its screen for the caller.
class ScreenSharer {
public:
    // The shares go in as caller, then callee, and the direction is the callee's sending one. A
    // different order or direction would not match what the caller's end opens.
    ScreenSharer()
        : tag_(video_chunk::callTag(screenCallID)),
          outgoing_(video_chunk::derive(screenCallID, screenCallerShare, screenCalleeShare, "s2c", "video")) {}

    // One whole frame in a single datagram.
    Bytes frame(const Bytes& data, bool keyframe) {
        video_chunk::Header header;
        // A lone fragment is also the last one, so flagLast is set beside index 0 and count 1. The
        // cast undoes the promotion to int.
        header.flags = static_cast<std::uint8_t>(video_chunk::flagLast | (keyframe ? video_chunk::flagKey : 0));
        // Advances on each call, shared with firstOf, so a replay arises just when a test hands in
        // the same bytes twice.
        header.sequence = seq_++;
        header.frameID = frame_++;
        header.index = 0;
        header.count = 1;
        return video_chunk::seal(video_chunk::kindScreen, tag_, outgoing_, header, data);
    }

    // The first of `count` fragments of a new key frame; the rest never come.
    Bytes firstOf(int count) {
        video_chunk::Header header;
        // No flagLast here. The frame id is used up even though the frame stays incomplete, so the
        // next frame gets a later one.
        header.flags = video_chunk::flagKey;
        header.sequence = seq_++;
        header.frameID = frame_++;
        header.index = 0;
        header.count = count;
        return video_chunk::seal(video_chunk::kindScreen, tag_, outgoing_, header, Bytes(100, 7));
    }
    // The id the next call will take; the frame made last has one less.
    std::uint32_t nextFrame() const { return frame_; }

private:
    video_chunk::CallTag tag_;
    video_chunk::Direction outgoing_;
    std::uint64_t seq_ = 0;
    std::uint32_t frame_ = 0;
};

}  // namespace qel::test
