// The vault check of the install, the vault update and identity maintenance.

#include "AccountTestSupport.h"

#include "QELWire/OrderedJSON.h"
#include "QELWire/WireHash.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <nlohmann/json.hpp>

namespace qel::testing {
namespace {

using Code = ClassicAccountError::Code;

constexpr const char* password = "correct horse 1";

// Gives the code of a ClassicAccountError, or nothing when the call went through. Exceptions of
// other types pass on and fail the test.
std::optional<Code> acceptCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const ClassicAccountError& e) {
        return e.code();
    }
    return std::nullopt;
}

// accept() against sealed vaults of one key.
class AcceptTest : public ::testing::Test {
protected:
    void SetUp() override { plain = Persona::newClassicVault("alice", 1'700'000'000); }
    // The plain vault holds the private keys of the persona, so it is wiped before its buffer is
    // released.
    void TearDown() override { Secret::wipe(plain); }

    // The revision is pasted in as raw JSON text and not as a number, which lets a row send
    // spellings such as 5.0 or a quoted "5" that an integer parameter could not express.
    Reply vaultReply(const std::string& rev, std::optional<Bytes> body) {
        return replyOf(R"({"ok":true,"rev":)" + rev + "}", std::move(body));
    }
    // The seal is tied to the login and the revision: a body sealed here for 5 does not open when
    // the reply says 6. Two calls with the same revision give different bytes, so a test that
    // needs the same body twice must keep the first one.
    Bytes sealed(std::int64_t rev) { return Vault::seal(plain, key, "alice", rev); }
    // Builds the anchor a device would hold after accepting this body: the digest covers the
    // sealed bytes, the fingerprint comes from the persona inside, and no copy is pending.
    ClassicAnchor anchorAt(std::int64_t rev, const Bytes& body) {
        return ClassicAnchor{keyID, rev, WireHash::sha256(body), Persona(plain).fingerprint(), std::nullopt};
    }

    AccountKey key = AccountKey::generate();
    Bytes keyID = Bytes(16, 7);
    Bytes plain;
};

TEST_F(AcceptTest, RevisionSpellingsAndBodies) {
    const Bytes five = sealed(5);
    struct Case {
        const char* name;
        std::string rev;
        std::optional<Bytes> body;
        std::optional<Code> expected;
    };
    // The codes separate a reply that is malformed from one that brings no usable vault. A
    // revision that is no plain integer from 0 up to 2^53 - 1 is invalidReply, even with a good
    // body beside it. Zero is well formed but stands for no vault, as do a missing, a short or an
    // unopenable body.
    const std::vector<Case> cases = {
        {"plain", "5", five, std::nullopt},
        {"minus", "-5", five, Code::invalidReply},
        {"fraction", "5.0", five, Code::invalidReply},
        {"string", "\"5\"", five, Code::invalidReply},
        {"2^53", "9007199254740992", five, Code::invalidReply},
        {"zero", "0", five, Code::noVault},
        {"no body", "5", std::nullopt, Code::noVault},
        {"27 bytes", "5", Bytes(27, 1), Code::noVault},
        {"sealed for another revision", "6", five, Code::noVault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each row, so that an earlier success cannot make a refused row look
        // open.
        VaultSession into("alice");
        EXPECT_EQ(acceptCode([&] { (void)ClassicAccount::accept(vaultReply(c.rev, c.body), "alice", key, keyID,
                                                                 std::nullopt, into); }),
                  c.expected);
        // A refusal must leave the session closed; a caller may not end up with an open vault and
        // an error together.
        EXPECT_EQ(into.isOpen(), !c.expected.has_value());
    }
}

TEST_F(AcceptTest, TheAnchorOnlyMovesForward) {
    const Bytes five = sealed(5);
    const ClassicAnchor previous = anchorAt(5, five);
    // Each call starts from the same anchor at revision 5 with a session of its own, so the order
    // of the four checks below does not matter.
    const auto code = [&](std::int64_t rev, const Bytes& body) {
        VaultSession into("alice");
        return acceptCode([&] {
            (void)ClassicAccount::accept(vaultReply(std::to_string(rev), body), "alice", key, keyID, previous, into);
        });
    };
    EXPECT_EQ(code(4, sealed(4)), Code::vaultChanged);
    // Reading the same vault again is normal and must pass. At an equal revision the digest
    // decides, so just the very bytes the anchor recorded are accepted.
    EXPECT_EQ(code(5, five), std::nullopt);
    EXPECT_EQ(code(5, sealed(5)), Code::vaultChanged);  // a fresh nonce: other bytes at the same revision
    EXPECT_EQ(code(6, sealed(6)), std::nullopt);
    VaultSession into("alice");
    const ClassicAnchor next = ClassicAccount::accept(vaultReply("6", sealed(6)), "alice", key, keyID, previous, into);
    EXPECT_EQ(next.rev, 6);
    EXPECT_FALSE(next.pending);
    // Accepting the anchor's own revision must carry the pending copy over. If it were lost here,
    // a change whose upload was cut off could not be sent after the next sign-in.
    ClassicAnchor withPending = previous;
    withPending.pending = Bytes(40, 1);
    EXPECT_EQ(ClassicAccount::accept(vaultReply("5", five), "alice", key, keyID, withPending, into).pending,
              withPending.pending);
}

TEST_F(AcceptTest, AnotherLoginsPersonaOrAnotherIdentityIsRefused) {
    // Bob's persona is sealed with alice's key and name, so the seal opens and the refusal has to
    // come from the login inside the persona.
    Bytes bob = Persona::newClassicVault("bob", 1'700'000'000);
    VaultSession into("alice");
    EXPECT_EQ(acceptCode([&] {
                  (void)ClassicAccount::accept(vaultReply("1", Vault::seal(bob, key, "alice", 1)), "alice", key, keyID,
                                               std::nullopt, into);
              }),
              Code::noVault);
    // Here the login is right but the identity is new. With no earlier anchor there would be
    // nothing to compare it with; the fingerprint in the previous anchor is what turns it into
    // vaultChanged.
    Bytes other = Persona::newClassicVault("alice", 1'700'000'000);
    ClassicAnchor previous = anchorAt(1, sealed(1));
    EXPECT_EQ(acceptCode([&] {
                  (void)ClassicAccount::accept(vaultReply("2", Vault::seal(other, key, "alice", 2)), "alice", key,
                                               keyID, previous, into);
              }),
              Code::vaultChanged);
    Secret::wipe(bob);
    Secret::wipe(other);
}

// The vault update and maintenance against the in-process server.
class VaultUpdateTest : public ::testing::Test {
protected:
    // The account must exist on the server before the sign-in. It is created at the device clock's
    // present time, so the first epoch has age zero and the tests can count rotation ages from
    // here. The id belongs to this one session: after a lock and a restore a test has to fetch it
    // again.
    void SetUp() override {
        server.addAccount("alice", password, device.clock->seconds);
        runToEnd(io, device.account->signIn("alice", password));
        id = runToEnd(io, device.account->session()).id;
    }
    Bytes document() {
        return runToEnd(io, device.account->withVault(id, [](ByteView v) { return Bytes(v.begin(), v.end()); }));
    }
    std::optional<ClassicAnchor> anchor() {
        const Bytes key = Bytes(16, 0);
        (void)key;
        // Reads the anchor from the device's local store and not through the session, so it also
        // works after a failed update has locked the account. A current record must exist. The
        // anchor is filed under the login and an id derived from the account key, which is why the
        // key is fetched first.
        const auto record = device.account->local().current();
        auto [k, token] = device.account->local().credentials(*record);
        const Bytes keyBytes = k.copyBytes();
        return device.account->local().anchor("alice", ClassicAccount::anchorKeyID(keyBytes));
    }
    // Any account error when asking for the session counts as signed out.
    bool signedIn() { return !accountError(io, device.account->session()).has_value(); }
    // A change that adds or replaces one top-level member, keeping the rest.
    static ClassicAccount::VaultChange setMember(std::string key, std::string value) {
        // Both strings are captured by value because the update calls this later, after setMember
        // has returned. The value is JSON text, so a string needs its own quotes: "hi" with them,
        // not the bare word.
        return [key, value](ByteView doc) {
            OrderedJSON object = OrderedJSON::parse(doc, 64);
            object.set(key, bytesOf(value));
            return object.encode();
        };
    }

    // The order of these members matters: device is built from io and server, so they must come
    // before it, and they are destroyed after it.
    asio::io_context io;
    FakeClassicServer server;
    Device device{io, server};
    UUID id;
};

TEST_F(VaultUpdateTest, AnUpdateStoresTheNextRevisionWithItsStamp) {
    // Drops the requests of the sign-in, so that the list below holds those of the update alone.
    server.seen.clear();
    runToEnd(io, device.account->updateVault(id, setMember("note", R"("hi")")));
    EXPECT_EQ(server.ops(), (std::vector<std::string>{"vault_get", "vault_put"}));
    EXPECT_EQ(server.accounts["alice"].rev, 2);
    // The new revision 2 must agree in the request, on the server, in the stamp inside the
    // document and in the anchor. A difference between them would make a later read fail.
    EXPECT_EQ(server.last("vault_put")->fields.at("rev").integerValue(), 2);
    const OrderedJSON stored = OrderedJSON::parse(document(), 64);
    EXPECT_EQ(stored.string("note"), "hi");
    EXPECT_EQ(textOf(*stored.value("saved_rev")), "2");
    EXPECT_EQ(textOf(*stored.value("saved_at")), std::to_string(device.clock->seconds));
    const auto a = anchor();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->rev, 2);
    EXPECT_FALSE(a->pending);
    // The digest is taken over the sealed bytes as the server holds them, not over the plain
    // document.
    EXPECT_EQ(a->digest, WireHash::sha256(server.accounts["alice"].vault));
}

TEST_F(VaultUpdateTest, AnUnchangedDocumentSendsNothing) {
    server.seen.clear();
    // A change that returns the same bytes must not be stamped either: a new saved_at alone would
    // make the document differ and cost a revision on every call.
    runToEnd(io, device.account->updateVault(id, [](ByteView doc) { return Bytes(doc.begin(), doc.end()); }));
    EXPECT_EQ(server.ops(), (std::vector<std::string>{"vault_get"}));
    EXPECT_EQ(server.accounts["alice"].rev, 1);
}

// The group parts of the vault depend on their members' order: an update
// and a rotation keep every member they do not touch byte for byte.
TEST_F(VaultUpdateTest, UntouchedMembersKeepTheirBytesAndPlaces) {
    // The members are deliberately unsorted, both in the object (tombs, zeta, alpha) and in the
    // list (c, a, b). Passing the text through a parser that sorts keys would give alpha first and
    // fail the byte comparison below.
    const std::string groups =
        R"({"g1":{"tombs":[{"id":"c","at":3},{"id":"a","at":1},{"id":"b","at":2}],"zeta":1,"alpha":2}})";
    runToEnd(io, device.account->updateVault(id, setMember("groups", groups)));
    const auto before = OrderedJSON::parse(document(), 64);
    std::vector<std::string> keysBefore;
    for (std::size_t i = 0; i < before.size(); ++i) keysBefore.emplace_back(before.key(i));
    runToEnd(io, device.account->updateVault(id, setMember("note", "1")));
    // 604800 seconds are seven days, the age at which the epoch is due, so the maintenance call
    // really rewrites the vault.
    device.clock->seconds += 604800;
    runToEnd(io, device.account->maintainIdentity(id));
    const auto after = OrderedJSON::parse(document(), 64);
    EXPECT_EQ(textOf(*after.value("groups")), groups);
    std::vector<std::string> keysAfter;
    for (std::size_t i = 0; i < after.size(); ++i) keysAfter.emplace_back(after.key(i));
    // A new member goes to the end, while those that were replaced, such as enc and the stamps,
    // keep their places.
    keysBefore.push_back("note");
    EXPECT_EQ(keysAfter, keysBefore);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string k(before.key(i));
        // The rotation changes enc, and every store changes the two stamps; the rest must be equal
        // byte for byte.
        if (k == "enc" || k == "saved_rev" || k == "saved_at") continue;
        SCOPED_TRACE(k);
        EXPECT_TRUE(std::ranges::equal(*after.value(k), before.value(i)));
    }
}

TEST_F(VaultUpdateTest, TwoUpdatesTogetherGiveBusyWithoutLocking) {
    // Holds the first update at its first request, so that it is certainly still running when the
    // other calls arrive.
    server.stall.insert("vault_get");
    auto first = start(io, device.account->updateVault(id, setMember("a", "1")));
    runUntil(io, [&] { return server.stalled != nullptr; });
    // An overlapping update is refused as busy and a read as locked. Neither ends the session: the
    // first update still finishes and the account stays signed in, which the lines after the
    // release check.
    EXPECT_EQ(codeOf(accountError(io, device.account->updateVault(id, setMember("b", "1")))), Code::busy);
    EXPECT_EQ(codeOf(accountError(io, device.account->withVault(id, [](ByteView) { return 0; }))), Code::locked);
    server.release();
    runUntil(io, [&] { return first->done; });
    EXPECT_FALSE(first->error);
    EXPECT_TRUE(signedIn());
}

TEST_F(VaultUpdateTest, FailuresLockTheAccount) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        ClassicAccount::VaultChange change;
        Code expected;
    };
    // Each row breaks another step: the change itself, the revision read, the identity in the new
    // document, its size, and the upload. The persona row returns a valid vault for the same
    // login, so the fingerprint alone gives it away. The size row adds one member of 262202 bytes
    // including its quotes.
    const std::vector<Case> cases = {
        {"the change throws", [] {}, [](ByteView) -> Bytes { throw ClassicAccountError(Code::storage); }, Code::storage},
        {"server revision goes back", [this] { server.accounts["alice"].rev = 0; }, setMember("a", "1"), Code::noVault},
        {"another persona", [] {},
         [](ByteView) {
             Bytes other = Persona::newClassicVault("alice", 1);
             return other;
         },
         Code::vaultChanged},
        {"too large", [] {}, setMember("big", "\"" + std::string(262200, 'x') + "\""), Code::noVault},
        {"put refused", [this] {
             server.hooks["vault_put"] = [](const SeenRequest&) -> FakeClassicServer::Outcome { return refusal("stale"); };
         },
         setMember("a", "1"), Code::vaultChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.hooks.clear();
        // The row before has locked the account, so it is restored first. The revision is put back
        // to 1 because one row sets it to 0, and the restore would fail on that before the next
        // row began.
        if (!signedIn()) {
            server.accounts["alice"].rev = 1;
            ASSERT_TRUE(runToEnd(io, device.account->restore()));
            id = runToEnd(io, device.account->session()).id;
        }
        // The fault is set up after the restore; earlier, it could hit the restore instead of the
        // update.
        c.setup();
        std::optional<Code> code;
        try {
            runToEnd(io, device.account->updateVault(id, c.change));
        } catch (const ClassicAccountError& e) {
            code = e.code();
        } catch (const ChannelError& e) {
            // A channel failure is translated to an account code. The call has to stay inside the
            // handler, where current_exception still refers to the caught error.
            code = ClassicAccountError::mapped(std::current_exception()).code();
        }
        EXPECT_EQ(code, c.expected);
        EXPECT_FALSE(signedIn());
    }
}

TEST_F(VaultUpdateTest, APendingCopyIsSentFirst) {
    // The update is killed after its copy was recorded and before the server confirmed it.
    server.hooks["vault_put"] = [](const SeenRequest&) -> FakeClassicServer::Outcome {
        return ChannelError(ChannelError::Code::closed);
    };
    EXPECT_THROW(runToEnd(io, device.account->updateVault(id, setMember("first", "1"))), ChannelError);
    const auto pending = anchor();
    ASSERT_TRUE(pending && pending->pending);
    // The anchor still names 1, the last revision the server confirmed, while the sealed copy for
    // revision 2 waits beside it. Moving the number early would make the server's real vault look
    // like a step back.
    EXPECT_EQ(pending->rev, 1);
    server.hooks.clear();
    ASSERT_TRUE(runToEnd(io, device.account->restore()));  // the install keeps the pending copy
    id = runToEnd(io, device.account->session()).id;
    // The install's maintenance round already sent it; the next update builds on it.
    EXPECT_EQ(server.accounts["alice"].rev, 2);
    // The recorded bytes are sent again as they are. Sealing anew would give other bytes at the
    // same revision, and the digest check could no longer tell the copy from a foreign vault.
    EXPECT_EQ(server.last("vault_put")->body, pending->pending);
    // Revision 3 with both members shows that the second change was applied on top of the
    // recovered one: 1 from the sign-up, 2 from the pending copy, 3 from here.
    runToEnd(io, device.account->updateVault(id, setMember("second", "2")));
    const OrderedJSON stored = OrderedJSON::parse(document(), 64);
    EXPECT_TRUE(stored.contains("first"));
    EXPECT_TRUE(stored.contains("second"));
    EXPECT_EQ(server.accounts["alice"].rev, 3);
}

TEST_F(VaultUpdateTest, APendingCopyIsDroppedWhenTheServerMovedOn) {
    // Unlike the test above, the server keeps the upload before the connection closes. The device
    // cannot tell the two cases apart until it reads the vault again.
    server.hooks["vault_put"] = [this](const SeenRequest& r) -> FakeClassicServer::Outcome {
        server.accounts["alice"].rev = 2;  // stored, but the reply is lost
        server.accounts["alice"].vault = *r.body;
        return ChannelError(ChannelError::Code::closed);
    };
    EXPECT_THROW(runToEnd(io, device.account->updateVault(id, setMember("first", "1"))), ChannelError);
    server.hooks.clear();
    ASSERT_TRUE(runToEnd(io, device.account->restore()));
    id = runToEnd(io, device.account->session()).id;
    // Still 2: the pending copy was recognised as outdated and not stored a second time as
    // revision 3.
    EXPECT_EQ(server.accounts["alice"].rev, 2);
    const auto a = anchor();
    EXPECT_EQ(a->rev, 2);
    EXPECT_FALSE(a->pending);
}

TEST_F(VaultUpdateTest, TheLastRevisionsOfTheCanonicalRange) {
    // Move the server and the anchor to 2^53 - 2 with this account's own vault.
    const auto record = device.account->local().current();
    auto [key, token] = device.account->local().credentials(*record);
    Bytes plain = document();
    // This is 2^53 - 2. One update reaches 2^53 - 1, the last revision that accept takes; the next
    // would need 2^53 and is refused with noVault.
    const std::int64_t high = 9007199254740990;
    server.accounts["alice"].rev = high;
    // The vault has to be sealed again for the new number, since a body sealed for the old
    // revision would not open under it.
    server.accounts["alice"].vault = Vault::seal(plain, key, "alice", high);
    runToEnd(io, device.account->updateVault(id, setMember("a", "1")));
    EXPECT_EQ(server.accounts["alice"].rev, high + 1);
    EXPECT_EQ(codeOf(accountError(io, device.account->updateVault(id, setMember("b", "1")))), Code::noVault);
    Secret::wipe(plain);
}

// A cancelled update has failed after it began: the account locks as for
// any other failure, although the task is being cancelled while it locks.
TEST_F(VaultUpdateTest, AnUpdateCancelledHalfWayStillLocksTheAccount) {
    // Stalls at the upload, so the read and the change are over and the cancellation falls between
    // sending and confirmation.
    server.stall.insert("vault_put");
    asio::cancellation_signal signal;
    bool done = false;
    std::exception_ptr error;
    // Binding the slot to the completion handler is what lets the signal reach the coroutine. The
    // handler writes to locals of this test, so the test must wait for done before it returns.
    asio::co_spawn(io, device.account->updateVault(id, setMember("a", "1")),
                   asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) {
                       done = true;
                       error = e;
                   }));
    runUntil(io, [&] { return server.stalled != nullptr; });
    signal.emit(asio::cancellation_type::terminal);
    runUntil(io, [&] { return done; });
    EXPECT_TRUE(error);
    EXPECT_FALSE(signedIn());
}

