/*
 * Moves bytes between a TLS engine that works only in memory and a transport that only carries
 * bytes. Outgoing messages are framed, encrypted in chunks, drained as ciphertext and queued for a
 * single writer coroutine; incoming chunks are fed to the engine, and its plaintext is collected
 * until a whole frame is there. The public operations run their bodies on the strand, so the
 * engine, buffers and counters need no lock. Each wait lets other work in, including the cleanup
 * of `close`, so the open check is repeated before the engine is used again.
 */
#include "QELClassicAccount/Calls/Wire/VoiceWireIO.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELActor/Actor.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireFraming.h"

#include <asio/cancellation_state.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <system_error>

namespace qel {

namespace {

[[noreturn]] void fail(VoiceWireError::Code code) { throw VoiceWireError(code); }

void throwIfCancelled(const asio::cancellation_state& state) {
    if (state.cancelled() != asio::cancellation_type::none) throw std::system_error(asio::error::operation_aborted);
}

// Runs `leave` on every way out of a scope.
template <class F>
struct OnExit {
    F leave;
    ~OnExit() { leave(); }
};
template <class F>
OnExit(F) -> OnExit<F>;

}  // namespace

VoiceTLSCore::~VoiceTLSCore() { qel_voice_free(handle_); }

// One ciphertext on its way out, shared by the sender that waits for it and the pump that writes
// it.
struct VoiceWireIO::QueuedWrite {
    Bytes data;
    bool finished = false;
    std::exception_ptr error;
    Continuation<bool> waiter;
};

std::shared_ptr<VoiceWireIO> VoiceWireIO::make(asio::any_io_executor executor, std::shared_ptr<VoiceTLSCore> core,
                                               std::shared_ptr<ChannelTransport> transport, Authorize authorize) {
    return std::make_shared<VoiceWireIO>(std::move(executor), std::move(core), std::move(transport),
                                         std::move(authorize));
}

VoiceWireIO::VoiceWireIO(asio::any_io_executor executor, std::shared_ptr<VoiceTLSCore> core,
                         std::shared_ptr<ChannelTransport> transport, Authorize authorize)
    : strand_(asio::make_strand(std::move(executor))),
      transport_(std::move(transport)),
      core_(std::move(core)),
      authorize_(std::move(authorize)),
      closed_(std::make_shared<std::atomic<bool>>(false)),
      cipherScratch_(cipherScratchSize, 0),
      plainScratch_(plainScratchSize, 0) {}

void VoiceWireIO::requireOpen() const {
    // The flag can be set from any thread before the posted cleanup has dropped the core, so both
    // are tested.
    if (closed_->load() || !core_) fail(VoiceWireError::Code::closed);
}

// The owner's callback runs first, so its own exception wins over `closed`. Call this after each
// wait and before touching `core_`.
void VoiceWireIO::checkStep() {
    if (authorize_) authorize_();
    requireOpen();
}

void VoiceWireIO::close() {
    // The exchange lets one caller post the cleanup; later calls only close the transport again.
    if (closed_->exchange(true)) {
        transport_->close();
        return;
    }
    transport_->close();
    auto self = shared_from_this();
    // The core and the buffer belong to the strand, so they are dropped there and not under a
    // running engine step. The captured pointer keeps this object alive until then.
    asio::post(strand_, [self] {
        self->core_.reset();
        self->buffered_.clear();
    });
}

asio::awaitable<void> VoiceWireIO::feed() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    auto reading = transport_->read();
    std::optional<Bytes> chunk = co_await std::move(reading);
    // The end of the stream, an empty chunk and one above 16384 bytes are all treated as a closed
    // line.
    if (!chunk || chunk->empty() || chunk->size() > maxChunk) fail(VoiceWireError::Code::closed);
    throwIfCancelled(state);
    // `close` may have dropped the core during the read, so this has to come before `core_` is
    // used.
    checkStep();
    if (qel_voice_feed(core_->handle(), chunk->data(), chunk->size()) != 1) fail(VoiceWireError::Code::tls);
}

