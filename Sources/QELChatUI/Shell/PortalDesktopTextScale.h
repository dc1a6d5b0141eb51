#pragma once

// The desktop's text scaling factor as the desktop portal's settings give
// it, followed over the session bus.

#include "QELChatUI/Shell/ClassicTextSize.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace qel {

// The interface settings' "text-scaling-factor" (a double, 1 for the
// default size) from the desktop portal on the session bus.
class PortalDesktopTextScale final : public QObject, public ClassicDesktopTextScale {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";
    static constexpr const char* scaleSpace = "org.gnome.desktop.interface";
    static constexpr const char* scaleKey = "text-scaling-factor";

    PortalDesktopTextScale();
    explicit PortalDesktopTextScale(QDBusConnection connection);
    ~PortalDesktopTextScale() override;
    void watch(std::function<void(double scale)> changed) override;

    // A portal value (a variant, possibly wrapped in more variants) read as
    // the text scale; none when it is not a positive factor of that key.
    static std::optional<double> reading(const QString& space, const QString& key, const QVariant& value);

private Q_SLOTS:
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value);

private:
    void take(std::optional<double> scale);

    QDBusConnection connection_;
    std::function<void(double)> changed_;
};

}  // namespace qel
