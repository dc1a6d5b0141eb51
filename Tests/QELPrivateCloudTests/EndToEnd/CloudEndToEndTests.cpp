// End to end: an account signed in through the classic connect against a
// real qel-stand with two storage-node processes over loopback TLS, using
// its cloud client and library: an upload resumed after the connection
// drops, pages, a download under a lease, a proof whose two receipts pass
// and the device copy given up only after its release record; and each
// fault leaving the device copy in place.

#include "LiveStandSupport.h"

#include "QELClassicAccount/ClassicAccount.h"
#include "QELPrivateCloud/Proof/CloudRelease.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace qel::testing {
namespace {

constexpr const char* kPassword = "long enough password";

// Binary mode keeps the bytes as they are on disk, which matters when text is altered and written
// back. A file that cannot be opened gives an empty string, not an error.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The setting is the first 64 characters, the length of a SHA-256 in hex; anything after them,
// such as a line end, is cut off.
std::string digestSetting(const LiveStand& stand) { return readText(stand.state() / "cloud-nodes.sha256").substr(0, 64); }

// A device whose account reads its node registry from these settings.
struct CloudDevice {
    CloudDevice(asio::io_context& io, const LiveStand& stand, std::optional<std::filesystem::path> document,
                std::optional<std::string> sha256)
        : io_(io), device(io, stand) {
        // The registry has to be set before remake, which hands it to the new account. It stays
        // empty when the document does not pass its check against the digest.
        registry = ClassicCloud::registry(document, sha256, ClassicCloud::readRegistryFile);
        remake(stand);
    }
    void remake(const LiveStand& stand) {
        // The old account is locked to the end before it is replaced. The new one is created on
        // the same device files, so this also serves as a restart of the application.
        runToEnd(io_, device.account->lock());
        ClassicAccount::Services services{device.clock, device.keyWork, nullptr};
        device.account = ClassicAccount::create(io_.get_executor(), device.local(device.files), false, registry,
                                                stand.connect(io_.get_executor(), device.sent), services);
    }
    // Needs a registered login. The session's id is what client and library are asked for, so both
    // have to be fetched again after a new sign-in.
    ClassicSession signIn(const std::string& login) {
        runToEnd(io_, device.account->signIn(login, kPassword));
        return runToEnd(io_, device.account->session());
    }
    std::shared_ptr<CloudR1Client> client(const ClassicSession& session) {
        return runToEnd(io_, device.account->cloudClient(session.id));
    }
    std::shared_ptr<CloudR1Library> library(const ClassicSession& session, const std::string& scope) {
        return runToEnd(io_, device.account->cloudLibrary(session.id, scope));
    }

