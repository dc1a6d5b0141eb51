/*
 * Loads a call report in the background for a panel that opens and closes, and copies it to a
 * clipboard that is emptied later. Opening or refreshing asks the mailbox, and the answer lands in
 * summary_, where copy() takes it from. The load_ counter ties an answer to its request:
 * refresh(), clear() and the destructor raise it, so an answer that comes back with an older
 * number is dropped even if the cancel came too late.
 */
#include "QELChatUI/Calls/ClassicVoiceDiagnostics.h"

#include "QELChatUI/Model/ClassicClientClock.h"
#include "QELChatUI/Model/ClassicTask.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <utility>

namespace qel {

ClassicSystemReportClipboard::ClassicSystemReportClipboard(std::shared_ptr<ClassicClientClock> clock)
    : clock_(std::move(clock)) {}

ClassicSystemReportClipboard::~ClassicSystemReportClipboard() {
    if (expiry_) expiry_->cancel();
}

void ClassicSystemReportClipboard::copy(const QString& text) {
    QClipboard* board = QGuiApplication::clipboard();
    if (board == nullptr) return;
    board->setText(text);
    // Without this, copying the same text again after 599 s would let the first timer clear it a
    // second later, as the texts match.
    if (expiry_) expiry_->cancel();
    const std::shared_ptr<ClassicClientClock> clock = clock_;
    expiry_ = ClassicTask::spawn([clock, text]() -> asio::awaitable<void> {
        auto nap = clock->sleep(lifetimeNS);
        co_await std::move(nap);
        QClipboard* now = QGuiApplication::clipboard();
        // Whatever was copied since stays in place, as its text differs from the report's.
        if (now != nullptr && now->text() == text) now->clear();
    });
}

ClassicVoiceDiagnostics::ClassicVoiceDiagnostics(std::shared_ptr<ClassicCallMailbox> box,
                                                 std::shared_ptr<ClassicReportClipboard> clipboard, QObject* parent)
    : QObject(parent), box_(std::move(box)), clipboard_(std::move(clipboard)) {}

ClassicVoiceDiagnostics::~ClassicVoiceDiagnostics() {
    ++load_;
    if (loading_) loading_->cancel();
}

void ClassicVoiceDiagnostics::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    if (expanded_) {
        refresh();
    } else {
        clear();
    }
    Q_EMIT changed();
}

void ClassicVoiceDiagnostics::refresh() {
    if (auto old = std::exchange(loading_, nullptr)) old->cancel();
    copied_ = false;
    const std::uint64_t load = ++load_;
    const QPointer<ClassicVoiceDiagnostics> self(this);
    const std::shared_ptr<ClassicCallMailbox> box = box_;
    loading_ = ClassicTask::spawn([self, box, load]() -> asio::awaitable<void> {
        auto asking = box->voiceDiagnostics();
        std::optional<std::string> answer = co_await std::move(asking);
        if (!self || self->load_ != load) co_return;
        // A refresh() on a closed panel ends its load as usual but keeps no answer.
        if (self->expanded_) self->summary_ = std::move(answer);
        self->loading_.reset();
        Q_EMIT self->changed();
    });
    Q_EMIT changed();
}

void ClassicVoiceDiagnostics::clear() {
    ++load_;
    if (auto old = std::exchange(loading_, nullptr)) old->cancel();
    summary_.reset();
    copied_ = false;
    Q_EMIT changed();
}

void ClassicVoiceDiagnostics::disappear() {
    expanded_ = false;
    clear();
}

void ClassicVoiceDiagnostics::copy() {
    if (!summary_ || !clipboard_) return;
    clipboard_->copy(QString::fromStdString(*summary_));
    copied_ = true;
    Q_EMIT changed();
}

}  // namespace qel
