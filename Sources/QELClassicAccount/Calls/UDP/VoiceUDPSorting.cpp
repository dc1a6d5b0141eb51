/*
 * Sorts relay datagrams by size and first four bytes alone; their contents are not checked
 * further.
 */
#include "QELClassicAccount/Calls/UDP/ClassicVoiceUDP.h"

namespace qel {

namespace {

constexpr std::size_t largestChunk = 1200;

bool opensWith(ByteView bytes, std::uint8_t kind) {
    return bytes.size() >= 4 && bytes[0] == 'Q' && bytes[1] == 'E' && bytes[2] == 0x01 && bytes[3] == kind;
}

}  // namespace

bool ClassicVoiceUDP::isCameraDatagram(ByteView bytes) {
    return bytes.size() >= 43 && bytes.size() <= largestChunk && opensWith(bytes, 0x03);
}

bool ClassicVoiceUDP::isScreenDatagram(ByteView bytes) {
    return bytes.size() >= 44 && bytes.size() <= largestChunk && opensWith(bytes, 0x01);
}

// The order of the tests matters: a datagram starting with QE is never audio, even at 34 or 674
// bytes. Twenty bytes starting with QE are dropped, while twenty other bytes are refused.
VoiceUDPKind sortVoiceDatagram(ByteView datagram) {
    if (datagram.empty()) return VoiceUDPKind::refused;
    const bool video = datagram.size() >= 2 && datagram[0] == 'Q' && datagram[1] == 'E';
    if (!video && datagram.size() != 34 && datagram.size() != 674) return VoiceUDPKind::refused;
    if (ClassicVoiceUDP::isCameraDatagram(datagram)) return VoiceUDPKind::camera;
    if (ClassicVoiceUDP::isScreenDatagram(datagram)) return VoiceUDPKind::screen;
    if (!video) return VoiceUDPKind::audio;
    return VoiceUDPKind::dropped;
}

}  // namespace qel
