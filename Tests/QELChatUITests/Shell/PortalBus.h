#pragma once

// A session bus of the test's own (a dbus-daemon started for it and stopped
// at the end) and a stand-in desktop portal to put on it: the settings it
// holds, read as the real one answers (a variant in a variant), and an
// error for any other.

#include "PrivateBus.h"

#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <map>
#include <string>
#include <utility>

namespace qel::testing {

// The bus of the test's own.
using test::PrivateBus;

// The stand-in portal.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    std::map<std::pair<QString, QString>, QVariant> values;
    int reads = 0;

public Q_SLOTS:
    QDBusVariant Read(const QString& space, const QString& key) {
        ++reads;
        const auto found = values.find({space, key});
        if (found == values.end()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(found->second)));
    }

Q_SIGNALS:
    void SettingChanged(const QString& space, const QString& key, const QDBusVariant& value);
};

}  // namespace qel::testing
