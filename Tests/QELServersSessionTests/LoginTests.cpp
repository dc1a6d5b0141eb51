/*
 * Checks a login from both ends: the signed request a client builds and the reply it reads back. A
 * test key signs a LoginBody, LoginRequest puts it into an envelope and writes a header line
 * beside it, and the tests parse both again to compare them with the input. LoginReply then takes
 * a parsed header, an optional binary body and the way of login that was asked for. Refusals are
 * tables of named cases, where the code "none" stands for a call that threw nothing.
 */
#include "QELServersSession/Greeting.h"
#include "QELServersSession/Login.h"
#include "QELAccountHello/StrictJSON.h"
#include "SessionDocuments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

using test::errorOf;
using test::filled;

// A signing key of any role over one of the test signers.
class TestSigningKey final : public AccountSigningKey {
public:
    // One signer can stand behind several roles, so the fingerprint is asked for with the role
    // given here and kept for the life of the key.
    TestSigningKey(KeyRole role, std::size_t index)
        : role_(role), signer_(test::signer(index)), fingerprint_(signer_.fingerprint(role)) {}

    KeyRole role() const noexcept override { return role_; }
    const KeyObject& key() const noexcept override { return signer_.key(); }
    const Fingerprint& fingerprint() const noexcept override { return fingerprint_; }
    // Counts first and signs second, so an attempt that throws is counted too. The signature
    // covers the message made from prefix and object, under this key's own role.
    HybridSignature sign(ByteView prefix, const CanonicalValue& object) const override {
        ++signings;
        return signer_.sign(HybridSignature::message(prefix, object), role_);
    }

    // Mutable because sign() is const. A count of 0 shows that a refusal came before the key was
    // used.
    mutable int signings = 0;

private:
    KeyRole role_;
    const test::Signer& signer_;
    // Has to stay declared below signer_: members are initialised in declaration order, and the
    // constructor calls signer_ to fill this one.
    Fingerprint fingerprint_;
};

// Challenge, nonce and tls get the different fills 0x44, 0x11 and 0x22, so two swapped fields
// cannot compare equal. The server is fixed as "a", the name the greeting test uses too.
LoginBody body(LoginVia via, const Fingerprint& key, std::string login = "anna", std::int64_t seq = 9) {
    return LoginBody("a", seq, filled(0x44), filled(0x11), filled(0x22), std::move(login), via, key);
}

// Views the text as bytes of its exact length, without the closing null, and parses it under the
// depth limit frameDepth. A reply case therefore passes the strict parser before LoginReply sees
// it.
StrictJSONObject header(const std::string& text) {
    return StrictJSON::object(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                              StrictJSON::frameDepth);
}

// Joins the top-level keys in the order the parsed object iterates them, with a space after each
// one, so expected strings end in a space: an object with i and t gives "i t ". The line must hold
// an object, because the pointer is followed unchecked.
std::string keysOf(const Bytes& line) {
    const CanonicalValue value = Canonical::parse(ByteView(line));
    std::string out;
    for (const auto& [key, member] : *value.objectValue()) out += key + " ";
    return out;
}

// Goes from via to role and back, and from via to its text and back, so a new LoginVia that is
// missing from one of the mappings fails here. The role and the via must also share the same text.
TEST(LoginViaTest, RolesMapBothWays) {
    for (LoginVia via : allLoginVias) {
        SCOPED_TRACE(std::string(rawValue(via)));
        EXPECT_EQ(loginVia(role(via)), via);
        EXPECT_EQ(loginVia(rawValue(via)), via);
        EXPECT_EQ(rawValue(role(via)), rawValue(via));
    }
    // These roles exist as keys but are no way to log in, so the mapping yields an empty optional
    // instead of some default.
    for (KeyRole other : {KeyRole::server, KeyRole::service, KeyRole::persona, KeyRole::release}) {
        EXPECT_FALSE(loginVia(other).has_value());
    }
    // The text is matched with its case: "device" is known, "Device" is not.
    EXPECT_FALSE(loginVia(std::string_view("Device")).has_value());
}

