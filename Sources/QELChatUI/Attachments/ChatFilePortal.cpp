/*
 * Asks the desktop portal for a file over D-Bus and reports the outcome by signals. The
 * constructor probes for the portal, and openFile refuses requests until that answer has come.
 * Each request subscribes to the Response signal of its expected object path, then makes the call;
 * response() later matches the signal's path in open_ to find the request. A request may hold two
 * paths there, and they are dropped together when it is answered.
 */
#include "QELChatUI/Attachments/ChatFilePortal.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QWindow>

#include <utility>

namespace qel {

// The field order is the wire format: a number and a string, D-Bus signature (us). The reading
// operator must keep the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const ChatPortalPattern& pattern) {
    argument.beginStructure();
    argument << pattern.kind << pattern.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ChatPortalPattern& pattern) {
    argument.beginStructure();
    argument >> pattern.kind >> pattern.pattern;
    argument.endStructure();
    return argument;
}

// Nests the pattern structure in an array, giving the signature (sa(us)) that the portal expects
// of a filter.
QDBusArgument& operator<<(QDBusArgument& argument, const ChatPortalFilter& filter) {
    argument.beginStructure();
    argument << filter.name << filter.patterns;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ChatPortalFilter& filter) {
    argument.beginStructure();
    argument >> filter.name >> filter.patterns;
    argument.endStructure();
    return argument;
}

namespace {

// Must run before a filter is put into a call's options, because QtDBus marshals a custom type
// inside a QVariant only once it is registered. Repeated registration does no harm.
void registerTypes() {
    qDBusRegisterMetaType<ChatPortalPattern>();
    qDBusRegisterMetaType<QList<ChatPortalPattern>>();
    qDBusRegisterMetaType<ChatPortalFilter>();
    qDBusRegisterMetaType<QList<ChatPortalFilter>>();
}

// The window the portal's dialog belongs to, as the portal names windows:
// an X11 window by its id; other windows go unnamed.
QString windowName(QWindow* window) {
    // An empty name tells the portal that the dialog has no parent window. On X11 the id is
    // written in hexadecimal, so window 255 becomes "x11:ff".
    if (window == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return {};
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

// The object path the portal gives a request made with `token`: its
// sender part is the caller's unique name without the colon, dots as
// underscores.
QString requestPath(const QDBusConnection& connection, const QString& token) {
    // With the unique name ":1.42" and the token "qel1", the path ends in "/request/1_42/qel1".
    QString sender = connection.baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QString::fromLatin1(ChatFilePortal::path) + QStringLiteral("/request/") + sender + QLatin1Char('/') +
           token;
}

}  // namespace

ChatFilePortal::ChatFilePortal(QObject* parent) : ChatFilePortal(QDBusConnection::sessionBus(), parent) {}

ChatFilePortal::ChatFilePortal(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
    registerTypes();
    probe();
}

QUrl ChatFilePortal::homeFolder() { return QUrl::fromLocalFile(QDir::homePath()); }

QUrl ChatFilePortal::picturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty() || !QFileInfo(pictures).isDir()) return homeFolder();
    return QUrl::fromLocalFile(pictures);
}

void ChatFilePortal::probe() {
    // Without a bus, available_ keeps its initial false and openFile refuses each request.
    if (!connection_.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QString::fromLatin1(interface) << QStringLiteral("version");
    // The call is asynchronous, so a new object is not available yet; availableChanged tells when
    // it is. The watcher is a child of this object and goes with it.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *done;
        // No portal, or one without a file chooser: the app's own dialog.
        setAvailable(!reply.isError() && reply.value().variant().toUInt() >= 1);
    });
}

void ChatFilePortal::setAvailable(bool available) {
    if (available_ == available) return;
    available_ = available;
    Q_EMIT availableChanged();
}

// Subscribes to the answer on one object path and files the request under it. A path already
// followed is left as it is, so the slot is not connected twice.
bool ChatFilePortal::follow(const QString& handle, const QString& request) {
    if (open_.count(handle) != 0) return true;
    // The empty service name matches any sender, so the object path is what tells requests apart.
    if (!connection_.connect(QString(), handle, QString::fromLatin1(requestInterface), QStringLiteral("Response"), this,
                             SLOT(response(uint,QVariantMap,QDBusMessage)))) {
        return false;
    }
    // Stored only after the connection succeeded, so each key in open_ has a subscription to undo.
    open_[handle] = request;
    return true;
}

