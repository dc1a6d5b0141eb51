#pragma once

// How large the user wants text: the app's own scale under the preference
// key "org.qel.textScale" (a number, 1 for the default size) when one is
// stored, otherwise the desktop's text scaling factor, followed as it
// changes. At an accessibility size (`accessibility`) the lists and headers
// drop avatars, stack what stands side by side and lift line limits.
// Main thread.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace qel {

// The desktop's setting: `watch` gets the factor as first read and every
// change after it; a desktop that does not say gives nothing.
class ClassicDesktopTextScale {
public:
    virtual ~ClassicDesktopTextScale() = default;
    virtual void watch(std::function<void(double scale)> changed) = 0;
};

// The app's own setting.
class ClassicTextScaleSetting {
public:
    virtual ~ClassicTextScaleSetting() = default;
    // None when the user stored nothing (the desktop's setting holds).
    virtual std::optional<double> read() const = 0;
};

// The application's QSettings (its default file, or the one given).
class SettingsTextScaleSetting final : public ClassicTextScaleSetting {
public:
    SettingsTextScaleSetting();
    explicit SettingsTextScaleSetting(std::unique_ptr<QSettings> settings);
    ~SettingsTextScaleSetting() override;
    std::optional<double> read() const override;

    // A decimal number from 0.5 to 5 (space around ignored); anything else
    // is no setting.
    static std::optional<double> parse(const QString& text);

private:
    std::unique_ptr<QSettings> settings_;
};

class ClassicTextSize : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double scale READ scale NOTIFY changed)
    Q_PROPERTY(bool accessibility READ accessibility NOTIFY changed)

public:
    static constexpr const char* key = "org.qel.textScale";
    // From this scale up the text is at an accessibility size. The first
    // of the accessibility sizes that mobile systems offer sets body text at
    // about 1.6 times its default size (28 points over 17); a desktop whose
    // text is scaled that far has asked for the same.
    static constexpr double accessibilityScale = 1.6;

    static bool isAccessibility(double scale) noexcept { return scale >= accessibilityScale; }

    // The application's setting and the desktop portal.
    explicit ClassicTextSize(QObject* parent = nullptr);
    // Either may be missing (then it says nothing).
    ClassicTextSize(std::shared_ptr<ClassicTextScaleSetting> setting, std::unique_ptr<ClassicDesktopTextScale> desktop,
                    QObject* parent = nullptr);
    ~ClassicTextSize() override;

    double scale() const noexcept { return setting_.value_or(desktop_); }
    bool accessibility() const noexcept { return isAccessibility(scale()); }

Q_SIGNALS:
    void changed();

private:
    void desktopSaid(double scale);

    std::optional<double> setting_;
    double desktop_ = 1;
    std::unique_ptr<ClassicDesktopTextScale> source_;
};

}  // namespace qel
