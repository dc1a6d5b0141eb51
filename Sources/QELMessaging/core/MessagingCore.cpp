/*
 * Keeps the messaging state of one account on a single strand and derives from it the phase, the
 * notice and the chat view that the screens see. Public coroutines hop onto the strand and do
 * their work there, many through a counterpart whose name ends in Here, so the state needs no
 * lock. The connection rounds call back to open a session, and at most one session exists at a
 * time, known by its generation. Chat commands run as registered tasks that become void when that
 * session or the account's lifetime changes. After a change of state, publish brings the chat view
 * up to date and emits the phase if it differs.
 */
#include "QELMessaging/core/MessagingCore.h"

#include "QELChatStore/ChatDraftEdits.h"
#include "QELLetters/DeveloperKeys.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include <utility>

namespace qel {

namespace {

// noticeText tries these in the order given here, with the stored notice_ ranking between the
// second and the third.
const char* const deviceOffNotice = "Сервер сообщил об отключении устройства";
const char* const deniedNotice = "Вход не выполнен";
const char* const clockNotice = "Часы устройства отстают";

}  // namespace

// Builds the core in two steps, because the rounds need a host pointer that shares ownership with
// the finished core, which the constructor cannot supply. rounds_ is used without null checks
// elsewhere, so a core must be created through here.
std::shared_ptr<MessagingCore> MessagingCore::make(asio::any_io_executor executor, MessagingEnvironment environment) {
    std::shared_ptr<MessagingCore> core(new MessagingCore(std::move(executor), std::move(environment)));
    // The rounds reach the core weakly: an attempt or a wait that ends after
    // the core was released finds it gone, and one that is reporting keeps
    // it until the report is done.
    const std::shared_ptr<MessagingRounds::Host> host(core, static_cast<MessagingRounds::Host*>(core.get()));
    // Without parts the rounds get no targets; canConnect is false in that case too.
    core->rounds_ = MessagingRounds::make(core->strand_, core->opener_, core->timer_, core->random_,
                                          core->parts_ ? core->parts_->targets() : nullptr, host);
    return core;
}

// Takes over the environment and builds the account's parts. parts_ may be empty, which the rest
// of the code reads as having no account. The random chatOwner_ marks the event tokens of this
// core, so tokens from another instance do not match.
MessagingCore::MessagingCore(asio::any_io_executor executor, MessagingEnvironment environment)
    : strand_(asio::make_strand(std::move(executor))),
      events_(CoreEventStream::defaultCapacity),
      opener_(environment.opener),
      timer_(environment.timer),
      random_(environment.random),
      stores_(environment.stores),
      work_(environment.work),
      daily_(environment.daily),
      chatCommands_(environment.chatCommands),
      chatNowMS_(environment.chatNowMS),
      chatPageReader_(environment.chatPageReader),
      chatView_(ChatPresentation::make(strand_)),
      chatOwner_(randomUUID()),
      parts_(environment.buildParts()) {}

MessagingCore::~MessagingCore() = default;

// ---- Host of the rounds -------------------------------------------------

bool MessagingCore::canConnect() const {
    // Every condition must hold for a connection to be allowed. A network path that has not been
    // reported yet counts as no network.
    return parts_ && !isShutDown_ && !accountGone_ && foreground_ && store_ && !halt_ && path_ && path_->available;
}

// Stores a new session and starts its flow. The generation comes from the caller and is how later
// steps tell this session from its successors.
void MessagingCore::beginSession(std::uint64_t generation, MessagingTarget target, std::shared_ptr<MessagingLink> link,
                                 Bytes tls, std::int64_t listSeq) {
    Session next;
    next.generation = generation;
    // Read before the link is moved into the session below.
    next.port = link->port();
    next.target = std::move(target);
    next.link = std::move(link);
    next.tls = std::move(tls);
    next.listSeq = listSeq;
    setSession(std::move(next));
    auto self = shared_from_this();
    auto body = [self, generation]() -> asio::awaitable<void> {
        auto flow = self->sessionFlow(generation);
        co_await std::move(flow);
    };
    // A task spawned on the strand from the strand starts at once, so the
    // session is stored first; the flow may have ended it when it returns.
    CoreTask flow = CoreTask::spawn(strand_, body);
    if (Session* session = sessionOf(generation)) session->flow = flow;
}

// Ends a session that has not logged in yet; an established one is left alone.
void MessagingCore::abandonSession() {
    if (session_ && !session_->loggedIn) teardownSession();
}

// Only records the reason. It neither ends the session nor publishes, so listeners learn of the
// halt with the next publish.
void MessagingCore::halt(HaltReason reason) { halt_ = reason; }

// Replaces the session and ends vault borrowing whenever its identity changes. Going from none to
// generation 5, from 5 to 6 or from 5 to none counts as a change; storing 5 over 5 does not.
// Borrowing ends before the old session is overwritten.
void MessagingCore::setSession(std::optional<Session> next) {
    const bool changed = session_.has_value() != next.has_value() ||
                         (session_ && next && session_->generation != next->generation);
    if (changed && parts_ && parts_->vault()) parts_->vault()->endBorrowing();
    session_ = std::move(next);
}

// Returns the session only if it is still the one asked for: with generation 5 current, a
// coroutine of generation 4 gets null. The pointer refers into session_ and is good only until the
// session is replaced, so it must be fetched again after each co_await.
MessagingCore::Session* MessagingCore::sessionOf(std::uint64_t generation) {
    return session_ && session_->generation == generation ? &*session_ : nullptr;
}

void MessagingCore::mayStartRound() { rounds_->mayStart(); }

void MessagingCore::stopWait() { rounds_->stopWait(); }

std::optional<std::uint64_t> MessagingCore::sessionGeneration() const {
    if (!session_) return std::nullopt;
    return session_->generation;
}

// Reads 0 when there is no session, the same as for a session that has not sent a hello yet.
int MessagingCore::sessionHellos() const { return session_ ? session_->hellos : 0; }

bool MessagingCore::sessionListTimedOut() const { return session_ && session_->listTimedOut; }

// ---- Phase, notice and publishing ----------------------------------------

MessagingPhase MessagingCore::phase() const {
    // The order of these tests is the precedence of the phases. A halted core whose store is
    // closed reads as locked, and a logged-in session reads as online even while the path reports
    // no network.
    if (!parts_ || accountGone_) return MessagingPhase::noAccount();
    if (!store_) return MessagingPhase::locked();
    if (halt_) return MessagingPhase::halted(*halt_);
    if (session_ && session_->loggedIn && session_->server) return MessagingPhase::online(*session_->server);
    if (!path_ || !path_->available) return MessagingPhase::offline(OfflineReason::noNetwork());
    // The waiting time is shown only when nothing is under way. With 30 seconds left but a round
    // already running, the phase is connecting.
    const bool idle = !rounds_->round() && !session_;
    const auto& waiting = rounds_->waitingSeconds();
    if (idle && waiting) {
        if (rounds_->listsUnavailable()) return MessagingPhase::offline(OfflineReason::listsUnavailable());
        return MessagingPhase::offline(OfflineReason::waiting(*waiting));
    }
    return MessagingPhase::connecting();
}

// Gives the token for the current lifetime of the chats, or nothing while the account is gone,
// locked or shut down. syncChatPhase and the chat screens also use its presence to tell whether
// chat content may be read.
std::optional<ChatEventToken> MessagingCore::chatLifetime() const {
    if (isShutDown_ || accountGone_ || !store_) return std::nullopt;
    ChatEventToken token{chatOwner_, lifeSerial_, std::nullopt};
    if (session_) token.connection = session_->generation;
    return token;
}

std::optional<std::string> MessagingCore::noticeText() const {
    // The device-off and denied notices come from the halt itself, so that
    // they show even while the account is locked.
    if (halt_ && halt_->kind() == HaltReason::Kind::unverifiedDeviceOff) return std::string(deviceOffNotice);
    if (halt_ && halt_->kind() == HaltReason::Kind::denied) return std::string(deniedNotice);
    // While the account cannot be read, the remaining notices are withheld. Otherwise a stored
    // notice, such as the one about a changed server, goes before the one about the clock.
    if (!chatLifetime()) return std::nullopt;
    if (notice_) return notice_;
    if (rounds_->clockBehind()) return std::string(clockNotice);
    return std::nullopt;
}

// A token is current only under the connection it was made with. One made in session 7 expires
// when that session ends or 8 begins, and one made without a session expires as soon as a session
// starts.
bool MessagingCore::tokenCurrent(const ChatEventToken& token) const {
    if (!(token.owner == chatOwner_) || token.life != lifeSerial_ || isShutDown_ || accountGone_) return false;
    if (!session_) return !token.connection.has_value();
    return token.connection && *token.connection == session_->generation;
}

// Cancels chat commands whose token has expired, then copies the phase, the notice and readability
// into the view. Views are notified only if the phase or the notice differs.
void MessagingCore::syncChatPhase() {
    for (auto it = chatTasks_.begin(); it != chatTasks_.end();) {
        if (!tokenCurrent(it->second.token)) {
            // The entry is removed at once and without waiting for the task.
            // performChatCommandHere holds its own handle, and the missing entry tells it that the
            // command was superseded.
            it->second.task.cancel();
            it = chatTasks_.erase(it);
        } else {
            ++it;
        }
    }
    ChatPresentation& view = *chatView_;
    const MessagingPhase old = view.phase;
    const MessagingPhase now = phase();
    const std::optional<std::string> text = noticeText();
    const bool readable = chatLifetime().has_value();
    // Compared before the view's fields are overwritten below, or the change would be lost.
    const bool changed = !(old == now) || view.coreNotice != text;
    // Content is forgotten once, on the step from readable to unreadable.
    if (!readable && view.readable) view.forgetContent();
    view.readable = readable;
    view.phase = now;
    // A new core notice displaces the event notice, while clearing the core notice leaves the
    // event notice in place.
    if (text && view.coreNotice != text) view.eventNotice.reset();
    view.coreNotice = text;
    if (!changed) return;
    // A change of the notice alone refreshes the views without sending a phase event.
    if (!(old == now)) view.sendChatEvent(CoreEvent{CoreEvent::Phase{now}});
    view.notifyChatViews();
}

// The view is synchronised on each call, even if the phase is the same, because tokens and notices
// can change without it. The stream receives a phase only when it differs from the last one
// published.
void MessagingCore::publish() {
    syncChatPhase();
    const MessagingPhase now = phase();
    if (published_ && *published_ == now) return;
    published_ = now;
    events_.yield(CoreEvent{CoreEvent::Phase{now}});
}

// Carries the stored notice_ rather than the result of noticeText; the halt and the slow clock are
// visible through phase and clockBehind instead.
MessagingSnapshot MessagingCore::snapshotHere() const {
    MessagingSnapshot out;
    out.phase = phase();
    out.notice = notice_;
    out.clockBehind = rounds_->clockBehind();
    out.failedRounds = rounds_->failedRounds();
    return out;
}

// ---- Chat commands -------------------------------------------------------

void MessagingCore::checkChatCommandHere(const UUID& id) const {
    // The logout of signOutHere is not registered in chatTasks_, and it must still pass after
    // accountGone_ has made the ordinary tokens void. Its id is therefore accepted on its own.
    if (logoutID_ && *logoutID_ == id) return;
    // A command is void if its entry was removed, its token has expired or its task was cancelled.
    // The caller sees the same error in all three cases.
    const auto found = chatTasks_.find(id);
    if (found == chatTasks_.end()) throw ChatsError(ChatsError::Code::superseded);
    if (!tokenCurrent(found->second.token)) throw ChatsError(ChatsError::Code::superseded);
    if (found->second.task.cancelled()) throw ChatsError(ChatsError::Code::superseded);
}

asio::awaitable<void> MessagingCore::checkChatCommand(UUID id) {
    auto self = shared_from_this();
    auto body = [self, id]() -> asio::awaitable<void> {
        // If the check itself was cancelled, it ends with operation_aborted before the command is
        // looked up, so cancellation is not mistaken for a superseded command.
        auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) throw std::system_error(asio::error::operation_aborted);
        self->checkChatCommandHere(id);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

// Checks the command and runs body in one step on the strand with no suspension between them, so
// the command cannot be superseded after the check and before its effect. body must not block, as
// it holds up the whole core.
asio::awaitable<void> MessagingCore::commitChatCommand(UUID id, std::function<void()> body) {
    auto self = shared_from_this();
    auto run = [self, id, body = std::move(body)]() -> asio::awaitable<void> {
        self->checkChatCommandHere(id);
        body();
        co_return;
    };
    auto hop = onStrand(strand_, std::move(run));
    co_await std::move(hop);
}

// The lambda holds self, which keeps the core alive until the hop has finished; the other public
// calls do the same.
asio::awaitable<void> MessagingCore::performChatCommand(ChatsCommand command) {
    auto self = shared_from_this();
    auto body = [self, command = std::move(command)]() mutable -> asio::awaitable<void> {
        auto run = self->performChatCommandHere(std::move(command));
        co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

// Runs one command as a task of its own, so that it can be cancelled when the session changes, and
// waits for its end. An error of the command, its replacement or its cancellation reaches the
// caller as an exception.
asio::awaitable<void> MessagingCore::performChatCommandHere(ChatsCommand command) {
    const auto* trust = std::get_if<ChatsCommand::TrustNewKey>(&command.value);
    const bool developerTrust = trust && trust->login == DeveloperKeys::login;
    // Without a handler, trusting a new key for the developer login is refused with its own code
    // and all other commands as unavailable.
    if (!chatCommands_) throw ChatsError(developerTrust ? ChatsError::Code::developerKey : ChatsError::Code::unavailable);
    const UUID id = randomUUID();
    // Ties the command to the connection of this moment. A command started without a session
    // becomes void once one begins, and the next syncChatPhase cancels it.
    ChatEventToken token{chatOwner_, lifeSerial_, std::nullopt};
    if (session_) token.connection = session_->generation;
    auto self = shared_from_this();
    auto handler = chatCommands_;
    // CoreTask drops whatever its body throws, so the body leaves its error here for the code that
    // joins it.
    auto error = std::make_shared<std::exception_ptr>();
    ChatsCommandContext context(std::weak_ptr<ChatCommandGate>(self), id);
    auto body = [self, handler, command, context, developerTrust, id, error]() -> asio::awaitable<void> {
        try {
            // A new key for the developer login is accepted only when the handler reports a
            // foreign server. The command is checked again afterwards because that question may
            // take time.
            if (developerTrust) {
                auto asking = handler->isForeignServer();
                const bool foreign = co_await std::move(asking);
                if (!foreign) throw ChatsError(ChatsError::Code::developerKey);
            }
            self->checkChatCommandHere(id);
            auto performing = handler->perform(command, context);
            co_await std::move(performing);
        } catch (...) {
            *error = std::current_exception();
        }
    };
    // Registered before the task starts: it checks itself at once.
    chatTasks_[id] = ChatTask{token, CoreTask()};
    CoreTask task = CoreTask::spawn(strand_, body);
    // The task may already have run to its end or lost its entry by now, so the entry is looked up
    // again rather than assumed.
    if (auto found = chatTasks_.find(id); found != chatTasks_.end()) found->second.task = task;
    std::exception_ptr failure;
    try {
        // Cancelling the caller cancels the task, but the wait lasts until the task has really
        // ended, so no command runs on unseen.
        auto joining = task.joinCancelling();
        co_await std::move(joining);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure of the wait comes first, then the error of the command itself.
    if (!failure) failure = *error;
    if (!failure) {
        try {
            // A command that finished without an error still counts as superseded if its session
            // was replaced while it ran.
            checkChatCommandHere(id);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!failure && task.cancelled()) failure = std::make_exception_ptr(std::system_error(asio::error::operation_aborted));
    chatTasks_.erase(id);
    if (failure) std::rethrow_exception(failure);
}

asio::awaitable<LocalExitReport> MessagingCore::signOutChats(bool eraseHistory) {
    auto self = shared_from_this();
    auto body = [self, eraseHistory]() -> asio::awaitable<LocalExitReport> {
        auto run = self->signOutHere(eraseHistory);
        co_return co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

// Signs the account out: it starts a logout on the server if there is a live session, closes the
// core down, and then clears the local side. Which local exit is used depends on whether the
// server's acknowledgement arrived in time.
asio::awaitable<LocalExitReport> MessagingCore::signOutHere(bool eraseHistory) {
    if (isShutDown_ || accountGone_ || !parts_ || !parts_->exit()) throw ChatsError(ChatsError::Code::unavailable);
    // Held locally so that the exit can still be reached after closeDown.
    auto parts = parts_;
    const UUID id = randomUUID();
    std::optional<CoreTask> logout;
    if (session_ && session_->loggedIn && chatCommands_) {
        // Set before the task is spawned, because spawning on the strand runs its first steps at
        // once and they may already check the command by this id.
        logoutID_ = id;
        // The task holds the core weakly, so a logout that hangs does not keep the core alive.
        std::weak_ptr<MessagingCore> weak = shared_from_this();
        auto handler = chatCommands_;
        ChatsCommandContext context(std::weak_ptr<ChatCommandGate>(weak.lock()), id);
        auto body = [weak, handler, context, id]() -> asio::awaitable<void> {
            try {
                auto performing = handler->perform(ChatsCommand{ChatsCommand::Logout{}}, context);
                co_await std::move(performing);
            } catch (...) {
                // A failed logout leaves logoutID_ set, which is read below as not acknowledged.
                co_return;
            }
            if (auto core = weak.lock()) core->acknowledgeChatLogout(id);
        };
        logout = CoreTask::spawn(strand_, body);
    }
    // Set before the wait in closeDown, so that whatever runs on the strand meanwhile already
    // finds the account gone and cannot connect again.
    accountGone_ = true;
    foreground_ = false;
    wantsUnlock_ = false;
    auto closing = closeDown(logout);
    co_await std::move(closing);
    // acknowledgeChatLogout clears logoutID_ on success, so an empty id after a started logout
    // means the server confirmed it. With no logout started, or with the id still set, the offline
    // exit is taken.
    const bool acknowledged = logout.has_value() && !logoutID_;
    logoutID_.reset();
    if (logout) logout->cancel();
    if (acknowledged) co_return parts->exit()->signOut(eraseHistory);
    co_return parts->exit()->signOutOffline(eraseHistory);
}

// An acknowledgement that arrives after signOutHere has reset the id matches nothing and is
// ignored.
void MessagingCore::acknowledgeChatLogout(const UUID& id) {
    if (logoutID_ && *logoutID_ == id) logoutID_.reset();
}

asio::awaitable<std::optional<ChatEventToken>> MessagingCore::currentChatLifetime() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<std::optional<ChatEventToken>> { co_return self->chatLifetime(); };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

// ---- Chats screens -------------------------------------------------------

asio::awaitable<std::shared_ptr<ChatsUpdates>> MessagingCore::chatsUpdates() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<std::shared_ptr<ChatsUpdates>> {
        // The view is made active and synchronised before anything is read from it, so the
        // subscriber starts from the current phase.
        self->chatView_->active = true;
        self->syncChatPhase();
        // A subscriber starts from the loaded list; a failed refresh leaves
        // it the state as it is, and later snapshots bring the list.
        if (self->chatLifetime() && !self->chatView_->loaded) {
            try {
                auto refreshing = self->refreshChatsHere();
                co_await std::move(refreshing);
            } catch (...) {
            }
        }
        co_return self->chatView_->openUpdates();
    };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<std::shared_ptr<ChatEventStream>> MessagingCore::chatEvents() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<std::shared_ptr<ChatEventStream>> {
        co_return self->chatView_->chatEvents();
    };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

// With refreshWhenUnloaded false, it returns what the view holds, loaded or not. A failed refresh
// is not reported to the caller, who gets the unrefreshed state.
asio::awaitable<ChatsSnapshot> MessagingCore::chatsSnapshot(bool refreshWhenUnloaded) {
    auto self = shared_from_this();
    auto body = [self, refreshWhenUnloaded]() -> asio::awaitable<ChatsSnapshot> {
        self->chatView_->active = true;
        self->syncChatPhase();
        if (refreshWhenUnloaded && self->chatLifetime() && !self->chatView_->loaded) {
            try {
                auto refreshing = self->refreshChatsHere();
                co_await std::move(refreshing);
            } catch (...) {
            }
        }
        co_return self->chatView_->snapshot();
    };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

// Unlike the calls above, it passes an error of the refresh on to its caller.
asio::awaitable<void> MessagingCore::refreshChats() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> {
        auto refreshing = self->refreshChatsHere();
        co_await std::move(refreshing);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

// ---- Public hops -----------------------------------------------------------

asio::awaitable<void> MessagingCore::applyScreenAccess(ScreenAccess access, std::uint64_t revision) {
    auto self = shared_from_this();
    auto body = [self, access, revision]() -> asio::awaitable<void> {
        auto run = self->applyScreenAccessHere(access, revision);
        co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> MessagingCore::sceneActive() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> {
        auto run = self->sceneActiveHere();
        co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

// Clears foreground_, so canConnect refuses new connections, and drops a pending wish to unlock
// before the core closes down.
asio::awaitable<void> MessagingCore::enterBackground() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> {
        if (self->isShutDown_) co_return;
        self->foreground_ = false;
        self->wantsUnlock_ = false;
        auto closing = self->closeDown(std::nullopt);
        co_await std::move(closing);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

// Closes down like enterBackground but leaves foreground_ as it is, since the app may still be on
// screen.
asio::awaitable<void> MessagingCore::lock() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> {
        if (self->isShutDown_) co_return;
        self->wantsUnlock_ = false;
        auto closing = self->closeDown(std::nullopt);
        co_await std::move(closing);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> MessagingCore::unlock() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> {
        auto run = self->unlockHere();
        co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> MessagingCore::retry() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> {
        self->retryHere();
        co_return;
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> MessagingCore::pathChanged(NetworkPathState state) {
    auto self = shared_from_this();
    auto body = [self, state]() -> asio::awaitable<void> {
        self->pathChangedHere(state);
        co_return;
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> MessagingCore::shutdown() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> {
        auto run = self->shutdownHere();
        co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<MessagingSnapshot> MessagingCore::snapshot() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<MessagingSnapshot> { co_return self->snapshotHere(); };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

// Ends the background time at once, with no waits inside the strand step. An older revision is
// ignored and answered with false: with screenRevision_ at 7, a call with 6 changes nothing, while
// 7 or 8 is taken and returns true.
asio::awaitable<bool> MessagingCore::backgroundTimeEnded(std::uint64_t revision) {
    auto self = shared_from_this();
    auto body = [self, revision]() -> asio::awaitable<bool> {
        if (self->isShutDown_ || revision < self->screenRevision_) co_return false;
        // Recording the revision makes later calls that carry an older one stale as well.
        self->screenRevision_ = revision;
        self->foreground_ = false;
        self->finishScreenUnlockWait();
        self->backgroundExpiredHere();
        co_return true;
    };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<DailyRoundOutcome> MessagingCore::dailyRound() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<DailyRoundOutcome> {
        auto run = self->dailyRoundHere();
        co_return co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

// The arguments are moved through the hop to the strand, so the lambda is mutable and can run only
// once.
asio::awaitable<std::optional<Bytes>> MessagingCore::withOutgoingVault(Bytes id, std::string protectedLogin,
                                                                       VaultPreparation prepare) {
    auto self = shared_from_this();
    auto body = [self, id = std::move(id), protectedLogin = std::move(protectedLogin),
                 prepare = std::move(prepare)]() mutable -> asio::awaitable<std::optional<Bytes>> {
        auto run = self->withOutgoingVaultHere(std::move(id), std::move(protectedLogin), std::move(prepare));
        co_return co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

}  // namespace qel
