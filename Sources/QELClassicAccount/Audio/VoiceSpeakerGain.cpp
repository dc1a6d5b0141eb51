/*
 * Doubles quiet samples and bends loud ones toward full scale, fading the effect through mix,
 * which carries over from one call to the next. A full fade takes 240 samples, 15 ms at 16 kHz.
 */
#include "QELClassicAccount/Audio/VoiceSpeakerGain.h"

#include <algorithm>
#include <cmath>

namespace qel {

void VoiceSpeakerGain::process(std::int16_t* samples, std::size_t count, bool boosted) noexcept {
    const float target = boosted ? 1.0f : 0.0f;
    if (!boosted && mix == 0.0f) return;
    constexpr float step = 1.0f / 240.0f;
    for (std::size_t i = 0; i < count; ++i) {
        if (mix < target) {
            mix = std::min(mix + step, target);
        } else if (mix > target) {
            mix = std::max(mix - step, target);
        }
        if (mix <= 0.0f) continue;
        const float x = static_cast<float>(samples[i]) / 32768.0f;
        const float a = 2.0f * std::fabs(x);
        float y;
        if (a <= 0.5f) {
            y = 2.0f * x;
        } else {
            // The curve meets the doubling at a = 0.5, where t is 1 and y is 0.5, and reaches 1 at
            // a = 2.
            const float t = 1.0f - std::min((a - 0.5f) / 1.5f, 1.0f);
            y = 1.0f - 0.5f * t * t * t;
            if (x < 0.0f) y = -y;
        }
        const float out = std::round((x + mix * (y - x)) * 32768.0f);
        samples[i] = static_cast<std::int16_t>(std::clamp(out, -32768.0f, 32767.0f));
    }
}

}  // namespace qel
