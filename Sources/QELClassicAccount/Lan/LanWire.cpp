#include "QELClassicAccount/Lan/LanWire.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELActor/Actor.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELClassicAccount/Lan/LanFrames.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qel {

namespace {

[[noreturn]] void fail(VoiceWireError::Code code) { throw VoiceWireError(code); }

// A batch buffer above this is let go once written rather than kept.
constexpr std::size_t keptBatch = 262144;

}  // namespace

struct LanWire::Waiter {
    std::uint64_t batch = 0;
    Continuation<bool> continuation;
};

std::shared_ptr<LanWire> LanWire::make(std::shared_ptr<VoiceTLSCore> core, std::shared_ptr<ChannelTransport> transport) {
    return std::make_shared<LanWire>(std::move(core), std::move(transport));
}

LanWire::LanWire(std::shared_ptr<VoiceTLSCore> core, std::shared_ptr<ChannelTransport> transport)
    : core_(std::move(core)),
      transport_(std::move(transport)),
      direct_(dynamic_cast<LanDirectWrite*>(transport_.get())),
      scratch_(maxChunk, 0) {}

void LanWire::requireOpen() const {
    if (closed_ || !core_) fail(VoiceWireError::Code::closed);
}

void LanWire::close() {
    closed_ = true;
    transport_->close();
    core_.reset();
    buffered_.clear();
    consumed_ = 0;
}

// Everything the engine has waiting goes straight to the end of the pending
// output, in one drain.
void LanWire::drain() {
    qel_voice_handle* handle = core_->handle();
    const int waiting = qel_voice_outgoing(handle);
    if (waiting < 0) fail(VoiceWireError::Code::tls);
    if (waiting == 0) return;
    const std::size_t at = outgoing_.size();
    outgoing_.resize(at + static_cast<std::size_t>(waiting));
    const int n = qel_voice_drain(handle, outgoing_.data() + at, static_cast<std::size_t>(waiting));
    if (n != waiting) {
        outgoing_.resize(at);
        fail(VoiceWireError::Code::tls);
    }
}

// Hands the pending ciphertext to the transport. The first caller writes
// batch after batch; callers that arrive meanwhile wait for the batch that
// holds their bytes.
asio::awaitable<void> LanWire::flush() {
    if (outgoing_.empty()) co_return;
    const std::uint64_t mine = queue();
    if (writing_) {
        auto waiter = std::make_shared<Waiter>();
        waiter->batch = mine;
        waiters_.push_back(waiter);
        auto install = [waiter](Continuation<bool> continuation) { waiter->continuation = continuation; };
        // A queued write cannot be taken back: wait for it even when cancelled.
        auto ignoreCancel = [](Continuation<bool>&) {};
        auto waiting = suspend<bool>(std::move(install), std::move(ignoreCancel));
        co_await std::move(waiting);
        if (written_ < mine) {
            if (writeError_) std::rethrow_exception(writeError_);
            fail(VoiceWireError::Code::closed);
        }
        co_return;
    }
    auto self = shared_from_this();
    writing_ = true;
    std::exception_ptr failure;
    while (!outgoing_.empty() && !failure) {
        const std::uint64_t upTo = queued_;
        try {
            auto writing = nextBatch();
            co_await std::move(writing);
        } catch (...) {
            failure = std::current_exception();
        }
        settle(upTo, failure);
    }
    endWriting(failure);
}

std::uint64_t LanWire::queue() {
    if (outgoing_.size() > maxPendingBytes) fail(VoiceWireError::Code::backpressure);
    return ++queued_;
}

// Not a coroutine: the write it returns is awaited in the caller's frame.
asio::awaitable<void> LanWire::nextBatch() {
    if (!direct_) {
        Bytes batch;
        batch.swap(outgoing_);
        return transport_->write(std::move(batch));
    }
    // The last batch is written by now: its buffer takes the next output.
    inflight_.swap(outgoing_);
    outgoing_.clear();
    if (outgoing_.capacity() > keptBatch) Bytes().swap(outgoing_);
    return direct_->writeFrom(inflight_);
}

