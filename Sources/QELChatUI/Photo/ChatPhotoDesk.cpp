/*
 * Keeps at most one photo draft open, runs its send as a background coroutine and works out what
 * the outcome still means when it arrives. start() and drop() replace the draft, and send() passes
 * the draft's item to the caller's function. The outcome returns by draft id to queued() or
 * failed(), since the draft may have been closed or replaced meanwhile. accountClosed() can note
 * in doomed_ an edited draft still being sent, so that a later failure raises the lost notice.
 */
#include "QELChatUI/Photo/ChatPhotoDesk.h"

#include "QELActor/Actor.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELChatUI/Photo/ChatPhotoResult.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"

#include <QQmlEngine>

#include <string_view>
#include <utility>

namespace qel {

namespace {

constexpr std::string_view sendFailedText = "Не удалось добавить вложение.";

// The text for a failed send: the error's own text when it has one.
QString failureText(const std::exception_ptr& error) {
    // Rethrowing is the way to reach the type behind an exception_ptr; other types and a null
    // pointer fall through to the general text.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ChatMediaError& e) {
        return QString::fromStdString(e.text());
    } catch (const ClassicAttachmentError& e) {
        return QString::fromStdString(e.text());
    } catch (...) {
    }
    return QString::fromStdString(ClassicMessageCopy::error(error, sendFailedText));
}

// Parameters are taken by value so that they live in the coroutine frame while the send is
// suspended. The desk is checked after the wait because it may be gone by then.
asio::awaitable<void> sending(QPointer<ChatPhotoDesk> desk, ChatPhotoDesk::Send send, ChatAttachmentDraft item,
                              QUuid id, std::function<void(QUuid, std::exception_ptr)> outcome) {
    std::exception_ptr error;
    try {
        auto op = send(std::move(item));
        co_await std::move(op);
    } catch (...) {
        error = std::current_exception();
    }
    if (desk) outcome(id, error);
}

}  // namespace

ChatPhotoDesk::ChatPhotoDesk(std::shared_ptr<ChatPhotoWork> work, QObject* parent)
    : QObject(parent), work_(std::move(work)) {}

ChatPhotoDesk::~ChatPhotoDesk() {
    if (draft_) draft_->close();
}

void ChatPhotoDesk::setLost(bool lost) {
    lost_ = lost;
    Q_EMIT lostChanged();
}

void ChatPhotoDesk::setDraft(std::shared_ptr<ChatPhotoDraft> draft) {
    draft_ = std::move(draft);
    // The shared pointer owns the draft, so the QML engine is told not to delete it.
    if (draft_) QQmlEngine::setObjectOwnership(draft_.get(), QQmlEngine::CppOwnership);
    Q_EMIT draftChanged();
}

ChatPhotoDraft* ChatPhotoDesk::draft(const QString& peer) const {
    return peer_ && *peer_ == peer ? draft_.get() : nullptr;
}

void ChatPhotoDesk::start(const ChatPickedPhoto& picked, const QString& peer) {
    if (draft_) draft_->close();
    setLost(false);
    // Set before the draft, so that a draftChanged listener asking draft(peer) already gets the
    // new one.
    peer_ = peer;
    setDraft(std::make_shared<ChatPhotoDraft>(picked, work_));
}

void ChatPhotoDesk::drop() {
    if (draft_) draft_->close();
    setDraft(nullptr);
    peer_.reset();
}

void ChatPhotoDesk::send(ChatPhotoDraft* draft, Send send) {
    if (!draft_ || draft != draft_.get() || !send) return;
    if (!draft->beginSending()) return;
    const ChatPhotoResult* result = draft->result();
    // A finished edit supplies its rendered item; without a result the photo goes out as picked.
    ChatAttachmentDraft item = result ? result->item : draft->plain();
    QPointer<ChatPhotoDesk> self(this);
    auto outcome = [self](QUuid id, std::exception_ptr error) {
        if (!self) return;
        if (error) {
            self->failed(id, error);
        } else {
            self->queued(id);
        }
    };
    // The send outlives the draft: its outcome is matched by id.
    BackgroundTask::spawn(MainExecutor(), [self, send = std::move(send), item = std::move(item), id = draft->id(),
                                           outcome = std::move(outcome)]() mutable {
        return sending(self, std::move(send), std::move(item), id, std::move(outcome));
    });
}

void ChatPhotoDesk::queued(QUuid id) {
    if (doomed_ == id) doomed_.reset();
    // A draft started since then has another id and stays open.
    if (draft_ && draft_->id() == id) drop();
}

void ChatPhotoDesk::failed(QUuid id, std::exception_ptr error) {
    if (doomed_ == id) {
        // The edited photo the user left while it was being sent did not
        // get out.
        doomed_.reset();
        setLost(true);
        return;
    }
    if (!draft_ || draft_->id() != id) return;
    draft_->sendFailed(failureText(error));
}

void ChatPhotoDesk::accountClosed(bool minimized) {
    if (!draft_) return;
    // Both questions must come before drop(), whose close() clears the edit. A running send may
    // still succeed, so its id is only noted and failed() decides about the notice.
    if (minimized && draft_->edited()) {
        if (draft_->sending()) {
            doomed_ = draft_->id();
        } else {
            setLost(true);
        }
    }
    drop();
}

ChatPhotoWatch::ChatPhotoWatch(ChatPhotoDesk* desk, std::function<void(ChatPhotoDraft*)> changed, QObject* parent)
    : QObject(parent), desk_(desk), changed_(std::move(changed)) {
    if (!desk_) return;
    connect(desk_, &ChatPhotoDesk::draftChanged, this, [this] {
        if (desk_ && changed_) changed_(desk_->draftObject());
    });
    // The signal tells only of later assignments, so the draft already open is reported here.
    if (changed_) changed_(desk_->draftObject());
}

}  // namespace qel
