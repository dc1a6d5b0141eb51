#pragma once

#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/ClassicSession.h"
#include "QELClassicAccount/Speech/ClassicSpeakService.h"
#include "QELClassicAccount/Speech/ClassicSpeechService.h"
#include "QELClassicMessaging/Speech/ClassicSpeakPace.h"
#include "QELWire/Secret.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {

class ClassicMailbox;

// What the speech operations read of one mailbox and its account session.
// Every call may suspend; none changes mailbox or account state.
class ClassicSpeechSession {
public:
    virtual ~ClassicSpeechSession() = default;
    // The mailbox's guard: the cancellation error when the task is
    // cancelled, ClassicMailboxError disconnected when the mailbox stopped
    // or the account moved to another session; the account's own failure
    // when none is active.
    virtual asio::awaitable<void> current() = 0;
    // Whether the mailbox stopped or its server connection ended.
    virtual asio::awaitable<bool> ended() = 0;
    virtual std::string login() const = 0;
    // The classic server's host name (its port is 7443).
    virtual std::string classicHost() const = 0;

    // The account session's answers for this mailbox's session.
    virtual asio::awaitable<bool> supportsTranscription() = 0;
    virtual asio::awaitable<std::string> transcriptionTicket() = 0;
    virtual asio::awaitable<std::optional<std::int64_t>> speakingLimit() = 0;
    virtual asio::awaitable<std::string> speakingTicket() = 0;
};

// A live mailbox and the account it was built with.
class LiveSpeechSession final : public ClassicSpeechSession {
public:
    LiveSpeechSession(std::shared_ptr<ClassicMailbox> mailbox, std::shared_ptr<ClassicAccount> account,
                      ClassicSession session);

    asio::awaitable<void> current() override;
    asio::awaitable<bool> ended() override;
    std::string login() const override { return session_.login; }
    std::string classicHost() const override { return ClassicAccount::host(); }
    asio::awaitable<bool> supportsTranscription() override;
    asio::awaitable<std::string> transcriptionTicket() override;
    asio::awaitable<std::optional<std::int64_t>> speakingLimit() override;
    asio::awaitable<std::string> speakingTicket() override;

private:
    std::shared_ptr<ClassicMailbox> mailbox_;
    std::shared_ptr<ClassicAccount> account_;
    ClassicSession session_;
};

// The mailbox's speech operations: whether speech services are offered,
// speech to text and reading aloud, bound to the mailbox's own session.
// Transcription is not paced; every read-aloud request runs in a slot of
// the pace for (classic host, 7443, login) and marks its start just before
// it asks for its ticket.
class ClassicMailboxSpeech {
public:
    static constexpr int classicPort = 7443;

    explicit ClassicMailboxSpeech(std::shared_ptr<ClassicSpeechSession> session) : session_(std::move(session)) {}

    asio::awaitable<bool> transcriptionAvailable() const;
    // The body is a 16 kHz mono 16-bit WAV (a dictation or a voice note's
    // transcription body), held wiping on every way out, a cancellation at
    // any wait included. ClassicTranscriptProblem signedOut or unavailable
    // here (not sent); the client's failures pass unchanged.
    asio::awaitable<std::string> transcribe(Secret body, ClassicSpeechService service,
                                            std::function<void()> sound) const;
    asio::awaitable<std::optional<std::int64_t>> speakingLimit() const;
    asio::awaitable<bool> speakingAvailable() const;
    // The WAV of `text` read by `voice`: ClassicSpeakProblem, or the
    // cancellation error of a wait in the pace.
    asio::awaitable<Bytes> speak(std::string text, std::string voice, ClassicSpeakService service,
                                 std::shared_ptr<ClassicSpeakPace> pace) const;

private:
    // Fails with ClassicSpeakProblem unless the session may still read aloud.
    static asio::awaitable<void> requireSpeakingSession(std::shared_ptr<ClassicSpeechSession> session);

    std::shared_ptr<ClassicSpeechSession> session_;
};

}  // namespace qel
