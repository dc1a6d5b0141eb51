#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace qel {

// One reassembled encoded video frame.
struct ClassicVideoFrame {
    std::uint32_t frameID = 0;
    Bytes data;
    bool keyframe = false;
};

// Turns the opened fragments of video chunk packets back into whole frames
// and hands them out strictly in frame-id order, starting from and
// resynchronising on key frames. Memory is bounded by the limits given at
// creation and the window by 64 frame ids. Not thread-safe: the owning packet
// object is used from one serial context at a time. Times are seconds of the
// monotonic uptime clock.
class ClassicVideoAssembler {
public:
    struct Missing {
        std::uint32_t frameID = 0;
        std::vector<int> indexes;
        friend bool operator==(const Missing&, const Missing&) = default;
    };
    // What the watching side asks the sender for.
    struct Feedback {
        std::vector<Missing> missing;
        bool needsKeyframe = false;
    };
    struct Stats {
        std::int64_t received = 0;
        std::int64_t lost = 0;
        std::int64_t late = 0;
        std::int64_t assembleMS = 0;
        std::int64_t frames = 0;
        friend bool operator==(const Stats&, const Stats&) = default;
    };

    static constexpr std::uint64_t window = 64;
    static constexpr std::size_t maxDelays = 30;
    static constexpr std::size_t maxReportedIndexes = 64;
    // The most fragments a frame can have (the chunk header's 16 bits); a
    // fragment claiming more is counted late.
    static constexpr int maxCount = 0xffff;

    ClassicVideoAssembler(std::size_t maxFrameBytes, std::size_t maxBufferedBytes, std::size_t maxFragments);

    // Takes one fragment (the caller guarantees 0 <= index < count) and
    // returns the frames that became deliverable, in frame-id order. The
    // fragment's bytes are copied; `chunk` may be reused at once.
    std::vector<ClassicVideoFrame> accept(std::uint32_t frameID, int index, int count, bool keyframe,
                                          ByteView chunk, double now);
    std::vector<ClassicVideoFrame> accept(std::uint32_t frameID, int index, int count, bool keyframe, Bytes&& chunk,
                                          double now) {
        return accept(frameID, index, count, keyframe, ByteView(chunk), now);
    }
    Feedback feedback(double now);
    Stats stats() const;
    // Drops everything pending and resets the statistics; the next frame
    // delivered is a key frame.
    void stop();
    // Counts one packet the packet layer's replay window refused.
    void countLate() { ++late_; }

    std::size_t maxFrameBytes() const { return maxFrameBytes_; }
    std::size_t bufferedBytes() const { return bytes_; }
    std::size_t bufferedFragments() const { return fragments_; }
    std::size_t pendingFrames() const { return pending_.size(); }
    std::optional<std::uint64_t> nextFrame() const { return next_; }
    bool awaitingKey() const { return awaitKey_; }

private:
    // Where one fragment sits in its frame's buffer.
    struct Piece {
        int index = 0;
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    // A frame being assembled. Its fragments are appended to one buffer in
    // the order they arrive; when that is index order (the usual case) the
    // buffer is the frame and is handed out without a copy.
    struct Pending {
        int count = 0;
        bool keyframe = false;
        double began = 0;
        double updated = 0;
        std::optional<double> lastNack;
        std::optional<double> nextSeen;
        Bytes data;
        std::vector<Piece> pieces;      // in arrival order
        std::vector<std::uint64_t> seen;  // one bit per fragment index
        bool inOrder = true;            // the pieces arrived as 0, 1, 2, ...
        bool has(int index) const {
            const auto i = static_cast<std::size_t>(index);
            return (seen[i / 64] >> (i % 64) & 1U) != 0;
        }
        std::size_t bytes() const { return data.size(); }
        bool complete() const { return pieces.size() == static_cast<std::size_t>(count); }
    };
    using PendingMap = std::map<std::uint64_t, Pending>;

    std::vector<ClassicVideoFrame> deliver(double now);
    void abandon(std::uint64_t before);
    void take(PendingMap::iterator it, double now, std::vector<ClassicVideoFrame>& out);
    void remove(PendingMap::iterator it);
    PendingMap::iterator startFrame(std::uint64_t frameID, int count, bool keyframe, std::size_t firstChunk, double now);
    void append(Pending& p, int index, ByteView chunk);

    std::size_t maxFrameBytes_;
    std::size_t maxBufferedBytes_;
    std::size_t maxFragments_;
    PendingMap pending_;
    // Entries of frames taken or dropped, kept with their piece lists' storage
    // for the next frames.
    std::vector<PendingMap::node_type> spare_;
    std::optional<std::uint64_t> next_;
    std::optional<std::uint64_t> highest_;
    bool awaitKey_ = true;
    std::optional<double> gapSince_;
    std::size_t bytes_ = 0;
    std::size_t fragments_ = 0;
    // The storage the pending frames' buffers hold, used or not.
    std::size_t reserved_ = 0;
    std::deque<double> delays_;
    std::int64_t received_ = 0;
    std::int64_t lost_ = 0;
    std::int64_t late_ = 0;
    std::int64_t frames_ = 0;
};

}  // namespace qel
