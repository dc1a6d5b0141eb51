#pragma once

#include "Certificates.h"
#include "Hub.h"
#include "Speech/SpeechDesk.h"
#include "Speech/SpeechEngine.h"
#include "StandOptions.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::stand {

// The speech host: a TLS listener of its own (ALPN "http/1.1") that takes
// one HTTP/1.1 request per connection and closes it after the answer.
//   GET  /tts/v1/voices          the voices and credit lines (JSON)
//   GET  /tts/v1/avatars/NAME    a voice's picture from the built-in table
//   POST /tts/v1/speak           {"text","voice","format":"wav"} with a speak ticket: audio/wav
//   POST /qel/v1/transcribe      a 16 kHz mono 16-bit WAV with a transcribe ticket: {"text","model"}
// Tickets are redeemed with the speech party on the hub's strand; synthesis
// and recognition run on worker threads of their own, one of each at a time,
// so no connection waits on another's sound. Beyond maxConnections open at
// once, a new connection is closed at once, as on the main listener.
class SpeechHost {
public:
    static constexpr std::int64_t maxSpeakBody = 16384;
    static constexpr std::int64_t maxTranscribeBody = 9600044;
    static constexpr std::size_t maxSpeakScalars = 1000;
    static constexpr std::size_t uploadSlice = 65536;

    SpeechHost(asio::io_context& io, const StandOptions& options, const KeyedCertificate& leaf, Hub& hub,
               SpeechDesk& desk, SpeechEngine& engine);
    ~SpeechHost();

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    void start();

private:
    class Exchange;
    asio::awaitable<void> acceptLoop();

    asio::io_context& io_;
    const StandOptions& options_;
    Hub& hub_;
    SpeechDesk& desk_;
    SpeechEngine& engine_;
    // The names a Host field may give: the listen address and localhost.
    std::vector<std::string> names_;
    asio::ssl::context tls_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::ip::tcp::acceptor acceptor_;
    // Connections accepted and not yet closed.
    std::atomic<std::size_t> open_{0};
    asio::thread_pool speaking_{1};
    asio::thread_pool listening_{1};
};

}  // namespace qel::stand
