#pragma once

#include "QELActor/Actor.h"
#include "QELChatUI/Conversation/ConversationMailbox.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qel {

// The form that starts a chat with someone new: the typed login is looked
// up, the fingerprint of its current keys is shown for the user to compare
// over another channel, and only a confirmation that still finds that
// fingerprint opens the chat.
class ClassicNewChat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the client view")
    Q_PROPERTY(QString typed READ typed WRITE setTyped NOTIFY changed)
    Q_PROPERTY(QString checked READ checkedText NOTIFY changed)
    Q_PROPERTY(bool hasChecked READ hasChecked NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool findEnabled READ findEnabled NOTIFY changed)

public:
    static constexpr const char* badLogin = "Введите логин собеседника.";
    static constexpr const char* failed = "Не удалось проверить ключ собеседника.";

    // `owner` is the user's own login, already normalised.
    ClassicNewChat(std::shared_ptr<ConversationMailbox> box, std::string owner, QObject* parent = nullptr);
    ~ClassicNewChat() override;

    QString typed() const { return typed_; }
    // Every change clears the fingerprint and the message, so a fingerprint
    // is only ever confirmed for the login it was found for.
    void setTyped(const QString& typed);
    const std::optional<std::string>& checked() const noexcept { return checked_; }
    const std::optional<std::string>& error() const noexcept { return error_; }
    bool busy() const noexcept { return busy_; }
    // The find button: enabled unless busy or the field is empty (a field of
    // spaces enables it; the login rule answers then).
    bool findEnabled() const { return !busy_ && !typed_.isEmpty(); }

    // Without a fingerprint (empty): looks the typed login up; with one:
    // confirms it and opens the chat.
    Q_INVOKABLE void lookupOrConfirm(const QString& fingerprint = {});
    // The form left the screen: the running request is cancelled.
    Q_INVOKABLE void disappear();

Q_SIGNALS:
    void changed();
    // The confirmed login's chat is to be opened.
    void open(const QString& login);

private:
    QString checkedText() const { return checked_ ? QString::fromStdString(*checked_) : QString(); }
    bool hasChecked() const noexcept { return checked_.has_value(); }
    QString errorText() const { return error_ ? QString::fromStdString(*error_) : QString(); }
    static asio::awaitable<void> run(QPointer<ClassicNewChat> self, std::shared_ptr<ConversationMailbox> box,
                                     std::string login, std::optional<std::string> fingerprint,
                                     std::uint64_t generation);

    const std::shared_ptr<ConversationMailbox> box_;
    const std::string owner_;
    QString typed_;
    std::optional<std::string> checked_;
    std::optional<std::string> error_;
    bool busy_ = false;
    BackgroundTask request_;
    std::uint64_t generation_ = 0;
};

}  // namespace qel
