#pragma once

// Whether the device's protected data can be read now. The app's keychain
// items live in the Secret Service's default collection, so protected data
// is available unless that collection reports itself locked; its unlock is
// "protected data became available". With no session bus, no Secret Service
// or no default collection nothing is locked, and the account reports the
// keychain's own errors.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

namespace qel {

class ChatProtectedData : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Main thread.
    virtual bool available() = 0;

Q_SIGNALS:
    // Protected data became readable after being locked.
    void becameAvailable();
};

// The default collection of org.freedesktop.secrets on the session bus (or
// on the bus given).
class SecretServiceProtectedData final : public ChatProtectedData {
    Q_OBJECT

public:
    explicit SecretServiceProtectedData(QObject* parent = nullptr);
    explicit SecretServiceProtectedData(QDBusConnection bus, QObject* parent = nullptr);
    bool available() override;

private Q_SLOTS:
    void collectionChanged(const QDBusObjectPath& collection);

private:
    // The Locked property of the default collection: true, false, or
    // unknown (no service or no collection) as -1.
    int defaultLocked() const;
    void check();

    QDBusConnection bus_;
    bool lastAvailable_ = true;
};

}  // namespace qel