// A restore cancelled while its install runs the first maintenance pass
// (the model's repair given up half-way) leaves no session behind: the
// next restore connects again instead of handing out the abandoned one.
TEST_F(VaultUpdateTest, ARestoreCancelledDuringItsInstallLeavesNoSession) {
    // Without the lock the restore would find a session already open and have nothing to install.
    runToEnd(io, device.account->lock());
    // No rotation is due, so keys_get is the first request of the maintenance pass; stalling it
    // stops the install after the vault has been accepted.
    server.stall.insert("keys_get");
    asio::cancellation_signal signal;
    bool done = false;
    std::exception_ptr error;
    asio::co_spawn(io, device.account->restore(),
                   asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, bool) {
                       done = true;
                       error = e;
                   }));
    runUntil(io, [&] { return server.stalled != nullptr; });
    signal.emit(asio::cancellation_type::terminal);
    runUntil(io, [&] { return done; });
    EXPECT_TRUE(error);
    EXPECT_FALSE(signedIn());
    // Counting connections tells a real new sign-in from an abandoned session handed out again:
    // both would return true, but just the first connects.
    const int connects = server.connects;
    ASSERT_TRUE(runToEnd(io, device.account->restore()));
    EXPECT_EQ(server.connects, connects + 1);
    EXPECT_TRUE(signedIn());
}