TEST(LoginBodyTest, ConstructorRules) {
    const Fingerprint key = test::signer(0).fingerprint(KeyRole::device);
    std::string letters;
    // Each letter takes two bytes in UTF-8, so 64 of them make 128 bytes. That the body accepts
    // them shows the limit counts characters; one more letter, 65, is refused.
    for (int k = 0; k < 64; ++k) letters += "ж";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string expected;
    };
    // The lambdas capture key and letters by reference and run in the loop below, while both are
    // still alive. The byte fields are tried one byte short, one byte long and far too short, so
    // each must have its exact length.
    const Case cases[] = {
        {"64 two-byte letters", [&] { body(LoginVia::device, key, letters); }, "none"},
        {"65 letters", [&] { body(LoginVia::device, key, letters + "ж"); }, "format"},
        {"empty login", [&] { body(LoginVia::device, key, ""); }, "format"},
        {"seq 2^53", [&] { body(LoginVia::device, key, "anna", 9007199254740992); }, "format"},
        {"empty server", [&] { LoginBody("", 1, filled(1), filled(2), filled(3), "anna", LoginVia::device, key); }, "format"},
        {"31-byte challenge", [&] { LoginBody("a", 1, filled(1, 31), filled(2), filled(3), "anna", LoginVia::device, key); }, "format"},
        {"33-byte nonce", [&] { LoginBody("a", 1, filled(1), filled(2, 33), filled(3), "anna", LoginVia::device, key); }, "format"},
        {"short tls", [&] { LoginBody("a", 1, filled(1), filled(2), filled(3, 1), "anna", LoginVia::device, key); }, "format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.make).reject(), c.expected);
    }
}

