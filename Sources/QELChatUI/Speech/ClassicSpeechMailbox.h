#pragma once

// What the speech screens ask of the session's mailbox and the speech
// host, so the rows, buttons and the read-aloud launch run against a
// substitute in tests. Every call may suspend and comes back on the
// caller's executor.

#include "QELChatStore/ChatStoreRecords.h"
#include "QELClassicAccount/Speech/ClassicSpeakService.h"
#include "QELClassicAccount/Speech/ClassicSpeechService.h"
#include "QELClassicMessaging/Files/ClassicAttachmentInfo.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {

class ClassicMailbox;
class ClassicMailboxSpeech;
class ClassicSpeakPace;

class ClassicSpeechMailbox {
public:
    virtual ~ClassicSpeechMailbox() = default;

    virtual asio::awaitable<bool> transcriptionAvailable() = 0;
    virtual asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(StoredMessage row) = 0;
    virtual asio::awaitable<Bytes> attachmentBytes(StoredMessage row) = 0;
    // Sends a 16 kHz WAV body (the callee's own copy) to the default speech
    // service; `sound` runs once the audio starts to go out.
    virtual asio::awaitable<std::string> transcribe(Secret body, std::function<void()> sound) = 0;
    virtual asio::awaitable<std::optional<std::int64_t>> speakingLimit() = 0;
    virtual asio::awaitable<std::optional<StoredMessage>> quoted(std::string peer, Bytes id) = 0;
    // The WAV of `text` read by `voice`, paced by the process's shared pace.
    virtual asio::awaitable<Bytes> speak(std::string text, std::string voice) = 0;
};

// The session's mailbox and its speech operations. The speech calls run on
// `network` (the model's runtime executor) and come back to the caller.
class LiveSpeechMailbox final : public ClassicSpeechMailbox {
public:
    struct Parts {
        std::shared_ptr<ClassicMailbox> mailbox;
        std::shared_ptr<ClassicMailboxSpeech> speech;
        ClassicSpeechService listen;
        ClassicSpeakService speak;
        std::shared_ptr<ClassicSpeakPace> pace;
        asio::any_io_executor network;
    };
    explicit LiveSpeechMailbox(Parts parts) : parts_(std::move(parts)) {}

    asio::awaitable<bool> transcriptionAvailable() override;
    asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(StoredMessage row) override;
    asio::awaitable<Bytes> attachmentBytes(StoredMessage row) override;
    asio::awaitable<std::string> transcribe(Secret body, std::function<void()> sound) override;
    asio::awaitable<std::optional<std::int64_t>> speakingLimit() override;
    asio::awaitable<std::optional<StoredMessage>> quoted(std::string peer, Bytes id) override;
    asio::awaitable<Bytes> speak(std::string text, std::string voice) override;

private:
    const Parts parts_;
};

}  // namespace qel
