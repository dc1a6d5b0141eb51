/*
 * Turns camera frames into sealed packets and incoming camera or screen packets back into frames.
 * Sending claims a frame id and a run of sequence numbers under the counter lock, seals outside
 * it, and keeps a copy of the frame for resending. Resent fragments draw on the same sequence
 * counter, because the sequence forms the nonce and must not repeat under one key. Receiving runs
 * in a fixed order: open the packet, test it against the replay window, then pass the fragment to
 * the assembler.
 */
#include "QELClassicAccount/Calls/Video/ClassicVideoPackets.h"

#include <algorithm>

namespace qel {

using video_chunk::frameSpace;
using video_chunk::sequenceSpace;

namespace {

[[noreturn]] void invalid() { throw ClassicVideoPacketError(ClassicVideoPacketError::Code::invalidFrame); }
[[noreturn]] void exhausted() { throw ClassicVideoPacketError(ClassicVideoPacketError::Code::sequenceExhausted); }

}  // namespace

// Each slot holds the last sequence seen with that remainder, and within the window no two
// sequences share a slot. With highest at 5000, 3976 is too old (distance 1024), while 3977 passes
// once. Slots start at the largest 64-bit value, which no 6-byte sequence can equal, so sequence 0
// is accepted the first time.
bool ClassicVideoReplay::admit(std::uint64_t seq) {
    if (seq < highest && highest - seq >= slotCount) return false;
    std::uint64_t& slot = slots[seq % slotCount];
    if (slot == seq) return false;
    slot = seq;
    highest = std::max(highest, seq);
    return true;
}

ClassicVideoPackets::ClassicVideoPackets(ByteView callID, ByteView callerShare, ByteView calleeShare, bool isCaller,
                                         std::uint64_t nextSeq, std::uint64_t nextFrame)
    : nextSeq_(nextSeq), nextFrame_(nextFrame), firstUnconsumedFrame_(nextFrame) {
    // A counter equal to its space is allowed here; the object can then still receive, but taking
    // a frame id throws.
    if (!video_chunk::validKeyMaterial(callID, callerShare, calleeShare) || nextSeq > sequenceSpace ||
        nextFrame > frameSpace) {
        invalid();
    }
    tag_ = video_chunk::callTag(callID);
    // The caller sends on "c2s" and the callee on "s2c", so one side's outgoing key is the other's
    // incoming key.
    outgoing_ = video_chunk::derive(callID, callerShare, calleeShare, isCaller ? "c2s" : "s2c", "camera");
    incoming_ = video_chunk::derive(callID, callerShare, calleeShare, isCaller ? "s2c" : "c2s", "camera");
}

// Needs counterLock_ held. Exhaustion is sticky: once sequenceFailed_ is set, sealing and
// retransmission throw from then on. The cast loses nothing, as nextFrame_ is below 2^32 here.
std::uint32_t ClassicVideoPackets::takeFrameIDLocked() {
    if (sequenceFailed_ || nextFrame_ >= frameSpace || nextSeq_ >= sequenceSpace) {
        sequenceFailed_ = true;
        exhausted();
    }
    return static_cast<std::uint32_t>(nextFrame_++);
}

std::uint32_t ClassicVideoPackets::reserveFrameID() {
    std::lock_guard guard(counterLock_);
    return takeFrameIDLocked();
}

std::vector<Bytes> ClassicVideoPackets::seal(ByteView frame, std::uint32_t frameID, bool keyframe, int mtu,
                                             double now) {
    std::vector<Bytes> packets;
    packetize(frame, frameID, keyframe, mtu, now, packets);
    return packets;
}

std::vector<Bytes> ClassicVideoPackets::seal(ByteView frame, bool keyframe, int mtu, double now) {
    std::vector<Bytes> packets;
    packetize(frame, std::nullopt, keyframe, mtu, now, packets);
    return packets;
}

void ClassicVideoPackets::seal(ByteView frame, std::uint32_t frameID, bool keyframe, int mtu, double now,
                               std::vector<Bytes>& packets) {
    packetize(frame, frameID, keyframe, mtu, now, packets);
}

void ClassicVideoPackets::seal(ByteView frame, bool keyframe, int mtu, double now, std::vector<Bytes>& packets) {
    packetize(frame, std::nullopt, keyframe, mtu, now, packets);
}

// Validates first, claims numbers second, seals last. If sealing throws, the claimed id and
// sequences stay spent and the frame is not cached.
void ClassicVideoPackets::packetize(ByteView frame, std::optional<std::uint32_t> reserved, bool keyframe, int mtu,
                                    double now, std::vector<Bytes>& packets) {
    // The lower MTU bound leaves at least one byte of payload, so the division below never has a
    // zero divisor.
    if (frame.empty() || frame.size() > maxFrameBytes || mtu < static_cast<int>(video_chunk::minPacket) ||
        mtu > static_cast<int>(video_chunk::maxPacket)) {
        invalid();
    }
    const std::size_t chunkSize = static_cast<std::size_t>(mtu) - video_chunk::overhead;
    // Rounds up: an MTU of 1200 leaves 1157 bytes per chunk, so 3000 bytes make 3 fragments of
    // 1157, 1157 and 686.
    const std::size_t count = (frame.size() + chunkSize - 1) / chunkSize;
    // The header has two bytes for the count. The limit matters for tiny MTUs: at 44 each chunk is
    // one byte, and a 65,536-byte frame is refused.
    if (count > 0xffff) invalid();

    std::uint32_t id = 0;
    std::uint64_t first = 0;
    {
        std::lock_guard guard(counterLock_);
        if (reserved) {
            // A reserved id must have been handed out already and be newer than the last one
            // sealed, which also stops it from being used twice.
            if (*reserved < firstUnconsumedFrame_ || *reserved >= nextFrame_) invalid();
            id = *reserved;
        } else {
            id = takeFrameIDLocked();
        }
        // nextSeq_ never exceeds sequenceSpace, so the subtraction cannot wrap.
        if (sequenceFailed_ || sequenceSpace - nextSeq_ < count) {
            sequenceFailed_ = true;
            exhausted();
        }
        first = nextSeq_;
        nextSeq_ += count;
        // Gives up all lower ids too: after reserving 5 and 6, sealing 6 first makes 5 invalid.
        firstUnconsumedFrame_ = std::uint64_t{id} + 1;
    }

    // The copy kept for resending goes into the storage of the frame pruned
    // last, when there is one and it is not far larger than this frame (the
    // cache's byte limit counts frames, not the storage they hold).
    auto entry = std::move(spare_);
    if (entry && entry.mapped().data.capacity() > 2 * frame.size()) entry = {};
    if (!entry) {
        // A map node cannot be built on its own, so a temporary map creates one and hands it over.
        decltype(cache_) fresh;
        fresh.emplace(id, CachedFrame{});
        entry = fresh.extract(fresh.begin());
    }
    entry.key() = id;
    CachedFrame& cached = entry.mapped();
    cached.data.assign(frame.begin(), frame.end());
    cached.keyframe = keyframe;
    cached.chunkSize = chunkSize;
    cached.count = static_cast<int>(count);
    cached.time = now;
    // Packets that remain keep their buffers for sealInto to reuse; surplus ones from a larger
    // frame are dropped.
    packets.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        sealChunk(cached, id, static_cast<int>(i), first + i, false, packets[i]);
    }
    // A frame id is never sealed twice, so the entry is always new.
    cachedBytes_ += cached.data.size();
    cache_.insert(std::move(entry));
    cacheOrder_.push_back(id);
    // The new frame itself survives this: its age is 0 and a single frame is far below the byte
    // limit.
    pruneCache(now);
}