// A body rebuilt from its canonical form must equal the original, and the signed message must be
// the login prefix followed directly by the canonical encoding. Changing either half changes what
// is signed.
TEST(LoginBodyTest, CanonicalFormReadsBackAndRefusesDamage) {
    const LoginBody original = body(LoginVia::phrase, test::signer(1).fingerprint(KeyRole::phrase));
    EXPECT_EQ(LoginBody(original.canonical()), original);
    EXPECT_EQ(original.message(), test::concat(WirePrefix::login(), Canonical::encode(original.canonical())));
    struct Case {
        const char* name;
        std::function<void(CanonicalValue::Object&)> change;
    };
    // Each change damages one member and leaves the rest valid, so the refusal can be traced to
    // it. The key of 64 letters "A" has the right length and fails on case alone, the challenge of
    // 62 digits is one byte short, and "server" is a real key role but no way to log in.
    const Case cases[] = {
        {"extra key", [](auto& o) { o["extra"] = 1; }},
        {"missing key", [](auto& o) { o.erase("key"); }},
        {"v 2", [](auto& o) { o["v"] = 2; }},
        {"kind greeting", [](auto& o) { o["kind"] = "greeting"; }},
        {"via unknown", [](auto& o) { o["via"] = "server"; }},
        {"seq a string", [](auto& o) { o["seq"] = "9"; }},
        {"challenge short", [](auto& o) { o["challenge"] = std::string(62, 'a'); }},
        {"key upper case", [](auto& o) { o["key"] = std::string(64, 'A'); }},
        {"login too long", [](auto& o) { o["login"] = std::string(65, 'a'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied anew for each case, so damage from one case does not carry over into the next.
        CanonicalValue::Object object = *original.canonical().objectValue();
        c.change(object);
        EXPECT_EQ(errorOf([&] { LoginBody{CanonicalValue(object)}; }), WireError::format);
    }
}

TEST(LoginRequestTest, BuildsTheHeaderAndASignedBody) {
    const TestSigningKey device(KeyRole::device, 2);
    const Bytes dev = filled(0xab, 16);
    const LoginRequest request =
        LoginRequest::build(5, body(LoginVia::device, device.fingerprint()), device, dev, std::nullopt, std::nullopt, std::nullopt);
    // The three absent optionals leave no key behind at all, not even a null.
    EXPECT_EQ(keysOf(request.line()), "blob dev i login servers t via ");
    const CanonicalValue line = Canonical::parse(ByteView(request.line()));
    // The header announces the exact size of the binary body, so the two must be built together.
    EXPECT_EQ(*line["blob"], CanonicalValue(static_cast<std::int64_t>(request.body().size())));
    EXPECT_EQ(*line["dev"]->stringValue(), Hex::encode(dev));
    EXPECT_EQ(*line["t"]->stringValue(), "login");
    EXPECT_EQ(*line["via"]->stringValue(), "device");
    const Envelope envelope = Envelope::parse(request.body());
    EXPECT_EQ(envelope.r(), request.login().canonical());
    // The public half of the same key, listed under its role, has to verify the envelope with the
    // login prefix that build() signed with.
    const Signer signers[] = {Signer{KeyRole::device, device.key()}};
    EXPECT_NO_THROW(envelope.verify(WirePrefix::login(), signers));

    // These are the header fields without blob, i and t.
    const CanonicalValue::Object fields = request.channelFields();
    std::string names;
    for (const auto& [key, value] : fields) names += key + " ";
    EXPECT_EQ(names, "dev login servers via ");
}

TEST(LoginRequestTest, OptionalStringsAndRefusals) {
    const TestSigningKey password(KeyRole::password, 0);
    const TestSigningKey phrase(KeyRole::phrase, 1);
    const LoginBody passwordBody = body(LoginVia::password, password.fingerprint());
    const Bytes dev = filled(0x01, 16);
    // An empty label is a value and is written out, unlike an absent one; an empty version is
    // refused in the table below.
    const LoginRequest full = LoginRequest::build(1, passwordBody, password, dev, "1.2", "", "ios");
    EXPECT_EQ(keysOf(full.line()), "blob dev i label login platform servers t version via ");
    const CanonicalValue line = Canonical::parse(ByteView(full.line()));
    EXPECT_EQ(*line["label"]->stringValue(), "");
    EXPECT_EQ(keysOf(Canonical::encode(CanonicalValue(full.channelFields()))),
              "dev label login platform servers version via ");
    struct Case {
        const char* name;
        std::function<void()> build;
        std::string expected;
    };
    const std::nullopt_t none = std::nullopt;
    // The first two rows part the two checks on the key: one has the wrong role, the other has the
    // right role but a body naming another fingerprint. The device id must be exactly 16 bytes, so
    // 15 and 17 both fail. A label of 4000 plain letters fails with "size" and not "format",
    // because the finished line is too long.
    const Case cases[] = {
        {"phrase key for a password body", [&] { LoginRequest::build(1, passwordBody, phrase, dev, none, none, none); }, "key"},
        {"other fingerprint", [&] { LoginRequest::build(1, body(LoginVia::password, phrase.fingerprint()), password, dev, none, none, none); }, "key"},
        {"dev of 15 bytes", [&] { LoginRequest::build(1, passwordBody, password, filled(1, 15), none, none, none); }, "format"},
        {"dev of 17 bytes", [&] { LoginRequest::build(1, passwordBody, password, filled(1, 17), none, none, none); }, "format"},
        {"request number 2^53", [&] { LoginRequest::build(9007199254740992, passwordBody, password, dev, none, none, none); }, "format"},
        {"empty version", [&] { LoginRequest::build(1, passwordBody, password, dev, "", none, none); }, "format"},
        {"unknown platform", [&] { LoginRequest::build(1, passwordBody, password, dev, none, none, "linux"); }, "format"},
        {"label with a control byte", [&] { LoginRequest::build(1, passwordBody, password, dev, none, "a\x01", none); }, "format"},
        {"label past the line limit", [&] { LoginRequest::build(1, passwordBody, password, dev, none, std::string(4000, 'x'), none); }, "size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.build).reject(), c.expected);
    }
}

TEST(LoginRequestTest, FromAGreetingCopiesItsBindings) {
    // The greeting is verified with the same nonce 0x11 and tls 0x22 that the request must carry
    // later, while the challenge 0x44 and the server come out of the greeting itself.
    const EffectiveList list = test::inForce(test::sessionList());
    const Greeting greeting = Greeting::verify(test::signedGreeting(test::greetingRecord()), list, "a", 443,
                                               filled(0x11), filled(0x22));
    const TestSigningKey device(KeyRole::device, 2);
    const LoginRequest request = LoginRequest::build(3, greeting, 9, "anna", device, filled(7, 16), std::nullopt,
                                                     std::nullopt, std::nullopt);
    EXPECT_EQ(request.login().server(), "a");
    EXPECT_EQ(request.login().challenge(), filled(0x44));
    EXPECT_EQ(request.login().nonce(), filled(0x11));
    EXPECT_EQ(request.login().tls(), filled(0x22));
    EXPECT_EQ(request.login().via(), LoginVia::device);
    EXPECT_EQ(request.login().key(), device.fingerprint());
    // Neither role maps to a LoginVia, so build() cannot fill in the body's via and refuses with
    // that code.
    for (KeyRole role : {KeyRole::persona, KeyRole::server}) {
        const TestSigningKey wrong(role, 2);
        EXPECT_EQ(errorOf([&] {
                      LoginRequest::build(3, greeting, 9, "anna", wrong, filled(7, 16), std::nullopt, std::nullopt,
                                          std::nullopt);
                  }),
                  WireError::via);
        // The refusal has to come before the signature: a key of the wrong role must not sign a
        // login, even one that is thrown away.
        EXPECT_EQ(wrong.signings, 0);
    }
}

TEST(LoginReplyTest, ReaderRefusals) {
    // Two hex digits make a byte: 64 times "a" is a head of 32 bytes 0xaa, and 120 times "b" is a
    // wrap of 60 bytes 0xbb, as the good reply at the end confirms.
    const std::string heads = "\"heads\":[\"" + std::string(64, 'a') + "\"]";
    const std::string wrap = "\"wrap\":\"" + std::string(120, 'b') + "\"";
    const auto reply = [&](const std::string& session, const std::string& rest) {
        return "{\"i\":4,\"ok\":true,\"session\":\"" + session + "\",\"protected\":false,\"phrase_only\":true," + rest + "}";
    };
    struct Case {
        const char* name;
        std::string text;
        LoginVia via;
        bool body;
        std::string expected;
    };
    // The wrap depends on the session: a password reply must have one, a device reply must not,
    // and 118 digits are one byte short. An empty heads array is accepted but a missing one is
    // not. The last row is well formed in itself and fails with "via" because the session differs
    // from the one asked for.
    const Case cases[] = {
        {"device login", reply("device", heads + ",\"device\":\"0011223344556677\""), LoginVia::device, false, "none"},
        {"empty heads", reply("device", "\"heads\":[]"), LoginVia::device, false, "none"},
        {"password with wrap", reply("password", heads + "," + wrap), LoginVia::password, false, "none"},
        {"binary body", reply("device", heads), LoginVia::device, true, "format"},
        {"ok false", "{\"i\":4,\"ok\":false,\"session\":\"device\",\"protected\":false,\"phrase_only\":true,\"heads\":[]}", LoginVia::device, false, "format"},
        {"ok missing", "{\"i\":4,\"session\":\"device\",\"protected\":false,\"phrase_only\":true,\"heads\":[]}", LoginVia::device, false, "format"},
        {"heads missing", reply("device", "\"device\":\"0011223344556677\""), LoginVia::device, false, "format"},
        {"foreign key", reply("device", heads + ",\"code\":\"x\""), LoginVia::device, false, "format"},
        {"62-digit head", reply("device", "\"heads\":[\"" + std::string(62, 'a') + "\"]"), LoginVia::device, false, "format"},
        {"head not a string", reply("device", "\"heads\":[1]"), LoginVia::device, false, "format"},
        {"10-byte device", reply("device", heads + ",\"device\":\"" + std::string(20, '0') + "\""), LoginVia::device, false, "format"},
        {"protected a string", "{\"i\":4,\"ok\":true,\"session\":\"device\",\"protected\":\"no\",\"phrase_only\":true,\"heads\":[]}", LoginVia::device, false, "format"},
        {"unknown session", reply("server", heads), LoginVia::device, false, "format"},
        {"device with wrap", reply("device", heads + "," + wrap), LoginVia::device, false, "format"},
        {"password without wrap", reply("password", heads), LoginVia::password, false, "format"},
        {"short wrap", reply("phrase", heads + ",\"wrap\":\"" + std::string(118, 'b') + "\""), LoginVia::phrase, false, "format"},
        {"phrase answered as password", reply("password", heads + "," + wrap), LoginVia::phrase, false, "via"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty body still counts as present, which is enough for the reply to be refused; a
        // nullopt is the valid form.
        const std::optional<Bytes> body = c.body ? std::optional<Bytes>(Bytes{}) : std::nullopt;
        EXPECT_EQ(errorOf([&] { LoginReply(header(c.text), body, c.via); }).reject(), c.expected);
    }
    const LoginReply good(header(reply("password", heads + "," + wrap + ",\"device\":\"0011223344556677\"")),
                          std::nullopt, LoginVia::password);
    EXPECT_EQ(good.session, LoginVia::password);
    EXPECT_EQ(good.heads, (std::vector<Bytes>{Bytes(32, 0xaa)}));
    EXPECT_EQ(good.wrap, Bytes(60, 0xbb));
    EXPECT_EQ(good.device, (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
    EXPECT_FALSE(good.isProtected);
    EXPECT_TRUE(good.phraseOnly);
}

}  // namespace
}  // namespace qel
