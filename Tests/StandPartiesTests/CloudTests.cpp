// The stand's private cloud, spoken to by the cloud request client over a
// raw channel: the registry files of its storage nodes, uploads in parts
// and their resumption, honest accounting, pages, leases, two-host proofs,
// and every fault the test mode scripts on a node or on the stand itself.

#include "PartiesClient.h"

#include "QELPrivateCloud/Requests/CloudR1Client.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::number;
using testing::PartiesClient;
using testing::StandProcess;

// Binary mode keeps the bytes as they are on disk, which the digest check depends on. A file that
// cannot be opened gives an empty string, not an error.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Bytes bytesOfText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The registry the stand wrote, checked against the digest it wrote.
CloudNodeRegistry standRegistry(const StandProcess& stand) {
    // The digest file may end in newlines, which are not part of the digest. The empty check comes
    // first because back() on an empty string is undefined.
    std::string sha = readText(stand.state() / "cloud-nodes.sha256");
    while (!sha.empty() && sha.back() == '\n') sha.pop_back();
    auto registry = CloudNodeRegistry::pinned(bytesOfText(readText(stand.state() / "cloud-nodes.json")), sha);
    if (!registry) throw std::runtime_error("the stand's registry does not check");
    return *registry;
}

// Only the third member moves, with the wall clock in whole seconds; the first two stay 0.
CloudProofClock wallClock() {
    return CloudProofClock{[] { return CloudProofInstant{0, 0, static_cast<std::int64_t>(std::time(nullptr))}; }};
}

// Ignores the length asked for and finishes at once, so a proof that waits again and again, as in
// the endless copying case, costs the test no time.
CloudR1Client::Pause noPause() {
    return [](std::uint64_t) -> asio::awaitable<void> { co_return; };
}

// One signed-in account of the stand with a cloud client over its channel;
// `ops` records every request the client sends.
struct Account {
    std::unique_ptr<PartiesClient> client;
    std::vector<std::string> ops;
    std::vector<std::int64_t> writeOffsets;
    std::unique_ptr<CloudR1Client> cloud;
    asio::io_context& io;

    // The client is built from the parameter and not from `io`, because `io` is declared last and
    // is not yet bound at that point.
    Account(asio::io_context& context, const StandProcess& stand, const std::string& login)
        : client(std::make_unique<PartiesClient>(context, stand)), io(context) {
        client->sessionAs(login);
        auto channel = client->channel();
        CloudR1Client::Send send = [this, channel](ChannelRequest request, std::optional<Bytes> body,
                                                   std::int64_t limit) -> asio::awaitable<Reply> {
            // Noted before the request goes out, so refused or malformed exchanges are counted
            // too. Both notes have to come before the request is moved into the channel. Requests
            // made directly on `client` do not pass here and leave no trace in the lists.
            ops.push_back(request.op());
            if (request.op() == "cloud_write") writeOffsets.push_back(*request.fields().at("offset").integerValue());
            auto asking = channel->request(std::move(request), std::move(body), limit, ChannelPriority::service);
            co_return co_await std::move(asking);
        };
        cloud = std::make_unique<CloudR1Client>(true, true, standRegistry(stand), std::move(send));
    }

    // Drives the io_context until the work is done and returns its result, or lets its exception
    // through. T has to be named by the caller, since it cannot be deduced from a lambda passed as
    // std::function. The callers capture copies, so nothing they hand over dangles while the
    // coroutine is suspended.
    template <class T>
    T run(std::function<asio::awaitable<T>(CloudR1Client&)> work) {
        CloudR1Client& c = *cloud;
        return testing::runToEnd(io, [&c, work]() { return work(c); });
    }
    CloudR1Info info() {
        return run<CloudR1Info>([](CloudR1Client& c) { return c.info(); });
    }
    CloudR1Item upload(const CloudR1Archive& archive) {
        return run<CloudR1Item>([archive](CloudR1Client& c) { return c.upload(archive, CloudR1Kind::permanent); });
    }
    CloudProofEvidence prove(const CloudR1Item& item, const std::string& scope) {
        return run<CloudProofEvidence>(
            [item, scope](CloudR1Client& c) { return c.prove(item, scope, wallClock(), noPause()); });
    }
};

// A sealed-looking archive of `size` bytes for the account's scope, tagged
// with the key tag of a fresh recovery code.
struct Archive {
    std::string recovery;
    CloudR1Archive archive;

