#pragma once

// How a ClassicTool looks: the icon on a rounded square in the control
// fill, or, filled, dark brown on amber in both schemes; half opacity when
// disabled. Icons are named like the symbols the callers ask for
// ("gearshape", "chevron.left") and live in Icons/Tool.

#include "QELChatUI/Shell/ClassicPalette.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicToolRule : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    static constexpr double side = 44;
    static constexpr double radius = 10;
    static constexpr double iconSize = 20;
    static constexpr std::uint32_t filledIcon = 0x221503;
    static constexpr std::uint32_t filledBackground = 0xFFB454;

    Q_INVOKABLE QColor iconColor(bool filled, const qel::ClassicPalette& colors) const;
    Q_INVOKABLE QColor background(bool filled, const qel::ClassicPalette& colors) const;
    Q_INVOKABLE double opacity(bool enabled) const { return enabled ? 1.0 : 0.5; }
    // The icon's resource; empty for a name that is not a plain icon name.
    Q_INVOKABLE QUrl iconSource(const QString& name) const;
};

}  // namespace qel
