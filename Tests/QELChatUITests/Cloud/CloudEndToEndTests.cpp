// End to end: the plain page of cloud copies over a real account against a
// real qel-stand with two storage-node processes on loopback TLS. A chosen
// selection of one chat is sealed and copied to the cloud under a new code,
// and restored on a fresh page with the code typed: the archive is saved on
// the device and its messages and file shown. A read of the copy survives a
// storage node killed while it runs; a read whose bytes do not match the
// listed digest is refused and nothing is saved.

#include "../Horizon/HorizonPlayFakes.h"
#include "../Model/ModelTestSupport.h"
#include "QELChatUI/Cloud/ClassicCloudPanel.h"
#include "QELChatUI/Model/ClassicClientRuntime.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELPrivateCloud/Library/CloudR1Library.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace qel::testing {
namespace {

constexpr auto wait = std::chrono::seconds(60);

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The chat of "alice" as the page reads it: two messages, the second with a
// file; the selection is what the mailbox would gather for them.
StoredChatPage alicePage() {
    return StoredChatPage{{play_test::rowOf(1, RecordDirection::incoming, "text", "встречаемся в восемь"),
                           play_test::rowOf(2, RecordDirection::outgoing, "file", std::nullopt)},
                          std::nullopt};
}

CloudR1Selection gathered(const std::vector<StoredMessage>& rows, const std::string& peer) {
    CloudR1Selection s;
    for (const auto& row : rows) {
        CloudR1Message m;
        m.chat = "account:" + peer;
        m.id = StoreHex::lower(row.id);
        m.direction = row.direction == RecordDirection::incoming ? "in" : "out";
        m.time = row.at / 1000;
        m.text = row.content && row.content->text ? *row.content->text : std::string();
        if (row.content && row.content->kind == "file") {
            m.fileIDs = {"f" + m.id};
            CloudR1File f;
            f.id = "f" + m.id;
            f.name = "plan.txt";
            const std::string body = "план на вечер";
            f.bytes.assign(body.begin(), body.end());
            s.files.push_back(f);
        }
        s.messages.push_back(m);
    }
    return s;
}

struct PanelSide {
    PanelSide(ClassicClientRuntime& runtime, const LiveStand& stand, const std::string& login) : runtime_(runtime) {
        const std::filesystem::path root = dir.path() / "root";
        ClassicLocal local(root, keychain, "org.qel.ios.classic.test.7443",
                           std::make_shared<FileInstallMarker>(root / "installed", std::vector<std::filesystem::path>{}),
                           std::make_shared<DiskClassicFiles>());
        ClassicAccount::Services services{nullptr, std::make_shared<CachedKeyWork>(), nullptr};
        account = ClassicAccount::create(runtime.executor(), std::move(local), false, std::nullopt,
                                         stand.connect(runtime.executor(), sent), services);
        auto words = onRuntime(runtime, account->registrationWords(login, modelPassword));
        onRuntime(runtime, account->registerAccount(login, modelPassword, words, std::nullopt));
        onRuntime(runtime, account->lock());
        onRuntime(runtime, account->signIn(login, modelPassword));
        session = onRuntime(runtime, account->session());
    }
    ~PanelSide() {
        panel.reset();
        test::drainEvents();
        onRuntime(runtime_, account->lock());
    }
    // A fresh page, as the My data screen makes one.
    void open() {
        HorizonSession parts;
        parts.id = [id = session.id] { return id; };
        parts.access = [access = session.cloudAccess] { return access; };
        parts.files = [](std::string, std::optional<MessageCursor>) -> asio::awaitable<ClassicHorizonPage> {
            co_return ClassicHorizonPage{};
        };
        parts.selection = [this](std::vector<StoredMessage> chosen, std::string peer,
                                 std::int64_t) -> asio::awaitable<CloudR1Selection> {
            selections.push_back(chosen.size());
            co_return gathered(chosen, peer);
        };
        auto access = std::make_shared<CloudPanelAccess>();
        access->cloud = horizonCloudAccess(account, std::move(parts));
        access->history = [](std::string peer, std::optional<MessageCursor>) -> asio::awaitable<StoredChatPage> {
            co_return peer == "alice" ? alicePage() : StoredChatPage{};
        };
        ChatSummary chat;
        chat.peer = "alice";
        if (panel) panel->disappear();
        panel = std::make_unique<ClassicCloudPanel>(access, std::vector<ChatSummary>{chat}, nullptr);
        panel->appear();
        ASSERT_TRUE(settled());
        ASSERT_TRUE(panel->policy().has_value()) << panel->statusText().toStdString();
    }
    bool settled() {
        const bool done = test::waitUntil([&] { return !panel->running(); }, wait);
        test::drainEvents();
        return done;
    }
    std::vector<std::string> stored() {
        auto library = onRuntime(runtime_, account->cloudLibrary(session.id, panel->policy()->scope));
        return onRuntime(runtime_, library->ids());
    }
    // A new code, both rows of alice's chat chosen and copied.
    std::string copyBoth() {
        EXPECT_TRUE(panel->offersCreate());
        panel->createCode();
        const std::string code = panel->offered().value_or("");
        panel->chooseChat(1);
        EXPECT_TRUE(settled());
        panel->toggleRow(0);
        panel->toggleRow(1);
        EXPECT_TRUE(panel->canCopy());
        panel->copy();
        EXPECT_TRUE(settled());
        EXPECT_EQ(panel->statusText(), QStringLiteral("Копия сохранена. Оригиналы на устройстве."));
        return code;
    }

