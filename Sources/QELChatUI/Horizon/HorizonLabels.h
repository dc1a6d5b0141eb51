#pragma once

// The fixed texts of the My data screen and its sound sheet.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

class HorizonLabels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The text named `key` ("forget", "checkTitle", "previous" …); empty for a name it does not know.
    Q_INVOKABLE static QString label(const QString& key);
};

}  // namespace qel
