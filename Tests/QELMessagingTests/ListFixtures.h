#pragma once

// List stores over files in memory, with lists whose servers hold real keys.

#include "SessionDocuments.h"
#include "SignedDocuments.h"

#include "QELServerList/ListStore.h"
#include "QELServerList/ListStoreFileError.h"
#include "QELServerList/ListStoreFiles.h"
#include "QELServerList/ReleaseKeyset.h"
#include "QELServerList/ServerList.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel::test {

inline constexpr std::int64_t listNow = 1700000000;

// One directory in memory; reads of the names in `failReads` fail.
class MemoryListFiles final : public ListStoreFiles {
public:
    std::map<std::string, Bytes> entries;
    std::set<std::string> failReads;
    bool unavailable = false;  // every read and listing fails

    Bytes read(const std::string& name) override {
        if (unavailable || failReads.count(name)) throw ListStoreFileError(ListStoreFileError::Code::unavailable);
        const auto found = entries.find(name);
        if (found == entries.end()) throw ListStoreFileError(ListStoreFileError::Code::missing);
        return found->second;
    }
    void write(const std::string& name, ByteView data) override { entries[name] = Bytes(data.begin(), data.end()); }
    void remove(const std::string& name) override { entries.erase(name); }
    std::vector<std::string> names() override {
        if (unavailable) throw ListStoreFileError(ListStoreFileError::Code::unavailable);
        std::vector<std::string> out;
        for (const auto& [name, bytes] : entries) out.push_back(name);
        return out;
    }
};

inline const ReleaseKeyset& messagingKeyset() {
    static const ReleaseKeyset keyset = test::keyset(3, 2);
    return keyset;
}

// Keyed account servers "a", "b", "c", "d" on hosts ha...hd, port 443,
// signed by server signers 0...3; `change` edits the servers array.
inline ServerList keyedList(std::int64_t seq, const std::function<void(CanonicalValue::Array&)>& change = {}) {
    CanonicalValue::Array servers{
        keyedEntry("a", 0, "ha.example.net"),
        keyedEntry("b", 1, "hb.example.net"),
        keyedEntry("c", 2, "hc.example.net"),
        keyedEntry("d", 3, "hd.example.net"),
    };
    if (change) change(servers);
    CanonicalValue::Object list = listValue(0, seq);
    list["servers"] = std::move(servers);
    return ServerList(CanonicalValue(list));
}

inline Bytes signedFile(const ServerList& list) { return listFile(list.canonical(), std::vector<std::size_t>{0, 1}); }

// A store over `files` with `baked` built in, opened at listNow.
inline std::shared_ptr<ListStore> openStore(std::shared_ptr<ListStoreFiles> files, const ServerList& baked) {
    auto store = std::make_shared<ListStore>(std::move(files), baked, messagingKeyset());
    store->open(listNow);
    return store;
}

}  // namespace qel::test