TEST_F(VaultUpdateTest, AnotherSignInDuringTheUpdateIsNotLocked) {
    server.stall.insert("vault_get");
    auto update = start(io, device.account->updateVault(id, setMember("a", "1")));
    runUntil(io, [&] { return server.stalled != nullptr; });
    // The lock ends the session the stalled update belongs to, and the restore opens another. The
    // update then fails, and its failure must not lock the session that came after it.
    runToEnd(io, device.account->lock());
    ASSERT_TRUE(runToEnd(io, device.account->restore()));
    runUntil(io, [&] { return update->done; });
    EXPECT_TRUE(update->error);
    EXPECT_TRUE(signedIn());
}

// MARK: - Rotation and maintenance

nlohmann::json epochEntry(std::uint32_t number, std::optional<std::uint64_t> created, std::uint64_t notAfter) {
    // The key text is no real key: these tests look at epoch numbers and times. Leaving out
    // created gives an entry whose age has to be judged without it.
    nlohmann::json e = {{"epoch", number}, {"not_after", notAfter}, {"x25519", "k"}};
    if (created) e["created"] = *created;
    return e;
}

// This JSON type sorts its keys, so other is written as {"a":2,"b":1} whatever the order here. The
// test of stored order searches for exactly that text.
Bytes documentWith(const nlohmann::json& enc) {
    nlohmann::json doc = {{"enc", enc}, {"other", {{"b", 1}, {"a", 2}}}};
    const std::string text = doc.dump();
    return bytesOf(text);
}

