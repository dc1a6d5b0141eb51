// The messaging core end to end: the real opener over TLS to three listed
// servers of qel-stand, ListServers and ListStoreSync over one list store on
// disk, SignedDeviceLogin with the device key in the keychain substitute and
// the real chat store; only the core's own waits run on virtual time.

#include "QELMessaging/adapters/ListServers.h"
#include "QELMessaging/adapters/SystemMessaging.h"
#include "QELMessaging/adapters/TLSChannelOpener.h"
#include "QELMessaging/core/MessagingCore.h"
#include "QELMessaging/session/ListStoreSync.h"
#include "QELMessaging/session/NetworkLogin.h"

#include "MessagingFixtures.h"
#include "QELServerList/DiskListStoreFiles.h"
#include "QELWire/Canonical.h"
#include "StandProcess.h"
#include "SyncRun.h"
#include "core/CoreFixtures.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

namespace qel {
namespace {

using testing::StandProcess;
using Steps = std::vector<ClosingStep>;

// Reads the whole file unchanged, in binary mode. A file that cannot be opened gives empty Bytes
// and no error, so a wrong path shows up only when the caller parses the result.
Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return Bytes(text.begin(), text.end());
}

Bytes asBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

const ChannelOptions options{256, 4194304, 10, 10, 10};

// Online work that records what reaches it.
class StandWork final : public MessagingWork {
public:
    // Returns at once and leaves one entry per call, in order. The tests therefore read `servers`
    // as the history of online sessions: two entries mean the core came online twice.
    asio::awaitable<void> run(WorkContext context) override {
        servers.push_back(context.server);
        // The newest channel replaces the one before. Holding it here lets StandLogout send on the
        // session the core is using after run() has returned.
        channel = context.channel;
        co_return;
    }
    asio::awaitable<void> receive(ServerEvent event, WorkContext) override {
        received.push_back(event.name);
        co_return;
    }
    // Counts the calls and sends nothing, so a test can see that the close-down came through here
    // exactly once.
    asio::awaitable<void> flushReceipts(std::shared_ptr<ServersChannel>) override {
        ++flushes;
        co_return;
    }
    std::vector<std::string> servers;
    std::vector<std::string> received;
    int flushes = 0;
    std::shared_ptr<ServersChannel> channel;
};

// Sends the logout of a sign-out on the channel the online work was given.
class StandLogout final : public ChatsCommandHandler {
public:
    explicit StandLogout(std::shared_ptr<StandWork> work) : work_(std::move(work)) {}
    // Commands other than a logout are ignored. `asked` rises before the request and `answered`
    // only after its reply, so a logout that is cut off or never answered leaves asked at 1 and
    // answered at 0.
    asio::awaitable<void> perform(ChatsCommand command, ChatsCommandContext) override {
        if (!std::holds_alternative<ChatsCommand::Logout>(command.value)) co_return;
        ++asked;
        auto asking = work_->channel->request(ChannelRequest("logout"), std::nullopt, 0, ChannelPriority::service);
        co_await std::move(asking);
        ++answered;
    }
    int asked = 0;
    int answered = 0;

private:
    std::shared_ptr<StandWork> work_;
};

// One qel-stand process, one client on disk and one virtual timer per test. A test scripts the
// stand over `control`, calls build() for a core and then drives everything by running `io`
// itself; nothing moves while the test is not inside ask(), call() or spinUntil().
class MessagingCoreStandTest : public ::testing::Test {
protected:
    // The initialisers start the stand first, because the list and the keyset are read from its
    // state directory. The body then opens the list store, makes the chat folder, saves the keys
    // and finally tells the stand which device key to accept.
    MessagingCoreStandTest()
        : stand({"--servers", "3", "--test-mode"}),
          baked(ServerList::parse(fileBytes(stand.state() / "servers" / "list.json"))),
          keyset(ReleaseKeyset::parse(fileBytes(stand.state() / "servers" / "keyset.json"))),
          listFiles(std::make_shared<DiskListStoreFiles>(stand.state() / "client-lists",
                                                         ListFileProtection::noProtection)),
          lists(std::make_shared<ListStore>(listFiles, baked, keyset)),
          clock(static_cast<std::int64_t>(std::time(nullptr))),
          servers(std::make_shared<ListServers>(lists, std::nullopt, std::vector<std::string>{},
                                                std::unordered_set<Fingerprint>{}, std::vector<Envelope>{},
                                                [this] { return clock; })),
          sync(std::make_shared<ListStoreSync>(lists, listFiles, baked.canonical(), [this] { return clock; })),
          opener(std::make_shared<TLSChannelOpener>(io.get_executor(),
                                                    AccountTLSTrust::customPEM(asBytes(stand.caPEM())), options)),
          timer(std::make_shared<test::VirtualTimer>()),
          path(std::make_shared<test::ScriptedPath>()),
          work(std::make_shared<StandWork>()),
          account("anna"),
          deviceKey(DeviceKey::generate()) {
        // Must come before channelTo() below, which picks its target from the servers built over
        // this store.
        lists->open(clock);
        // mkdtemp writes the final name over the X characters in place, which is why the path is
        // held in a mutable string. Each test gets a chat folder of its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "qel-core-stand-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        chats = pattern;
        account.accountKeys->save(AccountKey::generate(), "anna");
        account.deviceKeys->save(deviceKey, "anna");
        // A plain channel beside the core: no greeting is verified and no login is sent on it. It
        // carries the test_servers commands and stays up while cores come and go.
        control = channelTo("s1");
        // Gives the stand the same key that was just saved on the client side. Without this a
        // login signed with it would find no matching device there.
        ask(control, ChannelRequest("test_servers", {{"make", "device"}, {"login", "anna"}, {"device", deviceKey.id().hex()}}),
            Canonical::encode(deviceKey.key().canonical()));
    }
    // The order matters: the core shuts down while the loop can still serve it, then the control
    // channel closes, then the loop runs a little longer so that closing operations can finish.
    // The chat folder goes last, when no core has its store there any more.
    ~MessagingCoreStandTest() override {
        if (core) {
            call(core->shutdown());
            core.reset();
        }
        if (control) control->close();
        // An io_context that has run out of work stays stopped, and run_for would return at once
        // without this call.
        io.restart();
        io.run_for(std::chrono::milliseconds(300));
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(chats, ignored);
    }

