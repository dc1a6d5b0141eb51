// Canvas packets from the relay: the input opened as a packet, then sealed
// as a plaintext and opened again. Properties: only the canvas's refusals,
// the cipher's and the strict reader's are thrown; what seals opens to the
// same sender, counter and object, and the object writes back to text that
// reads to the same object; a packet with one changed byte never opens.
#include "../QELWire/FuzzCheck.h"
#include "QELAccountHello/GreetingError.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELWire/Binary.h"

#include <cstddef>
#include <cstdint>
#include <optional>

using qel::Bytes;
using qel::ByteView;
namespace Wire = qel::CanvasWire;

namespace {

const Bytes secret(32, 0x42);
const Bytes rawSID(16, 0x17);
const Bytes sender(16, 0xA5);
const std::string own(32, '0');

std::optional<Wire::Opened> tryOpen(ByteView packet) {
    try {
        return Wire::open(qel::Secret(ByteView(secret)), rawSID, packet, own);
    } catch (const qel::CanvasError&) {
    } catch (const qel::CanvasCipherError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::CanvasCipherError::Code::authentication);
    } catch (const qel::GreetingError&) {
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    tryOpen(input);
    if (size > Wire::maxPlain) return 0;

    const std::uint64_t counter = size >= 8 ? (std::uint64_t{data[0] & 0x7Fu} << 56 | data[1]) : size;
    const qel::Secret key = Wire::key(secret, rawSID, "send|" + qel::Hex::encode(sender));
    const Bytes packet = Wire::seal(key, sender, counter, input);
    QEL_FUZZ_CHECK(packet.size() == size + Wire::minPacket);
    const std::optional<Wire::Opened> opened = tryOpen(packet);
    if (opened) {
        QEL_FUZZ_CHECK(opened->sender == qel::Hex::encode(sender));
        QEL_FUZZ_CHECK(opened->counter == counter);
        try {
            const std::string text = Wire::bytes(opened->message, Wire::maxPlain * 2);
            const qel::StrictJSONObject again = qel::StrictJSON::object(
                ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), Wire::depth);
            QEL_FUZZ_CHECK(again == opened->message);
        } catch (const qel::CanvasError& e) {
            // Only a number that is no canonical integer stops the writer.
            QEL_FUZZ_CHECK(e.code() == qel::CanvasError::Code::malformed);
        }
    }
    Bytes changed = packet;
    changed[size % changed.size()] ^= 0x20;
    QEL_FUZZ_CHECK(!tryOpen(changed));
    return 0;
}
