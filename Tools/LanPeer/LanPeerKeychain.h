#pragma once

#include "QELAccountKeys/KeychainItems.h"

#include <filesystem>
#include <map>
#include <string>

namespace qel {

// The driver's stand-in keychain: the items of one run kept in one 0600 file
// of the store's folder, so a restarted peer finds its identity again.
class LanPeerKeychain final : public KeychainItems {
public:
    explicit LanPeerKeychain(std::filesystem::path file);

    std::int32_t add(const KeychainQuery& attributes) override;
    std::pair<std::int32_t, std::optional<Bytes>> copyData(const KeychainQuery& query) override;
    std::int32_t deleteMatching(const KeychainQuery& query) override;

private:
    static std::string key(const KeychainQuery& query);
    void save() const;

    std::filesystem::path file_;
    std::map<std::string, Bytes> items_;
};

}  // namespace qel
