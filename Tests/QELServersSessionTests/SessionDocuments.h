#pragma once

// Lists whose servers hold real keys, and greetings those keys sign, made
// for the servers session tests on top of the signed documents of the list
// tests.

#include "QELServerList/EffectiveList.h"
#include "QELServerList/ServerList.h"
#include "QELWire/Binary.h"
#include "QELWire/Canonical.h"
#include "QELWire/WirePrefix.h"
#include "SignedDocuments.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel::test {

// Server keys are signers 3 ("a"), 4 ("b") and 5 ("c").
inline const Signer& serverSigner(std::size_t k) { return signer(3 + k); }

// Servers "a" and "b" share the host h1.example.net and port 443; "c" is on
// h2.example.net. Each carries its own signer's key and pin pinOf(k + 1).
inline CanonicalValue::Object keyedEntry(const std::string& id, std::size_t k, const std::string& host) {
    CanonicalValue::Object object = entry(id, static_cast<std::uint8_t>(k + 1));
    object["key"] = serverSigner(k).key().canonical();
    object["host"] = host;
    object["neutral"] = true;
    return object;
}

inline ServerList sessionList(const std::function<void(CanonicalValue::Array&)>& change = {}) {
    CanonicalValue::Array servers{
        keyedEntry("a", 0, "h1.example.net"),
        keyedEntry("b", 1, "h1.example.net"),
        keyedEntry("c", 2, "h2.example.net"),
    };
    if (change) change(servers);
    CanonicalValue::Object list = listValue(0, 9);
    list["servers"] = std::move(servers);
    return ServerList(CanonicalValue(list));
}

inline EffectiveList inForce(const ServerList& list) {
    const ListSighting history[] = {ListSighting{list, std::nullopt}};
    return EffectiveList::compute(history, 1700000000, 3, {}, {});
}

inline Bytes filled(std::uint8_t byte, std::size_t n = 32) { return Bytes(n, byte); }

// A greeting record of server "a" echoing nonce 0x11.. and binding tls 0x22...
inline CanonicalValue::Object greetingRecord(const std::string& server = "a") {
    return CanonicalValue::Object{
        {"v", 1},
        {"kind", "greeting"},
        {"server", server},
        {"epoch", 4},
        {"seq", 9},
        {"list", Hex::encode(filled(0x33))},
        {"challenge", Hex::encode(filled(0x44))},
        {"nonce", Hex::encode(filled(0x11))},
        {"tls", Hex::encode(filled(0x22))},
        {"at", 1700000100},
        {"features", CanonicalValue::Array{"servers-1", "updates-2"}},
    };
}

// The envelope text of a record signed by the given server signers.
inline Bytes signedGreeting(const CanonicalValue::Object& record, const std::vector<std::size_t>& by = {0}) {
    const Bytes body = Canonical::encode(CanonicalValue(record));
    std::vector<HybridSignature> signatures;
    for (std::size_t k : by) signatures.push_back(serverSigner(k).sign(concat(WirePrefix::greeting(), body), KeyRole::server));
    std::sort(signatures.begin(), signatures.end(),
              [](const HybridSignature& x, const HybridSignature& y) { return x.key() < y.key(); });
    CanonicalValue::Array s;
    for (const HybridSignature& signature : signatures) s.push_back(signature.canonical());
    return Canonical::encode(CanonicalValue(CanonicalValue::Object{{"r", record}, {"s", std::move(s)}}));
}

}  // namespace qel::test
