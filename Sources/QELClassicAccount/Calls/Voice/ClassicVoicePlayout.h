#pragma once

#include "QELWire/Bytes.h"

#include <cstdint>
#include <map>
#include <optional>

namespace qel {

// The receive-side jitter buffer of a call: decrypted 640-byte frames by
// sequence, one frame out per 20 ms tick. It waits for a reserve of 3 to 6
// frames before it plays, grows the reserve after repeated underruns and
// lowers it after a long calm, skips long gaps at once, drops a frame when it
// keeps running ahead of its reserve, and covers up to three missing frames
// with the last frame at half, a quarter and an eighth of its amplitude.
// A plain value, one owner.
class ClassicVoicePlayout {
public:
    static constexpr std::size_t frameBytes = 640;
    static constexpr std::size_t maxFrames = 16;

    // A frame of 640 bytes, or empty when the peer sent no audio; anything
    // else, a late frame or a repeat is ignored.
    void insert(const Bytes& frame, std::uint64_t sequence, bool udp);
    // The frame for this tick: always 640 bytes.
    Bytes play();

    // For the frame of the latest play(): whether it came over UDP; none
    // when it was not a received audio frame.
    std::optional<bool> voiceViaUDP() const { return voiceViaUDP_; }
    // The latest play() found nothing although playback had begun.
    bool missingAfterStart() const { return missingAfterStart_; }
    int prefill() const { return prefill_; }
    std::size_t buffered() const { return frames_.size(); }

private:
    struct Received {
        Bytes pcm;
        bool udp;
    };

    std::optional<Received> pop();

    std::map<std::uint64_t, Received> frames_;
    std::optional<bool> voiceViaUDP_;
    bool missingAfterStart_ = false;
    bool hasPlayedPacket_ = false;
    bool filling_ = true;
    std::optional<std::uint64_t> next_;
    int prefill_ = 3;
    int underruns_ = 0;
    int calm_ = 0;
    int surplus_ = 0;
    std::optional<Bytes> last_;
    int concealed_ = 0;
};

}  // namespace qel