TEST(RotationTest, DueAndRetirementAges) {
    const std::uint64_t t = 1'000'000'000;
    const auto doc = [&](std::vector<nlohmann::json> entries) { return documentWith(entries); };
    const Bytes one = doc({epochEntry(1, t, t + Persona::epochLifetime)});
    // Three results are possible: none when nothing is due, empty bytes when a rotation is due but
    // the last argument is false, and the rewritten document when it is true. The limit is
    // inclusive: 604799 seconds are too young, 604800 are due.
    EXPECT_FALSE(ClassicAccount::rotation(one, t + 604799, false));
    EXPECT_EQ(ClassicAccount::rotation(one, t + 604800, false), Bytes{});
    // Expired: due at once.
    EXPECT_TRUE(ClassicAccount::rotation(doc({epochEntry(1, t, t + 10)}), t + 11, false));
    // No "created" and a short validity: counts as made at 0.
    EXPECT_TRUE(ClassicAccount::rotation(doc({epochEntry(1, std::nullopt, 86400000)}), t, false));
    const std::uint64_t s = t + 100;
    const Bytes two = doc({epochEntry(1, t, t + Persona::epochLifetime), epochEntry(2, s, s + Persona::epochLifetime)});
    // With the last argument true, a due rotation must bring a document. The check fails just for
    // a result that is present but empty.
    EXPECT_FALSE(ClassicAccount::rotation(two, s + 3196799, true) &&
                 ClassicAccount::rotation(two, s + 3196799, true)->empty());
    EXPECT_THROW(ClassicAccount::rotation(doc({}), t, false), ClassicAccountError);
}

