/*
 * Carries requests and server events over one connection, with at most one request on the wire at
 * a time. request queues, pump picks the next, transmit records it as the flight and passes its
 * bytes to the writer, and deliver settles the flight and pumps again. Beside this, the read loop
 * cuts incoming bytes into frames and sends events to the buffer. The work runs on the strand,
 * which takes the place of a lock. fail ends everything: once ended_ is set, the loops and timers
 * stop at their next check.
 */
#include "QELChannel/FrameChannel.h"

#include "QELChannel/Detail/ReplyTime.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace qel {

namespace {

using Code = ChannelError::Code;

// Adds without wrapping: with now 5 below the maximum and a span of 10, the result is the maximum.
// A wrapped sum would be a deadline long past.
std::uint64_t later(std::uint64_t now, std::uint64_t span) {
    return span > std::numeric_limits<std::uint64_t>::max() - now ? std::numeric_limits<std::uint64_t>::max()
                                                                   : now + span;
}

}  // namespace

// replyNanosecondsWithin has these two bounds as literals; the build stops if one side changes
// alone.
static_assert(ChannelOptions::minReplyTimeout == 0.001 && ChannelOptions::maxReplyTimeout == 150.0);

// 2.5 s gives 2,500,000,000; a value such as 0 or 200 is out of range and gives the default
// instead.
std::uint64_t ChannelOptions::replyNanoseconds() const {
    return detail::replyNanosecondsWithin(replyTimeout).value_or(FrameChannel::replyTimeout);
}

// Buffer bounds below 1 are raised to 1, since with a bound of 0 the buffer would never report
// room and the read loop would never read.
FrameChannel::FrameChannel(asio::any_io_executor executor, std::shared_ptr<ChannelTransport> transport,
                           std::shared_ptr<ChannelClock> clock, const ChannelOptions& options)
    : strand_(asio::make_strand(executor)),
      transport_(std::move(transport)),
      clock_(std::move(clock)),
      replyDeadline_(options.replyNanoseconds()),
      buffer_(std::make_shared<EventBuffer>(static_cast<std::size_t>(std::max(1, options.maxEvents)),
                                            static_cast<std::size_t>(std::max(1, options.maxEventBytes)))) {}

// Runs once the last owner lets go, which the background tasks do not prevent, as they hold the
// channel weakly. It ends the event stream for readers that still hold the buffer and releases a
// parked read loop.
FrameChannel::~FrameChannel() {
    dropOutbox();
    transport_->close();
    buffer_->finish();
    readWake_.resume(false);
}

// The hook, the timers and the read loop need weak pointers to the channel, which do not work
// before a shared_ptr owns it, so they are set up here and not in the constructor.
asio::awaitable<std::shared_ptr<FrameChannel>> FrameChannel::start(asio::any_io_executor executor,
                                                                   std::shared_ptr<ChannelTransport> transport,
                                                                   std::shared_ptr<ChannelClock> clock,
                                                                   ChannelOptions options) {
    std::shared_ptr<FrameChannel> channel(new FrameChannel(executor, std::move(transport), std::move(clock), options));
    auto begin = [channel]() -> asio::awaitable<void> {
        // A reader that makes room wakes the read loop on the strand.
        channel->buffer_->setRoomHook([weak = std::weak_ptr(channel), strand = channel->strand_] {
            asio::post(strand, [weak] {
                if (auto self = weak.lock()) self->roomMade();
            });
        });
        channel->armPing();
        channel->readTask_ = BackgroundTask::spawn(channel->strand_, [weak = std::weak_ptr(channel)] {
            return readLoop(weak);
        });
        co_return;
    };
    co_await onStrand(channel->strand_, std::move(begin));
    co_return std::shared_ptr<FrameChannel>(channel);
}

asio::awaitable<Reply> FrameChannel::request(ChannelRequest request, std::optional<Bytes> body, std::int64_t limit,
                                             ChannelPriority priority) {
    auto self = shared_from_this();
    auto queue = [self, request = std::move(request), body = std::move(body), limit,
                  priority]() mutable -> asio::awaitable<Reply> {
        if (self->ended_) throw ChannelError(Code::closed);
        if (limit > FrameLimits::maxBodyLimit) throw ChannelError(Code::tooLarge);
        auto install = [&](Continuation<Reply> continuation) {
            // Checked again at the moment of queueing: a request added after fail has emptied the
            // queue would never be answered.
            if (self->ended_) return void(continuation.fail(ChannelError(Code::closed)));
            // A negative limit counts as 0, which admits a reply without a body or with an empty
            // one.
            self->waiting_.push_back(
                Waiting{std::move(request), std::move(body), std::max<std::int64_t>(0, limit), priority, continuation});
            self->pump();
        };
        // A cancelled caller leaves at once: a waiting request is withdrawn,
        // one in flight stays on the wire and its reply is dropped.
        auto leave = [weak = std::weak_ptr(self)](Continuation<Reply>& continuation) {
            if (auto channel = weak.lock()) channel->withdraw(continuation);
            continuation.fail(std::system_error(asio::error::operation_aborted));
        };
        co_return co_await suspend<Reply>(std::move(install), std::move(leave));
    };
    co_return co_await onStrand(strand_, std::move(queue));
}

