/*
 * Runs one speech-to-text request over one connection. transcribe goes through dial, ticket and
 * exchange in that order, each raced against its own time limit, and turns a failure into a
 * ClassicTranscriptProblem. exchange writes the head, then lets a reader and an upload run side by
 * side; each reports one step into a channel, and a single loop decides by the order in which the
 * steps arrive. What this work needs is shared or copied, since it can outlive the call.
 */
#include "QELClassicAccount/Speech/ClassicSpeechService.h"

#include "QELAccountTLS/Connection.h"
#include "QELClassicAccount/ClassicTickets.h"
#include "QELClassicAccount/Detail/Cancellation.h"
#include "QELClassicAccount/Speech/ClassicSpeechRace.h"
#include "QELClassicAccount/Speech/ClassicSpeechRead.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/experimental/channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <system_error>

namespace qel {

namespace {

using Reason = ClassicTranscriptProblem::Reason;

[[noreturn]] void throwCancelled() { throw std::system_error(asio::error::operation_aborted); }

// One TLS connection in raw streaming as the clients' byte stream.
class ClassicSpeechTLS final : public ChannelTransport {
public:
    explicit ClassicSpeechTLS(std::shared_ptr<AccountTLSConnection> connection) : connection_(std::move(connection)) {}
    // Dropping the last holder ends the connection, so a transport abandoned without close() does
    // not keep it open. After an explicit close() the connection's close is called once more.
    ~ClassicSpeechTLS() override { connection_->close(); }

    asio::awaitable<std::optional<Bytes>> read() override { return connection_->sessionRead(); }
    asio::awaitable<void> write(Bytes bytes) override { return connection_->sessionWrite(std::move(bytes)); }
    void close() override { connection_->close(); }

private:
    std::shared_ptr<AccountTLSConnection> connection_;
};

// The outcome of one child of an upload exchange.
struct ClassicSpeechStep {
    enum class Kind { answer, answerFailed, uploadFailed, uploaded, grace };
    Kind kind = Kind::grace;
    std::optional<ClassicSpeechAnswer> answer;
    std::exception_ptr error;
};

using Steps = asio::experimental::channel<void(std::error_code, ClassicSpeechStep)>;

// The children of one exchange: each gives exactly one step, through the
// channel, when its coroutine ends, also when it was cancelled.
class Children {
public:
    // Room for 4 steps covers the three children an exchange can start (reader, upload, one
    // grace), so try_send in start() finds space even when nobody is receiving.
    explicit Children(asio::any_io_executor executor)
        : executor_(executor), steps_(std::make_shared<Steps>(executor, 4)) {}

    template <class Body>
    void start(Body body) {
        // A slot holds one handler, so each child needs its own signal. The completion handler
        // captures the signal to keep the slot valid until the child has ended, even after
        // cancel() has cleared the list or this object is gone; the channel is captured for the
        // same reason.
        auto signal = std::make_shared<asio::cancellation_signal>();
        signals_.push_back(signal);
        ++running_;
        auto steps = steps_;
        asio::co_spawn(executor_, std::move(body),
                       asio::bind_cancellation_slot(signal->slot(),
                                                    [signal, steps](std::exception_ptr, ClassicSpeechStep step) {
                                                        steps->try_send(std::error_code(), std::move(step));
                                                    }));
    }

    // The next step in completion order.
    asio::awaitable<ClassicSpeechStep> next() {
        auto receiving = steps_->async_receive(asio::use_awaitable);
        ClassicSpeechStep step = co_await std::move(receiving);
        // Counted down only once a step has arrived: if the wait is cancelled, the line above
        // throws and the child still counts as running.
        --running_;
        co_return step;
    }
    std::size_t running() const { return running_; }

    // Asks the children still running to end.
    void cancel() {
        for (auto& signal : signals_) signal->emit(asio::cancellation_type::terminal);
        signals_.clear();
    }

