/*
 * Builds the client's hello and checks the signed greeting that answers it. Greeting::verify reads
 * the record strictly, looks up its signer in the list in force, checks the signature, and then
 * compares the nonce and TLS digest with the caller's. Passing the nonce sent in Hello and the
 * digest accepted for the connection ties the answer to that one exchange. Once verified,
 * listAction compares sequence numbers and fingerprints to tell which side has the newer list.
 */
#include "QELServersSession/Greeting.h"

#include "QELServersSession/ServerRoute.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"
#include "QELWire/WirePrefix.h"

#include <algorithm>
#include <utility>

namespace qel {

namespace {

bool inWireRange(std::int64_t n) noexcept { return n >= 0 && n <= Canonical::maxInteger; }

// The signing entry may greet on this port: an account server that
// connects, carries a key and lists the port.
bool greetsOn(const ServerEntry& entry, int port) {
    // The 16-bit ports are compared as int, so an out-of-range argument such as 65979 matches
    // nothing instead of being cut down to 443.
    const auto& ports = entry.accountPorts();
    return entry.has(ServerRole::account) && entry.connect() && entry.key().has_value() &&
           std::find(ports.begin(), ports.end(), port) != ports.end();
}

// A missing member and one of another type fail alike. The returned reference points into record
// and must not outlive it.
const std::string& stringMember(const CanonicalValue& record, std::string_view key) {
    const CanonicalValue* value = record[key];
    const std::string* text = value == nullptr ? nullptr : value->stringValue();
    if (text == nullptr) throw WireError::format;
    return *text;
}

std::int64_t integerMember(const CanonicalValue& record, std::string_view key) {
    const CanonicalValue* value = record[key];
    const auto n = value == nullptr ? std::nullopt : value->integerValue();
    if (!n) throw WireError::format;
    return *n;
}

}  // namespace

Hello::Hello(Bytes nonce, std::int64_t seq) : nonce_(std::move(nonce)), seq_(seq) {
    // Tests the members, because the nonce parameter has already been moved from.
    if (nonce_.size() != nonceLength || !inWireRange(seq_)) throw WireError::format;
}

CanonicalValue::Object Hello::fields() const {
    return CanonicalValue::Object{{"nonce", Hex::encode(nonce_)}, {"seq", seq_}};
}

Bytes Hello::line(std::int64_t i) const {
    if (!inWireRange(i)) throw WireError::format;
    // Starts from fields(), so this header and a channel request carry the same nonce and seq.
    CanonicalValue::Object header = fields();
    header.emplace("i", i);
    header.emplace("t", "hello");
    return Canonical::encode(CanonicalValue(std::move(header)));
}

void Hello::requireServers1(std::span<const std::string> lineFeatures) {
    if (std::find(lineFeatures.begin(), lineFeatures.end(), serversFeature) == lineFeatures.end()) {
        throw WireError::unsupported;
    }
}

void Hello::requireServers1(const std::set<std::string>& lineFeatures) {
    // Copied into a vector because a span needs contiguous elements, which a set does not have.
    const std::vector<std::string> words(lineFeatures.begin(), lineFeatures.end());
    requireServers1(std::span<const std::string>(words));
}

// Carries the fields from the parsed value to the Greeting constructor. It is filled before the
// signature is checked, so its contents prove nothing until verify has finished.
struct Greeting::Record {
    std::string server;
    std::int64_t epoch = 0;
    std::int64_t seq = 0;
    Bytes list;
    Bytes challenge;
    Bytes nonce;
    Bytes tls;
    std::int64_t at = 0;
    std::vector<std::string> features;