void ChatFilePortal::refuse(const QString& request) {
    // Availability drops first, so a handler of refused already sees the portal as absent.
    setAvailable(false);
    Q_EMIT refused(request);
}

void ChatFilePortal::openFile(const QString& request, const QString& title, const QUrl& folder,
                              const QString& filterName, const QStringList& patterns, QWindow* window) {
    if (!available_) {
        Q_EMIT refused(request);
        return;
    }
    // The counter rises before use: the first token is "qel1", the next "qel2".
    const QString token = QStringLiteral("qel%1").arg(++tokens_);
    // The answer is followed before the call: it may come before the reply.
    const QString expected = requestPath(connection_, token);
    if (!follow(expected, request)) {
        refuse(request);
        return;
    }
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    options.insert(QStringLiteral("multiple"), false);
    // For a folder that is not local the option is left out, and the portal picks where to start.
    if (folder.isLocalFile()) {
        // A path of bytes ending in a zero byte.
        QByteArray bytes = QFile::encodeName(folder.toLocalFile());
        // The option travels as a byte array, which carries no terminator of its own, so the zero
        // is added explicitly.
        bytes.append('\0');
        options.insert(QStringLiteral("current_folder"), bytes);
    }
    if (!patterns.isEmpty()) {
        ChatPortalFilter filter{filterName, {}};
        // The patterns share one filter: "*.png" and "*.jpg" become two entries under filterName,
        // and a file matching either is shown.
        for (const QString& pattern : patterns) filter.patterns.append({0, pattern});
        options.insert(QStringLiteral("filters"), QVariant::fromValue(QList<ChatPortalFilter>{filter}));
        // The preselected filter equals the one in the list, as the portal requires when both
        // options are given.
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filter));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), QStringLiteral("OpenFile"));
    call << windowName(window) << title << options;
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, expected, request](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *done;
                if (reply.isError()) {
                    // erase returns zero when response() has already answered the request, and a
                    // late error is then ignored instead of reporting a second outcome.
                    if (open_.erase(expected) != 0) {
                        connection_.disconnect(QString(), expected, QString::fromLatin1(requestInterface),
                                               QStringLiteral("Response"), this,
                                               SLOT(response(uint,QVariantMap,QDBusMessage)));
                        refuse(request);
                    }
                    return;
                }
                // An older portal names the request otherwise.
                const QString handle = reply.value().path();
                // The expected path still being in open_ means no answer has come yet. The
                // returned path is then followed as well, leaving two keys for one request.
                if (handle != expected && open_.count(expected) != 0 && !follow(handle, request)) refuse(request);
            });
}

void ChatFilePortal::response(uint code, const QVariantMap& results, const QDBusMessage& message) {
    const auto found = open_.find(message.path());
    // A signal for a path no longer in open_ belongs to a request already answered.
    if (found == open_.end()) return;
    // Copied, because the loop below erases the entry that found points to.
    const QString request = found->second;
    // The request is answered once, whichever of its paths answered.
    for (auto it = open_.begin(); it != open_.end();) {
        if (it->second == request) {
            connection_.disconnect(QString(), it->first, QString::fromLatin1(requestInterface),
                                   QStringLiteral("Response"), this, SLOT(response(uint,QVariantMap,QDBusMessage)));
            // erase returns the next entry, which keeps the iteration valid while entries are
            // removed.
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
    // 0: chosen; 1: the user cancelled; anything else: the chooser ended
    // some other way, which is a failure to tell, not a cancel.
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    // Success without a file falls through to the next branch and counts as cancelled. Only the
    // first address is taken, matching the "multiple" option set to false.
    if (code == 0 && !uris.isEmpty()) {
        Q_EMIT picked(request, QUrl(uris.first()));
    } else if (code == 0 || code == 1) {
        Q_EMIT cancelled(request);
    } else {
        Q_EMIT failed(request);
    }
}

}  // namespace qel
