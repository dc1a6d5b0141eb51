/*
 * Checks how a signed service permit is read: what a valid one yields, and which error each kind
 * of defect gives. Builders return a plain record, a test may alter it, envelope() encodes and
 * signs the result, and errorFor() runs Permit::verify and returns the error, where "none" stands
 * for acceptance. The record rules alter records before signing, so a refusal there comes from the
 * record's content and not from a signature that no longer fits. Signatures, size and damaged
 * bytes have tests of their own.
 */
#include "QELServerList/Permit.h"

#include "SignedDocuments.h"

#include "QELWire/Binary.h"
#include "QELWire/Envelope.h"
#include "QELWire/WirePrefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::errorOf;
using Object = CanonicalValue::Object;
using Array = CanonicalValue::Array;

constexpr std::int64_t issued = 1700000000;

// Adds the four members shared by the kinds to the kind's own fields. The assignments overwrite,
// so a caller cannot preset v, kind, id or issued and has to change them on the returned object,
// as RecordRules does.
Object record(const char* kind, Object fields) {
    fields["v"] = 1;
    fields["kind"] = kind;
    fields["id"] = Hex::encode(Bytes(16, 0xa5));
    fields["issued"] = issued;
    return fields;
}

Object suspend(std::int64_t until, std::string server = "s2") {
    return record("suspend", Object{{"server", std::move(server)}, {"until", until}});
}

Object reserved(std::int64_t until) {
    return record("reserved", Object{{"name", "alice"}, {"fp", Hex::encode(Bytes(32, 1))}, {"until", until}});
}

Object recover() {
    return record("recover", Object{{"login", "alice"},
                                    {"device", Hex::encode(Bytes(32, 2))},
                                    {"pw", Hex::encode(Bytes(32, 3))},
                                    {"persona", Hex::encode(Bytes(32, 4))}});
}

// Without an argument cert is an explicit null, which the reader accepts in place of a 64-digit
// digest; the member stays in the record.
Object resolve(CanonicalValue cert = nullptr) {
    return record("resolve", Object{{"name_kind", "login"}, {"name", "alice"}, {"s", 1}, {"cert", std::move(cert)}});
}

// The envelope bytes of a record signed by the given signers under the service role.
Bytes envelope(const Object& r, const std::vector<const test::Signer*>& signers = {&test::serviceSigner()},
               const Bytes& label = WirePrefix::service()) {
    const Bytes body = Canonical::encode(CanonicalValue(r));
    std::vector<HybridSignature> signatures;
    for (const test::Signer* s : signers) signatures.push_back(s->sign(test::concat(label, body), KeyRole::service));
    // Puts the signatures in key order whatever order the signers came in, so the order cannot be
    // why the two-signer envelope is refused.
    std::sort(signatures.begin(), signatures.end(),
              [](const HybridSignature& a, const HybridSignature& b) { return a.key() < b.key(); });
    Array list;
    for (const HybridSignature& s : signatures) list.push_back(s.canonical());
    return Canonical::encode(CanonicalValue(Object{{"r", r}, {"s", std::move(list)}}));
}

WireError errorFor(const Bytes& bytes) {
    return errorOf([&] { Permit::verify(bytes, test::serviceSigner().key()); });
}

TEST(PermitTest, ReadsEachKind) {
    const Bytes bytes = envelope(suspend(issued + 60));
    const Permit s = Permit::verify(bytes, test::serviceSigner().key());
    EXPECT_EQ(s.kind(), Permit::Kind::suspend);
    EXPECT_EQ(s.id(), Hex::encode(Bytes(16, 0xa5)));
    EXPECT_EQ(s.issued(), issued);
    EXPECT_EQ(s.server(), std::optional<std::string>("s2"));
    EXPECT_EQ(s.until(), std::optional<std::int64_t>(issued + 60));
    EXPECT_EQ(s.fields().size(), 2u);
    EXPECT_EQ(s.message(), test::concat(WirePrefix::service(), s.envelope().body()));
    // Encoding the parsed envelope again must give back the input byte for byte.
    EXPECT_EQ(Canonical::encode(s.envelope().canonical()), bytes);

    const Permit r = Permit::verify(envelope(reserved(issued + 5)), test::serviceSigner().key());
    EXPECT_EQ(r.kind(), Permit::Kind::reserved);
    EXPECT_FALSE(r.server().has_value());
    EXPECT_EQ(r.until(), std::optional<std::int64_t>(issued + 5));
    for (const Object& other : {recover(), resolve(), record("unprotect", Object{{"login", "bob"}})}) {
        const Permit p = Permit::verify(envelope(other), test::serviceSigner().key());
        SCOPED_TRACE(std::string(rawValue(p.kind())));
        EXPECT_FALSE(p.server().has_value());
        EXPECT_FALSE(p.until().has_value());
    }
}

