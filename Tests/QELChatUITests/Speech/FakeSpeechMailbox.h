/*
 * Answers each speech mailbox call from public fields that a test sets beforehand, and records
 * what was sent to it. Three of the calls can be held on a gate, so the test decides when their
 * answer arrives and can look at the caller's state in between. A small helper builds the stored
 * message rows that go with it.
 */
#pragma once

// A speech mailbox the test scripts: availability, the note's file, the
// recognised text (held by a gate when set) and the read-aloud answers.

#include "QELChatUI/Speech/ClassicSpeechMailbox.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include "SpeechFixtures.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::testing {

class FakeSpeechMailbox final : public ClassicSpeechMailbox {
public:
    bool available = true;
    std::shared_ptr<Gate> availableGate;
    int availabilityChecks = 0;
    std::optional<ClassicAttachmentInfo> info;
    Bytes file;
    std::shared_ptr<Gate> answerGate;
    // Holds each speech answer until opened.
    std::shared_ptr<Gate> speakGate;
    std::string answer = "hello world";
    bool soundAtOnce = true;
    std::vector<Bytes> bodies;
    std::optional<std::int64_t> limit = 5000;
    std::optional<StoredMessage> current;
    std::vector<std::string> spoken;

    asio::awaitable<bool> transcriptionAvailable() override {
        ++availabilityChecks;
        // The local copy keeps the gate alive while the coroutine is suspended, even if the test
        // resets or replaces the field meanwhile.
        std::shared_ptr<Gate> gate = availableGate;
        if (gate) {
            auto w = gate->wait();
            co_await std::move(w);
        }
        // Read after the gate, so a test may change the answer while the check is held.
        co_return available;
    }
    asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(StoredMessage) override { co_return info; }
    asio::awaitable<Bytes> attachmentBytes(StoredMessage) override { co_return file; }
    asio::awaitable<std::string> transcribe(Secret body, std::function<void()> sound) override {
        bodies.emplace_back(body.data(), body.data() + body.count());
        // Runs before the gate, so a test can see the sound reported while the text is still held
        // back.
        if (soundAtOnce) sound();
        std::shared_ptr<Gate> gate = answerGate;
        if (gate) {
            auto w = gate->wait();
            co_await std::move(w);
        }
        co_return answer;
    }
    asio::awaitable<std::optional<std::int64_t>> speakingLimit() override { co_return limit; }
    asio::awaitable<std::optional<StoredMessage>> quoted(std::string, Bytes) override { co_return current; }
    asio::awaitable<Bytes> speak(std::string text, std::string) override {
        spoken.push_back(text);
        std::shared_ptr<Gate> gate = speakGate;
        if (gate) {
            auto w = gate->wait();
            co_await std::move(w);
        }
        co_return bytesOf("RIFF");
    }
};

// A stored voice note (incoming) or text message.
inline StoredMessage recordOf(RecordDirection direction, std::string kind, std::optional<std::string> text = {}) {
    StoredMessage row;
    // Rows built here share one id, so a test that needs two distinct messages must change it.
    row.id = bytesOf("m1");
    row.direction = direction;
    MessageContent content;
    content.kind = std::move(kind);
    content.text = std::move(text);
    row.content = std::move(content);
    return row;
}

}  // namespace qel::testing
