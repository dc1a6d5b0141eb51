#pragma once

#include "Certificates.h"
#include "QELAccountKeys/Backend.h"
#include "QELServerList/ReleaseKeyset.h"
#include "QELServerList/ServerList.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::stand {

// One listed server as the stand runs it: its id, the port it is bound to
// and the pin of its leaf.
struct ListedServer {
    std::string id;
    std::uint16_t port = 0;
    std::string pin;
};

// The stand's signed server list and everything that signs it, kept in one
// directory: a test release keyset (three release keys, threshold 2, a
// delay of one day, a revoke key) and a service key, each as a secret file
// only its owner reads; a server key and a leaf per listed server; the
// keyset document, the list file it serves and the canonical list (what a
// client bakes in); and which seq the bound ports were listed under.
class ServersListing {
public:
    static constexpr int releaseKeys = 3;
    static constexpr int threshold = 2;
    static constexpr int delayDays = 1;

    // Loads the keys, making those that are missing, and writes keyset.json.
    explicit ServersListing(std::filesystem::path dir);

    // The hybrid server key of server n (1...16).
    const HybridSigner& serverKey(int n);
    // The leaf of server n for localhost and `host`, issued by `authority`
    // once and kept beside the keys.
    KeyedCertificate leaf(int n, const KeyedCertificate& authority, const std::string& host);

    // Lists the servers on `host` and writes list.qelsrv, list.json and
    // ports.txt. The seq and issue time of the last start are kept while
    // the ports stay the same; other ports get the next seq.
    void publish(const std::string& host, const std::vector<ListedServer>& servers, std::int64_t now);

    const ReleaseKeyset& keyset() const { return *keyset_; }
    // The servers as listed by the last publish(), s1 first.
    const std::vector<ListedServer>& servers() const { return servers_; }
    const ServerList& served() const { return *served_; }
    // The signed list file served by "servers_get".
    const Bytes& listFile() const { return listFile_; }
    // The revocation file served by "update_revoked", when there is one.
    const std::optional<Bytes>& revocationFile() const { return revocationFile_; }

    // Swaps in a list with the next seq, issued now.
    const ServerList& swapNewer(std::int64_t now);
    // Swaps in a list with the served seq but other contents (another issue time).
    const ServerList& swapClash(std::int64_t now);
    // Swaps in a list with the next seq, issued now, that leaves `server` out.
    const ServerList& swapDropping(const std::string& server, std::int64_t now);
    // Serves a revocation file withdrawing the served list (revoke key and
    // one cosigning release key); returns the withdrawn fingerprint.
    Bytes revokeServed(std::int64_t now);
    // A suspend permit for `server` until now + span, signed by the service
    // key; the canonical envelope.
    Bytes permit(const std::string& server, std::int64_t now, std::int64_t span);

private:
    CanonicalValue::Object listValue(std::int64_t seq, std::int64_t issued, const std::string& without = {}) const;
    void serve(const CanonicalValue::Object& value);
    void write(const std::string& name, ByteView bytes) const;

    std::filesystem::path dir_;
    std::vector<HybridSigner> release_;
    std::unique_ptr<HybridSigner> revoke_;
    std::unique_ptr<HybridSigner> service_;
    std::map<int, std::unique_ptr<HybridSigner>> serverKeys_;
    std::unique_ptr<ReleaseKeyset> keyset_;
    std::string host_;
    std::vector<ListedServer> servers_;
    std::unique_ptr<ServerList> served_;
    Bytes listFile_;
    std::optional<Bytes> revocationFile_;
};

}  // namespace qel::stand