    // Cancels the children still running and waits for them to end; when
    // the exchange itself is cancelled meanwhile it stops waiting (the
    // children own what they use).
    asio::awaitable<void> end() {
        cancel();
        try {
            while (running_ > 0) {
                auto receiving = next();
                co_await std::move(receiving);
            }
        } catch (...) {
        }
    }

private:
    asio::any_io_executor executor_;
    std::shared_ptr<Steps> steps_;
    std::vector<std::shared_ptr<asio::cancellation_signal>> signals_;
    std::size_t running_ = 0;
};

asio::awaitable<ClassicSpeechStep> readAnswer(std::shared_ptr<ChannelTransport> transport) {
    ClassicSpeechStep step;
    try {
        auto reading =
            readSpeechAnswer(*transport, ClassicTranscription::answerLimit, ClassicTranscription::answerDigits);
        ClassicSpeechAnswer answer = co_await std::move(reading);
        step.kind = ClassicSpeechStep::Kind::answer;
        step.answer = std::move(answer);
    } catch (...) {
        // The error travels as a step, because the completion handler in start() ignores the
        // exception it is given.
        step.kind = ClassicSpeechStep::Kind::answerFailed;
        step.error = std::current_exception();
    }
    co_return step;
}

asio::awaitable<ClassicSpeechStep> upload(std::shared_ptr<ChannelTransport> transport,
                                          std::shared_ptr<const Secret> wav, std::shared_ptr<ClassicSpeechMark> mark) {
    ClassicSpeechStep step;
    try {
        const ByteView body = wav->view();
        // A body of 150000 bytes goes out as 65536, 65536 and 18928 bytes, with a look at
        // cancellation before each slice.
        for (std::size_t at = 0; at < body.size(); at += ClassicTranscription::slice) {
            if (co_await detail::taskCancelled()) throwCancelled();
            // Set before the write and not after it, since a write that fails may already have
            // sent part of its bytes. The calls for later slices change nothing.
            mark->markSent();
            const ByteView piece = body.subspan(at, std::min(ClassicTranscription::slice, body.size() - at));
            Bytes bytes(piece.begin(), piece.end());
            auto writing = transport->write(std::move(bytes));
            co_await std::move(writing);
        }
        step.kind = ClassicSpeechStep::Kind::uploaded;
    } catch (...) {
        step.kind = ClassicSpeechStep::Kind::uploadFailed;
        step.error = std::current_exception();
    }
    co_return step;
}

// A sleep that is cancelled ends like one that ran out, with a default step, whose kind is grace.
// The exchange loop acts on that step or, once it has decided, end() drains it.
asio::awaitable<ClassicSpeechStep> grace(std::shared_ptr<ChannelClock> clock) {
    try {
        auto sleeping = clock->sleep(clock->now() + ClassicTranscription::graceNanoseconds);
        co_await std::move(sleeping);
    } catch (...) {
    }
    co_return ClassicSpeechStep{};
}

std::exception_ptr brokenAfterUpload() {
    return std::make_exception_ptr(ClassicTranscriptProblem(Reason::broken, true));
}

}  // namespace

void ClassicSpeechMark::markSent() {
    bool was = false;
    {
        std::lock_guard guard(lock_);
        was = value_;
        value_ = true;
    }
    // Of several callers, only the one that found the old value false gets here. The guard is
    // already gone, so a sound_ that calls value() does not deadlock.
    if (!was && sound_) sound_();
}

bool ClassicSpeechMark::value() {
    std::lock_guard guard(lock_);
    return value_;
}

namespace ClassicTranscription {

asio::awaitable<std::shared_ptr<ChannelTransport>> dialService(ClassicSpeechHost host) {
    // Only TLS 1.3 is offered; a host that refuses it fails the handshake
    // with a protocol failure (secure). The check after the handshake stays
    // for a connection that got through all the same.
    AccountTLSConfiguration configuration(host.host, host.port, AccountTLSTrust::system(), host.pins, 15, 15,
                                          std::vector<std::string>{"http/1.1"}, true, true);
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    auto connecting = AccountTLSConnection::connect(executor, std::move(configuration));
    std::shared_ptr<AccountTLSConnection> connection = co_await std::move(connecting);
    try {
        auto verifying = connection->verifiedPeer();
        const AccountTLSPeer peer = co_await std::move(verifying);
        // The leaf pin is compared here with the same pins the configuration was given, before
        // beginMeeting hands the stream over, so no request byte goes to a host that fails the
        // test. An empty pin list matches nothing and is refused.
        if (peer.negotiatedTLS != "TLS1.3" ||
            std::find(host.pins.begin(), host.pins.end(), peer.leafSPKIPin) == host.pins.end()) {
            throw ClassicTranscriptProblem(Reason::secure, false);
        }
        auto meeting = connection->beginMeeting();
        co_await std::move(meeting);
    } catch (...) {
        connection->close();
        throw;
    }
    co_return std::make_shared<ClassicSpeechTLS>(std::move(connection));
}

ClassicSpeechDial dialer(ClassicSpeechHost host) {
    return [host = std::move(host)]() { return dialService(host); };
}

}  // namespace ClassicTranscription

ClassicSpeechService ClassicSpeechService::live(ClassicSpeechHost host) {
    ClassicSpeechService service;
    service.host = host.host;
    service.dial = ClassicTranscription::dialer(std::move(host));
    service.clock = std::make_shared<SystemChannelClock>();
    return service;
}

asio::awaitable<ClassicSpeechAnswer> ClassicSpeechService::exchange(std::shared_ptr<ChannelTransport> transport,
                                                                    std::string host,
                                                                    std::shared_ptr<const SecretText> pass,
                                                                    std::shared_ptr<const Secret> wav,
                                                                    std::shared_ptr<ClassicSpeechMark> mark,
                                                                    std::shared_ptr<ChannelClock> clock) {
    if (co_await detail::taskCancelled()) throwCancelled();
    // The head goes out whole before either child starts, so no audio can precede it. A failure
    // here leaves the mark unset, and closing the transport is left to the caller.
    Bytes head = ClassicTranscription::head(host, pass->view(), wav->count());
    auto writing = transport->write(std::move(head));
    co_await std::move(writing);

    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    Children children(executor);
    children.start([transport]() { return readAnswer(transport); });
    children.start([transport, wav, mark]() { return upload(transport, wav, mark); });

    // kept holds a 200 that came before the upload ended; keptError holds the error of a failed
    // upload while an answer may still come. Once uploading is false, the reader's step decides.
    std::optional<ClassicSpeechAnswer> kept;
    std::exception_ptr keptError;
    bool uploading = true;
    std::optional<ClassicSpeechAnswer> result;
    std::exception_ptr failure;
    bool closing = true;
    // Decides by the children's steps in completion order.
    try {
    for (;;) {
        if (children.running() == 0) {
            failure = uploading && keptError ? keptError : brokenAfterUpload();
            break;
        }
        auto receiving = children.next();
        ClassicSpeechStep step = co_await std::move(receiving);
        if (!uploading) {
            if (step.kind == ClassicSpeechStep::Kind::answer) {
                result = std::move(step.answer);
                break;
            }
            if (step.kind == ClassicSpeechStep::Kind::answerFailed) {
                failure = step.error;
                break;
            }
            continue;
        }
        switch (step.kind) {
        case ClassicSpeechStep::Kind::answer:
            // A 200 that comes before the upload has ended is held back until it has. Another
            // status decides at once: a 413 during the second slice is returned without waiting
            // for the rest. After a failed upload a 200 decides at once too.
            if (step.answer->status == 200 && !keptError) {
                kept = std::move(step.answer);
                continue;
            }
            result = std::move(step.answer);
            break;
        case ClassicSpeechStep::Kind::answerFailed: failure = step.error; break;
        case ClassicSpeechStep::Kind::uploaded:
            if (kept) {
                result = std::move(kept);
                // Reader and upload have both ended here, so no pending operation needs a close to
                // stop it.
                closing = false;
                break;
            }
            uploading = false;
            continue;
        case ClassicSpeechStep::Kind::uploadFailed:
            if (kept) {
                result = std::move(kept);
                closing = false;
                break;
            }
            // A host may answer and close while audio is still being sent, which shows up as a
            // failed write. The reader therefore gets 2 more seconds to deliver that answer, which
            // wins over the write error; if the grace ends first, the write error is reported.
            keptError = step.error;
            children.start([clock]() { return grace(clock); });
            continue;
        case ClassicSpeechStep::Kind::grace:
            if (kept) {
                result = std::move(kept);
            } else {
                failure = keptError ? keptError : brokenAfterUpload();
            }
            break;
        }
        // The break of a case leaves only the switch and ends the loop here; cases that wait for
        // another step use continue.
        break;
    }
    } catch (...) {
        // The exchange itself was cancelled: the children own what they use.
        children.cancel();
        throw;
    }
    // Closed before the wait in end(), so that a read or write still pending is cut off as well as
    // cancelled.
    if (closing) transport->close();
    auto ending = children.end();
    co_await std::move(ending);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
}

asio::awaitable<std::string> ClassicSpeechService::transcribe(Secret wav, Ticket ticket,
                                                               std::function<void()> sound) const {
    auto body = std::make_shared<const Secret>(std::move(wav));
    // 9600044 is the 44 header bytes plus 9600000, two bytes for each of 16000 x 300 samples. A
    // body of 44 bytes or fewer has no audio after its header. Both are refused before a
    // connection or a ticket is asked for.
    if (body->count() > ClassicTranscription::maxBody) throw ClassicTranscriptProblem(Reason::tooLarge, false);
    if (body->count() < ClassicTranscription::header + 1) throw ClassicTranscriptProblem(Reason::notVoice, false);
    if (co_await detail::taskCancelled()) throw ClassicTranscriptProblem(Reason::cancelled, false);

    std::shared_ptr<ChannelTransport> transport;
    try {
        std::function<void()> nothing = [] {};
        std::function<void(std::shared_ptr<ChannelTransport>)> closeLate = [](std::shared_ptr<ChannelTransport> late) {
            if (late) late->close();
        };
        std::function<asio::awaitable<std::shared_ptr<ChannelTransport>>()> dialling = dial;
        auto racing = ClassicSpeechRace::bounded<std::shared_ptr<ChannelTransport>>(
            clock, connectSeconds, std::move(nothing), std::move(closeLate), std::move(dialling));
        transport = co_await std::move(racing);
    } catch (...) {
        throw ClassicTranscription::connectProblem(std::current_exception());
    }

    std::function<void()> closeIt = [transport] { transport->close(); };
    std::string pass;
    // Wipes pass on every way out of the scope, thrown problems included; the keep function below
    // does the same for a ticket that comes too late.
    const WipeTextOnExit wipePass{pass};
    try {
        std::function<void(std::string)> keep = [](std::string late) { Secret::wipe(late); };
        auto racing = ClassicSpeechRace::bounded<std::string>(clock, ticketSeconds, closeIt, std::move(keep), ticket);
        pass = co_await std::move(racing);
    } catch (...) {
        transport->close();
        throw ClassicTranscription::ticketProblem(std::current_exception());
    }
    if (!ClassicTranscription::validTicket(pass)) {
        transport->close();
        throw ClassicTranscriptProblem(Reason::badTicket, false);
    }
    if (co_await detail::taskCancelled()) {
        transport->close();
        throw ClassicTranscriptProblem(Reason::cancelled, false);
    }

    // Shared by the exchange's copies of its task, and wiped with the last.
    auto held = std::make_shared<const SecretText>(pass);
    Secret::wipe(pass);
    auto mark = std::make_shared<ClassicSpeechMark>(std::move(sound));
    ClassicSpeechAnswer answer;
    try {
        std::function<void(ClassicSpeechAnswer)> keep = [](ClassicSpeechAnswer) {};
        // Captures copies and not this, because the exchange can still be running after the call
        // has returned and the service is gone.
        std::function<asio::awaitable<ClassicSpeechAnswer>()> exchanging = [transport, host = host, held, body, mark,
                                                                             clock = clock]() {
            return exchange(transport, host, held, body, mark, clock);
        };
        auto racing = ClassicSpeechRace::bounded<ClassicSpeechAnswer>(clock, answerSeconds, closeIt, std::move(keep),
                                                                      std::move(exchanging));
        answer = co_await std::move(racing);
    } catch (...) {
        transport->close();
        // The mark, not the kind of error, tells whether audio may have left: false when the head
        // failed, true once the first slice was about to be written.
        throw ClassicTranscription::answerProblem(std::current_exception(), mark->value());
    }
    try {
        std::string recognised = ClassicTranscription::text(answer);
        transport->close();
        co_return recognised;
    } catch (...) {
        transport->close();
        throw ClassicTranscription::answerProblem(std::current_exception(), mark->value());
    }
}

}  // namespace qel
