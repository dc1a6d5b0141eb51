/*
 * Exercises building a signed login request and checking the reply to it, first through the
 * NetworkLogin functions and then through SignedDeviceLogin, which carries state from one step to
 * the other. In the stateful form prepare() has to come before accepted(): it records which device
 * signed and clears an earlier reply, and accepted() compares the reply with that signer. Helpers
 * turn thrown errors into values so that a table row or a single expectation can name the failure
 * it wants.
 */
#include "QELMessaging/session/NetworkLogin.h"

#include "MessagingFixtures.h"
#include "SignedDocuments.h"

#include "QELAccountHello/StrictJSON.h"
#include "QELMessaging/core/MessagingState.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace qel {
namespace {

// A real signing key reporting any role.
class RoleKey final : public AccountSigningKey {
public:
    // fingerprint_ is computed from signer_, so it has to stay declared after it.
    RoleKey(KeyRole role, std::size_t index)
        : role_(role), signer_(test::signer(index)), fingerprint_(signer_.fingerprint(role)) {}

    KeyRole role() const noexcept override { return role_; }
    const KeyObject& key() const noexcept override { return signer_.key(); }
    const Fingerprint& fingerprint() const noexcept override { return fingerprint_; }
    HybridSignature sign(ByteView prefix, const CanonicalValue& object) const override {
        // Counted before signing, so an attempt that throws would show up as well.
        ++signings;
        return signer_.sign(HybridSignature::message(prefix, object), role_);
    }

    // Mutable because sign() is const in the interface. Tests read it to prove that a refused role
    // never reached the key.
    mutable int signings = 0;

private:
    KeyRole role_;
    // A reference, so the signer that test::signer hands out must outlive this key.
    const test::Signer& signer_;
    Fingerprint fingerprint_;
};

// Each byte field has its own fill value, so a body that mixed up challenge, nonce and tls would
// fail the comparison. The default seq 12 differs from the 9 that the tests pass as the client's
// own.
VerifiedGreeting greeting(std::int64_t seq = 12) {
    return VerifiedGreeting{"a", 4, seq, Bytes(32, 0x33), Bytes(32, 0x44), Bytes(32, 0x11), Bytes(32, 0x22),
                            1700000100, {"servers-1"}};
}

const Bytes dev(16, 0x07);

// The fields are parsed from the stored line, so both parts of the reply describe the same text.
Reply reply(const std::string& text) {
    Reply out;
    out.line = Bytes(text.begin(), text.end());
    out.fields = StrictJSON::object(ByteView(out.line), StrictJSON::frameDepth);
    return out;
}

// With nullopt the "device" member is left out altogether, which is how a reply that names no
// device looks. The text is inserted unescaped, so callers pass plain hex.
std::string deviceReply(const std::optional<std::string>& device) {
    std::string text = "{\"i\":0,\"ok\":true,\"session\":\"device\",\"protected\":false,\"phrase_only\":false,"
                       "\"heads\":[\"" + std::string(64, 'a') + "\"]";
    if (device) text += ",\"device\":\"" + *device + "\"";
    return text + "}";
}

// Gives the reject code of a WireError, "none" when nothing was thrown and "other" for a foreign
// exception, so an unexpected type shows as a mismatch in the row that caused it.
template <typename F>
std::string wireCode(F&& f) {
    try {
        f();
    } catch (const WireError& error) {
        return error.reject();
    } catch (...) {
        return "other";
    }
    return "none";
}

// Catches MessagingError alone. A WireError or key store error that leaks through leaves this
// helper and fails the test, which is what the tests of error translation rely on.
template <typename F>
std::optional<MessagingError::Code> messagingCode(F&& f) {
    try {
        f();
    } catch (const MessagingError& error) {
        return error.code();
    }
    return std::nullopt;
}

// A role that cannot log in is refused with "via" before anything is signed, hence the count of 0.
// An allowed role signs exactly once per prepare().
TEST(NetworkLoginTest, OnlyLoginKeysSign) {
    for (KeyRole role : {KeyRole::server, KeyRole::service, KeyRole::persona, KeyRole::release}) {
        SCOPED_TRACE(std::string(rawValue(role)));
        const RoleKey key(role, 2);
        EXPECT_EQ(wireCode([&] { NetworkLogin::prepare("anna", greeting(), 9, key, dev, "1.0", std::nullopt); }),
                  "via");
        EXPECT_EQ(key.signings, 0);
    }
    for (KeyRole role : {KeyRole::password, KeyRole::phrase, KeyRole::device}) {
        SCOPED_TRACE(std::string(rawValue(role)));
        const RoleKey key(role, 2);
        const PreparedLogin login = NetworkLogin::prepare("anna", greeting(), 9, key, dev, "1.0", std::nullopt);
        EXPECT_EQ(login.via, loginVia(role));
        EXPECT_EQ(key.signings, 1);
    }
}

TEST(NetworkLoginTest, RequestCarriesTheClientsOwnListAndTheFixedWords) {
    const RoleKey key(KeyRole::device, 2);
    const PreparedLogin login = NetworkLogin::prepare("anna", greeting(12), 9, key, dev, "1.0", "phone");
    EXPECT_EQ(login.request.op(), "login");
    EXPECT_FALSE(login.request.replyTimeout().has_value());
    EXPECT_EQ(login.replyLimit, 0);
    ASSERT_TRUE(login.body.has_value());
    EXPECT_LE(login.body->size(), NetworkLogin::bodyLimit);

    const auto& fields = login.request.fields();
    ASSERT_TRUE(fields.count("platform"));
    EXPECT_EQ(*fields.at("platform").stringValue(), "ios");

    // The signed body names the client's seq 9, not the greeting's 12.
    const CanonicalValue envelope = Canonical::parse(ByteView(*login.body));
    // The login record sits under "r" in the envelope; LoginBody reads the record, not the
    // envelope.
    const CanonicalValue* record = envelope["r"];
    ASSERT_NE(record, nullptr);
    const LoginBody body(*record);
    EXPECT_EQ(body.seq(), 9);
    EXPECT_EQ(body.server(), "a");
    // Challenge, nonce and tls must reach the signed body unchanged from the greeting, which ties
    // the signature to this one greeting and connection.
    EXPECT_EQ(body.challenge(), Bytes(32, 0x44));
    EXPECT_EQ(body.nonce(), Bytes(32, 0x11));
    EXPECT_EQ(body.tls(), Bytes(32, 0x22));
    EXPECT_EQ(body.key(), key.fingerprint());
}

TEST(NetworkLoginTest, HeaderLineRoom) {
    struct Case {
        std::size_t length;
        bool fits;
    };
    // The boundary lies between 4081, which still fits, and 4082, which does not.
    for (const Case c : {Case{0, true}, Case{4080, true}, Case{4081, true}, Case{4082, false}, Case{4096, false}}) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(NetworkLogin::lineFits(c.length), c.fits);
    }
}

