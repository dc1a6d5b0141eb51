/*
 * Checks both sides of the opening exchange: the hello line a client sends, and the signed
 * greeting it accepts in return. Greeting tests build a record, change it where needed, sign it,
 * and pass the bytes to Greeting::verify with a list, a dialled target and port, the nonce sent
 * and the TLS digest seen. A refusal is compared by its reject word, with "none" standing for
 * acceptance, so a case also pins down which rule refused it. Records are changed before signing,
 * so that a refusal comes from the rule under test and not from a stale signature. The last test
 * covers how the two sides' lists are compared.
 */
#include "QELServersSession/Greeting.h"
#include "QELServersSession/ServerRoute.h"
#include "SessionDocuments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

using test::errorOf;
using test::filled;

// The nonce must be exactly 32 bytes and seq must lie in 0 to 2^53-1, both ends included. The
// constructor itself refuses other values, so no Hello exists with them.
TEST(HelloTest, NonceAndSeqBounds) {
    struct Case {
        const char* name;
        std::size_t nonce;
        std::int64_t seq;
        std::string expected;
    };
    const Case cases[] = {
        {"31-byte nonce", 31, 3, "format"},   {"33-byte nonce", 33, 3, "format"},
        {"seq 2^53", 32, 9007199254740992, "format"}, {"negative seq", 32, -1, "format"},
        {"seq 0", 32, 0, "none"},             {"seq 2^53-1", 32, 9007199254740991, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { Hello(Bytes(c.nonce, 1), c.seq); }).reject(), c.expected);
    }
}

// Keys stand in byte order without spaces: i, nonce, seq, t. The 102 bytes are 64 hex digits of
// nonce and 38 bytes around them, which holds for a one-digit i and seq.
TEST(HelloTest, HeaderIsCanonicalAndCarriesTheNonce) {
    const Hello hello(Bytes(32, 0x01), 3);
    const Bytes line = hello.line(7);
    std::string nonce;
    for (int k = 0; k < 32; ++k) nonce += "01";
    const std::string expected = "{\"i\":7,\"nonce\":\"" + nonce + "\",\"seq\":3,\"t\":\"hello\"}";
    EXPECT_EQ(line.size(), 102u);
    EXPECT_EQ(std::string(line.begin(), line.end()), expected);
    // The number given to line() is checked on each call, apart from the constructor's checks, and
    // 2^53 and -1 fall just outside the range.
    EXPECT_EQ(errorOf([&] { hello.line(9007199254740992); }), WireError::format);
    EXPECT_EQ(errorOf([&] { hello.line(-1); }), WireError::format);
}

// The word is matched whole and by case, so "servers-12" does not pass for containing "servers-1".
TEST(HelloTest, ServersFeatureMustBeAnnouncedExactly) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string expected;
    };
    const Case cases[] = {
        {"present", {"users-1", "servers-1"}, "none"},
        {"only", {"servers-1"}, "none"},
        {"digit appended", {"servers-12"}, "unsupported"},
        {"upper case", {"Servers-1"}, "unsupported"},
        {"none", {}, "unsupported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { Hello::requireServers1(std::span<const std::string>(c.words)); }).reject(),
                  c.expected);
        // The same words go through the overload for a set, which must agree with the one for a
        // span.
        const std::set<std::string> set(c.words.begin(), c.words.end());
        EXPECT_EQ(errorOf([&] { Hello::requireServers1(set); }).reject(), c.expected);
    }
}

class GreetingTest : public ::testing::Test {
protected:
    GreetingTest() : list_(test::inForce(test::sessionList())) {}

    // The defaults match the unchanged greetingRecord(): target "a" on port 443, nonce bytes 0x11
    // and TLS digest bytes 0x22. A test overrides just the argument it is about.
    Greeting verify(const Bytes& bytes, const std::string& target = "a", int port = 443,
                    const Bytes& tls = filled(0x22)) const {
        return Greeting::verify(bytes, list_, target, port, filled(0x11), tls);
    }
    // Gives the reject word, or "none" when verify returns. An error other than WireError is not
    // caught and fails the test.
    std::string refusal(const Bytes& bytes, const std::string& target = "a", int port = 443,
                        const Bytes& tls = filled(0x22)) const {
        return errorOf([&] { verify(bytes, target, port, tls); }).reject();
    }

