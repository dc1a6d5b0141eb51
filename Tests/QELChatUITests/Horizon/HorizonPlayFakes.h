/*
 * Keeps cloud, device library and chat state in public containers that a test fills beforehand and
 * inspects afterwards. The free helpers build files, selections, items and message rows; `put`
 * seals a selection and places it in both `cloud` and the first page of `listing`, from where
 * `list` and `download` serve it. Counters and recorded arguments show what was called, while
 * flags, an error pointer and a gate make chosen calls fail or wait. Nothing here locks, so the
 * state must not be touched from several threads at once.
 */
#pragma once

// A cloud, device library and chat store in memory behind the My data
// access, for the tests of opening items, the sound sheet and the plain
// page of cloud copies. Archives are sealed for real under a code made from
// a fixed secret, so opening them runs the real archive reader.

#include "QELChatUI/Horizon/HorizonCloudAccess.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELPrivateCloud/Proof/CloudProofEvidence.h"
#include "QELChatUI/Model/ClassicTask.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::play_test {

// Sealing in `put`, the policy and the code check in `download` all use this one value; an archive
// sealed under another scope would not pass that check.
inline const std::string scope = "00112233445566778899aabbccddeeff";

// A different `fill` yields a different secret, which is how a test gets an archive that the usual
// code does not open.
inline Bytes secretBytes(std::uint8_t fill = 7) { return Bytes(32, fill); }
inline std::string codeOf(const Bytes& secret) { return std::string(textOf(CloudR1Archive::code(secret).view())); }

inline CloudR1File fileOf(const std::string& id, const std::string& name, std::size_t size, char fill = 'x') {
    CloudR1File f;
    f.id = id;
    f.name = name;
    f.bytes.assign(size, static_cast<std::uint8_t>(fill));
    return f;
}

inline CloudR1File fileOf(const std::string& id, const std::string& name, const QByteArray& bytes) {
    CloudR1File f;
    f.id = id;
    f.name = name;
    f.bytes.assign(bytes.begin(), bytes.end());
    return f;
}

// An archive of files outside any chat (as the board's "add" makes).
inline CloudR1Selection selectionOf(std::vector<CloudR1File> files) {
    CloudR1Selection s;
    s.files = std::move(files);
    return s;
}

// Size and digest are taken from the sealed archive itself, so the listed item agrees with the
// bytes that `download` returns.
inline CloudR1Item itemOf(const CloudR1Archive& archive, std::int64_t at,
                          CloudR1Kind kind = CloudR1Kind::permanent, std::optional<std::int64_t> expires = {}) {
    CloudR1Item i;
    i.id = archive.id;
    i.revision = 1;
    i.size = static_cast<std::int64_t>(archive.bytes.size());
    i.digest = archive.digest;
    i.kind = kind;
    i.committedAt = at;
    i.expiresAt = expires;
    return i;
}

// The id also sets the time and cursor, so rows with higher ids are later: id 5 gives
// 1'700'000'000'005 ms. The status is `received` even for outgoing rows.
inline StoredMessage rowOf(std::uint8_t id, RecordDirection direction, std::string kind,
                           std::optional<std::string> text) {
    StoredMessage m;
    m.id = {id};
    m.direction = direction;
    m.status = MessageStatus::received;
    m.at = 1'700'000'000'000 + id;
    m.cursor = MessageCursor{m.at, id};
    MessageContent c;
    c.kind = std::move(kind);
    c.text = std::move(text);
    m.content = c;
    return m;
}

