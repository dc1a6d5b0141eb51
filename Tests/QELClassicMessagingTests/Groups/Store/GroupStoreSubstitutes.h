/*
 * Stands in for KeychainItems and GroupFiles with plain maps and sets that a test may fill, damage
 * or inspect between calls. Where a call is counted, the counter goes up before any failure switch
 * is looked at, so refused calls count too. The keychain reports failure through its returned
 * status, while the files throw std::runtime_error. A switch stays in force until the test clears
 * it. Neither class takes a lock, so a caller with several threads has to keep its calls apart.
 */
#pragma once

// The group store's keychain and file system as tests drive them: a
// keychain that can be locked, fail or hold a damaged item, and files in
// memory that count every touch and fail on request.

#include "QELAccountKeys/KeychainItems.h"
#include "QELClassicMessaging/Groups/Store/GroupFiles.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace qel::testing {

// One generic-password item per (service, account).
class GroupTestKeychain final : public KeychainItems {
public:
    // Answered by every lookup while set, instead of the items.
    std::optional<std::int32_t> lookupStatus;
    // Answered by every add while set.
    std::optional<std::int32_t> addStatus;
    int lookups = 0;
    int adds = 0;
    std::vector<KeychainQuery> added;
    std::map<std::pair<std::string, std::string>, Bytes> items;

    // An attribute that is missing or not a string reads as the empty string, so an item without
    // an account gets the same key in the map as one whose account is empty.
    static std::string text(const KeychainQuery& q, std::string_view key) {
        const auto found = q.find(key);
        if (found == q.end() || !std::holds_alternative<std::string>(found->second)) return {};
        return std::get<std::string>(found->second);
    }

    std::int32_t add(const KeychainQuery& attributes) override {
        ++adds;
        added.push_back(attributes);
        // The attempt is already in added by now, but nothing goes into items: a refused add
        // leaves the keychain as it was.
        if (addStatus) return *addStatus;
        const auto id = std::make_pair(text(attributes, Keychain::attrService), text(attributes, Keychain::attrAccount));
        // A duplicate keeps the bytes stored first.
        if (items.count(id) != 0) return Keychain::duplicateItem;
        const auto data = attributes.find(Keychain::valueData);
        items[id] = data == attributes.end() ? Bytes{} : std::get<Bytes>(data->second);
        return Keychain::success;
    }

    std::pair<std::int32_t, std::optional<Bytes>> copyData(const KeychainQuery& query) override {
        ++lookups;
        // The items stay in place behind this answer and are found again once lookupStatus is
        // reset.
        if (lookupStatus) return {*lookupStatus, std::nullopt};
        const auto found = items.find({text(query, Keychain::attrService), text(query, Keychain::attrAccount)});
        if (found == items.end()) return {Keychain::itemNotFound, std::nullopt};
        return {Keychain::success, found->second};
    }

    std::int32_t deleteMatching(const KeychainQuery&) override { throw std::logic_error("the store deletes nothing"); }
};

// Files and folders in memory. Paths are compared as given.
class GroupTestFiles final : public GroupFiles {
public:
    std::map<std::filesystem::path, Bytes> files;
    std::set<std::filesystem::path> folders;
    std::map<std::filesystem::path, ChatFileProtection> protection;
    std::set<std::filesystem::path> noBackup;
    bool failWrite = false;
    bool failCreate = false;
    bool failProtect = false;
    bool failList = false;
    int reads = 0;
    int writes = 0;
    int creates = 0;
    // Every path asked about, read or written.
    std::vector<std::filesystem::path> touched;

    bool exists(const std::filesystem::path& item) override {
        touched.push_back(item);
        return files.count(item) != 0 || folders.count(item) != 0;
    }
    Bytes read(const std::filesystem::path& file) override {
        touched.push_back(file);
        ++reads;
        const auto found = files.find(file);
        if (found == files.end()) throw std::runtime_error("no such file");
        return found->second;
    }
    void write(const std::filesystem::path& file, ByteView bytes) override {
        touched.push_back(file);
        ++writes;
        if (failWrite) throw std::runtime_error("disk full");
        // A write needs its parent in folders, so createDirectories has to come first, as on a
        // real disk.
        if (folders.count(file.parent_path()) == 0) throw std::runtime_error("no folder");
        files[file] = Bytes(bytes.begin(), bytes.end());
    }
    void createDirectories(const std::filesystem::path& folder) override {
        touched.push_back(folder);
        ++creates;
        if (failCreate) throw std::runtime_error("read-only");
        // Adds the folder and its ancestors below the root: "/data/QELGroups/aaaa" also adds
        // "/data/QELGroups" and "/data". The root is its own parent, so without the root_path
        // check the loop would not end.
        for (std::filesystem::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) folders.insert(p);
    }
    void protect(const std::filesystem::path& folder, ChatFileProtection value) override {
        if (failProtect) throw std::runtime_error("no attributes");
        protection[folder] = value;
    }
    void excludeFromBackup(const std::filesystem::path& folder) override { noBackup.insert(folder); }
    // Gives the names of direct children only, files before folders. Each group is in path order,
    // but the whole list need not be sorted.
    std::vector<std::string> list(const std::filesystem::path& folder) override {
        touched.push_back(folder);
        if (failList) throw std::runtime_error("unreadable");
        std::vector<std::string> out;
        for (const auto& [path, bytes] : files) {
            if (path.parent_path() == folder) out.push_back(path.filename().string());
        }
        for (const std::filesystem::path& sub : folders) {
            if (sub.parent_path() == folder) out.push_back(sub.filename().string());
        }
        return out;
    }
};

}  // namespace qel::testing