    // Held by reference, so the context must outlive the device; the tests declare it first.
    asio::io_context& io_;
    LiveDevice device;
    std::optional<CloudNodeRegistry> registry;
};

// A sealed-looking archive of the scope under a fresh code.
CloudR1Archive archiveOf(const std::string& scope, std::size_t size, std::uint8_t seed, const std::optional<std::string>& tag,
                         std::string* code = nullptr) {
    // The bytes are a pattern and not a real sealed archive, but the digest and, when no tag is
    // passed, the key tag are computed properly.
    CloudR1Archive archive;
    const Secret fresh = CloudR1Archive::newRecoveryCode();
    const std::string recovery(fresh.view().begin(), fresh.view().end());
    if (code != nullptr) *code = recovery;
    archive.scope = scope;
    // The id is the first 32 hex digits of a hash over the seed, so the same seed gives the same
    // id. Archives stored under one account need different seeds.
    archive.id = Hex::encode(WireHash::sha256(Bytes{seed, 7})).substr(0, 32);
    // Passing the tag of an earlier archive puts this one under the same tag. The fresh code then
    // has no part in it.
    archive.keyTag = tag ? *tag : CloudR1Archive::tag(recovery, scope);
    archive.bytes.resize(size);
    // Without the last term the pattern would repeat after 256 bytes. With it, byte 0 is the seed
    // and byte 65,536 is the seed + 64, so a part stored at the wrong offset changes the contents.
    for (std::size_t i = 0; i < size; ++i) archive.bytes[i] = static_cast<std::uint8_t>(i * 13 + seed + i / 1009);
    archive.digest = WireHash::sha256(archive.bytes);
    return archive;
}

// Replaces the waits between proof attempts with an immediate return, so a node that keeps copying
// does not hold up the tests.
CloudR1Client::Pause noPause() {
    return [](std::uint64_t) -> asio::awaitable<void> { co_return; };
}

// The release of a stored archive: record, then remove the device copy.
CloudProofEvidence release(asio::io_context& io, CloudR1Client& client, CloudR1Library& library,
                           const CloudR1Item& item, const CloudR1Archive& local, bool dieBeforeRemove = false) {
    // The client is captured by reference; that holds because runToEnd below does not return
    // before the release has ended.
    CloudRelease::Prove prove = [&client](CloudR1Item i, std::string s, CloudProofClock c) {
        return client.prove(std::move(i), std::move(s), std::move(c), noPause());
    };
    CloudRelease::Step record = [&library, item, local]() {
        // The time is read when the step runs, after the proof, not when the step is built.
        return library.recordRelease(item, local, static_cast<std::int64_t>(std::time(nullptr)));
    };
    CloudRelease::Step remove = [&library, id = item.id, dieBeforeRemove]() -> asio::awaitable<void> {
        // The lambda is a coroutine, so this exception surfaces when the step is awaited, at the
        // point where the record is already written. The captures live in the lambda object, which
        // therefore has to outlive the awaitable.
        if (dieBeforeRemove) throw std::runtime_error("the process ended here");
        auto removing = library.remove(id);
        co_await std::move(removing);
    };
    // Returns the evidence when the three steps succeed. A refused proof leaves as a
    // CloudProofError, and the callers then check that neither the record nor the removal took
    // place.
    return runToEnd(io, [&, prove, record, remove]() {
        return CloudRelease::release(item, local.scope, prove, CloudProofClock::system(), record, remove);
    });
}

// Asks the library on the device, not the cloud, so false means that the device copy is gone.
bool stored(asio::io_context& io, CloudR1Library& library, const std::string& id) {
    const std::vector<std::string> ids = runToEnd(io, library.ids());
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool recorded(asio::io_context& io, CloudR1Library& library, const std::string& id) {
    for (const CloudReleaseRecord& r : runToEnd(io, library.releases())) {
        if (r.id == id) return true;
    }
    return false;
}

// The tests share one stand, started once for the suite, while each has its own io_context.
// Accounts stay on the stand from test to test, so every test registers its own login.
class CloudEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        useWordList();
        // Two nodes are needed because a passing proof carries receipts from both "node-a" and
        // "node-b".
        stand_ = new LiveStand({"--test-mode", "--cloud-nodes", "2", "--cloud-node-wait", "1", "--cloud-proofs", "1000"});
    }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    // Gives a registered but locked device with a registry that passes its check. The test signs
    // in by itself, since it needs the session.
    std::unique_ptr<CloudDevice> device(const std::string& login) {
        auto d = std::make_unique<CloudDevice>(io, *stand_, stand_->state() / "cloud-nodes.json", digestSetting(*stand_));
        auto words = runToEnd(io, d->device.account->registrationWords(login, kPassword));
        runToEnd(io, d->device.account->registerAccount(login, kPassword, words, std::nullopt));
        runToEnd(io, d->device.account->lock());
        return d;
    }
    // Sets a fault over a separate link, so the device's own connection is not involved. The fault
    // stays until another call sets "none".
    void fault(const CanonicalValue::Object& fields) {
        const ClassicLink link = stand_->probe(io);
        const ProbeAnswer answer = ask(io, link, "test_cloud_fault", fields);
        // Closed before the assertion, which returns from this helper on failure and would skip
        // the close. That return does not end the calling test.
        link.channel->close();
        ASSERT_TRUE(answer.reply) << answer.refused;
    }

    static inline LiveStand* stand_ = nullptr;
    asio::io_context io;
};

