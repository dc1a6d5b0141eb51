#pragma once

#include "QELChatUI/Model/ClassicClipboardMark.h"
#include "QELWire/Bytes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qel {

// The system clipboard as the message copy needs it.
class ChatClipboard {
public:
    virtual ~ChatClipboard() = default;
    // Replaces the contents by one plain text, marked as a secret so that
    // clipboard managers keep no history of it.
    virtual void putSecretText(const std::string& text) = 0;
    // A counter that moves on at every change of the contents, ours too.
    virtual std::uint64_t changeCount() = 0;
    // The current plain text, if any.
    virtual std::optional<std::string> text() = 0;
    virtual void clear() = 0;
    // The primary selection (X11 and Wayland: whatever text a mouse
    // selection last took): its plain text, none where the platform has no
    // such selection.
    virtual std::optional<std::string> selectionText() = 0;
    virtual void clearSelection() = 0;
};

// A one-shot timer on the main thread; starting it again replaces the
// pending run.
class ChatClipboardTimer {
public:
    virtual ~ChatClipboardTimer() = default;
    virtual void start(std::chrono::milliseconds delay, std::function<void()> run) = 0;
    virtual void cancel() = 0;
};

// The copy of a message's text on the clipboard: it is withdrawn after two
// minutes, and when the copied message is deleted, while the clipboard
// still holds exactly what was copied (nobody copied anything since).
// Main thread only. It is the process's clipboard mark, which the client
// model forgets at every lock and sign-out.
class ClassicMessageClipboard final : public ClassicClipboardMark {
public:
    static constexpr std::chrono::seconds expiry{120};

    // What the copy remembers of its last copy.
    struct Mark {
        std::string peer;
        Bytes record;
        std::string text;
        std::uint64_t changeCount = 0;
        bool operator==(const Mark&) const = default;
    };

    ClassicMessageClipboard(std::shared_ptr<ChatClipboard> clipboard, std::unique_ptr<ChatClipboardTimer> timer);

    // Puts a record's text on the clipboard and remembers it, replacing the
    // earlier mark and restarting the expiry.
    void copy(std::string text, Bytes record, std::string peer);
    // Records of a conversation were found deleted. When the mark names one
    // of them, the clipboard is emptied if it still holds the copy, and the
    // mark is dropped either way; another mark stays as it is.
    void recordsDeleted(const std::set<Bytes>& ids, std::string_view peer);
    // Drops the mark (lock and sign-out); the clipboard and its expiry are
    // left as they are.
    void forget() override;

    const std::optional<Mark>& mark() const noexcept { return mark_; }

private:
    // The contents are still those of a copy of ours.
    bool holds(const std::string& text, std::uint64_t changeCount);
    void expire();

    std::shared_ptr<ChatClipboard> clipboard_;
    std::unique_ptr<ChatClipboardTimer> timer_;
    std::optional<Mark> mark_;
    // The copy the running expiry will withdraw.
    std::optional<std::pair<std::string, std::uint64_t>> expiring_;
};

}  // namespace qel
