#include "QELChatUI/Horizon/HorizonCodeClipboard.h"

namespace qel {

HorizonCodeClipboard::HorizonCodeClipboard(std::shared_ptr<ChatClipboard> clipboard,
                                           std::unique_ptr<ChatClipboardTimer> timer)
    : clipboard_(std::move(clipboard)), timer_(std::move(timer)) {}

void HorizonCodeClipboard::copy(const std::string& code) {
    clipboard_->putSecretText(code);
    arm(code);
}

void HorizonCodeClipboard::watch(std::optional<std::string> code) {
    watched_ = std::move(code);
    if (watched_ && clipboard_->text() == watched_) arm(*watched_);
}

void HorizonCodeClipboard::changed() {
    if (watched_ && clipboard_->text() == watched_) arm(*watched_);
}

void HorizonCodeClipboard::arm(const std::string& code) {
    expiring_ = code;
    timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(expiry), [this] { expire(); });
}

void HorizonCodeClipboard::expire() {
    const auto code = std::move(expiring_);
    expiring_.reset();
    if (code && clipboard_->text() == code) clipboard_->clear();
}

}  // namespace qel
