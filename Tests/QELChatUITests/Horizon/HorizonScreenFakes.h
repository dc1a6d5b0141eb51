/*
 * Puts objects whose state a test can set and read in place of the view's cloud, clipboard and
 * expiry timer. Screen owns them: make() or openWith() builds the view over ScreenCloud, and
 * settled() runs the event loop until the desk has no work left. Archives in the cloud and on the
 * device lie in two separate maps, so a test can see which side holds one. The gates and infoError
 * are read while an operation runs and must be set before it gets there. Until make() has run
 * there is no view, so desk() must not be called earlier.
 */
#pragma once

// What the My data screen's tests run the screen over: an in-memory cloud
// (policy, stored secret, uploads kept for download, a device library and
// a sealed catalog) with chat files paged from memory, and a clipboard with
// a timer that runs only when told. Archives are sealed for real.

#include "QELChatUI/Conversation/ClassicMessageClipboard.h"
#include "QELChatUI/Horizon/ClassicHorizonView.h"
#include "QELChatUI/Horizon/HorizonCloudAccess.h"
#include "QELPrivateCloud/Archive/CloudR1Archive.h"
#include "QtWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

namespace qel::horizon_screen_test {

// The policy names this scope. The fake's methods take a scope argument but ignore it, so archives
// are not kept apart by scope.
inline const std::string scope = "0123456789abcdef0123456789abcdef";

// Gives the code that opens an archive sealed with this secret. The text is copied into a string
// because the object behind the view is a temporary that ends with the statement.
inline std::string codeOf(const Bytes& secret) { return std::string(textOf(CloudR1Archive::code(secret).view())); }

class ScreenCloud final : public HorizonCloudAccess {
public:
    ClassicCloudAccess write = ClassicCloudAccess::copyOnly;
    std::optional<Bytes> stored;
    bool mark = false;
    CloudR1Info policy;
    std::exception_ptr infoError;
    std::map<std::string, CloudR1Archive> cloud;
    std::vector<std::string> uploads;
    std::shared_ptr<ClassicTask> uploadGate;  // when set, uploads wait for it
    std::vector<std::string> uploadNames;  // the file names inside each uploaded archive
    std::map<std::string, CloudR1Archive> library;
    std::optional<Bytes> sealedCatalog;
    std::map<std::string, std::vector<ClassicHorizonFile>> chats;
    std::map<Bytes, Bytes> attachments;  // by message id
    // Time stands still: now() returns clock until a test changes it, and committed dates each
    // item in the cloud.
    std::int64_t clock = 1'800'000'000;
    std::int64_t committed = 1'700'000'000;

    ScreenCloud() {
        policy.scope = scope;
        policy.maxObject = 8'388'608;
        policy.quota = 1'048'576;
        // Half of the quota, and it stays there: an upload does not lower it.
        policy.free = 524'288;
    }

