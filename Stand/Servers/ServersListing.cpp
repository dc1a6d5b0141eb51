/*
 * Keeps the keys, leaves and signed documents of the listed servers in one directory, so that a
 * restart finds the same identities. The constructor loads the keys and writes the keyset;
 * publish() then settles host, servers and seq and builds the first list. The swaps,
 * revokeServed() and permit() read that list and so must come after publish(). Every list passes
 * through serve(), which signs it and puts it in place of the one before. What is written here
 * goes to a temporary file that is then renamed.
 */
#include "Servers/ServersListing.h"

#include "Servers/ServerKeys.h"
#include "QELServerList/ListFile.h"
#include "QELServerList/Revocations.h"
#include "QELWire/Binary.h"
#include "QELWire/Canonical.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/WirePrefix.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qel::stand {

namespace {

// A missing file reads as empty text. leaf() and publish() lean on this to treat a first start
// like one whose record does not match.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary file lies beside its target, so the rename stays within one directory and a reader
// finds the old contents or the new ones, not a half-written file.
void writeAtomically(const std::filesystem::path& path, ByteView bytes, bool secret = false) {
    const auto temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // Access is narrowed while the file is still empty, before any byte of the secret is
        // written.
        if (secret) {
            std::filesystem::permissions(temporary,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    // The block above has closed the stream, which flushes its buffer, before the file takes its
    // final name.
    std::filesystem::rename(temporary, path);
}

// The view borrows the text, which has to outlive it.
ByteView viewOf(const std::string& text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Gives for example "4433,4434". It must hold no spaces, since publish() reads it back from
// state.txt as a single word.
std::string portsText(const std::vector<ListedServer>& servers) {
    std::string out;
    for (const ListedServer& s : servers) out += (out.empty() ? "" : ",") + std::to_string(s.port);
    return out;
}

// A peer port for the list, which requires one; nothing listens on it.
int peerPortOf(std::uint16_t port) { return 1024 + (port + 16) % 64512; }

}  // namespace

ServersListing::ServersListing(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    for (int n = 1; n <= releaseKeys; ++n) {
        // Key n lands at index n - 1; the keyset below numbers the keys by the same rule.
        release_.push_back(keyFile(dir_ / ("release-" + std::to_string(n) + ".key"), KeyRole::release));
    }
    revoke_ = std::make_unique<HybridSigner>(keyFile(dir_ / "revoke.key", KeyRole::release));
    service_ = std::make_unique<HybridSigner>(keyFile(dir_ / "service.key", KeyRole::service));

    CanonicalValue::Array keys;
    for (int n = 1; n <= releaseKeys; ++n) {
        CanonicalValue::Object key = *release_[static_cast<std::size_t>(n - 1)].key().canonical().objectValue();
        key.emplace("n", n);
        keys.emplace_back(std::move(key));
    }
    CanonicalValue::Object document{
        {"delay_days", delayDays}, {"epoch", 1},           {"product", "Yelto"},
        {"release", std::move(keys)}, {"threshold", threshold}, {"v", 2},
        {"revoke", revoke_->key().canonical()},
    };
    // Computed while the document has no fingerprint yet. A field set after this line would not be
    // covered by it.
    document["fingerprint"] = Hex::encode(ReleaseKeyset::fingerprintOf(CanonicalValue(document)));
    keyset_ = std::make_unique<ReleaseKeyset>(CanonicalValue(document));
    write("keyset.json", Canonical::encode(keyset_->canonical()));
}

// Loaded or made at first use and then kept, so the returned reference stays good as long as this
// object. listValue() is const and can't make keys, which is why publish() asks for each of them
// first.
const HybridSigner& ServersListing::serverKey(int n) {
    auto& key = serverKeys_[n];
    if (!key) key = std::make_unique<HybridSigner>(keyFile(dir_ / ("server-" + std::to_string(n) + ".key"), KeyRole::server));
    return *key;
}

// Files are reused only when certificate and key both exist and the ".for" file names the same
// host. Another host leads to a new leaf and so to another pin in the list.
KeyedCertificate ServersListing::leaf(int n, const KeyedCertificate& authority, const std::string& host) {
    const auto name = "leaf-" + std::to_string(n);
    const auto certificate = dir_ / (name + ".pem");
    const auto key = dir_ / (name + ".key");
    const auto issuedFor = dir_ / (name + ".for");
    if (std::filesystem::exists(certificate) && std::filesystem::exists(key) && readText(issuedFor) == host) {
        return {readText(certificate), readText(key)};
    }
    KeyedCertificate made = issueLeaf(authority, LeafKind::valid, host);
    writeAtomically(key, viewOf(made.keyPEM), true);
    writeAtomically(certificate, viewOf(made.certificatePEM));
    // Written last: if a first issue breaks off earlier, the host does not match at the next start
    // and the leaf is issued again.
    writeAtomically(issuedFor, viewOf(host));
    return made;
}

CanonicalValue::Object ServersListing::listValue(std::int64_t seq, std::int64_t issued,
                                                 const std::string& without) const {
    CanonicalValue::Array servers;
    for (std::size_t k = 0; k < servers_.size(); ++k) {
        const ListedServer& s = servers_[k];
        if (s.id == without) continue;
        // The index counts skipped servers as well, so with s2 left out s3 still gets key 3. at()
        // throws for a key that publish() has not made.
        const HybridSigner& key = *serverKeys_.at(static_cast<int>(k + 1));
        // For account port 4433 the peer port comes to 1024 + 4449 = 5473; the remainder keeps it
        // between 1024 and 65535.
        servers.emplace_back(CanonicalValue::Object{
            {"connect", true},
            {"host", host_},
            {"id", s.id},
            {"key", key.key().canonical()},
            {"neutral", true},
            {"pins", CanonicalValue::Array{s.pin}},
            {"ports", CanonicalValue::Object{{"account", CanonicalValue::Array{static_cast<int>(s.port)}},
                                             {"peer", CanonicalValue::Array{peerPortOf(s.port)}}}},
            {"roles", CanonicalValue::Array{"account"}},
        });
    }
    return CanonicalValue::Object{
        {"issued", issued}, {"kind", "servers"}, {"product", "Yelto"}, {"seq", seq},
        {"servers", std::move(servers)}, {"service", service_->key().canonical()}, {"v", 1},
    };
}

// The new list is built, signed and framed before a member changes, so an exception up to there
// leaves the old one served.
void ServersListing::serve(const CanonicalValue::Object& value) {
    auto list = std::make_unique<ServerList>(CanonicalValue(value));
    std::vector<HybridSignature> signatures;
    // All release keys sign, one more than the threshold asks for.
    for (const HybridSigner& key : release_) signatures.push_back(key.sign(WirePrefix::servers(), CanonicalValue(value)));
    listFile_ = ListFile::frame(ListFile::magic, list->canonical(), ListFile::bundle(signatures));
    // This destroys the previous list, and with it ends every reference that served() or a swap
    // handed out.
    served_ = std::move(list);
    write("list.qelsrv", listFile_);
}

void ServersListing::publish(const std::string& host, const std::vector<ListedServer>& servers, std::int64_t now) {
    // A host the list format does not accept is listed as "localhost".
    host_ = ListText::isHost(host) ? host : "localhost";
    servers_ = servers;
    for (std::size_t k = 0; k < servers_.size(); ++k) serverKey(static_cast<int>(k + 1));

    // "seq issued ports host" of the last start.
    std::int64_t seq = 1;
    std::int64_t issued = now;
    std::istringstream last(readText(dir_ / "state.txt"));
    std::int64_t lastSeq = 0;
    std::int64_t lastIssued = 0;
    std::string lastPorts;
    std::string lastHost;
    // After "4 1000 4433,4434 localhost" the same ports and host keep seq 4 and issue time 1000,
    // while any difference gives seq 5, issued now. If a field can't be read, the seq starts at 1.
    // Changed contents under an old seq would be the clash that swapClash() makes on purpose.
    if (last >> lastSeq >> lastIssued >> lastPorts >> lastHost) {
        if (lastPorts == portsText(servers_) && lastHost == host_) {
            seq = lastSeq;
            issued = lastIssued;
        } else {
            seq = lastSeq + 1;
        }
    }
    const std::string state = std::to_string(seq) + " " + std::to_string(issued) + " " + portsText(servers_) + " " +
                              host_ + "\n";
    // Recorded before the list is served, so a seq is not given to other contents if the start
    // fails after this. Later swaps are not recorded: a restart with the same ports returns to
    // this seq.
    write("state.txt", viewOf(state));
    const CanonicalValue::Object value = listValue(seq, issued);
    serve(value);
    // Written only here, so after a swap this file still holds the list of the start.
    write("list.json", served_->canonical());
    std::string ports;
    for (const ListedServer& s : servers_) ports += s.id + " " + std::to_string(s.port) + "\n";
    write("ports.txt", viewOf(ports));
}

const ServerList& ServersListing::swapNewer(std::int64_t now) {
    serve(listValue(served_->seq() + 1, now));
    return *served_;
}

// Only the list changes, not servers_, so the next swapNewer() brings the server back.
const ServerList& ServersListing::swapDropping(const std::string& server, std::int64_t now) {
    serve(listValue(served_->seq() + 1, now, server));
    return *served_;
}

const ServerList& ServersListing::swapClash(std::int64_t now) {
    // If the served list was issued at 1000 and it is still 1000, the new one says 1001; with
    // equal times both lists would be identical and nothing would clash.
    const std::int64_t issued = now == served_->issued() ? now + 1 : now;
    serve(listValue(served_->seq(), issued));
    return *served_;
}

// The file names only the list served now; a second call replaces the earlier file instead of
// adding to it.
Bytes ServersListing::revokeServed(std::int64_t now) {
    const Bytes withdrawn = served_->fingerprint();
    const CanonicalValue::Object document{
        {"digests", CanonicalValue::Array{}}, {"issued", now},      {"keys", CanonicalValue::Array{}},
        {"kind", "revoked"},                  {"lists", CanonicalValue::Array{Hex::encode(withdrawn)}},
        {"notes", "withdrawn by the stand"},  {"product", "Yelto"}, {"sha256", CanonicalValue::Array{}},
        {"v", 2},
    };
    // The release keys sign only these two fields, under a prefix of their own, while the revoke
    // key signs the whole document.
    const CanonicalValue cosigned(CanonicalValue::Object{{"keys", document.at("keys")}, {"lists", document.at("lists")}});
    std::vector<HybridSignature> signatures{revoke_->sign(WirePrefix::revoke(), CanonicalValue(document))};
    const int cosigners = RevocationFile::listCosignsRequired(*keyset_);
    for (int k = 0; k < cosigners; ++k) {
        signatures.push_back(release_[static_cast<std::size_t>(k)].sign(WirePrefix::revokeCosign(), cosigned));
    }
    revocationFile_ = ListFile::frame(RevocationFile::magic, Canonical::encode(CanonicalValue(document)),
                                      ListFile::bundle(signatures));
    write("revoked.qelrev", *revocationFile_);
    return withdrawn;
}

Bytes ServersListing::permit(const std::string& server, std::int64_t now, std::int64_t span) {
    Bytes id(16);
    const Bytes digest = served_->fingerprint();
    // The id is the first 16 bytes of the list's fingerprint mixed with the time, lowest byte
    // first and repeated after eight. With a time of 0x0102, bytes 0 and 8 are mixed with 0x02 and
    // bytes 1 and 9 with 0x01.
    for (std::size_t k = 0; k < id.size(); ++k) id[k] = digest[k] ^ static_cast<std::uint8_t>(now >> (8 * (k % 8)));
    const CanonicalValue record(CanonicalValue::Object{
        {"id", Hex::encode(id)}, {"issued", now}, {"kind", "suspend"}, {"server", server}, {"until", now + span}, {"v", 1},
    });
    // Signed with the key that listValue() publishes as "service", so the list is what a permit is
    // checked against.
    const HybridSignature signature = service_->sign(WirePrefix::service(), record);
    return Canonical::encode(CanonicalValue(CanonicalValue::Object{{"r", record}, {"s", CanonicalValue::Array{signature.canonical()}}}));
}

void ServersListing::write(const std::string& name, ByteView bytes) const { writeAtomically(dir_ / name, bytes); }

}  // namespace qel::stand
