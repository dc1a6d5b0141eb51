#include "QELChatUI/ScreenAwake/ScreenSaverAwake.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace qel {

namespace {

// What the session shows as the holder and its reason.
const QString holderName = QStringLiteral("QEL");
const QString holdReason = QStringLiteral("QEL не даёт экрану погаснуть");

}  // namespace

ScreenSaverAwake::ScreenSaverAwake() : ScreenSaverAwake(QDBusConnection::sessionBus()) {}

ScreenSaverAwake::ScreenSaverAwake(QDBusConnection connection)
    : connection_(std::move(connection)), state_(connection_.isConnected() ? State::released : State::unavailable) {}

ScreenSaverAwake::~ScreenSaverAwake() {
    stateChanged = nullptr;
    if (cookie_) uninhibit(connection_, *cookie_);
    // An Inhibit still unanswered outlives this object: its watcher is let
    // go, and gives the cookie back as soon as it arrives, so the screen
    // saver is never left held by a hold nobody owns.
    if (pending_) {
        QDBusPendingCallWatcher* watcher = pending_;
        watcher->disconnect(this);
        watcher->setParent(nullptr);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [connection = connection_](QDBusPendingCallWatcher* done) {
                             done->deleteLater();
                             const QDBusPendingReply<uint> reply = *done;
                             if (!reply.isError()) uninhibit(connection, reply.value());
                         });
    }
}

void ScreenSaverAwake::setState(State state) {
    if (state == state_) return;
    state_ = state;
    if (stateChanged) stateChanged();
}

void ScreenSaverAwake::apply(bool on) {
    if (state_ == State::unavailable) return;
    wanted_ = on;
    if (on) {
        if (!cookie_ && !asking_) inhibit();
        return;
    }
    if (cookie_) {
        uninhibit(connection_, *cookie_);
        cookie_.reset();
        setState(State::released);
    }
    // An Inhibit still unanswered is given back when its cookie arrives.
}

void ScreenSaverAwake::inhibit() {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Inhibit"));
    call << holderName << holdReason;
    asking_ = true;
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    pending_ = watcher;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        pending_ = nullptr;
        asking_ = false;
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isError()) {
            setState(State::failed);
            // A hold still wanted is not asked for again: a screen saver that
            // refused once would refuse every time.
            return;
        }
        const std::uint32_t cookie = reply.value();
        if (!wanted_) {
            uninhibit(connection_, cookie);
            setState(State::released);
            return;
        }
        cookie_ = cookie;
        setState(State::holding);
    });
}

void ScreenSaverAwake::uninhibit(QDBusConnection connection, std::uint32_t cookie) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("UnInhibit"));
    call << static_cast<uint>(cookie);
    call.setAutoStartService(false);
    connection.send(call);
}

}  // namespace qel
