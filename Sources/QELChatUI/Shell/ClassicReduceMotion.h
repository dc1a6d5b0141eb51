#pragma once

// Whether the screens keep still: the app's own setting under the
// preference key "org.qel.reduceMotion" ("on" or "off") when one is stored,
// otherwise the desktop's wish for reduced motion, followed as it changes.
// Screens that animate read `reduced` and then change at once instead.
// Main thread.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace qel {

// The desktop's setting: `watch` gets the value as first read and every
// change after it; a desktop that does not say gives nothing.
class ClassicDesktopMotion {
public:
    virtual ~ClassicDesktopMotion() = default;
    virtual void watch(std::function<void(bool reduced)> changed) = 0;
};

// The app's own setting.
class ClassicMotionSetting {
public:
    virtual ~ClassicMotionSetting() = default;
    // None when the user stored nothing (the desktop's setting holds).
    virtual std::optional<bool> read() const = 0;
};

// The application's QSettings (its default file, or the one given).
class SettingsMotionSetting final : public ClassicMotionSetting {
public:
    SettingsMotionSetting();
    explicit SettingsMotionSetting(std::unique_ptr<QSettings> settings);
    ~SettingsMotionSetting() override;
    std::optional<bool> read() const override;

    // "on" and "off" (any case, space around ignored); anything else is no
    // setting.
    static std::optional<bool> parse(const QString& text);

private:
    std::unique_ptr<QSettings> settings_;
};

class ClassicReduceMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool reduced READ reduced NOTIFY changed)

public:
    static constexpr const char* key = "org.qel.reduceMotion";

    // The application's setting and the desktop portal.
    explicit ClassicReduceMotion(QObject* parent = nullptr);
    // Either may be missing (then it says nothing).
    ClassicReduceMotion(std::shared_ptr<ClassicMotionSetting> setting, std::unique_ptr<ClassicDesktopMotion> desktop,
                        QObject* parent = nullptr);
    ~ClassicReduceMotion() override;

    bool reduced() const noexcept { return setting_.value_or(desktop_); }

Q_SIGNALS:
    void changed();

private:
    void desktopSaid(bool reduced);

    std::optional<bool> setting_;
    bool desktop_ = false;
    std::unique_ptr<ClassicDesktopMotion> source_;
};

}  // namespace qel
