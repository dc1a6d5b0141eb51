#pragma once

// The client's colours: fixed pairs of 24-bit sRGB values, light then dark.
// A palette holds only whether the dark member applies; screens turn a pair
// into a colour with tone(light, dark). The roles below are the pairs
// several screens share. In QML the value type is `classicPalette`; the
// `ClassicTheme` singleton makes one (`ClassicTheme.palette(night)`).

#include "QELChatUI/Shell/ClassicThemeMode.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace qel {

struct ClassicTone {
    std::uint32_t light;
    std::uint32_t dark;
};

class ClassicPalette {
    Q_GADGET
    QML_VALUE_TYPE(classicPalette)
    Q_PROPERTY(bool night READ night CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor muted READ muted CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor page READ page CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor fill READ fill CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor outline READ outline CONSTANT)
    Q_PROPERTY(QColor pressed READ pressed CONSTANT)
    Q_PROPERTY(QColor bubble READ bubble CONSTANT)
    Q_PROPERTY(QColor bubbleTint READ bubbleTint CONSTANT)
    Q_PROPERTY(QColor patternTint READ patternTint CONSTANT)

public:
    // Main text and icons.
    static constexpr ClassicTone Ink{0x152439, 0xE9EEF7};
    // Accent colour, accented text and strokes.
    static constexpr ClassicTone Accent{0x005E78, 0x87E6F5};
    // Secondary text.
    static constexpr ClassicTone Muted{0x43566B, 0xCAD7E7};
    // Error text.
    static constexpr ClassicTone Danger{0xA1263A, 0xFF8A8A};
    // Warning text; warning backgrounds at reduced opacity.
    static constexpr ClassicTone Warning{0x784400, 0xFFD18E};
    // Full-screen backgrounds.
    static constexpr ClassicTone Page{0xF8FAFC, 0x0B1421};
    // Panels, cards, the search field and the composer.
    static constexpr ClassicTone Surface{0xFFFFFF, 0x142032};
    // Chips, small tool buttons and other controls.
    static constexpr ClassicTone Fill{0xE3EBF2, 0x22334A};
    // Strokes and borders.
    static constexpr ClassicTone Border{0xB6C6D5, 0x293A51};
    // The outline of a control that only its outline marks out (a text
    // field, a switch's off track): at 3:1 against the page, the panels
    // and the cards.
    static constexpr ClassicTone Outline{0x687C92, 0x6A7F9B};
    // Pressed and selected controls.
    static constexpr ClassicTone Pressed{0xB7D9EF, 0x315770};
    // Message bubble background.
    static constexpr ClassicTone Bubble{0xFCFDFF, 0x0F2238};
    // Tints of bubbles and of the conversation background.
    static constexpr ClassicTone BubbleTint{0xE6EDF4, 0x1C4672};
    // Tint of the patterned backgrounds.
    static constexpr ClassicTone PatternTint{0xD3DFE9, 0x2C5F93};

    ClassicPalette() = default;
    explicit ClassicPalette(bool night) : night_(night) {}

    bool night() const { return night_; }

    // The dark value when night, else the light one, as an opaque sRGB
    // colour: red bits 16-23, green 8-15, blue 0-7 (higher bits ignored).
    Q_INVOKABLE QColor tone(quint32 light, quint32 dark) const;
    // A colour given as text (a name colour of a group's author) made
    // readable as text in this look: in the light look it is darkened, its
    // hue kept, until it reads at 4.5:1 on every light surface (the page,
    // cards, the controls' fill);
    // in the dark look it is left as it is (the given colours are light).
    Q_INVOKABLE QColor legible(const QColor& colour) const;
    // The same colour made readable as text on `ground`, the colour it is
    // drawn on (a tinted card rather than the page): left as it is when it
    // reads at 4.5:1 there, else its lightness moved away from the
    // ground's, its hue kept, until it does (darker on a light ground,
    // lighter on a dark one).
    Q_INVOKABLE QColor legibleOn(const QColor& colour, const QColor& ground) const;
    QColor tone(ClassicTone pair) const { return tone(pair.light, pair.dark); }
    static QColor rgb(std::uint32_t value);

    QColor ink() const { return tone(Ink); }
    QColor accent() const { return tone(Accent); }
    QColor muted() const { return tone(Muted); }
    QColor danger() const { return tone(Danger); }
    QColor warning() const { return tone(Warning); }
    QColor page() const { return tone(Page); }
    QColor surface() const { return tone(Surface); }
    QColor fill() const { return tone(Fill); }
    QColor border() const { return tone(Border); }
    QColor outline() const { return tone(Outline); }
    QColor pressed() const { return tone(Pressed); }
    QColor bubble() const { return tone(Bubble); }
    QColor bubbleTint() const { return tone(BubbleTint); }
    QColor patternTint() const { return tone(PatternTint); }

    friend bool operator==(const ClassicPalette& a, const ClassicPalette& b) { return a.night_ == b.night_; }
    friend bool operator!=(const ClassicPalette& a, const ClassicPalette& b) { return !(a == b); }

private:
    bool night_ = false;
};

// Makes palettes from QML, where a value type cannot be constructed, and
// resolves the scheme of a mode at an hour of the theme clock.
class ClassicTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qel::ClassicPalette day READ day CONSTANT)
    Q_PROPERTY(qel::ClassicPalette night READ night CONSTANT)

public:
    using QObject::QObject;

    Q_INVOKABLE qel::ClassicPalette palette(bool night) const { return ClassicPalette(night); }
    // Whether `mode` (a ClassicThemeMode value) is dark at `hour`.
    Q_INVOKABLE bool isDark(int mode, int hour) const {
        const bool known = mode == ClassicThemeMode::Light || mode == ClassicThemeMode::Dark;
        return ClassicThemeMode::isDark(known ? static_cast<ClassicThemeMode::Value>(mode) : ClassicThemeMode::Automatic,
                                        hour);
    }
    Q_INVOKABLE qel::ClassicPalette paletteFor(int mode, int hour) const { return ClassicPalette(isDark(mode, hour)); }
    ClassicPalette day() const { return ClassicPalette(false); }
    ClassicPalette night() const { return ClassicPalette(true); }
};

}  // namespace qel
