// The decrypted LAN stream cut into units under any split of its bytes:
// the first byte picks the piece size; fed piece by piece, the units that
// come out are the same as from the whole stream at once, each 1...394,240
// bytes, and a bad length is invalidFrame and nothing else.
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELClassicAccount/Lan/LanFrames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

struct Outcome {
    std::vector<qel::Bytes> units;
    bool refused = false;
};

Outcome cut(const std::uint8_t* data, std::size_t size, std::size_t piece) {
    Outcome out;
    qel::Bytes buffered;
    std::size_t consumed = 0;
    try {
        for (std::size_t at = 0; at < size; at += piece) {
            const std::size_t length = std::min(piece, size - at);
            buffered.insert(buffered.end(), data + at, data + at + length);
            while (auto unit = qel::LanFrames::unit(buffered, consumed)) {
                if (unit->empty() || unit->size() > 394240) std::abort();
                out.units.push_back(std::move(*unit));
            }
        }
    } catch (const qel::VoiceWireError& e) {
        if (e.code() != qel::VoiceWireError::Code::invalidFrame) std::abort();
        out.refused = true;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const Outcome split = cut(data + 1, size - 1, piece);
    const Outcome whole = cut(data + 1, size - 1, size);
    if (split.refused != whole.refused) std::abort();
    if (!split.refused && split.units != whole.units) std::abort();
    return 0;
}
