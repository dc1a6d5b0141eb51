/*
 * Carries one client from the TLS handshake to the closed socket. run() starts a watchdog and then
 * life(), which reads the first line and hands the connection either to the meeting place or to
 * converse(), the request loop. Outgoing bytes go through the write queue, which a separate writer
 * coroutine empties. Each stage moves the one shared deadline; when it passes, the watchdog calls
 * stop(), and the closed socket ends whatever read is pending. finish() lets queued bytes leave
 * first, while stop() drops them.
 */
#include "Connection.h"

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <iostream>
#include <utility>

namespace qel::stand {

namespace {

using asio::ip::tcp;

// Compared byte for byte: the same JSON with other spacing or key order, or with a carriage return
// before the newline, counts as a different first line.
constexpr std::string_view kSessionLine = "{\"v\":2,\"op\":\"session\"}";

// A greeting fault: the bytes sent instead of the greeting, and whether the
// stand then waits for the client to go away (else it ends the connection).
struct ScriptedGreeting {
    std::string bytes;
    bool holdAfter = true;
};

std::optional<ScriptedGreeting> scriptedGreeting(const std::string& fault) {
    if (fault == "greeting_silent") return ScriptedGreeting{};
    if (fault == "greeting_oversized") {
        return ScriptedGreeting{"{\"pad\":\"" + std::string(4100, 'x') + "\",\"status\":\"ok\",\"v\":2}\n"};
    }
    if (fault == "greeting_broken") return ScriptedGreeting{"{\"v\":2,\"status\":\n"};
    if (fault == "greeting_refused") return ScriptedGreeting{"{\"status\":\"ok\",\"v\":3}\n"};
    // No newline and no hold: the connection ends in the middle of the line.
    if (fault == "greeting_truncated") return ScriptedGreeting{"{\"v\":2,", false};
    return std::nullopt;
}

// Reads and drops whatever comes until the peer goes away (or the deadline
// closes the socket).
template <class AnyStream>
asio::awaitable<void> hold(AnyStream& stream) {
    // Nothing here moves the deadline, so a client that keeps sending is still cut off when the
    // one armed before the call passes.
    std::array<char, 512> sink{};
    const auto into = asio::buffer(sink);
    asio::error_code ended;
    while (!ended) {
        co_await stream.async_read_some(into, asio::redirect_error(asio::use_awaitable, ended));
    }
}

void logFailure(const char* what, std::exception_ptr error) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::cerr << "qel-stand: " << what << ": " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "qel-stand: " << what << std::endl;
    }
}

}  // namespace

// The hub, the options and the greeting are kept as references and must outlive the connection.
// strand_ is declared before stream_, so the executor is read before the socket is moved away.
Connection::Connection(tcp::socket socket, asio::ssl::context& tls, Hub& hub, const StandOptions& options,
                       const std::string& greeting, std::uint64_t id, std::function<void()> release)
    : strand_(socket.get_executor()),
      stream_(std::move(socket), tls),
      hub_(hub),
      options_(options),
      greeting_(greeting),
      id_(id),
      release_(std::move(release)),
      deadline_(strand_),
      sink_(stream_),
      queue_(strand_, sink_, options.writeBound),
      reader_(options.maxBody) {}

asio::awaitable<void> Connection::StreamSink::write(asio::const_buffer bytes) {
    co_await asio::async_write(stream_, bytes, asio::use_awaitable);
}

asio::awaitable<void> Connection::run() {
    auto self = shared_from_this();
    // Must come before the watchdog starts, which would otherwise find an expiry that was never
    // set and end the connection at once.
    arm(options_.handshakeDeadline);
    asio::co_spawn(
        strand_, [self]() { return self->watch(); }, [](std::exception_ptr e) { logFailure("watchdog", e); });
    try {
        co_await life();
    } catch (const std::system_error&) {
        // The peer went away, or a deadline closed the socket under a read.
    } catch (const std::exception& e) {
        std::cerr << "qel-stand: connection " << id_ << ": " << e.what() << std::endl;
    }
    stop();
}