    ClassicCloudAccess access() override { return write; }
    asio::awaitable<std::optional<Bytes>> secret() override { co_return stored; }
    asio::awaitable<bool> checked() override { co_return mark; }
    asio::awaitable<void> keepSecret(Secret secret) override {
        stored = Bytes(secret.view().begin(), secret.view().end());
        // A newly kept secret counts as unchecked until markChecked() is called.
        mark = false;
        co_return;
    }
    asio::awaitable<void> markChecked() override {
        mark = true;
        co_return;
    }
    asio::awaitable<void> forgetSecret() override {
        stored.reset();
        co_return;
    }
    std::shared_ptr<ClassicTask> infoGate;  // when set, the policy's reading waits for it
    int infos = 0;                          // the policy's readings asked for
    asio::awaitable<CloudR1Info> info() override {
        // Counted before the gate, so a test can see that a reading was asked for while its answer
        // is still held back.
        ++infos;
        // The local copy keeps the task alive through the wait even if the test clears infoGate
        // meanwhile. The error is looked at only afterwards, so it can still be set while the
        // reading waits.
        if (auto gate = infoGate) {
            auto waiting = gate->wait();
            co_await std::move(waiting);
        }
        if (infoError) std::rethrow_exception(infoError);
        co_return policy;
    }
    asio::awaitable<CloudR1Replies::Page> list(std::string, std::optional<std::string>) override {
        // Everything comes in a single page, ordered by id because the map is; the cursor is
        // ignored.
        CloudR1Replies::Page page;
        for (const auto& [id, archive] : cloud) page.items.push_back(item(archive));
        co_return page;
    }
    asio::awaitable<CloudR1Archive> download(CloudR1Item wanted, std::string, Secret) override {
        const auto found = cloud.find(wanted.id);
        if (found == cloud.end()) throw CloudR1Error(CloudR1Error::Code::unavailable);
        co_return found->second;
    }
    asio::awaitable<CloudR1Item> upload(CloudR1Archive archive, CloudR1Kind) override {
        if (uploadGate) {
            auto waiting = uploadGate->wait();
            co_await std::move(waiting);
        }
        // Nothing is recorded before the gate opens. After it, the archive is opened with the
        // secret stored at that moment to learn its file names; with no secret stored, only the id
        // is noted.
        uploads.push_back(archive.id);
        if (stored) {
            for (const auto& f : archive.open(codeOf(*stored)).files) uploadNames.push_back(f.name);
        }
        cloud[archive.id] = archive;
        co_return item(archive);
    }
    // Proof is always denied, and release() below returns without calling either function it is
    // given, so the cloud map keeps its items.
    asio::awaitable<bool> proves() override { co_return false; }
    asio::awaitable<void> release(CloudR1Item, std::string, std::function<asio::awaitable<void>()>,
                                  std::function<asio::awaitable<void>()>) override {
        co_return;
    }
    asio::awaitable<std::vector<std::string>> ids(std::string) override {
        std::vector<std::string> out;
        for (const auto& [id, archive] : library) out.push_back(id);
        co_return out;
    }
    asio::awaitable<CloudR1Archive> read(std::string, std::string id) override {
        if (!library.contains(id)) throw std::runtime_error("unreadable");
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
    asio::awaitable<std::optional<Bytes>> catalog(std::string) override { co_return sealedCatalog; }
    asio::awaitable<void> saveCatalog(std::string, Bytes sealed) override {
        sealedCatalog = std::move(sealed);
        co_return;
    }
    asio::awaitable<void> removeCatalog(std::string) override {
        sealedCatalog.reset();
        co_return;
    }
    asio::awaitable<ClassicHorizonPage> files(std::string peer, std::optional<MessageCursor>) override {
        ClassicHorizonPage page;
        if (const auto found = chats.find(peer); found != chats.end()) page.files = found->second;
        co_return page;
    }
    asio::awaitable<CloudR1Selection> selection(std::vector<StoredMessage> chosen, std::string peer,
                                                std::int64_t) override {
        // Ties each message to its files by a made-up id: a row with id 2 becomes message "02"
        // with the file id "f02", and a time of 1'600'000'002'000 ms becomes 1'600'000'002. The
        // file gets five bytes whatever its name, the same size that chatFile() states.
        CloudR1Selection s;
        for (const auto& row : chosen) {
            CloudR1Message m;
            m.chat = "account:" + peer;
            m.id = StoreHex::lower(row.id);
            m.direction = row.direction == RecordDirection::incoming ? "in" : "out";
            m.time = row.at / 1000;
            m.fileIDs = {"f" + m.id};
            s.messages.push_back(m);
            for (const auto& file : chats[peer]) {
                if (file.row.id != row.id) continue;
                CloudR1File f;
                f.id = "f" + m.id;
                f.name = file.info.name;
                f.bytes.assign(5, 'x');
                s.files.push_back(f);
            }
        }
        co_return s;
    }
    asio::awaitable<Bytes> attachmentBytes(StoredMessage row) override {
        const auto found = attachments.find(row.id);
        if (found == attachments.end()) throw CloudR1Error(CloudR1Error::Code::unavailable);
        co_return found->second;
    }
    // The attachment's bytes written where the desk asks.
    asio::awaitable<void> exportAttachment(StoredMessage row, std::filesystem::path target) override {
        const auto found = attachments.find(row.id);
        if (found == attachments.end()) throw CloudR1Error(CloudR1Error::Code::unavailable);
        std::ofstream out(target, std::ios::binary);
        out.write(reinterpret_cast<const char*>(found->second.data()), static_cast<std::streamsize>(found->second.size()));
        // Writes are buffered, so a failure may show only when the file is closed. The stream is
        // therefore checked after close() and not before.
        out.close();
        if (!out) throw std::runtime_error("not written");
        co_return;
    }
    std::int64_t now() override { return clock; }
    asio::awaitable<void> offMain(std::function<void()> work) override {
        // Runs the work on the caller's thread before returning, which keeps the order of steps
        // the same in every run.
        work();
        co_return;
    }

    CloudR1Item item(const CloudR1Archive& archive) const {
        CloudR1Item i;
        i.id = archive.id;
        i.revision = 1;
        i.size = static_cast<std::int64_t>(archive.bytes.size());
        i.digest = archive.digest;
        i.kind = CloudR1Kind::permanent;
        i.committedAt = committed;
        return i;
    }
};

// A chat file of `peer` with the one-byte message id `id`.
inline ClassicHorizonFile chatFile(const std::string& peer, std::uint8_t id, const std::string& name,
                                   RecordDirection direction = RecordDirection::incoming) {
    ClassicHorizonFile f;
    f.peer = peer;
    f.row.id = {id};
    f.row.direction = direction;
    f.row.status = MessageStatus::received;
    // A higher id means a later message: id 1 is dated one second after the base and id 2 two
    // seconds after it.
    f.row.at = 1'600'000'000'000 + id * 1000;
    f.info.name = name;
    f.info.size = 5;
    f.info.kind = "file";
    return f;
}

// The counter rises whenever the held text is put or cleared, which is how a change of the
// clipboard can be noticed. The mouse selection is kept apart and does not touch the counter.
class TextClipboard final : public ChatClipboard {
public:
    std::optional<std::string> held;
    std::uint64_t changes = 0;
    void putSecretText(const std::string& text) override {
        held = text;
        ++changes;
    }
    std::uint64_t changeCount() override { return changes; }
    std::optional<std::string> text() override { return held; }
    void clear() override {
        held.reset();
        ++changes;
    }
    std::optional<std::string> selectionText() override { return selected; }
    void clearSelection() override { selected.reset(); }
    // What a mouse selection took (the primary selection).
    std::optional<std::string> selected;
};

// Hands the callback to a function variable that the test owns, so the test makes time run out by
// calling it. That variable must outlive the timer. Cancelling empties it, and each start checks
// that the delay is two minutes.
class HeldTimer final : public ChatClipboardTimer {
public:
    explicit HeldTimer(std::function<void()>* run) : run_(run) {}
    void start(std::chrono::milliseconds delay, std::function<void()> run) override {
        EXPECT_EQ(delay, std::chrono::milliseconds(120'000));
        *run_ = std::move(run);
    }
    void cancel() override { *run_ = nullptr; }

private:
    std::function<void()>* run_;
};

// The screen over the in-memory cloud, with a fake clipboard.
struct Screen {
    std::shared_ptr<ScreenCloud> cloud = std::make_shared<ScreenCloud>();
    std::shared_ptr<TextClipboard> board = std::make_shared<TextClipboard>();
    // Declared before the view so that it is destroyed after it: the view's timer keeps this
    // variable's address. For the same reason a Screen must stay where it is once make() has run.
    std::function<void()> expiry;
    std::unique_ptr<ClassicHorizonView> view;

    ClassicHorizonDesk& desk() { return *view->desk(); }
    void make(const std::vector<std::string>& peers = {}) {
        std::vector<ChatSummary> chats;
        std::int64_t at = 1000;
        for (const auto& p : peers) {
            ChatSummary s;
            s.peer = p;
            // Falls by one for each peer, 1000 then 999, so the chats count as newest first in the
            // order given.
            s.lastAt = at--;
            chats.push_back(s);
        }
        view = std::make_unique<ClassicHorizonView>(cloud, chats);
        view->setClipboard(std::make_shared<HorizonCodeClipboard>(board, std::make_unique<HeldTimer>(&expiry)));
    }
    bool settled() {
        // All three are needed, as the desk can be idle while a job or an opening is still under
        // way. Events queued by the last step are delivered afterwards, and false means that the
        // wait ran out.
        const bool done = test::waitUntil([&] { return desk().idle() && desk().jobsDone() && !desk().opening(); });
        test::drainEvents();
        return done;
    }
    // Opens with a stored secret over the chats given.
    void openWith(const std::map<std::string, std::vector<ClassicHorizonFile>>& chats) {
        // Round brackets make 32 bytes of value 7; braces would make a list of two bytes.
        cloud->stored = Bytes(32, 7);
        cloud->chats = chats;
        std::vector<std::string> peers;
        for (const auto& [peer, files] : chats) peers.push_back(peer);
        make(peers);
        view->appear();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(settled());
        ASSERT_EQ(view->gate(), QStringLiteral("open"));
    }
    // Returns a copy of the first match, so it does not follow later changes; ask again after a
    // step.
    std::optional<HorizonThing> thing(const std::string& name) {
        for (const auto& t : desk().things())
            if (t.name == name) return t;
        return std::nullopt;
    }
    // Every tile in all three zones: "a.pdf" on the device, "b.pdf"
    // uploaded from it (both places) and "c.txt" added (cloud only).
    void threeZones() {
        openWith({{"bob", {chatFile("bob", 1, "a.pdf"), chatFile("bob", 2, "b.pdf", RecordDirection::outgoing)}}});
        const auto b = thing("b.pdf");
        ASSERT_TRUE(b);
        desk().move(*b, true);
        // The upload has to be finished before the next file is added, so that the two jobs do not
        // overlap.
        ASSERT_TRUE(settled());
        desk().add(QByteArray("added bytes"), QStringLiteral("c.txt"));
        ASSERT_TRUE(settled());
        // Each thing is looked up anew, because b was copied before the move and still shows the
        // old place.
        ASSERT_EQ(thing("a.pdf")->place, HorizonPlace::phone);
        ASSERT_EQ(thing("b.pdf")->place, HorizonPlace::both);
        ASSERT_EQ(thing("c.txt")->place, HorizonPlace::cloud);
    }
};

}  // namespace qel::horizon_screen_test
