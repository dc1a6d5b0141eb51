#pragma once

// The fixed texts of the photo editor and the still camera.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ChatPhotoLabels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The text named `key` ("done", "undo", "shoot" …); empty for a name it does not know.
    Q_INVOKABLE static QString label(const QString& key);
};

}  // namespace qel
