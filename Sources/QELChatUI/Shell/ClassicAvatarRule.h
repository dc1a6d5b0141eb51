#pragma once

// The letter avatar made from a name: the first letter or digit of the name,
// upper-cased ("?" when it has none), white on one of eight swatches chosen
// by the CRC-32 of the case-folded name. QML draws it (ClassicAvatar.qml)
// through the ClassicAvatarRule singleton.

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>

namespace qel {

class ClassicAvatarRule : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl developerPicture READ developerPicture CONSTANT)

public:
    // The swatches, indexed 0...7, the same in light and dark.
    static constexpr std::array<std::uint32_t, 8> swatches{0x2674A7, 0x117761, 0x8E44AD, 0xB7372B,
                                                           0x916010, 0x2874A6, 0x11745F, 0x984000};

    using QObject::QObject;

    // The first grapheme of `name` that starts with a letter or a number,
    // upper-cased; "?" when there is none.
    Q_INVOKABLE static QString initial(const QString& name);
    // The swatch index: CRC-32 of the case-folded name's UTF-8 bytes, mod 8.
    Q_INVOKABLE static int swatch(const QString& name);
    Q_INVOKABLE static QColor swatchColor(const QString& name);
    // CRC-32 (reflected polynomial EDB88320, as zlib computes it) of the
    // case-folded name; 0 for an empty name.
    static std::uint32_t checksum(const QString& name);
    // The case-insensitive fold of a name (nothing else is folded).
    static QString folded(const QString& name);

    // The developer contact's picture, when the app ships one; empty
    // otherwise (the letter avatar is drawn instead).
    static QUrl developerPicture();
};

}  // namespace qel