// Runs on the strand: the caller's cancellation reaches the request there.
void FrameChannel::withdraw(const Continuation<Reply>& continuation) {
    std::erase_if(waiting_, [&](const Waiting& w) { return w.continuation.sameAs(continuation); });
}

void FrameChannel::close() {
    // The transport is closed at once on the caller's thread, while the state is left to the
    // strand. The task holds the channel so that it lives until fail has run; a second close finds
    // ended_ set and changes nothing.
    transport_->close();
    asio::co_spawn(
        strand_,
        [self = shared_from_this()]() -> asio::awaitable<void> {
            self->fail(Code::closed);
            co_return;
        },
        asio::detached);
}

void FrameChannel::pump() {
    while (!ended_) {
        if (flight_ || waiting_.empty()) return;
        // min_element returns the first of equals, so the lowest priority value goes first and
        // requests of equal priority keep their order: of the values 1, 0, 0 the second entry is
        // taken.
        auto chosen = std::min_element(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) {
            return static_cast<int>(a.priority) < static_cast<int>(b.priority);
        });
        Waiting next = std::move(*chosen);
        waiting_.erase(chosen);
        Bytes bytes;
        try {
            bytes = next.request.frame(nextID_, next.body);
        } catch (...) {
            // A request that cannot be framed fails alone. Its id is not used up, and the loop
            // goes on to the next one.
            next.continuation.fail(std::current_exception());
            continue;
        }
        const std::int64_t id = nextID_++;
        const std::uint64_t deadline = next.request.replyNanoseconds().value_or(replyDeadline_);
        transmit(Flight{id, next.limit, next.continuation}, std::move(bytes), deadline,
                 next.request.writeAuthorization());
    }
}

void FrameChannel::transmit(Flight flight, Bytes bytes, std::uint64_t deadline,
                            std::shared_ptr<TLSWriteAuthorization> authorization) {
    // Set before the calls below: watchDeadline reads the new deadline, and the woken read loop
    // gets the larger reach only while there is a flight.
    flight_ = std::move(flight);
    flightDeadline_ = later(clock_->now(), deadline);
    watchDeadline();
    armPing();
    send(std::move(bytes), std::move(authorization));
    // Its reply may lie behind events that a full buffer holds back.
    wakeReader();
}

// The two timers are moved, not restarted: a sleeper that wakes before its
// current deadline sleeps on to it, so a request answered in time costs no
// cancelled wait. Only a deadline earlier than the running sleeper's
// replaces it.
void FrameChannel::watchDeadline() {
    // With a sleeper running to second 10, a deadline of 14 returns here and the sleeper goes on
    // to 14 by itself; a deadline of 7 replaces it.
    if (deadlineWake_ && *deadlineWake_ <= flightDeadline_) return;
    deadlineTask_.cancel();
    deadlineWake_ = flightDeadline_;
    const std::uint64_t generation = ++deadlineGeneration_;
    deadlineTask_ = BackgroundTask::spawn(strand_, [weak = weak_from_this(), clock = clock_, generation,
                                                    until = flightDeadline_]() mutable -> asio::awaitable<void> {
        for (;;) {
            co_await clock->sleep(until);
            // Locked anew on each pass and released before the next sleep, so a sleeping timer
            // does not keep the channel alive.
            auto self = weak.lock();
            // A replaced sleeper that woke before its cancellation reached it.
            if (!self || self->ended_ || self->deadlineGeneration_ != generation) co_return;
            if (self->flight_ && clock->now() < self->flightDeadline_) {
                until = self->flightDeadline_;
                self->deadlineWake_ = until;
                continue;
            }
            // Cleared so that the next transmit starts a new sleeper. Without a flight the timer
            // simply ends here.
            self->deadlineWake_.reset();
            if (self->flight_) self->fail(Code::timeout);
            co_return;
        }
    });
}