// Setting a new expiry cancels the pending wait, so a wake-up can mean "moved" as well as
// "passed". The error code is therefore ignored and the expiry itself compared with the clock on
// each round. stop() also wakes the loop, which then finds open_ false and ends.
asio::awaitable<void> Connection::watch() {
    auto self = shared_from_this();
    while (open_) {
        if (deadline_.expiry() <= std::chrono::steady_clock::now()) {
            stop();
            co_return;
        }
        asio::error_code moved;
        co_await deadline_.async_wait(asio::redirect_error(asio::use_awaitable, moved));
    }
}

void Connection::arm(double seconds) {
    const auto span = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    deadline_.expires_after(span);
}

asio::awaitable<void> Connection::life() {
    const std::string& fault = options_.fault;
    if (fault == "handshake_stall") {
        co_await hold(stream_.next_layer());
        co_return;
    }
    auto handshake = stream_.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    co_await std::move(handshake);

    arm(options_.sessionDeadline);
    const auto line = co_await sessionLine();
    if (!line) co_return;
    if (*line != kSessionLine) {
        MeetingPlace* meetings = hub_.meetings();
        if (meetings == nullptr) co_return;
        startWriter();
        auto meeting = meetings->meet(shared_from_this(), strand_, *this, *line, std::exchange(early_, std::string()));
        co_await std::move(meeting);
        co_await finish();
        co_return;
    }
    // converse() asks the reader for a request before it reads the socket, so one sent together
    // with the session line is answered without waiting for more bytes.
    reader_.feed(early_);
    early_.clear();

    startWriter();
    arm(options_.idleDeadline);
    if (auto scripted = scriptedGreeting(fault)) {
        queue_.push(std::move(scripted->bytes));
        if (scripted->holdAfter) {
            co_await hold(stream_);
        } else {
            co_await finish();
        }
        co_return;
    }
    std::string greetingFrame = greeting_ + "\n";
    if (fault == "greeting_with_frame") greetingFrame += eventFrame("hello", {{"n", 1}});
    queue_.push(std::move(greetingFrame));
    co_await converse();
    co_await finish();
}

// The limit counts the bytes before the newline, and is checked again without one so that an
// endless line is given up. From "abc\nxy" the newline is found at 3: "xy" goes to early_ and
// "abc" is returned.
asio::awaitable<std::optional<std::string>> Connection::sessionLine() {
    std::string got;
    for (;;) {
        const auto end = got.find('\n');
        if (end != std::string::npos) {
            if (end > kMaxLine) co_return std::nullopt;
            // Bytes after the line start the framed channel or the meeting.
            early_.assign(got, end + 1);
            got.resize(end);
            co_return std::optional<std::string>(std::move(got));
        }
        if (got.size() > kMaxLine) co_return std::nullopt;
        const auto into = asio::buffer(chunk_);
        const std::size_t n = co_await stream_.async_read_some(into, asio::use_awaitable);
        got.append(chunk_.data(), n);
    }
}

asio::awaitable<std::size_t> Connection::readSome(asio::mutable_buffer into) {
    auto reading = stream_.async_read_some(into, asio::use_awaitable);
    co_return co_await std::move(reading);
}

void Connection::endAfter(std::optional<double> seconds) {
    if (seconds) {
        arm(*seconds);
    } else {
        deadline_.expires_at(std::chrono::steady_clock::time_point::max());
    }
}

void Connection::startWriter() {
    auto self = shared_from_this();
    asio::co_spawn(
        strand_,
        [self]() -> asio::awaitable<void> {
            co_await self->queue_.run();
            // A write that failed means the peer is gone.
            self->stop();
        },
        [](std::exception_ptr e) { logFailure("writer", e); });
}

// A frame the queue refuses ends the whole connection instead of being skipped.
bool Connection::enqueue(std::string frame) {
    if (queue_.push(std::move(frame))) return true;
    stop();
    return false;
}

