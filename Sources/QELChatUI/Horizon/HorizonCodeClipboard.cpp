/*
 * Puts a secret code on the clipboard and takes it off again after a set time. copy() arms the
 * timer directly, while watch() and changed() arm it when the watched code is found on the
 * clipboard or in the selection. expire() then clears only the places that still hold the code.
 */
#include "QELChatUI/Horizon/HorizonCodeClipboard.h"

namespace qel {

namespace {

Secret secretOf(std::string_view text) {
    return Secret(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

HorizonCodeClipboard::HorizonCodeClipboard(std::shared_ptr<ChatClipboard> clipboard,
                                           std::unique_ptr<ChatClipboardTimer> timer)
    : clipboard_(std::move(clipboard)), timer_(std::move(timer)) {}

void HorizonCodeClipboard::copy(std::string_view code) {
    std::string text(code);
    // Wipes the local copy on every way out, also when the clipboard call throws.
    WipeTextOnExit wipe{text};
    clipboard_->putSecretText(text);
    arm(secretOf(code));
}

void HorizonCodeClipboard::watch(std::optional<std::string_view> code) {
    watched_.reset();
    if (code) watched_.emplace(secretOf(*code));
    changed();
}

void HorizonCodeClipboard::changed() {
    if (watched_ && (onClipboard(*watched_) || inSelection(*watched_))) arm(*watched_);
}

std::optional<std::string_view> HorizonCodeClipboard::expiring() const noexcept {
    if (!expiring_) return std::nullopt;
    return textOf(expiring_->view());
}

bool HorizonCodeClipboard::onClipboard(const Secret& code) {
    std::optional<std::string> now = clipboard_->text();
    if (!now) return false;
    WipeTextOnExit wipe{*now};
    return *now == textOf(code.view());
}

bool HorizonCodeClipboard::inSelection(const Secret& code) {
    std::optional<std::string> now = clipboard_->selectionText();
    if (!now) return false;
    WipeTextOnExit wipe{*now};
    // Part of the code counts too: selecting "1234" out of "1234-5678" matches. An empty selection
    // must be ruled out, as empty text is found in any string.
    return !now->empty() && textOf(code.view()).find(*now) != std::string_view::npos;
}

void HorizonCodeClipboard::arm(const Secret& code) {
    expiring_.emplace(code.copy());
    timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(expiry), [this] { expire(); });
}

void HorizonCodeClipboard::expire() {
    std::optional<Secret> code = std::move(expiring_);
    // A moved-from optional still holds a value, so it is reset before the clipboard calls;
    // expiring() is then already empty while they run.
    expiring_.reset();
    if (!code) return;
    if (onClipboard(*code)) clipboard_->clear();
    if (inSelection(*code)) clipboard_->clearSelection();
}

}  // namespace qel