TEST_F(CloudEndToEndTest, UploadResumedListedDownloadedProvedAndReleased) {
    const std::unique_ptr<CloudDevice> owned = device("cloudone");
    CloudDevice& d = *owned;
    ClassicSession session = d.signIn("cloudone");
    std::shared_ptr<CloudR1Client> client = d.client(session);
    // True because the device was built with a checked registry; without one the session offers no
    // proof.
    ASSERT_TRUE(client->proves());
    const std::string scope = runToEnd(io, client->info()).scope;
    std::string code;
    const CloudR1Archive archive = archiveOf(scope, 150000, 1, std::nullopt, &code);

    // The connection drops after the first part was taken.
    script(io, *stand_, "test_drop", "cloud_write");
    // 150,000 bytes go out as parts of 65,536, 65,536 and 18,928. The drop comes with the first
    // part already on the server.
    EXPECT_THROW(runToEnd(io, client->upload(archive, CloudR1Kind::permanent)), ChannelError);
    // The old client hangs on the dropped connection, so the account is locked and signed in again
    // to get a new session and client.
    runToEnd(io, d.device.account->lock());
    session = d.signIn("cloudone");
    client = d.client(session);
    // Clearing the log makes the count below cover the second upload alone. Two writes mean the
    // first part was not sent again; a restart from zero would need three.
    d.device.sent->clear();
    const CloudR1Item item = runToEnd(io, client->upload(archive, CloudR1Kind::permanent));
    EXPECT_EQ(d.device.sent->count("cloud_write"), 2u);  // resumed at 65,536
    EXPECT_EQ(item.size, 150000);

    // Pages of 8.
    for (std::uint8_t k = 0; k < 8; ++k) {
        // Eight small archives under the first one's tag make nine items in total, one more than a
        // page holds. Seeds 20 to 27 keep their ids apart.
        runToEnd(io, client->upload(archiveOf(scope, 500, static_cast<std::uint8_t>(20 + k), archive.keyTag),
                                    CloudR1Kind::permanent));
    }
    const CloudR1Replies::Page first = runToEnd(io, client->list(scope, std::nullopt));
    ASSERT_EQ(first.items.size(), 8u);
    ASSERT_TRUE(first.next);
    const CloudR1Replies::Page second = runToEnd(io, client->list(scope, first.next));
    EXPECT_EQ(second.items.size(), 1u);
    EXPECT_FALSE(second.next);

    // Through a lease, the same bytes come back.
    const CloudR1Archive back = runToEnd(io, client->download(item, scope, code));
    EXPECT_EQ(back.bytes, archive.bytes);

    // The proof's two receipts pass, and the device copy goes only after
    // its record.
    std::shared_ptr<CloudR1Library> library = d.library(session, scope);
    // The copy has to be in the library first, or its absence after the release would show
    // nothing.
    runToEnd(io, library->save(archive));
    const CloudProofEvidence evidence = release(io, *client, *library, item, archive);
    // The order is part of the comparison: node-a, then node-b.
    EXPECT_EQ(evidence.receipts.passed, (std::vector<std::string>{"node-a", "node-b"}));
    EXPECT_FALSE(stored(io, *library, item.id));
    EXPECT_TRUE(recorded(io, *library, item.id));
}