// Cuts the fragment using the chunk size and count stored with the frame, so a resent fragment has
// the same bounds as the first time even if the MTU has changed since.
void ClassicVideoPackets::sealChunk(const CachedFrame& frame, std::uint32_t id, int index, std::uint64_t seq,
                                    bool repeated, Bytes& packet) const {
    video_chunk::Header h;
    h.flags = static_cast<std::uint8_t>((frame.keyframe ? video_chunk::flagKey : 0) |
                                        (repeated ? video_chunk::flagRepeat : 0));
    h.sequence = seq;
    h.frameID = id;
    h.index = index;
    h.count = frame.count;
    const std::size_t from = static_cast<std::size_t>(index) * frame.chunkSize;
    // The last fragment takes whatever is left and may be shorter.
    const std::size_t length = std::min(frame.chunkSize, frame.data.size() - from);
    video_chunk::sealInto(video_chunk::kindCamera, tag_, outgoing_, h, ByteView(frame.data).subspan(from, length),
                          packet);
}

// Drops frames from the oldest on and stops at the first that meets all three limits. A frame
// sealed at 10.0 is gone when now is 11.0, since the age must stay below one second.
void ClassicVideoPackets::pruneCache(double now) {
    while (!cacheOrder_.empty()) {
        const auto it = cache_.find(cacheOrder_.front());
        if (it == cache_.end()) {
            // An id whose frame is gone already holds nothing; skip it.
            cacheOrder_.pop_front();
            continue;
        }
        if (cacheOrder_.size() <= cacheFrames && now - it->second.time < cacheSeconds && cachedBytes_ <= cacheBytes) {
            return;
        }
        // Must precede the extraction, which takes the entry out of the map and invalidates the
        // iterator.
        cachedBytes_ -= it->second.data.size();
        spare_ = cache_.extract(it);
        cacheOrder_.pop_front();
    }
}

