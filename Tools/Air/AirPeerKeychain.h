#pragma once

#include "QELAccountKeys/KeychainItems.h"

#include <map>
#include <string>
#include <utility>

namespace qel {

// The peer's keychain for one run, in memory: data and the generic mark of
// each item, by service and account.
class AirPeerKeychain final : public KeychainItems {
public:
    std::int32_t add(const KeychainQuery& attributes) override;
    std::pair<std::int32_t, std::optional<Bytes>> copyData(const KeychainQuery& query) override;
    std::int32_t deleteMatching(const KeychainQuery& query) override;
    std::pair<std::int32_t, std::optional<KeychainQuery>> copyAttributes(const KeychainQuery& query) override;
    std::int32_t update(const KeychainQuery& query, const KeychainQuery& changes) override;

private:
    struct Item {
        Bytes data;
        std::optional<Bytes> generic;
    };
    static std::optional<std::pair<std::string, std::string>> id(const KeychainQuery& query);
    std::map<std::pair<std::string, std::string>, Item> items_;
};

}  // namespace qel
