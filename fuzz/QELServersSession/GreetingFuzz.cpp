// The input is a greeting record. It is signed here with the listed
// server's real key, and the nonce and TLS binding it names are the ones the
// client expects, so the record reader decides alone: a greeting that
// verifies keeps the record exactly, its fields spell the record's values
// and its features are a sorted set of feature names.
#include "CQELCrypto/qel_crypto.h"
#include "FuzzCheck.h"
#include "FuzzSigner.h"
#include "QELServerList/EffectiveList.h"
#include "QELServersSession/Greeting.h"
#include "QELWire/Binary.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/WireError.h"
#include "QELWire/WirePrefix.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The one listed server "s1" with its real key.
struct Server {
    FuzzSigner signer{0x35, 0x46, qel::KeyRole::server};
    std::unique_ptr<qel::EffectiveList> list;

    Server() {
        using Object = qel::CanonicalValue::Object;
        using Array = qel::CanonicalValue::Array;
        const qel::CanonicalValue entry(Object{
            {"connect", true},
            {"host", "localhost"},
            {"id", "s1"},
            {"key", signer.key->canonical()},
            {"neutral", true},
            {"pins", Array{"sha256/" + qel::Base64::encode(qel::Bytes(32, 0x22))}},
            {"ports", Object{{"account", Array{443}}, {"peer", Array{8443}}}},
            {"roles", Array{"account"}},
        });
        const qel::ServerList servers(qel::CanonicalValue(Object{
            {"issued", 1}, {"kind", "servers"}, {"product", "Yelto"}, {"seq", 1}, {"servers", Array{entry}}, {"v", 1},
        }));
        const qel::ListSighting history[] = {qel::ListSighting{servers, std::nullopt}};
        list = std::make_unique<qel::EffectiveList>(qel::EffectiveList::compute(history, 1, 1, {}, {}));
    }
};

// The 32 bytes a record member spells, or zeros.
qel::Bytes bytesNamed(const qel::CanonicalValue& record, const char* key) {
    const qel::CanonicalValue* value = record[key];
    const std::string* text = value == nullptr ? nullptr : value->stringValue();
    if (text == nullptr) return qel::Bytes(32, 0);
    try {
        return qel::Hex::decode(*text, 32);
    } catch (const qel::WireError&) {
        return qel::Bytes(32, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Server server;
    const qel::ByteView input(data, size);
    qel::CanonicalValue record;
    try {
        record = qel::Canonical::parse(input);
    } catch (const qel::WireError&) {
        return 0;
    }
    if (record.kind() != qel::CanonicalValue::Kind::object) return 0;
    const qel::Bytes body(input.begin(), input.end());
    qel::Bytes message = qel::WirePrefix::greeting();
    message.insert(message.end(), body.begin(), body.end());
    const qel::HybridSignature signature = server.signer.sign(message);
    qel::Bytes envelope;
    try {
        envelope = qel::Canonical::encode(qel::CanonicalValue(
            qel::CanonicalValue::Object{{"r", record}, {"s", qel::CanonicalValue::Array{signature.canonical()}}}));
    } catch (const qel::WireError&) {
        return 0;  // nested one level deeper than the encoder allows
    }
    const qel::Bytes nonce = bytesNamed(record, "nonce");
    const qel::Bytes tls = bytesNamed(record, "tls");
    try {
        const qel::Greeting greeting = qel::Greeting::verify(envelope, *server.list, "s1", 443, nonce, tls);
        QEL_FUZZ_CHECK(qel::Canonical::encode(greeting.r()) == body);
        QEL_FUZZ_CHECK(greeting.message() == message);
        QEL_FUZZ_CHECK(greeting.server() == "s1");
        QEL_FUZZ_CHECK(greeting.nonce() == nonce && greeting.tls() == tls);
        QEL_FUZZ_CHECK(qel::Hex::encode(greeting.list()) == *record["list"]->stringValue());
        QEL_FUZZ_CHECK(qel::Hex::encode(greeting.challenge()) == *record["challenge"]->stringValue());
        QEL_FUZZ_CHECK(greeting.seq() == record["seq"]->integerValue() && greeting.at() == record["at"]->integerValue());
        QEL_FUZZ_CHECK(qel::Canonical::isSortedSet(greeting.features()));
        for (const std::string& name : greeting.features()) QEL_FUZZ_CHECK(qel::Greeting::isFeature(name));
        QEL_FUZZ_CHECK(greeting.features().size() == record["features"]->arrayValue()->size());
    } catch (const qel::WireError& e) {
        // The signer is listed and the echoes match: only the record's own
        // rules (or an unlisted server id) may refuse it.
        QEL_FUZZ_CHECK(e.code() == qel::WireError::Code::format || e.code() == qel::WireError::Code::server);
    }
    return 0;
}