    Archive(const std::string& scope, std::size_t size, std::uint8_t seed) {
        const Secret code = CloudR1Archive::newRecoveryCode();
        recovery.assign(code.view().begin(), code.view().end());
        archive.scope = scope;
        archive.id = Hex::encode(WireHash::sha256(Bytes{seed, 1})).substr(0, 32);
        archive.keyTag = CloudR1Archive::tag(recovery, scope);
        archive.bytes.resize(size);
        // i * 31 repeats every 256 bytes, and i / 977 shifts the pattern as it goes on. Without
        // that term the parts at 0 and 65536 would be identical, and a mix-up between them would
        // not show. With seed 1 they begin with 1 and 68.
        for (std::size_t i = 0; i < size; ++i) archive.bytes[i] = static_cast<std::uint8_t>(i * 31 + seed + i / 977);
        // Taken last, over the finished bytes; a change to the bytes after this needs a new
        // digest.
        archive.digest = WireHash::sha256(archive.bytes);
    }
};

// Runs f and returns the exception of type E it throws, so that the caller can compare its code.
// An exception of another type passes through and fails the test.
template <class E, class F>
E thrown(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "nothing of the expected type thrown";
    // There may be no E to return, so this ends the test body after the failure is recorded. It
    // stands outside the try block and is not caught above, even for a matching E.
    throw std::logic_error("not thrown");
}

// One stand serves the whole suite, while gtest builds a new fixture, and so a new io_context, for
// each test. The tests sign in under logins of their own, which keeps key tags, objects and used
// bytes apart.
class CloudStandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        stand_ = new StandProcess({"--test-mode", "--cloud-nodes", "2", "--cloud-node-wait", "1", "--cloud-quota",
                                   "20000000", "--cloud-proofs", "1000"});
    }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    void TearDown() override {
        // Faults are the stand's, not the test's: clear them for the next one.
        {
            PartiesClient cleaner(io, *stand_);
            // Without a node the request clears the fault of the stand itself; the faults of the
            // two nodes are cleared by name after it.
            cleaner.ask("test_cloud_fault", {{"fault", CanonicalValue("none")}});
            for (const char* node : {"node-a", "node-b"})
                cleaner.ask("test_cloud_fault", {{"fault", CanonicalValue("none")}, {"node", CanonicalValue(node)}});
        }
        // The block above has closed the cleaner by now, so its remaining handlers can run while
        // the context still exists.
        testing::settle(io);
    }

    static inline StandProcess* stand_ = nullptr;
    asio::io_context io;
};

TEST_F(CloudStandTest, RegistryFilesNameTwoNodesInTwoPlacements) {
    const CloudNodeRegistry registry = standRegistry(*stand_);
    ASSERT_EQ(registry.nodes.size(), 2u);
    EXPECT_EQ(registry.nodes[0].node, "node-a");
    EXPECT_NE(registry.nodes[0].placement, registry.nodes[1].placement);
    const auto perms = std::filesystem::status(stand_->state() / "cloud-nodes" / "node-a" / "node.key").permissions();
    // The mask leaves out the set-id and sticky bits, so this compares the nine access bits alone:
    // read and write for the owner, nothing for anyone else.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // One changed byte and the digest no longer checks.
    Bytes document = bytesOfText(readText(stand_->state() / "cloud-nodes.json"));
    std::string sha = readText(stand_->state() / "cloud-nodes.sha256").substr(0, 64);
    // Flips one bit in the middle of the document. The digest is cut to its 64 hex digits, so the
    // changed byte and not a trailing newline is what makes the check fail.
    document[document.size() / 2] ^= 0x01;
    EXPECT_FALSE(CloudNodeRegistry::pinned(document, sha));
}