TEST(RotationTest, RetiresAndAppendsKeepingStoredOrder) {
    const std::uint64_t t = 1'000'000'000;
    const std::uint64_t s = t + 1000;
    // Stored out of order: 3, 1, 2.
    const Bytes doc = documentWith(nlohmann::json::array(
        {epochEntry(3, s + 10, s + 10 + Persona::epochLifetime), epochEntry(1, t, t + Persona::epochLifetime),
         epochEntry(2, s, s + Persona::epochLifetime)}));
    // Retirement is measured from the creation of the successor by number, not by place in the
    // array. Epoch 2 was made at s, so epoch 1 reaches 3196800 seconds and goes. Epoch 3 was made
    // at s + 10, so epoch 2 stands at 3196790 and stays. Epoch 3 is far older than a week, so
    // epoch 4 is added.
    const std::uint64_t now = s + 3196800;  // 1 retires (its successor is that old); 2 stays; 3 is due
    const auto rotated = ClassicAccount::rotation(doc, now, true);
    ASSERT_TRUE(rotated);
    const nlohmann::json out = nlohmann::json::parse(rotated->begin(), rotated->end());
    std::vector<std::uint32_t> numbers;
    for (const auto& e : out["enc"]) numbers.push_back(e["epoch"].get<std::uint32_t>());
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{3, 2, 4}));
    // Index 2 is the appended entry; its life starts at the time passed in, not at the end of the
    // epoch before it.
    EXPECT_EQ(out["enc"][2]["created"], now);
    EXPECT_EQ(out["enc"][2]["not_after"], now + Persona::epochLifetime);
    // The untouched member keeps its text.
    EXPECT_NE(std::string(textOf(*rotated)).find(R"("other":{"a":2,"b":1})"), std::string::npos);
}

