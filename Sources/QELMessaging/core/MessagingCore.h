#pragma once

#include "QELAccountKeys/LocalAccountExit.h"
#include "QELAccountKeys/Vault.h"
#include "QELActor/Actor.h"
#include "QELActor/FifoLock.h"
#include "QELChatStore/ChatStore.h"
#include "QELMessaging/chats/ChatPresentation.h"
#include "QELMessaging/core/ChatsCommand.h"
#include "QELMessaging/core/CoreEventStream.h"
#include "QELMessaging/core/CoreTask.h"
#include "QELMessaging/core/MessagingEnvironment.h"
#include "QELMessaging/core/MessagingRounds.h"
#include "QELMessaging/core/MessagingState.h"
#include "QELMessaging/core/MessagingVerdict.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// One account's online loop: it unlocks the chat store, runs connection
// rounds over the signed server list, greets and logs in to the winner,
// routes the server's events to the online work and closes everything down
// in order when the screen locks, the app leaves the front or the account
// signs out. One actor on its own strand; every public awaitable hops onto
// it from any executor. Attempts, waits, the event pump, the online work and
// the closing tasks run as tasks that report back with the attempt number,
// session generation, serial or token they started under; a report that is
// no longer current changes nothing. Every wait goes through the timer seam.
class MessagingCore : public ChatCommandGate,
                      public std::enable_shared_from_this<MessagingCore>,
                      private MessagingRounds::Host {
public:
    enum class ScreenAccess { open, locked, background };
    enum class UnlockOutcome { unlocked, stayLocked, again };

    static constexpr double flightWait = 3;
    static constexpr double settleSeconds = 15;
    static constexpr std::int64_t helloReplyLimit = 16384;
    static constexpr int maxHellos = 2;
    static constexpr double listReplySeconds = 60;
    static constexpr std::int64_t revokedReplyLimit = 112640;
    static constexpr std::int64_t listReplyLimit = 204800;

    // Builds a core; never fails. A parts builder that throws leaves it
    // without parts, and such a core never connects.
    static std::shared_ptr<MessagingCore> make(asio::any_io_executor executor, MessagingEnvironment environment);
    ~MessagingCore() override;

    const asio::strand<asio::any_io_executor>& strand() const noexcept { return strand_; }
    // What the core tells its owner; the same stream on every call.
    CoreEventStream& events() noexcept { return events_; }
    const std::shared_ptr<ChatPresentation>& chatView() const noexcept { return chatView_; }

    // The app shell's entry points, from any executor.
    asio::awaitable<void> applyScreenAccess(ScreenAccess access, std::uint64_t revision);
    asio::awaitable<void> sceneActive();
    asio::awaitable<void> enterBackground();
    asio::awaitable<void> lock();
    asio::awaitable<void> unlock();
    asio::awaitable<void> retry();
    asio::awaitable<void> pathChanged(NetworkPathState state);
    asio::awaitable<void> shutdown();
    asio::awaitable<MessagingSnapshot> snapshot();
    // The platform's background time ran out for screen-access `revision`:
    // unless the core is shut down or has applied a newer revision, the
    // revision is stored, the foreground left, a waiting unlock released
    // and the hurried close-down run. Whether it was applied.
    asio::awaitable<bool> backgroundTimeEnded(std::uint64_t revision);
    // The daily cross-check with a second listed server.
    asio::awaitable<DailyRoundOutcome> dailyRound();

    // Chat commands and sign-out.
    asio::awaitable<void> performChatCommand(ChatsCommand command);
    asio::awaitable<LocalExitReport> signOutChats(bool eraseHistory);
    asio::awaitable<std::optional<ChatEventToken>> currentChatLifetime();

    // The outgoing vault: runs `prepare` (store, borrow, peer, foreign flag)
    // for the queued record `id`, one at a time per id, and hands back its
    // result only while the account, the chat life and the borrow stayed.
    using VaultPreparation = std::function<asio::awaitable<std::optional<Bytes>>(
        std::shared_ptr<ChatStore>, std::shared_ptr<VaultBorrow>, std::string, bool)>;
    asio::awaitable<std::optional<Bytes>> withOutgoingVault(Bytes id, std::string protectedLogin,
                                                            VaultPreparation prepare);
    // Hands a copy of the vault bytes to `read` while `borrow` is current,
    // and wipes the copy afterwards. On the strand.
    template <class Read>
    auto readOutgoingVault(const VaultBorrow& borrow, Read read) -> decltype(read(std::declval<Bytes&>())) {
        Bytes copy = vaultCopy(borrow);
        try {
            auto result = read(copy);
            AccountKey::wipeCopy(copy);
            return result;
        } catch (...) {
            AccountKey::wipeCopy(copy);
            throw;
        }
    }

    // The chats screens' access.
    asio::awaitable<std::shared_ptr<ChatsUpdates>> chatsUpdates();
    asio::awaitable<std::shared_ptr<ChatEventStream>> chatEvents();
    asio::awaitable<ChatsSnapshot> chatsSnapshot(bool refreshWhenUnloaded);
    asio::awaitable<void> refreshChats();
    asio::awaitable<ChatsPage> readChatPage(std::string login, std::optional<MessageCursor> before);
    asio::awaitable<void> openChat(std::string login);
    asio::awaitable<Bytes> enqueueText(std::string login, std::string text);
    asio::awaitable<void> markChatRead(std::string login);
    asio::awaitable<void> dispatchChat(ChatsCommand command);
    asio::awaitable<void> decideKey(std::string login, std::string fingerprint, bool trust);
    // Applies an event the online work reports under `lifetime`; nothing
    // when the chat life has moved on.
    asio::awaitable<void> chatEvent(CoreEvent event, ChatEventToken lifetime);
    // The chats model shared by the screens, kept weakly: the live one, or
    // `candidate` stored when there is none. On the strand.
    std::shared_ptr<void> shareChats(std::shared_ptr<void> candidate);
    std::shared_ptr<void> sharedChats() const { return sharedChats_.lock(); }

    // ChatCommandGate, on the strand.
    asio::awaitable<void> checkChatCommand(UUID id) override;
    asio::awaitable<void> commitChatCommand(UUID id, std::function<void()> body) override;

    // On the strand: what the core stands at.
    MessagingPhase phase() const;
    std::optional<ChatEventToken> chatLifetime() const;
    const std::vector<ClosingStep>& closingSteps() const noexcept { return closingSteps_; }
    std::int64_t droppedEvents() const noexcept { return droppedEvents_; }
    const std::optional<HaltReason>& halt() const noexcept { return halt_; }
    const std::optional<std::string>& notice() const noexcept { return notice_; }
    std::uint64_t lifeSerial() const noexcept { return lifeSerial_; }
    std::uint64_t screenRevision() const noexcept { return screenRevision_; }
    bool isShutDown() const noexcept { return isShutDown_; }
    bool accountGone() const noexcept { return accountGone_; }
    bool foreground() const noexcept { return foreground_; }
    bool hasStore() const noexcept { return store_ != nullptr; }
    bool hasParts() const noexcept { return parts_ != nullptr; }
    const std::shared_ptr<MessagingParts>& parts() const noexcept { return parts_; }
    const MessagingRounds& rounds() const noexcept { return *rounds_; }
    std::optional<std::uint64_t> sessionGeneration() const;
    int sessionHellos() const;
    bool sessionListTimedOut() const;
    std::size_t runningChatCommands() const noexcept { return chatTasks_.size(); }
    std::uint64_t dailySerial() const noexcept { return dailySerial_; }
    const std::optional<std::string>& lastDaily() const noexcept { return lastDaily_; }
    bool dailyRunning() const noexcept { return dailyRunning_; }

private:
    struct Session {
        std::uint64_t generation = 0;
        MessagingTarget target;
        std::shared_ptr<MessagingLink> link;
        int port = 0;
        Bytes tls;
        std::int64_t listSeq = 0;
        std::shared_ptr<ServersChannel> channel;
        int hellos = 0;
        std::optional<std::string> server;
        bool loggedIn = false;
        bool settled = false;
        CoreTask flow;
        CoreTask pump;
        CoreTask work;
        CoreTask settle;
        std::vector<std::string> features;
        bool listPlanned = false;
        CoreTask listSync;
        bool listOpen = false;
        bool listTimedOut = false;
    };
    struct ListOwner {
        bool daily = false;
        std::uint64_t number = 0;
    };
    struct EventRoute {
        std::optional<WorkContext> work;
    };
    struct ChatTask {
        ChatEventToken token;
        CoreTask task;
    };

    MessagingCore(asio::any_io_executor executor, MessagingEnvironment environment);

    // MessagingRounds::Host
    bool canConnect() const override;
    bool hasSession() const override { return session_.has_value(); }
    void beginSession(std::uint64_t generation, MessagingTarget target, std::shared_ptr<MessagingLink> link, Bytes tls,
                      std::int64_t listSeq) override;
    void abandonSession() override;
    void halt(HaltReason reason) override;
    void publish() override;

    void setSession(std::optional<Session> next);
    Session* sessionOf(std::uint64_t generation);
    void mayStartRound();
    void stopWait();

    // Session flow.
    asio::awaitable<void> sessionFlow(std::uint64_t generation);
    asio::awaitable<void> sayHello(std::uint64_t generation);
    asio::awaitable<void> logIn(std::uint64_t generation, VerifiedGreeting greeting);
    asio::awaitable<void> syncList(std::uint64_t generation, VerifiedGreeting greeting);
    bool owns(const ListOwner& owner) const;
    asio::awaitable<ListReceipt> exchangeList(ListOwner owner, VerifiedGreeting greeting,
                                              std::shared_ptr<ServersChannel> channel);
    asio::awaitable<Reply> askList(ListOwner owner, ChannelRequest request, std::int64_t limit,
                                   std::shared_ptr<ServersChannel> channel);
    void noteList(const ListOwner& owner, bool open, bool timedOut);
    void listTaken(ListReceipt receipt);
    void online(std::uint64_t generation, const std::string& server);
    void sessionSettled(std::uint64_t generation);
    void sessionFailed(std::uint64_t generation, std::exception_ptr error, MessagingVerdict::Stage stage,
                       bool unconfirmed);
    void teardownSession();
    static void cancelSessionTasks(Session& session);

    // Event pump.
    CoreTask startEventPump(std::uint64_t generation, std::shared_ptr<ServersChannel> channel);
    asio::awaitable<EventRoute> route(std::uint64_t generation, const ServerEvent& event);
    asio::awaitable<void> waitForLogin();
    void releaseLoginWaiters();
    asio::awaitable<void> channelEnded(std::uint64_t generation);

    // Scene and screen.
    asio::awaitable<void> applyScreenAccessHere(ScreenAccess access, std::uint64_t revision);
    void finishScreenUnlockWait();
    asio::awaitable<void> sceneActiveHere();
    asio::awaitable<void> unlockHere();
    asio::awaitable<void> unlockLoop();
    void backgroundExpiredHere();
    void retryHere();
    void pathChangedHere(const NetworkPathState& state);
    asio::awaitable<void> shutdownHere();
    MessagingSnapshot snapshotHere() const;

    // Unlock.
    asio::awaitable<UnlockOutcome> unlockOnce();
    void wipeReadingKeys();
    void startPathMonitor();

    // Close-down.
    asio::awaitable<void> closeDown(std::optional<CoreTask> logout);
    asio::awaitable<void> finishClosing(std::uint64_t serial, std::optional<Session> old,
                                        std::shared_ptr<ChatStore> store, CoreTask after,
                                        std::optional<CoreTask> logout);
    asio::awaitable<void> waitAtMost(double seconds, std::vector<CoreTask> tasks);
    void endFlightWait();
    void closeDaily();
    void unverifiedDeviceOff(DeviceOffReason reason, bool wipe);

    // Chats.
    void syncChatPhase();
    std::optional<std::string> noticeText() const;
    bool tokenCurrent(const ChatEventToken& token) const;
    void checkChatCommandHere(const UUID& id) const;
    asio::awaitable<void> performChatCommandHere(ChatsCommand command);
    asio::awaitable<LocalExitReport> signOutHere(bool eraseHistory);
    void acknowledgeChatLogout(const UUID& id);
    asio::awaitable<void> refreshChatsHere();
    asio::awaitable<ChatsPage> readChatPageHere(std::string login, std::optional<MessageCursor> before);
    asio::awaitable<void> openChatHere(std::string login);
    asio::awaitable<Bytes> enqueueTextHere(std::string login, std::string text);
    asio::awaitable<void> markChatReadHere(std::string login);
    asio::awaitable<void> dispatchChatHere(ChatsCommand command);
    asio::awaitable<void> decideKeyHere(std::string login, std::string fingerprint, bool trust);
    asio::awaitable<void> chatEventHere(CoreEvent event, ChatEventToken lifetime);
    bool chatsReady() const noexcept { return !isShutDown_ && !accountGone_ && store_; }
    void requireCurrent(std::uint64_t life) const;
    asio::awaitable<DailyRoundOutcome> dailyRoundHere();
    asio::awaitable<std::optional<Bytes>> withOutgoingVaultHere(Bytes id, std::string protectedLogin,
                                                                VaultPreparation prepare);
    // Forgets the turn lock of `id` once nobody holds or waits for it.
    void forgetIdleTurn(const Bytes& id);
    Bytes vaultCopy(const VaultBorrow& borrow) const;

    asio::strand<asio::any_io_executor> strand_;
    CoreEventStream events_;
    std::shared_ptr<ChannelOpener> opener_;
    std::shared_ptr<MessagingTimer> timer_;
    std::shared_ptr<MessagingRandom> random_;
    std::shared_ptr<ChatStoreOpener> stores_;
    std::shared_ptr<MessagingWork> work_;
    std::shared_ptr<DailyRoundWork> daily_;
    std::shared_ptr<ChatsCommandHandler> chatCommands_;
    std::function<std::int64_t()> chatNowMS_;
    MessagingEnvironment::PageReader chatPageReader_;
    std::shared_ptr<ChatPresentation> chatView_;
    std::uint64_t screenRevision_ = 0;
    Continuation<bool> screenUnlockWaiter_;
    UUID chatOwner_;
    std::weak_ptr<void> sharedChats_;
    std::map<UUID, ChatTask, UUIDOrder> chatTasks_;
    // One first-in-first-out turn per queued record being prepared.
    std::map<Bytes, std::shared_ptr<FifoLock>> preparingLetters_;
    std::optional<UUID> logoutID_;
    std::shared_ptr<MessagingParts> parts_;
    bool accountGone_ = false;
    bool isShutDown_ = false;
    bool foreground_ = false;
    bool wantsUnlock_ = false;
    std::optional<NetworkPathState> path_;
    bool pathStarted_ = false;
    std::optional<HaltReason> halt_;
    std::optional<std::string> notice_;
    std::shared_ptr<AccountKey> accountKey_;
    std::shared_ptr<AccountKey> pendingKey_;
    std::shared_ptr<ChatStore> store_;
    bool unlocking_ = false;
    std::uint64_t lifeSerial_ = 0;
    std::uint64_t expiredUpTo_ = 0;
    CoreTask closing_;
    std::optional<Session> closingSession_;
    std::optional<std::pair<std::uint64_t, Continuation<bool>>> flightWaiter_;
    CoreTask flightTimer_;
    std::uint64_t flightSerial_ = 0;
    std::shared_ptr<MessagingRounds> rounds_;
    std::optional<Session> session_;
    std::vector<Continuation<bool>> loginWaiters_;
    std::optional<MessagingPhase> published_;
    bool dailyRunning_ = false;
    std::uint64_t dailySerial_ = 0;
    std::shared_ptr<MessagingLink> dailyLink_;
    std::shared_ptr<ServersChannel> dailyChannel_;
    std::optional<std::string> lastDaily_;
    std::vector<ClosingStep> closingSteps_;
    std::int64_t droppedEvents_ = 0;
};

}  // namespace qel
