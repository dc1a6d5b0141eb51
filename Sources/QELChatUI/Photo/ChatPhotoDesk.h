#pragma once

// The holder of the one open photo draft, and the watch through which a
// screen follows it.
//
// The client model keeps one desk for the life of the process. A
// conversation starts drafts in it and presents the photo sheet again for
// its own partner's draft; the sheet sends through the desk, which drops
// the draft once the attachment is queued. Closing the account drops the
// draft; when an edited draft is lost because the app went to the
// background, `lost` stays raised until the notice is dismissed or a new
// photo is picked.

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Photo/ChatPhotoDraft.h"

#include <asio/awaitable.hpp>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qel {

class ChatPhotoDesk : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the client model")
    // Notified on every assignment, also of the same draft or of none again.
    Q_PROPERTY(qel::ChatPhotoDraft* draft READ draftObject NOTIFY draftChanged)
    Q_PROPERTY(bool lost READ lost WRITE setLost NOTIFY lostChanged)

public:
    // Queues one attachment for the conversation's partner; returning means
    // queued, throwing means not queued. Runs on the main thread.
    using Send = std::function<asio::awaitable<void>(ChatAttachmentDraft)>;

    explicit ChatPhotoDesk(std::shared_ptr<ChatPhotoWork> work = ChatPhotoWork::pool(), QObject* parent = nullptr);
    ~ChatPhotoDesk() override;

    ChatPhotoDraft* draftObject() const { return draft_.get(); }
    const std::shared_ptr<ChatPhotoDraft>& draft() const noexcept { return draft_; }
    bool lost() const noexcept { return lost_; }
    // The lost-edit notice's close sets it to false.
    void setLost(bool lost);

    // The open draft when it belongs to `peer`, else none.
    ChatPhotoDraft* draft(const QString& peer) const;
    // Closes the draft there was and opens one for `picked`; clears `lost`.
    void start(const ChatPickedPhoto& picked, const QString& peer);
    // Closes and forgets the open draft and its peer.
    Q_INVOKABLE void drop();
    // Hands `draft` to `send` when it is the open draft and agrees to begin
    // sending; the outcome arrives later on the main thread.
    void send(ChatPhotoDraft* draft, Send send);
    // The account closed; `minimized` when the app is not in the
    // foreground. Virtual so the client model's tests can log the calls.
    virtual void accountClosed(bool minimized);

Q_SIGNALS:
    void draftChanged();
    void lostChanged();

private:
    void setDraft(std::shared_ptr<ChatPhotoDraft> draft);
    void queued(QUuid id);
    void failed(QUuid id, std::exception_ptr error);

    std::shared_ptr<ChatPhotoWork> work_;
    std::shared_ptr<ChatPhotoDraft> draft_;
    bool lost_ = false;
    std::optional<QString> peer_;
    std::optional<QUuid> doomed_;
};

// Follows the desk's draft for a screen: reports the draft present when it
// is made, then every assignment of the desk's draft, on the main thread.
// It never changes the desk or the draft.
class ChatPhotoWatch : public QObject {
    Q_OBJECT

public:
    ChatPhotoWatch(ChatPhotoDesk* desk, std::function<void(ChatPhotoDraft*)> changed, QObject* parent = nullptr);

private:
    QPointer<ChatPhotoDesk> desk_;
    std::function<void(ChatPhotoDraft*)> changed_;
};

}  // namespace qel