TEST(PermitTest, Spans) {
    struct Case {
        const char* name;
        Object r;
        bool ok;
    };
    // The span counts from issued and its end is inclusive: issued + suspendSpan passes, one
    // second more is a format error. There is no lower bound, so until may lie before issued, even
    // at 0, and an already ended permit still verifies.
    const Case cases[] = {
        {"suspend to the end of its span", suspend(issued + Permit::suspendSpan), true},
        {"suspend one second longer", suspend(issued + Permit::suspendSpan + 1), false},
        {"suspend ending before it was issued", suspend(issued - 100), true},
        {"reserved to the end of its span", reserved(issued + Permit::reservedSpan), true},
        {"reserved one second longer", reserved(issued + Permit::reservedSpan + 1), false},
        {"reserved ending before it was issued", reserved(0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorFor(envelope(c.r)), c.ok ? WireError("none") : WireError::format);
    }
}

TEST(PermitTest, RecordRules) {
    struct Case {
        const char* name;
        std::function<Object()> make;
        bool ok;
    };
    // Wraps a builder so that each call makes a fresh record and applies one change. Both
    // functions are captured by value because the returned closure outlives this call; references
    // to the parameters would dangle.
    const auto changed = [](std::function<Object()> base, std::function<void(Object&)> change) {
        return [base, change] {
            Object r = base();
            change(r);
            return r;
        };
    };
    const auto sus = [] { return suspend(issued + 1); };
    // Each letter is two UTF-8 bytes, so 64 letters take 128 bytes. That this passes and one more
    // "a" fails shows that the limit counts letters, not bytes. The cases capture the string by
    // reference, so it must outlive the loop below.
    std::string letters64;
    for (int i = 0; i < 64; ++i) letters64 += "\xd0\xb6";
    const Case cases[] = {
        {"suspend server self", [] { return suspend(issued, "self"); }, false},
        {"suspend server upper case", [] { return suspend(issued, "S2"); }, false},
        {"suspend server of 17 bytes", [] { return suspend(issued, std::string(17, 's')); }, false},
        {"suspend server of 16 bytes", [] { return suspend(issued, std::string(16, 's')); }, true},
        {"suspend server as number", changed(sus, [](Object& r) { r["server"] = 2; }), false},
        {"resolve cert null", [] { return resolve(); }, true},
        {"resolve cert digest", [] { return resolve(Hex::encode(Bytes(32, 9))); }, true},
        {"resolve cert of 62 digits", [] { return resolve(Hex::encode(Bytes(31, 9))); }, false},
        {"resolve s 0", changed([] { return resolve(); }, [](Object& r) { r["s"] = 0; }), false},
        {"resolve channel", changed([] { return resolve(); }, [](Object& r) { r["name_kind"] = "channel"; }), true},
        {"resolve other name kind", changed([] { return resolve(); }, [](Object& r) { r["name_kind"] = "group"; }), false},
        {"name of 64 letters", changed([] { return resolve(); }, [&](Object& r) { r["name"] = letters64; }), true},
        {"name of 65 letters", changed([] { return resolve(); }, [&](Object& r) { r["name"] = letters64 + "a"; }), false},
        {"empty login", [] { return record("unprotect", Object{{"login", ""}}); }, false},
        {"login of 64 letters", [&] { return record("unprotect", Object{{"login", letters64}}); }, true},
        {"recover pw upper case", changed(recover, [](Object& r) { r["pw"] = std::string(64, 'A'); }), false},
        {"reserved fp short", changed([] { return reserved(issued); }, [](Object& r) { r["fp"] = "00"; }), false},
        {"extra key", changed(sus, [](Object& r) { r["note"] = "x"; }), false},
        {"missing key", changed(sus, [](Object& r) { r.erase("until"); }), false},
        {"another kind's keys", [] { return record("unprotect", Object{{"server", "s1"}, {"until", issued}}); }, false},
        {"v 2", changed(sus, [](Object& r) { r["v"] = 2; }), false},
        {"no v", changed(sus, [](Object& r) { r.erase("v"); }), false},
        {"id of 30 digits", changed(sus, [](Object& r) { r["id"] = std::string(30, 'a'); }), false},
        {"id of 34 digits", changed(sus, [](Object& r) { r["id"] = std::string(34, 'a'); }), false},
        {"id upper case", changed(sus, [](Object& r) { r["id"] = std::string(32, 'A'); }), false},
        {"unknown kind", changed(sus, [](Object& r) { r["kind"] = "revoke"; }), false},
        {"kind as number", changed(sus, [](Object& r) { r["kind"] = 4; }), false},
        {"issued as text", changed(sus, [](Object& r) { r["issued"] = "1"; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorFor(envelope(c.make())), c.ok ? WireError("none") : WireError::format);
    }
}

TEST(PermitTest, Signatures) {
    const Object r = suspend(issued + 1);
    // Two signatures break the permit's shape even though one is the service key's, hence format.
    // A single signature by the wrong key has the right shape and fails later, as signature.
    EXPECT_EQ(errorFor(envelope(r, {&test::serviceSigner(), &test::stranger()})), WireError::format);
    EXPECT_EQ(errorFor(envelope(r, {&test::stranger()})), WireError::signature);
    // Right key and body, but another label. The label is part of the signed bytes, so a signature
    // made for another type of document does not carry over.
    EXPECT_EQ(errorFor(envelope(r, {&test::serviceSigner()}, WirePrefix::servers())), WireError::signature);
    // The same key fingerprinted under another role is not the service key.
    const Bytes body = Canonical::encode(CanonicalValue(r));
    const HybridSignature asRelease =
        test::serviceSigner().sign(test::concat(WirePrefix::service(), body), KeyRole::release);
    const Bytes bytes = Canonical::encode(CanonicalValue(Object{{"r", r}, {"s", Array{asRelease.canonical()}}}));
    EXPECT_EQ(errorFor(bytes), WireError::signature);
    EXPECT_EQ(errorOf([&] { Permit::verify(envelope(r), test::stranger().key()); }), WireError::signature);
}

TEST(PermitTest, SizeLimit) {
    Object r = suspend(issued + 1);
    Bytes bytes = envelope(r);
    ASSERT_LT(bytes.size(), Permit::maxBytes);
    // Padding outside the record keeps the signature and breaks only the shape,
    // so the reader gets past the size check at the limit and not beyond it.
    const auto padded = [&](std::size_t total) {
        // Reopens the envelope by dropping its closing brace, then adds a member x. That name
        // sorts after r and s, so the keys stay in order.
        Bytes out = bytes;
        out.pop_back();
        const std::string pad = ",\"x\":\"";
        out.insert(out.end(), pad.begin(), pad.end());
        // The 2 leaves room for the closing quote and brace. fill is unsigned, so total must be at
        // least bytes.size() + 7: one byte was dropped, pad adds six and two close the text.
        const std::size_t fill = total - out.size() - 2;
        out.insert(out.end(), fill, 'a');
        out.push_back('"');
        out.push_back('}');
        return out;
    };
    EXPECT_EQ(padded(Permit::maxBytes).size(), Permit::maxBytes);
    EXPECT_EQ(errorFor(padded(Permit::maxBytes)), WireError::format);
    EXPECT_EQ(errorFor(padded(Permit::maxBytes + 1)), WireError::size);
}

TEST(PermitTest, EveryDamageIsRefused) {
    const Bytes good = envelope(suspend(issued + 1));
    ASSERT_EQ(errorFor(good), WireError("none"));
    // Takes each of the first 200 bytes, then steps by 37 (200, 237, 274 and so on) to limit the
    // number of verifications.
    for (std::size_t i = 0; i < good.size(); i += (i < 200 ? 1 : 37)) {
        Bytes damaged = good;
        // Flipping the low bit may leave readable text, such as a 0 in the issued time turned into
        // 1, or break it, so both format and signature are acceptable.
        damaged[i] ^= 0x01;
        const WireError error = errorFor(damaged);
        if (error != WireError::format && error != WireError::signature) {
            ADD_FAILURE() << "byte " << i << " gave " << error.reject();
        }
    }
    // JSON allows a space after the value, but the reader takes just the canonical bytes.
    Bytes trailing = good;
    trailing.push_back(' ');
    EXPECT_EQ(errorFor(trailing), WireError::format);
}

TEST(PermitKindTest, RawValues) {
    // Each listed kind must survive the trip to its name and back; the lookup is case sensitive.
    for (Permit::Kind kind : Permit::allKinds) EXPECT_EQ(permitKind(rawValue(kind)), kind);
    EXPECT_FALSE(permitKind("Suspend").has_value());
    EXPECT_EQ(rawValue(Permit::Kind::unprotect), "unprotect");
}

}  // namespace
}  // namespace qel