TEST_F(CloudEndToEndTest, EachFaultKeepsTheDeviceCopy) {
    const std::unique_ptr<CloudDevice> owned = device("cloudtwo");
    CloudDevice& d = *owned;
    const ClassicSession session = d.signIn("cloudtwo");
    std::shared_ptr<CloudR1Client> client = d.client(session);
    const std::string scope = runToEnd(io, client->info()).scope;
    std::shared_ptr<CloudR1Library> library = d.library(session, scope);
    using R = CloudReceiptRefusal::Code;
    struct Case {
        const char* name;
        std::optional<std::string> node;
        std::string fault;
        CloudProofError expected;
    };
    // A node fault names its node, a server fault has none. Broken receipts give the reason of the
    // refusal, a silent or copying node leaves the proof pending, and an answer about another item
    // is refused as a whole.
    const Case cases[] = {
        {"nodeOtherDigest", "node-a", "digest", CloudProofError::receipts(R::object)},
        {"nodeOtherNonce", "node-b", "nonce", CloudProofError::receipts(R::nonce)},
        {"nodeBrokenSignature", "node-b", "signature", CloudProofError::receipts(R::signature)},
        {"nodeValidityOver300", "node-a", "validity", CloudProofError::receipts(R::times)},
        {"nodeShortHold", "node-b", "hold", CloudProofError::receipts(R::times)},
        {"nodeKeyOutsideTheRegistry", "node-a", "key", CloudProofError::receipts(R::key)},
        {"nodeSilent", "node-b", "silence", CloudProofError::pending(CloudProofWhy::offline)},
        {"nodeCopyingForever", "node-b", "copying", CloudProofError::pending(CloudProofWhy::copying)},
        {"serverSameNodeTwice", std::nullopt, "same_node", CloudProofError::receipts(R::sameNode)},
        {"serverOnePlacement", std::nullopt, "one_placement", CloudProofError::receipts(R::placements)},
        {"serverAnotherItem", std::nullopt, "other_item", CloudProofError(CloudProofError::Code::answer)},
        {"serverTwoHostItem", std::nullopt, "two_hosts_item", CloudProofError(CloudProofError::Code::answer)},
    };
    // Empty for the first case, which makes the tag; the later archives reuse it.
    std::optional<std::string> tag;
    // Counts from 100 to 111 over the twelve cases, giving each archive its own id on the shared
    // account.
    std::uint8_t seed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CloudR1Archive archive = archiveOf(scope, 3000, seed++, tag);
        tag = archive.keyTag;
        // Upload and save come before the fault is set, so the fault can meet nothing but the
        // release.
        const CloudR1Item item = runToEnd(io, client->upload(archive, CloudR1Kind::permanent));
        runToEnd(io, library->save(archive));
        CanonicalValue::Object set{{"fault", CanonicalValue(c.fault)}};
        if (c.node) set["node"] = CanonicalValue(*c.node);
        fault(set);
        try {
            release(io, *client, *library, item, archive);
            ADD_FAILURE() << "released";
        } catch (const CloudProofError& e) {
            // The whole error is compared, including the refusal reason or the cause of waiting,
            // so failing for another reason does not pass.
            EXPECT_EQ(e, c.expected);
        }
        EXPECT_TRUE(stored(io, *library, item.id));
        EXPECT_FALSE(recorded(io, *library, item.id));
        // The node field stays in the set, so the fault is lifted on the node where it was placed.
        // Left in place, it would spoil the next case.
        set["fault"] = CanonicalValue("none");
        fault(set);
    }
}

TEST_F(CloudEndToEndTest, WithoutACheckedRegistryNothingIsProvedOrSent) {
    const std::filesystem::path document = stand_->state() / "cloud-nodes.json";
    const std::string altered = (stand_->state() / "altered-nodes.json").string();
    {
        std::string text = readText(document);
        // One character changes and the length stays the same, so the digest is what has to notice
        // it. The temporary stream below closes at the end of its statement, before the file is
        // read.
        text[text.size() / 3] = text[text.size() / 3] == 'A' ? 'B' : 'A';
        std::ofstream(altered, std::ios::binary) << text;
    }
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> document;
        std::optional<std::string> sha256;
    };
    // The upper-case digest has the right value and is still refused: the setting must be in lower
    // case. A missing setting and a missing file count the same as a wrong digest.
    const Case cases[] = {
        {"fileAltered", std::filesystem::path(altered), digestSetting(*stand_)},
        {"digestWrong", document, std::string(64, '0')},
        {"digestUpperCase", document, [this] {
             std::string s = digestSetting(*stand_);
             for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             return s;
         }()},
        {"noSetting", std::nullopt, std::nullopt},
        {"noFile", stand_->state() / "missing.json", digestSetting(*stand_)},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string login = "cloudoff" + std::to_string(k++);
        // Built directly, because the fixture's helper uses the good document and digest. The
        // constructor does not throw on a bad registry; it leaves it empty.
        CloudDevice d(io, *stand_, c.document, c.sha256);
        EXPECT_FALSE(d.registry);
        auto words = runToEnd(io, d.device.account->registrationWords(login, kPassword));
        runToEnd(io, d.device.account->registerAccount(login, kPassword, words, std::nullopt));
        runToEnd(io, d.device.account->lock());
        const ClassicSession session = d.signIn(login);
        EXPECT_FALSE(session.cloudProof);
        std::shared_ptr<CloudR1Client> client = d.client(session);
        const std::string scope = runToEnd(io, client->info()).scope;
        const CloudR1Archive archive = archiveOf(scope, 1000, static_cast<std::uint8_t>(200 + k), std::nullopt);
        // Upload, library and sign-in work without a registry; the proof alone is off.
        const CloudR1Item item = runToEnd(io, client->upload(archive, CloudR1Kind::permanent));
        std::shared_ptr<CloudR1Library> library = d.library(session, scope);
        runToEnd(io, library->save(archive));
        try {
            release(io, *client, *library, item, archive);
            ADD_FAILURE() << "released";
        } catch (const CloudProofError& e) {
            EXPECT_EQ(e.code(), CloudProofError::Code::off);
        }
        // The refusal is made on the device: no proof request was sent to the server.
        EXPECT_EQ(d.device.sent->count("cloud_proof"), 0u);
        EXPECT_TRUE(stored(io, *library, item.id));
    }
}

