// Takes messages off a decrypted call line stream as the wire engine does.
// Every message taken is 1...394,240 bytes, and framing the messages again
// gives back exactly the bytes that were consumed.

#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireFraming.h"

#include "../QELWire/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qel::Bytes buffered(data, data + size);
    qel::Bytes again;
    try {
        while (auto message = qel::VoiceWireFraming::take(buffered)) {
            QEL_FUZZ_CHECK(!message->empty() && message->size() <= qel::VoiceWireFraming::maxMessage);
            const qel::Bytes frame = qel::VoiceWireFraming::frame(*message);
            again.insert(again.end(), frame.begin(), frame.end());
        }
    } catch (const qel::VoiceWireError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::VoiceWireError::Code::invalidFrame);
    }
    QEL_FUZZ_CHECK(again.size() + buffered.size() == size);
    QEL_FUZZ_CHECK(std::equal(again.begin(), again.end(), data));
    return 0;
}