// Appends all ciphertext the engine has ready, one scratch buffer at a time, until it reports 0.
// `out` keeps what it already held.
void VoiceWireIO::drain(Bytes& out) {
    for (;;) {
        const int n = qel_voice_drain(core_->handle(), cipherScratch_.data(), cipherScratch_.size());
        if (n < 0) fail(VoiceWireError::Code::tls);
        if (n == 0) return;
        out.insert(out.end(), cipherScratch_.begin(), cipherScratch_.begin() + n);
    }
}

// The one coroutine that writes to the transport, so ciphertexts leave in queue order. Errors are
// stored in the entry for its sender and do not end the loop.
asio::awaitable<void> VoiceWireIO::pumpWrites() {
    while (!queue_.empty()) {
        auto entry = queue_.front();
        queue_.pop_front();
        // After a failed write the rest of the chain fails with the same error unsent, as the peer
        // could not decrypt a TLS stream with a gap.
        if (chainError_) {
            entry->error = chainError_;
        } else {
            try {
                if (authorize_) authorize_();
                auto writing = transport_->write(std::move(entry->data));
                co_await std::move(writing);
            } catch (...) {
                entry->error = std::current_exception();
                chainError_ = entry->error;
            }
        }
        // Set before the resume and also when nobody waits yet: a sender that parks later sees it
        // and goes on at once.
        entry->finished = true;
        if (entry->waiter) entry->waiter.resume(true);
    }
    // Nothing suspends between the empty check and this line, so an entry queued later finds the
    // flag cleared and starts a new pump.
    pumping_ = false;
}

asio::awaitable<void> VoiceWireIO::writeCipher(Bytes cipher) {
    if (cipher.empty()) co_return;
    const auto size = static_cast<std::int64_t>(cipher.size());
    // The 25th outstanding write is refused, while a ciphertext that brings the byte sum to
    // exactly 1048576 still passes.
    if (pendingWrites_ > maxPendingWrites - 1 || pendingBytes_ + size > maxPendingBytes) {
        fail(VoiceWireError::Code::backpressure);
    }
    pendingBytes_ += size;
    pendingWrites_ += 1;
    // Gives the counts back on every exit, errors included. The chain error is cleared only when
    // the last outstanding write has settled, so writes queued behind a failed one still see it.
    OnExit settle{[this, size] {
        pendingBytes_ -= size;
        pendingWrites_ -= 1;
        if (pendingWrites_ == 0) chainError_ = nullptr;
    }};
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    auto entry = std::make_shared<QueuedWrite>();
    entry->data = std::move(cipher);
    queue_.push_back(entry);
    if (!pumping_) {
        pumping_ = true;
        auto self = shared_from_this();
        asio::co_spawn(strand_, [self]() { return self->pumpWrites(); }, [](std::exception_ptr) {});
    }
    // The write cannot be taken back once queued: wait for it even when the
    // caller is cancelled (closing the transport ends it).
    auto install = [entry](Continuation<bool> continuation) {
        if (entry->finished) continuation.resume(true);
        else entry->waiter = continuation;
    };
    auto ignoreCancel = [](Continuation<bool>&) {};
    auto waiting = suspend<bool>(std::move(install), std::move(ignoreCancel));
    co_await std::move(waiting);
    // The write's own error comes before a cancellation. The owner is asked once more at the end,
    // as it may have withdrawn its consent during the wait.
    if (entry->error) std::rethrow_exception(entry->error);
    throwIfCancelled(state);
    if (authorize_) authorize_();
}

