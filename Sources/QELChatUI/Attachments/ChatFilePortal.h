#pragma once

// The desktop's own file chooser, asked through the desktop portal on the
// session bus, and the folders the choosers start in.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <map>


namespace qel {

// One file pattern of a portal filter (kind 0 is a glob).
struct ChatPortalPattern {
    uint kind = 0;
    QString pattern;
    friend bool operator==(const ChatPortalPattern&, const ChatPortalPattern&) = default;
};

// A named filter of the portal's chooser.
struct ChatPortalFilter {
    QString name;
    QList<ChatPortalPattern> patterns;
    friend bool operator==(const ChatPortalFilter&, const ChatPortalFilter&) = default;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ChatPortalPattern& pattern);
const QDBusArgument& operator>>(const QDBusArgument& argument, ChatPortalPattern& pattern);
QDBusArgument& operator<<(QDBusArgument& argument, const ChatPortalFilter& filter);
const QDBusArgument& operator>>(const QDBusArgument& argument, ChatPortalFilter& filter);

// The file chooser of the desktop portal: one open-file call per request,
// answered by `picked`, `cancelled` or `failed` with the request's id. It is
// `available` once the portal has told its version on the bus; a portal
// that refuses a call is taken as absent from then on, and `refused` gives
// the request back to be shown by the app's own dialog.
class ChatFilePortal : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    // Where the choosers start: the user's pictures for photos (home where
    // there is no such folder), home for files.
    Q_PROPERTY(QUrl homeFolder READ homeFolder CONSTANT)
    Q_PROPERTY(QUrl picturesFolder READ picturesFolder CONSTANT)

public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.FileChooser";
    static constexpr const char* requestInterface = "org.freedesktop.portal.Request";

    // On the session bus.
    explicit ChatFilePortal(QObject* parent = nullptr);
    explicit ChatFilePortal(QDBusConnection connection, QObject* parent = nullptr);

    bool available() const { return available_; }
    static QUrl homeFolder();
    static QUrl picturesFolder();

    // Asks the portal for one file, starting in `folder`; `patterns` (globs)
    // under `filterName` limit the choice, none lets every file be picked.
    Q_INVOKABLE void openFile(const QString& request, const QString& title, const QUrl& folder,
                              const QString& filterName, const QStringList& patterns, QWindow* window);

Q_SIGNALS:
    void availableChanged();
    void picked(const QString& request, const QUrl& file);
    void cancelled(const QString& request);
    void failed(const QString& request);
    void refused(const QString& request);

private Q_SLOTS:
    void response(uint code, const QVariantMap& results, const QDBusMessage& message);

private:
    void probe();
    void setAvailable(bool available);
    bool follow(const QString& handle, const QString& request);
    void refuse(const QString& request);

    QDBusConnection connection_;
    bool available_ = false;
    int tokens_ = 0;
    // The open requests by the object path of their portal request.
    std::map<QString, QString> open_;
};

}  // namespace qel

Q_DECLARE_METATYPE(qel::ChatPortalPattern)
Q_DECLARE_METATYPE(qel::ChatPortalFilter)