    // Connects to one listed server without the core. The targets come from the list in force at
    // `clock`; if there is no list of targets, std::get throws and the test ends here.
    std::shared_ptr<ServersChannel> channelTo(const std::string& id) {
        MessagingTarget target;
        const TargetList list = servers->targets();
        for (const auto& t : std::get<TargetList::Targets>(list.value).targets) {
            if (t.id == id) target = t;
        }
        auto link = testing::runToEnd(io, [&]() { return opener->connect(target); });
        // Only the channel is returned, so the link is kept here for the life of the fixture.
        links.push_back(link);
        return testing::runToEnd(io, [&]() { return link->startChannel(); }).channel;
    }
    // Sends one request and runs the loop until its reply is there. A running core shares this
    // loop, so it may move on during the call as well.
    Reply ask(const std::shared_ptr<ServersChannel>& channel, ChannelRequest request,
              std::optional<Bytes> body = std::nullopt) {
        // The lambda captures by reference, which holds because runToEnd finishes the coroutine
        // before ask() returns.
        return testing::runToEnd(io, [&]() -> asio::awaitable<Reply> {
            auto asking = channel->request(request, body, 65536, ChannelPriority::service);
            co_return co_await std::move(asking);
        });
    }
    // Makes a core from the fixture's present members but does not activate it; the test calls
    // sceneActive() for that. The timer and the command handler are copied here, so a test has to
    // replace them before build().
    void build() {
        MessagingEnvironment env;
        env.opener = opener;
        env.timer = timer;
        env.random = std::make_shared<SystemMessagingRandom>();
        env.stores = std::make_shared<SystemChatStoreOpener>(io.get_executor());
        env.work = work;
        env.chatCommands = commands;
        // A fixed chat time, separate from `clock`, so that nothing in the chat store depends on
        // when the test runs.
        env.chatNowMS = [] { return std::int64_t{1'700'000'000'000}; };
        env.chatPageReader = MessagingEnvironment::readStoredChatPage;
        // A factory, not a finished set: it reads the members whenever the core calls it. Each
        // call makes a new SignedDeviceLogin, while the key stores, servers and list sync are
        // shared between calls.
        env.parts = [this]() {
            MessagingParts::Members m;
            m.account = "anna";
            m.files.directory = chats;
            m.accountKeys = account.accountKeys;
            m.deviceKeys = account.deviceKeys;
            m.exit = account.exit;
            // Targets and greetings are one object, so what a greeting showed about a server can
            // count when the next targets are asked for.
            m.targets = servers;
            m.greetings = servers;
            m.login = std::make_shared<SignedDeviceLogin>(Bytes(16, 0x3c), "1.0", std::nullopt);
            m.path = path;
            m.listSync = sync;
            return std::make_shared<MessagingParts>(std::move(m));
        };
        core = MessagingCore::make(io.get_executor(), env);
    }
    // A new core as after a restart: the targets forget what earlier cores
    // met, the waits start over.
    void restart() {
        // The old core must be down before its servers and timer are replaced, since it still uses
        // them. On a first call there is no core and only the replacements are made. No new core
        // is built here.
        if (core) {
            call(core->shutdown());
            core.reset();
        }
        // Only this object is new. The list store, its files and the list sync stay, as they would
        // on disk over a real restart.
        servers = std::make_shared<ListServers>(lists, std::nullopt, std::vector<std::string>{},
                                                std::unordered_set<Fingerprint>{}, std::vector<Envelope>{},
                                                [this] { return clock; });
        timer = std::make_shared<test::VirtualTimer>();
        // Lets the next core's sessions be counted from zero. The received names, the flush count
        // and the last channel are left as they were.
        work->servers.clear();
    }
    // Runs the loop until `done` holds, for at most ten seconds.
    bool spinUntil(const std::function<bool()>& done) {
        // Real time, not the virtual timer: this limit is for the TLS connections and the stand
        // process, which do not know the virtual clock.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // `done` is tested before the loop first runs, so a condition that already holds costs
        // nothing, and it is tested once more before the time limit is.
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            // Needed on every pass: once the loop runs out of work it stays stopped, and later
            // runs would do nothing.
            io.restart();
            // At most one handler runs between two checks, so a state that lasts only from one
            // handler to the next is still noticed. The 20 ms bound keeps the time limit checked
            // while the loop is idle.
            io.run_one_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Empty only when ten seconds pass without an end. An exception is dropped: asio then hands
    // over a default T, which is returned like a result. The shared holder lets an operation that
    // ends after the limit still write somewhere valid.
    template <class T>
    std::optional<T> call(asio::awaitable<T> op) {
        auto result = std::make_shared<std::optional<T>>();
        asio::co_spawn(io, std::move(op), [result](std::exception_ptr, T value) { *result = std::move(value); });
        spinUntil([result] { return result->has_value(); });
        return *result;
    }
    // Chosen over the template for awaitable<void>, since a non-template wins an equal match. True
    // means that the operation ended, also when it ended by an exception; false means that it was
    // still running after ten seconds.
    bool call(asio::awaitable<void> op) {
        auto done = std::make_shared<bool>(false);
        asio::co_spawn(io, std::move(op), [done](std::exception_ptr) { *done = true; });
        return spinUntil([done] { return *done; });
    }
    // True as soon as the phase has once been equal, whatever came before. It does not show that
    // the core stays there.
    bool phaseIs(const MessagingPhase& phase) {
        return spinUntil([&] { return core->phase() == phase; });
    }

    // The members are built in this order and destroyed in reverse. The stand precedes the list
    // and keyset read from its files, the stores precede what is built over them, and the loop
    // comes first so that it outlives everything that runs on it.
    asio::io_context io;
    StandProcess stand;
    ServerList baked;
    ReleaseKeyset keyset;
    std::shared_ptr<DiskListStoreFiles> listFiles;
    std::shared_ptr<ListStore> lists;
    // Taken once and then standing still. The servers and the list sync read it through `this` on
    // each use, so both see the same moment and a test can add a delay to it exactly.
    std::int64_t clock;
    std::shared_ptr<ListServers> servers;
    std::shared_ptr<ListStoreSync> sync;
    std::shared_ptr<TLSChannelOpener> opener;
    std::shared_ptr<test::VirtualTimer> timer;
    std::shared_ptr<test::ScriptedPath> path;
    std::shared_ptr<StandWork> work;
    // Null unless a test sets it before build().
    std::shared_ptr<ChatsCommandHandler> commands;
    test::AccountFixture account;
    // Kept outside the keychain substitute so that a test can put the same key back after a
    // sign-out has removed it.
    DeviceKey deviceKey;
    std::filesystem::path chats;
    std::vector<std::shared_ptr<MessagingLink>> links;
    std::shared_ptr<ServersChannel> control;
    std::shared_ptr<MessagingCore> core;
};

TEST_F(MessagingCoreStandTest, OnlineOverRealTLSWithTheListExchangeEventsAndTheCloseDown) {
    // The newer list exists before the core is built, so the first session already has something
    // to fetch.
    const Reply newer = ask(control, ChannelRequest("test_servers", {{"make", "newer"}}));
    const StrictJSONValue* seq = newer.fields.find("seq");
    ASSERT_TRUE(seq && seq->numberText());
    const std::int64_t newerSeq = std::stoll(*seq->numberText());
    ASSERT_GT(newerSeq, baked.seq());

    build();
    call(core->sceneActive());
    ASSERT_TRUE(phaseIs(MessagingPhase::online("s1"))) << static_cast<int>(core->phase().value.index());
    // The online work starts beside the core, just after it went online.
    ASSERT_TRUE(spinUntil([&] { return !work->servers.empty(); }));
    // Exactly one entry: s1 was tried first and no other server took the session on the way.
    EXPECT_EQ(work->servers, (std::vector<std::string>{"s1"}));

    // The newer list is stored and takes effect only after its delay.
    ASSERT_TRUE(spinUntil([&] { return !sync->outcomes().empty(); }));
    EXPECT_EQ(sync->outcomes(), (std::vector<std::string>{"new"}));
    // The sync stamps the list with the same standing `clock`, so the delay counts from it: at
    // `clock` the old seq still rules, and one second past the delay the new one does.
    EXPECT_EQ(lists->effective(clock, {}, {}).seq(), std::optional<std::int64_t>(baked.seq()));
    EXPECT_EQ(lists->effective(clock + keyset.delay() + 1, {}, {}).seq(), std::optional<std::int64_t>(newerSeq));

    // A server event reaches the online work.
    ask(control, ChannelRequest("test_servers", {{"make", "event"}, {"login", "anna"}, {"name", "note"}, {"server", "s1"}}));
    ASSERT_TRUE(spinUntil([&] { return work->received == std::vector<std::string>{"note"}; }));
    EXPECT_EQ(core->droppedEvents(), 0);

    // Settled after fifteen virtual seconds.
    timer->fireUpTo(15);
    spinUntil([&] { return core->rounds().failedRounds() == 0; });

    // The lock closes down in order and flushes on the open channel.
    call(core->lock());
    // The whole sequence is compared, so a missing, repeated or swapped step fails. The keys are
    // wiped and the store is closed before the receipts go out, and the channel closes only after
    // the flight step.
    EXPECT_EQ(core->closingSteps(),
              (Steps{ClosingStep::stopped, ClosingStep::keysWiped, ClosingStep::storeClosed, ClosingStep::receipts,
                     ClosingStep::flight, ClosingStep::channelClosed, ClosingStep::storeConfirmed, ClosingStep::done}));
    EXPECT_EQ(work->flushes, 1);
    EXPECT_EQ(core->phase(), MessagingPhase::locked());

    // Unlocked again and sent to the background.
    call(core->unlock());
    ASSERT_TRUE(phaseIs(MessagingPhase::online("s1")));
    call(core->enterBackground());
    EXPECT_EQ(core->closingSteps().back(), ClosingStep::done);
    EXPECT_FALSE(core->foreground());
    EXPECT_EQ(core->phase(), MessagingPhase::locked());
}

// The event asks for a wipe, yet the core treats it as an unverified word from the server: it
// halts and keeps both the chat store and the account key.
TEST_F(MessagingCoreStandTest, RevokedFromTheServerHaltsWithoutWiping) {
    build();
    call(core->sceneActive());
    ASSERT_TRUE(phaseIs(MessagingPhase::online("s1")));
    ask(control, ChannelRequest("test_servers",
                                {{"make", "event"}, {"login", "anna"}, {"name", "revoked"}, {"wipe", true}, {"server", "s1"}}));
    ASSERT_TRUE(phaseIs(MessagingPhase::halted(HaltReason::unverifiedDeviceOff(DeviceOffReason::revoked))));
    EXPECT_TRUE(core->hasStore());
    EXPECT_FALSE(account.accountKeys->load("anna").isWiped());
    EXPECT_EQ(core->chatView()->coreNotice, std::optional<std::string>("Сервер сообщил об отключении устройства"));
}

TEST_F(MessagingCoreStandTest, AGreetingSignedWithAnotherKeyMovesOnAndTheNoticeSaysSo) {
    // Set before the core exists, so that its very first greeting from s1 is the faulty one.
    ask(control, ChannelRequest("test_servers", {{"make", "greeting"}, {"server", "s1"}, {"fault", "key"}}));
    build();
    call(core->sceneActive());
    // After the first failure s2 and s3 are tried at once; either may win.
    ASSERT_TRUE(spinUntil([&] { return core->phase().onlineServer() != nullptr; }));
    // Copied at once, because the pointer leads into a phase that changes as the loop runs on.
    const std::string via = *core->phase().onlineServer();
    EXPECT_TRUE(via == "s2" || via == "s3") << via;
    EXPECT_EQ(core->notice(), std::optional<std::string>("Сервер s1 не подтвердил свой ключ — подключились через " + via));
}

TEST_F(MessagingCoreStandTest, RefusedLoginsGiveTheirVerdicts) {
    struct Case {
        std::string code;
        MessagingPhase phase;
    };
    const std::vector<Case> cases{
        {"denied", MessagingPhase::halted(HaltReason::of(HaltReason::Kind::denied))},
        {"update", MessagingPhase::halted(HaltReason::of(HaltReason::Kind::update))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ask(control, ChannelRequest("test_servers", {{"make", "login"}, {"server", "s1"}, {"fault", "refuse"}, {"code", c.code}}));
        build();
        call(core->sceneActive());
        // These two codes end the attempt at s1 itself; s2 and s3 are healthy, and reaching one of
        // them would give an online phase and fail the check.
        EXPECT_TRUE(phaseIs(c.phase));
        // The core goes down before the fault is lifted, so it cannot log in again on a healed s1.
        call(core->shutdown());
        core.reset();
        ask(control, ChannelRequest("test_servers", {{"make", "login"}, {"server", "s1"}, {"fault", "none"}}));
    }
}

// What a stand-in fault leads to.
struct Outcome {
    // `elsewhere` demands s2 or s3 and so proves that s1 was left. `online` accepts whichever
    // server took the login.
    enum class Kind { halted, waiting, elsewhere, online };
    Kind kind;
    // Set for `halted` alone, as `seconds` counts for `waiting` alone.
    std::optional<HaltReason> halt;
    double seconds = 0;
    static Outcome halted(HaltReason::Kind k) { return {Kind::halted, HaltReason::of(k), 0}; }
    static Outcome waiting(double s) { return {Kind::waiting, std::nullopt, s}; }
    static Outcome elsewhere() { return {Kind::elsewhere, std::nullopt, 0}; }
    static Outcome online() { return {Kind::online, std::nullopt, 0}; }
};

// Words for failure messages only. A wait is tested before the plain offline answer, so its length
// is not lost: 300 seconds read "waiting 300.000000". A halt shows just the number of its kind.
std::string describe(const MessagingPhase& phase) {
    if (const auto* server = phase.onlineServer()) return "online " + *server;
    if (const auto* halt = phase.haltReason()) return "halted " + std::to_string(static_cast<int>(halt->kind()));
    if (const auto* offline = phase.offlineReason()) {
        if (const auto* w = std::get_if<OfflineReason::Waiting>(&offline->value)) {
            return "waiting " + std::to_string(w->seconds);
        }
        return "offline";
    }
    return "phase " + std::to_string(phase.value.index());
}

TEST_F(MessagingCoreStandTest, StandInFaultsGiveTheirVerdicts) {
    using K = HaltReason::Kind;
    using Fields = CanonicalValue::Object;
    struct Case {
        std::string name;
        std::string make;  // "login" or "greeting"
        Fields fields;
        Outcome outcome;
    };
    const auto refusal = [](const std::string& code) {
        return Fields{{"fault", "refuse"}, {"code", code}};
    };
    // Works on its own copy of the fields, so calls can be nested to add a scope and then a
    // retry_after.
    auto with = [](Fields fields, const std::string& key, CanonicalValue value) {
        fields.insert_or_assign(key, std::move(value));
        return fields;
    };
    // The limit rows show how scope and length decide. For the login, 900 seconds become a wait of
    // 300. Without a scope, 40 are waited out as given, but 900 send the core to another server.
    // For the server alone, no wait is taken at all.
    const std::vector<Case> cases{
        {"forbidden", "login", refusal("forbidden"), Outcome::halted(K::forbidden)},
        {"busy", "login", refusal("busy"), Outcome::elsewhere()},
        {"unavailable", "login", refusal("unavailable"), Outcome::elsewhere()},
        {"catching_up", "login", refusal("catching_up"), Outcome::elsewhere()},
        {"an unknown code", "login", refusal("odd"), Outcome::elsewhere()},
        {"limit for the server", "login", with(refusal("limit"), "scope", "server"), Outcome::elsewhere()},
        {"limit for the login", "login", with(with(refusal("limit"), "scope", "login"), "retry_after", 900),
         Outcome::waiting(300)},
        {"limit unscoped", "login", with(refusal("limit"), "retry_after", 40), Outcome::waiting(40)},
        {"limit unscoped, long", "login", with(refusal("limit"), "retry_after", 900), Outcome::elsewhere()},
        {"limit for the device", "login", with(with(refusal("limit"), "scope", "device"), "retry_after", 50),
         Outcome::waiting(50)},
        {"dispute", "login", with(refusal("dispute"), "retry_after", 30), Outcome::waiting(30)},
        {"burnt", "login", with(refusal("burnt"), "retry_after", 20), Outcome::waiting(20)},
        {"auth", "login", refusal("auth"), Outcome::elsewhere()},
        {"a reply body", "login", Fields{{"fault", "body"}}, Outcome::elsewhere()},
        {"a wrap", "login", Fields{{"fault", "wrap"}}, Outcome::elsewhere()},
        {"a foreign device", "login", Fields{{"fault", "device"}}, Outcome::elsewhere()},
        {"stale once", "login", Fields{{"fault", "stale"}}, Outcome::online()},
        {"greeting nonce", "greeting", Fields{{"fault", "nonce"}}, Outcome::elsewhere()},
        {"greeting tls", "greeting", Fields{{"fault", "tls"}}, Outcome::elsewhere()},
        {"greeting two signatures", "greeting", Fields{{"fault", "two"}}, Outcome::elsewhere()},
        {"greeting without a body", "greeting", Fields{{"fault", "body"}}, Outcome::elsewhere()},
        {"greeting with an extra key", "greeting", Fields{{"fault", "extra"}}, Outcome::elsewhere()},
        {"greeting of another server", "greeting", Fields{{"fault", "other"}}, Outcome::elsewhere()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fields fields = c.fields;
        fields.insert_or_assign("make", CanonicalValue(c.make));
        fields.insert_or_assign("server", CanonicalValue("s1"));
        ask(control, ChannelRequest("test_servers", fields));
        build();
        call(core->sceneActive());
        switch (c.outcome.kind) {
        case Outcome::Kind::halted:
            EXPECT_TRUE(phaseIs(MessagingPhase::halted(*c.outcome.halt))) << describe(core->phase());
            break;
        case Outcome::Kind::waiting:
            // The seconds are compared exactly: a wait named by the server is taken without any
            // random part.
            EXPECT_TRUE(phaseIs(MessagingPhase::offline(OfflineReason::waiting(c.outcome.seconds))))
                << describe(core->phase());
            // No session came up before the wait, neither on s1 nor on the healthy servers.
            EXPECT_TRUE(work->servers.empty());
            break;
        case Outcome::Kind::elsewhere: {
            ASSERT_TRUE(spinUntil([&] { return core->phase().onlineServer() != nullptr; })) << describe(core->phase());
            const std::string via = *core->phase().onlineServer();
            EXPECT_TRUE(via == "s2" || via == "s3") << via;
            break;
        }
        case Outcome::Kind::online:
            EXPECT_TRUE(spinUntil([&] { return core->phase().onlineServer() != nullptr; })) << describe(core->phase());
            break;
        }
        // Takes the core down before the fault is lifted and empties work->servers, which the
        // check in the waiting cases relies on.
        restart();
        ask(control, ChannelRequest("test_servers", {{"make", c.make}, {"server", "s1"}, {"fault", "none"}}));
    }

    // Without its device key the core stops for good.
    account.deviceKeys->remove("anna");
    build();
    call(core->sceneActive());
    EXPECT_TRUE(phaseIs(MessagingPhase::halted(HaltReason::of(K::deviceKeyMissing)))) << describe(core->phase());
    EXPECT_TRUE(work->servers.empty());
}

TEST_F(MessagingCoreStandTest, AChannelTheServerClosesIsReconnected) {
    for (const bool settled : {true, false}) {
        SCOPED_TRACE(settled);
        restart();
        // Scripted before the core starts, because it is to strike the session that the core's
        // login is about to open.
        ask(control, ChannelRequest("test_servers", {{"make", "cut"}, {"server", "s1"}, {"ms", 300}}));
        build();
        call(core->sceneActive());
        ASSERT_TRUE(phaseIs(MessagingPhase::online("s1")));
        ask(control, ChannelRequest("test_servers", {{"make", "cut"}, {"server", "s1"}}));
        if (settled) {
            // Settled before the cut: the session comes back at once, s1 tried last.
            timer->fireUpTo(15);
            // The second entry is the second session. No timer is fired in between, so the return
            // needed no wait.
            ASSERT_TRUE(spinUntil([&] { return work->servers.size() == 2; })) << describe(core->phase());
            EXPECT_EQ(core->rounds().failedRounds(), 0);
        } else {
            // Cut before settling: a short wait first.
            ASSERT_TRUE(spinUntil([&] { return core->phase().offlineReason() != nullptr; })) << describe(core->phase());
            // The phase is copied first: `wait` points into the copy and stays valid while the
            // loop below lets the core move on.
            const MessagingPhase waiting = core->phase();
            const auto* wait = std::get_if<OfflineReason::Waiting>(&waiting.offlineReason()->value);
            ASSERT_TRUE(wait);
            // Two seconds give or take a fifth: 2 × 0.8 = 1.6 and 2 × 1.2 = 2.4. The core draws
            // from the real random source here, so only the range can be checked.
            EXPECT_GE(wait->seconds, 1.6);
            EXPECT_LE(wait->seconds, 2.4);
            EXPECT_EQ(work->servers.size(), 1u);
            // The wait sleeps beside the core: fire it once it is asleep.
            ASSERT_TRUE(spinUntil([&] { return timer->nextDue(timer->now + wait->seconds).has_value(); }));
            timer->fireUpTo(timer->now + wait->seconds);
            ASSERT_TRUE(spinUntil([&] { return work->servers.size() == 2; })) << describe(core->phase());
        }
        // Both ways end alike: the server that cut the channel is not the first choice any more,
        // and s2 takes the session.
        EXPECT_EQ(work->servers, (std::vector<std::string>{"s1", "s2"}));
        EXPECT_TRUE(phaseIs(MessagingPhase::online("s2"))) << describe(core->phase());
    }
}

TEST_F(MessagingCoreStandTest, SignOutWithAndWithoutAnAcknowledgedLogout) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        restart();
        auto logout = std::make_shared<StandLogout>(work);
        // Must stand before build(), which copies it into the environment. It shares `work`, so
        // the logout goes out on the core's own channel.
        commands = logout;
        // Sent in both passes with `on` either way, so the setting never depends on an earlier
        // pass.
        ask(control, ChannelRequest("test_servers", {{"make", "silence"}, {"server", "s1"}, {"op", "logout"}, {"on", !answered}}));
        build();
        call(core->sceneActive());
        ASSERT_TRUE(phaseIs(MessagingPhase::online("s1"))) << describe(core->phase());
        auto report = std::make_shared<std::optional<LocalExitReport>>();
        // Spawned and not awaited through call(): the unanswered case has to fire the timer while
        // the sign-out is still under way.
        asio::co_spawn(io, core->signOutChats(false),
                       [report](std::exception_ptr, LocalExitReport value) { *report = std::move(value); });
        if (!answered) {
            // The logout stays unanswered until the flight wait ends.
            ASSERT_TRUE(spinUntil([&] { return logout->asked == 1 && timer->nextDue(timer->now + 3.5).has_value(); }));
            EXPECT_FALSE(report->has_value());
            timer->fireUpTo(timer->now + 3.5);
        }
        ASSERT_TRUE(spinUntil([&] { return report->has_value(); }));
        EXPECT_EQ(logout->asked, 1);
        EXPECT_EQ(logout->answered, answered ? 1 : 0);
        // The keys go and the account is left in both cases; only the report tells whether the
        // server knows of the sign-out.
        EXPECT_EQ((*report)->event, answered ? LocalExitCase::signOut : LocalExitCase::signOutOffline);
        EXPECT_EQ(core->phase(), MessagingPhase::noAccount());
        EXPECT_THROW(account.accountKeys->load("anna"), DeviceKeyStoreError);
        // Keys restored on the device: the server lets the device in again
        // only when it never took the logout.
        restart();
        // Safe to empty only after restart() has shut the core down. The account key saved next is
        // a new one, so the new core starts with an empty chat folder too.
        std::filesystem::remove_all(chats);
        std::filesystem::create_directories(chats);
        account.accountKeys->save(AccountKey::generate(), "anna");
        // The very key the stand was given at the start, so the result depends on what the stand
        // still remembers of it.
        account.deviceKeys->save(deviceKey, "anna");
        build();
        call(core->sceneActive());
        if (answered) {
            ASSERT_TRUE(spinUntil([&] { return core->phase().offlineReason() != nullptr; })) << describe(core->phase());
            EXPECT_TRUE(work->servers.empty());
        } else {
            EXPECT_TRUE(phaseIs(MessagingPhase::online("s1"))) << describe(core->phase());
        }
        restart();
        // The acknowledged logout took the device from the stand, so it is entered again before
        // the next pass logs in.
        ask(control, ChannelRequest("test_servers", {{"make", "device"}, {"login", "anna"}, {"device", deviceKey.id().hex()}}),
            Canonical::encode(deviceKey.key().canonical()));
    }
}

}  // namespace
}  // namespace qel
