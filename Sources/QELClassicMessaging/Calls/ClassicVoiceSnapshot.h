#pragma once

#include "QELActor/Actor.h"
#include "QELChatStore/ChatStoreValues.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

enum class ClassicVoicePhase { connecting, calling, incoming, active, ended };

// The camera part of the call snapshot.
struct ClassicVideoSnapshot {
    static constexpr std::string_view tcpReason = "Видео недоступно: звонок идёт по TCP";

    bool available = false;     // the call can carry camera video now
    bool blockedByTCP = false;  // the peer supports video but the call runs over TCP
    bool sending = false;       // the own camera session is on
    bool offered = false;       // the peer announced its camera and has not stopped it
    bool watching = false;      // this side watches the peer's camera
    bool peerWatching = false;  // the peer said it watches our camera
    std::optional<std::string> message;

    friend bool operator==(const ClassicVideoSnapshot&, const ClassicVideoSnapshot&) = default;
};

// The screen part of the call snapshot.
struct ClassicShareSnapshot {
    static constexpr std::string_view tooLargeNotice =
        "Слишком большой кадр для устройства: попросите собеседника выбрать качество ниже. Звонок продолжается.";
    static constexpr std::string_view openFailedNotice = "Не удалось открыть показ экрана.";

    bool offered = false;   // the peer shares its screen
    bool watching = false;  // this side watches it
    int width = 0;          // as last announced
    int height = 0;
    bool audio = false;     // the "audio" flag of the last start
    std::optional<std::string> message;

    friend bool operator==(const ClassicShareSnapshot&, const ClassicShareSnapshot&) = default;
};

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
    // A loudspeaker switch found no output to play on (a sound server
    // without output ports), or the device refused it; cleared once the
    // device says where it plays.
    bool noSoundOutput = false;
    bool peerMuted = false;
    bool peerSpeaker = false;
    std::string path = "tcp";  // where outgoing audio goes: "tcp" (the tunnel) or "udp"
    std::optional<std::int64_t> startedMS;  // Unix time in milliseconds the call became active
    std::optional<std::string> message;     // the text of an ended call
    ClassicVideoSnapshot video;
    ClassicShareSnapshot screen;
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
