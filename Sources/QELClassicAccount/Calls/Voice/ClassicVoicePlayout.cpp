/*
 * Reorders received voice frames and hands out one per tick. insert() files frames by sequence,
 * pop() decides which number is due, and play() turns the outcome into a full frame, fading the
 * last one or giving silence where nothing is there. next_ links the two sides: pop() advances it
 * and insert() refuses anything below it.
 */
#include "QELClassicAccount/Calls/Voice/ClassicVoicePlayout.h"

#include <algorithm>

namespace qel {

namespace {

constexpr int minPrefill = 3;
constexpr int maxPrefill = 6;
constexpr std::uint64_t skipGap = 16;
constexpr int surplusDrop = 50;
constexpr int calmReset = 250;
constexpr int maxConcealed = 3;

}  // namespace

void ClassicVoicePlayout::insert(const Bytes& frame, std::uint64_t sequence, bool udp) {
    if (frame.size() != frameBytes && !frame.empty()) return;
    if (next_ && sequence < *next_) return;
    if (frames_.count(sequence) != 0) return;
    frames_.emplace(sequence, Received{frame, udp});
    // The 17th frame pushes out the oldest, and playback begins at the new oldest even if the
    // reserve was still filling.
    if (frames_.size() > maxFrames) {
        frames_.erase(frames_.begin());
        next_ = frames_.begin()->first;
        filling_ = false;
        calm_ = 0;
        surplus_ = 0;
    }
}

std::optional<ClassicVoicePlayout::Received> ClassicVoicePlayout::pop() {
    if (filling_) {
        if (frames_.size() < static_cast<std::size_t>(prefill_)) return std::nullopt;
        next_ = frames_.begin()->first;
        filling_ = false;
    } else if (frames_.empty()) {
        ++underruns_;
        // The first underrun keeps the reserve at 3; the second raises it to 4, and further ones
        // up to 6.
        if (underruns_ >= 2) prefill_ = std::min(prefill_ + 1, maxPrefill);
        filling_ = true;
        calm_ = 0;
        surplus_ = 0;
        return std::nullopt;
    }
    const std::uint64_t m = frames_.begin()->first;
    ++calm_;
    // 250 ticks of 20 ms are 5 s without an underrun.
    if (calm_ >= calmReset && prefill_ >= minPrefill + 1) {
        prefill_ = minPrefill;
        calm_ = 0;
    }
    std::uint64_t target = next_.value_or(m);
    // With 10 due, an oldest frame of 27 is jumped to at once, while 26 is reached tick by tick
    // through the gap.
    if (target + skipGap < m) target = m;
    // Requires the following frame to be present, so that dropping one leaves no hole. The surplus
    // must last 50 ticks in a row, about 1 s.
    if (frames_.size() > static_cast<std::size_t>(prefill_) && target == m && frames_.count(m + 1) != 0) {
        ++surplus_;
        if (surplus_ >= surplusDrop) {
            frames_.erase(m);
            surplus_ = 0;
            target = m + 1;
        }
    } else {
        surplus_ = 0;
    }
    // Advances even when the due frame is missing, which makes it late if it arrives afterwards.
    next_ = target + 1;
    auto found = frames_.find(target);
    if (found == frames_.end()) return std::nullopt;
    Received taken = std::move(found->second);
    frames_.erase(found);
    return taken;
}

Bytes ClassicVoicePlayout::play() {
    voiceViaUDP_.reset();
    missingAfterStart_ = false;
    auto taken = pop();
    if (!taken) {
        missingAfterStart_ = hasPlayedPacket_;
        if (last_ && concealed_ < maxConcealed) {
            ++concealed_;
            // Halved in place, so the fading adds up: a sample of 1000 plays as 500, 250, then
            // 125.
            Bytes& frame = *last_;
            for (std::size_t i = 0; i + 1 < frame.size(); i += 2) {
                auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(frame[i] | (frame[i + 1] << 8)));
                sample = static_cast<std::int16_t>(sample >> 1);
                const auto bits = static_cast<std::uint16_t>(sample);
                frame[i] = static_cast<std::uint8_t>(bits & 0xFF);
                frame[i + 1] = static_cast<std::uint8_t>(bits >> 8);
            }
            return frame;
        }
        return Bytes(frameBytes, 0);
    }
    hasPlayedPacket_ = true;
    concealed_ = 0;
    if (taken->pcm.empty()) {
        // Forgets the old voice, so a gap after a packet without audio gives silence.
        last_.reset();
        return Bytes(frameBytes, 0);
    }
    voiceViaUDP_ = taken->udp;
    last_ = taken->pcm;
    return std::move(taken->pcm);
}

}  // namespace qel
