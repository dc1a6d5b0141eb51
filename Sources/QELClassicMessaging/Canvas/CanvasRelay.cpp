/*
 * Moves the bytes of a room between a stream and its callers. On the reading side, lines and
 * frames come out of a buffer, and another chunk is fetched while the buffer holds too little. On
 * the writing side, send() hops onto a strand, queues a job and suspends; a single pump() takes
 * jobs from the front and write() races the transport against a timer. The queue, the count of
 * unfinished sends and the chain error are touched on that strand alone, so no lock is needed.
 */
#include "QELClassicMessaging/Canvas/CanvasRelay.h"

#include "QELClassicMessaging/Canvas/CanvasError.h"

#include <utility>

namespace qel {

asio::awaitable<void> CanvasReader::fill() {
    auto reading = stream_->read();
    const std::optional<Bytes> chunk = co_await std::move(reading);
    if (!chunk) throw CanvasError(CanvasError::Code::interrupted);
    buffer_.push(*chunk);
}

asio::awaitable<StrictJSONObject> CanvasReader::line() {
    for (;;) {
        // The buffer is asked before the stream because one chunk may hold several lines, or a
        // line followed by the first frame; reading first could wait for bytes that have already
        // arrived.
        std::optional<StrictJSONObject> found = buffer_.line();
        if (found) co_return std::move(*found);
        auto more = fill();
        co_await std::move(more);
    }
}

asio::awaitable<Bytes> CanvasReader::bytes(std::size_t count) {
    for (;;) {
        std::optional<Bytes> found = buffer_.take(count);
        if (found) co_return std::move(*found);
        auto more = fill();
        co_await std::move(more);
    }
}

asio::awaitable<CanvasReader::Frame> CanvasReader::frame(std::uint8_t slotLimit, std::uint8_t ownSlot) {
    auto reading = bytes(CanvasFrames::inHeader);
    const Bytes six = co_await std::move(reading);
    Frame frame;
    // The header is checked before its length is used, so a refused length leads to no read of the
    // body.
    frame.header = CanvasFrames::header(six, slotLimit, ownSlot);
    auto body = bytes(frame.header.length);
    frame.body = co_await std::move(body);
    co_return frame;
}

std::shared_ptr<CanvasWriter> CanvasWriter::make(asio::any_io_executor executor,
                                                 std::shared_ptr<ChannelTransport> stream,
                                                 std::shared_ptr<VaultBorrow> permit,
                                                 std::shared_ptr<ChannelClock> clock) {
    return std::shared_ptr<CanvasWriter>(
        new CanvasWriter(std::move(executor), std::move(stream), std::move(permit), std::move(clock)));
}

CanvasWriter::CanvasWriter(asio::any_io_executor executor, std::shared_ptr<ChannelTransport> stream,
                           std::shared_ptr<VaultBorrow> permit, std::shared_ptr<ChannelClock> clock)
    : strand_(asio::make_strand(std::move(executor))),
      stream_(std::move(stream)),
      permit_(std::move(permit)),
      clock_(std::move(clock)) {}

asio::awaitable<void> CanvasWriter::send(Bytes data) {
    auto self = shared_from_this();
    auto body = [self, data = std::move(data)]() mutable -> asio::awaitable<void> {
        // Checked on the strand together with the increment, with no suspension between them, so
        // two senders cannot both take the last place.
        if (self->waiting_ >= maxWaiting) throw CanvasError(CanvasError::Code::capacity);
        ++self->waiting_;
        // The data is captured by reference, which holds because the enclosing coroutine owns it
        // and stays suspended until the job is settled.
        auto install = [self, &data](Continuation<bool> done) {
            self->queue_.push_back(Job{std::move(data), std::move(done)});
            if (!self->pumping_) {
                // Set before the spawn, so a second send that arrives before the pump first runs
                // queues its job without starting another pump.
                self->pumping_ = true;
                auto run = [self]() { return self->pump(); };
                BackgroundTask::spawn(self->strand_, std::move(run));
            }
        };
        auto queued = suspend<bool>(std::move(install));
        co_await std::move(queued);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<std::size_t> CanvasWriter::waiting() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<std::size_t> { co_return self->waiting_; };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<void> CanvasWriter::pump() {
    while (!queue_.empty()) {
        Job job = std::move(queue_.front());
        queue_.pop_front();
        if (!chainError_) {
            try {
                // The permit is tested right before the write, not when the job was queued; an
                // error thrown here is kept as the chain error and the write is skipped.
                permit_->whileCurrent([] {});
                auto writing = write(std::move(job.data));
                co_await std::move(writing);
            } catch (...) {
                chainError_ = std::current_exception();
            }
        }
        // Counted down before the sender hears, so that a send accepted
        // after the chain ran dry starts a new one.
        --waiting_;
        // Copied before the reset below, so the last sender in a failed chain still gets the
        // error. With three sends queued and the first failing, the count goes 2, 1, 0: three
        // failures are reported, and the next send starts without an error.
        const std::exception_ptr error = chainError_;
        if (waiting_ == 0) chainError_ = nullptr;
        if (error) {
            job.done.fail(error);
        } else {
            job.done.resume(true);
        }
    }
    // Nothing suspends between finding the queue empty and this line, so no job can be queued in
    // between and left without a pump.
    pumping_ = false;
}

asio::awaitable<void> CanvasWriter::write(Bytes data) {
    // The limit runs from the start of this write; time spent in the queue does not count.
    const std::uint64_t deadline = clock_->now() + writeLimit;
    auto stream = stream_;
    auto clock = clock_;
    BackgroundTask writer;
    BackgroundTask timer;
    auto install = [&](Continuation<bool> done) {
        auto writing = [stream, done, data = std::move(data)]() mutable -> asio::awaitable<void> {
            try {
                auto op = stream->write(std::move(data));
                co_await std::move(op);
                done.resume(true);
            } catch (...) {
                done.fail(std::current_exception());
            }
        };
        auto waiting = [stream, clock, done, deadline]() -> asio::awaitable<void> {
            auto sleeping = clock->sleep(deadline);
            co_await std::move(sleeping);
            // The stream is closed only if the timer settled the outcome first; a write that has
            // already finished leaves the stream open.
            if (done.fail(CanvasError(CanvasError::Code::interrupted))) stream->close();
        };
        writer = BackgroundTask::spawn(strand_, std::move(writing));
        timer = BackgroundTask::spawn(strand_, std::move(waiting));
    };
    auto outcome = suspend<bool>(std::move(install));
    try {
        co_await std::move(outcome);
    } catch (...) {
        // Both tasks are cancelled on failure as well as on success, so the timer does not outlive
        // the write it guards.
        writer.cancel();
        timer.cancel();
        throw;
    }
    writer.cancel();
    timer.cancel();
}

}  // namespace qel