// Marks the batches up to `upTo` written (or failed) and wakes those whose
// bytes they held.
void LanWire::settle(std::uint64_t upTo, const std::exception_ptr& failure) {
    if (!failure) written_ = upTo;
    if (waiters_.empty()) {
        if (failure) writeError_ = failure;
        return;
    }
    std::vector<std::shared_ptr<Waiter>> due;
    std::erase_if(waiters_, [&](const std::shared_ptr<Waiter>& w) {
        if (w->batch > upTo && !failure) return false;
        due.push_back(w);
        return true;
    });
    if (failure) writeError_ = failure;
    for (auto& w : due) w->continuation.resume(true);
}

void LanWire::endWriting(const std::exception_ptr& failure) {
    writing_ = false;
    if (failure) {
        outgoing_.clear();
        std::rethrow_exception(failure);
    }
}

asio::awaitable<void> LanWire::feed() {
    auto reading = transport_->read();
    std::optional<Bytes> chunk = co_await std::move(reading);
    feedChunk(chunk);
}

void LanWire::feedChunk(const std::optional<Bytes>& chunk) {
    if (!chunk || chunk->empty() || chunk->size() > maxChunk) fail(VoiceWireError::Code::closed);
    requireOpen();
    if (qel_voice_feed(core_->handle(), chunk->data(), chunk->size()) != 1) fail(VoiceWireError::Code::tls);
    starved_ = false;
}

bool LanWire::take(Bytes& into) {
    std::optional<Bytes> unit = LanFrames::unit(buffered_, consumed_);
    if (!unit) return false;
    into = std::move(*unit);
    return true;
}

asio::awaitable<VoiceTLSInfo> LanWire::handshake(bool server) {
    auto self = shared_from_this();
    for (;;) {
        requireOpen();
        const int r = qel_voice_handshake(core_->handle());
        if (r < 0) fail(VoiceWireError::Code::tls);
        drain();
        auto writing = flush();
        co_await std::move(writing);
        if (r == 1) {
            requireOpen();
            qel_voice_handle* handle = core_->handle();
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
            info.pq = core_->publicPQ();
            co_return info;
        }
        auto feeding = feed();
        co_await std::move(feeding);
    }
}

void LanWire::seal(std::span<const std::uint8_t> message) {
    requireOpen();
    if (message.empty() || message.size() > maxMessage) fail(VoiceWireError::Code::invalidFrame);
    const std::size_t size = message.size();
    plain_.resize(4 + size);
    plain_[0] = static_cast<std::uint8_t>(size >> 24);
    plain_[1] = static_cast<std::uint8_t>(size >> 16);
    plain_[2] = static_cast<std::uint8_t>(size >> 8);
    plain_[3] = static_cast<std::uint8_t>(size);
    std::memcpy(plain_.data() + 4, message.data(), size);
    for (std::size_t at = 0; at < plain_.size(); at += maxChunk) {
        const std::size_t length = std::min(maxChunk, plain_.size() - at);
        if (qel_voice_write(core_->handle(), plain_.data() + at, length) != 1) fail(VoiceWireError::Code::tls);
        drain();
    }
}

asio::awaitable<void> LanWire::send(Bytes message) {
    auto sending = send(std::span<const std::uint8_t>(message));
    co_await std::move(sending);
}

asio::awaitable<void> LanWire::send(std::span<const std::uint8_t> message) {
    auto self = shared_from_this();
    seal(message);
    if (outgoing_.empty()) co_return;
    if (writing_) {
        auto writing = flush();
        co_await std::move(writing);
        co_return;
    }
    // No write is under way: this send writes its batch itself, as flush()
    // would, without a coroutine of its own.
    queue();
    writing_ = true;
    std::exception_ptr failure;
    while (!outgoing_.empty() && !failure) {
        const std::uint64_t upTo = queued_;
        try {
            auto writing = nextBatch();
            co_await std::move(writing);
        } catch (...) {
            failure = std::current_exception();
        }
        settle(upTo, failure);
    }
    endWriting(failure);
}

