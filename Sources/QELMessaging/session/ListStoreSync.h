#pragma once

#include "QELMessaging/core/MessagingSeams.h"
#include "QELServerList/ListStore.h"
#include "QELServerList/ListStoreFiles.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The list exchange with greeted servers over the device's list store:
// which list request follows a greeting, and what the answers did. Nothing
// is persisted; the journals keep the newest 64 entries. Used from the core
// alone, one call at a time; no operation throws.
class ListStoreSync final : public ListSync {
public:
    static constexpr std::size_t fileLimit = 204800;
    static constexpr std::size_t revocationsLimit = 112640;
    static constexpr std::size_t notesKept = 64;
    static constexpr std::size_t settledKept = 64;
    static constexpr std::string_view updates = "updates-2";

    // A server list already handled.
    struct Settled {
        std::string server;
        std::int64_t seq = 0;
        Bytes list;
        friend bool operator==(const Settled&, const Settled&) = default;
    };

    // The shipped file is kept only when it carries the store's built-in list.
    ListStoreSync(std::shared_ptr<ListStore> store, std::shared_ptr<ListStoreFiles> files,
                  std::optional<Bytes> bakedFile, std::function<std::int64_t()> now);

    ListSyncPlan plan(const VerifiedGreeting& after) override;
    void revocations(const std::optional<Bytes>& file) override;
    ListReceipt received(ByteView file, const VerifiedGreeting& after) override;

    const std::shared_ptr<ListStore>& store() const noexcept { return store_; }
    const std::shared_ptr<ListStoreFiles>& files() const noexcept { return files_; }
    std::int64_t clashes() const noexcept { return clashes_; }
    const std::vector<std::string>& notes() const noexcept { return notes_; }
    const std::vector<std::string>& outcomes() const noexcept { return outcomes_; }
    const std::vector<std::string>& revocationOutcomes() const noexcept { return revocationOutcomes_; }
    const std::optional<Bytes>& bakedFile() const noexcept { return bakedFile_; }
    const std::vector<Settled>& settled() const noexcept { return settled_; }

    // The first 10 bytes in upper-case hex, in groups of 4 joined by "-".
    static std::string shortCode(ByteView bytes);
    // Appends and keeps the newest 64 entries.
    static void journal(std::vector<std::string>& entries, std::string text);

private:
    ListSyncPlan ownList(const ServerList& newest);
    void settle(const VerifiedGreeting& greeting);

    const std::shared_ptr<ListStore> store_;
    const std::shared_ptr<ListStoreFiles> files_;
    std::optional<Bytes> bakedFile_;
    const std::function<std::int64_t()> now_;
    std::int64_t clashes_ = 0;
    std::vector<std::string> notes_;
    std::vector<std::string> outcomes_;
    std::vector<std::string> revocationOutcomes_;
    std::vector<Settled> settled_;
};

}  // namespace qel
