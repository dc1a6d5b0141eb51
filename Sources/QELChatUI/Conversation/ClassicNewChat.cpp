/*
 * Runs the lookup and confirmation requests behind the new chat form. A call checks the typed
 * login, marks the form busy and spawns a coroutine that asks the mailbox and then writes the
 * outcome back. Without a fingerprint the outcome is one to show, and with one it is the signal to
 * open the chat. A generation number ties each coroutine to the request that started it, so a late
 * answer changes nothing.
 */
#include "QELChatUI/Conversation/ClassicNewChat.h"

#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELChatUI/Tasks/MainExecutor.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace qel {

ClassicNewChat::ClassicNewChat(std::shared_ptr<ConversationMailbox> box, std::string owner, QObject* parent)
    : QObject(parent), box_(std::move(box)), owner_(std::move(owner)) {}

ClassicNewChat::~ClassicNewChat() { request_.cancel(); }

void ClassicNewChat::setTyped(const QString& typed) {
    // Setting the same text again must not wipe a fingerprint that is already shown.
    if (typed == typed_) return;
    typed_ = typed;
    checked_.reset();
    error_.reset();
    Q_EMIT changed();
}

void ClassicNewChat::lookupOrConfirm(const QString& fingerprint) {
    if (busy_) return;
    const std::optional<std::string> login = ClassicMessageCopy::login(typed_.toStdString());
    // The user's own login gets the same message as a malformed one, and no request is made.
    if (!login || *login == owner_) {
        error_ = badLogin;
        Q_EMIT changed();
        return;
    }
    busy_ = true;
    error_.reset();
    Q_EMIT changed();
    std::optional<std::string> print;
    if (!fingerprint.isEmpty()) print = fingerprint.toStdString();
    const std::uint64_t generation = ++generation_;
    request_.cancel();
    QPointer<ClassicNewChat> self(this);
    request_ = BackgroundTask::spawn(MainExecutor(), [self, box = box_, login = *login, print = std::move(print),
                                                      generation] { return run(self, box, login, print, generation); });
}

void ClassicNewChat::disappear() {
    // Raising the number makes run() drop its result even if the cancellation comes too late to
    // stop it. Since run() then no longer clears the busy flag, it is cleared here.
    ++generation_;
    request_.cancel();
    if (busy_) {
        busy_ = false;
        Q_EMIT changed();
    }
}

// Static, with its arguments taken by value, so that they live in the coroutine across the
// suspension and do not depend on the form still existing.
asio::awaitable<void> ClassicNewChat::run(QPointer<ClassicNewChat> self, std::shared_ptr<ConversationMailbox> box,
                                          std::string login, std::optional<std::string> fingerprint,
                                          std::uint64_t generation) {
    std::exception_ptr failure;
    std::optional<std::string> found;
    try {
        if (fingerprint) {
            auto op = box->confirm(login, *fingerprint);
            co_await std::move(op);
        } else {
            auto op = box->lookup(login);
            found = co_await std::move(op);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The form may have been destroyed during the wait, so the pointer is tested before its
    // generation is read.
    if (!self || generation != self->generation_) co_return;
    if (failure) {
        self->error_ = ClassicMessageCopy::error(failure, failed);
    } else if (found) {
        self->checked_ = std::move(found);
    }
    self->busy_ = false;
    Q_EMIT self->changed();
    // A successful lookup stops short of this, because it was started without a fingerprint.
    if (!failure && fingerprint) Q_EMIT self->open(QString::fromStdString(login));
}

}  // namespace qel