TEST_F(CloudEndToEndTest, AClientEndedBetweenRecordAndRemoveFinishesAfterARestart) {
    const std::unique_ptr<CloudDevice> owned = device("cloudthree");
    CloudDevice& d = *owned;
    ClassicSession session = d.signIn("cloudthree");
    std::shared_ptr<CloudR1Client> client = d.client(session);
    const std::string scope = runToEnd(io, client->info()).scope;
    const CloudR1Archive archive = archiveOf(scope, 4000, 77, std::nullopt);
    const CloudR1Item item = runToEnd(io, client->upload(archive, CloudR1Kind::permanent));
    {
        std::shared_ptr<CloudR1Library> library = d.library(session, scope);
        runToEnd(io, library->save(archive));
        // The last argument ends the release between record and removal, so both the record and
        // the copy exist afterwards. The reverse order could lose the copy without leaving a
        // record.
        EXPECT_THROW(release(io, *client, *library, item, archive, true), std::runtime_error);
        EXPECT_TRUE(stored(io, *library, item.id));
        EXPECT_TRUE(recorded(io, *library, item.id));
    }
    // The application starts again on the same folder.
    client.reset();
    // The client and the inner library are let go first, so nothing of the old account is used
    // once the new one stands on the same files.
    d.remake(*stand_);
    session = d.signIn("cloudthree");
    client = d.client(session);
    std::shared_ptr<CloudR1Library> library = d.library(session, scope);
    EXPECT_TRUE(stored(io, *library, item.id));
    // Running the release again has to cope with the record that exists already, and this time it
    // goes on to remove the copy.
    release(io, *client, *library, item, archive);
    EXPECT_FALSE(stored(io, *library, item.id));
    EXPECT_TRUE(recorded(io, *library, item.id));
}

// A stand of its own: one node is killed.
TEST(CloudEndToEndNodesTest, AKilledNodeLeavesTheProofPendingAndTheCopyInPlace) {
    useWordList();
    // Killing a node of the shared stand would break the other tests, so this one starts its own.
    LiveStand stand({"--test-mode", "--cloud-nodes", "2", "--cloud-node-wait", "1"});
    asio::io_context io;
    {
        CloudDevice d(io, stand, stand.state() / "cloud-nodes.json", digestSetting(stand));
        auto words = runToEnd(io, d.device.account->registrationWords("cloudkill", kPassword));
        runToEnd(io, d.device.account->registerAccount("cloudkill", kPassword, words, std::nullopt));
        runToEnd(io, d.device.account->lock());
        const ClassicSession session = d.signIn("cloudkill");
        std::shared_ptr<CloudR1Client> client = d.client(session);
        const std::string scope = runToEnd(io, client->info()).scope;
        const CloudR1Archive archive = archiveOf(scope, 2500, 9, std::nullopt);
        const CloudR1Item item = runToEnd(io, client->upload(archive, CloudR1Kind::permanent));
        std::shared_ptr<CloudR1Library> library = d.library(session, scope);
        runToEnd(io, library->save(archive));
        // The stand writes the process id of each node to a file. std::stol throws if the text
        // holds no number, so a missing file ends the test before any signal is sent.
        const pid_t node = static_cast<pid_t>(std::stol(readText(stand.state() / "cloud-nodes" / "node-a" / "pid")));
        // SIGKILL cannot be caught, so the node gets no chance to answer. The upload was finished
        // before, so the item itself is in place.
        ASSERT_EQ(::kill(node, SIGKILL), 0);
        try {
            release(io, *client, *library, item, archive);
            ADD_FAILURE() << "released";
        } catch (const CloudProofError& e) {
            // A dead node gives the same result as a silent one: pending as offline, not a
            // refusal, so the release can be tried again later.
            EXPECT_EQ(e, CloudProofError::pending(CloudProofWhy::offline));
        }
        EXPECT_TRUE(stored(io, *library, item.id));
        EXPECT_FALSE(recorded(io, *library, item.id));
    }
}

}  // namespace
}  // namespace qel::testing
