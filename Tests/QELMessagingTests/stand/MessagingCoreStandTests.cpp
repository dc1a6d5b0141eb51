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
    asio::awaitable<void> run(WorkContext context) override {
        servers.push_back(context.server);
        co_return;
    }
    asio::awaitable<void> receive(ServerEvent event, WorkContext) override {
        received.push_back(event.name);
        co_return;
    }
    asio::awaitable<void> flushReceipts(std::shared_ptr<ServersChannel>) override {
        ++flushes;
        co_return;
    }
    std::vector<std::string> servers;
    std::vector<std::string> received;
    int flushes = 0;
};

class MessagingCoreStandTest : public ::testing::Test {
protected:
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
          account("anna") {
        lists->open(clock);
        std::string pattern = (std::filesystem::temp_directory_path() / "qel-core-stand-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        chats = pattern;
        account.accountKeys->save(AccountKey::generate(), "anna");
        const DeviceKey key = DeviceKey::generate();
        account.deviceKeys->save(key, "anna");
        control = channelTo("s1");
        ask(control, ChannelRequest("test_servers", {{"make", "device"}, {"login", "anna"}, {"device", key.id().hex()}}),
            Canonical::encode(key.key().canonical()));
    }
    ~MessagingCoreStandTest() override {
        if (core) {
            call(core->shutdown());
            core.reset();
        }
        if (control) control->close();
        io.restart();
        io.run_for(std::chrono::milliseconds(300));
        std::error_code ignored;
        std::filesystem::remove_all(chats, ignored);
    }

    std::shared_ptr<ServersChannel> channelTo(const std::string& id) {
        MessagingTarget target;
        const TargetList list = servers->targets();
        for (const auto& t : std::get<TargetList::Targets>(list.value).targets) {
            if (t.id == id) target = t;
        }
        auto link = testing::runToEnd(io, [&]() { return opener->connect(target); });
        links.push_back(link);
        return testing::runToEnd(io, [&]() { return link->startChannel(); }).channel;
    }
    Reply ask(const std::shared_ptr<ServersChannel>& channel, ChannelRequest request,
              std::optional<Bytes> body = std::nullopt) {
        return testing::runToEnd(io, [&]() -> asio::awaitable<Reply> {
            auto asking = channel->request(request, body, 65536, ChannelPriority::service);
            co_return co_await std::move(asking);
        });
    }
    void build() {
        MessagingEnvironment env;
        env.opener = opener;
        env.timer = timer;
        env.random = std::make_shared<SystemMessagingRandom>();
        env.stores = std::make_shared<SystemChatStoreOpener>(io.get_executor());
        env.work = work;
        env.chatNowMS = [] { return std::int64_t{1'700'000'000'000}; };
        env.chatPageReader = MessagingEnvironment::readStoredChatPage;
        env.parts = [this]() {
            MessagingParts::Members m;
            m.account = "anna";
            m.files.directory = chats;
            m.accountKeys = account.accountKeys;
            m.deviceKeys = account.deviceKeys;
            m.exit = account.exit;
            m.targets = servers;
            m.greetings = servers;
            m.login = std::make_shared<SignedDeviceLogin>(Bytes(16, 0x3c), "1.0", std::nullopt);
            m.path = path;
            m.listSync = sync;
            return std::make_shared<MessagingParts>(std::move(m));
        };
        core = MessagingCore::make(io.get_executor(), env);
    }
    // Runs the loop until `done` holds, for at most ten seconds.
    bool spinUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            io.restart();
            io.run_one_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    template <class T>
    std::optional<T> call(asio::awaitable<T> op) {
        auto result = std::make_shared<std::optional<T>>();
        asio::co_spawn(io, std::move(op), [result](std::exception_ptr, T value) { *result = std::move(value); });
        spinUntil([result] { return result->has_value(); });
        return *result;
    }
    bool call(asio::awaitable<void> op) {
        auto done = std::make_shared<bool>(false);
        asio::co_spawn(io, std::move(op), [done](std::exception_ptr) { *done = true; });
        return spinUntil([done] { return *done; });
    }
    bool phaseIs(const MessagingPhase& phase) {
        return spinUntil([&] { return core->phase() == phase; });
    }

    asio::io_context io;
    StandProcess stand;
    ServerList baked;
    ReleaseKeyset keyset;
    std::shared_ptr<DiskListStoreFiles> listFiles;
    std::shared_ptr<ListStore> lists;
    std::int64_t clock;
    std::shared_ptr<ListServers> servers;
    std::shared_ptr<ListStoreSync> sync;
    std::shared_ptr<TLSChannelOpener> opener;
    std::shared_ptr<test::VirtualTimer> timer;
    std::shared_ptr<test::ScriptedPath> path;
    std::shared_ptr<StandWork> work;
    test::AccountFixture account;
    std::filesystem::path chats;
    std::vector<std::shared_ptr<MessagingLink>> links;
    std::shared_ptr<ServersChannel> control;
    std::shared_ptr<MessagingCore> core;
};

TEST_F(MessagingCoreStandTest, OnlineOverRealTLSWithTheListExchangeEventsAndTheCloseDown) {
    const Reply newer = ask(control, ChannelRequest("test_servers", {{"make", "newer"}}));
    const StrictJSONValue* seq = newer.fields.find("seq");
    ASSERT_TRUE(seq && seq->numberText());
    const std::int64_t newerSeq = std::stoll(*seq->numberText());
    ASSERT_GT(newerSeq, baked.seq());

    build();
    call(core->sceneActive());
    ASSERT_TRUE(phaseIs(MessagingPhase::online("s1"))) << static_cast<int>(core->phase().value.index());
    EXPECT_EQ(work->servers, (std::vector<std::string>{"s1"}));

    // The newer list is stored and takes effect only after its delay.
    ASSERT_TRUE(spinUntil([&] { return !sync->outcomes().empty(); }));
    EXPECT_EQ(sync->outcomes(), (std::vector<std::string>{"new"}));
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
    ask(control, ChannelRequest("test_servers", {{"make", "greeting"}, {"server", "s1"}, {"fault", "key"}}));
    build();
    call(core->sceneActive());
    // After the first failure s2 and s3 are tried at once; either may win.
    ASSERT_TRUE(spinUntil([&] { return core->phase().onlineServer() != nullptr; }));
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
        EXPECT_TRUE(phaseIs(c.phase));
        call(core->shutdown());
        core.reset();
        ask(control, ChannelRequest("test_servers", {{"make", "login"}, {"server", "s1"}, {"fault", "none"}}));
    }
}

}  // namespace
}  // namespace qel
