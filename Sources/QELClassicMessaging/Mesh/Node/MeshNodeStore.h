#pragma once

#include "QELAccountKeys/KeychainItems.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeState.h"
#include "QELWire/Secret.h"

#include <filesystem>
#include <memory>
#include <string>

namespace qel {

// What the node needs of its store.
class MeshNodeStorage {
public:
    virtual ~MeshNodeStorage() = default;
    virtual MeshNodeState load() = 0;
    virtual void save(const MeshNodeState& state) = 0;
};

// Where a store lives: its folder (QELMesh under the app's data folder), the
// keychain and the account session's keychain service prefix.
struct MeshNodeStoreSetting {
    std::filesystem::path folder;
    std::shared_ptr<KeychainItems> keychain;
    std::string servicePrefix;
};

// One sealed file per account scope, named by the SHA-256 of the scope, its
// AES-256-GCM key in a keychain item whose one-byte generic mark says
// whether the first start finished (0x00 pending, 0x01 done). A sealed file
// whose key is gone is never overwritten, and a lost file after a finished
// first start is reported rather than replaced by a new identity.
class MeshNodeStore final : public MeshNodeStorage {
public:
    static constexpr std::size_t maxFile = 0x2000000;
    static constexpr std::size_t maxJSON = 0x1FFFFE4;

    // Throws MeshNodeError storage.
    MeshNodeStore(const std::string& account, MeshNodeStoreSetting setting);

    MeshNodeState load() override;
    void save(const MeshNodeState& state) override;
    static void erase(const std::string& account, const MeshNodeStoreSetting& setting);

    const std::filesystem::path& file() const noexcept { return file_; }
    const std::string& accountID() const noexcept { return accountID_; }
    bool initializing() const noexcept { return initializing_; }

    // The production setting: $XDG_DATA_HOME/qel/QELMesh and the system keychain.
    static MeshNodeStoreSetting system(std::string servicePrefix);

private:
    static std::pair<std::filesystem::path, std::string> location(const std::string& account,
                                                                  const MeshNodeStoreSetting& setting);
    static KeychainQuery query(const std::string& accountID, const MeshNodeStoreSetting& setting);
    void finishInitialization();

    MeshNodeStoreSetting setting_;
    std::filesystem::path file_;
    Bytes scope_;
    Secret key_;
    std::string accountID_;
    bool initializing_ = false;
};

}  // namespace qel
