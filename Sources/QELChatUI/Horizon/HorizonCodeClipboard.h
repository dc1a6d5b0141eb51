#pragma once

// The cloud code on the clipboard. A code copied with the board's button,
// and a code the user copied by selecting the cloud panel's shown text,
// are both withdrawn 120 seconds after they reached the clipboard, if the
// clipboard still holds that code then. A mouse selection of the shown
// code (or of a part of it) also fills the primary selection, which the
// same expiry empties while it still holds that text. Main thread only.

#include "QELChatUI/Conversation/ClassicMessageClipboard.h"
#include "QELWire/Secret.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

class HorizonCodeClipboard {
public:
    static constexpr std::chrono::seconds expiry{120};

    HorizonCodeClipboard(std::shared_ptr<ChatClipboard> clipboard, std::unique_ptr<ChatClipboardTimer> timer);

    // Puts the code on the clipboard (as a secret) and starts its expiry.
    void copy(std::string_view code);
    // The code shown as selectable text, or none once it is hidden; the
    // expiry of a copy already on the clipboard keeps running.
    void watch(std::optional<std::string_view> code);
    // Every change of the clipboard's contents or of the primary selection:
    // the watched code arriving starts (or restarts) its expiry.
    void changed();

    // The code the running expiry will withdraw, if any (a view of the
    // wiped copy held here).
    std::optional<std::string_view> expiring() const noexcept;

private:
    // Whether the clipboard, or the primary selection, holds the code (the
    // selection: the code or a part of it). The texts read to tell are
    // wiped.
    bool onClipboard(const Secret& code);
    bool inSelection(const Secret& code);
    void arm(const Secret& code);
    void expire();

    std::shared_ptr<ChatClipboard> clipboard_;
    std::unique_ptr<ChatClipboardTimer> timer_;
    std::optional<Secret> watched_;
    std::optional<Secret> expiring_;
};

}  // namespace qel
