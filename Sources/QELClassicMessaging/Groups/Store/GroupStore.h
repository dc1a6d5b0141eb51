#pragma once

#include "QELAccountKeys/KeychainItems.h"
#include "QELClassicMessaging/Groups/Store/GroupChatFile.h"
#include "QELClassicMessaging/Groups/Store/GroupFiles.h"
#include "QELClassicMessaging/Groups/Store/GroupParking.h"
#include "QELWire/Secret.h"

#include <cstddef>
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

// One account's group chats and held group letters, each file sealed with
// AES-256-GCM under a key kept in the keychain of this device. Every
// operation takes the store's one lock; the change given to `update` or
// `updateParked` runs under it and must neither suspend nor call the store.
// Errors are GroupStoreError unless a change throws its own.
class GroupStore {
public:
    static constexpr std::string_view rootName = "QELGroups";
    static constexpr std::string_view serviceSuffix = ".groups";
    static constexpr std::string_view parkedName = "parked.bin";
    static constexpr std::string_view associatedPrefix = "qel-groups-v1/";
    static constexpr std::size_t mostRecords = GroupChatFile::mostRecords;

    // The keychain service of the store key: the classic accounts' prefix
    // followed by ".groups".
    static const std::string& service();
    // The production store of a login: Application Support, "QELGroups",
    // the first 32 hex digits of SHA-256 of the login; the system keychain.
    // Creates the support folder when missing and fails with the file
    // system's own error when it cannot; the store's folder is made only by
    // its first write.
    static std::shared_ptr<GroupStore> standard(const std::string& login);
    // Touches neither files nor keychain.
    GroupStore(std::filesystem::path root, std::string login, std::shared_ptr<KeychainItems> items = nullptr,
               std::shared_ptr<GroupFiles> files = nullptr);
    GroupStore(const GroupStore&) = delete;
    GroupStore& operator=(const GroupStore&) = delete;

    const std::filesystem::path& root() const noexcept { return root_; }
    const std::string& login() const noexcept { return login_; }

    // Whether a text is a group identifier: exactly 32 lower-case hex digits.
    static bool isGroupID(std::string_view group) noexcept;
    // "group-" + id + ".bin"; storage for anything but a group identifier.
    static std::string chatName(std::string_view group);
    // What a file's seal is bound to: the prefix, the login, "/", the name.
    static Bytes associatedData(std::string_view login, std::string_view name);

    // The group's chat file; none when it has none. A missing file is
    // answered without the keychain.
    std::optional<GroupChatFile> chat(std::string_view group);
    // The groups that have a chat file, ascending; empty without a folder.
    std::vector<std::string> groups();
    // The held letters; empty without a file.
    std::vector<GroupParkedLetter> parked();

    // Applies a change to the group's chat file, starting from a new file
    // with `title` when there is none. The oldest records beyond the last
    // 1000 go; the file is written only when it differs from where it
    // started. The change's own error passes unchanged and nothing is
    // written; a write failure drops the change's result.
    template <typename Change>
    std::invoke_result_t<Change&, GroupChatFile&> update(std::string_view group, const std::string& title,
                                                          Change&& change) {
        return run<GroupChatFile>(change, [&](const std::function<void(GroupChatFile&)>& step) {
            changeChat(group, title, step);
        });
    }
    // The same over the held letters, with no trimming.
    template <typename Change>
    std::invoke_result_t<Change&, std::vector<GroupParkedLetter>&> updateParked(Change&& change) {
        return run<std::vector<GroupParkedLetter>>(
            change, [&](const std::function<void(std::vector<GroupParkedLetter>&)>& step) { changeParked(step); });
    }

private:
    template <typename Value, typename Change, typename Apply>
    static std::invoke_result_t<Change&, Value&> run(Change& change, Apply apply) {
        using Result = std::invoke_result_t<Change&, Value&>;
        if constexpr (std::is_void_v<Result>) {
            apply([&](Value& value) { change(value); });
        } else {
            std::optional<Result> result;
            apply([&](Value& value) { result.emplace(change(value)); });
            return std::move(*result);
        }
    }

    void changeChat(std::string_view group, const std::string& title,
                    const std::function<void(GroupChatFile&)>& change);
    void changeParked(const std::function<void(std::vector<GroupParkedLetter>&)>& change);

    // The rest runs with the lock held.
    const Secret& key();
    KeychainQuery query() const;
    std::optional<std::string> load(std::string_view name);
    void save(std::string_view name, const std::function<PlainString()>& encode);

    std::shared_ptr<KeychainItems> items_;
    std::filesystem::path root_;
    std::string login_;
    std::shared_ptr<GroupFiles> files_;
    std::mutex lock_;
    // Guarded by lock_: the key once read or made, for the store's life.
    std::optional<Secret> cachedKey_;
};

}  // namespace qel