TEST_F(CloudStandTest, UploadsListsDownloadsAndProves) {
    Account account(io, *stand_, "cloudfull");
    const CloudR1Info before = account.info();
    EXPECT_FALSE(before.keyTag);
    // Forgets the cloud_info just asked for, so that the list below holds the requests of the
    // upload alone.
    account.ops.clear();
    const Archive a(before.scope, 150000, 1);
    const CloudR1Item item = account.upload(a.archive);
    // The upload asks cloud_info itself, and binds because the account has no key tag yet. 150,000
    // bytes make three parts: two of 65,536 and a last one of 18,928.
    EXPECT_EQ(account.ops, (std::vector<std::string>{"cloud_info", "cloud_bind", "cloud_begin", "cloud_write",
                                                     "cloud_write", "cloud_write", "cloud_commit"}));
    EXPECT_EQ(account.writeOffsets, (std::vector<std::int64_t>{0, 65536, 131072}));
    EXPECT_EQ(item.size, 150000);
    EXPECT_EQ(item.revision, 1);

    const CloudR1Info after = account.info();
    EXPECT_EQ(after.keyTag, a.archive.keyTag);
    EXPECT_EQ(after.free, 20000000 - 150000);

    const auto page = account.run<CloudR1Replies::Page>(
        [scope = before.scope](CloudR1Client& c) { return c.list(scope, std::nullopt); });
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0], item);
    EXPECT_FALSE(page.next);

    // The recovery code goes in here because the item does not carry it.
    const CloudR1Archive back = account.run<CloudR1Archive>(
        [item, scope = before.scope, code = a.recovery](CloudR1Client& c) { return c.download(item, scope, code); });
    EXPECT_EQ(back.bytes, a.archive.bytes);
    EXPECT_EQ(back.keyTag, a.archive.keyTag);

    const CloudProofEvidence evidence = account.prove(item, before.scope);
    EXPECT_EQ(evidence.receipts.passed, (std::vector<std::string>{"node-a", "node-b"}));
    EXPECT_TRUE(evidence.receipts.skipped.empty());

    // Uploading it again finds it ready.
    account.ops.clear();
    EXPECT_EQ(account.upload(a.archive), item);
    // No bind this time, since the scope already has this tag, and no write or commit either: the
    // reply to cloud_begin is enough for the client to return the item.
    EXPECT_EQ(account.ops, (std::vector<std::string>{"cloud_info", "cloud_begin"}));
}

TEST_F(CloudStandTest, PagesOfEight) {
    Account account(io, *stand_, "cloudpages");
    const std::string scope = account.info().scope;
    std::set<std::string> uploaded;
    for (std::uint8_t k = 0; k < 10; ++k) {
        const Archive a(scope, 100, static_cast<std::uint8_t>(40 + k));
        // One code for the scope: every archive carries the first one's tag.
        CloudR1Archive archive = a.archive;
        // Each Archive has a tag from its own code, and the cloud client refuses a second tag for
        // a bound scope. From the second round on, the bound tag is read back and put in its
        // place.
        if (k > 0) archive.keyTag = *account.info().keyTag;
        uploaded.insert(account.upload(archive).id);
    }
    std::set<std::string> listed;
    // An empty cursor asks for the first page, and a page without a next one ends the loop.
    std::optional<std::string> cursor;
    std::vector<std::size_t> sizes;
    do {
        const auto page = account.run<CloudR1Replies::Page>(
            [scope, cursor](CloudR1Client& c) { return c.list(scope, cursor); });
        sizes.push_back(page.items.size());
        for (const CloudR1Item& item : page.items) listed.insert(item.id);
        cursor = page.next;
    } while (cursor);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{8, 2}));
    // The page sizes add up to 10 and the set holds ten ids, so no item came twice and none was
    // left out.
    EXPECT_EQ(listed, uploaded);
}

