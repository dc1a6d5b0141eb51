// The input is a proof whose "a" and "b" are bare records. Each is signed
// here with the real server key of s1, under the vote label for "vote" and
// the head label otherwise, so the proof check decides alone. A proof that
// verifies keeps the exact bytes, reads the same from its value, names a
// listed server by its key, and is carried by a servers-out body.
#include "CQELCrypto/qel_crypto.h"
#include "FuzzCheck.h"
#include "FuzzKeys.h"
#include "FuzzSigner.h"
#include "QELServerList/Proof.h"
#include "QELServerList/ServerList.h"
#include "QELWire/Binary.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/WireError.h"
#include "QELWire/WirePrefix.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using qel::CanonicalValue;

CanonicalValue entry(const std::string& id, const CanonicalValue& key, CanonicalValue::Array roles) {
    const bool bare = key.isNull();
    CanonicalValue::Array pins;
    if (!bare) pins.emplace_back(std::string(qel::Pin::prefix) + qel::Base64::encode(qel::Bytes(32, 7)));
    return CanonicalValue::Object{
        {"connect", !bare},
        {"host", id + ".example.net"},
        {"id", id},
        {"key", key},
        {"neutral", false},
        {"pins", std::move(pins)},
        {"ports", CanonicalValue::Object{{"account", CanonicalValue::Array{443}},
                                         {"peer", CanonicalValue::Array{8443}}}},
        {"roles", std::move(roles)},
    };
}

// s1 votes with the real key, s2 is an account server with a shaped key,
// s3 has no key.
const qel::ServerList& servers(const FuzzSigner& s1) {
    static const qel::ServerList list = [&] {
        CanonicalValue::Array entries{entry("s1", s1.key->canonical(), {"account", "vote"}),
                                      entry("s2", fuzzKey(2).canonical(), {"account"}),
                                      entry("s3", nullptr, {})};
        return qel::ServerList(CanonicalValue(CanonicalValue::Object{
            {"issued", 1}, {"kind", "servers"}, {"product", "Yelto"}, {"seq", 1},
            {"servers", std::move(entries)}, {"v", 1}}));
    }();
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzSigner s1(0x35, 0x46, qel::KeyRole::server);
    const qel::ServerList& list = servers(s1);
    CanonicalValue value;
    try {
        value = qel::Canonical::parse(qel::ByteView(data, size));
    } catch (const qel::WireError&) {
        return 0;
    }
    CanonicalValue::Object* object = value.objectValue();
    if (object == nullptr) return 0;
    const CanonicalValue* what = value["what"];
    const bool vote = what != nullptr && what->stringValue() != nullptr && *what->stringValue() == "vote";
    const qel::Bytes& label = vote ? qel::WirePrefix::vote() : qel::WirePrefix::oplogHead();
    for (const char* side : {"a", "b"}) {
        const auto it = object->find(side);
        if (it == object->end() || it->second.objectValue() == nullptr) continue;
        qel::Bytes message = label;
        try {
            qel::Canonical::encode(it->second, message);
        } catch (const qel::WireError&) {
            return 0;
        }
        const CanonicalValue signature = s1.sign(message).canonical();
        it->second = CanonicalValue::Object{{"r", it->second}, {"s", CanonicalValue::Array{signature}}};
    }
    qel::Bytes bytes;
    try {
        bytes = qel::Canonical::encode(value);
    } catch (const qel::WireError&) {
        return 0;
    }
    try {
        const qel::Proof proof = qel::Proof::verify(bytes, list.servers());
        QEL_FUZZ_CHECK(proof.bytes() == bytes);
        QEL_FUZZ_CHECK(proof.value() == value);
        QEL_FUZZ_CHECK(qel::Proof::verify(value, list.servers()) == proof);
        const qel::ServerEntry* server = list.server(proof.server());
        QEL_FUZZ_CHECK(server != nullptr && server->keyFingerprint() == proof.key());
        QEL_FUZZ_CHECK(proof.what() == (vote ? qel::Proof::What::vote : qel::Proof::What::fork));
        if (vote) QEL_FUZZ_CHECK(server->has(qel::ServerRole::vote));
        const qel::Proof proofs[] = {proof};
        const CanonicalValue body = qel::ServersOut::build(list, {}, proofs);
        QEL_FUZZ_CHECK(*body["proofs"] == CanonicalValue(CanonicalValue::Array{value}));
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::invalid || e == qel::WireError::member ||
                       e == qel::WireError::signature || e == qel::WireError::size || e == qel::WireError::format);
        // Both entry points refuse alike.
        try {
            qel::Proof::verify(value, list.servers());
            QEL_FUZZ_CHECK(false);
        } catch (const qel::WireError& again) {
            QEL_FUZZ_CHECK(again == e);
        }
    }
    return 0;
}