    // Every refusal is WireError::format.
    static Record read(const CanonicalValue& value) {
        const CanonicalValue::Object* object = value.objectValue();
        // Equal size together with the key test below means exactly the expected keys: a record
        // with one key missing and an unknown one in its place passes the count but fails
        // contains. The direct dereference of value["features"] further down depends on this.
        if (object == nullptr || object->size() != Greeting::fields().size()) throw WireError::format;
        for (const auto& [key, member] : *object) {
            if (!Greeting::fields().contains(key)) throw WireError::format;
        }
        Record record;
        if (integerMember(value, "v") != 1 || stringMember(value, "kind") != "greeting") throw WireError::format;
        record.server = stringMember(value, "server");
        if (record.server.empty()) throw WireError::format;
        record.epoch = integerMember(value, "epoch");
        record.seq = integerMember(value, "seq");
        record.at = integerMember(value, "at");
        const std::string& list = stringMember(value, "list");
        const std::string& challenge = stringMember(value, "challenge");
        const std::string& nonce = stringMember(value, "nonce");
        const std::string& tls = stringMember(value, "tls");
        const CanonicalValue::Array* features = value["features"]->arrayValue();
        if (features == nullptr) throw WireError::format;
        for (const CanonicalValue& element : *features) {
            const std::string* name = element.stringValue();
            if (name == nullptr || !Greeting::isFeature(*name)) throw WireError::format;
            record.features.push_back(*name);
        }
        // Order can only be judged over the whole list, so this follows the loop that checks each
        // name by itself.
        if (!Canonical::isSortedSet(record.features)) throw WireError::format;
        record.list = Hex::decode(list, Hex::hex64);
        record.challenge = Hex::decode(challenge, Hex::hex64);
        record.nonce = Hex::decode(nonce, Hex::hex64);
        record.tls = Hex::decode(tls, Hex::hex64);
        return record;
    }
};

const std::set<std::string, std::less<>>& Greeting::fields() {
    // Built once on first use. Record::read compares both the size and the names with this set, so
    // a new record field must be added in both places.
    static const std::set<std::string, std::less<>> keys{
        "v", "kind", "server", "epoch", "seq", "list", "challenge", "nonce", "tls", "at", "features",
    };
    return keys;
}

bool Greeting::isFeature(std::string_view name) noexcept {
    if (name.empty() || name.size() > 32) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

Greeting::Greeting(Record record, ServerEntry entry, Envelope envelope)
    : server_(std::move(record.server)),
      epoch_(record.epoch),
      seq_(record.seq),
      list_(std::move(record.list)),
      challenge_(std::move(record.challenge)),
      nonce_(std::move(record.nonce)),
      tls_(std::move(record.tls)),
      at_(record.at),
      features_(std::move(record.features)),
      entry_(std::move(entry)),
      envelope_(std::move(envelope)) {}

Greeting Greeting::verify(ByteView bytes, const EffectiveList& list, std::string_view target, int port,
                          ByteView nonce, ByteView tls) {
    const CanonicalValue value = Canonical::parse(bytes);
    Envelope envelope(value);
    Record record = Record::read(envelope.r());
    // The name comes from a record whose signature is still unchecked. It only selects a list
    // entry, and the signature must then hold under that entry's key.
    const ServerEntry* signer = list.server(record.server);
    if (signer == nullptr || !greetsOn(*signer, port)) throw WireError::server;
    const bool direct = target == signer->id();
    if (!direct) {
        // Another listed server on the same host and port may answer for
        // the one dialled; both must be able to greet there.
        const ServerEntry* dialled = list.server(target);
        // If "a" was dialled and "b" signs, both must list this port and have the same host text.
        // An unknown target is refused as well.
        if (dialled == nullptr || !greetsOn(*dialled, port) || dialled->host() != signer->host()) {
            throw WireError::server;
        }
    }
    // The key can be dereferenced because greetsOn has already required one. No other listed key
    // is accepted for this record.
    const Signer signers[] = {Signer{KeyRole::server, *signer->key()}};
    envelope.verify(WirePrefix::greeting(), signers);
    // The four-iterator form of equal also compares lengths, so a shorter or longer argument is
    // unequal and is not read past its end. A greeting made for another hello's nonce stops here.
    if (!std::equal(record.nonce.begin(), record.nonce.end(), nonce.begin(), nonce.end())) throw WireError::nonce;
    if (!std::equal(record.tls.begin(), record.tls.end(), tls.begin(), tls.end())) throw WireError::tls;
    // So far the digest has only been matched with the one the caller passed in. When a different
    // server signs, it must also be among the signer's own pins, so that the signer's entry
    // vouches for the connection too.
    if (!direct) {
        const std::vector<Bytes> digests = signer->pinDigests();
        if (std::find(digests.begin(), digests.end(), record.tls) == digests.end()) throw WireError::tls;
    }
    // The entry is copied out of the list, so the Greeting stays usable after the list is gone.
    return Greeting(std::move(record), *signer, std::move(envelope));
}

Greeting Greeting::verify(ByteView bytes, const EffectiveList& list, const ServerRoute& route, ByteView nonce,
                          ByteView tls) {
    return verify(bytes, list, route.id(), route.port(), nonce, tls);
}

Greeting::ListAction Greeting::listAction(std::int64_t serverSeq, ByteView serverList, std::int64_t seq,
                                          ByteView fingerprint) noexcept {
    // With the server at 5, a client at 4 gets get and one at 6 gets put. The fingerprints matter
    // only when both are at 5: equal gives same, different gives clash.
    if (seq < serverSeq) return ListAction::get;
    if (seq > serverSeq) return ListAction::put;
    return std::equal(serverList.begin(), serverList.end(), fingerprint.begin(), fingerprint.end())
               ? ListAction::same
               : ListAction::clash;
}

Greeting::ListAction Greeting::listAction(std::int64_t seq, ByteView fingerprint) const noexcept {
    return listAction(seq_, list_, seq, fingerprint);
}

Bytes Greeting::message() const {
    // The same prefix that verify handed to the envelope, followed by the envelope's body.
    Bytes out = WirePrefix::greeting();
    out.insert(out.end(), envelope_.body().begin(), envelope_.body().end());
    return out;
}

}  // namespace qel