TEST_F(CloudStandTest, UploadResumesWhereTheCloudStopped) {
    Account account(io, *stand_, "cloudresume");
    const std::string scope = account.info().scope;
    const Archive a(scope, 150000, 2);
    const std::string sha = Hex::encode(a.archive.digest);
    // These steps go through the plain client up to the first part and then stop, as an upload cut
    // off midway would. They are not in `writeOffsets`, which later shows just what the cloud
    // client sent.
    account.client->ask("cloud_bind", {{"key_tag", CanonicalValue(a.archive.keyTag)}});
    account.client->ask("cloud_begin", {{"id", CanonicalValue(a.archive.id)},
                                        {"size", CanonicalValue(150000)},
                                        {"sha256", CanonicalValue(sha)},
                                        {"key_tag", CanonicalValue(a.archive.keyTag)},
                                        {"kind", CanonicalValue("permanent")}});
    const Bytes first(a.archive.bytes.begin(), a.archive.bytes.begin() + 65536);
    const std::string firstSha = Hex::encode(WireHash::sha256(first));
    // A part at another offset, or whose digest is not its own, is refused.
    EXPECT_EQ(account.client->refusal("cloud_write", {{"id", CanonicalValue(a.archive.id)},
                                                      {"offset", CanonicalValue(1)},
                                                      {"part_sha256", CanonicalValue(firstSha)}},
                                      first),
              "offset");
    EXPECT_EQ(account.client->refusal("cloud_write", {{"id", CanonicalValue(a.archive.id)},
                                                      {"offset", CanonicalValue(0)},
                                                      {"part_sha256", CanonicalValue(sha)}},
                                      first),
              "integrity");
    // Offset 0 is still the one expected, so the two refused writes did not move the upload
    // forward.
    account.client->ask("cloud_write", {{"id", CanonicalValue(a.archive.id)},
                                        {"offset", CanonicalValue(0)},
                                        {"part_sha256", CanonicalValue(firstSha)}},
                        first);
    // Reserved until committed, used after.
    const Reply reserved = account.client->ask("cloud_info");
    // The whole declared size is reserved from the start, not the 65,536 bytes received so far.
    EXPECT_EQ(number(reserved.fields, "reserved_bytes"), 150000);
    EXPECT_EQ(number(reserved.fields, "used_bytes"), 0);

    account.upload(a.archive);
    // The client goes on from the offset the cloud has reached and does not send the first part
    // again.
    EXPECT_EQ(account.writeOffsets, (std::vector<std::int64_t>{65536, 131072}));
    const Reply used = account.client->ask("cloud_info");
    EXPECT_EQ(number(used.fields, "reserved_bytes"), 0);
    EXPECT_EQ(number(used.fields, "used_bytes"), 150000);

    // Another code for the bound scope is refused before any begin.
    Archive other(scope, 10, 3);
    account.ops.clear();
    EXPECT_EQ(thrown<CloudR1Error>([&] { account.upload(other.archive); }).code(), CloudR1Error::Code::wrongCode);
    EXPECT_EQ(account.ops, (std::vector<std::string>{"cloud_info"}));
}

TEST_F(CloudStandTest, EachFaultOfANodeOrOfTheStandRefusesTheProof) {
    // A case without a node sets its fault on the stand itself, one with a node on that node
    // alone.
    struct Case {
        const char* name;
        std::optional<std::string> node;
        std::string fault;
        CloudProofError expected;
    };
    using R = CloudReceiptRefusal::Code;
    // Eight cases end in a refused receipt and two in a refused answer. A silent or still copying
    // node leaves the proof pending instead, with the reason.
    const Case cases[] = {
        {"otherDigest", "node-b", "digest", CloudProofError::receipts(R::object)},
        {"otherNonce", "node-b", "nonce", CloudProofError::receipts(R::nonce)},
        {"brokenSignature", "node-a", "signature", CloudProofError::receipts(R::signature)},
        {"validityOver300", "node-b", "validity", CloudProofError::receipts(R::times)},
        {"shortHold", "node-b", "hold", CloudProofError::receipts(R::times)},
        {"keyOutsideTheRegistry", "node-b", "key", CloudProofError::receipts(R::key)},
        {"silentNode", "node-b", "silence", CloudProofError::pending(CloudProofWhy::offline)},
        {"endlessCopying", "node-a", "copying", CloudProofError::pending(CloudProofWhy::copying)},
        {"twoReceiptsOfOneNode", std::nullopt, "same_node", CloudProofError::receipts(R::sameNode)},
        {"onePlacementOnly", std::nullopt, "one_placement", CloudProofError::receipts(R::placements)},
        {"replyNamesAnotherItem", std::nullopt, "other_item", CloudProofError(CloudProofError::Code::answer)},
        {"itemOfTwoHostDurability", std::nullopt, "two_hosts_item", CloudProofError(CloudProofError::Code::answer)},
    };
    Account account(io, *stand_, "cloudlies");
    const std::string scope = account.info().scope;
    const CloudR1Item item = account.upload(Archive(scope, 5000, 4).archive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanonicalValue::Object fault{{"fault", CanonicalValue(c.fault)}};
        if (c.node) fault["node"] = CanonicalValue(*c.node);
        account.client->ask("test_cloud_fault", fault);
        // The count of 13 below is for this proof alone, so the requests of earlier cases have to
        // go first.
        account.ops.clear();
        EXPECT_EQ(thrown<CloudProofError>([&] { account.prove(item, scope); }), c.expected);
        if (c.fault == "copying") {
            EXPECT_EQ(account.ops.size(), 13u);  // twelve waits, then the proof gives up
        }
        if (c.node) fault["fault"] = CanonicalValue("none");
        // A fault is cleared where it was set, so the request names the same node or none.
        account.client->ask("test_cloud_fault", c.node ? fault : CanonicalValue::Object{{"fault", CanonicalValue("none")}});
        // The same item proves again once the fault is gone. This shows that the failed proof did
        // no lasting harm, and that the next case starts from a working stand.
        EXPECT_NO_THROW(account.prove(item, scope));
    }
}