asio::awaitable<void> Connection::converse() {
    auto self = shared_from_this();
    const std::shared_ptr<Link> link = self;
    for (;;) {
        while (open_) {
            auto request = reader_.next();
            if (!request) break;
            frameSince_.reset();
            arm(options_.idleDeadline);
            // Requests are still taken out of the reader and still renew the idle deadline, but
            // get no answer.
            if (silent_) continue;
            auto handled = hub_.handle(link, std::move(*request));
            Answer answer = co_await std::move(handled);
            if (!open_) co_return;
            if (!answer.bytes.empty() && !enqueue(std::move(answer.bytes))) co_return;
            while (answer.more) {
                auto frame = answer.more();
                if (!frame) break;
                if (!queue_.fits(frame->size())) {
                    // The writer has a frame's deadline to take what waits;
                    // a client that reads nothing meanwhile is cut off.
                    arm(options_.frameDeadline);
                    auto taken = queue_.drained();
                    if (!co_await std::move(taken)) co_return;
                    arm(options_.idleDeadline);
                }
                if (!enqueue(std::move(*frame))) co_return;
            }
            // The reply is already queued at this point; returning leads to finish(), which gives
            // it time to leave.
            if (answer.after == Answer::After::close) co_return;
            if (answer.after == Answer::After::silence) silent_ = true;
        }
        if (!open_ || reader_.broken()) co_return;
        // The frame deadline is armed once per frame. If a frame comes in three reads, the second
        // and third leave it alone, so sending slowly gains no time.
        if (!reader_.midFrame()) {
            arm(options_.idleDeadline);
        } else if (!frameSince_) {
            // A frame has begun: it has the frame deadline to be whole.
            frameSince_ = std::chrono::steady_clock::now();
            arm(options_.frameDeadline);
        }
        const auto into = asio::buffer(chunk_);
        // When the peer closes, this throws past finish() into run(), which stops the connection
        // without flushing.
        const std::size_t n = co_await stream_.async_read_some(into, asio::use_awaitable);
        reader_.feed(std::string_view(chunk_.data(), n));
    }
}

asio::awaitable<void> Connection::finish() {
    if (!open_) co_return;
    // What is queued has a frame's deadline to leave.
    arm(options_.frameDeadline);
    const bool flushed = co_await queue_.flushed();
    if (flushed && open_) {
        // As in stop(): the seat is free before the client can see the end.
        if (release_) std::exchange(release_, nullptr)();
        asio::error_code ignored;
        stream_.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    }
}

// True means handed to the strand, not written: the connection can end before the posted step
// runs, which is why open_ is checked again there.
bool Connection::send(std::string frame) {
    if (!open_) return false;
    asio::post(strand_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
        if (self->open_) self->enqueue(std::move(frame));
    });
    return true;
}

// The caller may run on another executor, so the wait is spawned on the strand that owns the
// queue.
asio::awaitable<bool> Connection::drained() {
    auto self = shared_from_this();
    auto wait = [self]() -> asio::awaitable<bool> {
        if (!self->open_) co_return false;
        auto until = self->queue_.drained();
        co_return co_await std::move(until);
    };
    auto onStrand = asio::co_spawn(strand_, std::move(wait), asio::use_awaitable);
    co_return co_await std::move(onStrand);
}

void Connection::close() {
    asio::post(strand_, [self = shared_from_this()] { self->stop(); });
}

// The exchange lets just the first caller through, as the watchdog, the writer and run() can all
// arrive here. Cancelling the timer wakes the watchdog, and closing the socket fails pending
// reads, so those coroutines can end and let go of the connection. release_ is emptied before it
// is called, so it runs once even if finish() came first.
void Connection::stop() {
    if (!open_.exchange(false)) return;
    queue_.stop();
    deadline_.cancel();
    // The seat is free before the client can see the end.
    if (release_) std::exchange(release_, nullptr)();
    asio::error_code ignored;
    stream_.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.lowest_layer().close(ignored);
    hub_.ended(shared_from_this());
}

}  // namespace qel::stand
