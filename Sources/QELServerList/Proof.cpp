/*
 * Verifies evidence that one server signed two contradictory statements, and gathers such proofs
 * with suspend permits into one object of limited size. Both Proof::verify overloads limit the
 * size and pass on to check(), which settles the form and the contradiction, then finds the server
 * in the list, and tests the signatures last. A malformed proof or one without a contradiction
 * throws WireError::invalid, and a server that is not listed or lacks what the proof needs throws
 * WireError::member. ServersOut::build takes proofs as already verified but verifies the permit
 * envelopes itself, then picks what to include and fits it into the limit.
 */
#include "QELServerList/Proof.h"

#include "QELWire/Binary.h"
#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"
#include "QELWire/WirePrefix.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <vector>

namespace qel {

namespace {

// Readers for the statements inside a proof; each refuses with "invalid".

const CanonicalValue& required(const CanonicalValue& object, std::string_view key) {
    const CanonicalValue* value = object[key];
    if (value == nullptr) throw WireError::invalid;
    return *value;
}

const std::string& text(const CanonicalValue& object, std::string_view key) {
    const std::string* s = required(object, key).stringValue();
    if (s == nullptr) throw WireError::invalid;
    return *s;
}

std::int64_t integer(const CanonicalValue& object, std::string_view key) {
    const auto n = required(object, key).integerValue();
    if (!n) throw WireError::invalid;
    return *n;
}

Bytes digest(const CanonicalValue& object, std::string_view key) {
    const std::string& hex = text(object, key);
    // The decoder's own error is replaced, so a bad digest is reported like other faults in a
    // statement.
    try {
        return Hex::decode(hex, 32);
    } catch (const WireError&) {
        throw WireError::invalid;
    }
}

void requireVersion(const CanonicalValue& record) {
    if (integer(record, "v") != 1) throw WireError::invalid;
}

bool hasExactly(const CanonicalValue::Object& object, std::initializer_list<std::string_view> keys) {
    if (object.size() != keys.size()) return false;
    return std::all_of(keys.begin(), keys.end(), [&](std::string_view key) { return object.contains(key); });
}

// An envelope with exactly one signature.
Envelope statement(const CanonicalValue* value) {
    if (value == nullptr) throw WireError::invalid;
    // The optional lets the envelope be built inside the try block, where its errors become
    // "invalid", and still be used after it.
    std::optional<Envelope> envelope;
    try {
        envelope.emplace(*value);
    } catch (const WireError&) {
        throw WireError::invalid;
    }
    if (envelope->signatures().size() != 1) throw WireError::invalid;
    return std::move(*envelope);
}

// The members of a signed vote that a proof compares. Two votes contradict each other when all of
// them agree except `req`.
struct Vote {
    std::string voter;
    std::string kind;
    std::string name;
    std::int64_t epoch = 0;
    std::int64_t s = 0;
    Bytes req;
};

Vote readVote(const CanonicalValue& record) {
    requireVersion(record);
    Vote vote{text(record, "voter"), text(record, "kind"), text(record, "name"),
              integer(record, "epoch"), integer(record, "s"), digest(record, "req")};
    if (!SignedName::isValid(vote.name)) throw WireError::invalid;
    return vote;
}

// A signed claim that the log of `src` in `epoch` has `hash` at position `i`. The envelope travels
// along because its signature is tested after the contradiction has been established.
struct Head {
    Envelope envelope;
    std::string src;
    std::int64_t epoch = 0;
    std::int64_t i = 0;
    Bytes hash;
};

Head readHead(const CanonicalValue* value) {
    Envelope envelope = statement(value);
    const CanonicalValue& record = envelope.r();
    requireVersion(record);
    if (text(record, "kind") != "head") throw WireError::invalid;
    // `record` refers into `envelope`, so the values are copied out before the envelope is moved
    // into the result.
    std::string src = text(record, "src");
    const std::int64_t epoch = integer(record, "epoch");
    const std::int64_t i = integer(record, "i");
    Bytes hash = digest(record, "hash");
    return Head{std::move(envelope), std::move(src), epoch, i, std::move(hash)};
}

// One entry of a path. `prev` is what the entry states about its predecessor, while `hash` is
// computed here and not read from the entry.
struct Header {
    std::string src;
    std::int64_t epoch = 0;
    std::int64_t i = 0;
    Bytes prev;
    Bytes hash;
};

std::vector<Header> readPath(const CanonicalValue* value) {
    if (value == nullptr) throw WireError::invalid;
    const CanonicalValue::Array* entries = value->arrayValue();
    // The length is tested before any entry is encoded and hashed, which bounds the work a proof
    // can cause. An empty array is accepted here; check() decides whether it is allowed.
    if (entries == nullptr || entries->size() > Proof::maxPath) throw WireError::invalid;
    std::vector<Header> path;
    path.reserve(entries->size());
    for (const CanonicalValue& entry : *entries) {
        if (entry.objectValue() == nullptr) throw WireError::invalid;
        requireVersion(entry);
        Header header{text(entry, "src"), integer(entry, "epoch"), integer(entry, "i"), digest(entry, "prev"), {}};
        // The hash input starts with the log entry label and takes in the whole entry, so members
        // that are not read here affect the hash too.
        Bytes hashed = WirePrefix::oplogEntry();
        Canonical::encode(entry, hashed);
        header.hash = WireHash::sha256(hashed);
        path.push_back(std::move(header));
    }
    return path;
}

// Tests that the path is an unbroken chain ending at the head. Entries with i 5, 6, 7 reach a head
// at 7 if each `prev` equals the hash before it and the last hash is the head's; entries 5, 7 fail
// at the second one. An empty path reaches nothing.
bool reaches(const std::vector<Header>& path, const Head& head) {
    if (path.empty()) return false;
    for (std::size_t n = 0; n < path.size(); ++n) {
        const Header& entry = path[n];
        if (entry.src != head.src || entry.epoch != head.epoch) return false;
        if (n > 0 && (entry.i != path[n - 1].i + 1 || entry.prev != path[n - 1].hash)) return false;
    }
    return path.back().i == head.i && path.back().hash == head.hash;
}

// Finds the server of a fork proof. The vote branch has its own search, because it also demands
// the vote role.
const ServerEntry& accused(std::span<const ServerEntry> servers, const std::string& id) {
    const auto it = std::find_if(servers.begin(), servers.end(), [&](const ServerEntry& e) { return e.id() == id; });
    if (it == servers.end() || !it->key() || !it->keyFingerprint()) throw WireError::member;
    return *it;
}

// key() is dereferenced untested, so the entry must already be known to have a key.
void verifySigned(const Envelope& envelope, const Bytes& prefix, const ServerEntry& server) {
    const Signer signer{KeyRole::server, *server.key()};
    envelope.verify(prefix, std::span<const Signer>(&signer, 1));
}

}  // namespace

std::string_view rawValue(Proof::What what) noexcept { return what == Proof::What::vote ? "vote" : "fork"; }

std::optional<Proof::What> proofWhat(std::string_view rawValue) noexcept {
    if (rawValue == "vote") return Proof::What::vote;
    if (rawValue == "fork") return Proof::What::fork;
    return std::nullopt;
}

Proof Proof::verify(ByteView bytes, std::span<const ServerEntry> servers) {
    if (bytes.size() > maxBytes) throw WireError::size;
    CanonicalValue value = Canonical::parse(bytes);
    // The caller's bytes are kept as they came; the other overload has to encode the value first
    // to learn its size.
    return check(value, Bytes(bytes.begin(), bytes.end()), servers);
}

Proof Proof::verify(const CanonicalValue& value, std::span<const ServerEntry> servers) {
    Bytes bytes = Canonical::encode(value);
    if (bytes.size() > maxBytes) throw WireError::size;
    return check(value, std::move(bytes), servers);
}

// Tests run from cheap to costly: members and contradiction first, then the server, then two
// signatures. A proof that contradicts nothing thus costs no signature check.
Proof Proof::check(const CanonicalValue& value, Bytes bytes, std::span<const ServerEntry> servers) {
    const CanonicalValue::Object* object = value.objectValue();
    if (object == nullptr || object->empty()) throw WireError::invalid;
    const std::optional<What> what = proofWhat(text(value, "what"));
    if (!what) throw WireError::invalid;

    if (*what == What::vote) {
        if (!hasExactly(*object, {"what", "a", "b"})) throw WireError::invalid;
        const Envelope a = statement(value["a"]);
        const Envelope b = statement(value["b"]);
        const Vote first = readVote(a.r());
        const Vote second = readVote(b.r());
        // The votes must answer the same question differently. Equal `req` values are no
        // contradiction, and votes with s 4 and s 5 concern different questions, so neither pair
        // proves anything.
        if (first.voter != second.voter || first.kind != second.kind || first.name != second.name ||
            first.epoch != second.epoch || first.s != second.s || first.req == second.req) {
            throw WireError::invalid;
        }
        const auto it = std::find_if(servers.begin(), servers.end(),
                                     [&](const ServerEntry& e) { return e.id() == first.voter; });
        if (it == servers.end() || !it->has(ServerRole::vote) || !it->key() || !it->keyFingerprint()) {
            throw WireError::member;
        }
        // Both votes are checked against the key of this one entry, so a vote signed with another
        // key cannot be held against the server.
        verifySigned(a, WirePrefix::vote(), *it);
        verifySigned(b, WirePrefix::vote(), *it);
        return Proof(What::vote, it->id(), *it->keyFingerprint(), value, std::move(bytes));
    }

    // What remains is a fork. Both paths must be present as members, even where they have to be
    // empty.
    if (!hasExactly(*object, {"what", "a", "b", "pa", "pb"})) throw WireError::invalid;
    const Head a = readHead(value["a"]);
    const Head b = readHead(value["b"]);
    const std::vector<Header> pa = readPath(value["pa"]);
    const std::vector<Header> pb = readPath(value["pb"]);
    if (a.src != b.src || a.epoch != b.epoch) throw WireError::invalid;
    // Two hashes at one position contradict each other directly, so paths are not needed and must
    // be empty.
    if (a.i == b.i) {
        if (a.hash == b.hash || !pa.empty() || !pb.empty()) throw WireError::invalid;
    } else {
        // Heads at different positions contradict each other only if their histories split. Both
        // paths start at the split, with the same i and prev but different hashes. For heads at 5
        // and 8 that split at 4, `pa` holds entries 4 and 5, and `pb` holds 4 to 8.
        if (pa.empty() || pb.empty()) throw WireError::invalid;
        const Header& fromA = pa.front();
        const Header& fromB = pb.front();
        if (fromA.i != fromB.i || fromA.prev != fromB.prev || fromA.hash == fromB.hash) throw WireError::invalid;
        // Path entries carry no signature of their own. They count because the hash in the signed
        // head covers the last entry, whose `prev` covers the one before it, and so on back to the
        // split.
        if (!reaches(pa, a) || !reaches(pb, b)) throw WireError::invalid;
    }
    const ServerEntry& server = accused(servers, a.src);
    verifySigned(a.envelope, WirePrefix::oplogHead(), server);
    verifySigned(b.envelope, WirePrefix::oplogHead(), server);
    return Proof(What::fork, server.id(), *server.keyFingerprint(), value, std::move(bytes));
}

namespace ServersOut {

namespace {

// Later by issue time, then by id bytes.
bool newer(const Permit& candidate, const Permit& kept) noexcept {
    // The id breaks a tie in issue time, so the choice does not depend on the order in which
    // permits arrive.
    if (candidate.issued() != kept.issued()) return candidate.issued() > kept.issued();
    return candidate.id() > kept.id();
}

}  // namespace

// Choice comes before size: one suspend permit per server and one proof per key are picked first,
// then the suspends are fitted in ahead of the proofs.
CanonicalValue build(const ServerList& list, std::span<const Envelope> permits, std::span<const Proof> proofs) {
    std::map<std::string, Permit> newest;
    // Without a service key no permit can be verified, and the result then has no suspends.
    if (list.service()) {
        for (const Envelope& envelope : permits) {
            std::optional<Permit> permit;
            try {
                permit.emplace(Permit::verify(envelope, *list.service()));
            } catch (const WireError&) {
                // A permit that fails is passed over, so one bad envelope does not spoil the whole
                // result.
                continue;
            }
            const std::optional<std::string> server = permit->server();
            if (permit->kind() != Permit::Kind::suspend || !server) continue;
            const ServerEntry* entry = list.server(*server);
            if (entry == nullptr || !entry->key()) continue;
            const auto it = newest.find(*server);
            if (it == newest.end()) {
                newest.emplace(*server, std::move(*permit));
            } else if (newer(*permit, it->second)) {
                it->second = std::move(*permit);
            }
        }
    }

    std::map<Fingerprint, const Proof*> shortest;
    for (const Proof& proof : proofs) {
        // A proof is matched by key and not by server id, so it drops out once no entry in the
        // list has that key. An entry without a fingerprint matches no proof.
        const bool listed = std::any_of(list.servers().begin(), list.servers().end(), [&](const ServerEntry& e) {
            return e.keyFingerprint() == proof.key();
        });
        if (!listed) continue;
        const auto it = shortest.find(proof.key());
        if (it == shortest.end()) {
            shortest.emplace(proof.key(), &proof);
        } else if (proof.bytes().size() < it->second->bytes().size()) {
            it->second = &proof;
        }
    }
    // The map is in key order, so a stable sort by length leaves ties in key order.
    std::vector<const Proof*> ordered;
    for (const auto& [key, proof] : shortest) ordered.push_back(proof);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Proof* a, const Proof* b) { return a->bytes().size() < b->bytes().size(); });