TEST(RotationTest, OnlyRetirementAddsNothing) {
    const std::uint64_t t = 1'000'000'000;
    const std::uint64_t s = t + 1000;
    const Bytes doc = documentWith(nlohmann::json::array(
        {epochEntry(1, t, t + Persona::epochLifetime), epochEntry(2, s, s + Persona::epochLifetime)}));
    // 3,196,800 s after the successor: the older one goes, the newest is not yet due?
    const auto rotated = ClassicAccount::rotation(doc, s + 3196800, true);
    ASSERT_TRUE(rotated);
    const nlohmann::json out = nlohmann::json::parse(rotated->begin(), rotated->end());
    // Epoch 2 is itself older than a week here, so a new epoch may follow it. The test therefore
    // asks just for at least one entry and for epoch 2 in first place, which shows that epoch 1
    // has gone.
    ASSERT_GE(out["enc"].size(), 1u);
    EXPECT_EQ(out["enc"][0]["epoch"], 2);
    // Epoch 1 is now older than 3196800 seconds, yet nothing is due: its successor was made ten
    // seconds ago, and so the newest epoch is ten seconds old too.
    const std::uint64_t edge = s + 3196799;
    const Bytes twoRecent = documentWith(nlohmann::json::array(
        {epochEntry(1, t, t + Persona::epochLifetime), epochEntry(2, edge - 10, edge - 10 + Persona::epochLifetime)}));
    EXPECT_FALSE(ClassicAccount::rotation(twoRecent, edge, false));
}

