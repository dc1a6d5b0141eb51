#pragma once

// The desktop's reduced-motion wish as the desktop portal's settings give
// it, followed over the session bus.

#include "QELChatUI/Shell/ClassicReduceMotion.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace qel {

// The desktop portal's appearance settings on the session bus:
// "reduced-motion" (1 is reduced), else, from desktops that only keep it
// there, the interface's "enable-animations" (false is reduced).
class PortalDesktopMotion final : public QObject, public ClassicDesktopMotion {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";

    PortalDesktopMotion();
    explicit PortalDesktopMotion(QDBusConnection connection);
    ~PortalDesktopMotion() override;
    void watch(std::function<void(bool reduced)> changed) override;

    // A portal value (a variant, possibly wrapped in more variants) read as
    // reduced motion; none when it is not a value of that key.
    static std::optional<bool> reading(const QString& space, const QString& key, const QVariant& value);

private Q_SLOTS:
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& space, const QString& key);
    void take(const QString& space, const QString& key, std::optional<bool> value);

    QDBusConnection connection_;
    std::function<void(bool)> changed_;
    // What each source said last; the portal's own key wins.
    std::optional<bool> portal_;
    std::optional<bool> animations_;
};

}  // namespace qel
