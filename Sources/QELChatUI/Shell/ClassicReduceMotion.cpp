/*
 * Works out whether motion should be reduced, from a stored on/off setting and from what the
 * desktop reports over D-Bus. ClassicReduceMotion reads the setting once when it is made, then has
 * its desktop source watch for changes. That source subscribes to the portal's change signal and
 * asks for two settings; replies and signals both pass through reading(), which turns a raw value
 * into yes, no or nothing, and take(), which remembers it and calls back. A report leads to
 * changed() only when it alters the result of reduced().
 */
#include "QELChatUI/Shell/ClassicReduceMotion.h"

#include "QELChatUI/Shell/PortalDesktopMotion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSettings>

#include <utility>

namespace qel {

namespace {

const QString appearanceSpace = QStringLiteral("org.freedesktop.appearance");
const QString reducedKey = QStringLiteral("reduced-motion");
const QString interfaceSpace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// A signal's value needs one round here and a Read reply two. A value still wrapped after four
// rounds matches no type reading() accepts, so it counts as no answer.
QVariant unwrapped(QVariant value) {
    // The portal's Read answers a variant inside a variant.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

PortalDesktopMotion::PortalDesktopMotion() : PortalDesktopMotion(QDBusConnection::sessionBus()) {}

PortalDesktopMotion::PortalDesktopMotion(QDBusConnection connection) : connection_(std::move(connection)) {}

PortalDesktopMotion::~PortalDesktopMotion() { changed_ = nullptr; }

std::optional<bool> PortalDesktopMotion::reading(const QString& space, const QString& key, const QVariant& value) {
    const QVariant plain = unwrapped(value);
    if (space == appearanceSpace && key == reducedKey) {
        const int type = plain.metaType().id();
        // Both integer types are accepted; a value of another type says nothing, which is not the
        // same as saying no.
        if (type != QMetaType::UInt && type != QMetaType::Int) return std::nullopt;
        // Unknown values count as no preference.
        return plain.toUInt() == 1;
    }
    if (space == interfaceSpace && key == animationsKey) {
        if (plain.metaType().id() != QMetaType::Bool) return std::nullopt;
        // The sense is inverted: animations enabled means motion is not reduced.
        return !plain.toBool();
    }
    return std::nullopt;
}

void PortalDesktopMotion::watch(std::function<void(bool reduced)> changed) {
    changed_ = std::move(changed);
    // Without a session bus the callback is kept but never called.
    if (!connection_.isConnected()) return;
    // The bus finds the slot's argument types by name, and a type is known by
    // name only once registered: until something else has used QDBusVariant,
    // the connection would fail and every change of the desktop go unheard.
    qRegisterMetaType<QDBusVariant>();
    if (!connection_.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                             QStringLiteral("SettingChanged"), this,
                             SLOT(settingChanged(QString,QString,QDBusVariant)))) {
        qWarning("The desktop's reduced-motion changes cannot be followed; its setting is read once.");
    }
    // Reading after subscribing leaves no gap in which a change could be missed. The calls are
    // asynchronous, so the answers may come in either order.
    read(appearanceSpace, reducedKey);
    read(interfaceSpace, animationsKey);
}

void PortalDesktopMotion::read(const QString& space, const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), QStringLiteral("Read"));
    call << space << key;
    // The watcher is a child of this object, so a reply still pending when it is destroyed calls
    // nothing.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, space, key](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *done;
        // A portal without the key, or no portal: the desktop says nothing.
        if (reply.isError()) return;
        take(space, key, reading(space, key, QVariant::fromValue(reply.value())));
    });
}

void PortalDesktopMotion::settingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
    // The signal also reports settings of no interest here; reading() gives nothing for those.
    const std::optional<bool> said = reading(space, key, QVariant::fromValue(value));
    if (said) take(space, key, said);
}

void PortalDesktopMotion::take(const QString& space, const QString& key, std::optional<bool> value) {
    if (!value) return;
    if (space == appearanceSpace && key == reducedKey) portal_ = value;
    if (space == interfaceSpace && key == animationsKey) animations_ = value;
    // The portal's answer outranks the animations key, even when it is no: with reduced-motion 0
    // and enable-animations false, the callback gets false. If the animations reply comes first it
    // gets true, then false. Repeated values are passed on too.
    if (changed_) changed_(portal_.value_or(animations_.value_or(false)));
}

SettingsMotionSetting::SettingsMotionSetting() : settings_(std::make_unique<QSettings>()) {}

SettingsMotionSetting::SettingsMotionSetting(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}

SettingsMotionSetting::~SettingsMotionSetting() = default;

// " ON " gives true; an empty text, "1" or "true" gives nothing, the same as a setting that was
// never stored.
std::optional<bool> SettingsMotionSetting::parse(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("on")) return true;
    if (word == QLatin1String("off")) return false;
    return std::nullopt;
}

std::optional<bool> SettingsMotionSetting::read() const {
    const QVariant value = settings_->value(QLatin1String(ClassicReduceMotion::key));
    if (!value.isValid()) return std::nullopt;
    return parse(value.toString());
}

ClassicReduceMotion::ClassicReduceMotion(QObject* parent)
    : ClassicReduceMotion(std::make_shared<SettingsMotionSetting>(), std::make_unique<PortalDesktopMotion>(), parent) {}

ClassicReduceMotion::ClassicReduceMotion(std::shared_ptr<ClassicMotionSetting> setting,
                                         std::unique_ptr<ClassicDesktopMotion> desktop, QObject* parent)
    : QObject(parent), source_(std::move(desktop)) {
    // The setting is read before watching starts, so that desktopSaid() compares against a state
    // that already includes it. Either argument may be null.
    if (setting) setting_ = setting->read();
    if (source_) source_->watch([this](bool reduced) { desktopSaid(reduced); });
}

ClassicReduceMotion::~ClassicReduceMotion() = default;

void ClassicReduceMotion::desktopSaid(bool reduced) {
    const bool before = this->reduced();
    desktop_ = reduced;
    if (this->reduced() != before) Q_EMIT changed();
}

}  // namespace qel
