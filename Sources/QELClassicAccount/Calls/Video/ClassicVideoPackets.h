#pragma once

#include "QELClassicAccount/Calls/Video/ClassicVideoAssembler.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoChunk.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoPacketError.h"
#include "QELWire/Bytes.h"

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace qel {

// The replay window of one incoming direction: 1,024 slots by sequence
// number modulo 1,024.
struct ClassicVideoReplay {
    static constexpr std::uint64_t slotCount = 1024;
    std::uint64_t highest = 0;
    std::array<std::uint64_t, slotCount> slots;

    ClassicVideoReplay() { slots.fill(std::numeric_limits<std::uint64_t>::max()); }
    bool admit(std::uint64_t seq);
};

// The camera's video chunk packets of one call: frame ids, sequence numbers,
// fragmentation, sealing and a retransmission cache for the outgoing
// direction; header checks, opening, the replay window and reassembly for the
// incoming one. The counters are guarded by a lock (a frame id may be
// reserved from another thread); the cache, the replay window and the
// assembler belong to the owning pipeline's one serial context. Times are
// seconds of the monotonic uptime clock.
class ClassicVideoPackets {
public:
    static constexpr std::size_t maxFrameBytes = 524'288;
    static constexpr std::size_t maxBufferedBytes = 8'388'608;
    static constexpr std::size_t maxFragments = 8'192;
    static constexpr std::size_t cacheFrames = 256;
    static constexpr double cacheSeconds = 1.0;
    static constexpr std::size_t cacheBytes = 8'388'608;
    static constexpr std::size_t maxRetransmitIndexes = 64;

    // Throws ClassicVideoPacketError invalidFrame unless the call id is 16
    // bytes, both shares 32 bytes, nextSeq <= 2^48 and nextFrame <= 2^32.
    ClassicVideoPackets(ByteView callID, ByteView callerShare, ByteView calleeShare, bool isCaller,
                        std::uint64_t nextSeq = 0, std::uint64_t nextFrame = 0);

    std::uint32_t reserveFrameID();
    // Fragments and seals a frame under a reserved id (or a new one) and
    // returns its packets in fragment order.
    std::vector<Bytes> seal(ByteView frame, std::uint32_t frameID, bool keyframe, int mtu, double now);
    std::vector<Bytes> seal(ByteView frame, bool keyframe, int mtu, double now);
    // The same into `packets`, one per fragment: the packets it holds
    // already lend their storage, so a sender that seals frame after frame
    // into one vector stops allocating once it has grown.
    void seal(ByteView frame, std::uint32_t frameID, bool keyframe, int mtu, double now, std::vector<Bytes>& packets);
    void seal(ByteView frame, bool keyframe, int mtu, double now, std::vector<Bytes>& packets);
    // Re-seals the requested fragments of a cached frame with fresh sequence
    // numbers and the retransmission flag.
    std::vector<Bytes> retransmit(std::uint32_t frameID, const std::vector<int>& indexes, double now);
    // Checks and opens one packet; the frames that became deliverable.
    std::vector<ClassicVideoFrame> receive(ByteView packet, double now, bool assembling);

    ClassicVideoAssembler::Feedback feedback(double now) { return assembler_.feedback(now); }
    ClassicVideoAssembler::Stats stats() const { return assembler_.stats(); }
    void stopSending();
    void stopReceiving() { assembler_.stop(); }

    const video_chunk::CallTag& tag() const { return tag_; }
    std::size_t cachedFrames() const { return cache_.size(); }
    std::size_t cachedBytes() const { return cachedBytes_; }
    const ClassicVideoAssembler& assembler() const { return assembler_; }

private:
    struct CachedFrame {
        Bytes data;
        bool keyframe = false;
        std::size_t chunkSize = 0;
        int count = 0;
        double time = 0;
    };

    void packetize(ByteView frame, std::optional<std::uint32_t> reserved, bool keyframe, int mtu, double now,
                   std::vector<Bytes>& packets);
    std::uint32_t takeFrameIDLocked();
    void sealChunk(const CachedFrame& frame, std::uint32_t id, int index, std::uint64_t seq, bool repeated,
                   Bytes& packet) const;
    void pruneCache(double now);
    std::uint64_t reserveRetransmission(std::size_t count);

    video_chunk::CallTag tag_;
    video_chunk::Direction outgoing_;
    video_chunk::Direction incoming_;

    std::mutex counterLock_;
    // Guarded by counterLock_.
    std::uint64_t nextSeq_;
    std::uint64_t nextFrame_;
    std::uint64_t firstUnconsumedFrame_;
    bool sequenceFailed_ = false;

    // The owning pipeline's serial context.
    std::map<std::uint32_t, CachedFrame> cache_;
    // The entry of the frame last pruned, kept for the next frame's copy.
    std::map<std::uint32_t, CachedFrame>::node_type spare_;
    std::deque<std::uint32_t> cacheOrder_;
    std::size_t cachedBytes_ = 0;
    ClassicVideoReplay replay_;
    // The fragment last opened, its storage reused packet after packet.
    Bytes opened_;
    ClassicVideoAssembler assembler_{maxFrameBytes, maxBufferedBytes, maxFragments};
};

// The incoming side of the peer's shared screen: only the peer shares, so
// there is nothing to send. The assembler exists only while watching.
class ClassicScreenPackets {
public:
    static constexpr std::size_t maxFrameBytes = 4'194'304;
    static constexpr std::size_t maxBufferedBytes = 16'777'216;
    static constexpr std::size_t maxFragments = 16'384;

    ClassicScreenPackets(ByteView callID, ByteView callerShare, ByteView calleeShare, bool isCaller);

    // Installs a fresh assembler (on) or removes it (off).
    void assemble(bool on);
    bool assembling() const { return assembler_.has_value(); }
    std::vector<ClassicVideoFrame> receive(ByteView packet, double now);
    ClassicVideoAssembler::Feedback feedback(double now);
    ClassicVideoAssembler::Stats stats() const;

private:
    video_chunk::CallTag tag_;
    video_chunk::Direction incoming_;
    ClassicVideoReplay replay_;
    Bytes opened_;
    std::optional<ClassicVideoAssembler> assembler_;
};

}  // namespace qel
