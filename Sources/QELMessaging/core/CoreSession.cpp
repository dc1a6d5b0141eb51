// The server session: channel, hello and greeting, list exchange, login,
// online and settled, the event pump and the end of a session.

#include "QELMessaging/core/MessagingCore.h"

#include "QELServersSession/Greeting.h"
#include "QELServersSession/ServerRoute.h"
#include "QELWire/WireError.h"

#include <asio/this_coro.hpp>

#include <utility>

namespace qel {

using MessagingVerdict::Stage;

// Takes one session from its link to login in a single chain: it starts the channel, checks what
// the server's line offers, starts the pump and awaits sayHello, which in turn awaits logIn. Other
// work runs on the strand during each wait and may replace the session, so the pointer is looked
// up again by generation after a wait and never carried across it.
asio::awaitable<void> MessagingCore::sessionFlow(std::uint64_t generation) {
    Session* session = sessionOf(generation);
    if (!session) co_return;
    auto link = session->link;
    StartedChannel started;
    try {
        auto starting = link->startChannel();
        started = co_await std::move(starting);
    } catch (...) {
        sessionFailed(generation, std::current_exception(), Stage::hello, false);
        co_return;
    }
    // If the session ended while the channel was starting, no session holds the new channel and
    // teardownSession cannot reach it, so it has to be closed here.
    session = sessionOf(generation);
    if (!session) {
        if (started.channel) started.channel->close();
        co_return;
    }
    session->channel = started.channel;
    try {
        // Checked before anything is sent. A line without the needed feature ends the session at
        // the hello stage, before any pump exists.
        Hello::requireServers1(std::span<const std::string>(started.lineFeatures));
    } catch (...) {
        sessionFailed(generation, std::current_exception(), Stage::hello, false);
        co_return;
    }
    // The pump starts ahead of the hello, so a channel that ends during the greeting is already
    // noticed. Its handle goes into the session because teardownSession cancels the pump through
    // it.
    CoreTask pump = startEventPump(generation, started.channel);
    session = sessionOf(generation);
    if (!session) co_return;
    session->pump = pump;
    auto hello = sayHello(generation);
    co_await std::move(hello);
}

// Sends a hello, verifies the greeting that answers it, and goes on to logIn. logIn calls it again
// when the server refuses a login as stale, so whatever must happen once per session needs its own
// flag here.
asio::awaitable<void> MessagingCore::sayHello(std::uint64_t generation) {
    Session* session = sessionOf(generation);
    if (!session || !session->channel) co_return;
    std::optional<ChannelRequest> request;
    Bytes nonce;
    try {
        // Each hello gets a new nonce. The same bytes go to verify below, which ties the greeting
        // to this very request, so the nonce must not be reused from an earlier round trip.
        nonce = random_->bytes(static_cast<std::int64_t>(Hello::nonceLength));
        const Hello hello(nonce, session->listSeq);
        request.emplace("hello", hello.fields());
    } catch (...) {
        sessionFailed(generation, std::current_exception(), Stage::hello, false);
        co_return;
    }
    // Counted before the request goes out, so a hello that fails counts too. logIn compares this
    // number with maxHellos before it asks for another one.
    session->hellos += 1;
    // The local copy keeps the channel alive during the wait even if the session is torn down
    // meanwhile.
    auto channel = session->channel;
    std::optional<Reply> reply;
    std::exception_ptr error;
    try {
        auto asking = channel->request(std::move(*request), std::nullopt, helloReplyLimit, ChannelPriority::service);
        reply = co_await std::move(asking);
    } catch (...) {
        error = std::current_exception();
    }
    // The session is checked before the stored error is looked at: an error that came from tearing
    // this session down must not be reported against the one that followed.
    session = sessionOf(generation);
    if (!session || !parts_) co_return;
    if (error) {
        sessionFailed(generation, error, Stage::hello, false);
        co_return;
    }
    VerifiedGreeting greeting;
    try {
        // A reply without a body is treated like a greeting that does not verify. Both pass true
        // for unconfirmed, so sessionFailed can remember this target in the round; failures before
        // a reply pass false.
        if (!reply->body) throw WireError::format;
        greeting = parts_->greetings()->verify(*reply->body, session->target, session->port, nonce, session->tls);
    } catch (...) {
        sessionFailed(generation, std::current_exception(), Stage::hello, true);
        co_return;
    }
    // From here until loggedIn is set, the session counts as logging in. route and channelEnded
    // read a known server without loggedIn as a reason to wait for the outcome of the login.
    session->server = greeting.server;
    session->features = greeting.features;
    // The flag limits the list exchange to one per session, also when a stale login leads to a
    // second hello.
    if (!session->listPlanned && parts_->listSync()) {
        session->listPlanned = true;
        auto self = shared_from_this();
        auto body = [self, generation, greeting]() -> asio::awaitable<void> {
            auto syncing = self->syncList(generation, greeting);
            co_await std::move(syncing);
        };
        // The list exchange runs next to the login, not before it. Its first steps run inside
        // spawn, so the session is looked up again before the handle is stored; channelEnded joins
        // that handle and teardownSession cancels it.
        CoreTask list = CoreTask::spawn(strand_, body);
        session = sessionOf(generation);
        if (!session) co_return;
        session->listSync = list;
    }
    auto login = logIn(generation, std::move(greeting));
    co_await std::move(login);
}

// Builds the login from the verified greeting, sends it and hands a success to online. The
// greeting is taken by value because it is used after waits during which the session may have
// gone.
asio::awaitable<void> MessagingCore::logIn(std::uint64_t generation, VerifiedGreeting greeting) {
    Session* session = sessionOf(generation);
    if (!parts_ || !session || !session->channel) co_return;
    std::optional<PreparedLogin> prepared;
    try {
        // Thrown inside the try, so missing login parts end the session in the same way as a
        // failure of prepare.
        if (!parts_->login() || !parts_->deviceKeys()) throw MessagingError(MessagingError::Code::deviceLoginNotBuilt);
        prepared = parts_->login()->prepare(parts_->account(), greeting, session->listSeq, *parts_->deviceKeys());
    } catch (...) {
        sessionFailed(generation, std::current_exception(), Stage::login, false);
        co_return;
    }
    auto channel = session->channel;
    std::optional<Reply> reply;
    std::exception_ptr error;
    try {
        auto asking = channel->request(prepared->request, prepared->body, prepared->replyLimit,
                                       ChannelPriority::service);
        reply = co_await std::move(asking);
    } catch (...) {
        error = std::current_exception();
    }
    session = sessionOf(generation);
    if (!session || !parts_) co_return;
    if (error) {
        // The error is rethrown only to read its type. Just a refusal with the code "stale" leads
        // to another hello; a closed channel, a timeout or another refusal leaves stale false.
        bool stale = false;
        try {
            std::rethrow_exception(error);
        } catch (const ChannelError& refused) {
            stale = refused.code() == ChannelError::Code::refused && refused.refusal() &&
                    refused.refusal()->code == "stale";
        } catch (...) {
        }
        // sayHello and logIn call each other here, and hellos bounds the loop. With a maxHellos of
        // 2, for instance, the first stale refusal sees 1 < 2 and greets again, and the second
        // sees 2 < 2 and fails the session. The call stands outside the catch blocks because a
        // handler may not contain co_await.
        if (stale && session->hellos < maxHellos) {
            auto again = sayHello(generation);
            co_await std::move(again);
        } else {
            sessionFailed(generation, error, Stage::login, false);
        }
        co_return;
    }
    try {
        // accepted may still reject the reply by throwing, and the session then fails before
        // online can mark it as logged in.
        parts_->login()->accepted(*reply);
    } catch (...) {
        sessionFailed(generation, std::current_exception(), Stage::login, false);
        co_return;
    }
    online(generation, greeting.server);
}

// Makes the session the established one: it closes the round, sets the notice, starts the online
// work and the settling timer, then wakes those who waited for the login and publishes. loggedIn
// has to be set before the waiters are released, because they read it once they wake.
void MessagingCore::online(std::uint64_t generation, const std::string& server) {
    Session* session = sessionOf(generation);
    if (!session || !parts_) return;
    session->loggedIn = true;
    session->server = server;
    // The unconfirmed target is copied out before the round that holds it is reset. With the round
    // gone, a later failure of this session takes the loggedIn branch in sessionFailed.
    std::optional<std::string> unconfirmed;
    if (rounds_->round()) {
        unconfirmed = rounds_->round()->unconfirmed;
        rounds_->round().reset();
    }
    rounds_->stopWait();
    // If target "a" gave no verifiable greeting and "b" then logs in, the notice names both. If
    // "a" itself logs in on a later attempt, or no target was unconfirmed, an older notice is
    // cleared.
    if (unconfirmed && *unconfirmed != server) {
        notice_ = ServerSwitch::notConfirmed(*unconfirmed, server);
    } else {
        notice_.reset();
    }
    if (parts_->targets()) parts_->targets()->sessionEstablished(server);
    if (store_ && session->channel && work_) {
        // The work runs off the core's strand and must not read the session, so it gets everything
        // by value. The event token carries the generation, which lets the core recognise results
        // of a session that has ended.
        WorkContext context;
        context.chatEventToken = chatLifetime();
        context.generation = generation;
        context.server = server;
        context.channel = session->channel;
        context.store = store_;
        context.features = session->features;
        auto work = work_;
        auto body = [work, context]() -> asio::awaitable<void> {
            auto running = work->run(context);
            co_await std::move(running);
        };
        // The online work runs beside the core, not on its strand.
        CoreTask task = CoreTask::spawnBeside(strand_, body);
        session = sessionOf(generation);
        if (!session) return;
        session->work = task;
    }
    auto self = shared_from_this();
    auto timer = timer_;
    // Sleeps beside the core and hops onto the strand only to report. If the sleep throws, as when
    // the task is cancelled, nothing is reported and the session stays unsettled.
    auto settle = [self, timer, generation]() -> asio::awaitable<void> {
        try {
            auto sleeping = timer->sleep(settleSeconds);
            co_await std::move(sleeping);
        } catch (...) {
            co_return;
        }
        auto report = [self, generation]() -> asio::awaitable<void> {
            self->sessionSettled(generation);
            co_return;
        };
        auto hop = onStrand(self->strand_, std::move(report));
        co_await std::move(hop);
    };
    CoreTask settling = CoreTask::spawnBeside(strand_, settle);
    session = sessionOf(generation);
    if (!session) return;
    session->settle = settling;
    releaseLoginWaiters();
    publish();
}

// Runs once the session has lasted settleSeconds after login. Only then are the failed rounds and
// the avoided target forgotten, so a server that accepts logins and soon drops them does not clear
// that record each time.
void MessagingCore::sessionSettled(std::uint64_t generation) {
    Session* session = sessionOf(generation);
    if (!session || !session->loggedIn) return;
    session->settled = true;
    rounds_->clearFailedRounds();
    rounds_->avoid().reset();
}

// Runs the list exchange on behalf of the session. The receipt is used only if the same session is
// still there, since listTaken works on whichever session is current.
asio::awaitable<void> MessagingCore::syncList(std::uint64_t generation, VerifiedGreeting greeting) {
    Session* session = sessionOf(generation);
    if (!session || !session->channel) co_return;
    auto channel = session->channel;
    auto exchanging = exchangeList(ListOwner{false, generation}, greeting, channel);
    const ListReceipt receipt = co_await std::move(exchanging);
    if (sessionOf(generation)) listTaken(receipt);
}

// An exchange belongs either to the daily round, by its serial, or to a session, by its
// generation. It is asked again after waits, so an exchange whose owner has been replaced changes
// nothing more.
bool MessagingCore::owns(const ListOwner& owner) const {
    if (owner.daily) return dailyRunning_ && dailySerial_ == owner.number;
    return session_ && session_->generation == owner.number;
}

// Follows the plan made from the greeting: do nothing, send our list file, or fetch the server's.
// Failures come back as ListReceipt::nothing and do not end the session by themselves.
asio::awaitable<ListReceipt> MessagingCore::exchangeList(ListOwner owner, VerifiedGreeting greeting,
                                                         std::shared_ptr<ServersChannel> channel) {
    if (!owns(owner) || !parts_ || !parts_->listSync()) co_return ListReceipt::nothing;
    const ListSyncPlan plan = parts_->listSync()->plan(greeting);
    if (std::holds_alternative<ListSyncPlan::Nothing>(plan.value)) co_return ListReceipt::nothing;
    // Sending is best effort: the reply is ignored and an error is dropped.
    if (const auto* put = std::get_if<ListSyncPlan::Put>(&plan.value)) {
        try {
            auto sending = channel->request(ChannelRequest("servers_put"), put->file, 0, ChannelPriority::service);
            co_await std::move(sending);
        } catch (...) {
        }
        co_return ListReceipt::nothing;
    }
    const auto& get = std::get<ListSyncPlan::Get>(plan.value);
    // Revocations are fetched and handed over before the list itself. A refusal is a usable
    // answer, passed on as an empty optional, and the exchange continues; any other error ends it
    // before the list is requested.
    if (get.revocations) {
        std::optional<Reply> reply;
        bool refused = false;
        try {
            auto asking = askList(owner, ChannelRequest("update_revoked"), revokedReplyLimit, channel);
            reply = co_await std::move(asking);
        } catch (const ChannelError& error) {
            if (error.code() != ChannelError::Code::refused) co_return ListReceipt::nothing;
            refused = true;
        } catch (...) {
            co_return ListReceipt::nothing;
        }
        // The owner and the parts are checked again because either may have gone during the
        // request.
        if (!owns(owner) || !parts_ || !parts_->listSync()) co_return ListReceipt::nothing;
        parts_->listSync()->revocations(refused ? std::nullopt : reply->body);
    }
    std::optional<Reply> reply;
    try {
        auto asking = askList(owner, ChannelRequest("servers_get", {}, listReplySeconds), listReplyLimit, channel);
        reply = co_await std::move(asking);
    } catch (...) {
        co_return ListReceipt::nothing;
    }
    if (!owns(owner) || !reply->body || !parts_ || !parts_->listSync()) co_return ListReceipt::nothing;
    // received judges the body against the greeting. Its receipt goes back to the caller, which
    // decides what becomes of the session.
    co_return parts_->listSync()->received(*reply->body, greeting);
}

// Sends one list request and keeps the session's listOpen true while it is out, which makes
// channelEnded wait for the exchange. The flag is cleared on success and on error alike, and
// errors are passed on to exchangeList. The daily round has no session to mark.
asio::awaitable<Reply> MessagingCore::askList(ListOwner owner, ChannelRequest request, std::int64_t limit,
                                              std::shared_ptr<ServersChannel> channel) {
    if (!owner.daily) {
        if (Session* session = sessionOf(owner.number)) session->listOpen = true;
    }
    try {
        auto asking = channel->request(std::move(request), std::nullopt, limit, ChannelPriority::service);
        Reply reply = co_await std::move(asking);
        if (!owner.daily) {
            if (Session* session = sessionOf(owner.number)) session->listOpen = false;
        }
        co_return reply;
    } catch (const ChannelError& error) {
        // A timeout is recorded apart from other errors, because sessionFailed later lets a
        // session with a timed-out list start a new round without back-off.
        noteList(owner, false, error.code() == ChannelError::Code::timeout);
        throw;
    } catch (...) {
        noteList(owner, false, false);
        throw;
    }
}

// timedOut can only set listTimedOut, not clear it: after a timeout on the revocations, a later
// request that succeeds leaves it true for the rest of the session.
void MessagingCore::noteList(const ListOwner& owner, bool open, bool timedOut) {
    if (owner.daily) return;
    Session* session = sessionOf(owner.number);
    if (!session) return;
    session->listOpen = open;
    if (timedOut) session->listTimedOut = true;
}

// Acts on the result of an exchange. Damaged lists halt messaging altogether; any other receipt
// except nothing leads to a check that the current server still belongs to the list.
void MessagingCore::listTaken(ListReceipt receipt) {
    if (receipt == ListReceipt::nothing) return;
    if (receipt == ListReceipt::damaged) {
        // The halt is set before the final publish, because phase reads it there, and canConnect
        // refuses new connections while it is set.
        halt_ = HaltReason::of(HaltReason::Kind::listsDamaged);
        teardownSession();
        rounds_->abandonRound();
        rounds_->stopWait();
        closeDaily();
        publish();
        return;
    }
    if (!session_ || !session_->server || !parts_ || !parts_->targets()) return;
    // false means that the server of this session is no longer kept. The session then fails with
    // serverLeftList, which sessionFailed recognises so that the move to another server need not
    // wait.
    const bool kept = parts_->targets()->listChanged(*session_->server, session_->target, session_->port, session_->tls);
    if (!kept) {
        sessionFailed(session_->generation,
                      std::make_exception_ptr(MessagingError(MessagingError::Code::serverLeftList)), Stage::login,
                      false);
    }
}

// Ends the session and decides what follows: back off, stop, or try the next target. A report for
// a generation that is no longer current is ignored, so several coroutines may report the end of
// one session and only the first counts.
void MessagingCore::sessionFailed(std::uint64_t generation, std::exception_ptr error, Stage stage, bool unconfirmed) {
    Session* session = sessionOf(generation);
    if (!session) return;
    // Copied out first, because teardownSession destroys the session that the pointer refers to.
    const bool loggedIn = session->loggedIn;
    const bool settled = session->settled;
    const bool listTimedOut = session->listTimedOut;
    const std::string id = session->target.id;
    teardownSession();
    // A target is avoided at this point only for a failure at the login stage that is the server's
    // fault.
    if (stage == Stage::login && MessagingVerdict::isServersFault(error)) rounds_->avoid() = id;
    const MessagingVerdict::Verdict verdict = MessagingVerdict::verdict(error, stage);
    bool leftList = false;
    try {
        std::rethrow_exception(error);
    } catch (const MessagingError& failure) {
        leftList = failure.code() == MessagingError::Code::serverLeftList;
    } catch (...) {
    }
    switch (verdict.kind) {
    case MessagingVerdict::Verdict::Kind::backOff:
        rounds_->roundFailed(verdict.seconds);
        break;
    case MessagingVerdict::Verdict::Kind::stop:
        rounds_->abandonRound();
        halt_ = verdict.halt;
        // A denial also reaches the local exit, if there is one, and the resulting report travels
        // in a DeviceOff event to both the core's stream and the chat stream.
        if (verdict.halt && verdict.halt->kind() == HaltReason::Kind::denied && parts_) {
            std::optional<LocalExitReport> report;
            if (parts_->exit()) report = parts_->exit()->denied();
            CoreEvent event{CoreEvent::DeviceOff{DeviceOffReason::denied, false, false, std::move(report)}};
            events_.yield(event);
            chatView_->sendChatEvent(event);
        }
        break;
    case MessagingVerdict::Verdict::Kind::nextTarget: {
        auto& round = rounds_->round();
        // The session came from a round that is still open, so the round goes on. The winner is
        // cleared before launch so that another attempt can take its place. The first unconfirmed
        // target is kept: if "a" and then "b" fail verification, the round still names "a".
        if (round && round->winner == generation) {
            if ((unconfirmed || MessagingVerdict::isUnconfirmed(error)) && !round->unconfirmed) round->unconfirmed = id;
            round->failedOnce = true;
            round->winner.reset();
            // A session that had logged in was lost, so its target is avoided and a new round is
            // due. It may start at once if the session had settled, its list request timed out or
            // its server left the list; a drop soon after login goes through the back-off instead.
            rounds_->launch();
        } else if (loggedIn) {
            rounds_->abandonRound();
            rounds_->avoid() = id;
            if (settled || listTimedOut || leftList) {
                rounds_->mayStart();
            } else {
                rounds_->scheduleBackoff(0);
            }
        }
        break;
    }
    }
    publish();
}

// Tasks that were never started are empty handles, on which cancel does nothing, so no checks are
// needed.
void MessagingCore::cancelSessionTasks(Session& session) {
    session.flow.cancel();
    session.pump.cancel();
    session.work.cancel();
    session.settle.cancel();
    session.listSync.cancel();
}

// The session is taken out of session_ before its tasks are cancelled and its channel closed.
// Whatever those steps set off finds no session under the old generation and cannot report a
// second failure. The login waiters are released last and see the same.
void MessagingCore::teardownSession() {
    if (!session_) return;
    Session old = std::move(*session_);
    setSession(std::nullopt);
    cancelSessionTasks(old);
    if (old.channel) old.channel->close();
    if (old.link) old.link->close();
    releaseLoginWaiters();
}

// ---- Event pump ------------------------------------------------------------

CoreTask MessagingCore::startEventPump(std::uint64_t generation, std::shared_ptr<ServersChannel> channel) {
    // The buffer and the work are fetched here, on the strand; the loop below runs beside the core
    // and must not read its members.
    auto buffer = channel->events();
    auto self = shared_from_this();
    auto work = work_;
    // The pump runs beside the core and hops onto its strand only to route
    // an event and to report the end of the channel.
    auto body = [self, work, buffer, generation]() -> asio::awaitable<void> {
        try {
            for (;;) {
                auto reading = buffer->next();
                std::optional<ServerEvent> event = co_await std::move(reading);
                if (!event) break;
                // The lambda keeps its own copy of the event, because route takes a reference and
                // the original is moved into receive afterwards.
                auto deciding = [self, generation, event]() -> asio::awaitable<EventRoute> {
                    auto routing = self->route(generation, *event);
                    co_return co_await std::move(routing);
                };
                auto hop = onStrand(self->strand_, std::move(deciding));
                EventRoute route = co_await std::move(hop);
                // The next event is read only after this one has been received, so events keep
                // their order. An empty route means that the core has dealt with the event or
                // dropped it.
                if (route.work && work) {
                    auto receiving = work->receive(std::move(*event), std::move(*route.work));
                    co_await std::move(receiving);
                }
            }
        } catch (...) {
        }
        // A cancelled pump still reports; the session is gone by then.
        co_await asio::this_coro::reset_cancellation_state();
        auto ending = [self, generation]() -> asio::awaitable<void> {
            auto reporting = self->channelEnded(generation);
            co_await std::move(reporting);
        };
        auto hop = onStrand(self->strand_, std::move(ending));
        co_await std::move(hop);
    };
    return CoreTask::spawnBeside(strand_, body);
}

// Decides on the strand what becomes of an event. Before a greeting is verified the event is
// dropped and counted; during login it waits, and holds back the later events with it, until the
// login has succeeded or the session has ended.
asio::awaitable<MessagingCore::EventRoute> MessagingCore::route(std::uint64_t generation, const ServerEvent& event) {
    Session* session = sessionOf(generation);
    if (!session || !session->server) {
        droppedEvents_ += 1;
        co_return EventRoute{};
    }
    if (!session->loggedIn) {
        auto waiting = waitForLogin();
        co_await std::move(waiting);
        session = sessionOf(generation);
        if (!session || !session->loggedIn) {
            droppedEvents_ += 1;
            co_return EventRoute{};
        }
    }
    if (event.name == "revoked") {
        const auto* wipe = event.fields.find("wipe");
        // Only a wipe field holding the boolean true asks for a wipe; a missing field, false or a
        // value of another type does not.
        const bool wipes = wipe && wipe->boolValue() == std::optional<bool>(true);
        unverifiedDeviceOff(DeviceOffReason::revoked, wipes);
        co_return EventRoute{};
    }
    if (event.name == "displaced") {
        unverifiedDeviceOff(DeviceOffReason::displaced, false);
        co_return EventRoute{};
    }
    // Other events go back to the pump with a context of copies, since the work receives them off
    // the strand. Without an open store there is nowhere to put them, so they are counted as
    // dropped.
    if (store_ && session->channel && session->server) {
        WorkContext context;
        context.chatEventToken = chatLifetime();
        context.generation = generation;
        context.server = *session->server;
        context.channel = session->channel;
        context.store = store_;
        context.features = session->features;
        co_return EventRoute{std::move(context)};
    }
    droppedEvents_ += 1;
    co_return EventRoute{};
}

// Returns after a login and after a teardown alike and does not say which, so callers must look up
// the session again.
asio::awaitable<void> MessagingCore::waitForLogin() {
    // Whatever ends the login releases every waiter, also when the waiting
    // pump is being cancelled, so a cancelled waiter waits for that too.
    auto install = [this](Continuation<bool> c) { loginWaiters_.push_back(std::move(c)); };
    auto waiting = suspend<bool>(std::move(install), [](Continuation<bool>&) {});
    co_await std::move(waiting);
}

// The list is moved out before anyone is resumed, so a coroutine that starts to wait again is
// added to the fresh list and not to the one being walked.
void MessagingCore::releaseLoginWaiters() {
    auto waiters = std::move(loginWaiters_);
    loginWaiters_.clear();
    for (auto& waiter : waiters) waiter.resume(true);
}

// Reports the end of the channel as a failure, but lets running work finish first. A login in
// progress decides its own outcome, and an open list request is joined, because teardownSession
// would otherwise cancel it. If either ends the session, the later lookup finds nothing and no
// second failure is reported.
asio::awaitable<void> MessagingCore::channelEnded(std::uint64_t generation) {
    Session* session = sessionOf(generation);
    if (!session) co_return;
    if (session->server && !session->loggedIn) {
        auto waiting = waitForLogin();
        co_await std::move(waiting);
        session = sessionOf(generation);
        if (!session) co_return;
    }
    if (session->listOpen && session->listSync) {
        // The handle is copied because the session that holds it may be gone before the join
        // returns.
        CoreTask list = session->listSync;
        auto joining = list.join();
        co_await std::move(joining);
        session = sessionOf(generation);
        if (!session) co_return;
    }
    sessionFailed(generation, std::make_exception_ptr(ChannelError(ChannelError::Code::closed)), Stage::login, false);
}

}  // namespace qel
