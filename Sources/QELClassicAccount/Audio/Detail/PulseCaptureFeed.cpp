/*
 * Turns the byte chunks of the capture stream into 16-bit samples: chunk() passes data on to
 * feed() and counts holes as lost, and both share the one byte that an odd length leaves over.
 */
#include "QELClassicAccount/Audio/Detail/PulseCaptureFeed.h"

#include "QELWire/Secret.h"

#include <array>
#include <span>

namespace qel::detail {

void PulseCaptureFeed::chunk(const void* data, std::size_t count) {
    if (count == 0) return;
    if (data != nullptr) return feed(static_cast<const std::uint8_t*>(data), count);
    // The samples the hole covers, the one half kept before it included.
    const std::size_t bytes = count + (carry_ ? 1 : 0);
    carry_.reset();
    // Rounds up, so a half sample counts whole: a 4-byte hole after a kept byte is 5 bytes, thus 3
    // samples.
    capture_.countLost((bytes + 1) / 2);
}

void PulseCaptureFeed::feed(const std::uint8_t* bytes, std::size_t count) {
    std::array<std::int16_t, 512> samples{};
    std::size_t filled = 0;
    auto flush = [&] {
        capture_.putWaiting(std::span<const std::int16_t>(samples.data(), filled));
        filled = 0;
    };
    std::size_t i = 0;
    if (carry_ && count > 0) {
        samples[filled++] = static_cast<std::int16_t>(static_cast<std::uint16_t>(*carry_ | (bytes[0] << 8)));
        carry_.reset();
        i = 1;
    }
    for (; i + 1 < count; i += 2) {
        samples[filled++] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
        if (filled == samples.size()) flush();
    }
    if (i < count) carry_ = bytes[i];
    flush();
    // Wipes the microphone audio left on the stack.
    qel_crypto_cleanse(samples.data(), sizeof(samples));
}

}  // namespace qel::detail
