/*
 * Runs the speech dial against local stand processes and checks which combinations of pins, CA
 * trust and TLS version it accepts. Each case puts a relay between dial and stand: the client
 * connects to the relay's port, the relay notes the versions offered in the first TLS record, then
 * copies bytes both ways until one side ends. The dial helper keeps SSL_CERT_FILE pointed at the
 * wanted CA during the attempt and turns an exception into a problem value. The relay runs on its
 * own thread, so the noted versions are shared with the test under a mutex.
 */
#include "QELClassicAccount/Speech/ClassicSpeechService.h"

#include "StandProcess.h"
#include "SyncRun.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qel {
namespace {

using Reason = ClassicTranscriptProblem::Reason;
using testing::runToEnd;
using testing::StandProcess;

// Fills the pin slots that must not match: the table expects Reason::pin when both slots hold it,
// and success when the stand's own pin sits beside it in either order.
constexpr const char* otherPin = "sha256/QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUE=";

// The system trust reads SSL_CERT_FILE: the test points it at the stand's
// CA (or at nothing) for one dial and puts it back after.
class TrustFile {
public:
    // The variable belongs to the whole process, so nested objects must go in reverse order of
    // creation for the first value to come back.
    explicit TrustFile(const std::string& path) {
        // The old value is copied into a string first, since the pointer from getenv may no longer
        // hold it after setenv.
        if (const char* was = std::getenv("SSL_CERT_FILE")) before_ = was;
        ::setenv("SSL_CERT_FILE", path.c_str(), 1);
    }
    ~TrustFile() {
        // An unset variable is not the same as an empty one, so it is removed again when there was
        // nothing to save.
        if (before_) {
            ::setenv("SSL_CERT_FILE", before_->c_str(), 1);
        } else {
            ::unsetenv("SSL_CERT_FILE");
        }
    }
    TrustFile(const TrustFile&) = delete;
    TrustFile& operator=(const TrustFile&) = delete;

private:
    std::optional<std::string> before_;
};

// The TLS versions a ClientHello offers: its supported_versions list, or
// its legacy version when it has none; empty when it does not parse.
std::vector<std::uint16_t> offeredVersions(const std::vector<std::uint8_t>& record) {
    std::size_t at = 0;
    // Hands out the next n bytes and moves on, or returns null and stays put when fewer are left.
    // The subtraction cannot wrap, because the position only grows by amounts already checked
    // against the record's size.
    auto take = [&](std::size_t n) -> const std::uint8_t* {
        if (record.size() - at < n) return nullptr;
        const std::uint8_t* p = record.data() + at;
        at += n;
        return p;
    };
    // TLS numbers are big-endian: the bytes 03 04 give 0x0304.
    auto u16 = [](const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); };
    // Record header, handshake header, legacy version, random.
    const std::uint8_t* head = take(5 + 4);
    // Type 22 is a handshake record. Byte 5 is the first one after the 5-byte record header, and 1
    // there means ClientHello.
    if (head == nullptr || head[0] != 22 || head[5] != 1) return {};
    const std::uint8_t* legacy = take(2);
    if (legacy == nullptr || take(32) == nullptr) return {};
    const std::uint8_t* n = take(1);
    if (n == nullptr || take(n[0]) == nullptr) return {};  // session id
    const std::uint8_t* suites = take(2);
    if (suites == nullptr || take(u16(suites)) == nullptr) return {};
    n = take(1);
    if (n == nullptr || take(n[0]) == nullptr) return {};  // compression
    const std::uint8_t* total = take(2);
    // A hello may end after its compression methods with no extensions at all; then the legacy
    // version is the offer.
    if (total == nullptr) return {u16(legacy)};
    const std::size_t end = at + u16(total);
    // Checks the declared extensions length as well as the bytes really held, so a length that
    // claims too much cannot lead past the record.
    while (at + 4 <= end && at + 4 <= record.size()) {
        const std::uint8_t* ext = take(4);
        // Taking the body also moves to the next extension, which is why the continue below needs
        // no skipping of its own.
        const std::uint8_t* body = take(u16(ext + 2));
        if (body == nullptr) return {};
        if (u16(ext) != 43) continue;  // supported_versions
        std::vector<std::uint16_t> versions;
        // One length byte comes before the two-byte versions. For the body 02 03 04, i = 1 reads
        // 0x0304 and i = 3 ends the loop. An extension of length 0 fails the first condition,
        // before body[0] is read.
        for (std::size_t i = 1; i + 1 < u16(ext + 2) && i < 1u + body[0]; i += 2) versions.push_back(u16(body + i));
        return versions;
    }
    return {u16(legacy)};
}

// A loopback relay in front of a stand: it passes one connection through
// and keeps what the client's first TLS record offers.
class HelloTap {
public:
    explicit HelloTap(int target) : target_(target) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the kernel picks a free one and getsockname reads it back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("tap listener");
        }
        port_ = ntohs(address.sin_port);
        // The thread starts once the socket is listening and the port is known, so a dial made
        // right after construction finds the listener ready.
        worker_ = std::thread([this] { relay(); });
    }
    ~HelloTap() {
        // Must be set before the join: the thread's poll loops look at it about every 50 ms and
        // would otherwise wait on. The listener is closed after the join, when the thread can no
        // longer be polling it.
        stopping_ = true;
        worker_.join();
        ::close(listener_);
    }
    HelloTap(const HelloTap&) = delete;
    HelloTap& operator=(const HelloTap&) = delete;

    int port() const { return port_; }
    // Returns a copy, since the relay thread may still be running when the test looks.
    std::vector<std::uint16_t> offered() {
        std::lock_guard hold(lock_);
        return offered_;
    }

