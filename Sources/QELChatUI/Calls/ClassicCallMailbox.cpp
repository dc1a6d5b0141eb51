#include "QELChatUI/Calls/ClassicCallMailbox.h"

#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <utility>

namespace qel {

ClassicMailboxCalls::ClassicMailboxCalls(std::shared_ptr<ClassicMailbox> mailbox) : mailbox_(std::move(mailbox)) {}

UUID ClassicMailboxCalls::sessionID() const { return mailbox_->sessionID(); }

asio::awaitable<void> ClassicMailboxCalls::dialVoice(std::string peer, bool microphone) {
    auto op = mailbox_->dialVoice(std::move(peer), microphone);
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailboxCalls::answerVoice(UUID id, bool microphone) {
    auto op = mailbox_->answerVoice(id, microphone);
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailboxCalls::muteVoice(UUID id, bool muted) {
    auto op = mailbox_->muteVoice(id, muted);
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailboxCalls::speakerVoice(UUID id, bool enabled) {
    auto op = mailbox_->speakerVoice(id, enabled);
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailboxCalls::endVoice(UUID id) {
    auto op = mailbox_->endVoice(id);
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailboxCalls::dismissVoice(UUID id) {
    auto op = mailbox_->dismissVoice(id);
    co_await std::move(op);
}

asio::awaitable<std::optional<ClassicVoiceSnapshot>> ClassicMailboxCalls::voiceSnapshot() {
    auto op = mailbox_->voiceSnapshot();
    co_return co_await std::move(op);
}

asio::awaitable<std::optional<std::string>> ClassicMailboxCalls::voiceDiagnostics() {
    auto op = mailbox_->voiceDiagnostics();
    co_return co_await std::move(op);
}

}  // namespace qel