class PlayCloud final : public HorizonCloudAccess {
public:
    ClassicCloudAccess write = ClassicCloudAccess::copyOnly;
    // Empty until `keepSecret` runs or the test sets it; `forgetSecret` empties it again.
    std::optional<Bytes> stored;
    CloudR1Info policy;
    std::exception_ptr infoError;
    // Starts with one empty page because `put` appends through `at(0)`, which throws if the outer
    // vector is empty.
    std::vector<std::vector<CloudR1Item>> listing{{}};
    // Looked up by archive id, independently of `listing`: an archive can be downloadable without
    // being listed, and a listed item whose id is absent here fails as unavailable.
    std::map<std::string, CloudR1Archive> cloud;
    int downloads = 0;
    // Set before a download: it waits for the task to finish.
    std::shared_ptr<ClassicTask> downloadGate;
    std::vector<CloudR1Archive> uploaded;  // every upload attempt, failed ones too
    std::vector<CloudR1Kind> kinds;
    // With 2, the first two uploads throw and the third is stored; all three appear in `uploaded`
    // and `kinds`.
    int failUploads = 0;  // the next so many uploads fail
    std::map<std::string, CloudR1Archive> library;
    std::vector<std::string> selections;  // peers, in order
    // Grows together with `selections`: the rows at an index were requested for the peer at the
    // same index.
    std::vector<std::vector<StoredMessage>> chosen;
    std::map<std::string, std::vector<std::vector<ClassicHorizonFile>>> chats;
    // Bytes of chat attachments by the row's id in hex; a missing one fails.
    std::map<std::string, QByteArray> attachments;
    int byteReads = 0;
    bool failByteReads = false;  // reading fails, exporting still works
    bool failDownloads = false;
    int exports = 0;
    // Stands still unless the test changes it. It counts seconds, like the message times
    // `selection` derives, whereas `StoredMessage::at` is in milliseconds.
    std::int64_t clock = 1'800'000'000;

    PlayCloud() {
        policy.scope = scope;
        policy.maxObject = 8'388'608;
        policy.quota = 100'000'000;
        policy.free = 90'000'000;
    }

    // Seals `selection` under the fixed code and lists it on the first page.
    CloudR1Item put(const CloudR1Selection& selection, std::int64_t at, const Bytes& secret = secretBytes()) {
        // The size limit passed here is the archive format's own, not `policy.maxObject`, so
        // lowering the policy does not stop a test from placing a larger archive.
        CloudR1Archive a = CloudR1Archive::make(selection, scope, codeOf(secret), CloudR1Archive::largest);
        cloud[a.id] = a;
        CloudR1Item item = itemOf(a, at);
        listing.at(0).push_back(item);
        return item;
    }

