// End to end: the My data desk over a real account against a real qel-stand
// with two storage-node processes on loopback TLS. A file is added to a fresh
// cloud behind a new code, kept on the device, and its device copy released
// only after the full code was typed and two hosts proved the copy, the
// release record written first; without a checked node registry the
// release stops at its notice and the device copy stays.

#include "../Model/ModelTestSupport.h"
#include "QELChatUI/Horizon/ClassicHorizonDesk.h"
#include "QELChatUI/Model/ClassicClientRuntime.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELPrivateCloud/Library/CloudR1Library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qel::testing {
namespace {

// The longest a single wait may take, not a delay: each wait ends as soon as its condition holds.
// It is generous because the conditions depend on other processes and on TLS connections.
constexpr auto wait = std::chrono::seconds(60);

// A path that cannot be opened gives an empty string rather than an error, and `registry()` can
// still take its `substr(0, 64)` from that.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One device: an account on the runtime with the node registry given.
struct CloudSide {
    // Registers a new account, signs it in and builds a desk over its session. The desk is not
    // started yet; `openAndAdd` does that. The members with default initialisers, such as `dir`
    // and `keychain`, are ready before this body runs.
    CloudSide(ClassicClientRuntime& runtime, const LiveStand& stand, std::optional<CloudNodeRegistry> registry,
              const std::string& login)
        : runtime_(runtime) {
        const std::filesystem::path root = dir.path() / "root";
        ClassicLocal local(root, keychain, "org.qel.ios.classic.test.7443",
                           std::make_shared<FileInstallMarker>(root / "installed", std::vector<std::filesystem::path>{}),
                           std::make_shared<DiskClassicFiles>());
        ClassicAccount::Services services{nullptr, std::make_shared<CachedKeyWork>(), nullptr};
        account = ClassicAccount::create(runtime.executor(), std::move(local), false, std::move(registry),
                                         stand.connect(runtime.executor(), sent), services);
        auto words = onRuntime(runtime, account->registrationWords(login, modelPassword));
        onRuntime(runtime, account->registerAccount(login, modelPassword, words, std::nullopt));
        // Registration is followed by a lock and a sign-in, so the session taken next is the one
        // an ordinary sign-in gives.
        onRuntime(runtime, account->lock());
        onRuntime(runtime, account->signIn(login, modelPassword));
        session = onRuntime(runtime, account->session());
        HorizonSession parts;
        // The id and the access are captured by value, so the desk keeps this sign-in's values and
        // does not reach back into this object.
        parts.id = [id = session.id] { return id; };
        parts.access = [access = session.cloudAccess] { return access; };
        // The chat history is one empty page, so no chat file becomes a tile and the board holds
        // just what the test adds. `only()` relies on that.
        parts.files = [](std::string, std::optional<MessageCursor>) -> asio::awaitable<ClassicHorizonPage> {
            co_return ClassicHorizonPage{};
        };
        parts.selection = [](std::vector<StoredMessage>, std::string,
                             std::int64_t) -> asio::awaitable<CloudR1Selection> {
            // The `co_return` below makes this lambda a coroutine, so the error reaches whoever
            // awaits the call instead of being thrown by the call itself.
            throw CloudR1Error(CloudR1Error::Code::unavailable);
            co_return CloudR1Selection{};
        };
        desk = std::make_unique<ClassicHorizonDesk>(horizonCloudAccess(account, std::move(parts)),
                                                    std::vector<ChatSummary>{});
    }
    // The order matters: the desk leaves, queued events run and the desk is destroyed while the
    // account is still signed in, and only then is the account locked.
    ~CloudSide() {
        desk->leave();
        test::drainEvents();
        desk.reset();
        onRuntime(runtime_, account->lock());
    }
    std::shared_ptr<CloudR1Library> library() {
        // Reads the scope from the desk's policy, so it may be called only once the desk has one.
        // The tests reach it after `openAndAdd` has passed the gate.
        return onRuntime(runtime_, account->cloudLibrary(session.id, desk->policy()->scope));
    }
    std::vector<std::string> stored() { return onRuntime(runtime_, library()->ids()); }
    bool settled() {
        // All three conditions must hold in the same check. A timeout is returned as false and
        // fails nothing by itself, so each caller has to assert the result.
        return test::waitUntil([&] { return desk->idle() && desk->jobsDone() && !desk->opening(); }, wait);
    }
    // Gives nothing for an empty board and also for two or more tiles, so a stray duplicate fails
    // a test just as a missing tile does. The result is a copy that later desk changes do not
    // touch.
    std::optional<HorizonThing> only() const {
        if (desk->things().size() != 1) return std::nullopt;
        return desk->things()[0];
    }

    // Opens a fresh cloud behind a new code and adds one file.
    std::string openAndAdd(const QByteArray& bytes) {
        // Each step waits for the gate or the offer that the next one needs. The checks are EXPECT
        // because gtest's ASSERT macros return without a value, which a function returning a
        // string cannot do.
        desk->start();
        EXPECT_TRUE(test::waitUntil([&] { return desk->gate() == HorizonGate::locked(false); }, wait));
        desk->createCode();
        EXPECT_TRUE(test::waitUntil([&] { return desk->offered().has_value(); }, wait));
        // Copied before it is entered, so the caller has the code whatever the desk does with its
        // offer afterwards. The release asks for it again in full.
        const std::string code = desk->offered()->toStdString();
        desk->enter(*desk->offered());
        EXPECT_TRUE(test::waitUntil([&] { return desk->gate() == HorizonGate::open(); }, wait));
        EXPECT_TRUE(settled());
        desk->add(bytes, QStringLiteral("notes.txt"));
        EXPECT_TRUE(settled());
        EXPECT_EQ(desk->status(), QStringLiteral("Добавлено в облако."));
        return code;
    }
    // Keeps the one tile on the device too.
    void keepHere() {
        const auto tile = only();
        ASSERT_TRUE(tile);
        ASSERT_EQ(tile->place, HorizonPlace::cloud);
        // False sends the tile towards the device: a cloud tile gains a device copy and becomes
        // `both`, keeping its cloud copy. The tests pass true to take the device copy away.
        desk->move(*tile, false);
        ASSERT_TRUE(settled());
        EXPECT_EQ(desk->status(), QStringLiteral("Теперь хранится и на устройстве."));
        ASSERT_TRUE(only());
        EXPECT_EQ(only()->place, HorizonPlace::both);
    }