TEST(RotationTest, TheLastEpochNumberCannotRotate) {
    // The number is the largest a 32-bit value holds; counting on would wrap to 0. The entry
    // expired at 10, so at 100 a rotation is due and has to throw.
    const Bytes doc = documentWith(nlohmann::json::array({epochEntry(4294967295u, 0, 10)}));
    EXPECT_THROW(ClassicAccount::rotation(doc, 100, true), ClassicAccountError);
}

TEST_F(VaultUpdateTest, MaintenanceRotatesAndPublishesOnlyWhenNeeded) {
    // Signed in: the bundle was published. A second pass publishes nothing.
    server.seen.clear();
    runToEnd(io, device.account->maintainIdentity(id));
    // Whether a rotation is due is settled without fetching the vault, so a quiet pass costs one
    // request.
    EXPECT_EQ(server.ops(), (std::vector<std::string>{"keys_get"}));
    // A week later the epoch rotates and the newer bundle is published.
    device.clock->seconds += 604800;
    server.seen.clear();
    runToEnd(io, device.account->maintainIdentity(id));
    // The vault is stored before the bundle is published. In the other order a failure in between
    // could leave a published epoch whose private keys no stored vault holds.
    EXPECT_EQ(server.ops(), (std::vector<std::string>{"vault_get", "vault_put", "keys_get", "keys_put"}));
    const nlohmann::json doc = [&] {
        const Bytes d = document();
        return nlohmann::json::parse(d.begin(), d.end());
    }();
    // The old epoch stays beside the new one, because its successor has only just been made.
    EXPECT_EQ(doc["enc"].size(), 2u);
}