// The comparison needs both sides. If the reply names no device, or the caller expects none, the
// reply passes; two different identifiers give "key".
TEST(NetworkLoginTest, ReplyDeviceMustMatchWhenBothAreKnown) {
    const std::optional<Bytes> mine = Hex::decode("0011223344556677");
    struct Case {
        const char* name;
        std::optional<std::string> device;
        std::optional<Bytes> expected;
        std::string code;
    };
    const Case cases[] = {
        {"same device", "0011223344556677", mine, "none"},
        {"no device in the reply", std::nullopt, mine, "none"},
        {"nothing expected", "8899aabbccddeeff", std::nullopt, "none"},
        {"another device", "8899aabbccddeeff", mine, "key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wireCode([&] { NetworkLogin::reply(reply(deviceReply(c.device)), LoginVia::device, c.expected); }),
                  c.code);
    }
}

class SignedDeviceLoginTest : public ::testing::Test {
protected:
    SignedDeviceLoginTest() : account("anna") {}

    // Stored under "anna", the login the tests pass to prepare(). The key is returned so that a
    // test can compare its identifier with the recorded signer.
    DeviceKey storeKey() {
        DeviceKey key = DeviceKey::generate();
        account.deviceKeys->save(key, "anna");
        return key;
    }

    test::AccountFixture account;
};