// Claims a consecutive run of sequence numbers in one step, so a concurrent frame id reservation
// sees consistent counters.
std::uint64_t ClassicVideoPackets::reserveRetransmission(std::size_t count) {
    std::lock_guard guard(counterLock_);
    if (nextFrame_ >= frameSpace || sequenceFailed_ || sequenceSpace - nextSeq_ < count) {
        sequenceFailed_ = true;
        exhausted();
    }
    const std::uint64_t first = nextSeq_;
    nextSeq_ += count;
    return first;
}

std::vector<Bytes> ClassicVideoPackets::retransmit(std::uint32_t frameID, const std::vector<int>& indexes,
                                                   double now) {
    // Counts the list as given, duplicates and out-of-range entries included.
    if (indexes.size() > maxRetransmitIndexes) invalid();
    // Pruning before the lookup keeps an expired frame from being resent; it is then treated like
    // an unknown id and yields no packets.
    pruneCache(now);
    const auto it = cache_.find(frameID);
    if (it == cache_.end()) return {};
    const CachedFrame& frame = it->second;
    std::vector<int> wanted;
    for (int i : indexes) {
        if (i >= 0 && i < frame.count) wanted.push_back(i);
    }
    // Duplicates would each cost a sequence number. For a 10-fragment frame, 5, 2, 5, 99 becomes
    // 2, 5.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.empty()) return {};
    const std::uint64_t first = reserveRetransmission(wanted.size());
    std::vector<Bytes> packets(wanted.size());
    for (std::size_t k = 0; k < wanted.size(); ++k) sealChunk(frame, frameID, wanted[k], first + k, true, packets[k]);
    return packets;
}

std::vector<ClassicVideoFrame> ClassicVideoPackets::receive(ByteView packet, double now, bool assembling) {
    const auto h = video_chunk::openInto(packet, video_chunk::kindCamera, tag_, incoming_, opened_);
    if (!h) return {};
    // Comes after opening, so a packet that fails authentication cannot move the window or occupy
    // a slot.
    if (!replay_.admit(h->sequence)) {
        assembler_.countLate();
        return {};
    }
    // Placed after the replay test, so sequences seen while not assembling are still recorded and
    // refused later.
    if (!assembling) return {};
    return assembler_.accept(h->frameID, h->index, h->count, h->keyframe(), ByteView(opened_), now);
}

// Ids reserved but not yet sealed become invalid, and the resend cache is emptied. The counters
// keep their values, so sealing can go on with new ids without repeating a sequence. Apart from
// the locked part, this belongs to the serial context that owns the cache.
void ClassicVideoPackets::stopSending() {
    {
        std::lock_guard guard(counterLock_);
        firstUnconsumedFrame_ = nextFrame_;
    }
    cache_.clear();
    spare_ = {};
    cacheOrder_.clear();
    cachedBytes_ = 0;
}

// Derives only the peer's sending direction, under the stream name "video", which keeps its key
// apart from the camera's.
ClassicScreenPackets::ClassicScreenPackets(ByteView callID, ByteView callerShare, ByteView calleeShare,
                                           bool isCaller) {
    if (!video_chunk::validKeyMaterial(callID, callerShare, calleeShare)) invalid();
    tag_ = video_chunk::callTag(callID);
    incoming_ = video_chunk::derive(callID, callerShare, calleeShare, isCaller ? "s2c" : "c2s", "video");
}

void ClassicScreenPackets::assemble(bool on) {
    if (on) {
        // Turning it on again while on replaces the assembler and loses its partial frames. The
        // replay window is left alone in both branches, so packets from an earlier viewing stay
        // refused.
        assembler_.emplace(maxFrameBytes, maxBufferedBytes, maxFragments);
    } else {
        assembler_.reset();
    }
}

std::vector<ClassicVideoFrame> ClassicScreenPackets::receive(ByteView packet, double now) {
    const auto h = video_chunk::openInto(packet, video_chunk::kindScreen, tag_, incoming_, opened_);
    if (!h) return {};
    if (!replay_.admit(h->sequence)) {
        if (assembler_) assembler_->countLate();
        return {};
    }
    // Without an assembler the packet has still been entered in the replay window.
    if (!assembler_) return {};
    return assembler_->accept(h->frameID, h->index, h->count, h->keyframe(), ByteView(opened_), now);
}

ClassicVideoAssembler::Feedback ClassicScreenPackets::feedback(double now) {
    // While nobody is watching, a default-constructed value is returned instead of an error.
    if (!assembler_) return {};
    return assembler_->feedback(now);
}

ClassicVideoAssembler::Stats ClassicScreenPackets::stats() const {
    if (!assembler_) return {};
    return assembler_->stats();
}

}  // namespace qel
