/*
 * Connects to the relay over TLS, exchanges JSON lines to pair two sides of a call, and then
 * carries their bytes unchanged. The order is open(), enter(), then paired(true) on the waiting
 * side only, since the connecting side's enter() already takes the pairing; read() and write()
 * follow. Control lines and peer data arrive on the same stream and share remainder_, so the
 * pairing must be finished before read() is called, or peer bytes would be parsed as a line.
 * Whatever follows the last control line stays in remainder_ and is the first thing read()
 * delivers.
 */
#include "QELClassicAccount/Calls/Meeting/ClassicVoiceMeeting.h"

#include "QELAccountTLS/Connection.h"
#include "QELActor/Actor.h"
#include "QELClassicAccount/Calls/Meeting/VoiceMeetingLines.h"
#include "QELClassicAccount/ClassicAccountError.h"

#include <algorithm>

namespace qel {

namespace {

[[noreturn]] void invalidReply() { throw ClassicAccountError(ClassicAccountError::Code::invalidReply); }

// The relay connection as a byte transport, with no authorisation.
class VoiceTLSStream : public ChannelTransport {
public:
    // Shares ownership of the connection, which therefore lives as long as the meeting's stream_
    // does.
    explicit VoiceTLSStream(std::shared_ptr<AccountTLSConnection> connection) : connection_(std::move(connection)) {}
    asio::awaitable<std::optional<Bytes>> read() override { return connection_->sessionRead(); }
    asio::awaitable<void> write(Bytes bytes) override { return connection_->sessionWrite(std::move(bytes)); }
    void close() override { connection_->close(); }

private:
    std::shared_ptr<AccountTLSConnection> connection_;
};

}  // namespace

AccountTLSConfiguration ClassicVoiceMeeting::configuration(const ClassicServerSettings& server) {
    return AccountTLSConfiguration(server.host, server.serverPort, AccountTLSTrust::system(), {server.pin}, 15, 15,
                                   std::nullopt, false, false);
}

// A copy of the executor goes to connect(), because the original is still needed for the meeting's
// strand at the end.
asio::awaitable<std::shared_ptr<ClassicVoiceMeeting>> ClassicVoiceMeeting::open(
    asio::any_io_executor executor, AccountTLSConfiguration configuration) {
    auto connecting = AccountTLSConnection::connect(executor, std::move(configuration));
    std::shared_ptr<AccountTLSConnection> connection = co_await std::move(connecting);
    std::optional<std::string> remote;
    try {
        auto meeting = connection->beginMeeting();
        remote = co_await std::move(meeting);
    } catch (...) {
        // No stream owns the connection yet, so a failed switch to raw streaming has to close it
        // here before the error travels on.
        connection->close();
        throw;
    }
    auto stream = std::make_shared<VoiceTLSStream>(std::move(connection));
    co_return std::make_shared<ClassicVoiceMeeting>(std::move(executor), std::move(stream), std::move(remote));
}

ClassicVoiceMeeting::ClassicVoiceMeeting(asio::any_io_executor executor, std::shared_ptr<ChannelTransport> stream,
                                         std::optional<std::string> remote)
    : strand_(asio::make_strand(std::move(executor))), stream_(std::move(stream)), remote_(std::move(remote)) {}

// Null until paired() has accepted a reply, and still null afterwards when that reply carried no
// valid UDP grant.
std::shared_ptr<ClassicVoiceRelayRoute> ClassicVoiceMeeting::relay() const { return relay_; }

asio::awaitable<StrictJSONObject> ClassicVoiceMeeting::control() {
    for (;;) {
        // Buffered bytes are tried before the stream, because one chunk may hold several lines. If
        // "waiting" and "paired" arrive together, the first call returns "waiting" and the next
        // finds "paired" here without reading.
        if (auto line = VoiceMeetingLines::take(remainder_)) co_return std::move(*line);
        auto reading = stream_->read();
        std::optional<Bytes> chunk = co_await std::move(reading);
        // The stream ending while a line is still due is an error here, whereas read() passes it
        // on as a normal end.
        if (!chunk) invalidReply();
        // Checked before the bytes are appended, so remainder_ never grows past maxPending while a
        // line is awaited.
        VoiceMeetingLines::admit(remainder_.size(), chunk->size());
        remainder_.insert(remainder_.end(), chunk->begin(), chunk->end());
    }
}

asio::awaitable<void> ClassicVoiceMeeting::enter(std::string pair, SecretText secret, bool server) {
    // The line holds the relay's pairing secret: the stream's writer wipes
    // it once written, and a line never handed to it goes wiped here.
    struct Line {
        Bytes bytes;
        Line(Bytes b) : bytes(std::move(b)) {}
        // The source is left empty, so the destructor of a moved-from Line has nothing to wipe and
        // the bytes have one owner at a time.
        Line(Line&& other) noexcept : bytes(std::move(other.bytes)) { other.bytes.clear(); }
        Line(const Line&) = delete;
        ~Line() { Secret::wipe(bytes); }
    };
    Line line(VoiceMeetingLines::phoneLine(pair, secret.view(), server));
    secret.wipe();
    // Keeps the meeting alive until the body has finished on the strand, even if the caller drops
    // its own pointer.
    auto self = shared_from_this();
    auto body = [self, line = std::move(line), server]() mutable -> asio::awaitable<void> {
        auto writing = self->stream_->write(std::move(line.bytes));
        co_await std::move(writing);
        // The waiting side stops at "waiting", as the peer may not have come yet; its pairing is
        // taken by a later paired(true).
        if (server) {
            auto taking = self->control();
            const StrictJSONObject reply = co_await std::move(taking);
            VoiceMeetingLines::expectWaiting(reply);
        }
    };
    auto entering = onStrand(strand_, std::move(body));
    co_await std::move(entering);
    // Awaited outside the body above because paired() enters the strand by itself.
    if (!server) {
        auto pairing = paired(false);
        co_await std::move(pairing);
    }
}

asio::awaitable<void> ClassicVoiceMeeting::paired(bool server) {
    auto self = shared_from_this();
    auto body = [self, server]() -> asio::awaitable<void> {
        auto taking = self->control();
        const StrictJSONObject reply = co_await std::move(taking);
        // Must come before relay_ is set, so that a reply with the wrong status or role leaves no
        // route behind.
        VoiceMeetingLines::expectPaired(reply, server);
        self->relay_ = ClassicVoiceRelayRoute::make(self->remote_, reply);
    };
    return onStrand(strand_, std::move(body));
}

asio::awaitable<std::optional<Bytes>> ClassicVoiceMeeting::read() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<std::optional<Bytes>> {
        // The stream is read only once the buffer is used up. A 10000-byte chunk is handed out by
        // three calls as 4096, 4096 and 1808 bytes.
        if (self->remainder_.empty()) {
            auto reading = self->stream_->read();
            std::optional<Bytes> chunk = co_await std::move(reading);
            if (!chunk) co_return std::nullopt;
            // An empty chunk is refused rather than returned, so a caller never gets an empty
            // block that could be taken for the end.
            if (chunk->empty() || chunk->size() > VoiceMeetingLines::maxPending) invalidReply();
            self->remainder_ = std::move(*chunk);
        }
        const std::size_t n = std::min(maxRead, self->remainder_.size());
        Bytes out(self->remainder_.begin(), self->remainder_.begin() + static_cast<std::ptrdiff_t>(n));
        self->remainder_.erase(self->remainder_.begin(), self->remainder_.begin() + static_cast<std::ptrdiff_t>(n));
        co_return out;
    };
    return onStrand(strand_, std::move(body));
}

asio::awaitable<void> ClassicVoiceMeeting::write(Bytes bytes) {
    auto self = shared_from_this();
    // The lambda is mutable so that the bytes can be moved on to the stream instead of copied.
    auto body = [self, bytes = std::move(bytes)]() mutable -> asio::awaitable<void> {
        auto writing = self->stream_->write(std::move(bytes));
        co_await std::move(writing);
    };
    return onStrand(strand_, std::move(body));
}

// Goes straight to the stream without entering the strand, so it does not queue behind a read or
// write there.
void ClassicVoiceMeeting::close() { stream_->close(); }

}  // namespace qel
