#pragma once

// The fixed texts of the speech screens: the dictation strip, the read-aloud
// strip, its voice menu and settings row, and the voice-note text row.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicSpeechLabels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The text named `key` ("speakTitle", "showText", "cancel" …); empty for a name it does not know.
    Q_INVOKABLE static QString label(const QString& key);
};

}  // namespace qel
