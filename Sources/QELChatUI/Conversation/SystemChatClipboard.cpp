/*
 * Reads, writes and clears the system clipboard and, where the platform has one, the separate
 * mouse selection, and runs one delayed action on a timer. A signal handler counts clipboard
 * changes, including those caused by this object's own writes. With no clipboard at hand, reads
 * answer none and writes do nothing.
 */
#include "QELChatUI/Conversation/SystemChatClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace qel {

SystemChatClipboard::SystemChatClipboard(QClipboard* clipboard)
    : clipboard_(clipboard != nullptr ? clipboard : QGuiApplication::clipboard()) {
    if (clipboard_) watch_ = QObject::connect(clipboard_.data(), &QClipboard::dataChanged, [this] { ++changes_; });
}

// The handler captures this and has no receiver object to end it, so the connection must be cut
// before the counter goes away.
SystemChatClipboard::~SystemChatClipboard() { QObject::disconnect(watch_); }

void SystemChatClipboard::putSecretText(const std::string& text) {
    if (!clipboard_) return;
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    data->setData(QString::fromLatin1(secretHintType), QByteArray(secretHintValue));
    clipboard_->setMimeData(data, QClipboard::Clipboard);  // the clipboard owns it now
}

std::optional<std::string> SystemChatClipboard::text() {
    if (!clipboard_) return std::nullopt;
    const QMimeData* data = clipboard_->mimeData(QClipboard::Clipboard);
    if (data == nullptr || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

void SystemChatClipboard::clear() {
    if (clipboard_) clipboard_->clear(QClipboard::Clipboard);
}

std::optional<std::string> SystemChatClipboard::selectionText() {
    if (!clipboard_ || !clipboard_->supportsSelection()) return std::nullopt;
    const QMimeData* data = clipboard_->mimeData(QClipboard::Selection);
    if (data == nullptr || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

void SystemChatClipboard::clearSelection() {
    if (clipboard_ && clipboard_->supportsSelection()) clipboard_->clear(QClipboard::Selection);
}

SystemChatClipboardTimer::SystemChatClipboardTimer() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        auto run = std::move(run_);
        // The member is emptied before the call, so the action may call start() again without its
        // new action being wiped afterwards.
        run_ = nullptr;
        if (run) run();
    });
}

void SystemChatClipboardTimer::start(std::chrono::milliseconds delay, std::function<void()> run) {
    // Starting while a delay is pending drops the earlier action and restarts the full delay.
    run_ = std::move(run);
    timer_.start(delay);
}

void SystemChatClipboardTimer::cancel() {
    timer_.stop();
    run_ = nullptr;
}

}  // namespace qel
