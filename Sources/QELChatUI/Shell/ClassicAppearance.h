#pragma once

// The stored look: the raw text of a ClassicThemeMode under the preference
// key "org.qel.appearance" (default "automatic"). Unknown stored text reads
// as automatic but is kept until the user picks a mode.

#include "QELChatUI/Shell/ClassicThemeMode.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QSettings;

namespace qel {

// Where the text is kept.
class ClassicAppearanceStore {
public:
    virtual ~ClassicAppearanceStore() = default;
    // The stored text, none when nothing is stored.
    virtual std::optional<QString> read() const = 0;
    virtual void write(const QString& text) = 0;
};

// The application's QSettings (its default file, or the one given).
class SettingsAppearanceStore final : public ClassicAppearanceStore {
public:
    SettingsAppearanceStore();
    explicit SettingsAppearanceStore(std::unique_ptr<QSettings> settings);
    ~SettingsAppearanceStore() override;
    std::optional<QString> read() const override;
    void write(const QString& text) override;

private:
    std::unique_ptr<QSettings> settings_;
};

class ClassicAppearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The stored text ("automatic" when none is stored).
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    // The text read as a mode (a ClassicThemeMode value).
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY changed)

public:
    static constexpr const char* key = "org.qel.appearance";

    // Over the application's settings.
    explicit ClassicAppearance(QObject* parent = nullptr);
    ClassicAppearance(std::shared_ptr<ClassicAppearanceStore> store, QObject* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int mode() const { return ClassicThemeMode::read(text_); }
    void setMode(int mode);

    // Reads the stored text again (another window may have changed it).
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<ClassicAppearanceStore> store_;
    QString text_;
};

}  // namespace qel