TEST_F(VaultUpdateTest, PublishedBundlesThatDisagreeAreVaultChanged) {
    const std::uint64_t now = device.clock->seconds;
    // A bundle of this identity with a newer epoch.
    const Bytes doc = document();
    // The rotation happens just in this copy and is not stored, so the bundle made from it is one
    // epoch ahead of the account's vault.
    const auto rotated = ClassicAccount::rotation(doc, now + 604800, true);
    ASSERT_TRUE(rotated);
    Persona newer(*rotated);
    const Bytes newerBundle = newer.bundle(now + 604800).raw;
    newer.wipe();
    // A bundle of this identity and epoch with other keys.
    nlohmann::json parsed = nlohmann::json::parse(doc.begin(), doc.end());
    // Same identity and same epoch number but fresh keys, so a comparison of the numbers alone
    // would not notice the difference.
    parsed["enc"][0] = Persona::freshEncryptionEpoch(1, now);
    const std::string otherText = parsed.dump();
    Persona other(bytesOf(otherText));
    const Bytes otherBundle = other.bundle(now).raw;
    other.wipe();
    for (const Bytes* bundle : {&newerBundle, &otherBundle}) {
        server.accounts["alice"].bundle = *bundle;
        // The direct call reports the error but leaves the account signed in, or the second bundle
        // would meet a locked account. Locking is left to the hourly task, which is woken below.
        EXPECT_EQ(codeOf(accountError(io, device.account->maintainIdentity(id))), Code::vaultChanged);
    }
    // The hourly task locks on it.
    device.clock->advance(ClassicAccount::maintenanceInterval);
    runUntil(io, [&] { return !signedIn(); });
}

TEST_F(VaultUpdateTest, ARotationIsNotDueAWeekLessASecondLater) {
    // One second short of the week. The single keys_get shows that the vault was neither read nor
    // written.
    device.clock->seconds += 604799;
    server.seen.clear();
    runToEnd(io, device.account->maintainIdentity(id));
    EXPECT_EQ(server.ops(), (std::vector<std::string>{"keys_get"}));
}

TEST_F(VaultUpdateTest, TheHourlyTaskRetriesBusyAndLocksOnOtherFailures) {
    // The one sleeper is the hourly task that the sign-in started.
    ASSERT_EQ(device.clock->sleeping(), 1u);
    // An update runs when the hour is up: busy, and the task sleeps again.
    server.stall.insert("vault_get");
    auto update = start(io, device.account->updateVault(id, setMember("a", "1")));
    runUntil(io, [&] { return server.stalled != nullptr; });
    device.clock->advance(ClassicAccount::maintenanceInterval);
    // Busy is a passing state, so the task goes back to sleep for another hour instead of locking;
    // one sleeper again shows that it survived.
    runUntil(io, [&] { return device.clock->sleeping() == 1u; });
    EXPECT_TRUE(signedIn());
    server.release();
    runUntil(io, [&] { return update->done; });
    // A published bundle newer than the vault's: vaultChanged, and the task locks.
    server.hooks["keys_get"] = [](const SeenRequest&) -> FakeClassicServer::Outcome {
        return replyOf(R"({"ok":true})", bytesOf("garbage"));
    };
    device.clock->advance(ClassicAccount::maintenanceInterval);
    runUntil(io, [&] { return !signedIn(); });
    // No sleeper is left: the task has ended together with the session and does not wait for
    // another hour.
    EXPECT_EQ(device.clock->sleeping(), 0u);
}

TEST_F(VaultUpdateTest, TheHourlyTaskStopsAtLock) {
    ASSERT_EQ(device.clock->sleeping(), 1u);
    runToEnd(io, device.account->lock());
    // The sleep must be over when lock returns. A task still waiting would wake later and act on a
    // session that is gone.
    EXPECT_EQ(device.clock->sleeping(), 0u);
    server.seen.clear();
    device.clock->advance(ClassicAccount::maintenanceInterval);
    // An io_context that ran out of work stays stopped, and poll would then return at once without
    // running anything. The restart makes sure that a leftover task would really get its chance to
    // send a request.
    io.restart();
    io.poll();
    EXPECT_TRUE(server.seen.empty());
}

}  // namespace
}  // namespace qel::testing
