#pragma once

// The editor screen's fixed rules, reached from QML through the singleton
// ChatPhotoEditorRules: the section tabs' symbols, the chip texts of the crop
// presets and the filters, the slider titles, and how a slider position
// becomes a level. The screen itself keeps no state: everything it shows is
// read from the draft.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ChatPhotoEditorRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Texts in chip order; the raw values of the presets, filters and levels.
    Q_PROPERTY(QStringList aspects READ aspects CONSTANT)
    Q_PROPERTY(QStringList filters READ filters CONSTANT)
    Q_PROPERTY(QStringList levels READ levels CONSTANT)
    // The number of section tabs.
    Q_PROPERTY(int sectionCount READ sections CONSTANT)

public:
    // The four tabs, in order crop, colour, label, ink.
    static constexpr int sectionCount = 4;

    explicit ChatPhotoEditorRules(QObject* parent = nullptr) : QObject(parent) {}

    static QStringList aspects();
    static QStringList filters();
    static QStringList levels();
    static int sections() { return sectionCount; }

    // The symbol name of tab `index` ("crop", "slider.horizontal.3",
    // "textformat", "scribble"); empty outside 0…3.
    Q_INVOKABLE static QString sectionSymbol(int index);
    // The tab's title (the section's raw value); empty outside 0…3.
    Q_INVOKABLE static QString sectionTitle(int index);
    // The icon drawn for a symbol name; empty for an unknown name.
    Q_INVOKABLE static QUrl symbolIcon(const QString& symbol);

    // A slider position as the level it sets: the nearest whole number,
    // halves away from zero (12.5 → 13, −12.5 → −13). Positions beyond the
    // slider's −100…100 give its end, a position that is not a number 0.
    Q_INVOKABLE static int levelValue(double position);
};

}  // namespace qel
