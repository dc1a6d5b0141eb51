/*
 * Settles the text scale from two places: a number kept in the application's settings, and the
 * desktop portal's factor, which arrives later over the session bus. The portal side subscribes to
 * SettingChanged and sends one asynchronous Read; both results pass the same check of namespace,
 * key, type and range before they reach the callback given to watch. ClassicTextSize lets the
 * stored number win over whatever the desktop reports, and emits changed only when the resulting
 * scale differs.
 */
#include "QELChatUI/Shell/ClassicTextSize.h"

#include "QELChatUI/Shell/PortalDesktopTextScale.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSettings>

#include <cmath>
#include <utility>

namespace qel {

namespace {

// What the app accepts as a scale, its own or the desktop's: smaller or
// larger is a mistake, not a wish.
constexpr double smallestScale = 0.5;
constexpr double largestScale = 5;

// Both ends count: 0.5 and 5 pass, while 0.49, 5.01, infinity and NaN do not.
bool acceptable(double scale) { return std::isfinite(scale) && scale >= smallestScale && scale <= largestScale; }

QVariant unwrapped(QVariant value) {
    // The portal's Read answers a variant inside a variant.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        // At most four layers come off; a value wrapped deeper stays a QDBusVariant and then fails
        // the type check in reading.
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

PortalDesktopTextScale::PortalDesktopTextScale() : PortalDesktopTextScale(QDBusConnection::sessionBus()) {}

PortalDesktopTextScale::PortalDesktopTextScale(QDBusConnection connection) : connection_(std::move(connection)) {}

PortalDesktopTextScale::~PortalDesktopTextScale() { changed_ = nullptr; }

std::optional<double> PortalDesktopTextScale::reading(const QString& space, const QString& key, const QVariant& value) {
    if (space != QLatin1String(scaleSpace) || key != QLatin1String(scaleKey)) return std::nullopt;
    const QVariant plain = unwrapped(value);
    // Only a real double counts: an integer 1 or the text "1.5" is refused, although QVariant
    // could convert either.
    if (plain.metaType().id() != QMetaType::Double) return std::nullopt;
    const double scale = plain.toDouble();
    if (!acceptable(scale)) return std::nullopt;
    return scale;
}

void PortalDesktopTextScale::watch(std::function<void(double scale)> changed) {
    changed_ = std::move(changed);
    // Without a session bus the callback is stored but not called, so ClassicTextSize keeps its
    // desktop factor of 1.
    if (!connection_.isConnected()) return;
    // The bus finds the slot's argument types by name, and a type is known by
    // name only once registered: until something else has used QDBusVariant,
    // the connection would fail and every change of the desktop go unheard.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing comes before the Read, so a change made while the answer is on its way is still
    // heard.
    if (!connection_.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                             QStringLiteral("SettingChanged"), this,
                             SLOT(settingChanged(QString,QString,QDBusVariant)))) {
        qWarning("The desktop's text scaling changes cannot be followed; its setting is read once.");
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), QStringLiteral("Read"));
    call << QString::fromLatin1(scaleSpace) << QString::fromLatin1(scaleKey);
    // The watcher is a child of this object, so destroying this object also drops an answer that
    // has not come yet.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *done;
        // A portal without the key, or no portal: the desktop says nothing.
        if (reply.isError()) return;
        // The value is wrapped as a QDBusVariant again so that the answer and the signal share one
        // reader; unwrapped removes every layer up to its limit.
        take(reading(QString::fromLatin1(scaleSpace), QString::fromLatin1(scaleKey), QVariant::fromValue(reply.value())));
    });
}

void PortalDesktopTextScale::settingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
    take(reading(space, key, QVariant::fromValue(value)));
}

void PortalDesktopTextScale::take(std::optional<double> scale) {
    // A refused reading leaves the last reported scale standing; it does not reset it to 1.
    if (scale && changed_) changed_(*scale);
}

SettingsTextScaleSetting::SettingsTextScaleSetting() : settings_(std::make_unique<QSettings>()) {}

SettingsTextScaleSetting::SettingsTextScaleSetting(std::unique_ptr<QSettings> settings)
    : settings_(std::move(settings)) {}

SettingsTextScaleSetting::~SettingsTextScaleSetting() = default;

std::optional<double> SettingsTextScaleSetting::parse(const QString& text) {
    bool ok = false;
    const double scale = text.trimmed().toDouble(&ok);
    if (!ok || !acceptable(scale)) return std::nullopt;
    return scale;
}

std::optional<double> SettingsTextScaleSetting::read() const {
    const QVariant value = settings_->value(QLatin1String(ClassicTextSize::key));
    if (!value.isValid()) return std::nullopt;
    return parse(value.toString());
}

ClassicTextSize::ClassicTextSize(QObject* parent)
    : ClassicTextSize(std::make_shared<SettingsTextScaleSetting>(), std::make_unique<PortalDesktopTextScale>(), parent) {}

ClassicTextSize::ClassicTextSize(std::shared_ptr<ClassicTextScaleSetting> setting,
                                 std::unique_ptr<ClassicDesktopTextScale> desktop, QObject* parent)
    : QObject(parent), source_(std::move(desktop)) {
    // The stored number is read once, here; one written later takes effect only in a new
    // ClassicTextSize.
    if (setting) setting_ = setting->read();
    // The callback holds a bare this, which relies on source_ being owned here and making no call
    // after its own destruction.
    if (source_) source_->watch([this](double scale) { desktopSaid(scale); });
}

ClassicTextSize::~ClassicTextSize() = default;

// With 1.25 stored, a desktop report of 2 only updates desktop_ and nothing is emitted. With
// nothing stored, the same report moves the scale from 1 to 2 and emits once.
void ClassicTextSize::desktopSaid(double scale) {
    const double before = this->scale();
    desktop_ = scale;
    if (this->scale() != before) Q_EMIT changed();
}

}  // namespace qel