// Each transmit moves the ping on, so one falls due only after a full interval in which nothing
// was sent.
void FrameChannel::armPing() {
    pingDeadline_ = later(clock_->now(), pingInterval);
    if (pingWake_ && *pingWake_ <= pingDeadline_) return;
    pingTask_.cancel();
    pingWake_ = pingDeadline_;
    const std::uint64_t generation = ++pingGeneration_;
    pingTask_ = BackgroundTask::spawn(strand_, [weak = weak_from_this(), clock = clock_, generation,
                                                until = pingDeadline_]() mutable -> asio::awaitable<void> {
        for (;;) {
            co_await clock->sleep(until);
            auto self = weak.lock();
            if (!self || self->ended_ || self->pingGeneration_ != generation) co_return;
            if (clock->now() < self->pingDeadline_) {
                until = self->pingDeadline_;
                self->pingWake_ = until;
                continue;
            }
            // Must come before pingDue, which arms the ping again: with the old wake time still
            // set, armPing would rely on this ending sleeper and no further ping would come.
            self->pingWake_.reset();
            self->pingDue();
            co_return;
        }
    });
}

void FrameChannel::pingDue() {
    if (ended_) return;
    // A channel with work in hand needs no ping; the wait starts over.
    if (flight_ || !waiting_.empty()) return armPing();
    Bytes line;
    try {
        line = ChannelRequest("ping").line(nextID_, std::nullopt);
    } catch (...) {
        return fail(Code::protocol);
    }
    const std::int64_t id = nextID_++;
    // A ping takes the same single slot as a request, so requests queue behind it and a missing
    // reply ends the channel by timeout. Limit 0 refuses a reply with a non-empty body, and the
    // empty continuation means nobody is told of the answer.
    transmit(Flight{id, 0, {}}, std::move(line), replyDeadline_, nullptr);
}

void FrameChannel::dropOutbox() {
    // Wiped before the queue is cleared, because freeing the memory alone would leave the contents
    // in it.
    for (Outgoing& unsent : outbox_) Secret::wipe(unsent.bytes);
    outbox_.clear();
}

void FrameChannel::send(Bytes bytes, std::shared_ptr<TLSWriteAuthorization> authorization) {
    outbox_.push_back(Outgoing{std::move(bytes), std::move(authorization)});
    if (writerRunning_) return;
    // Set before the task first runs, so a further send only queues its bytes. One writer at a
    // time keeps the frames whole and in order.
    writerRunning_ = true;
    writerTask_ = BackgroundTask::spawn(strand_, [weak = weak_from_this()] { return drain(weak); });
}

asio::awaitable<void> FrameChannel::drain(std::weak_ptr<FrameChannel> weak) {
    for (;;) {
        auto self = weak.lock();
        if (!self) co_return;
        if (self->ended_ || self->outbox_.empty()) {
            self->writerRunning_ = false;
            co_return;
        }
        Outgoing next = std::move(self->outbox_.front());
        self->outbox_.pop_front();
        auto transport = self->transport_;
        // Only the transport is held across the write, so a write that hangs does not keep the
        // channel alive.
        self.reset();
        bool failed = false;
        try {
            if (!next.authorization) {
                co_await transport->write(std::move(next.bytes));
            } else if (auto scoped = std::dynamic_pointer_cast<ScopedChannelTransport>(transport)) {
                co_await scoped->write(std::move(next.bytes), next.authorization);
            } else {
                // Bytes that need an authorization are not written without it; a transport that
                // cannot take one ends the channel.
                failed = true;
            }
        } catch (...) {
            failed = true;
        }
        // Left here only when no transport took them.
        Secret::wipe(next.bytes);
        if (failed) {
            if (auto again = weak.lock()) {
                again->writerRunning_ = false;
                again->fail(Code::closed);
            }
            co_return;
        }
    }
}

asio::awaitable<void> FrameChannel::readLoop(std::weak_ptr<FrameChannel> weak) {
    for (;;) {
        std::shared_ptr<ChannelTransport> transport;
        {
            auto self = weak.lock();
            if (!self || self->ended_) co_return;
            // Frames already read come first; they may be all a reply needs.
            try {
                self->consume();
            } catch (const ChannelError& e) {
                self->fail(e.code());
                co_return;
            } catch (...) {
                self->fail(Code::protocol);
                co_return;
            }
            // Delivering a frame can end the channel without an exception, as when the buffer
            // refuses an event.
            if (self->ended_) co_return;
            if (self->holding()) {
                self.reset();
                co_await awaitRoom(weak);
                continue;
            }
            // The channel itself is let go at the end of this block, so it can be destroyed while
            // the loop waits for bytes; its destructor then closes the transport.
            transport = self->transport_;
        }
        std::optional<Bytes> bytes;
        bool failed = false;
        try {
            bytes = co_await transport->read();
        } catch (...) {
            failed = true;
        }
        auto self = weak.lock();
        if (!self || self->ended_) co_return;
        // The end of the stream and a read error are treated alike.
        if (failed || !bytes) {
            self->fail(Code::closed);
            co_return;
        }
        self->reader_.append(*bytes);
    }
}

// Not a mere query: a false answer from hasRoom also requests the room hook. With a count bound of
// 10, reading stops at 10 events when idle and at 640 while a reply is awaited, or earlier if the
// byte bound is met.
bool FrameChannel::holding() { return !buffer_->hasRoom(flight_.has_value()); }

