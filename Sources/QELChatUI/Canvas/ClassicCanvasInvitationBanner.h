#pragma once

#include "QELActor/Actor.h"
#include "QELChatUI/Canvas/SharedCanvasMailbox.h"
#include "QELChatUI/Model/ClassicClientClock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qel {

// The conversation's one-line canvas banner: the contact's open invitation,
// or the user's own canvas with the contact still open, read from the
// mailbox every 2 s while it is on screen. A tap asks the conversation to
// show the shared canvas. It sends and changes nothing. Main thread only.
class ClassicCanvasInvitationBanner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the conversation")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ titleText NOTIFY changed)

public:
    static constexpr std::uint64_t pollNanoseconds = 2'000'000'000;
    static constexpr const char* joinTitle = "Приглашение на холст · Присоединиться";
    static constexpr const char* returnTitle = "Вернуться на общий холст";

    ClassicCanvasInvitationBanner(std::shared_ptr<SharedCanvasMailbox> box, std::string peer,
                                  std::shared_ptr<ClassicClientClock> clock, QObject* parent = nullptr);
    ~ClassicCanvasInvitationBanner() override;

    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    // The tap: the conversation shows the shared canvas.
    Q_INVOKABLE void open();

    const std::optional<SharedCanvasMailbox::Invitation>& invitation() const noexcept { return invitation_; }
    bool hasRoom() const noexcept { return hasRoom_; }
    bool polling() const noexcept { return polling_.running(); }
    bool shown() const noexcept { return invitation_.has_value(); }
    // Empty while nothing is shown.
    std::string title() const;
    QString titleText() const { return QString::fromStdString(title()); }

Q_SIGNALS:
    void changed();
    void opened();

private:
    using Self = QPointer<ClassicCanvasInvitationBanner>;
    static asio::awaitable<void> run(Self self, std::uint64_t generation);

    const std::shared_ptr<SharedCanvasMailbox> box_;
    const std::string peer_;
    const std::shared_ptr<ClassicClientClock> clock_;
    std::optional<SharedCanvasMailbox::Invitation> invitation_;
    bool hasRoom_ = false;
    BackgroundTask polling_;
    std::uint64_t generation_ = 0;
};

}  // namespace qel
