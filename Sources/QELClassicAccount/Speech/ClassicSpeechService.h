#pragma once

#include "QELActor/ChannelClock.h"
#include "QELChannel/Transport.h"
#include "QELClassicAccount/Speech/ClassicSpeechExchange.h"
#include "QELClassicAccount/Speech/ClassicSpeechReader.h"
#include "QELClassicAccount/Speech/ClassicTranscriptAnswer.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"
#include "QELWire/SecretText.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// Where the speech host is: an app setting. A connection is accepted only
// when the host's leaf key matches one of the two pins ("sha256/" and the
// Base64 of the SHA-256 of its DER SubjectPublicKeyInfo).
struct ClassicSpeechHost {
    std::string host;
    std::uint16_t port = 443;
    std::vector<std::string> pins;
};

// Opens a new byte stream to the speech host, or throws.
using ClassicSpeechDial = std::function<asio::awaitable<std::shared_ptr<ChannelTransport>>()>;

namespace ClassicTranscription {

inline constexpr std::int64_t rate = 16000;
inline constexpr std::int64_t maxSeconds = 300;
inline constexpr std::size_t header = 44;
inline constexpr std::size_t maxBody = 9600044;
// The upload exchange: body slices, the grace after a failed upload, the
// answer's body limit and Content-Length digits.
inline constexpr std::size_t slice = 65536;
inline constexpr std::uint64_t graceNanoseconds = 2'000'000'000ull;
inline constexpr std::size_t answerLimit = 262144;
inline constexpr std::size_t answerDigits = 7;

// Connects to `host` with ALPN "http/1.1", the system's trust and the two
// pins, and hands the stream over raw. A negotiated version other than
// TLS 1.3 or a leaf pin outside the pins is ClassicTranscriptProblem secure,
// found before anything is written; the connection layer's errors pass
// unchanged. Every failure after the connect closes the connection.
asio::awaitable<std::shared_ptr<ChannelTransport>> dialService(ClassicSpeechHost host);
// dialService for `host`, as a dial function.
ClassicSpeechDial dialer(ClassicSpeechHost host);

}  // namespace ClassicTranscription

// Whether any audio of one request may have left: set before the first
// slice is written, never cleared; `sound` runs once, when it is first set,
// outside the lock.
class ClassicSpeechMark {
public:
    explicit ClassicSpeechMark(std::function<void()> sound) : sound_(std::move(sound)) {}
    void markSent();
    bool value();

private:
    std::mutex lock_;
    bool value_ = false;
    std::function<void()> sound_;
};

// The speech-to-text client of the speech host. One call dials, obtains a
// ticket through the caller's function, sends the audio and reads the
// recognised text, each step under its own time limit on `clock`.
struct ClassicSpeechService {
    using Ticket = std::function<asio::awaitable<std::string>()>;

    ClassicSpeechDial dial;
    // The speech host's name, written in every request head.
    std::string host;
    double connectSeconds = 15;
    double ticketSeconds = 15;
    double answerSeconds = 180;
    std::shared_ptr<ChannelClock> clock;

    // dialService of `host`, 15 s, 15 s and 180 s on the system clock.
    static ClassicSpeechService live(ClassicSpeechHost host);

    // The WAV body is taken into ownership shared with the work, which may
    // outlive the call when a time limit or a cancellation decides first;
    // the last holder zeroes it. `ticket` is called at most once, after the
    // host was reached; `sound` at most once, as the first audio is about to
    // be written. Fails with ClassicTranscriptProblem.
    asio::awaitable<std::string> transcribe(Secret wav, Ticket ticket, std::function<void()> sound) const;

    // One transcription request on an open transport, sending the body and
    // reading the answer at once; the host's answer whatever its status.
    // The caller closes the transport afterwards.
    static asio::awaitable<ClassicSpeechAnswer> exchange(std::shared_ptr<ChannelTransport> transport,
                                                         std::string host, std::shared_ptr<const SecretText> pass,
                                                         std::shared_ptr<const Secret> wav,
                                                         std::shared_ptr<ClassicSpeechMark> mark,
                                                         std::shared_ptr<ChannelClock> clock);
};

}  // namespace qel