    ClassicClientRuntime& runtime_;
    TempDir dir;
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    std::shared_ptr<SentOps> sent = std::make_shared<SentOps>();
    std::shared_ptr<ClassicAccount> account;
    ClassicSession session;
    std::unique_ptr<ClassicCloudPanel> panel;
    std::vector<std::size_t> selections;
};

void fault(const LiveStand& stand, const CanonicalValue::Object& fields) {
    asio::io_context io;
    const ClassicLink link = stand.probe(io);
    const ProbeAnswer answer = ask(io, link, "test_cloud_fault", fields);
    link.channel->close();
    // The closed link's own work ends before its context goes.
    io.restart();
    io.run_for(std::chrono::seconds(2));
    ASSERT_TRUE(answer.reply) << answer.refused;
}

class CloudPanelEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        useWordList();
        stand_ = new LiveStand({"--test-mode", "--cloud-nodes", "2", "--cloud-node-wait", "1", "--cloud-quota",
                                "100000000"});
    }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    static inline LiveStand* stand_ = nullptr;
    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
};

TEST_F(CloudPanelEndToEnd, ACopiedSelectionIsRestoredOnAFreshPage) {
    PanelSide side(*runtime, *stand_, "panelone");
    side.open();
    ASSERT_EQ(side.panel->quotaLine().left(9), QStringLiteral("Свободно "));
    const std::string code = side.copyBoth();
    EXPECT_EQ(side.selections, (std::vector<std::size_t>{2}));
    ASSERT_EQ(side.panel->remote().size(), 1u);
    const std::string id = side.panel->remote()[0].id;
    EXPECT_TRUE(side.stored().empty());  // a copy keeps nothing on the device

    // A fresh page lists the copy; a wrong code changes nothing.
    side.open();
    ASSERT_EQ(side.panel->remote().size(), 1u);
    EXPECT_EQ(side.panel->remote()[0].id, id);
    EXPECT_FALSE(side.panel->offersCreate());  // the code is bound now
    side.panel->setRecovery(QString::fromStdString(std::string(textOf(CloudR1Archive::newRecoveryCode().view()))));
    side.panel->restore(0);
    ASSERT_TRUE(side.settled());
    EXPECT_EQ(side.panel->statusText(), QStringLiteral("Проверь личный код облака."));
    EXPECT_FALSE(side.panel->hasRestored());
    EXPECT_TRUE(side.stored().empty());

    side.panel->setRecovery(QString::fromStdString(code));
    side.panel->restore(0);
    ASSERT_TRUE(side.settled());
    EXPECT_EQ(side.panel->statusText(), QStringLiteral("Архив восстановлен и сохранён на устройстве."));
    EXPECT_EQ(side.stored(), (std::vector<std::string>{id}));
    EXPECT_EQ(side.panel->local(), (std::vector<std::string>{id}));
    const auto messages = side.panel->restoredMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toMap().value(QStringLiteral("caption")).toString(), QStringLiteral("account:alice · Входящее"));
    EXPECT_EQ(messages[0].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("встречаемся в восемь"));
    EXPECT_EQ(messages[1].toMap().value(QStringLiteral("caption")).toString(), QStringLiteral("account:alice · Исходящее"));
    EXPECT_EQ(side.panel->restoredFiles(), QStringList{QStringLiteral("plan.txt")});

    // The saved archive opens again from the device alone.
    side.open();
    side.panel->setRecovery(QString::fromStdString(code));
    side.panel->openLocal(0);
    ASSERT_TRUE(side.settled());
    EXPECT_EQ(side.panel->restoredFiles(), QStringList{QStringLiteral("plan.txt")});
}

