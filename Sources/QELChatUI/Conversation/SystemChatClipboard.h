#pragma once

#include "QELChatUI/Conversation/ClassicMessageClipboard.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

class QClipboard;

namespace qel {

// The application's clipboard. Its change counter counts the clipboard's
// dataChanged signals; a change the platform reports late is counted late,
// which only ever keeps a copy from being withdrawn, never withdraws
// anything that is not ours.
class SystemChatClipboard final : public ChatClipboard {
public:
    // The MIME type and value by which KDE's clipboard managers skip an entry.
    static constexpr const char* secretHintType = "x-kde-passwordManagerHint";
    static constexpr const char* secretHintValue = "secret";

    explicit SystemChatClipboard(QClipboard* clipboard = nullptr);
    ~SystemChatClipboard() override;
    SystemChatClipboard(const SystemChatClipboard&) = delete;
    SystemChatClipboard& operator=(const SystemChatClipboard&) = delete;

    void putSecretText(const std::string& text) override;
    std::uint64_t changeCount() override { return changes_; }
    std::optional<std::string> text() override;
    void clear() override;
    std::optional<std::string> selectionText() override;
    void clearSelection() override;

private:
    QPointer<QClipboard> clipboard_;
    QMetaObject::Connection watch_;
    std::uint64_t changes_ = 0;
};

// A single-shot QTimer on the thread that made it.
class SystemChatClipboardTimer final : public ChatClipboardTimer {
public:
    SystemChatClipboardTimer();
    void start(std::chrono::milliseconds delay, std::function<void()> run) override;
    void cancel() override;

private:
    QTimer timer_;
    std::function<void()> run_;
};

}  // namespace qel