asio::awaitable<Bytes> LanWire::read() {
    Bytes message;
    auto reading = read(message);
    co_await std::move(reading);
    co_return message;
}

std::size_t LanWire::readRecord(Bytes& into, bool& got) {
    // The engine reads at most one record's plaintext at a time.
    const int k = qel_voice_read(core_->handle(), scratch_.data(), maxChunk);
    if (k < 0) fail(VoiceWireError::Code::closed);
    starved_ = k == 0;
    got = k > 0 && takeRead(static_cast<std::size_t>(k), into);
    // What the read made the engine answer (a key update) goes out.
    drain();
    return static_cast<std::size_t>(k);
}

bool LanWire::tryRead(Bytes& into) {
    if (reading_) fail(VoiceWireError::Code::invalidFrame);
    requireOpen();
    if (take(into)) return true;
    // Ciphertext left from an earlier quick read is read()'s to write first.
    if (!outgoing_.empty() && !writing_) return false;
    while (!starved_ && qel_voice_pending(core_->handle()) > 0) {
        bool got = false;
        if (readRecord(into, got) == 0) return false;
        if (got) return true;
    }
    return false;
}

asio::awaitable<void> LanWire::read(Bytes& into) {
    auto self = shared_from_this();
    if (reading_) fail(VoiceWireError::Code::invalidFrame);
    reading_ = true;
    struct Done {
        LanWire* wire;
        ~Done() { wire->reading_ = false; }
    } done{this};
    // An answer a quick read left behind goes out first.
    if (!outgoing_.empty() && !writing_) {
        auto writing = flush();
        co_await std::move(writing);
    }
    // Whether input was fed since the last engine read.
    bool fed = false;
    for (;;) {
        requireOpen();
        if (take(into)) co_return;
        // A read is tried only when the engine holds received bytes; else
        // it could only ask for input, so input is awaited at once.
        // After a read that asked for input, nothing is held until more is fed.
        const bool held = fed || (!starved_ && qel_voice_pending(core_->handle()) > 0);
        fed = false;
        std::size_t k = 0;
        if (held) {
            bool got = false;
            k = readRecord(into, got);
            if (!outgoing_.empty()) {
                auto writing = flush();
                co_await std::move(writing);
            }
            if (got) co_return;
        }
        if (k == 0) {
            // The transport read is awaited here rather than through feed(),
            // one coroutine less per message.
            auto reading = transport_->read();
            std::optional<Bytes> chunk = co_await std::move(reading);
            feedChunk(chunk);
            fed = true;
        }
    }
}

// The usual case: nothing is buffered and the record just read begins with
// a whole unit. The unit is taken straight from the read buffer and only the
// bytes after it are kept; otherwise everything read joins the buffer.
bool LanWire::takeRead(std::size_t k, Bytes& into) {
    const std::uint8_t* at = scratch_.data();
    if (consumed_ < buffered_.size() || k < 4) {
        buffered_.insert(buffered_.end(), at, at + k);
        return false;
    }
    const std::size_t length = (std::size_t{at[0]} << 24) | (std::size_t{at[1]} << 16) | (std::size_t{at[2]} << 8) | at[3];
    // A length out of range is left to take(), which refuses it.
    if (length == 0 || length > maxMessage || k < 4 + length) {
        buffered_.assign(at, at + k);
        consumed_ = 0;
        return false;
    }
    into.assign(at + 4, at + 4 + length);
    buffered_.assign(at + 4 + length, at + k);
    consumed_ = 0;
    return true;
}

}  // namespace qel