asio::awaitable<VoiceTLSInfo> VoiceWireIO::handshake(bool server) {
    auto self = shared_from_this();
    auto body = [self, server]() -> asio::awaitable<VoiceTLSInfo> {
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        for (;;) {
            throwIfCancelled(state);
            self->checkStep();
            const int r = qel_voice_handshake(self->core_->handle());
            if (r < 0) fail(VoiceWireError::Code::tls);
            Bytes flight;
            self->drain(flight);
            // The flight goes out before the result is looked at, because the step that completes
            // the handshake can also leave bytes for the peer.
            auto writing = self->writeCipher(std::move(flight));
            co_await std::move(writing);
            if (r == 1) {
                // The write above may have waited, so the core is checked again before its handle
                // is taken.
                self->requireOpen();
                qel_voice_handle* handle = self->core_->handle();
                VoiceTLSInfo info;
                std::uint8_t finished[QEL_VOICE_FINISHED_MAX];
                const int f = qel_voice_finished(handle, finished);
                if (f < 1) fail(VoiceWireError::Code::tls);
                info.finished.assign(finished, finished + f);
                info.nonce.assign(32, 0);
                qel_crypto_ctx* ctx = qel_crypto_create();
                if (!ctx) fail(VoiceWireError::Code::tls);
                const int drawn = qel_crypto_random(ctx, info.nonce.data(), info.nonce.size());
                qel_crypto_destroy(ctx);
                if (drawn != 1) fail(VoiceWireError::Code::tls);
                Bytes cert(QEL_VOICE_CERT_MAX, 0);
                const int own = qel_voice_certificate(handle, 1, cert.data(), cert.size());
                if (own < 1) fail(VoiceWireError::Code::tls);
                info.ownCert.assign(cert.begin(), cert.begin() + own);
                if (!server) {
                    const int peer = qel_voice_certificate(handle, 0, cert.data(), cert.size());
                    if (peer < 1) fail(VoiceWireError::Code::tls);
                    info.peerCert.assign(cert.begin(), cert.begin() + peer);
                }
                info.pq = self->core_->publicPQ();
                co_return info;
            }
            auto feeding = self->feed();
            co_await std::move(feeding);
        }
    };
    return onStrand(strand_, std::move(body));
}

asio::awaitable<void> VoiceWireIO::send(Bytes message) {
    auto self = shared_from_this();
    auto body = [self, message = std::move(message)]() -> asio::awaitable<void> {
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        throwIfCancelled(state);
        self->checkStep();
        const Bytes frame = VoiceWireFraming::frame(message);
        Bytes cipher;
        // The loop does not suspend, so no other send can get between the chunks of one frame. The
        // largest frame, 394244 bytes, takes 24 full chunks and one of 1028; all their ciphertext
        // counts as a single write.
        for (std::size_t at = 0; at < frame.size(); at += maxChunk) {
            const std::size_t length = std::min(maxChunk, frame.size() - at);
            if (qel_voice_write(self->core_->handle(), frame.data() + at, length) != 1) {
                fail(VoiceWireError::Code::tls);
            }
            self->drain(cipher);
        }
        auto writing = self->writeCipher(std::move(cipher));
        co_await std::move(writing);
    };
    return onStrand(strand_, std::move(body));
}

asio::awaitable<Bytes> VoiceWireIO::read() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<Bytes> {
        if (self->reading_) fail(VoiceWireError::Code::invalidFrame);
        self->reading_ = true;
        // Clears the flag on errors and cancellation too, otherwise later reads would be refused.
        OnExit done{[self] { self->reading_ = false; }};
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        for (;;) {
            throwIfCancelled(state);
            self->checkStep();
            Bytes& buffered = self->buffered_;
            // Looks at the buffer first, since one decrypted chunk can hold several messages.
            if (auto message = VoiceWireFraming::take(buffered)) co_return std::move(*message);
            const int k = qel_voice_read(self->core_->handle(), self->plainScratch_.data(), self->plainScratch_.size());
            if (k < 0) fail(VoiceWireError::Code::closed);
            if (k > 0) buffered.insert(buffered.end(), self->plainScratch_.begin(), self->plainScratch_.begin() + k);
            // Reading can make the engine produce bytes of its own for the peer. They are sent
            // before waiting for more input; with none, the write returns at once.
            Bytes answer;
            self->drain(answer);
            auto writing = self->writeCipher(std::move(answer));
            co_await std::move(writing);
            // The transport is read only when the engine has no plaintext left; otherwise the loop
            // goes round to parse what was just added.
            if (k == 0) {
                auto feeding = self->feed();
                co_await std::move(feeding);
            }
        }
    };
    return onStrand(strand_, std::move(body));
}

}  // namespace qel
