/*
 * Turns drag distances into a slider choice and computes the wave that shows it. move() stores the
 * drag, from which progress is derived, while release() and cancel() both go through recenter().
 * The wave's clock is separate: tick() supplies the time and time() derives seconds from it. The
 * colour and point functions are static and depend on their arguments alone.
 */
#include "QELChatUI/Calls/ClassicCallSliderRule.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace qel {

namespace {

// Per 8-bit channel: round(a + (b − a) × f).
std::uint32_t mixRGB(std::uint32_t a, std::uint32_t b, double f) {
    std::uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const double ca = (a >> shift) & 0xFF;
        const double cb = (b >> shift) & 0xFF;
        // For example, channel 135 mixed towards 255 at 0.6 gives 207.
        const auto c = static_cast<std::uint32_t>(std::clamp(std::lround(ca + (cb - ca) * f), 0L, 255L));
        out |= c << shift;
    }
    return out;
}

// Keeps the release at exactly 0.7 of the travel a choice despite rounding.
constexpr double slack = 1e-9;

}  // namespace

void ClassicCallSliderRule::setTrackWidth(double width) {
    if (width == width_) return;
    width_ = width;
    Q_EMIT changed();
}

double ClassicCallSliderRule::travel() const noexcept { return travelShare * width_; }

double ClassicCallSliderRule::progressOf(double translation) const noexcept {
    // A track 400 wide has a travel of 148, so a drag of 74 is 0.5. The floor of 1 avoids dividing
    // by zero before the width is set.
    const double p = translation / std::max(travel(), 1.0);
    if (!std::isfinite(p)) return 0;
    return std::clamp(p, -1.0, 1.0);
}

void ClassicCallSliderRule::setReduced(bool reduced) {
    if (reduced == reduced_) return;
    reduced_ = reduced;
    Q_EMIT returningChanged();
}

void ClassicCallSliderRule::setEpoch(double ms) {
    if (ms == epoch_) return;
    epoch_ = ms;
    // Moved along with the epoch, so time() reads 0 until a later tick.
    now_ = ms;
    Q_EMIT changed();
}

void ClassicCallSliderRule::setStill(bool still) {
    if (still == still_) return;
    still_ = still;
    Q_EMIT changed();
}

double ClassicCallSliderRule::time() const noexcept {
    if (still_) return 0;
    // An epoch of 1000 and a tick at 3500 give 1.5 s.
    return std::max((now_ - epoch_) / 1000 - 1, 0.0);
}

void ClassicCallSliderRule::tick(double nowMS) {
    // Recorded even while still, so the wave picks up at the latest tick when released.
    now_ = nowMS;
    if (!still_) Q_EMIT changed();
}

void ClassicCallSliderRule::move(double translation) {
    // The finger takes the photon: it follows at once.
    if (std::exchange(returning_, false)) Q_EMIT returningChanged();
    tracking_ = true;
    dragging_ = translation;
    Q_EMIT changed();
}

void ClassicCallSliderRule::recenter() {
    tracking_ = false;
    // Said before the photon moves, so that the way back is eased.
    const bool returning = !reduced_ && dragging_ != 0;
    if (std::exchange(returning_, returning) != returning) Q_EMIT returningChanged();
    dragging_ = 0;
    Q_EMIT changed();
}

void ClassicCallSliderRule::release(double translation) {
    const double p = progressOf(translation);
    // Recentres before reporting, so the handlers of either signal see the slider already at rest.
    recenter();
    if (p >= choice - slack) {
        Q_EMIT accepted();
    } else if (p <= -choice + slack) {
        Q_EMIT declined();
    }
}

void ClassicCallSliderRule::cancel() { recenter(); }

QColor ClassicCallSliderRule::photonColor(double position, bool light, double mix) {
    const std::uint32_t neutral = light ? 0x005E78 : 0x87E6F5;
    const std::uint32_t red = light ? 0xA1263A : 0xFF8A8A;
    const std::uint32_t green = light ? 0x11643D : 0x3DDC84;
    // Runs from −1 at the left end to 1 at the right; the middle is neutral and each end is 60%
    // red or green.
    const double side = 2 * position - 1;
    const std::uint32_t base = mixRGB(neutral, side < 0 ? red : green, std::abs(side) * 0.6);
    const std::uint32_t lean = mixRGB(neutral, mix < 0 ? red : green, std::abs(mix));
    // The lean counts twice, in its own colour and in this weight, so small drags tint little: at
    // 0.5 the weight is 0.375.
    return QColor::fromRgb(mixRGB(base, lean, 0.75 * std::abs(mix)));
}

QVariantList ClassicCallSliderRule::wavePoints(double width, double height, double p, double t, bool second) {
    constexpr double pi = std::numbers::pi;
    const double m = 0.26 * width + 10;
    const double phi = std::fmod(3.2 * t, 2 * pi);
    QVariantList points;
    points.append(QPointF(m, height / 2));
    double theta = 0;
    for (int i = 1; i <= 64; ++i) {
        const double s = i / 64.0;
        const double x = m + (width - 2 * m) * s;
        // Grows towards the end being dragged to, making the wave taller and tighter there; at p =
        // 0 it is 0 throughout.
        const double n = std::abs(p) * (p >= 0 ? s : 1 - s);
        // The phase is summed step by step because the frequency varies along the line. At p = 0
        // the 64 steps make two full periods.
        theta += (2 + 2.5 * n) * 2 * pi / 64;
        // The sine envelope pins both ends to the middle height; the max keeps rounding from
        // giving sqrt a negative.
        const double a = std::sqrt(std::max(std::sin(pi * s), 0.0)) * (0.08 + 0.19 * n) * height;
        const double y = second ? height / 2 - 0.6 * a * std::sin(theta - 1.3 * phi + 2.1)
                                : height / 2 - a * std::sin(theta - phi);
        points.append(QPointF(x, y));
    }
    return points;
}

}  // namespace qel
