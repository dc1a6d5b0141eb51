// The account directory and keychain layout, the cloud secret items, the
// stand address rule and the voice scope.

#include "AccountTestSupport.h"

#include "QELAccountKeys/AccountKeyStore.h"
#include "QELWire/WireHash.h"

namespace qel::testing {
namespace {

using Code = ClassicAccountError::Code;

// Runs a call and returns the code of the ClassicAccountError it throws. No value means it did not
// throw, which can never equal an expected code. Exceptions of other types are not caught and fail
// the test.
template <class F>
std::optional<Code> codeOfCall(F&& f) {
    try {
        f();
    } catch (const ClassicAccountError& e) {
        return e.code();
    }
    return std::nullopt;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// directory and keychain.
class ClassicLocalTest : public ::testing::Test {
protected:
    // The account directory has to be prepared before a test reads from it or plants files in it.
    void SetUp() override { local.prepare(); }
    // Writes a file straight into the account directory, past ClassicLocal, to plant contents that
    // its own methods would not write.
    void put(const std::string& name, const Bytes& bytes) {
        disk.write(fixture.root() / name, bytes, ChatFileProtection::complete);
    }
    // Saves a login with a new key and a device token of 32 bytes of value 9, the value the token
    // test compares with.
    ClassicLoginRecord saveLogin(const std::string& login = "alice") {
        AccountKey key = AccountKey::generate();
        return local.newLogin(login, key, Bytes(32, 9));
    }

    // Has to stay above local, since members are initialised in the order of their declaration and
    // local is made from it.
    LocalFixture fixture;
    ClassicLocal local = fixture.local();
    DiskClassicFiles disk;
};

// A login record is read back as it was saved, and a damaged one is reported instead of being
// taken for "no login".
TEST_F(ClassicLocalTest, LoginRecords) {
    EXPECT_FALSE(local.current());
    const ClassicLoginRecord record = saveLogin();
    EXPECT_EQ(local.current(), record);
    const std::string slot = record.slot.text();
    EXPECT_EQ(slot.size(), 36u);
    // The slot is a UUID text of 36 characters in upper case; turning it to upper case again must
    // change nothing. The cast to unsigned char is needed because std::toupper is undefined for
    // negative values.
    EXPECT_EQ(slot, [&] {
        std::string upper = slot;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    // The slot in each record is valid, so the login alone causes the refusal: upper case, a
    // leading space, or a single letter. The file must still be there afterwards, because a record
    // that cannot be read is not deleted.
    for (const char* login : {"ALICE", " alice", "a"}) {
        SCOPED_TRACE(login);
        put("current", bytesOf(std::string(R"({"login":")") + login + R"(","slot":")" + slot + "\"}"));
        EXPECT_EQ(codeOfCall([&] { (void)local.current(); }), Code::storage);
        EXPECT_TRUE(std::filesystem::exists(fixture.root() / "current"));
    }
    // Members in another order and an unknown extra member do not matter when reading.
    put("current", bytesOf(R"({"slot":")" + slot + R"(","extra":1,"login":"alice"})"));
    EXPECT_EQ(local.current()->login, "alice");
}

// The label is 16 bytes, made on the first call and returned unchanged by later ones.
TEST_F(ClassicLocalTest, InstallLabel) {
    const Bytes label = local.installLabel();
    EXPECT_EQ(label.size(), 16u);
    EXPECT_EQ(local.installLabel(), label);
    // One byte too few or too many is an error. Reading the size back shows that the bad label was
    // not replaced by a new one, which would silently change the label of this installation.
    for (std::size_t size : {15u, 17u}) {
        put("label", Bytes(size, 1));
        EXPECT_EQ(codeOfCall([&] { (void)local.installLabel(); }), Code::storage);
        EXPECT_EQ(disk.read(fixture.root() / "label").size(), size);
    }
}

// Tells apart the three ways a stored token can fail: wrong size is storage, a locked keychain is
// protectedDataUnavailable, and no item is savedCredentialMissing. Only the last one asks for a
// new sign-in.
TEST_F(ClassicLocalTest, DeviceTokensAndCredentials) {
    const ClassicLoginRecord record = saveLogin();
    EXPECT_EQ(local.deviceToken(record), Bytes(32, 9));
    // A reference to the live keychain contents, so the edits below are what ClassicLocal reads
    // next.
    auto& items = fixture.keychain->items;
    // Items are found by a pair: the service, which is the prefix with a suffix, and the login's
    // slot.
    const auto tokenKey = std::make_pair(local.prefix() + ".device", record.slot.text());
    EXPECT_EQ(items.at(tokenKey).accessible, Keychain::accessibleAfterFirstUnlockThisDeviceOnly);
    items.at(tokenKey).data = Bytes(31, 9);
    EXPECT_EQ(codeOfCall([&] { (void)local.deviceToken(record); }), Code::storage);
    // The locked set holds accessibility classes, and items of a listed class cannot be read. The
    // token still has its wrong 31 bytes here, so the lock has to be reported ahead of the size.
    fixture.keychain->locked.insert(std::string(Keychain::accessibleAfterFirstUnlockThisDeviceOnly));
    EXPECT_EQ(codeOfCall([&] { (void)local.deviceToken(record); }), Code::protectedDataUnavailable);
    fixture.keychain->locked.clear();
    items.erase(tokenKey);
    EXPECT_EQ(codeOfCall([&] { (void)local.deviceToken(record); }), Code::savedCredentialMissing);
    // The token is put back first, so that the missing ".k" item is the only reason for
    // credentials() to fail.
    items[tokenKey] = {Bytes(32, 9), std::string(Keychain::accessibleAfterFirstUnlockThisDeviceOnly)};
    items.erase({local.prefix() + ".k", record.slot.text()});
    EXPECT_EQ(codeOfCall([&] { (void)local.credentials(record); }), Code::savedCredentialMissing);
}

// The marker counts only as the single byte 0x01. With any other content the logout stays pending
// and the login is left in place.
TEST_F(ClassicLocalTest, PendingLogoutMarker) {
    const ClassicLoginRecord record = saveLogin();
    // An empty file, a wrong byte and the right byte twice: the last shows that the length is
    // checked as well as the first byte.
    for (const Bytes& content : {Bytes{}, Bytes{0x02}, Bytes{0x01, 0x01}}) {
        put("logout-pending", content);
        EXPECT_EQ(codeOfCall([&] { local.completePendingLogout(); }), Code::logoutPending);
        EXPECT_TRUE(local.current());
    }
    // With a valid marker the login record, its ".k" item and the marker itself all go.
    put("logout-pending", Bytes{0x01});
    local.completePendingLogout();
    EXPECT_FALSE(local.current());
    EXPECT_FALSE(std::filesystem::exists(fixture.root() / "logout-pending"));
    EXPECT_FALSE(fixture.keychain->items.contains({local.prefix() + ".k", record.slot.text()}));
    // The same call has to work again when the login is already gone, so a logout cut short after
    // that step can still be finished.
    put("logout-pending", Bytes{0x01});
    local.completePendingLogout();  // no "current": only the marker goes
    EXPECT_FALSE(std::filesystem::exists(fixture.root() / "logout-pending"));
}

// An anchor is stored for a login and a key ID together. A different key ID finds nothing, though
// the login is the same.
TEST_F(ClassicLocalTest, Anchors) {
    const Bytes keyID(16, 3);
    const ClassicAnchor anchor{keyID, 4, Bytes(32, 5), "fp", std::nullopt};
    EXPECT_FALSE(local.anchor("alice", keyID));
    local.saveAnchor("alice", anchor);
    EXPECT_EQ(local.anchor("alice", keyID), anchor);
    EXPECT_TRUE(std::filesystem::exists(local.anchorFile("alice", keyID)));
    EXPECT_FALSE(local.anchor("alice", Bytes(16, 4)));
    // Removes the file named for the key ID, so that the next lookup can only be answered by the
    // file under the older name.
    std::filesystem::remove(local.anchorFile("alice", keyID));
    // The older name, found as a fallback.
    put("vault-" + ClassicLocal::loginHash("alice"), anchor.encode());
    EXPECT_EQ(local.anchor("alice", keyID), anchor);
    // The older file goes through the same checks: a revision of 0 is refused as storage instead
    // of being treated as no anchor. The digest of 31 bytes below, one short of 32, is refused
    // likewise.
    ClassicAnchor zero = anchor;
    zero.rev = 0;
    put("vault-" + ClassicLocal::loginHash("alice"), zero.encode());
    EXPECT_EQ(codeOfCall([&] { (void)local.anchor("alice", keyID); }), Code::storage);
    ClassicAnchor shortDigest = anchor;
    shortDigest.digest = Bytes(31, 1);
    put("vault-" + ClassicLocal::loginHash("alice"), shortDigest.encode());
    EXPECT_EQ(codeOfCall([&] { (void)local.anchor("alice", keyID); }), Code::storage);
    // The pending part is optional. When present it survives encoding and decoding; when absent
    // its name is left out of the text altogether.
    ClassicAnchor pending = anchor;
    pending.pending = Bytes(40, 2);
    EXPECT_EQ(ClassicAnchor::decode(pending.encode()), pending);
    EXPECT_EQ(std::string(textOf(anchor.encode())).find("pending"), std::string::npos);
}

// Chooses between the directory named by login hash and key ID and the older one named by the hash
// alone. The older one is used only if its "classic-incarnation" file holds this key ID and the
// newer directory does not exist.
TEST_F(ClassicLocalTest, ChatDirectories) {
    const Bytes keyID(16, 3);
    const std::string hash = ClassicLocal::loginHash("alice");
    const auto current = fixture.root() / ("history-" + hash + "-" + Hex::encode(keyID));
    const auto older = fixture.root() / ("history-" + hash);
    EXPECT_EQ(local.chatFiles("alice", keyID).directory, current);
    std::filesystem::create_directories(older);
    EXPECT_EQ(local.chatFiles("alice", keyID).directory, current);
    // The test did not write this file: the lookup just above left it, empty. An empty one matches
    // no key ID, so the next lookup still gives the newer path.
    EXPECT_EQ(disk.read(older / "classic-incarnation").size(), 0u);
    EXPECT_EQ(local.chatFiles("alice", keyID).directory, current);
    // Now the older directory names the same key ID and is taken.
    disk.write(older / "classic-incarnation", keyID, ChatFileProtection::noProtection);
    EXPECT_EQ(local.chatFiles("alice", keyID).directory, older);
    // Once the newer directory exists it wins, even though the older one still matches.
    std::filesystem::create_directories(current);
    EXPECT_EQ(local.chatFiles("alice", keyID).directory, current);
}

// A directory with neither "installed" nor "current" means that keychain items of this account
// were left by an earlier installation, and prepare() removes them.
TEST_F(ClassicLocalTest, PrepareAfterAReinstallClearsTheFamily) {
    LocalFixture fresh;
    // Each suffix is a keychain service of its own under the same prefix, so a new one has to be
    // cleared by prepare() and listed here too.
    for (const char* suffix : {".k", ".device", ".delete-off", ".mesh", ".cloud", ".lan", ".groups"}) {
        fresh.keychain->items[{std::string("org.qel.ios.classic.test.7443") + suffix, "X"}] = {Bytes{1}, "a"};
    }
    fresh.keychain->items[{"other.service", "X"}] = {Bytes{1}, "a"};
    fresh.local().prepare();
    // The one item left is "other.service", so the clearing keeps to the account's own prefix.
    EXPECT_EQ(fresh.keychain->items.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(fresh.root() / "installed"));
    // With "current" present and no marker nothing is deleted.
    LocalFixture kept;
    // The root is made by hand because writing a file does not create its parent directory.
    std::filesystem::create_directories(kept.root());
    DiskClassicFiles().write(kept.root() / "current", bytesOf("{}"), ChatFileProtection::complete);
    kept.keychain->items[{"org.qel.ios.classic.test.7443.k", "X"}] = {Bytes{1}, "a"};
    // prepare() still fails, since "{}" is not a valid login record, but it fails without touching
    // the keychain item.
    EXPECT_EQ(codeOfCall([&] { kept.local().prepare(); }), Code::storage);
    EXPECT_EQ(kept.keychain->items.size(), 1u);
    // A locked keychain.
    LocalFixture locked;
    // The item's class is the one locked on the next line. prepare() then has to stop with an
    // error that can be retried after unlocking.
    locked.keychain->items[{"org.qel.ios.classic.test.7443.k", "X"}] = {Bytes{1}, "when"};
    locked.keychain->locked.insert("when");
    EXPECT_EQ(codeOfCall([&] { locked.local().prepare(); }), Code::protectedDataUnavailable);
}

// The file name uses the SHA-256 of the login in hex, so it has a fixed length and does not show
// the login.
TEST_F(ClassicLocalTest, RegistrationFileName) {
    const auto file = local.registrationFile("alice");
    EXPECT_EQ(file.filename().string(), "register-" + Hex::encode(WireHash::sha256(bytesOf("alice"))));
    local.saveRegistration(bytesOf("{}"), "alice");
    EXPECT_TRUE(std::filesystem::exists(file));
    // Passing no value deletes the file. Deleting is not repeatable: with the file gone, the
    // second such call throws.
    local.saveRegistration(std::nullopt, "alice");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_ANY_THROW(local.saveRegistration(std::nullopt, "alice"));
}

// MARK: - Cloud secret items

TEST_F(ClassicLocalTest, CloudSecretAndCheckedMark) {
    const ClassicLoginRecord record = saveLogin();
    const Bytes secret(32, 0x11);
    EXPECT_FALSE(local.cloudSecret(record));
    // Lengths on both sides of 32 are refused before anything is stored, as the empty lookup after
    // the loop shows.
    for (std::size_t size : {31u, 33u}) {
        EXPECT_EQ(codeOfCall([&] { local.keepCloudSecret(Bytes(size, 1), record); }), Code::storage);
    }
    EXPECT_FALSE(local.cloudSecret(record));
    local.keepCloudSecret(secret, record);
    EXPECT_EQ(local.cloudSecret(record), secret);
    // Saving a secret does not mark it as checked; that takes a separate call. The mark belongs to
    // one secret, so asking about another gives false, and so does saving that other one in its
    // place.
    EXPECT_FALSE(local.cloudChecked(secret, record));
    local.markCloudChecked(secret, record);
    EXPECT_TRUE(local.cloudChecked(secret, record));
    EXPECT_FALSE(local.cloudChecked(Bytes(32, 0x22), record));
    local.keepCloudSecret(Bytes(32, 0x22), record);
    EXPECT_FALSE(local.cloudChecked(Bytes(32, 0x22), record));
    // The stored item is more than the bare secret. Exactly 32 bytes are refused, and so are 33
    // bytes that begin with 0x02.
    auto& item = fixture.keychain->items.at({local.prefix() + ".cloud", record.slot.text()});
    item.data = Bytes(32, 1);
    EXPECT_EQ(codeOfCall([&] { (void)local.cloudSecret(record); }), Code::storage);
    item.data = Bytes(33, 1);
    item.data[0] = 0x02;
    EXPECT_EQ(codeOfCall([&] { (void)local.cloudSecret(record); }), Code::storage);
    // Locks whichever class the item was saved with. The contents are still damaged at this point,
    // so the lock is again reported first.
    fixture.keychain->locked.insert(item.accessible);
    EXPECT_EQ(codeOfCall([&] { (void)local.cloudSecret(record); }), Code::protectedDataUnavailable);
    fixture.keychain->locked.clear();
    // Erases the item that the reference above points to, so that reference must not be used from
    // here on.
    local.forget(record);
    for (const auto& [key, value] : fixture.keychain->items) EXPECT_NE(key.first, local.prefix() + ".cloud");
}

// Computes the mark independently, as SHA-256 over the label followed by the secret, so a change
// to either part or to their order is noticed.
TEST(CheckedMarkTest, IsTheDigestOfTheLabelAndTheSecret) {
    const Bytes secret(32, 7);
    // The length is given because the zero byte at the end belongs to the label: 25 characters and
    // the zero make 26. Without it the string would stop before the zero. With the 32-byte secret
    // the input is 58 bytes.
    const std::string label("qel-cloud-entered-in-full\0", 26);
    Bytes input;
    input.reserve(58);
    for (char c : label) input.push_back(static_cast<std::uint8_t>(c));
    for (std::uint8_t b : secret) input.push_back(b);
    EXPECT_EQ(ClassicLocal::checkedMark(secret), WireHash::sha256(input));
}

TEST(StandAddressTest, StrictDottedIPv4InPrivateRanges) {
    for (const char* host : {"127.0.0.1", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.0.10", "10.0.0.0"}) {
        EXPECT_TRUE(ClassicCloud::isStandAddress(host)) << host;
    }
    for (const char* host : {"127.0.0.2", "127.000.000.001", "172.32.0.1", "192.169.0.1", "10.0.0.256", "10.0.0",
                             "10..0.1", "10.0.0.1.", "localhost", "010.0.0.1", "+10.0.0.1", " 10.0.0.1",
                             "0x0a.0.0.1", "10.0.0.1 ", "", "10.0.0.01", "1000.0.0.1"}) {
        EXPECT_FALSE(ClassicCloud::isStandAddress(host)) << host;
    }
    EXPECT_EQ(ClassicCloud::standAddress("10.1.2.3"), "10.1.2.3");
}

// Access depends on the server's features, the word in the reply and whether this is a stand.
// Anything not recognised ends as disabled.
TEST(CloudAccessTest, AccessAndProofFromTheReply) {
    const std::set<std::string> cloud{"users-1", "private-cloud-1"};
    struct Case {
        const char* reply;
        bool stand;
        ClassicCloudAccess expected;
    };
    // The word must match exactly, including case and underscore. On a stand a missing field gives
    // copyOnly, but a field of the wrong type still gives disabled, so absent and malformed must
    // not be merged.
    const std::vector<Case> cases = {
        {R"({"private_cloud":"copy_only"})", false, ClassicCloudAccess::copyOnly},
        {R"({"private_cloud":"read_only"})", false, ClassicCloudAccess::readOnly},
        {R"({"private_cloud":"Copy_Only"})", false, ClassicCloudAccess::disabled},
        {R"({"private_cloud":"copy-only"})", false, ClassicCloudAccess::disabled},
        {R"({"private_cloud":1})", true, ClassicCloudAccess::disabled},
        {R"({})", true, ClassicCloudAccess::copyOnly},
        {R"({})", false, ClassicCloudAccess::disabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ClassicCloud::access(replyOf(c.reply), cloud, c.stand), c.expected);
    }
    // Without "private-cloud-1" among the features, even a stand gets no access.
    EXPECT_EQ(ClassicCloud::access(replyOf("{}"), {"users-1"}, true), ClassicCloudAccess::disabled);
    const auto copy = ClassicCloudAccess::copyOnly;
    // Proof needs three things at once: the integer 1 in the reply, copyOnly access, and that it
    // was offered. These lines drop one at a time.
    EXPECT_FALSE(ClassicCloud::proof(replyOf(R"({"cloud_proof":1})"), copy, false));
    EXPECT_TRUE(ClassicCloud::proof(replyOf(R"({"cloud_proof":1})"), copy, true));
    EXPECT_FALSE(ClassicCloud::proof(replyOf(R"({"cloud_proof":1})"), ClassicCloudAccess::readOnly, true));
    // None of these is the integer 1 as written: a boolean, a string and a number with a fraction
    // part.
    for (const char* r : {R"({"cloud_proof":true})", R"({"cloud_proof":"1"})", R"({"cloud_proof":1.0})", "{}"}) {
        EXPECT_FALSE(ClassicCloud::proof(replyOf(r), copy, true)) << r;
    }
    // Reading, writing and proof share the attachments priority, while listing runs as service.
    EXPECT_EQ(ClassicCloud::priority("cloud_write"), ChannelPriority::attachments);
    EXPECT_EQ(ClassicCloud::priority("cloud_read"), ChannelPriority::attachments);
    EXPECT_EQ(ClassicCloud::priority("cloud_proof"), ChannelPriority::attachments);
    EXPECT_EQ(ClassicCloud::priority("cloud_list"), ChannelPriority::service);
}

TEST(CloudStandTest, MissingValuesOrAnotherHostFailWithAddress) {
    asio::io_context io;
    TempDir dir;
    const Bytes ca = bytesOf("-----BEGIN CERTIFICATE-----\n");
    struct Case {
        std::optional<std::string> host;
        std::optional<std::string> pin;
        std::optional<Bytes> ca;
    };
    // Each row spoils one value: no pin, no certificate, a host with a leading zero, no host. All
    // must end as address, so a stand never connects with part of its settings.
    for (const Case& c : std::vector<Case>{{"127.0.0.1", std::nullopt, ca},
                                           {"127.0.0.1", "sha256/x", std::nullopt},
                                           {"010.0.0.1", "sha256/x", ca},
                                           {std::nullopt, "sha256/x", ca}}) {
        auto connect = ClassicCloud::standConnect(io.get_executor(), c.host, 7443, c.ca, c.pin);
        EXPECT_EQ(codeOf(accountError(io, connect())), Code::address);
    }
    // Creating the account works without a certificate or pin; these values are only demanded when
    // it connects, as in the loop above.
    const auto account = ClassicAccount::cloudStand(io.get_executor(), "127.0.0.1", 1, std::nullopt, std::nullopt,
                                                    dir.path(), std::make_shared<test::MemoryKeychain>());
    EXPECT_TRUE(account->isCloudStand());
    EXPECT_EQ(account->local().prefix(), "org.qel.ios.cloud-r1.qa");
    EXPECT_FALSE(account->cloudRegistry());
}

// The io_context is never run, so creating the account and asking for its paths must not depend on
// any asynchronous work.
TEST(ClassicAccountTest, TheProductionAccountConnectsNothingAndHasNoRegistry) {
    asio::io_context io;
    const auto account = ClassicAccount::create(io.get_executor());
    EXPECT_FALSE(account->isCloudStand());
    EXPECT_FALSE(account->cloudRegistry());
    const std::string name = account->local().root().filename().string();
    EXPECT_TRUE(name.starts_with("qel-classic-"));
    EXPECT_EQ(name, "qel-classic-" + ClassicServerSettings::current().firstHostLabel());
}

// MARK: - Voice scope

TEST(VoiceScopeTest, OneHolderAndCloseActions) {
    ClassicVoiceScope scope;
    const UUID a = randomUUID();
    const UUID b = randomUUID();
    scope.reserve(a);
    // Reserving is not re-entrant: the present holder is refused just like another one.
    EXPECT_EQ(codeOfCall([&] { scope.reserve(a); }), Code::busy);
    EXPECT_EQ(codeOfCall([&] { scope.reserve(b); }), Code::busy);
    std::vector<int> order;
    // The number is captured by value, so each action keeps its own, while order is shared by
    // reference.
    for (int i = 1; i <= 3; ++i) scope.attach(a, [&order, i] { order.push_back(i); });
    // Releasing with an ID that does not hold the scope changes nothing and runs no action.
    scope.release(b);
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(scope.current(a));
    scope.release(a);
    // The actions run in reverse, last attached first, so something built on an earlier resource
    // is closed before it.
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    scope.reserve(b);  // free again
    // close() takes the scope from its holder, and every later reserve gives locked instead of
    // busy.
    scope.close();
    EXPECT_FALSE(scope.current(b));
    EXPECT_EQ(codeOfCall([&] { scope.reserve(a); }), Code::locked);
    bool ran = false;
    // An action attached too late runs at once and the call still throws. What the caller has just
    // opened is therefore closed and not leaked.
    EXPECT_EQ(codeOfCall([&] { scope.attach(a, [&] { ran = true; }); }), Code::locked);
    EXPECT_TRUE(ran);
    EXPECT_EQ(codeOfCall([&] { scope.whileCurrent(a, [] {}); }), Code::locked);
    // Closing has the same effect on a scope that was never reserved.
    ClassicVoiceScope fresh;
    fresh.close();
    EXPECT_EQ(codeOfCall([&] { fresh.reserve(a); }), Code::locked);
}

}  // namespace
}  // namespace qel::testing
