#pragma once

#include "QELActor/Actor.h"
#include "QELChatStore/ChatStoreValues.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace qel {

enum class ClassicVoicePhase { connecting, calling, incoming, active, ended };

// What the interface is told about the mailbox's one call. The phase comes
// first so that a bare phase still builds a snapshot.
struct ClassicVoiceSnapshot {
    ClassicVoicePhase phase = ClassicVoicePhase::connecting;
    UUID id;                  // the call's local identifier and its voice-scope holder
    std::string peer;         // the peer's normalised login
    bool incoming = false;    // the call arrived from the server
    bool microphone = false;  // the microphone is used (given when placing or answering)
    bool muted = false;
    bool speaker = false;
    bool peerMuted = false;
    bool peerSpeaker = false;
    std::string path = "tcp";  // where outgoing audio goes: "tcp" (the tunnel) or "udp"
    std::optional<std::int64_t> startedMS;  // Unix time in milliseconds the call became active
    std::optional<std::string> message;     // the text of an ended call
    friend bool operator==(const ClassicVoiceSnapshot&, const ClassicVoiceSnapshot&) = default;
};

// One listener's stream of call snapshots, keeping only the newest element
// not yet read. next() gives a snapshot (none inside: no call to show), or
// nothing once the mailbox has ended the stream. Any thread.
class ClassicVoiceUpdates {
public:
    using Element = std::optional<ClassicVoiceSnapshot>;

    ClassicVoiceUpdates() = default;
    ClassicVoiceUpdates(const ClassicVoiceUpdates&) = delete;
    ClassicVoiceUpdates& operator=(const ClassicVoiceUpdates&) = delete;
    ~ClassicVoiceUpdates();

    asio::awaitable<std::optional<Element>> next();

    // The mailbox's side.
    void yield(Element element);
    void finish();
    // Runs once when the stream is released or finished.
    void onTermination(std::function<void()> handler);

private:
    std::mutex lock_;
    std::optional<Element> pending_;
    bool finished_ = false;
    Continuation<std::optional<Element>> waiter_;
    std::function<void()> termination_;
};

}  // namespace qel
