#include "QELChatUI/Shell/ClassicPalette.h"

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

QColor ClassicPalette::rgb(std::uint32_t value) {
    return QColor::fromRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                           static_cast<int>(value & 0xFF));
}

}  // namespace qel