TEST_F(CloudPanelEndToEnd, AReadWhoseBytesDoNotMatchTheDigestIsRefused) {
    PanelSide side(*runtime, *stand_, "paneltwo");
    side.open();
    const std::string code = side.copyBoth();
    side.open();
    side.panel->setRecovery(QString::fromStdString(code));
    // The cloud answers every read one byte short of what it holds.
    fault(*stand_, {{"fault", CanonicalValue("malformed")}, {"op", CanonicalValue("cloud_read")}});
    side.panel->restore(0);
    ASSERT_TRUE(side.settled());
    EXPECT_EQ(side.panel->statusText(),
              QStringLiteral("Операция не завершилась. Выбранные оригиналы доступны на устройстве."));
    EXPECT_FALSE(side.panel->hasRestored());
    EXPECT_TRUE(side.stored().empty());
    fault(*stand_, {{"fault", CanonicalValue("none")}});
    side.panel->restore(0);
    ASSERT_TRUE(side.settled());
    EXPECT_TRUE(side.panel->hasRestored());
    EXPECT_EQ(side.stored().size(), 1u);
}

// A stand of its own: one storage node is killed while a copy is read.
TEST(CloudPanelEndToEndNodes, AReadSurvivesAKilledNode) {
    useWordList();
    LiveStand stand({"--test-mode", "--cloud-nodes", "2", "--cloud-node-wait", "1", "--cloud-quota", "100000000"});
    auto runtime = std::make_shared<ClassicClientRuntime>();
    PanelSide side(*runtime, stand, "panelkill");
    side.open();
    const std::string code = side.copyBoth();
    side.open();
    side.panel->setRecovery(QString::fromStdString(code));
    side.panel->restore(0);
    const pid_t node = static_cast<pid_t>(std::stol(readText(stand.state() / "cloud-nodes" / "node-a" / "pid")));
    ASSERT_EQ(::kill(node, SIGKILL), 0);
    ASSERT_TRUE(side.settled());
    EXPECT_EQ(side.panel->statusText(), QStringLiteral("Архив восстановлен и сохранён на устройстве."));
    EXPECT_EQ(side.panel->restoredFiles(), QStringList{QStringLiteral("plan.txt")});
    EXPECT_EQ(side.stored().size(), 1u);
    // A later read goes on with one node gone.
    side.open();
    EXPECT_EQ(side.panel->remote().size(), 1u);
}

}  // namespace
}  // namespace qel::testing
