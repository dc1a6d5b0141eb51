// Sorts a datagram from the call relay. Camera and screen chunks are
// 43/44...1,200 bytes opening with "QE" 0x01 and their kind; audio-family
// packets are exactly 34 or 674 bytes and never open with "QE"; what is
// refused is empty or of no known form.

#include "QELClassicAccount/Calls/UDP/ClassicVoiceUDP.h"

#include "../QELWire/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView datagram(data, size);
    const bool qe = size >= 2 && data[0] == 'Q' && data[1] == 'E';
    switch (qel::sortVoiceDatagram(datagram)) {
        case qel::VoiceUDPKind::camera:
            QEL_FUZZ_CHECK(qel::ClassicVoiceUDP::isCameraDatagram(datagram));
            QEL_FUZZ_CHECK(size >= 43 && size <= 1200 && qe && data[2] == 0x01 && data[3] == 0x03);
            break;
        case qel::VoiceUDPKind::screen:
            QEL_FUZZ_CHECK(qel::ClassicVoiceUDP::isScreenDatagram(datagram));
            QEL_FUZZ_CHECK(size >= 44 && size <= 1200 && qe && data[2] == 0x01 && data[3] == 0x01);
            break;
        case qel::VoiceUDPKind::audio:
            QEL_FUZZ_CHECK(!qe && (size == 34 || size == 674));
            break;
        case qel::VoiceUDPKind::refused:
            QEL_FUZZ_CHECK(size == 0 || (!qe && size != 34 && size != 674));
            break;
        case qel::VoiceUDPKind::dropped:
            QEL_FUZZ_CHECK(qe && !qel::ClassicVoiceUDP::isCameraDatagram(datagram) &&
                           !qel::ClassicVoiceUDP::isScreenDatagram(datagram));
            break;
    }
    return 0;
}
