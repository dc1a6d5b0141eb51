#include "QELChatUI/Shell/ClassicPalette.h"

namespace qel {

QColor ClassicPalette::tone(quint32 light, quint32 dark) const {
    return rgb(night_ ? dark : light);
}

QColor ClassicPalette::rgb(std::uint32_t value) {
    return QColor::fromRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                           static_cast<int>(value & 0xFF));
}

}  // namespace qel
