#pragma once

// The fixed texts of the voice-note bubble, the recording panel and the
// notes' rows.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicNoteLabels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The text named `key` ("voiceNote", "series", "hide" …); empty for a name it does not know.
    Q_INVOKABLE static QString label(const QString& key);
};

}  // namespace qel
