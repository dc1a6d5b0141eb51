/*
 * Runs one request per connection against the speech host: connect, exchange, check the answer,
 * close. Each network step goes through ClassicSpeechRace::bounded with its own time limit, and
 * its failure is turned into a ClassicSpeakProblem by the mapper for that step. speak() adds a
 * ticket between connecting and sending, so the text leaves only after the connection is open and
 * the ticket has passed its check. Once a connection is open, the public methods close it on
 * success and on failure alike.
 */
#include "QELClassicAccount/Speech/ClassicSpeakService.h"

#include "QELClassicAccount/ClassicTickets.h"
#include "QELClassicAccount/Detail/Cancellation.h"
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeechRace.h"
#include "QELClassicAccount/Speech/ClassicSpeechRead.h"
#include "QELWire/Secret.h"

namespace qel {

namespace {

using Reason = ClassicSpeakProblem::Reason;

// A failure as a speak problem, through one of the road's mappers.
template <class Mapper>
ClassicSpeakProblem speakProblem(std::exception_ptr error, Mapper mapper) {
    // Rethrowing is the way to learn the type behind an exception_ptr. A ClassicSpeakProblem
    // passes unchanged, so its reason is not mapped a second time; anything else goes through the
    // mapper and then shared().
    try {
        std::rethrow_exception(error);
    } catch (const ClassicSpeakProblem& problem) {
        return problem;
    } catch (...) {
        return ClassicSpeakProblem::shared(mapper(std::current_exception()));
    }
}

}  // namespace

ClassicSpeakService ClassicSpeakService::live(ClassicSpeechHost host) {
    ClassicSpeakService service;
    // The name is copied before `host` is moved into the dialer; in the other order it would be
    // read from a moved-from object.
    service.host = host.host;
    service.dial = ClassicTranscription::dialer(std::move(host));
    service.clock = std::make_shared<SystemChannelClock>();
    return service;
}

asio::awaitable<std::shared_ptr<ChannelTransport>> ClassicSpeakService::connect() const {
    try {
        // While dialling there is no transport to close yet, so the first callback does nothing.
        // The second closes a connection that turns up late, which would otherwise have no owner
        // to close it.
        std::function<void()> nothing = [] {};
        std::function<void(std::shared_ptr<ChannelTransport>)> closeLate = [](std::shared_ptr<ChannelTransport> late) {
            if (late) late->close();
        };
        // This method is const and bounded() is handed its callbacks by move, so it gets a copy
        // and the service can dial again.
        std::function<asio::awaitable<std::shared_ptr<ChannelTransport>>()> dialling = dial;
        auto racing = ClassicSpeechRace::bounded<std::shared_ptr<ChannelTransport>>(
            clock, connectSeconds, std::move(nothing), std::move(closeLate), std::move(dialling));
        co_return co_await std::move(racing);
    } catch (...) {
        throw speakProblem(std::current_exception(), ClassicTranscription::connectProblem);
    }
}

asio::awaitable<ClassicSpeechAnswer> ClassicSpeakService::exchange(std::shared_ptr<ChannelTransport> transport,
                                                                   Bytes request, double seconds, std::size_t limit,
                                                                   std::size_t digits) const {
    try {
        // Closing the transport is what cuts short a write or read still in progress. The callback
        // holds a shared pointer, so the transport outlives it.
        std::function<void()> closeIt = [transport] { transport->close(); };
        std::function<void(ClassicSpeechAnswer)> keep = [](ClassicSpeechAnswer) {};
        // The request may carry the ticket: the shared copy is wiped with its
        // last holder, and the transport is given one of its own.
        auto shared = std::make_shared<const Secret>(Secret::consume(request));
        // The lambda's captures live in the function object and not in the coroutine frame, so
        // that object must outlive the coroutine it starts. Moving it whole into bounded() hands
        // over that duty.
        std::function<asio::awaitable<ClassicSpeechAnswer>()> work =
            [transport, shared, limit, digits]() -> asio::awaitable<ClassicSpeechAnswer> {
            Bytes bytes(shared->view().begin(), shared->view().end());
            auto writing = transport->write(std::move(bytes));
            co_await std::move(writing);
            auto reading = readSpeechAnswer(*transport, limit, digits);
            co_return co_await std::move(reading);
        };
        auto racing = ClassicSpeechRace::bounded<ClassicSpeechAnswer>(clock, seconds, std::move(closeIt),
                                                                      std::move(keep), std::move(work));
        co_return co_await std::move(racing);
    } catch (...) {
        const auto answered = [](std::exception_ptr error) {
            return ClassicTranscription::answerProblem(std::move(error), true);
        };
        throw speakProblem(std::current_exception(), answered);
    }
}

asio::awaitable<ClassicSpeakVoices> ClassicSpeakService::voices() const {
    auto connecting = connect();
    std::shared_ptr<ChannelTransport> transport = co_await std::move(connecting);
    try {
        auto exchanging =
            exchange(transport, ClassicSpeaking::voicesHead(host), listSeconds, ClassicSpeaking::listMax, 7);
        const ClassicSpeechAnswer answer = co_await std::move(exchanging);
        // The qualified name reaches the parser and not this method. It runs before the close, so
        // a refused answer leaves through the handler below, which closes instead.
        ClassicSpeakVoices list = ClassicSpeaking::voices(answer);
        transport->close();
        co_return list;
    } catch (...) {
        transport->close();
        throw;
    }
}

asio::awaitable<Bytes> ClassicSpeakService::avatar(std::string path) const {
    // Checked before connecting, because the path is written unescaped into the request line. The
    // reason is badAnswer since such paths come from the host's own voice list.
    if (!ClassicSpeaking::validAvatarPath(path)) throw ClassicSpeakProblem(Reason::badAnswer);
    auto connecting = connect();
    std::shared_ptr<ChannelTransport> transport = co_await std::move(connecting);
    try {
        auto exchanging = exchange(transport, ClassicSpeaking::avatarHead(host, path), listSeconds,
                                   ClassicSpeaking::avatarMax, 6);
        const ClassicSpeechAnswer answer = co_await std::move(exchanging);
        Bytes picture = ClassicSpeaking::avatar(answer);
        transport->close();
        co_return picture;
    } catch (...) {
        transport->close();
        throw;
    }
}

asio::awaitable<Bytes> ClassicSpeakService::speak(std::string text, std::string voice, Ticket ticket) const {
    // Built first, so a bad voice or a blank or overlong text costs neither a connection nor a
    // ticket.
    Bytes body = ClassicSpeaking::speakBody(text, voice);
    if (co_await detail::taskCancelled()) throw ClassicSpeakProblem(Reason::cancelled);
    auto connecting = connect();
    std::shared_ptr<ChannelTransport> transport = co_await std::move(connecting);
    try {
        std::string pass;
        // Declared after `pass`, so it is destroyed first and wipes the ticket while the string
        // still exists, on every way out of the block.
        const WipeTextOnExit wipePass{pass};
        try {
            std::function<void()> closeIt = [transport] { transport->close(); };
            // A ticket that arrives too late to be used is wiped here, as `pass` never receives
            // it.
            std::function<void(std::string)> keep = [](std::string late) { Secret::wipe(late); };
            auto racing = ClassicSpeechRace::bounded<std::string>(clock, ticketSeconds, std::move(closeIt),
                                                                  std::move(keep), ticket);
            pass = co_await std::move(racing);
        } catch (...) {
            // Ticket failures need their own mapper, hence the inner try; the new exception still
            // passes through the outer handler, which closes the connection.
            throw speakProblem(std::current_exception(), ClassicTranscription::ticketProblem);
        }
        if (!ClassicSpeaking::validTicket(pass)) throw ClassicSpeakProblem(Reason::badTicket);
        // Asked again because the task may have been cancelled while it waited for the connection
        // or the ticket; this is the last stop before the text is sent.
        if (co_await detail::taskCancelled()) throw ClassicSpeakProblem(Reason::cancelled);
        Bytes request = ClassicSpeaking::speakHead(host, pass, body.size());
        // Head and body are joined because exchange() sends its request in a single write.
        request.insert(request.end(), body.begin(), body.end());
        auto exchanging = exchange(transport, std::move(request), answerSeconds, ClassicSpeaking::audioMax, 8);
        const ClassicSpeechAnswer answer = co_await std::move(exchanging);
        Bytes audio = ClassicSpeaking::audio(answer);
        transport->close();
        co_return audio;
    } catch (...) {
        transport->close();
        throw;
    }
}

}  // namespace qel
