/*
 * Offers transcription and reading aloud on behalf of one mailbox session. LiveSpeechSession
 * answers from the mailbox and the account, and ClassicMailboxSpeech puts its checks in front of
 * the speech services and turns refusals into their problem types. Reading aloud also runs inside
 * a pace slot. Since each wait may outlast the session, speak checks it again before the slot,
 * inside it, around the ticket and once the audio has arrived.
 */
#include "QELClassicMessaging/Speech/ClassicMailboxSpeech.h"

#include "QELClassicAccount/Detail/Cancellation.h"
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeakingText.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELWire/Secret.h"

#include <asio/error.hpp>

#include <system_error>

namespace qel {

namespace {

// Rethrows the stored error to look at its type, so it must not be null. A system_error with any
// other code is not a cancellation.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return e.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

}  // namespace

LiveSpeechSession::LiveSpeechSession(std::shared_ptr<ClassicMailbox> mailbox, std::shared_ptr<ClassicAccount> account,
                                     ClassicSession session)
    : mailbox_(std::move(mailbox)), account_(std::move(account)), session_(std::move(session)) {}

asio::awaitable<void> LiveSpeechSession::current() {
    if (co_await detail::taskCancelled()) throw std::system_error(asio::error::operation_aborted);
    // The mailbox's own guard: a stopped mailbox or another session refuses,
    // a dropped connection does not (the features then answer for it).
    auto guard = mailbox_->stillCurrent();
    co_await std::move(guard);
}

asio::awaitable<bool> LiveSpeechSession::ended() {
    auto status = mailbox_->connectionStatus();
    co_return !co_await std::move(status);
}

asio::awaitable<bool> LiveSpeechSession::supportsTranscription() {
    // The question names the session this object was built with, not whichever one the account
    // holds by now; the three calls below do the same.
    auto asking = account_->supportsTranscription(session_.id);
    co_return co_await std::move(asking);
}

asio::awaitable<std::string> LiveSpeechSession::transcriptionTicket() {
    auto asking = account_->transcriptionTicket(session_.id);
    co_return co_await std::move(asking);
}

asio::awaitable<std::optional<std::int64_t>> LiveSpeechSession::speakingLimit() {
    auto asking = account_->speakingLimit(session_.id);
    co_return co_await std::move(asking);
}

asio::awaitable<std::string> LiveSpeechSession::speakingTicket() {
    auto asking = account_->speakingTicket(session_.id);
    co_return co_await std::move(asking);
}

// Any failure of the guard, a cancellation included, reads as "not available". An error from the
// question after it is passed on.
asio::awaitable<bool> ClassicMailboxSpeech::transcriptionAvailable() const {
    try {
        auto guard = session_->current();
        co_await std::move(guard);
    } catch (...) {
        co_return false;
    }
    auto asking = session_->supportsTranscription();
    co_return co_await std::move(asking);
}

asio::awaitable<std::string> ClassicMailboxSpeech::transcribe(Secret body, ClassicSpeechService service,
                                                              std::function<void()> sound) const {
    using Reason = ClassicTranscriptProblem::Reason;
    bool current = true;
    try {
        auto guard = session_->current();
        co_await std::move(guard);
    } catch (...) {
        current = false;
    }
    std::optional<Reason> refusal;
    // A failed guard is reported as signedOut whatever its cause, and the account is then not
    // asked at all.
    if (!current) {
        refusal = Reason::signedOut;
    } else {
        auto asking = session_->supportsTranscription();
        if (!co_await std::move(asking)) refusal = Reason::unavailable;
    }
    if (refusal) throw ClassicTranscriptProblem(*refusal, false);
    auto session = session_;
    // The ticket is fetched when the service calls for it, not here. The closure holds its own
    // reference to the session, so it does not depend on this object.
    ClassicSpeechService::Ticket ticket = [session]() { return session->transcriptionTicket(); };
    auto transcribing = service.transcribe(std::move(body), std::move(ticket), std::move(sound));
    co_return co_await std::move(transcribing);
}

asio::awaitable<std::optional<std::int64_t>> ClassicMailboxSpeech::speakingLimit() const {
    // The limit is read first and the connection afterwards, so a limit obtained just before the
    // mailbox stopped or the task was cancelled is not reported.
    auto asking = session_->speakingLimit();
    const std::optional<std::int64_t> limit = co_await std::move(asking);
    auto checking = session_->ended();
    const bool ended = co_await std::move(checking);
    if (ended || co_await detail::taskCancelled()) co_return std::nullopt;
    co_return limit;
}

asio::awaitable<bool> ClassicMailboxSpeech::speakingAvailable() const {
    auto asking = speakingLimit();
    // Only the presence of a limit counts, so a limit of 0 still means available.
    co_return (co_await std::move(asking)).has_value();
}

asio::awaitable<void> ClassicMailboxSpeech::requireSpeakingSession(std::shared_ptr<ClassicSpeechSession> session) {
    using Reason = ClassicSpeakProblem::Reason;
    std::exception_ptr failure;
    try {
        auto guard = session->current();
        co_await std::move(guard);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled guard stays a cancellation, and any other guard failure becomes signedOut. An
    // error thrown by the limit query below is not translated.
    if (failure) throw ClassicSpeakProblem(isCancellation(failure) ? Reason::cancelled : Reason::signedOut);
    auto asking = session->speakingLimit();
    const std::optional<std::int64_t> limit = co_await std::move(asking);
    auto checking = session->ended();
    const bool ended = co_await std::move(checking);
    const bool cancelled = co_await detail::taskCancelled();
    // Cancellation takes precedence: a task that was cancelled while the connection also ended
    // reports cancelled, not unavailable.
    if (ended || cancelled || !limit) throw ClassicSpeakProblem(cancelled ? Reason::cancelled : Reason::unavailable);
    if (co_await detail::taskCancelled()) throw ClassicSpeakProblem(Reason::cancelled);
}

asio::awaitable<Bytes> ClassicMailboxSpeech::speak(std::string text, std::string voice, ClassicSpeakService service,
                                                   std::shared_ptr<ClassicSpeakPace> pace) const {
    auto session = session_;
    // The session is checked before the voice, so a signed-out caller hears about that first.
    auto requiring = requireSpeakingSession(session);
    co_await std::move(requiring);
    if (!ClassicSpeaking::validVoice(voice)) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::noVoice);
    ClassicSpeaking::spokenText(text);
    // Calls with the same host, port and login share one pace, whichever mailbox object they come
    // from.
    ClassicSpeakPace::Scope scope{session->classicHost(), classicPort, session->login()};
    std::function<asio::awaitable<Bytes>(ClassicSpeakPace::Mark)> body =
        [session, text, voice, service](ClassicSpeakPace::Mark mark) -> asio::awaitable<Bytes> {
        // The wait for the slot can last minutes, long enough for the session to have ended.
        auto before = requireSpeakingSession(session);
        co_await std::move(before);
        // The order matters: check, mark, then ask. The start is marked before the request, so it
        // counts even if the ticket is refused, and marking lets the next opening begin while this
        // audio is still being made. A second call within one slot fails at the mark, whose
        // opening has already ended.
        ClassicSpeakService::Ticket ticket = [session, mark]() -> asio::awaitable<std::string> {
            auto first = requireSpeakingSession(session);
            co_await std::move(first);
            auto marking = mark();
            co_await std::move(marking);
            auto asking = session->speakingTicket();
            std::string pass = co_await std::move(asking);
            // Handed on below (a move leaves nothing to wipe); a session
            // that ended meanwhile drops the ticket wiped.
            WipeTextOnExit dropped{pass};
            auto again = requireSpeakingSession(session);
            co_await std::move(again);
            co_return pass;
        };
        auto speaking = service.speak(text, voice, std::move(ticket));
        Bytes audio = co_await std::move(speaking);
        // Audio that arrives after the session ended is dropped and not returned.
        auto after = requireSpeakingSession(session);
        co_await std::move(after);
        co_return audio;
    };
    // If the body fails before it marks, the slot still ends and no start is counted.
    auto slot = pace->withSlot<Bytes>(std::move(scope), std::move(body));
    co_return co_await std::move(slot);
}

}  // namespace qel