asio::awaitable<void> FrameChannel::awaitRoom(std::weak_ptr<FrameChannel> weak) {
    // The channel is held weakly while the loop waits: dropping it ends the wait.
    auto install = [weak](Continuation<bool> continuation) {
        auto self = weak.lock();
        // Asked again just before parking, since room may have been made after the loop's own
        // check; that wake would have found nobody waiting.
        if (!self || self->ended_ || !self->holding()) return void(continuation.resume(true));
        self->readWake_ = std::move(continuation);
    };
    auto onCancel = [](Continuation<bool>& continuation) { continuation.resume(false); };
    auto op = suspend<bool>(std::move(install), std::move(onCancel));
    // The result is not used, as the loop checks the channel and the room again itself.
    co_await std::move(op);
}

// The continuation is taken out first, so each parking is woken once and the loop can park again.
void FrameChannel::wakeReader() { std::exchange(readWake_, {}).resume(true); }

void FrameChannel::roomMade() { wakeReader(); }

void FrameChannel::consume() {
    while (!ended_) {
        // With the buffer full the rest waits unread (in the socket, where
        // TCP holds the sender back), until a reader makes room.
        if (holding()) return;
        // A kept header means its line has been read and its body is still due.
        if (header_) {
            const auto length = static_cast<std::size_t>(header_->blob.value_or(0));
            // With a blob of 500 and 300 bytes here, the header stays and the loop reads on;
            // nothing is taken until all 500 are present.
            if (reader_.size() < length) return;
            Bytes body = reader_.takeBody(length);
            FrameHeader header = std::move(*header_);
            header_.reset();
            deliver(header, std::move(body));
            continue;
        }
        auto line = reader_.line();
        if (!line) return;
        FrameHeader header(*line);
        if (header.kind == FrameHeader::Kind::reply) {
            // Checked on the header line, so that no body is gathered for a reply nobody asked
            // for, or for one over its limit.
            if (!flight_ || flight_->id != header.id) throw ChannelError(Code::protocol);
            if (header.blob && *header.blob > flight_->limit) throw ChannelError(Code::tooLarge);
        } else if (header.blob) {
            const std::int64_t limit =
                header.name == "server_out" ? FrameLimits::serverOutBodyLimit : FrameLimits::eventBodyLimit;
            if (*header.blob > limit) throw ChannelError(Code::tooLarge);
        }
        if (!header.blob) {
            deliver(header, std::nullopt);
        } else if (*header.blob > 0) {
            // Only a body with bytes is waited for. A blob of 0 is delivered at once as an empty
            // body, which stays distinct from no body at all.
            header_ = std::move(header);
        } else {
            deliver(header, Bytes{});
        }
    }
}

void FrameChannel::deliver(const FrameHeader& header, std::optional<Bytes> body) {
    if (header.kind == FrameHeader::Kind::event) {
        if (!buffer_->push(ServerEvent{header.name, header.line, header.fields, std::move(body)})) fail(Code::closed);
        return;
    }
    if (!flight_ || flight_->id != header.id) throw ChannelError(Code::protocol);
    Reply reply{header.line, header.fields, std::move(body)};
    std::exception_ptr refused;
    // Built while the reply is still whole, as it may be moved into the continuation below.
    if (!header.ok) refused = std::make_exception_ptr(ChannelError(Refusal::from(reply)));
    Flight done = std::move(*flight_);
    // The slot is freed before the caller is resumed, so a request made in response finds no
    // flight in its way. The deadline sleeper is left running and copes with a missing flight.
    flight_.reset();
    if (done.continuation) {
        if (refused) {
            done.continuation.fail(refused);
        } else {
            done.continuation.resume(std::move(reply));
        }
    }
    pump();
}

void FrameChannel::fail(Code error) {
    if (ended_) return;
    // Set first, so that whatever the steps below set off already sees the channel as ended, and a
    // repeated failure returns above with the first cause kept.
    ended_ = true;
    deadlineTask_.cancel();
    pingTask_.cancel();
    std::optional<Flight> flight = std::exchange(flight_, std::nullopt);
    std::vector<Waiting> waiting = std::exchange(waiting_, {});
    dropOutbox();
    header_.reset();
    transport_->close();
    buffer_->finish();
    // A read loop parked for room would otherwise wait on; woken, it sees ended_ and finishes.
    wakeReader();
    // Only the request in flight learns the cause. After a timeout with two more waiting, it gets
    // timeout and the two, never sent, get closed.
    if (flight && flight->continuation) flight->continuation.fail(ChannelError(error));
    for (Waiting& w : waiting) w.continuation.fail(ChannelError(Code::closed));
}

}  // namespace qel
