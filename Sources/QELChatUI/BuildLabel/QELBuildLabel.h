#pragma once

// The build label: "QEL ", the product version, "_", the client code, "_"
// and the short build number, for example "QEL 0.1.1.0_0003_57". The build
// number is the build setting QEL_BUILD_NUMBER that the account layer keeps
// (QELBuild::current); "?" stands for a missing or empty one. In QML the
// label is the singleton's `current`.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

namespace qel {

class QELBuildLabel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString current READ currentText CONSTANT)

public:
    using QObject::QObject;

    static std::string product();
    static std::string client();
    // The label of this build.
    static std::string current();
    static std::string text(const std::optional<std::string>& build);
    // "?" for no build or an empty one; "57" for "57.1" (exactly two
    // segments, the second "1"); any other build unchanged.
    static std::string shortBuild(const std::optional<std::string>& build);

    QString currentText() const { return QString::fromStdString(current()); }
};

}  // namespace qel