    EffectiveList list_;
};

TEST_F(GreetingTest, AcceptsTheSignersGreetingAndKeepsItsFields) {
    const Bytes bytes = test::signedGreeting(test::greetingRecord());
    const Greeting g = verify(bytes);
    EXPECT_EQ(g.server(), "a");
    EXPECT_EQ(g.epoch(), 4);
    EXPECT_EQ(g.seq(), 9);
    EXPECT_EQ(g.list(), filled(0x33));
    EXPECT_EQ(g.challenge(), filled(0x44));
    EXPECT_EQ(g.nonce(), filled(0x11));
    EXPECT_EQ(g.tls(), filled(0x22));
    EXPECT_EQ(g.at(), 1700000100);
    EXPECT_EQ(g.features(), (std::vector<std::string>{"servers-1", "updates-2"}));
    EXPECT_EQ(g.entry().id(), "a");
    EXPECT_EQ(g.r(), CanonicalValue(test::greetingRecord()));
    // The signed message is the greeting label followed by the canonical record alone, without the
    // envelope that holds the signatures.
    EXPECT_EQ(g.message(), test::concat(WirePrefix::greeting(), Canonical::encode(CanonicalValue(test::greetingRecord()))));
}

// The record has eleven keys, and one more or one fewer is refused. Hex fields need exactly 64
// lower-case digits, so 62, 66 or upper case fail. Features must be strictly ascending, which
// rules out repeats as well as a wrong order. The two "none" cases mark the limits: a 32-byte name
// and an empty array are accepted.
TEST_F(GreetingTest, RecordOutOfRuleIsRefusedWithFormat) {
    struct Case {
        const char* name;
        std::function<void(CanonicalValue::Object&)> change;
        std::string expected;
    };
    const auto features = [](std::vector<std::string> names) {
        // The names are captured by value because the returned function runs after this call has
        // ended.
        return [names](CanonicalValue::Object& r) {
            CanonicalValue::Array array;
            for (const std::string& n : names) array.emplace_back(n);
            r["features"] = std::move(array);
        };
    };
    const Case cases[] = {
        {"twelfth key", [](auto& r) { r["extra"] = 1; }, "format"},
        {"no features", [](auto& r) { r.erase("features"); }, "format"},
        {"v 2", [](auto& r) { r["v"] = 2; }, "format"},
        {"kind hello", [](auto& r) { r["kind"] = "hello"; }, "format"},
        {"empty server", [](auto& r) { r["server"] = ""; }, "format"},
        {"server not a string", [](auto& r) { r["server"] = 1; }, "format"},
        {"epoch a string", [](auto& r) { r["epoch"] = "4"; }, "format"},
        {"at missing", [](auto& r) { r.erase("at"); }, "format"},
        {"nonce of 62 digits", [](auto& r) { r["nonce"] = std::string(62, 'a'); }, "format"},
        {"nonce upper case", [](auto& r) { r["nonce"] = std::string(64, 'A'); }, "format"},
        {"list not a string", [](auto& r) { r["list"] = 3; }, "format"},
        {"tls of 66 digits", [](auto& r) { r["tls"] = std::string(66, '2'); }, "format"},
        {"features reversed", features({"updates-2", "servers-1"}), "format"},
        {"feature repeated", features({"servers-1", "servers-1"}), "format"},
        {"empty feature", features({""}), "format"},
        {"33-byte feature", features({std::string(33, 'a')}), "format"},
        {"32-byte feature", features({std::string(32, 'a')}), "none"},
        {"underscore", features({"servers_1"}), "format"},
        {"upper case feature", features({"Servers-1"}), "format"},
        {"features not an array", [](auto& r) { r["features"] = "servers-1"; }, "format"},
        {"no features at all", features({}), "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanonicalValue::Object record = test::greetingRecord();
        // The change comes before signing, so the signature fits the altered record and "format"
        // can be put down to the record itself.
        c.change(record);
        EXPECT_EQ(refusal(test::signedGreeting(record)), c.expected);
    }
}

// The server named in the record is the signer, and the target is the one dialled. When they are
// the same, the digest has to match the record's echo and need not be a listed pin, as 0x22 bytes
// show. When they differ, as with a greeting from a through b, the digest must also be one of the
// signer's pins, and a target on another host is refused with "server".
TEST_F(GreetingTest, SignerAndTargetMustGreetOnTheDialledPort) {
    struct Case {
        const char* name;
        std::string server;   // who signs the record (server k signs as "a", "b", "c")
        std::size_t signer;
        std::string target;
        int port;
        Bytes tls;
        std::string expected;
    };
    // The digest a's entry pins, as raw bytes. pinOf(1) fills byte i with 31 + i, so they run from
    // 31 to 62.
    const Bytes pinOfA = Pin::digest(test::pinOf(1));
    const Case cases[] = {
        {"signer itself", "a", 0, "a", 443, filled(0x22), "none"},
        {"port the entry lacks", "a", 0, "a", 8443, filled(0x22), "server"},
        {"unlisted signer", "zz", 0, "zz", 443, filled(0x22), "server"},
        {"through b with a's pin", "a", 0, "b", 443, pinOfA, "none"},
        {"through b with an unlisted pin", "a", 0, "b", 443, filled(0x22), "tls"},
        {"through c on another host", "a", 0, "c", 443, pinOfA, "server"},
        {"through an unlisted target", "a", 0, "nobody", 443, pinOfA, "server"},
        {"signed by another key", "a", 1, "a", 443, filled(0x22), "signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanonicalValue::Object record = test::greetingRecord(c.server);
        // The record echoes the same digest that verify receives, so the echo check passes and a
        // "tls" result must come from the pin rule.
        record["tls"] = Hex::encode(c.tls);
        EXPECT_EQ(refusal(test::signedGreeting(record, {c.signer}), c.target, c.port, c.tls), c.expected);
    }
}

// The greeting from a stays valid throughout, and only the entry of b, the dialled target, is
// altered. Being listed is not enough: b must allow connections, hold a fitting role and offer the
// dialled account port.
TEST_F(GreetingTest, TargetThatCannotBeDialledIsRefused) {
    const auto refusedVia = [](std::function<void(CanonicalValue::Object&)> change) {
        const EffectiveList list = test::inForce(test::sessionList([&](CanonicalValue::Array& servers) {
            // Index 1 is the entry of b, edited in the document before the list is put in force.
            change(*servers[1].objectValue());
        }));
        CanonicalValue::Object record = test::greetingRecord();
        const Bytes tls = Pin::digest(test::pinOf(1));
        record["tls"] = Hex::encode(tls);
        return errorOf([&] { Greeting::verify(test::signedGreeting(record), list, "b", 443, filled(0x11), tls); })
            .reject();
    };
    EXPECT_EQ(refusedVia([](auto& b) { b["connect"] = false; }), "server");
    EXPECT_EQ(refusedVia([](auto& b) { b["roles"] = CanonicalValue::Array{"vote"}; }), "server");
    EXPECT_EQ(refusedVia([](auto& b) { b["ports"] = CanonicalValue::Object{{"account", test::ports({444})}, {"peer", test::ports({8443})}}; }), "server");
    // With b unchanged the same call succeeds, which shows that the refusals above come from the
    // edits.
    EXPECT_EQ(refusedVia([](auto&) {}), "none");
}

TEST_F(GreetingTest, EchoesAndSignaturesAreChecked) {
    const Bytes bytes = test::signedGreeting(test::greetingRecord());
    // The record echoes nonce bytes 0x11 while the caller claims to have sent 0x12. A wrong nonce
    // has its own reject word, separate from a wrong TLS digest.
    EXPECT_EQ(errorOf([&] { Greeting::verify(bytes, list_, "a", 443, filled(0x12), filled(0x22)); }), WireError::nonce);
    EXPECT_EQ(refusal(bytes, "a", 443, filled(0x23)), "tls");
    // A second signature is refused even though the first is the right one, so an envelope must
    // carry just the signer's own.
    EXPECT_EQ(refusal(test::signedGreeting(test::greetingRecord(), {0, 1})), "signature");
    Bytes trailing = bytes;
    // One space after the JSON is enough for "format", so the bytes must be exactly the canonical
    // envelope.
    trailing.push_back(' ');
    EXPECT_EQ(refusal(trailing), "format");
}

// Both halves of a hybrid signature must hold, so damage to one is refused while the other stays
// intact. The strides of 7 and 577 sample positions along each half to keep the number of
// verifications small.
TEST_F(GreetingTest, EveryDamagedSignatureHalfIsRefused) {
    const CanonicalValue::Object record = test::greetingRecord();
    const Bytes body = Canonical::encode(CanonicalValue(record));
    const HybridSignature good = test::serverSigner(0).sign(test::concat(WirePrefix::greeting(), body), KeyRole::server);
    const auto envelopeWith = [&](const HybridSignature& s) {
        return Canonical::encode(CanonicalValue(CanonicalValue::Object{{"r", record}, {"s", CanonicalValue::Array{s.canonical()}}}));
    };
    // An undamaged envelope must pass first. Without this, a mistake in building the envelope
    // would make the damaged cases pass for the wrong reason.
    ASSERT_EQ(refusal(envelopeWith(good)), "none");
    for (std::size_t k = 0; k < good.ecdsa().size(); k += 7) {
        SCOPED_TRACE("ecdsa byte " + std::to_string(k));
        Bytes ecdsa = good.ecdsa();
        // Flipping one bit always changes the byte, and the copy is taken anew for each position,
        // so damage does not add up.
        ecdsa[k] ^= 0x01;
        // For the ECDSA half any refusal will do, whatever its word, while the ML-DSA half below
        // must give "signature".
        EXPECT_NE(refusal(envelopeWith(HybridSignature(good.key(), ecdsa, good.mldsa()))), "none");
    }
    for (std::size_t k = 0; k < good.mldsa().size(); k += 577) {
        SCOPED_TRACE("mldsa byte " + std::to_string(k));
        Bytes mldsa = good.mldsa();
        mldsa[k] ^= 0x01;
        EXPECT_EQ(refusal(envelopeWith(HybridSignature(good.key(), good.ecdsa(), mldsa))), "signature");
    }
}

TEST_F(GreetingTest, ARouteSuppliesTargetAndPort) {
    // The entry comes from the same list that verify receives, so the route stands for target "a"
    // and port 443, as in the calls that pass them separately.
    const ServerRoute route(*list_.server("a"), 443);
    const Bytes bytes = test::signedGreeting(test::greetingRecord());
    EXPECT_EQ(Greeting::verify(bytes, list_, route, filled(0x11), filled(0x22)).server(), "a");
}

// The higher seq decides alone: a server at 6 and a client at 5 gives get, and a client at 7 gives
// put even with equal fingerprints. Fingerprints matter only at equal seq, where a difference in
// bytes or in length, such as 32 against 31, is a clash. Two empty fingerprints count as the same.
TEST(GreetingListActionTest, ComparesSeqThenFingerprint) {
    struct Case {
        const char* name;
        std::int64_t serverSeq;
        Bytes serverList;
        std::int64_t seq;
        Bytes fingerprint;
        Greeting::ListAction expected;
    };
    const Case cases[] = {
        {"client behind", 6, filled(1), 5, filled(2), Greeting::ListAction::get},
        {"client ahead", 6, filled(1), 7, filled(1), Greeting::ListAction::put},
        {"same", 6, filled(1), 6, filled(1), Greeting::ListAction::same},
        {"clash", 6, filled(1), 6, filled(2), Greeting::ListAction::clash},
        {"clash on length", 6, filled(1), 6, filled(1, 31), Greeting::ListAction::clash},
        {"both empty", 6, {}, 6, {}, Greeting::ListAction::same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Greeting::listAction(c.serverSeq, c.serverList, c.seq, c.fingerprint), c.expected);
    }
}

}  // namespace
}  // namespace qel
