/*
 * Picks a tool's two colours from its filled flag and builds its icon's resource URL from a
 * checked name.
 */
#include "QELChatUI/Tool/ClassicToolRule.h"

namespace qel {

QColor ClassicToolRule::iconColor(bool filled, const ClassicPalette& colors) const {
    return filled ? ClassicPalette::rgb(filledIcon) : colors.ink();
}

QColor ClassicToolRule::background(bool filled, const ClassicPalette& colors) const {
    return filled ? ClassicPalette::rgb(filledBackground) : colors.fill();
}

QUrl ClassicToolRule::iconSource(const QString& name) const {
    if (name.isEmpty()) return {};
    // "chevron.left" passes; a slash, a capital or a hyphen gives an empty URL, so a name cannot
    // lead out of the folder.
    for (const QChar c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.';
        if (!plain) return {};
    }
    return QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Icons/Tool/") + name + QStringLiteral(".svg"));
}

}  // namespace qel
