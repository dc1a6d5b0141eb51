#pragma once

// The fixed texts of the shared canvas screen.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicCanvasLabels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The text named `key` ("title", "back", "confirmKey" …); empty for a name it does not know.
    Q_INVOKABLE static QString label(const QString& key);
};

}  // namespace qel