    // The size is tracked by addition: each element costs its encoded length, plus one byte for
    // the separator after the first. Elements of 300 and 200 bytes add 300 and 201 to the starting
    // size.
    std::size_t total = emptyBytes;
    CanonicalValue::Array suspends;
    for (const auto& [id, permit] : newest) {
        CanonicalValue canonical = permit.envelope().canonical();
        const std::size_t cost = Canonical::encode(canonical).size() + (suspends.empty() ? 0 : 1);
        // The loop goes on after a permit that does not fit, since a shorter one may follow.
        if (total + cost > maxBytes) continue;
        total += cost;
        suspends.push_back(std::move(canonical));
    }
    CanonicalValue::Array taken;
    for (const Proof* proof : ordered) {
        const std::size_t cost = proof->bytes().size() + (taken.empty() ? 0 : 1);
        // Taking the shortest proofs first fits as many as possible into the space the suspends
        // leave.
        if (total + cost > maxBytes) continue;
        total += cost;
        taken.push_back(proof->value());
    }
    // Both members are present even when their arrays are empty.
    CanonicalValue body(CanonicalValue::Object{{"proofs", std::move(taken)}, {"suspends", std::move(suspends)}});
    Canonical::encode(body);
    return body;
}

}  // namespace ServersOut

}  // namespace qel
