#pragma once

#include "QELActor/ChannelClock.h"
#include "QELClassicAccount/Speech/ClassicSpeakRequests.h"
#include "QELClassicAccount/Speech/ClassicSpeakVoices.h"
#include "QELClassicAccount/Speech/ClassicSpeechService.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qel {

// The text-to-speech client of the speech host: voices, avatars and speech.
// Every call opens its own connection, writes one request, reads one answer
// and closes it; each step runs under its time limit on `clock`. Every
// failure is a ClassicSpeakProblem.
struct ClassicSpeakService {
    using Ticket = std::function<asio::awaitable<std::string>()>;

    ClassicSpeechDial dial;
    // The speech host's name, written in every request head.
    std::string host;
    double connectSeconds = 15;
    double ticketSeconds = 15;
    double listSeconds = 30;
    double answerSeconds = 300;
    std::shared_ptr<ChannelClock> clock;

    // dialService of `host`, 15 s, 15 s, 30 s and 300 s on the system clock.
    static ClassicSpeakService live(ClassicSpeechHost host);

    asio::awaitable<ClassicSpeakVoices> voices() const;
    asio::awaitable<Bytes> avatar(std::string path) const;
    // The WAV file of `text` spoken by `voice`; `ticket` is called at most
    // once, after the connection is open.
    asio::awaitable<Bytes> speak(std::string text, std::string voice, Ticket ticket) const;

private:
    asio::awaitable<std::shared_ptr<ChannelTransport>> connect() const;
    // Writes `request` in one write and reads one answer, under `seconds`.
    asio::awaitable<ClassicSpeechAnswer> exchange(std::shared_ptr<ChannelTransport> transport, Bytes request,
                                                  double seconds, std::size_t limit, std::size_t digits) const;
};

}  // namespace qel
