#pragma once

#include "QELAccountKeys/KeychainItems.h"
#include "QELChatStore/ChatStoreFiles.h"
#include "QELClassicAccount/Lan/LanIdentity.h"
#include "QELWire/Secret.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qel {

// One trusted peer: its keys as the users confirmed them and its last address.
struct LanPeerPin {
    std::string legacyID;
    std::string fingerprint;
    std::string host;
    std::uint16_t port = 0;

    friend bool operator==(const LanPeerPin&, const LanPeerPin&) = default;
};

// The file part of a history record.
struct LanFileInfo {
    std::string name;
    std::int64_t size = 0;
    // The local name a received file was published under.
    std::optional<std::string> stored;

    friend bool operator==(const LanFileInfo&, const LanFileInfo&) = default;
};

// One entry of a peer's history: a text message or a file transfer.
struct LanRecord {
    enum class Status { received, pending, delivered, unconfirmed, offered, rejected, busy, cancelled, failed };

    std::string id;
    bool outgoing = false;
    std::string text;
    // Milliseconds since 1970 UTC.
    std::int64_t at = 0;
    Status status = Status::received;
    std::optional<LanFileInfo> file;

    static std::string_view rawValue(Status status) noexcept;
    static std::optional<Status> statusNamed(std::string_view rawValue) noexcept;

    friend bool operator==(const LanRecord&, const LanRecord&) = default;
};

class LanStoreError : public std::exception {
public:
    enum class Code { storage, locked, conflict };
    explicit LanStoreError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override;
    friend bool operator==(const LanStoreError& a, const LanStoreError& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

// Everything of the LAN link that outlives a process, for this device
// rather than an account: the identity and the file key in the keychain,
// the pins ("peers.bin"), one history per peer ("chat-" + legacy ID +
// ".bin", newest 1,000) and the received files ("Files"). Every file is
// AES-256-GCM sealed (nonce, ciphertext, tag) with its own name as
// associated data. Blocking; one lock serialises every operation but
// receivedFile. When the file key has to be made anew while sealed files
// remain, those files are first moved aside (bytes kept, "NAME.aside-N")
// so that the link starts empty instead of failing on them for good.
class LanStore {
public:
    static constexpr std::string_view peersName = "peers.bin";
    static constexpr std::string_view filesName = "Files";
    static constexpr std::string_view identityItem = "identity";
    static constexpr std::string_view keyItem = "files";
    static constexpr std::string_view asideMark = ".aside-";
    static constexpr std::size_t maxRecords = 1000;
    static constexpr std::size_t minSealed = 28;

    // The account session's keychain prefix and ".lan".
    static std::string service();
    // The application's data folder and "QELLAN".
    static std::filesystem::path standardRoot();
    // The device's store on the Secret Service keychain.
    static std::shared_ptr<LanStore> standard();

    // `service` names the keychain items (service() for the device's store).
    LanStore(std::filesystem::path root, std::shared_ptr<KeychainItems> items, std::string service,
             std::shared_ptr<ChatFileAttributes> attributes = std::make_shared<DiskChatFileAttributes>());

    const std::filesystem::path& root() const noexcept { return root_; }
    static std::string historyName(std::string_view legacyID);

    // Made and kept on first use.
    LanIdentity identity();
    std::vector<LanPeerPin> pins();
    std::optional<LanPeerPin> pin(std::string_view legacyID);
    // Appends a new pin or refreshes the address of the same keys; conflict
    // for the same legacy ID with another fingerprint.
    void trust(const LanPeerPin& pin);
    std::vector<LanRecord> records(std::string_view legacyID);
    // Runs `change` on the whole history under the lock, trims it to the
    // newest 1,000 and saves it; a change that throws writes nothing. The
    // change must not call the store.
    template <class Change>
    auto update(std::string_view legacyID, Change&& change) {
        using Result = std::invoke_result_t<Change&, std::vector<LanRecord>&>;
        if constexpr (std::is_void_v<Result>) {
            changeHistory(legacyID, [&](std::vector<LanRecord>& records) { change(records); });
        } else {
            std::optional<Result> result;
            changeHistory(legacyID, [&](std::vector<LanRecord>& records) { result.emplace(change(records)); });
            return std::move(*result);
        }
    }
    // "Files", created when missing.
    std::filesystem::path receivedFolder();
    // The published file of a received file record, when it exists.
    std::optional<std::filesystem::path> receivedFile(const LanRecord& record) const;

private:
    [[noreturn]] static void storageFailure();
    std::optional<Bytes> readItem(std::string_view account);
    void writeItem(std::string_view account, ByteView data);
    const Secret& fileKey();
    void moveSealedAside();
    void prepareRoot();
    std::optional<Bytes> load(std::string_view name);
    void save(std::string_view name, ByteView plain);
    std::vector<LanPeerPin> loadPins();
    std::vector<LanRecord> loadRecords(std::string_view legacyID);
    void changeHistory(std::string_view legacyID, const std::function<void(std::vector<LanRecord>&)>& change);

    std::filesystem::path root_;
    std::shared_ptr<KeychainItems> items_;
    std::string service_;
    std::shared_ptr<ChatFileAttributes> attributes_;
    std::mutex lock_;
    // Guarded by lock_.
    std::optional<Secret> cachedKey_;
};

// The JSON forms of the store's files, for their readers and writers.
namespace LanStoreJSON {
Bytes pins(const std::vector<LanPeerPin>& pins);
Bytes records(const std::vector<LanRecord>& records);
// LanStoreError storage for anything that is not the file's form.
std::vector<LanPeerPin> readPins(ByteView json);
std::vector<LanRecord> readRecords(ByteView json);
}  // namespace LanStoreJSON

}  // namespace qel
