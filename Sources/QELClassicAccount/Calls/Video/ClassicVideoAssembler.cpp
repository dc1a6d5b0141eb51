/*
 * Collects video fragments into one entry per frame and hands out whole frames in ascending id
 * order. accept files a fragment, and once that completes its frame, deliver releases what can go
 * through take; abandon drops frames that are given up, and both end in remove, which settles the
 * shared byte, storage and fragment counters. next_ is the lowest id still wanted, and awaitKey_
 * holds delta frames back until a complete key frame restarts the stream. feedback reads the same
 * entries to decide what to ask the sender for, so it has to be called periodically with the clock
 * accept uses.
 */
#include "QELClassicAccount/Calls/Video/ClassicVideoAssembler.h"

#include <algorithm>
#include <cmath>

namespace qel {

ClassicVideoAssembler::ClassicVideoAssembler(std::size_t maxFrameBytes, std::size_t maxBufferedBytes,
                                             std::size_t maxFragments)
    : maxFrameBytes_(maxFrameBytes), maxBufferedBytes_(maxBufferedBytes), maxFragments_(maxFragments) {}

namespace {

// Dropped entries kept for reuse.
constexpr std::size_t maxSpare = 4;

}  // namespace

// Ids are widened to 64 bits so that next_ can stand one past the largest 32-bit id without
// wrapping. A fragment that is refused as stale, contradictory or duplicate counts as late and
// leaves the pending frames' data untouched.
std::vector<ClassicVideoFrame> ClassicVideoAssembler::accept(std::uint32_t frameID32, int index, int count,
                                                             bool keyframe, ByteView chunk, double now) {
    const std::uint64_t frameID = frameID32;
    if (count > maxCount) {
        ++late_;
        return {};
    }
    if (next_ && frameID < *next_) {
        ++late_;
        return {};
    }
    // The base is the oldest id that still matters: next_ once it is set, otherwise the lowest id
    // seen among the pending frames and this one.
    std::uint64_t base = frameID;
    if (next_) {
        base = *next_;
    } else if (!pending_.empty()) {
        base = std::min(base, pending_.begin()->first);
    }
    const std::uint64_t newHighest = highest_ ? std::max(*highest_, frameID) : frameID;
    // With next_ at 10, frame 80 spans 70 ids, so next_ moves to 80 - 63 = 17 and anything older
    // is dropped. abandon must run before next_ changes, because it measures the loss from the old
    // value.
    if (newHighest - base >= window) {
        abandon(newHighest - (window - 1));
        next_ = newHighest - (window - 1);
        awaitKey_ = true;
        gapSince_ = now;
        // Possible only while next_ was unset: with 100 pending, a first fragment of frame 20 puts
        // next_ at 37 and is itself too old.
        if (frameID < *next_) {
            ++late_;
            return {};
        }
    }
    highest_ = newHighest;

    auto it = pending_.find(frameID);
    if (it != pending_.end()) {
        Pending& p = it->second;
        if (p.count != count || p.keyframe != keyframe || p.has(index)) {
            ++late_;
            return {};
        }
    } else {
        // The first sign of a newer frame is stamped on each older one, which feedback takes as a
        // hint that their missing fragments are overdue. The map is sorted by id, so the walk can
        // stop early.
        for (auto& [id, older] : pending_) {
            if (id >= frameID) break;
            if (!older.nextSeen) older.nextSeen = now;
        }
        it = startFrame(frameID, count, keyframe, chunk.size(), now);
        if (awaitKey_ && !gapSince_) gapSince_ = now;
    }

    Pending& p = it->second;
    // Going over any limit drops all pending frames, including this one, and restarts at a later
    // key frame. The reference p is dead after abandon, and the fragment is counted neither as
    // received nor as late.
    if (p.bytes() + chunk.size() > maxFrameBytes_ || bytes_ + chunk.size() > maxBufferedBytes_ ||
        fragments_ >= maxFragments_) {
        abandon(*highest_ + 1);
        next_ = *highest_ + 1;
        awaitKey_ = true;
        gapSince_ = now;
        return {};
    }
    append(p, index, chunk);
    bytes_ += chunk.size();
    p.updated = now;
    ++fragments_;
    ++received_;
    if (!p.complete()) return {};
    return deliver(now);
}

// A new entry for a frame, from the spare ones when there are. Its buffer is
// sized for `count` fragments like the first, within the frame bound and
// what the stream may still hold, so fragments of equal size (as senders
// cut them) never move it.
ClassicVideoAssembler::PendingMap::iterator ClassicVideoAssembler::startFrame(std::uint64_t frameID, int count,
                                                                         bool keyframe, std::size_t firstChunk,
                                                                         double now) {
    PendingMap::iterator it;
    // Reusing a map node avoids an allocation and keeps the capacity of its lists. It still
    // carries the previous frame's state, so every field is set again below.
    if (!spare_.empty()) {
        PendingMap::node_type node = std::move(spare_.back());
        spare_.pop_back();
        node.key() = frameID;
        it = pending_.insert(std::move(node)).position;
    } else {
        it = pending_.try_emplace(frameID).first;
    }
    Pending& p = it->second;
    p.count = count;
    p.keyframe = keyframe;
    p.began = now;
    p.updated = now;
    p.lastNack.reset();
    p.nextSeen.reset();
    p.data.clear();
    p.pieces.clear();
    // Rounds up to whole 64-bit words: 64 fragments take one word, 65 take two.
    p.seen.assign((static_cast<std::size_t>(count) + 63) / 64, 0);
    p.inOrder = true;
    const std::size_t room = maxBufferedBytes_ > reserved_ ? maxBufferedBytes_ - reserved_ : 0;
    const std::size_t wanted = std::min({firstChunk * static_cast<std::size_t>(count), maxFrameBytes_, room});
    // Reserves at least the first chunk even when no room is left. The actual capacity is booked,
    // since reserve may give more than was asked for.
    p.data.reserve(std::max(wanted, firstChunk));
    reserved_ += p.data.capacity();
    return it;
}

// Expects an index not seen before, because complete() merely compares the number of pieces with
// count. One piece out of turn clears inOrder for good, and growth of the buffer is added to
// reserved_.
void ClassicVideoAssembler::append(Pending& p, int index, ByteView chunk) {
    p.inOrder = p.inOrder && index == static_cast<int>(p.pieces.size());
    p.pieces.push_back({index, p.data.size(), chunk.size()});
    const auto i = static_cast<std::size_t>(index);
    p.seen[i / 64] |= std::uint64_t{1} << (i % 64);
    const std::size_t capacity = p.data.capacity();
    p.data.insert(p.data.end(), chunk.begin(), chunk.end());
    reserved_ += p.data.capacity() - capacity;
}

// Releases consecutive frames while next_ is complete, then looks for the lowest complete key
// frame and jumps to it, even when not waiting for one. With 5 partial, 6 a complete delta and 8 a
// complete key frame, 5 and 6 are dropped, 8 goes out and next_ becomes 9. Complete key frames
// therefore never stay pending between calls.
std::vector<ClassicVideoFrame> ClassicVideoAssembler::deliver(double now) {
    std::vector<ClassicVideoFrame> out;
    for (;;) {
        if (next_ && !awaitKey_) {
            auto it = pending_.find(*next_);
            if (it != pending_.end() && it->second.complete()) {
                take(it, now, out);
                continue;
            }
        }
        auto key = std::find_if(pending_.begin(), pending_.end(),
                                [](const auto& entry) { return entry.second.keyframe && entry.second.complete(); });
        if (key == pending_.end()) return out;
        const std::uint64_t k = key->first;
        abandon(k);
        next_ = k;
        awaitKey_ = false;
        gapSince_.reset();
        take(pending_.find(k), now, out);
    }
}

void ClassicVideoAssembler::take(PendingMap::iterator it, double now, std::vector<ClassicVideoFrame>& out) {
    Pending& p = it->second;
    ClassicVideoFrame frame;
    frame.frameID = static_cast<std::uint32_t>(it->first);
    frame.keyframe = p.keyframe;
    if (p.inOrder) {
        // The buffer is the frame; what it reserved goes with it.
        bytes_ -= p.data.size();
        reserved_ -= p.data.capacity();
        frame.data = std::move(p.data);
        // Leaves an empty buffer behind, so that remove does not subtract the same bytes a second
        // time.
        p.data = Bytes();
    } else {
        std::sort(p.pieces.begin(), p.pieces.end(), [](const Piece& a, const Piece& b) { return a.index < b.index; });
        frame.data.resize(p.data.size());
        std::uint8_t* to = frame.data.data();
        for (const Piece& piece : p.pieces) {
            std::copy_n(p.data.data() + piece.offset, piece.length, to);
            to += piece.length;
        }
    }
    // Measured from the frame's first fragment to its release, so time spent waiting for earlier
    // frames is included.
    const double delay = std::max(now - p.began, 0.0) * 1000.0;
    const std::uint64_t id = it->first;
    remove(it);
    out.push_back(std::move(frame));
    delays_.push_back(delay);
    if (delays_.size() > maxDelays) delays_.pop_front();
    ++frames_;
    next_ = id + 1;
}

// The counters must be reduced while the buffer and the piece list are still in place. The
// iterator is invalid afterwards.
void ClassicVideoAssembler::remove(PendingMap::iterator it) {
    Pending& p = it->second;
    bytes_ -= p.data.size();
    reserved_ -= p.data.capacity();
    fragments_ -= p.pieces.size();
    // A spare entry keeps its small lists, not the frame buffer.
    p.data = Bytes();
    auto node = pending_.extract(it);
    if (spare_.size() < maxSpare) spare_.push_back(std::move(node));
}

// Drops every pending frame with an id below the given one; moving next_ is left to the caller.
// Nothing counts as lost until next_ is set. An id with no fragments at all adds one, a partial
// frame adds its missing fragments: from next_ 10 to 17 with only frame 12 present at 3 of 5, that
// is 6 + 2 = 8.
void ClassicVideoAssembler::abandon(std::uint64_t before) {
    const auto end = pending_.lower_bound(before);
    const auto collected = static_cast<std::uint64_t>(std::distance(pending_.begin(), end));
    if (next_ && before > *next_) {
        const std::uint64_t span = std::min(before - *next_, window);
        if (span > collected) lost_ += static_cast<std::int64_t>(span - collected);
    }
    for (auto it = pending_.begin(); it != end;) {
        if (next_) lost_ += it->second.count - static_cast<std::int64_t>(it->second.pieces.size());
        auto gone = it++;
        remove(gone);
    }
}

// Asks for missing fragments after 20 ms and for a key frame after 100 ms. Only lastNack is
// changed, so the key frame request repeats on each call until the condition ends.
ClassicVideoAssembler::Feedback ClassicVideoAssembler::feedback(double now) {
    Feedback result;
    constexpr double nackAfter = 0.02;
    constexpr double keyAfter = 0.1;
    for (auto& [id, p] : pending_) {
        if (p.complete()) continue;
        // Delta frames before the next key frame will be dropped anyway, so resending them would
        // be wasted.
        if (awaitKey_ && !p.keyframe) continue;
        if (now - p.began < nackAfter) continue;
        // While no newer frame has begun, the rest may simply be on its way, so a pause of 20 ms
        // since the last fragment is needed first.
        if (!p.nextSeen && now - p.updated < nackAfter) continue;
        if (p.lastNack && now - *p.lastNack < nackAfter) continue;
        Missing missing;
        missing.frameID = static_cast<std::uint32_t>(id);
        for (int i = 0; i < p.count && missing.indexes.size() < maxReportedIndexes; ++i) {
            if (!p.has(i)) missing.indexes.push_back(i);
        }
        p.lastNack = now;
        result.missing.push_back(std::move(missing));
    }
    if (awaitKey_) {
        result.needsKeyframe = gapSince_ && now - *gapSince_ >= keyAfter;
    } else if (next_ && pending_.contains(*next_)) {
        // A complete next frame would have been delivered already, so this one still lacks
        // fragments; its wait counts from the first newer frame.
        const Pending& waiting = pending_.at(*next_);
        result.needsKeyframe = waiting.nextSeen && now - *waiting.nextSeen >= keyAfter;
    } else if (!pending_.empty()) {
        // Nothing of the next frame has arrived although later ones have, so the oldest arrival
        // among them starts the wait.
        double earliest = pending_.begin()->second.began;
        for (const auto& entry : pending_) earliest = std::min(earliest, entry.second.began);
        result.needsKeyframe = now - earliest >= keyAfter;
    }
    return result;
}

ClassicVideoAssembler::Stats ClassicVideoAssembler::stats() const {
    Stats s;
    s.received = received_;
    s.lost = lost_;
    s.late = late_;
    s.frames = frames_;
    if (!delays_.empty()) {
        // Compensated summation keeps thirty small delays exact enough for
        // the halves-to-even rounding below.
        double sum = 0;
        double carry = 0;
        for (double d : delays_) {
            const double y = d - carry;
            const double t = sum + y;
            carry = (t - sum) - y;
            sum = t;
        }
        const double mean = std::clamp(sum / static_cast<double>(delays_.size()), 0.0, 1'000'000.0);
        // In the default rounding mode a mean of 2.5 ms becomes 2 and 3.5 ms becomes 4.
        s.assembleMS = static_cast<std::int64_t>(std::nearbyint(mean));
    }
    return s;
}

void ClassicVideoAssembler::stop() {
    pending_.clear();
    spare_.clear();
    bytes_ = 0;
    fragments_ = 0;
    reserved_ = 0;
    // highest_ survives the stop, so stragglers of frames seen before it are refused as late.
    if (highest_) next_ = *highest_ + 1;
    awaitKey_ = true;
    gapSince_.reset();
    delays_.clear();
    received_ = 0;
    lost_ = 0;
    late_ = 0;
    frames_ = 0;
}

}  // namespace qel
