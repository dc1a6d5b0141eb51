#include "QELChatUI/Shell/ClassicPalette.h"

#include <algorithm>
#include <cmath>

namespace qel {

QColor ClassicPalette::tone(quint32 light, quint32 dark) const {
    return rgb(night_ ? dark : light);
}

namespace {

double paletteLuminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

QColor ClassicPalette::legible(const QColor& colour) const {
    if (night_ || !colour.isValid()) return colour;
    // 4.5:1 on the darkest light surface the text sits on (the controls'
    // fill; the page and white are lighter): (Lf + 0.05) / (L + 0.05) >= 4.5.
    const double darkest = (paletteLuminance(rgb(Fill.light)) + 0.05) / 4.5 - 0.05;
    QColor out = colour.toHsl();
    for (int lightness = out.lightness(); paletteLuminance(out) > darkest - 1e-4 && lightness > 0; --lightness) {
        out.setHsl(out.hslHue(), out.hslSaturation(), lightness - 1);
    }
    return out.toRgb();
}

QColor ClassicPalette::legibleOn(const QColor& colour, const QColor& ground) const {
    if (!colour.isValid() || !ground.isValid()) return colour;
    // A little above 4.5:1, so that rounding a channel cannot bring it under.
    constexpr double goal = 4.6;
    const double floor = paletteLuminance(ground.toRgb()) + 0.05;
    const auto reads = [floor](const QColor& c) {
        const double l = paletteLuminance(c) + 0.05;
        return std::max(l, floor) / std::min(l, floor) >= goal;
    };
    if (reads(colour.toRgb())) return colour;
    // Towards black on a ground that black reads better on, else towards white.
    const bool darken = floor / 0.05 >= 1.05 / floor;
    QColor out = colour.toHsl();
    const int hue = out.hslHue();
    const int saturation = out.hslSaturation();
    for (int lightness = out.lightness(); !reads(out.toRgb());) {
        lightness += darken ? -1 : 1;
        if (lightness < 0 || lightness > 255) break;
        out.setHsl(hue, saturation, lightness);
    }
    return out.toRgb();
}

QColor ClassicPalette::rgb(std::uint32_t value) {
    return QColor::fromRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                           static_cast<int>(value & 0xFF));
}

}  // namespace qel
