// A sealed LAN store file as it may lie on disk, and its JSON content: every
// input opens to records that re-encode to the same records, or is refused
// with storage; the store stays usable after a refusal.
#include "QELClassicAccount/Lan/LanStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace {

class FixedKeychain final : public qel::KeychainItems {
public:
    std::int32_t add(const qel::KeychainQuery& q) override {
        items[std::get<std::string>(q.at(std::string(qel::Keychain::attrAccount)))] =
            std::get<qel::Bytes>(q.at(std::string(qel::Keychain::valueData)));
        return qel::Keychain::success;
    }
    std::pair<std::int32_t, std::optional<qel::Bytes>> copyData(const qel::KeychainQuery& q) override {
        const auto found = items.find(std::get<std::string>(q.at(std::string(qel::Keychain::attrAccount))));
        if (found == items.end()) return {qel::Keychain::itemNotFound, std::nullopt};
        return {qel::Keychain::success, found->second};
    }
    std::int32_t deleteMatching(const qel::KeychainQuery&) override { return qel::Keychain::success; }
    std::map<std::string, qel::Bytes> items;
};

class NoAttributes final : public qel::ChatFileAttributes {
public:
    void apply(qel::ChatFileProtection, const std::filesystem::path&) override {}
    void excludeFromBackup(const std::filesystem::path&) override {}
};

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        const auto made = std::filesystem::temp_directory_path() / ("qel-lan-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(
                std::filesystem::temp_directory_path() / ("qel-lan-fuzz-" + std::to_string(::getpid())), ignored);
        });
        return made;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    try {
        const auto records = qel::LanStoreJSON::readRecords(input);
        if (qel::LanStoreJSON::readRecords(qel::LanStoreJSON::records(records)) != records) std::abort();
    } catch (const qel::LanStoreError& e) {
        if (e.code() != qel::LanStoreError::Code::storage) std::abort();
    }
    try {
        const auto pins = qel::LanStoreJSON::readPins(input);
        if (qel::LanStoreJSON::readPins(qel::LanStoreJSON::pins(pins)) != pins) std::abort();
    } catch (const qel::LanStoreError& e) {
        if (e.code() != qel::LanStoreError::Code::storage) std::abort();
    }

    // The same bytes as a history file on disk under a present key.
    static auto keychain = std::make_shared<FixedKeychain>();
    qel::LanStore store(folder(), keychain, "fuzz.lan", std::make_shared<NoAttributes>());
    const std::string peer(64, 'a');
    std::filesystem::remove(folder() / qel::LanStore::historyName(peer));
    store.update(peer, [](std::vector<qel::LanRecord>&) {});
    {
        std::ofstream out(folder() / qel::LanStore::historyName(peer), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    bool refused = false;
    try {
        (void)store.records(peer);
    } catch (const qel::LanStoreError& e) {
        if (e.code() != qel::LanStoreError::Code::storage) std::abort();
        refused = true;
    }
    // A refused file is left as it is, and fails the same way again; the
    // rest of the store stays readable.
    if (refused) {
        try {
            store.update(peer, [](std::vector<qel::LanRecord>& records) { records.clear(); });
            std::abort();
        } catch (const qel::LanStoreError& e) {
            if (e.code() != qel::LanStoreError::Code::storage) std::abort();
        }
    }
    store.trust({peer, peer, "", 0});
    if (store.pins().size() != 1) std::abort();
    std::filesystem::remove(folder() / qel::LanStore::peersName);
    return 0;
}
