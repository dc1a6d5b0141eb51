#pragma once

// What the call screens ask of the session's mailbox: its call operations,
// each hopping to the mailbox's strand. The screens compare mailboxes by
// `key()`, the identity of the session's mailbox object.

#include "QELClassicMessaging/Calls/ClassicVoiceSnapshot.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace qel {

class ClassicMailbox;

class ClassicCallMailbox {
public:
    virtual ~ClassicCallMailbox() = default;

    // The mailbox these operations reach, for identity checks only.
    virtual const void* key() const = 0;
    virtual UUID sessionID() const = 0;

    // Places a call; throws when the login is refused, it is the user's own,
    // another call is live or the session's call slot is taken.
    virtual asio::awaitable<void> dialVoice(std::string peer, bool microphone) = 0;
    // Answers the incoming call; throws when it is no longer there to answer.
    virtual asio::awaitable<void> answerVoice(UUID id, bool microphone) = 0;
    // The rest report nothing: their effects arrive as snapshots.
    virtual asio::awaitable<void> muteVoice(UUID id, bool muted) = 0;
    virtual asio::awaitable<void> speakerVoice(UUID id, bool enabled) = 0;
    virtual asio::awaitable<void> endVoice(UUID id) = 0;
    virtual asio::awaitable<void> dismissVoice(UUID id) = 0;
    virtual asio::awaitable<std::optional<ClassicVoiceSnapshot>> voiceSnapshot() = 0;
    // The trace report of the live call, else of the session's last call.
    virtual asio::awaitable<std::optional<std::string>> voiceDiagnostics() = 0;
};

// The session's mailbox itself.
class ClassicMailboxCalls final : public ClassicCallMailbox {
public:
    explicit ClassicMailboxCalls(std::shared_ptr<ClassicMailbox> mailbox);

    const void* key() const override { return mailbox_.get(); }
    UUID sessionID() const override;
    asio::awaitable<void> dialVoice(std::string peer, bool microphone) override;
    asio::awaitable<void> answerVoice(UUID id, bool microphone) override;
    asio::awaitable<void> muteVoice(UUID id, bool muted) override;
    asio::awaitable<void> speakerVoice(UUID id, bool enabled) override;
    asio::awaitable<void> endVoice(UUID id) override;
    asio::awaitable<void> dismissVoice(UUID id) override;
    asio::awaitable<std::optional<ClassicVoiceSnapshot>> voiceSnapshot() override;
    asio::awaitable<std::optional<std::string>> voiceDiagnostics() override;

private:
    std::shared_ptr<ClassicMailbox> mailbox_;
};

}  // namespace qel