    ClassicClientRuntime& runtime_;
    // Declared before the account and the desk, so it is destroyed after them and the account's
    // files keep their directory for as long as those members live.
    TempDir dir;
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    std::shared_ptr<SentOps> sent = std::make_shared<SentOps>();
    std::shared_ptr<ClassicAccount> account;
    ClassicSession session;
    std::unique_ptr<ClassicHorizonDesk> desk;
};

class HorizonEndToEnd : public ::testing::Test {
protected:
    // One stand with its two node processes serves the whole suite, which is why the tests
    // register different logins.
    static void SetUpTestSuite() {
        useWordList();
        stand_ = new LiveStand({"--test-mode", "--cloud-nodes", "2", "--cloud-node-wait", "1", "--cloud-proofs", "1000"});
    }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    // Just the first 64 characters are passed on, the length of a SHA-256 digest in hex, so a line
    // end or a file name after it is dropped. The result is optional, and a test that needs the
    // nodes asserts it.
    std::optional<CloudNodeRegistry> registry() const {
        return ClassicCloud::registry(stand_->state() / "cloud-nodes.json",
                                      readText(stand_->state() / "cloud-nodes.sha256").substr(0, 64),
                                      ClassicCloud::readRegistryFile);
    }

    // The stand is shared by the suite, while the runtime is new for each test because gtest
    // builds a fixture object per test. A `CloudSide` is a local of the test body, so it is gone
    // before the runtime it refers to.
    static inline LiveStand* stand_ = nullptr;
    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
};

// Follows one copy from cloud to both places and back to cloud only. The tile is read again after
// `keepHere`, since the release needs its current place and copy id.
TEST_F(HorizonEndToEnd, AddedKeptThenReleasedOnlyAfterCheckAndProof) {
    const auto nodes = registry();
    ASSERT_TRUE(nodes);
    CloudSide side(*runtime, *stand_, nodes, "horizonone");
    ASSERT_EQ(side.session.cloudAccess, ClassicCloudAccess::copyOnly);
    const std::string code = side.openAndAdd(QByteArray("twelve bytes"));
    side.keepHere();
    const auto tile = side.only();
    ASSERT_TRUE(tile && tile->copy);
    const std::string id = *tile->copy;
    // The library lists exactly this one id while the device copy exists; after the release the
    // same query must come back empty.
    EXPECT_EQ(side.stored(), (std::vector<std::string>{id}));

    // The first release asks for the code typed in full.
    side.desk->move(*tile, true);
    // The move has only raised the question: the tile is held for checking and no job is moving,
    // so nothing is released until the code is confirmed.
    EXPECT_EQ(side.desk->checking(), tile);
    EXPECT_TRUE(side.desk->moving().empty());
    // The added line end shows that a code with trailing white space is still accepted.
    side.desk->confirmCheck(QString::fromStdString(code) + QStringLiteral("\n"));
    ASSERT_TRUE(test::waitUntil([&] { return side.desk->status().has_value(); }, wait));
    ASSERT_TRUE(side.settled());
    EXPECT_EQ(side.desk->status(), QStringLiteral("Убрано с устройства. Копия хранится в облаке в двух местах."));
    EXPECT_EQ(side.desk->proofs().at(id), QStringLiteral("Хранится в двух местах"));
    EXPECT_TRUE(side.stored().empty());
    // The library no longer lists the copy, yet its release record still names it, and the tile
    // remains on the board with the cloud as its only place.
    const auto records = onRuntime(*runtime, side.library()->releases());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().id, id);
    ASSERT_TRUE(side.only());
    EXPECT_EQ(side.only()->place, HorizonPlace::cloud);
}

// Takes the same steps with the right code, but gives the account no registry, so a correct code
// alone must not be enough to remove the device copy.
TEST_F(HorizonEndToEnd, WithoutARegistryTheDeviceCopyStays) {
    CloudSide side(*runtime, *stand_, std::nullopt, "horizontwo");
    const std::string code = side.openAndAdd(QByteArray("some other bytes"));
    side.keepHere();
    const auto tile = side.only();
    ASSERT_TRUE(tile && tile->copy);
    side.desk->move(*tile, true);
    side.desk->confirmCheck(QString::fromStdString(code));
    ASSERT_TRUE(test::waitUntil([&] { return side.desk->status().has_value(); }, wait));
    ASSERT_TRUE(side.settled());
    const QString off = QStringLiteral("Сервер пока не подтверждает вторую копию — копия на устройстве остаётся.");
    EXPECT_EQ(side.desk->status(), off);
    // The same sentence appears twice: as the desk's status and as the proof line kept for this
    // copy.
    EXPECT_EQ(side.desk->proofs().at(*tile->copy), off);
    EXPECT_EQ(side.stored(), (std::vector<std::string>{*tile->copy}));
    // No release record exists either, so the release stopped before the step that writes one, and
    // the tile still counts as being in both places.
    EXPECT_TRUE(onRuntime(*runtime, side.library()->releases()).empty());
    EXPECT_EQ(side.only()->place, HorizonPlace::both);
}

}  // namespace
}  // namespace qel::testing