TEST_F(SignedDeviceLoginTest, AcceptsOnlyARepliesOfItsOwnDevice) {
    const DeviceKey key = storeKey();
    SignedDeviceLogin login(dev, "1.0", std::nullopt);
    // Before prepare() there is no signer to compare with, so even a well-formed reply is refused.
    EXPECT_EQ(messagingCode([&] { login.accepted(reply(deviceReply(std::nullopt))); }),
              MessagingError::Code::loginReply);

    const PreparedLogin prepared = login.prepare("anna", greeting(), 9, *account.deviceKeys);
    EXPECT_EQ(prepared.via, LoginVia::device);
    const Bytes id(key.id().bytes().begin(), key.id().bytes().end());
    EXPECT_EQ(login.signer(), id);
    EXPECT_FALSE(login.reply().has_value());

    // A refused reply must leave reply() empty and must not end the attempt: after two refusals a
    // good reply is still accepted below.
    EXPECT_EQ(messagingCode([&] { login.accepted(reply(deviceReply("8899aabbccddeeff"))); }),
              MessagingError::Code::loginReply);
    EXPECT_FALSE(login.reply().has_value());
    EXPECT_EQ(messagingCode([&] { login.accepted(reply("{\"i\":0,\"ok\":true}")); }),
              MessagingError::Code::loginReply);

    EXPECT_EQ(messagingCode([&] { login.accepted(reply(deviceReply(std::nullopt))); }), std::nullopt);
    ASSERT_TRUE(login.reply().has_value());
    EXPECT_FALSE(login.reply()->device.has_value());
    // A second good reply replaces the first, so the device that was absent is now filled in.
    EXPECT_EQ(messagingCode([&] { login.accepted(reply(deviceReply(key.id().hex()))); }), std::nullopt);
    EXPECT_EQ(login.reply()->device, id);

    // A new attempt forgets the accepted reply.
    login.prepare("anna", greeting(), 9, *account.deviceKeys);
    EXPECT_FALSE(login.reply().has_value());
}

// The steps go from no key, to a locked keychain, to a usable key. The first two keep their own
// error type, so a caller can tell a missing key from one that is unavailable for now.
TEST_F(SignedDeviceLoginTest, KeyStoreErrorsPassThroughAndTheRestBecomeLoginRequest) {
    SignedDeviceLogin login(dev, "1.0", std::nullopt);
    try {
        login.prepare("anna", greeting(), 9, *account.deviceKeys);
        ADD_FAILURE() << "prepared without a key";
    } catch (const DeviceKeyStoreError& error) {
        EXPECT_EQ(error.code(), DeviceKeyStoreError::Code::missing);
    }
    // Loading failed, so no signer may be recorded.
    EXPECT_FALSE(login.signer().has_value());

    account.keychain.failWith = Keychain::interactionNotAllowed;
    try {
        login.prepare("anna", greeting(), 9, *account.deviceKeys);
        ADD_FAILURE() << "prepared with a locked keychain";
    } catch (const DeviceKeyStoreError& error) {
        EXPECT_EQ(error.code(), DeviceKeyStoreError::Code::unavailable);
    }
    // Cleared before a key is stored, so the remaining cases run on a working keychain and fail
    // for their own reasons.
    account.keychain.failWith.reset();

    const DeviceKey key = storeKey();
    // An empty login is the key store's own WireError, which becomes loginRequest.
    EXPECT_EQ(messagingCode([&] { login.prepare("", greeting(), 9, *account.deviceKeys); }),
              MessagingError::Code::loginRequest);

    // A device identifier of the wrong length fails after the key was loaded.
    SignedDeviceLogin shortDev(Bytes(15, 0x07), "1.0", std::nullopt);
    EXPECT_EQ(messagingCode([&] { shortDev.prepare("anna", greeting(), 9, *account.deviceKeys); }),
              MessagingError::Code::loginRequest);
    // The signer is recorded as soon as the key is loaded, so it stays known although the request
    // could not be built.
    EXPECT_EQ(shortDev.signer(), Bytes(key.id().bytes().begin(), key.id().bytes().end()));
    EXPECT_FALSE(shortDev.reply().has_value());

    // An empty version string is refused while the request is built, with the same code as the
    // short device identifier.
    SignedDeviceLogin emptyVersion(dev, std::string(), std::nullopt);
    EXPECT_EQ(messagingCode([&] { emptyVersion.prepare("anna", greeting(), 9, *account.deviceKeys); }),
              MessagingError::Code::loginRequest);
}

}  // namespace
}  // namespace qel