    ClassicCloudAccess access() override { return write; }
    asio::awaitable<std::optional<Bytes>> secret() override { co_return stored; }
    asio::awaitable<bool> checked() override { co_return true; }
    asio::awaitable<void> keepSecret(Secret secret) override {
        stored = Bytes(secret.view().begin(), secret.view().end());
        co_return;
    }
    asio::awaitable<void> markChecked() override { co_return; }
    asio::awaitable<void> forgetSecret() override {
        stored.reset();
        co_return;
    }
    int infos = 0;
    asio::awaitable<CloudR1Info> info() override {
        // Counted before the error is thrown, so failed requests are included.
        ++infos;
        if (infoError) std::rethrow_exception(infoError);
        co_return policy;
    }
    asio::awaitable<CloudR1Replies::Page> list(std::string, std::optional<std::string> cursor) override {
        // Cursors are "p" plus a page index. With two pages, no cursor gives page 0 and next "p1";
        // "p1" is cut to "1" and gives page 1 with no next, which ends the walk. An index past the
        // end gives an empty last page.
        const std::size_t index = cursor ? std::stoul(cursor->substr(1)) : 0;
        CloudR1Replies::Page page;
        if (index < listing.size()) page.items = listing[index];
        if (index + 1 < listing.size()) page.next = "p" + std::to_string(index + 1);
        co_return page;
    }
    asio::awaitable<CloudR1Archive> download(CloudR1Item item, std::string, Secret code) override {
        ++downloads;
        if (downloadGate) {
            auto waiting = downloadGate->wait();
            co_await std::move(waiting);
        }
        // Checked after the gate, so a test can still decide the outcome while the download is
        // waiting. The lookup and the code check also see the state as it is after the wait.
        if (failDownloads) throw CloudR1Error(CloudR1Error::Code::invalidReply);
        const auto found = cloud.find(item.id);
        if (found == cloud.end()) throw CloudR1Error(CloudR1Error::Code::unavailable);
        if (!CloudR1Archive::opens(textOf(code.view()), scope, found->second.keyTag))
            throw CloudR1Error(CloudR1Error::Code::wrongCode);
        co_return found->second;
    }
    asio::awaitable<CloudR1Item> upload(CloudR1Archive archive, CloudR1Kind kind) override {
        // Recorded ahead of the failure check so that retries can be compared with the attempts
        // before them.
        uploaded.push_back(archive);
        kinds.push_back(kind);
        if (failUploads > 0) {
            --failUploads;
            throw CloudR1Error(CloudR1Error::Code::invalidReply);
        }
        // Only `cloud` is updated. The new item reaches the caller through the return value, and a
        // later `list` does not show it unless the test adds it to `listing`.
        cloud[archive.id] = archive;
        co_return itemOf(archive, clock, kind);
    }
    asio::awaitable<bool> proves() override { co_return false; }
    asio::awaitable<void> release(CloudR1Item, std::string, std::function<asio::awaitable<void>()>,
                                  std::function<asio::awaitable<void>()>) override {
        throw CloudProofError(CloudProofError::Code::off);
        // Never reached, but it makes the function a coroutine: the error then surfaces when the
        // result is awaited, not at the call itself.
        co_return;
    }
    asio::awaitable<std::vector<std::string>> ids(std::string) override {
        std::vector<std::string> out;
        for (const auto& [id, a] : library) out.push_back(id);
        co_return out;
    }
    asio::awaitable<CloudR1Archive> read(std::string, std::string id) override {
        if (!library.contains(id)) throw std::runtime_error("no such archive");
        co_return library.at(id);
    }
    asio::awaitable<void> keep(std::string, CloudR1Archive archive) override {
        library[archive.id] = archive;
        co_return;
    }
    asio::awaitable<void> remove(std::string, std::string id) override {
        library.erase(id);
        co_return;
    }
    asio::awaitable<void> recordRelease(std::string, CloudR1Item, CloudR1Archive, std::int64_t) override { co_return; }
    asio::awaitable<std::optional<Bytes>> catalog(std::string) override { co_return std::nullopt; }
    asio::awaitable<void> saveCatalog(std::string, Bytes) override { co_return; }
    asio::awaitable<void> removeCatalog(std::string) override { co_return; }
    // The cursor is ignored and no further page is announced, so just the first entry of a peer's
    // list is ever served; an unknown peer gets an empty page.
    asio::awaitable<ClassicHorizonPage> files(std::string peer, std::optional<MessageCursor>) override {
        ClassicHorizonPage page;
        const auto found = chats.find(peer);
        if (found != chats.end() && !found->second.empty()) page.files = found->second[0];
        co_return page;
    }
    asio::awaitable<CloudR1Selection> selection(std::vector<StoredMessage> rows, std::string peer,
                                                std::int64_t) override {
        selections.push_back(peer);
        chosen.push_back(rows);
        CloudR1Selection s;
        for (const auto& row : rows) {
            CloudR1Message m;
            m.chat = "account:" + peer;
            m.id = StoreHex::lower(row.id);
            m.direction = row.direction == RecordDirection::incoming ? "in" : "out";
            // Milliseconds become whole seconds: 1'700'000'000'005 gives 1'700'000'000, so rows
            // made by `rowOf` all share one second.
            m.time = row.at / 1000;
            m.text = row.content && row.content->text ? *row.content->text : std::string();
            s.messages.push_back(m);
        }
        co_return s;
    }
    asio::awaitable<Bytes> attachmentBytes(StoredMessage row) override {
        ++byteReads;
        if (failByteReads) throw std::runtime_error("unreadable");
        const auto found = attachments.find(StoreHex::lower(row.id));
        if (found == attachments.end()) throw std::runtime_error("not downloaded");
        co_return Bytes(found->second.begin(), found->second.end());
    }
    asio::awaitable<void> exportAttachment(StoredMessage row, std::filesystem::path target) override {
        // `failByteReads` is deliberately not consulted here, which lets a test have reading fail
        // while export succeeds.
        ++exports;
        const auto found = attachments.find(StoreHex::lower(row.id));
        if (found == attachments.end()) throw std::runtime_error("not downloaded");
        std::ofstream out(target, std::ios::binary);
        out.write(found->second.constData(), found->second.size());
        // Closing flushes the buffered bytes, so the check below also catches a write that fails
        // only at that point.
        out.close();
        if (!out) throw std::runtime_error("not written");
        co_return;
    }
    std::int64_t now() override { return clock; }
    // Runs the work inline on the awaiting thread, so it has finished when the await returns and
    // its exceptions reach the awaiting caller.
    asio::awaitable<void> offMain(std::function<void()> work) override {
        work();
        co_return;
    }
};

}  // namespace qel::play_test
