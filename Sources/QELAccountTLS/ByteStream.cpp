/*
 * Lets one thread read and write synchronously over a connection that answers through callbacks.
 * readByte asks for a chunk through the receive hook and sleeps until deliver or fail wakes it;
 * write does the same with the send hook and its completion. All state sits behind one mutex, and
 * hooks are called with it released. The hooks must be set before the consumer starts, since a
 * read or write without one just waits for the deadline or a failure.
 */
#include "QELAccountTLS/ByteStream.h"

namespace qel {

using Code = AccountTLSError::Code;

void TLSByteStream::setReceive(std::function<void()> hook) {
    std::lock_guard guard(lock_);
    receive_ = std::move(hook);
}

void TLSByteStream::setSend(std::function<void(Bytes, Completion)> hook) {
    std::lock_guard guard(lock_);
    send_ = std::move(hook);
}

void TLSByteStream::deliver(std::optional<Bytes> bytes, bool eof, std::optional<Code> error) {
    {
        std::lock_guard guard(lock_);
        // A chunk is requested only when the buffer is empty, so accepting just requested chunks
        // means unread bytes are never overwritten.
        if (!receiving_ || failure_) return;
        receiving_ = false;
        if (bytes) {
            // 4096 bytes pass, 4097 end the stream as a connection failure. An empty chunk without
            // end or error stores nothing, and the woken reader asks again.
            if (bytes->size() > maxChunk) {
                failure_ = Code::connection;
            } else if (!bytes->empty()) {
                bytes_ = std::move(*bytes);
                cursor_ = 0;
            }
        }
        if (eof) eof_ = true;
        if (error) failure_ = error;
    }
    event_.notify_all();
}

void TLSByteStream::fail(Code error) {
    {
        std::lock_guard guard(lock_);
        if (!failure_) failure_ = error;
    }
    event_.notify_all();
}

bool TLSByteStream::waitLocked(std::unique_lock<std::mutex>& lock) {
    if (Clock::now() >= deadline_) return false;
    // One wake-up (or a spurious one) is enough: the caller re-checks its condition.
    return event_.wait_until(lock, deadline_) == std::cv_status::no_timeout || Clock::now() < deadline_;
}

void TLSByteStream::timedOut(std::unique_lock<std::mutex>& lock) {
    // Recording the timeout makes the stream stay failed: later deliveries are ignored and later
    // writes throw.
    if (!failure_) failure_ = Code::timeout;
    lock.unlock();
    event_.notify_all();
    throw AccountTLSError(Code::timeout);
}

std::optional<std::uint8_t> TLSByteStream::readByte() {
    std::unique_lock lock(lock_);
    for (;;) {
        // Buffered bytes come before failure and end, so data that arrived together with either is
        // still read in full.
        if (!bytes_.empty()) {
            const std::uint8_t b = bytes_[cursor_++];
            if (cursor_ == bytes_.size()) {
                bytes_.clear();
                cursor_ = 0;
            }
            return b;
        }
        if (failure_) throw AccountTLSError(*failure_);
        if (eof_) return std::nullopt;
        // After a wake-up that brought nothing the request may still be pending; the hook is then
        // not called a second time.
        const bool asked = receiving_;
        receiving_ = true;
        if (!asked && receive_) {
            auto hook = receive_;
            // The hook may call deliver on this same thread, which takes the lock, so holding it
            // here would deadlock.
            lock.unlock();
            hook();
            lock.lock();
            // The hook may have delivered already; look again before waiting.
            if (!bytes_.empty() || failure_ || eof_ || !receiving_) continue;
        }
        if (!waitLocked(lock)) timedOut(lock);
    }
}

void TLSByteStream::write(ByteView bytes) {
    std::unique_lock lock(lock_);
    if (failure_) throw AccountTLSError(*failure_);
    // sent_ is never cleared, so a second write is refused, as is one after the peer's end was
    // seen.
    if (sending_ || sent_ || eof_) throw AccountTLSError(Code::connection);
    sending_ = true;
    auto hook = send_;
    lock.unlock();
    if (hook) {
        // A weak reference lets the completion arrive after the stream is gone, and keeps a stored
        // completion from holding the stream alive.
        std::weak_ptr<TLSByteStream> weak = weak_from_this();
        hook(Bytes(bytes.begin(), bytes.end()), [weak](std::optional<Code> error) {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard guard(self->lock_);
                // Only the first completion counts.
                if (!self->sending_) return;
                self->sending_ = false;
                self->sent_ = true;
                if (error && !self->failure_) self->failure_ = error;
            }
            self->event_.notify_all();
        });
    }
    lock.lock();
    for (;;) {
        // Tested before sent_, because a completion carrying an error sets both.
        if (failure_) throw AccountTLSError(*failure_);
        if (sent_) return;
        if (!waitLocked(lock)) timedOut(lock);
    }
}

// With 10 buffered bytes of which 4 were read, this returns the last 6. The end and failure flags
// are reported but stay set.
TLSByteStream::Remainder TLSByteStream::takeRemainder() {
    std::lock_guard guard(lock_);
    Remainder r;
    if (!bytes_.empty()) r.bytes.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(cursor_), bytes_.end());
    bytes_.clear();
    cursor_ = 0;
    r.eof = eof_;
    r.failed = failure_.has_value();
    return r;
}

}  // namespace qel