private:
    // Waits for `fd` to become readable, or gives up when the tap stops.
    bool readable(int fd) const {
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            // Hang-ups and errors count as readable too; the accept or read that follows reports
            // them.
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }
    // A read may bring only part of what was asked for, so it repeats until n bytes are in. End of
    // stream, an error or a stopping tap gives false.
    bool readExactly(int fd, std::uint8_t* into, std::size_t n) const {
        for (std::size_t got = 0; got < n;) {
            if (!readable(fd)) return false;
            const ssize_t r = ::read(fd, into + got, n - got);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }
    static bool writeAll(int fd, const std::uint8_t* from, std::size_t n) {
        for (std::size_t sent = 0; sent < n;) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
            // would end the test process.
            const ssize_t w = ::send(fd, from + sent, n - sent, MSG_NOSIGNAL);
            if (w <= 0) return false;
            sent += static_cast<std::size_t>(w);
        }
        return true;
    }
    // Serves a single connection, then ends. The versions are stored before the hello is passed
    // on, so a dial that has received any answer from the stand finds them already there.
    void relay() {
        if (!readable(listener_)) return;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(target_));
        std::vector<std::uint8_t> hello(5);
        if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            readExactly(client, hello.data(), 5)) {
            // Bytes 3 and 4 of the header hold the record's length: 02 00 means 512, so the buffer
            // grows to 517 bytes.
            hello.resize(5 + static_cast<std::size_t>(hello[3] << 8 | hello[4]));
            if (readExactly(client, hello.data() + 5, hello.size() - 5)) {
                {
                    std::lock_guard hold(lock_);
                    offered_ = offeredVersions(hello);
                }
                if (writeAll(server, hello.data(), hello.size())) pump(client, server);
            }
        }
        if (server >= 0) ::close(server);
        ::close(client);
    }
    // Returns when either side ends or fails, or when the tap stops; relay then closes both
    // sockets.
    void pump(int a, int b) const {
        std::uint8_t buffer[16384];
        while (!stopping_) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                // A hang-up or error is let through to read, which then reports the end; skipping
                // it would keep the loop spinning.
                if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t r = ::read(p[i].fd, buffer, sizeof buffer);
                // 1 - i picks the opposite end, so bytes from a go to b and the other way round.
                if (r <= 0 || !writeAll(p[1 - i].fd, buffer, static_cast<std::size_t>(r))) return;
            }
        }
    }

    int target_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::vector<std::uint16_t> offered_;
    std::thread worker_;
};

// Dials the stand as the speech host, through `port` when given; none when
// connected (and closed again).
std::optional<ClassicTranscriptProblem> dial(const StandProcess& stand, std::vector<std::string> pins, bool trusted,
                                             std::optional<int> port = std::nullopt) {
    asio::io_context io;
    // With trusted false the variable names a file other than the stand's CA, so its certificate
    // has no known issuer.
    TrustFile trust(trusted ? (stand.state() / "ca.pem").string() : (stand.state() / "absent.pem").string());
    ClassicSpeechHost host{"localhost", static_cast<std::uint16_t>(port.value_or(stand.port())), std::move(pins)};
    ClassicSpeechDial dialling = ClassicTranscription::dialer(host);
    std::optional<ClassicTranscriptProblem> problem;
    try {
        auto transport = runToEnd(io, [dialling]() { return dialling(); });
        transport->close();
    } catch (...) {
        problem = ClassicTranscription::connectProblem(std::current_exception());
    }
    // A context that ran out of work stays stopped, and run_for would return at once without the
    // restart. The extra run gives handlers left over from close up to two seconds, less when none
    // remain.
    io.restart();
    io.run_for(std::chrono::seconds(2));
    return problem;
}

TEST(SpeechDial, TheHostIsAcceptedOnlyOverTLS13WithOneOfItsPins) {
    StandProcess stand({});
    StandProcess older({"--tls12-only"});
    struct Case {
        const char* name;
        const StandProcess& host;
        std::vector<std::string> pins;
        bool trusted;
        std::optional<Reason> refusal;
    };
    // Each refusal differs from a good dial in one respect. The TLS 1.2 case uses that stand's own
    // pin and CA, so the version is what gets it refused.
    const Case cases[] = {
        {"first pin", stand, {stand.pin(), otherPin}, true, std::nullopt},
        {"second pin", stand, {otherPin, stand.pin()}, true, std::nullopt},
        {"neither pin", stand, {otherPin, otherPin}, true, Reason::pin},
        {"TLS 1.2 with a matching pin", older, {older.pin(), otherPin}, true, Reason::secure},
        {"unknown CA", stand, {stand.pin(), otherPin}, false, Reason::certificate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A tap serves one connection, so each case needs a new one.
        HelloTap tap(c.host.port());
        const auto problem = dial(c.host, c.pins, c.trusted, tap.port());
        // TLS 1.3 is all the dial ever offers, to every host.
        EXPECT_EQ(tap.offered(), std::vector<std::uint16_t>{0x0304});
        if (!c.refusal) {
            EXPECT_FALSE(problem) << (problem ? problem->what() : "");
        } else {
            ASSERT_TRUE(problem);
            // The second argument is the sent flag: when the dial itself fails, no request has
            // gone out.
            EXPECT_EQ(*problem, ClassicTranscriptProblem(*c.refusal, false));
        }
    }
}

}  // namespace
}  // namespace qel