TEST_F(CloudStandTest, AMalformedReplyOfEachRequestIsRefused) {
    // `act` is an operation that sends `op` at some point. All cases share one signature, and each
    // lambda uses the arguments it needs.
    struct Case {
        const char* op;
        std::function<void(Account&, const std::string& scope, const Archive&, const CloudR1Item&)> act;
    };
    // One upload to a fresh account sends bind, begin, write and commit, so it serves all four
    // cases; the fault decides which reply is spoiled.
    auto upload = [](Account& a, const std::string&, const Archive& archive, const CloudR1Item&) {
        a.upload(archive.archive);
    };
    auto download = [](Account& a, const std::string& scope, const Archive& archive, const CloudR1Item& item) {
        a.run<CloudR1Archive>([item, scope, code = archive.recovery](CloudR1Client& c) { return c.download(item, scope, code); });
    };
    const Case cases[] = {
        {"cloud_info", [](Account& a, const std::string&, const Archive&, const CloudR1Item&) { a.info(); }},
        {"cloud_list",
         [](Account& a, const std::string& scope, const Archive&, const CloudR1Item&) {
             a.run<CloudR1Replies::Page>([scope](CloudR1Client& c) { return c.list(scope, std::nullopt); });
         }},
        {"cloud_bind", upload},
        {"cloud_begin", upload},
        {"cloud_write", upload},
        {"cloud_commit", upload},
        {"cloud_open", download},
        {"cloud_read", download},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // A fresh account: its scope has no key tag and no objects yet.
        Account account(io, *stand_, "cloudbroken" + std::to_string(k++));
        const std::string scope = account.info().scope;
        const Archive archive(scope, 3000, static_cast<std::uint8_t>(60 + k));
        CloudR1Item item;
        // A download needs a stored item, and it has to be uploaded before the fault is set. For
        // the other ops the item stays empty and goes unused.
        if (std::string(c.op) == "cloud_open" || std::string(c.op) == "cloud_read") item = account.upload(archive.archive);
        account.client->ask("test_cloud_fault", {{"fault", CanonicalValue("malformed")}, {"op", CanonicalValue(c.op)}});
        EXPECT_EQ(thrown<CloudR1Error>([&] { c.act(account, scope, archive, item); }).code(),
                  CloudR1Error::Code::invalidReply);
        // The next round begins with cloud_info on a new account, which needs a stand without the
        // fault.
        account.client->ask("test_cloud_fault", {{"fault", CanonicalValue("none")}});
    }

    // The proof stands apart from the table because it fails with CloudProofError, not
    // CloudR1Error. Its fault is left for TearDown to clear.
    Account account(io, *stand_, "cloudbrokenproof");
    const std::string scope = account.info().scope;
    const CloudR1Item item = account.upload(Archive(scope, 3000, 90).archive);
    account.client->ask("test_cloud_fault", {{"fault", CanonicalValue("malformed")}, {"op", CanonicalValue("cloud_proof")}});
    EXPECT_EQ(thrown<CloudProofError>([&] { account.prove(item, scope); }).code(), CloudProofError::Code::answer);
}

// A stand of its own: one of its nodes gets killed.
TEST(CloudStandNodesTest, AKilledNodeLeavesTheProofPendingOffline) {
    StandProcess stand({"--test-mode", "--cloud-nodes", "2", "--cloud-node-wait", "1"});
    asio::io_context io;
    {
        // The inner block closes the account before settle runs, so the handlers of its client
        // finish while the context is still there.
        Account account(io, stand, "cloudkill");
        const std::string scope = account.info().scope;
        const CloudR1Item item = account.upload(Archive(scope, 2000, 7).archive);
        // A proof that works first ties the later failure to the killed node.
        EXPECT_NO_THROW(account.prove(item, scope));
        const pid_t node = static_cast<pid_t>(std::stol(readText(stand.state() / "cloud-nodes" / "node-b" / "pid")));
        // SIGKILL cannot be caught, so the node has no chance to answer or to sign off. The proof
        // ends as it does with a silent node: pending, not refused.
        ASSERT_EQ(::kill(node, SIGKILL), 0);
        EXPECT_EQ(thrown<CloudProofError>([&] { account.prove(item, scope); }),
                  CloudProofError::pending(CloudProofWhy::offline));
    }
    testing::settle(io);
}

}  // namespace
}  // namespace qel
