#pragma once

// The app's settings object: the notification-login switch as last read or
// saved, and the text of the last failed save. It reads the preference when
// made and again at every activation of the scene; a save that fails shows
// the value actually stored and "Не удалось сохранить настройку.".

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace qel {

// The one-byte preference the settings object reads and writes.
class ChatLoginPreference {
public:
    virtual ~ChatLoginPreference() = default;
    // Never fails: every problem reads as off.
    virtual bool read() const = 0;
    // Throws on any failure.
    virtual void set(bool on) = 0;
};

// NotificationLoginPreference over a directory.
class FileLoginPreference final : public ChatLoginPreference {
public:
    explicit FileLoginPreference(std::filesystem::path directory);
    ~FileLoginPreference() override;
    bool read() const override;
    void set(bool on) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class ChatSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one settings object.")
    Q_PROPERTY(bool showLogin READ showLogin NOTIFY showLoginChanged)
    // Empty when the last save succeeded (or none failed yet).
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    // The production settings: the preference in the application support
    // folder's "qel-notifications", none when there is no such folder.
    explicit ChatSettings(QObject* parent = nullptr);
    // Over a given preference; none makes every save fail.
    ChatSettings(std::shared_ptr<ChatLoginPreference> preference, QObject* parent = nullptr);

    // $XDG_DATA_HOME/qel (an absolute XDG_DATA_HOME), else
    // $HOME/.local/share/qel; none without either.
    static std::optional<std::filesystem::path> applicationSupport();
    static QString saveFailedText();

    bool showLogin() const { return showLogin_; }
    QString error() const { return error_; }
    bool hasPreference() const { return preference_ != nullptr; }

    // The switch was flipped.
    Q_INVOKABLE void save(bool value);
    // The scene became active: the switch shows the stored value again; the
    // error text stays.
    Q_INVOKABLE void reread();

Q_SIGNALS:
    void showLoginChanged();
    void errorChanged();

private:
    bool stored() const;
    void setShowLogin(bool value);
    void setError(QString text);

    std::shared_ptr<ChatLoginPreference> preference_;
    bool showLogin_ = false;
    QString error_;
};

}  // namespace qel
