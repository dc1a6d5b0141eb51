#pragma once

#include "Party.h"
#include "StandOptions.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel::stand {

class CloudNodes;

// The private cloud: per account a random scope, the key tag bound once,
// objects uploaded in parts (resumable until their upload window ends) and
// committed, listed in pages, read under leases, temporary objects that
// expire, and storage proofs gathered from the storage nodes. Used and
// reserved bytes are counted from the stored objects themselves. A signed-in
// connection gets the access of --cloud (copy_only unless read_only is
// set). DESIGN.md has the requests and the test-mode faults.
class Cloud final : public Party {
public:
    static constexpr std::int64_t pageLimit = 8;

    // `nodes` may be null: a cloud without storage nodes proves nothing.
    Cloud(const StandOptions& options, CloudNodes* nodes);

    std::string name() const override { return "cloud"; }
    std::vector<std::string> migrations() const override;
    void attach(Dispatch& table, Tables tables) override;

    Answer info(const Call& call);
    Answer list(const Call& call);
    Answer bind(const Call& call);
    Answer begin(const Call& call);
    Answer write(const Call& call);
    Answer commit(const Call& call);
    Answer open(const Call& call);
    Answer read(const Call& call);
    Answer close(const Call& call);
    Answer proof(const Call& call);
    // Test mode: a fault of one node ("node") or of the stand's own replies.
    Answer testFault(const Call& call);

private:
    struct Object {
        std::string id;
        std::int64_t rev = 0;
        std::int64_t size = 0;
        std::string sha256;
        std::string kind;
        std::int64_t committedAt = 0;
        std::optional<std::int64_t> expiresAt;
        std::string state;
        std::int64_t received = 0;
        std::int64_t uploadUntil = 0;
    };

    // The scope of the asking account, made on first use.
    std::string scopeOf(const std::string& login);
    std::optional<std::string> keyTagOf(const std::string& scope);
    std::optional<Object> find(const std::string& scope, const std::string& id);
    // Removes what has expired: temporary objects, unfinished uploads, leases.
    void sweep(std::int64_t now);
    std::int64_t used(const std::string& scope, const std::string& state);
    nlohmann::json itemOf(const std::string& scope, const Object& object) const;
    nlohmann::json proofObject(const std::string& scope, const Object& object) const;
    // A reply, broken the way the stand's reply fault for `op` asks.
    Answer reply(const Call& call, nlohmann::json fields, std::optional<std::string> body = std::nullopt);
    Answer refuse(const Call& call, std::string_view code, std::optional<std::int64_t> retryAfter = std::nullopt,
                  std::optional<std::string> why = std::nullopt);
    bool crowded(const std::string& login, std::int64_t now);

    const StandOptions& options_;
    CloudNodes* nodes_;
    std::optional<Tables> tables_;
    // Test mode: the stand's own reply faults ("malformed" by operation, and
    // the proof's lies).
    std::set<std::string> malformed_;
    std::string proofFault_ = "none";
    // The proofs each account asked for in the last minute.
    std::map<std::string, std::deque<std::int64_t>> proofs_;
};

}  // namespace qel::stand
