/*
 * Queues outgoing frames and writes them to a sink in order, from one coroutine. push adds to
 * waiting_, run moves those bytes to inFlight_ for the length of a write, and drained and flushed
 * wait on these counts. stop ends all of them.
 */
#include "WriteQueue.h"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <system_error>
#include <utility>

namespace qel::stand {

WriteQueue::WriteQueue(asio::any_io_executor strand, ByteSink& sink, std::size_t bound)
    : sink_(sink), bound_(bound), wake_(strand), change_(strand) {
    // The timers never expire by themselves; cancelling one wakes whoever waits on it.
    wake_.expires_at(asio::steady_timer::time_point::max());
    change_.expires_at(asio::steady_timer::time_point::max());
}

bool WriteQueue::push(std::string frame) {
    if (stopped_) return false;
    if (frame.empty()) return true;
    if (!fits(frame.size())) {
        // A frame that does not fit stops the whole queue and drops the frames still waiting.
        overrun_ = true;
        stop();
        return false;
    }
    waiting_ += frame.size();
    frames_.push_back(std::move(frame));
    wake_.cancel();
    return true;
}

void WriteQueue::changed() { change_.cancel(); }

void WriteQueue::stop() {
    if (stopped_) return;
    stopped_ = true;
    frames_.clear();
    waiting_ = 0;
    wake_.cancel();
    change_.cancel();
}

asio::awaitable<bool> WriteQueue::drained() {
    // Bytes in flight do not count here, unlike in flushed. Any change wakes the waiter, so the
    // condition is tested again.
    while (!stopped_ && waiting_ > 0) {
        asio::error_code ignored;
        co_await change_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    co_return !stopped_;
}

asio::awaitable<bool> WriteQueue::flushed() {
    while (!stopped_ && (waiting_ > 0 || inFlight_ > 0)) {
        asio::error_code ignored;
        co_await change_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    co_return !stopped_;
}

asio::awaitable<void> WriteQueue::run() {
    std::string batch;
    while (!stopped_) {
        // A cancel with no waiter is lost, so the queue is checked before each wait.
        if (frames_.empty()) {
            asio::error_code ignored;
            co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            continue;
        }
        // A large frame goes alone and without a copy; small ones are joined.
        if (frames_.front().size() >= kBatch) {
            batch = std::move(frames_.front());
            frames_.pop_front();
        } else {
            batch.clear();
            // The first frame is below kBatch here, so at least one is always taken.
            while (!frames_.empty() && batch.size() + frames_.front().size() <= kBatch) {
                batch += frames_.front();
                frames_.pop_front();
            }
        }
        waiting_ -= batch.size();
        inFlight_ = batch.size();
        changed();
        try {
            auto write = sink_.write(asio::buffer(batch));
            co_await std::move(write);
        } catch (const std::system_error&) {
            // A failed write stops the queue, so later pushes return false.
            inFlight_ = 0;
            stop();
            co_return;
        }
        inFlight_ = 0;
        changed();
        // Keep a small batch's capacity for the next one; let a large one go.
        if (batch.capacity() > 4 * kBatch) std::string().swap(batch);
    }
}

}  // namespace qel::stand
