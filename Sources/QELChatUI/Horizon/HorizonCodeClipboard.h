#pragma once

// The cloud code on the clipboard. A code copied with the board's button,
// and a code the user copied by selecting the cloud panel's shown text,
// are both withdrawn 120 seconds after they reached the clipboard, if the
// clipboard still holds that code then. Main thread only.

#include "QELChatUI/Conversation/ClassicMessageClipboard.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace qel {

class HorizonCodeClipboard {
public:
    static constexpr std::chrono::seconds expiry{120};

    HorizonCodeClipboard(std::shared_ptr<ChatClipboard> clipboard, std::unique_ptr<ChatClipboardTimer> timer);

    // Puts the code on the clipboard (as a secret) and starts its expiry.
    void copy(const std::string& code);
    // The code shown as selectable text, or none once it is hidden; the
    // expiry of a copy already on the clipboard keeps running.
    void watch(std::optional<std::string> code);
    // Every change of the clipboard's contents: the watched code arriving
    // starts (or restarts) its expiry.
    void changed();

    // The code the running expiry will withdraw, if any.
    const std::optional<std::string>& expiring() const noexcept { return expiring_; }

private:
    void arm(const std::string& code);
    void expire();

    std::shared_ptr<ChatClipboard> clipboard_;
    std::unique_ptr<ChatClipboardTimer> timer_;
    std::optional<std::string> watched_;
    std::optional<std::string> expiring_;
};

}  // namespace qel
