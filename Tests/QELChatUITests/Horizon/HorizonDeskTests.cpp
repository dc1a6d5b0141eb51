// The My data desk against an in-memory account, mailbox, cloud client and
// device library: loading to each gate, paging chats, shallow and deep
// walks with `gone` and copies stored meanwhile, the listing bound, the
// content budget, adoption, refresh, swallowed save errors, and the code
// gate's operations. Archives and catalogs are sealed for real.
#include "QELChatUI/Horizon/ClassicHorizonDesk.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELPrivateCloud/Proof/CloudProofEvidence.h"
#include "FreedMemory.h"
#include "QtWait.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace qel {
namespace {

// Serves as the account's scope throughout: the Desk fixture puts it into the policy, tagOf mixes
// it into the key tag and archives are sealed under it. A policy with a different scope is
// therefore one for another cloud, which UploadSizeBoundAndPolicyOfAnotherScope relies on.
const std::string scope = "0123456789abcdef0123456789abcdef";

// A secret of 32 equal bytes. Two fills give two different secrets, so a test that needs a foreign
// code asks for another number, such as secretBytes(13) for the cloud's own and secretBytes(14)
// for the stranger's.
Bytes secretBytes(std::uint8_t fill) { return Bytes(32, fill); }
std::string codeOf(const Bytes& secret) { return std::string(textOf(CloudR1Archive::code(secret).view())); }
// The tag is computed from the code text and the scope together. Putting tagOf(secret) into
// policy.keyTag is how a test says that the cloud is already bound to that code.
std::string tagOf(const Bytes& secret) { return CloudR1Archive::tag(codeOf(secret), scope); }

// The message names its file by the id f1, so both must stay equal for the entry to be found. The
// chat, message id and direction also decide which tile the entry joins: peer bob with message 0b
// comes out as the tile chat:bob|0b|in, and it merges with a device chat file of the same peer,
// row id and direction.
CloudR1Selection selectionOf(const std::string& peer, const std::string& message, const std::string& fileName) {
    CloudR1Selection s;
    CloudR1Message m;
    m.chat = "account:" + peer;
    m.id = message;
    m.direction = "in";
    m.time = 1'700'000'000;
    m.fileIDs = {"f1"};
    s.messages.push_back(m);
    CloudR1File f;
    f.id = "f1";
    f.name = fileName;
    f.bytes.assign(5, 'x');
    s.files.push_back(f);
    return s;
}

// Lists an archive under its real id and digest. The size can be overridden without touching the
// bytes, which lets the budget test announce 50,000,000 bytes for a tiny archive. expiresAt stays
// unset, as a permanent copy needs; release() below checks for that.
CloudR1Item itemOf(const CloudR1Archive& archive, std::int64_t at, std::optional<std::int64_t> size = {}) {
    CloudR1Item i;
    i.id = archive.id;
    i.revision = 1;
    i.size = size.value_or(static_cast<std::int64_t>(archive.bytes.size()));
    i.digest = archive.digest;
    i.kind = CloudR1Kind::permanent;
    i.committedAt = at;
    return i;
}

// The desk's whole outside world in memory. Tests set the public fields to choose answers and
// failures and read the counters afterwards. The desk holds it through a shared pointer, so it
// outlives a desk that is destroyed in the middle of a request. Apart from a gated upload and the
// callbacks awaited in release(), the methods complete without waiting.
class FakeCloud final : public HorizonCloudAccess {
public:
    ClassicCloudAccess write = ClassicCloudAccess::copyOnly;
    std::optional<Bytes> stored;
    std::exception_ptr secretError;
    // The code has been confirmed by the user. Storing or forgetting a secret clears it, so a
    // newly entered code has to be confirmed again before a device copy may be released.
    bool mark = false;
    int keeps = 0;
    std::exception_ptr forgetError;

    CloudR1Info policy;
    std::exception_ptr infoError;
    std::vector<std::vector<CloudR1Item>> listing{{}};  // pages
    bool endless = false;                              // every page has a next one
    std::function<void(std::size_t)> onList;
    int lists = 0;
    // What download() can hand out, by archive id. It is independent of the listing: an item can
    // be listed with no entry here, and its download then fails as unavailable.
    std::map<std::string, CloudR1Archive> cloud;
    int downloads = 0;

    std::vector<std::string> uploads;   // archive ids, in order
    std::exception_ptr uploadError;
    std::shared_ptr<ClassicTask> uploadGate;  // when set, uploads wait for it
    // Counted up before the gate is awaited and down after it, so a waiting upload is visible
    // here. mostInFlight keeps the peak, which stays at 1 as long as the desk runs its jobs one
    // after another.
    int inFlight = 0;
    int mostInFlight = 0;
    std::vector<std::string> selected;  // peers asked for a selection
    // Replaces the policy once an upload has succeeded, as a server's free space would change. The
    // desk sees it when it asks info() again after the upload.
    std::optional<CloudR1Info> laterPolicy;

    bool canProve = true;
    // How release() treats its two callbacks: allow records and then removes, lateThenAllow
    // records twice before the one removal, refuse and failRecord throw before calling either.
    enum class Proof { allow, lateThenAllow, refuse, failRecord } proof = Proof::allow;
    std::vector<std::string> events;  // "record <id>", "remove <id>", in order
    int libraryReads = 0;
    // Changes the copy being returned and not the one held in cloud, so a test can corrupt a
    // transfer while the stored archive stays as it was.
    std::function<void(CloudR1Archive&)> onDownload;

    std::map<std::string, CloudR1Archive> library;
    // Ids that ids() still names but read() throws for: the archive exists on the device and its
    // contents cannot be had.
    std::set<std::string> unreadable;
    std::optional<Bytes> sealedCatalog;
    int saves = 0;
    // Makes saveCatalog throw after counting the attempt, so saves counts tries and not successes.
    bool failSaves = false;
    bool catalogRemoved = false;

    // Pages of files by peer, first page first. paged counts requests by peer, including those for
    // a peer that is missing here and so throws.
    std::map<std::string, std::vector<std::vector<ClassicHorizonFile>>> chats;
    std::map<std::string, int> paged;
    // Seconds, unlike the millisecond times of the chat rows that chatFile makes. It stands still
    // until a test moves it, so the age of a catalog is exact: adding 86,401 makes it one second
    // more than a day.
    std::int64_t clock = 1'800'000'000;

    ClassicCloudAccess access() override { return write; }
    std::function<void()> onSecret;  // runs as the secret is read

    // The error comes first, then the hook, then the value. A hook that leaves the desk therefore
    // acts while the read is still under way, and the desk receives a secret it no longer wants.
    // The value returned is a copy, so stored keeps its own.
    asio::awaitable<std::optional<Bytes>> secret() override {
        if (secretError) std::rethrow_exception(secretError);
        if (onSecret) onSecret();
        co_return stored;
    }
    asio::awaitable<bool> checked() override { co_return mark; }
    asio::awaitable<void> keepSecret(Secret secret) override {
        stored = Bytes(secret.view().begin(), secret.view().end());
        mark = false;
        ++keeps;
        co_return;
    }
    asio::awaitable<void> markChecked() override {
        mark = true;
        co_return;
    }
    asio::awaitable<void> forgetSecret() override {
        if (forgetError) std::rethrow_exception(forgetError);
        stored.reset();
        mark = false;
        co_return;
    }
    asio::awaitable<CloudR1Info> info() override {
        if (infoError) std::rethrow_exception(infoError);
        co_return policy;
    }
    // The cursor is the letter p and a page index: page 0 offers p1, and asking with p1 reads
    // index 1. With endless set a next cursor is offered even past the last prepared page, and
    // those further pages are simply empty.
    asio::awaitable<CloudR1Replies::Page> list(std::string, std::optional<std::string> cursor) override {
        ++lists;
        const std::size_t index = cursor ? std::stoul(cursor->substr(1)) : 0;
        // Runs before the page is put together, so a hook may change the listing or call into the
        // desk as if something happened during the walk. It gets the index of the page being read,
        // counted from 0.
        if (onList) onList(index);
        CloudR1Replies::Page page;
        if (index < listing.size()) page.items = listing[index];
        if (endless || index + 1 < listing.size()) page.next = "p" + std::to_string(index + 1);
        co_return page;
    }
    asio::awaitable<CloudR1Archive> download(CloudR1Item item, std::string, Secret) override {
        ++downloads;
        const auto found = cloud.find(item.id);
        if (found == cloud.end()) throw CloudR1Error(CloudR1Error::Code::unavailable);
        CloudR1Archive out = found->second;
        if (onDownload) onDownload(out);
        co_return out;
    }
    // Holds the call open while a gate is set, then either fails once or stores the archive and
    // answers with its listed item. The failure is checked after the gate, so a test can decide
    // the outcome while the upload is waiting.
    asio::awaitable<CloudR1Item> upload(CloudR1Archive archive, CloudR1Kind kind) override {
        ++inFlight;
        mostInFlight = std::max(mostInFlight, inFlight);
        if (uploadGate) {
            auto waiting = uploadGate->wait();
            co_await std::move(waiting);
        }
        --inFlight;
        // The exchange clears the error as it is taken, so one upload fails and the next succeeds.
        // The archive is not recorded in uploads or cloud on that path.
        if (auto error = std::exchange(uploadError, nullptr)) std::rethrow_exception(error);
        EXPECT_EQ(kind, CloudR1Kind::permanent);
        uploads.push_back(archive.id);
        cloud[archive.id] = archive;
        if (laterPolicy) policy = *laterPolicy;
        co_return itemOf(archive, clock);
    }
    asio::awaitable<bool> proves() override { co_return canProve; }
    // Stands in for the proof step. The callbacks belong to the desk: record notes the release,
    // remove deletes the device's copy. The order record before remove is what the tests read back
    // from events, because a copy removed without a record would leave no trace of why it went.
    asio::awaitable<void> release(CloudR1Item item, std::string, std::function<asio::awaitable<void>()> record,
                                  std::function<asio::awaitable<void>()> remove) override {
        // A copy that expires must not reach the proof step, since the device's copy would then be
        // given up for one that ends.
        EXPECT_FALSE(item.expiresAt.has_value());
        switch (proof) {
        case Proof::refuse: throw CloudProofError::refused("placement_missing");
        case Proof::failRecord: throw std::runtime_error("record failed");
        // The first proof is recorded and then counts as too late, so the record callback is run
        // again for the second. It must therefore stand being called more than once.
        case Proof::lateThenAllow: {
            auto first = record();
            co_await std::move(first);
            [[fallthrough]];
        }
        case Proof::allow: {
            auto second = record();
            co_await std::move(second);
            auto removing = remove();
            co_await std::move(removing);
        }
        }
    }
    // Logs the removal and takes the archive out of the library in one step, so a test can check
    // both the order of events and that the device copy is really gone.
    asio::awaitable<void> remove(std::string, std::string id) override {
        events.push_back("remove " + id);
        library.erase(id);
        co_return;
    }
    // Checks that the record pairs the server's item with the same archive on the device and
    // carries the desk's current time.
    asio::awaitable<void> recordRelease(std::string, CloudR1Item item, CloudR1Archive local, std::int64_t at) override {
        EXPECT_EQ(item.id, local.id);
        EXPECT_EQ(at, clock);
        events.push_back("record " + item.id);
        co_return;
    }
    asio::awaitable<void> keep(std::string, CloudR1Archive archive) override {
        library[archive.id] = archive;
        co_return;
    }
    // Ignores the message's real attachment and builds a fixed five-byte file. The id is written
    // in lower-case hex, so a row id of the single byte 1 becomes 01 and the uploaded entry
    // matches the chat tile it came from.
    asio::awaitable<CloudR1Selection> selection(std::vector<StoredMessage> chosen, std::string peer,
                                                std::int64_t) override {
        selected.push_back(peer);
        EXPECT_EQ(chosen.size(), 1u);
        co_return selectionOf(peer, StoreHex::lower(chosen.at(0).id), "sent.pdf");
    }
    asio::awaitable<std::vector<std::string>> ids(std::string) override {
        std::vector<std::string> out;
        for (const auto& [id, archive] : library) out.push_back(id);
        co_return out;
    }
    // Counted before the failure check, so a refused read shows in libraryReads too. Tests use a
    // count of 0 to prove that the desk stopped before touching the device's archives.
    asio::awaitable<CloudR1Archive> read(std::string, std::string id) override {
        ++libraryReads;
        if (unreadable.contains(id) || !library.contains(id)) throw std::runtime_error("unreadable");
        co_return library.at(id);
    }
    asio::awaitable<std::optional<Bytes>> catalog(std::string) override { co_return sealedCatalog; }
    asio::awaitable<void> saveCatalog(std::string, Bytes sealed) override {
        ++saves;
        if (failSaves) throw std::runtime_error("disk full");
        sealedCatalog = std::move(sealed);
        co_return;
    }
    asio::awaitable<void> removeCatalog(std::string) override {
        sealedCatalog.reset();
        catalogRemoved = true;
        co_return;
    }
    // The cursor's seq carries the page index. With two pages, the first call returns index 0 and
    // a cursor of 1, the second returns index 1 and no cursor, which is the end of the chat's
    // history.
    asio::awaitable<ClassicHorizonPage> files(std::string peer, std::optional<MessageCursor> before) override {
        ++paged[peer];
        const auto found = chats.find(peer);
        if (found == chats.end()) throw std::runtime_error("no such chat");
        const std::size_t index = before ? static_cast<std::size_t>(before->seq) : 0;
        ClassicHorizonPage page;
        if (index < found->second.size()) page.files = found->second[index];
        if (index + 1 < found->second.size()) page.before = MessageCursor{0, static_cast<std::int64_t>(index + 1)};
        co_return page;
    }
    std::int64_t now() override { return clock; }
    // Runs the work at once on the caller's thread, which keeps the tests free of a second thread
    // and their order of steps fixed.
    asio::awaitable<void> offMain(std::function<void()> work) override {
        work();
        co_return;
    }

    // A sealed archive of one file, stored in the cloud (listed on page 0)
    // and, when `kept`, in the library.
    CloudR1Archive archive(const Bytes& secret, const std::string& peer, const std::string& message,
                           const std::string& name) {
        // Only seals and returns the archive. The caller decides where it exists by putting it
        // into cloud, library or the listing, which is how the tests build copies that are on one
        // side alone. A different secret gives an archive that the desk's code cannot open.
        return CloudR1Archive::make(selectionOf(peer, message, name), scope, codeOf(secret), CloudR1Archive::largest);
    }
};

// The id byte becomes the message part of the tile id, in hex: peer alice with 0x0a gives
// chat:alice|0a|in. That is the same form an archive made with message 0a yields, so the two can
// meet in one tile.
ClassicHorizonFile chatFile(const std::string& peer, std::uint8_t id, const std::string& name) {
    ClassicHorizonFile f;
    f.peer = peer;
    f.row.id = {id};
    f.row.direction = RecordDirection::incoming;
    f.row.at = 1'600'000'000'000 + id;
    f.info.name = name;
    f.info.size = 5;
    f.info.kind = "file";
    return f;
}

// Gives falling times, 1000 for the first peer, 999 for the second and so on, so the order of the
// argument is the order of recency.
std::vector<ChatSummary> chatsOf(const std::vector<std::string>& peers) {
    std::vector<ChatSummary> out;
    std::int64_t at = 1000;
    for (const auto& p : peers) {
        ChatSummary s;
        s.peer = p;
        s.lastAt = at--;
        out.push_back(s);
    }
    return out;
}

// Construction, make() and start are separate steps on purpose of use: a test first fills the fake
// cloud, then makes the desk, then starts it. Settings changed after startAndSettle() affect later
// operations such as a refresh and not the load.
struct Desk {
    std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>();
    std::unique_ptr<ClassicHorizonDesk> desk;

    // 8,388,608 bytes is 8 MiB, the largest object the policy allows. The desk keeps 4,096 bytes
    // of it back, so the largest content it uploads is 8,384,512 bytes.
    Desk() { cloud->policy.scope = scope, cloud->policy.maxObject = 8'388'608; }
    void make(const std::vector<std::string>& peers = {}) {
        desk = std::make_unique<ClassicHorizonDesk>(cloud, chatsOf(peers));
    }
    // Waits for the load, refresh or code operation to end and then delivers events still queued.
    // A failed assertion here returns from this helper alone; the calling test goes on, which is
    // why some tests check the gate again before using the results.
    void settle() {
        ASSERT_TRUE(test::waitUntil([&] { return desk->idle(); }));
        test::drainEvents();
    }
    void startAndSettle() {
        desk->start();
        settle();
    }
};

// Each row prepares a new cloud, starts one load and compares the gate and the status line. The
// flag inside a locked gate tells whether the cloud is already bound to a code, which follows from
// the policy's key tag.
TEST(HorizonDesk, LoadsToEachGate) {
    const Bytes secret = secretBytes(1);
    struct Case {
        const char* name;
        std::function<void(FakeCloud&)> setup;
        HorizonGate gate;
        std::optional<QString> status;
    };
    const QString generic = QStringLiteral("Не получилось. Проверьте связь и попробуйте ещё раз.");
    const Case cases[] = {
        {"no secret, no code bound", [](FakeCloud&) {}, HorizonGate::locked(false), std::nullopt},
        {"no secret, a code bound", [&](FakeCloud& c) { c.policy.keyTag = tagOf(secret); }, HorizonGate::locked(true),
         std::nullopt},
        {"protected store unreadable",
         [&](FakeCloud& c) {
             c.policy.keyTag = tagOf(secret);
             // An unreadable protected store counts like a missing secret: the load still asks the
             // cloud for its policy and ends locked. The network code in the next row is a failure
             // of the load itself and shows the error's own message.
             c.secretError = std::make_exception_ptr(ClassicAccountError(ClassicAccountError::Code::storage));
         },
         HorizonGate::locked(true), std::nullopt},
        {"another account error",
         [](FakeCloud& c) {
             c.secretError = std::make_exception_ptr(ClassicAccountError(ClassicAccountError::Code::network));
         },
         HorizonGate::failed(QString::fromStdString(ClassicAccountError(ClassicAccountError::Code::network).message())),
         std::nullopt},
        {"cloud unreachable",
         [](FakeCloud& c) { c.infoError = std::make_exception_ptr(std::runtime_error("timeout")); },
         HorizonGate::failed(generic), std::nullopt},
        {"cloud refuses the session",
         [](FakeCloud& c) { c.infoError = std::make_exception_ptr(CloudR1Error(CloudR1Error::Code::unavailable)); },
         HorizonGate::failed(QStringLiteral("Облако недоступно для этого сеанса.")), std::nullopt},
        {"stored secret of another code",
         [&](FakeCloud& c) {
             // The tag computed from the stored secret differs from the server's, so the desk asks
             // for the current code. The stored secret is left alone, which the comparison with
             // before checks for this row as well.
             c.stored = secretBytes(2);
             c.policy.keyTag = tagOf(secret);
         },
         HorizonGate::locked(true),
         QStringLiteral("Сервер называет другой код облака. Введите действующий код. Прежний ключ на устройстве не стёрт.")},
        {"stored secret that opens", [&](FakeCloud& c) {
             c.stored = secret;
             c.policy.keyTag = tagOf(secret);
         },
         HorizonGate::open(), std::nullopt},
        {"stored secret, cloud without a tag", [&](FakeCloud& c) { c.stored = secret; }, HorizonGate::open(),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk d;
        c.setup(*d.cloud);
        const auto before = d.cloud->stored;
        d.make();
        EXPECT_EQ(d.desk->gate(), HorizonGate::loading());
        d.startAndSettle();
        EXPECT_EQ(d.desk->gate(), c.gate);
        EXPECT_EQ(d.desk->status(), c.status);
        EXPECT_EQ(d.cloud->stored, before);  // the load never changes the stored secret
        // The desk keeps a secret in memory solely behind an open gate; a load that ends locked or
        // failed must have let go of it.
        EXPECT_EQ(d.desk->hasSecret(), c.gate == HorizonGate::open());
        EXPECT_FALSE(d.desk->working());
    }
}

// Covers what an open desk reports and the life of a load. The room text reads free space of
// quota: 1,048,576 of 2,097,152 bytes becomes 1 of 2 megabytes. Before the first load there is no
// policy yet and so no text.
TEST(HorizonDesk, OpensWithCheckedMarkAndRoom) {
    Desk d;
    d.cloud->stored = secretBytes(3);
    d.cloud->mark = true;
    d.cloud->policy.quota = 2'097'152;
    d.cloud->policy.free = 1'048'576;
    d.make();
    EXPECT_EQ(d.desk->room(), std::nullopt);
    d.startAndSettle();
    EXPECT_TRUE(d.desk->checked());
    EXPECT_EQ(d.desk->room(), QStringLiteral("1 МБ из 2 МБ"));
    // Starting again while the finished load holds the slot does nothing.
    const int lists = d.cloud->lists;
    // A finished load still occupies its slot until leave(), so a page that is shown twice does
    // not read the cloud again.
    d.desk->start();
    d.settle();
    EXPECT_EQ(d.cloud->lists, lists);
    // Leaving drops the secret and returns to loading; a new start loads again.
    d.desk->leave();
    EXPECT_EQ(d.desk->gate(), HorizonGate::loading());
    EXPECT_FALSE(d.desk->hasSecret());
    EXPECT_FALSE(d.desk->checked());
    d.startAndSettle();
    EXPECT_EQ(d.desk->gate(), HorizonGate::open());
    EXPECT_GT(d.cloud->lists, lists);
}

// Of 30 chats the 24 most recent are paged, at most two pages each on a start and up to four more
// on a refresh. This keeps opening the desk cheap however many chats there are.
TEST(HorizonDesk, PagesOnlyTheMostRecentChats) {
    Desk d;
    d.cloud->stored = secretBytes(4);
    std::vector<std::string> peers;
    for (int i = 0; i < 30; ++i) {
        const std::string peer = "p" + std::to_string(i);
        peers.push_back(peer);
        std::vector<std::vector<ClassicHorizonFile>> pages;
        const int count = i == 0 ? 1 : 8;  // p0's history ends on its first page
        for (int k = 0; k < count; ++k)
            pages.push_back({chatFile(peer, static_cast<std::uint8_t>(k), "f" + std::to_string(k) + ".pdf")});
        d.cloud->chats[peer] = pages;
    }
    d.make(peers);  // most recent first
    d.startAndSettle();
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        const std::string peer = "p" + std::to_string(i);
        // p24 to p29 lie past the bound and are not asked at all, p0 has a single page, and the
        // other 23 get two: 1 + 23 * 2 = 47 files.
        EXPECT_EQ(d.cloud->paged[peer], i >= 24 ? 0 : i == 0 ? 1 : 2);
    }
    EXPECT_EQ(d.desk->files().size(), 1u + 23u * 2u);
    EXPECT_EQ(d.desk->things().size(), d.desk->files().size());
    EXPECT_TRUE(d.desk->ended().contains("p0"));

    d.desk->refresh();
    d.settle();
    // p0 gave no further cursor and was noted as ended, so a refresh has nothing to ask it.
    // Without that note its first page would be read again and its file could appear twice.
    EXPECT_EQ(d.cloud->paged["p0"], 1);  // never paged again
    EXPECT_EQ(d.cloud->paged["p1"], 6);  // up to four more
    EXPECT_EQ(d.cloud->paged["p25"], 0);
    // Two pages from the start and four from the refresh make six for 23 chats: 1 + 23 * 6 = 139
    // files. The eighth page of those chats is still unread.
    EXPECT_EQ(d.desk->files().size(), 1u + 23u * 6u);
}

// The chat named missing makes files() throw. The error ends the paging of that chat alone: the
// gate still opens, and b, which comes after it, shows its file.
TEST(HorizonDesk, AChatThatFailsStopsOnlyItself) {
    Desk d;
    d.cloud->stored = secretBytes(4);
    d.cloud->chats["b"] = {{chatFile("b", 1, "x.pdf")}};
    d.make({"missing", "b"});
    d.startAndSettle();
    EXPECT_EQ(d.desk->gate(), HorizonGate::open());
    ASSERT_EQ(d.desk->things().size(), 1u);
    EXPECT_EQ(d.desk->things()[0].id, "chat:b|01|in");
}

// Follows one archive that is listed in the cloud and one that exists on the device alone through
// a walk, the saved catalog and a second start. The difference between the library's ids and the
// listing is what ends up in gone.
TEST(HorizonDesk, WalksReadContentsAndSetGone) {
    Desk d;
    const Bytes secret = secretBytes(5);
    d.cloud->stored = secret;
    const auto listed = d.cloud->archive(secret, "alice", "0a", "photo.jpg");
    const auto keptOnly = d.cloud->archive(secret, "bob", "0b", "doc.pdf");
    d.cloud->cloud[listed.id] = listed;
    d.cloud->library[keptOnly.id] = keptOnly;  // stored here, no longer listed
    d.cloud->listing = {{itemOf(listed, 100)}};
    d.cloud->chats["alice"] = {{chatFile("alice", 0x0a, "photo.jpg")}};
    d.make({"alice"});
    d.startAndSettle();

    ASSERT_EQ(d.desk->gate(), HorizonGate::open());
    EXPECT_TRUE(d.desk->catalog().complete);
    EXPECT_EQ(d.desk->gone(), (std::set<std::string>{keptOnly.id}));
    const HorizonCopy* read = d.desk->catalog().copy(listed.id);
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(read->entries.has_value());  // examined
    // One download for the listed archive. The contents of the other came from the device's
    // library, so they cost no transfer and do not count in fetched.
    EXPECT_EQ(d.cloud->downloads, 1);
    EXPECT_EQ(d.desk->fetched(), static_cast<std::int64_t>(listed.bytes.size()));
    const HorizonCopy* adopted = d.desk->catalog().copy(keptOnly.id);
    ASSERT_NE(adopted, nullptr);
    ASSERT_TRUE(adopted->entries.has_value());
    // The listing gives no time for an adopted copy, so the desk uses its current time. It is not
    // marked as its own either, since that is kept for copies uploaded from here.
    EXPECT_EQ(adopted->committedAt, d.cloud->clock);
    EXPECT_FALSE(adopted->own);

    // The device's chat file and the catalogued entry are one tile in both
    // places; the adopted copy's tile lies on the device.
    std::map<std::string, HorizonPlace> places;
    for (const auto& t : d.desk->things()) places[t.id] = t.place;
    EXPECT_EQ(places, (std::map<std::string, HorizonPlace>{{"chat:alice|0a|in", HorizonPlace::both},
                                                            {"chat:bob|0b|in", HorizonPlace::phone}}));

    // The saved catalog opens under the secret and holds both copies.
    ASSERT_TRUE(d.cloud->sealedCatalog.has_value());
    // Opening the saved bytes afresh shows that the catalog was sealed with this secret and scope,
    // and that the adopted copy was saved along with the listed one.
    const auto saved = HorizonCatalog::open(*d.cloud->sealedCatalog, secret, scope);
    EXPECT_EQ(saved.copies.size(), 2u);

    // The next start opens the saved catalog: nothing is downloaded again,
    // and a listing that names the kept copy takes it out of `gone`.
    d.cloud->listing = {{itemOf(listed, 100), itemOf(keptOnly, 90)}};
    d.desk->leave();
    d.startAndSettle();
    // Both copies already have their entries in the saved catalog, so neither is read again
    // although both are listed now.
    EXPECT_EQ(d.cloud->downloads, 1);
    EXPECT_TRUE(d.desk->gone().empty());
}

// A deep walk reads the listing to its end, a shallow one stops at the first page that brings
// nothing new. The saved catalog decides which: it has to be complete and less than a day old for
// a shallow walk. Three pages of one item make the difference visible in the number of list calls.
TEST(HorizonDesk, ShallowAndDeepWalks) {
    Desk d;
    const Bytes secret = secretBytes(6);
    d.cloud->stored = secret;
    std::vector<CloudR1Archive> archives;
    for (int i = 0; i < 3; ++i) {
        archives.push_back(d.cloud->archive(secret, "p", "0" + std::to_string(i), "a.pdf"));
        d.cloud->cloud[archives.back().id] = archives.back();
    }
    d.cloud->listing = {{itemOf(archives[0], 30)}, {itemOf(archives[1], 20)}, {itemOf(archives[2], 10)}};
    d.make();
    d.startAndSettle();
    EXPECT_EQ(d.cloud->lists, 3);  // never walked: deep

    // Fresh and complete: the first unchanged page ends the walk.
    d.desk->leave();
    // A minute later the catalog in the fake is still fresh and the first page names an item it
    // already knows, so the two pages behind it are not asked for.
    d.cloud->clock += 60;
    d.cloud->lists = 0;
    d.startAndSettle();
    EXPECT_EQ(d.cloud->lists, 1);

    // More than a day later the walk is deep again.
    d.desk->leave();
    // 86,401 seconds is one more than a day. A shallow walk does not see that an old copy has left
    // the cloud, so a full reading has to come back from time to time.
    d.cloud->clock += 86'401;
    d.cloud->lists = 0;
    d.startAndSettle();
    EXPECT_EQ(d.cloud->lists, 3);

    // A refresh always reads the whole listing.
    d.cloud->lists = 0;
    d.desk->refresh();
    d.settle();
    EXPECT_EQ(d.cloud->lists, 3);
}

// An upload that ends during a walk may be missing from pages already read. Here the second
// archive is in the library and in neither page, which would make it gone, but stored() reports it
// while page index 1 is being read, and the desk leaves it out of the comparison.
TEST(HorizonDesk, CopyStoredDuringTheWalkIsNotGone) {
    Desk d;
    const Bytes secret = secretBytes(7);
    d.cloud->stored = secret;
    const auto early = d.cloud->archive(secret, "p", "01", "a.pdf");
    const auto during = d.cloud->archive(secret, "p", "02", "b.pdf");
    d.cloud->cloud[early.id] = early;
    d.cloud->library[early.id] = early;
    d.cloud->library[during.id] = during;
    d.cloud->unreadable.insert(during.id);  // the upload keeps its own catalog entry
    d.cloud->listing = {{itemOf(early, 20)}, {}};
    d.make();
    d.cloud->onList = [&](std::size_t index) {
        if (index == 1) d.desk->stored(during.id);
    };
    d.startAndSettle();
    EXPECT_FALSE(d.desk->gone().contains(during.id));
    EXPECT_TRUE(d.desk->gone().empty());
}

// A server that keeps offering another page is cut off after 2,048 list calls. During a load that
// closes the gate as failed; during a refresh the desk is already usable, so the gate stays open
// and the text goes to the status line.
TEST(HorizonDesk, ListingBoundShowsTheGenericText) {
    Desk d;
    d.cloud->stored = secretBytes(8);
    d.cloud->endless = true;
    d.make();
    d.startAndSettle();
    EXPECT_EQ(d.cloud->lists, 2048);
    EXPECT_EQ(d.desk->gate(), HorizonGate::failed(QStringLiteral("Не получилось. Проверьте связь и попробуйте ещё раз.")));

    // Through refresh the same bound shows in the status line.
    Desk r;
    r.cloud->stored = secretBytes(8);
    r.make();
    r.startAndSettle();
    ASSERT_EQ(r.desk->gate(), HorizonGate::open());
    // Set after the first load has ended, so the refresh alone meets the endless listing.
    r.cloud->endless = true;
    r.cloud->lists = 0;
    r.desk->refresh();
    r.settle();
    EXPECT_EQ(r.cloud->lists, 2048);
    EXPECT_EQ(r.desk->status(), QStringLiteral("Не получилось. Проверьте связь и попробуйте ещё раз."));
    EXPECT_FALSE(r.desk->working());
    EXPECT_EQ(r.desk->gate(), HorizonGate::open());
}

// Contents are read newest first while the listed sizes fit into 50,331,648 bytes, which is 48
// MiB. The listed size counts, not the length of the archive, so small archives can fill the
// budget: 50,000,000 + 331,648 reaches it exactly.
TEST(HorizonDesk, ContentBudget) {
    Desk d;
    const Bytes secret = secretBytes(9);
    d.cloud->stored = secret;
    std::vector<CloudR1Archive> a;
    for (int i = 0; i < 4; ++i) {
        a.push_back(d.cloud->archive(secret, "p", "0" + std::to_string(i), "a.pdf"));
        d.cloud->cloud[a.back().id] = a.back();
    }
    d.cloud->library[a[3].id] = a[3];  // stored here: not counted, still tested
    // Listed sizes, newest first: 50,000,000 and 331,648 fill the budget
    // exactly; the next copy of non-zero size stops the reading.
    d.cloud->listing = {{itemOf(a[0], 40, 50'000'000), itemOf(a[1], 30, 331'648), itemOf(a[3], 20, 5),
                         itemOf(a[2], 10, 1)}};
    d.make();
    d.startAndSettle();
    EXPECT_EQ(d.desk->fetched(), 50'331'648);
    EXPECT_TRUE(d.desk->catalog().copy(a[0].id)->entries.has_value());
    EXPECT_TRUE(d.desk->catalog().copy(a[1].id)->entries.has_value());
    // This archive lies on the device and would cost no download, yet its listed five bytes no
    // longer fit, so reading stops here and the older item after it is not reached either.
    EXPECT_FALSE(d.desk->catalog().copy(a[3].id)->entries.has_value());
    EXPECT_FALSE(d.desk->catalog().copy(a[2].id)->entries.has_value());
    EXPECT_EQ(d.cloud->downloads, 2);
    // Refreshing in the same start reads nothing more.
    d.desk->refresh();
    d.settle();
    EXPECT_EQ(d.cloud->downloads, 2);
    // A new start has a new budget.
    d.desk->leave();
    d.startAndSettle();
    EXPECT_TRUE(d.desk->catalog().copy(a[3].id)->entries.has_value());
    EXPECT_TRUE(d.desk->catalog().copy(a[2].id)->entries.has_value());
}

// A catalog that cannot be written is a lost shortcut and no failure for the user: the gate opens,
// no text appears and the entries are there in memory. The two attempts also fix how often a save
// is tried when no picture has to be made.
TEST(HorizonDesk, SaveErrorsAreSwallowedAndUnpicturedContentsSaveOnce) {
    Desk d;
    const Bytes secret = secretBytes(10);
    d.cloud->stored = secret;
    const auto a = d.cloud->archive(secret, "p", "01", "a.pdf");  // no picture
    d.cloud->cloud[a.id] = a;
    d.cloud->listing = {{itemOf(a, 10)}};
    d.cloud->failSaves = true;
    d.make();
    d.startAndSettle();
    EXPECT_EQ(d.desk->gate(), HorizonGate::open());
    EXPECT_EQ(d.desk->status(), std::nullopt);
    EXPECT_TRUE(d.desk->catalog().copy(a.id)->entries.has_value());
    EXPECT_EQ(d.cloud->saves, 2);  // after the walk, and once for the contents
    EXPECT_FALSE(d.cloud->sealedCatalog.has_value());
}

TEST(HorizonDesk, UnreadableStoredCatalogIsRebuilt) {
    Desk d;
    const Bytes secret = secretBytes(11);
    d.cloud->stored = secret;
    // Three bytes that are no sealed catalog. The desk starts from an empty one, walks the listing
    // and writes a new catalog over them, so the open below succeeds with the one listed copy.
    d.cloud->sealedCatalog = Bytes{1, 2, 3};
    const auto a = d.cloud->archive(secret, "p", "01", "a.pdf");
    d.cloud->cloud[a.id] = a;
    d.cloud->listing = {{itemOf(a, 10)}};
    d.make();
    d.startAndSettle();
    EXPECT_EQ(d.desk->gate(), HorizonGate::open());
    ASSERT_NE(d.desk->catalog().copy(a.id), nullptr);
    EXPECT_EQ(HorizonCatalog::open(*d.cloud->sealedCatalog, secret, scope).copies.size(), 1u);
}

// Creating a code works on a locked gate of an unbound cloud that may be written to. The blocks go
// through the outcomes: a code offered, copies found without a tag, a cloud that is read only, a
// cloud that cannot be reached, and a gate still loading.
TEST(HorizonGateOps, CreateCode) {
    const QString boundText = QStringLiteral("У этого облака уже есть код или копии. Введите прежний код.");
    {
        Desk d;  // a fresh cloud: the code is offered, nothing stored
        d.make();
        d.startAndSettle();
        d.desk->createCode();
        // Set before createCode() returns, while the cloud is still being asked. The wait that
        // follows depends on this: if it were set later, the wait could end before the work had
        // begun.
        EXPECT_EQ(d.desk->opening(), std::optional<std::string>("code"));
        ASSERT_TRUE(test::waitUntil([&] { return !d.desk->opening(); }));
        ASSERT_TRUE(d.desk->offered().has_value());
        EXPECT_NO_THROW(CloudR1Archive::secret(d.desk->offered()->toStdString()));
        EXPECT_FALSE(d.cloud->stored.has_value());
        // Entering the offered code opens an empty board.
        d.desk->enter(*d.desk->offered() + QStringLiteral("\n"));
        d.settle();
        EXPECT_EQ(d.desk->gate(), HorizonGate::open());
        EXPECT_EQ(d.desk->offered(), std::nullopt);
        EXPECT_TRUE(d.desk->things().empty());
        EXPECT_EQ(d.cloud->keeps, 1);
    }
    {
        Desk d;  // copies but no tag
        const Bytes secret = secretBytes(12);
        const auto a = d.cloud->archive(secret, "p", "01", "a.pdf");
        // The policy has no key tag, yet the listing holds a copy, which must have been sealed
        // under some code. A new code could not open it, so the desk refuses and shows the gate as
        // bound.
        d.cloud->listing = {{itemOf(a, 10)}};
        d.make();
        d.startAndSettle();
        d.desk->createCode();
        ASSERT_TRUE(test::waitUntil([&] { return !d.desk->opening(); }));
        EXPECT_EQ(d.desk->gate(), HorizonGate::locked(true));
        EXPECT_EQ(d.desk->status(), boundText);
        EXPECT_EQ(d.desk->offered(), std::nullopt);
        // Bound now: creating does nothing.
        d.desk->createCode();
        EXPECT_EQ(d.desk->opening(), std::nullopt);
    }
    {
        Desk d;  // read only
        d.cloud->write = ClassicCloudAccess::readOnly;
        d.make();
        d.startAndSettle();
        d.desk->createCode();
        EXPECT_EQ(d.desk->status(), QStringLiteral("Сейчас облако только для чтения: новый код создать нельзя."));
        EXPECT_EQ(d.desk->opening(), std::nullopt);
    }
    {
        Desk d;  // unreachable when asked
        d.make();
        d.startAndSettle();
        // Set after the load, so the gate is already locked and the failure hits the request made
        // by createCode(). The cloud's state is then unknown: no code is offered and the gate
        // stays as it was.
        d.cloud->infoError = std::make_exception_ptr(std::runtime_error("offline"));
        d.desk->createCode();
        ASSERT_TRUE(test::waitUntil([&] { return !d.desk->opening(); }));
        EXPECT_EQ(d.desk->status(), QStringLiteral("Не удалось создать код облака."));
        EXPECT_EQ(d.desk->gate(), HorizonGate::locked(false));
    }
    {
        Desk d;  // loading, failed and open gates refuse
        d.make();
        // The desk has not been started, so the gate is still loading and the call returns without
        // beginning anything.
        d.desk->createCode();
        EXPECT_EQ(d.desk->opening(), std::nullopt);
    }
}

// A typed code goes through two checks before it is stored: it has to parse as a code, and its tag
// has to equal the policy's. Both failures give the same text, and keeps staying at 0 shows that
// the device's stored secret was not touched.
TEST(HorizonGateOps, EnterCode) {
    const Bytes secret = secretBytes(13);
    const QString wrong = QStringLiteral("Этот код не подходит к вашему облаку.");
    Desk d;
    d.cloud->policy.keyTag = tagOf(secret);
    d.make();
    d.startAndSettle();
    ASSERT_EQ(d.desk->gate(), HorizonGate::locked(true));

    d.desk->enter(QStringLiteral("not a code"));
    d.settle();
    EXPECT_EQ(d.desk->status(), wrong);
    EXPECT_EQ(d.desk->gate(), HorizonGate::locked(true));

    d.desk->enter(QString::fromStdString(codeOf(secretBytes(14))));  // well formed, another cloud's
    d.settle();
    EXPECT_EQ(d.desk->status(), wrong);
    EXPECT_EQ(d.cloud->keeps, 0);
    EXPECT_EQ(d.desk->opening(), std::nullopt);

    // Blanks and line breaks around the code are removed before it is read.
    d.desk->enter(QStringLiteral("  ") + QString::fromStdString(codeOf(secret)) + QStringLiteral(" \n"));
    d.settle();
    EXPECT_EQ(d.desk->gate(), HorizonGate::open());
    EXPECT_EQ(d.desk->status(), std::nullopt);
    EXPECT_EQ(d.cloud->stored, secret);
    // Entering the code at the gate does not count as the confirmation asked for before a device
    // copy is released; that mark comes from confirmCheck().
    EXPECT_FALSE(d.desk->checked());

    // Open: entering again does nothing.
    d.desk->enter(QString::fromStdString(codeOf(secret)));
    EXPECT_EQ(d.desk->opening(), std::nullopt);
}

// Forgetting the code removes the secret, the saved catalog and the tiles from the device, and
// nothing from the cloud or the device's archives. The secret goes first: when the store refuses,
// the desk stays open as it was.
TEST(HorizonGateOps, ForgetCode) {
    const Bytes secret = secretBytes(15);
    Desk d;
    d.cloud->stored = secret;
    d.cloud->policy.keyTag = tagOf(secret);
    const auto a = d.cloud->archive(secret, "p", "01", "a.pdf");
    d.cloud->cloud[a.id] = a;
    d.cloud->library[a.id] = a;
    d.cloud->listing = {{itemOf(a, 10)}};
    d.make();
    d.startAndSettle();
    ASSERT_FALSE(d.desk->things().empty());

    d.cloud->forgetError = std::make_exception_ptr(ClassicAccountError(ClassicAccountError::Code::storage));
    d.desk->forgetCode();
    d.settle();
    EXPECT_EQ(d.desk->gate(), HorizonGate::open());
    EXPECT_EQ(d.desk->status(),
              QString::fromStdString(ClassicAccountError(ClassicAccountError::Code::storage).message()));
    EXPECT_TRUE(d.desk->hasSecret());

    d.cloud->forgetError = nullptr;
    d.desk->forgetCode();
    d.settle();
    // The policy still carries the key tag, so the gate is locked as bound and asks for the
    // existing code instead of offering a new one.
    EXPECT_EQ(d.desk->gate(), HorizonGate::locked(true));
    EXPECT_EQ(d.desk->status(), QStringLiteral("Код на этом устройстве забыт. Облако и копии на месте."));
    EXPECT_TRUE(d.desk->things().empty());
    EXPECT_FALSE(d.desk->hasSecret());
    EXPECT_FALSE(d.cloud->stored.has_value());
    EXPECT_TRUE(d.cloud->catalogRemoved);
    EXPECT_TRUE(d.cloud->library.contains(a.id));  // the device's archives stay

    // Entering the code again finds the stored archive again.
    d.desk->enter(QString::fromStdString(codeOf(secret)));
    d.settle();
    EXPECT_EQ(d.desk->gate(), HorizonGate::open());
    EXPECT_NE(d.desk->catalog().copy(a.id), nullptr);
    EXPECT_FALSE(d.desk->things().empty());
}

TEST(HorizonGateOps, LeavingCancelsALoadWithoutTexts) {
    Desk d;
    d.cloud->stored = secretBytes(16);
    d.cloud->infoError = std::make_exception_ptr(std::runtime_error("late failure"));
    d.make();
    d.desk->start();
    // The load has been queued and has not run yet. Its prepared failure must not reach the status
    // line, since the user has already left the page it belongs to.
    d.desk->leave();  // before the load's first step
    test::drainEvents();
    EXPECT_EQ(d.desk->gate(), HorizonGate::loading());
    EXPECT_EQ(d.desk->status(), std::nullopt);
}

// An open desk over an empty cloud with one chat file of `alice`.
struct OpenDesk : Desk {
    Bytes secret = secretBytes(20);
    explicit OpenDesk(std::int64_t fileSize = 5) {
        cloud->stored = secret;
        cloud->policy.quota = 100'000'000;
        cloud->policy.free = 90'000'000;
        auto file = chatFile("alice", 1, "report.pdf");
        file.info.size = fileSize;
        // Two bytes that the fake's selection does not supply. Finding them in the catalog after
        // an upload shows that the picture came from the tile.
        file.info.thumbnail = Bytes{0xff, 0xd8};
        cloud->chats["alice"] = {{file}};
        make({"alice"});
        startAndSettle();
    }
    // Returns a copy, so a test can alter it or hold it while the desk rebuilds its tiles. A
    // missing tile fails the test and yields an empty one, which the desk is then asked to move.
    HorizonThing tile(const std::string& id) const {
        for (const auto& t : desk->things())
            if (t.id == id) return t;
        ADD_FAILURE() << "no tile " << id;
        return {};
    }
    // Jobs have their own queue, separate from the load that settle() waits for. An upload or
    // release is over when jobsDone() says so.
    void settleJobs() { ASSERT_TRUE(test::waitUntil([&] { return desk->jobsDone(); })); }
};

// Takes one chat file through the whole upload: selection, sealing, transfer, a catalog entry of
// its own and a new reading of the policy. The original is left in place, so the tile changes from
// phone to both.
TEST(HorizonJobs, UploadRecordsAnOwnCopy) {
    OpenDesk d;
    ASSERT_EQ(d.desk->gate(), HorizonGate::open());
    d.cloud->laterPolicy = d.cloud->policy;
    d.cloud->laterPolicy->free = 80'000'000;
    const auto t = d.tile("chat:alice|01|in");
    ASSERT_EQ(t.place, HorizonPlace::phone);
    // The second argument is the direction. True means towards the cloud: a tile on the device is
    // uploaded, and one in both places gives up its device copy. False means towards the device: a
    // cloud tile is downloaded and kept.
    d.desk->move(t, true);
    EXPECT_TRUE(d.desk->moving().contains(t.id));
    // The tile's id entered moving during the first call, so this one finds it there and queues
    // nothing. One upload at the end confirms it.
    d.desk->move(t, true);  // already moving: nothing more
    d.settleJobs();
    EXPECT_EQ(d.cloud->uploads.size(), 1u);
    EXPECT_EQ(d.cloud->selected, (std::vector<std::string>{"alice"}));
    EXPECT_EQ(d.desk->status(), QStringLiteral("Копия в облаке. Оригинал остался на устройстве."));
    const std::string id = d.cloud->uploads[0];
    const HorizonCopy* copy = d.desk->catalog().copy(id);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->own);
    ASSERT_TRUE(copy->entries && copy->entries->size() == 1u);
    EXPECT_EQ((*copy->entries)[0].thumbnail, (std::optional<Bytes>(Bytes{0xff, 0xd8})));  // the tile's own
    EXPECT_EQ(d.tile("chat:alice|01|in").place, HorizonPlace::both);
    EXPECT_EQ(d.desk->free(), 80'000'000);
    // The uploaded archive opens under the code and holds the message.
    const auto opened = d.cloud->cloud.at(id).open(codeOf(d.secret));
    ASSERT_EQ(opened.messages.size(), 1u);
    EXPECT_EQ(opened.messages[0].chat, "account:alice");
    // Nothing was written to the device library.
    EXPECT_TRUE(d.cloud->library.empty());
}

TEST(HorizonJobs, UploadSizeBoundAndPolicyOfAnotherScope) {
    {
        // 8,388,608 - 4,096 = 8,384,512 is the largest size that is accepted.
        OpenDesk d(8'388'608 - 4'096);
        d.cloud->laterPolicy = d.cloud->policy;
        // The answer after the upload names a different scope. Its free space of 1 must not
        // replace the desk's own figure, because it describes some other cloud.
        d.cloud->laterPolicy->scope = "ffffffffffffffffffffffffffffffff";
        d.cloud->laterPolicy->free = 1;
        d.desk->move(d.tile("chat:alice|01|in"), true);
        d.settleJobs();
        EXPECT_EQ(d.cloud->uploads.size(), 1u);
        EXPECT_EQ(d.desk->free(), 90'000'000);  // another scope's answer changes nothing
    }
    {
        // At 8,384,513 bytes the job ends on the size alone. selected stays empty, so the message
        // and its file were not even gathered.
        OpenDesk d(8'388'608 - 4'096 + 1);
        d.desk->move(d.tile("chat:alice|01|in"), true);
        d.settleJobs();
        EXPECT_TRUE(d.cloud->uploads.empty());
        EXPECT_TRUE(d.cloud->selected.empty());
        EXPECT_EQ(d.desk->status(), QStringLiteral("Не помещается: одна вещь в облаке — не больше 8 МБ."));
    }
}

TEST(HorizonJobs, AddsAndTheirBounds) {
    OpenDesk d;
    struct Case {
        qsizetype size;
        bool stored;
    };
    // Empty content is refused with the same text as content that is too large. Of the others
    // 8,384,512 is the last that fits; 8,384,513 is still below the 8 MiB object limit but leaves
    // less than the 4,096 bytes kept back, and 8,388,609 exceeds the limit itself.
    const Case cases[] = {{0, false}, {8'388'608 - 4'096, true}, {8'388'608 - 4'095, false}, {8'388'609, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto before = d.cloud->uploads.size();
        // The name comes with a path in front. The opened archive below holds notes.txt, so the
        // directory part is cut off before the name is sealed.
        d.desk->add(QByteArray(c.size, 'a'), QStringLiteral("../notes.txt"));
        // An add is queued under an id of its own that begins with add:, even when its size will
        // be refused; the refusal is given by the job and not by add().
        ASSERT_EQ(d.desk->moving().size(), 1u);
        EXPECT_TRUE(d.desk->moving().begin()->starts_with("add:"));
        d.settleJobs();
        EXPECT_EQ(d.cloud->uploads.size(), before + (c.stored ? 1 : 0));
        EXPECT_EQ(d.desk->status(), c.stored ? QStringLiteral("Добавлено в облако.")
                                             : QStringLiteral("Не помещается: одна вещь в облаке — не больше 8 МБ."));
    }
    const auto opened = d.cloud->cloud.at(d.cloud->uploads.back()).open(codeOf(d.secret));
    ASSERT_EQ(opened.files.size(), 1u);
    EXPECT_TRUE(opened.files[0].id.starts_with("ios-"));
    EXPECT_EQ(opened.files[0].name, "notes.txt");
    EXPECT_TRUE(opened.messages.empty());

    // Not copy-only: nothing is queued.
    d.cloud->write = ClassicCloudAccess::readOnly;
    d.desk->add(QByteArray("x"), QStringLiteral("x.txt"));
    EXPECT_TRUE(d.desk->moving().empty());
}

TEST(HorizonJobs, JobsRunOneAtATimeInOrder) {
    OpenDesk d;
    std::vector<QString> texts;
    // Collects the status texts in order and skips repeats, because changed is also emitted for
    // reasons other than a new text. Reading the status once at the end would show the second
    // job's text alone.
    QObject::connect(d.desk.get(), &ClassicHorizonDesk::changed, [&] {
        if (d.desk->status() && (texts.empty() || texts.back() != *d.desk->status())) texts.push_back(*d.desk->status());
    });
    // Both uploads would wait on this task, so the first stays inside upload() while the test
    // looks at the queue.
    d.cloud->uploadGate = ClassicTask::pending();
    d.desk->add(QByteArray("first"), QStringLiteral("one.txt"));
    d.desk->add(QByteArray("second"), QStringLiteral("two.txt"));
    ASSERT_TRUE(test::waitUntil([&] { return d.cloud->inFlight == 1; }));
    test::drainEvents();
    EXPECT_EQ(d.cloud->inFlight, 1);  // the second waits for the first
    EXPECT_EQ(d.desk->moving().size(), 2u);
    // Set while the first upload waits at the gate. That upload takes the error when it goes on
    // and clears it, so the second finds none.
    d.cloud->uploadError = std::make_exception_ptr(CloudR1Error(CloudR1Error::Code::readOnly));  // the first only
    auto gate = d.cloud->uploadGate;
    // Cleared before the first upload is let go, so the second does not wait. The local pointer
    // keeps the task alive for finish().
    d.cloud->uploadGate = nullptr;
    gate->finish();
    d.settleJobs();
    // The first failed, the second still ran after it; each showed its text.
    EXPECT_EQ(d.cloud->mostInFlight, 1);
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("Сейчас облако только для чтения."),
                                           QStringLiteral("Добавлено в облако.")}));
    ASSERT_EQ(d.cloud->uploads.size(), 1u);
    EXPECT_EQ(d.cloud->cloud.at(d.cloud->uploads[0]).open(codeOf(d.secret)).files.at(0).name, "two.txt");
}

// Leaves with one upload running and one waiting. moving empties at once, before the running
// upload has ended, and neither job may bring back a tile or a text afterwards.
TEST(HorizonJobs, LeavingCancelsQueuedJobs) {
    OpenDesk d;
    d.cloud->uploadGate = ClassicTask::pending();
    d.desk->add(QByteArray("first"), QStringLiteral("one.txt"));
    d.desk->add(QByteArray("second"), QStringLiteral("two.txt"));
    ASSERT_TRUE(test::waitUntil([&] { return d.cloud->inFlight == 1; }));
    d.desk->leave();
    EXPECT_TRUE(d.desk->moving().empty());
    d.cloud->uploadGate->finish();
    test::drainEvents();
    // The waiting job never runs; the running one may finish its upload but
    // shows nothing.
    ASSERT_LE(d.cloud->uploads.size(), 1u);
    for (const auto& id : d.cloud->uploads)
        EXPECT_EQ(d.cloud->cloud.at(id).open(codeOf(d.secret)).files.at(0).name, "one.txt");
    EXPECT_EQ(d.desk->status(), std::nullopt);
    EXPECT_TRUE(d.desk->moving().empty());
}

TEST(HorizonJobs, DownloadKeepsTheArchive) {
    Desk d;
    const Bytes secret = secretBytes(21);
    d.cloud->stored = secret;
    const auto a = d.cloud->archive(secret, "bob", "0b", "doc.pdf");
    d.cloud->cloud[a.id] = a;
    d.cloud->listing = {{itemOf(a, 10)}};
    d.make();
    d.startAndSettle();
    ASSERT_EQ(d.cloud->downloads, 1);  // read once for its contents
    ASSERT_EQ(d.desk->things().size(), 1u);
    const auto t = d.desk->things()[0];
    ASSERT_EQ(t.place, HorizonPlace::cloud);
    d.desk->move(t, false);
    ASSERT_TRUE(test::waitUntil([&] { return d.desk->jobsDone(); }));
    EXPECT_EQ(d.desk->status(), QStringLiteral("Теперь хранится и на устройстве."));
    EXPECT_TRUE(d.cloud->library.contains(a.id));
    EXPECT_TRUE(d.desk->kept().contains(a.id));
    EXPECT_EQ(d.desk->things()[0].place, HorizonPlace::both);
    // One download read the contents when the desk opened, the second fetched the archive to keep.
    // With the entries already in the catalog, no third is needed to look into it.
    EXPECT_EQ(d.cloud->downloads, 2);  // the entries were known: no second look

    // An archive that does not open under the code is not stored.
    Desk e;
    e.cloud->stored = secret;
    // Sealed under another secret but listed in this cloud, so the desk can neither list its
    // contents nor open it after the download. The archive is checked before it is stored, and the
    // library stays empty.
    auto other = e.cloud->archive(secretBytes(22), "bob", "0c", "x.pdf");
    e.cloud->cloud[other.id] = other;
    e.cloud->listing = {{itemOf(other, 10)}};
    e.make();
    e.startAndSettle();
    ASSERT_EQ(e.desk->things().size(), 1u);
    EXPECT_TRUE(e.desk->things()[0].unknown);  // could not be read
    e.desk->move(e.desk->things()[0], false);
    ASSERT_TRUE(test::waitUntil([&] { return e.desk->jobsDone(); }));
    EXPECT_TRUE(e.cloud->library.empty());
    EXPECT_FALSE(e.desk->kept().contains(other.id));
    EXPECT_NE(e.desk->status(), QStringLiteral("Теперь хранится и на устройстве."));
}

// For a tile in both places whose device side is the chat's own file, moving either way gives an
// explanation and queues nothing. The tile is altered by hand to get there without an upload.
TEST(HorizonJobs, MovesThatOnlyAnswer) {
    OpenDesk d;
    HorizonThing both = d.tile("chat:alice|01|in");
    both.place = HorizonPlace::both;
    both.original = true;
    d.desk->move(both, true);
    EXPECT_EQ(d.desk->status(), QStringLiteral("Копия уже в облаке. Сам файл из чата пока остаётся и на устройстве — "
                                               "убрать его отсюда можно будет, когда подключим второй сервер."));
    d.desk->move(both, false);
    EXPECT_EQ(d.desk->status(), QStringLiteral("Убрать копию из облака можно будет в следующей сборке."));
    EXPECT_TRUE(d.desk->moving().empty());
    // A move while the gate is not open does nothing.
    d.desk->leave();
    // The tile is looked up after leaving, so this also needs the tiles to outlast leave(); the
    // closed gate alone is what stops the move.
    d.desk->move(d.tile("chat:alice|01|in"), true);
    EXPECT_TRUE(d.desk->moving().empty());
}

// serverCopy() looks for one id in the listing within the same bound of 2,048 pages. Finding it,
// reaching the end without it and running into the bound are three different answers: an item,
// none and an error. The last must not pass for absence, since the object could be on a later
// page.
TEST(HorizonJobs, ServerCopyPagesUpTo2048) {
    struct Case {
        const char* name;
        std::size_t at;  // page holding the object; npos for none
        bool endless;
        std::optional<bool> found;  // none: invalidReply
    };
    // Index 2047 is the 2,048th page, the last one that is still read. More pages are offered
    // there, and the object must be found before the bound counts as a failure.
    const Case cases[] = {{"on page 2,048", 2047, true, true},
                          {"not in 2,048 pages, more offered", std::string::npos, true, std::nullopt},
                          {"not listed", std::string::npos, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk d;
        d.make();
        CloudR1Item wanted;
        wanted.id = "wanted";
        d.cloud->listing.assign(c.endless ? 2048 : 3, {});
        if (c.at != std::string::npos) d.cloud->listing[c.at] = {wanted};
        d.cloud->endless = c.endless;
        // The outer optional is set once the call has returned, the inner one is its answer. That
        // keeps an object that is not listed apart from a call that threw.
        std::optional<std::optional<CloudR1Item>> result;
        std::exception_ptr failure;
        ClassicHorizonDesk* desk = d.desk.get();
        auto task = ClassicTask::spawn([&, desk]() -> asio::awaitable<void> {
            try {
                auto asking = desk->serverCopy("wanted", scope);
                result = co_await std::move(asking);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // The task writes to locals of this loop by reference, so it has to be finished before
        // they go out of scope.
        ASSERT_TRUE(test::waitUntil([&] { return task->finished(); }));
        if (!c.found) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(d.desk->problem(failure), QStringLiteral("Не получилось. Проверьте связь и попробуйте ещё раз."));
            EXPECT_EQ(d.cloud->lists, 2048);
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->has_value(), *c.found);
        }
    }
}

// A copy held in both places that is not a chat original: stored in the
// library, listed by the cloud, its entry naming no chat file on the device.
struct ReleaseDesk : Desk {
    Bytes secret = secretBytes(30);
    CloudR1Archive archive;
    // adjust may change the listed item before the desk loads it, so the catalog takes over the
    // changed values. sealedWith seals the archive under a foreign secret. The desk is made
    // without chats, which is what keeps the tile from being a chat original.
    explicit ReleaseDesk(std::function<void(FakeCloud&, CloudR1Item&)> adjust = {}, bool checked = true,
                         std::optional<Bytes> sealedWith = std::nullopt) {
        cloud->stored = secret;
        cloud->mark = checked;
        archive = cloud->archive(sealedWith.value_or(secret), "carol", "0c", "keep.pdf");
        cloud->cloud[archive.id] = archive;
        cloud->library[archive.id] = archive;
        CloudR1Item item = itemOf(archive, 50);
        if (adjust) adjust(*cloud, item);
        cloud->listing = {{item}};
        make();
        startAndSettle();
        // Loading has already read the archive for its contents. Setting the counters back leaves
        // them with the reads of the release alone; lists is not reset here.
        cloud->libraryReads = 0;
        cloud->downloads = 0;
    }
    HorizonThing tile() const {
        for (const auto& t : desk->things())
            if (t.copy == archive.id) return t;
        ADD_FAILURE() << "no tile of the copy";
        return {};
    }
    void releaseAndSettle(bool asKnown = false) {
        HorizonThing t = tile();
        if (asKnown) t.unknown = false;  // a copy whose contents could not be read shows as unknown
        desk->move(t, true);
        ASSERT_TRUE(test::waitUntil([&] { return desk->jobsDone(); }));
    }
};

const QString lastCopyText = QStringLiteral("Сервер не подтвердил, что эта копия лежит в облаке. Она остаётся на устройстве.");

// Giving up the device's copy makes the written code the way back to the data, so the desk first
// asks for it to be typed. The move is remembered in checking() and goes on by itself once the
// right code has been entered.
TEST(HorizonRelease, CheckFirstThenProvedRemoval) {
    ReleaseDesk d({}, false);
    const auto t = d.tile();
    ASSERT_EQ(t.place, HorizonPlace::both);
    ASSERT_FALSE(t.original);
    d.desk->move(t, true);
    EXPECT_EQ(d.desk->checking(), t);
    EXPECT_TRUE(d.desk->moving().empty());  // nothing queued before the check

    // A well-formed code of another secret. The mark stays off, and the waiting tile is kept, so
    // the next confirmCheck() can still continue the same move.
    d.desk->confirmCheck(QString::fromStdString(codeOf(secretBytes(31))));
    ASSERT_TRUE(test::waitUntil([&] { return !d.desk->opening(); }));
    EXPECT_EQ(d.desk->status(), QStringLiteral("Код не тот. Проверьте запись и введите код облака целиком."));
    EXPECT_FALSE(d.desk->checked());
    EXPECT_FALSE(d.cloud->mark);

    d.desk->confirmCheck(QStringLiteral(" ") + QString::fromStdString(codeOf(d.secret)) + QStringLiteral("\n"));
    // The check and the release it sets off follow one another, so the wait asks for the end of
    // both and for a text; after the check alone the queue could be empty for a moment.
    ASSERT_TRUE(test::waitUntil([&] { return !d.desk->opening() && d.desk->jobsDone() && d.desk->status(); }));
    EXPECT_TRUE(d.desk->checked());
    EXPECT_TRUE(d.cloud->mark);
    EXPECT_EQ(d.desk->checking(), std::nullopt);
    EXPECT_EQ(d.desk->status(), QStringLiteral("Убрано с устройства. Копия хранится в облаке в двух местах."));
    EXPECT_EQ(d.cloud->events, (std::vector<std::string>{"record " + d.archive.id, "remove " + d.archive.id}));
    // The cloud's copy is fetched once and compared with the device's bytes before the proof is
    // asked for. A matching size and digest in the listing are not taken as enough.
    EXPECT_EQ(d.cloud->downloads, 1);  // the byte-for-byte check
    EXPECT_FALSE(d.cloud->library.contains(d.archive.id));
    EXPECT_FALSE(d.desk->kept().contains(d.archive.id));
    EXPECT_EQ(d.desk->proofs().at(d.archive.id), QStringLiteral("Хранится в двух местах"));
    EXPECT_EQ(d.tile().place, HorizonPlace::cloud);
}

// A code check asked for a tile ends with the code it was to check:
// forgetting the code leaves no check card waiting over the locked gate.
TEST(HorizonRelease, ForgettingTheCodeDropsAWaitingCheck) {
    ReleaseDesk d({}, false);
    d.desk->move(d.tile(), true);
    ASSERT_TRUE(d.desk->checking().has_value());
    d.desk->forgetCode();
    ASSERT_TRUE(test::waitUntil([&] { return d.desk->gate().which == HorizonGate::Case::locked; }));
    EXPECT_EQ(d.desk->checking(), std::nullopt);
}

// The first proof is recorded and comes too late, the second counts. A release is noted for both,
// but the device copy must be removed a single time and after the last record.
TEST(HorizonRelease, LateFirstProofRecordsTwiceAndRemovesOnce) {
    ReleaseDesk d;
    d.cloud->proof = FakeCloud::Proof::lateThenAllow;
    d.releaseAndSettle();
    EXPECT_EQ(d.cloud->events, (std::vector<std::string>{"record " + d.archive.id, "record " + d.archive.id,
                                                         "remove " + d.archive.id}));
}

// Whether the server gives proofs is asked first, so a server without them costs neither a library
// read nor a download. The refusal is kept as the tile's proof line as well as shown in the
// status.
TEST(HorizonRelease, WithoutProofsNothingIsReadOrWritten) {
    ReleaseDesk d;
    d.cloud->canProve = false;
    d.releaseAndSettle();
    const QString off = QStringLiteral("Сервер пока не подтверждает вторую копию — копия на устройстве остаётся.");
    EXPECT_EQ(d.desk->status(), off);
    EXPECT_EQ(d.desk->proofs().at(d.archive.id), off);
    EXPECT_EQ(d.cloud->libraryReads, 0);
    EXPECT_EQ(d.cloud->downloads, 0);
    EXPECT_TRUE(d.cloud->events.empty());
    EXPECT_TRUE(d.cloud->library.contains(d.archive.id));
}

// The device's copy may go only when the server's is permanent, listed now with the same size and
// digest, and byte for byte equal and openable. Every row breaks one of these; the result is the
// same text, no event, and the archive still in the library.
TEST(HorizonRelease, LastCopyRefusals) {
    struct Case {
        const char* name;
        std::function<void(FakeCloud&, CloudR1Item&)> adjust;
        std::function<void(FakeCloud&)> later;
        bool otherSeal = false;
    };
    const Case cases[] = {
        {"a temporary copy", [](FakeCloud&, CloudR1Item& i) { i.kind = CloudR1Kind::temp, i.expiresAt = 1'900'000'000; }, {}, false},
        {"the server's item one byte longer", [](FakeCloud&, CloudR1Item& i) { i.size += 1; }, {}, false},
        {"the server's item one byte shorter", [](FakeCloud&, CloudR1Item& i) { i.size -= 1; }, {}, false},
        {"another digest on the server", [](FakeCloud&, CloudR1Item& i) { i.digest[0] ^= 1; }, {}, false},
        {"a download that differs", {}, [](FakeCloud& c) { c.onDownload = [](CloudR1Archive& a) { a.bytes.back() ^= 1; }; }, false},
        {"a download that fails", {}, [](FakeCloud& c) { c.cloud.clear(); }, false},
        {"no longer listed at release", {}, [](FakeCloud& c) { c.listing = {{}}; }, false},
        {"a download that does not open", {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // adjust works before the load and so shapes what the catalog knows, while later changes
        // the cloud between the load and the release. The second kind shows that the release asks
        // the server again and does not trust what the load had read.
        ReleaseDesk d(c.adjust, true, c.otherSeal ? std::optional<Bytes>(secretBytes(32)) : std::nullopt);
        if (c.later) c.later(*d.cloud);
        // The foreign archive shows as unknown because its contents could not be read. Passing it
        // as known takes it past that and on to the release's own attempt to open it.
        d.releaseAndSettle(c.otherSeal);
        EXPECT_EQ(d.desk->status(), lastCopyText);
        EXPECT_TRUE(d.cloud->events.empty());
        EXPECT_TRUE(d.cloud->library.contains(d.archive.id));
        EXPECT_TRUE(d.desk->kept().contains(d.archive.id));
        // No proof was asked for, so there is no proof line. A refusal by the proof itself does
        // leave one, as ProofFailures shows.
        EXPECT_FALSE(d.desk->proofs().contains(d.archive.id));
    }
}

// Leaving My data, or the desk going with its page, while the release looks
// for the server's copy: no page is asked for after the one being read.
TEST(HorizonRelease, LeavingDuringTheServerWalkListsNoFurther) {
    for (const bool going : {false, true}) {
        SCOPED_TRACE(going ? "the desk goes" : "My data is left");
        ReleaseDesk d;
        const HorizonThing t = d.tile();
        const CloudR1Item item = d.cloud->listing.front().front();
        // The item moves to the sixth page, so a walk that went on would reach six list calls. The
        // hook ends things at index 1, during the second call, and the count has to stop at 2.
        d.cloud->listing.assign(6, {});
        d.cloud->listing[5] = {item};
        d.cloud->lists = 0;
        d.cloud->onList = [&](std::size_t index) {
            if (index != 1) return;
            if (going) {
                // Destroys the desk while its own walk is waiting for this page. What continues
                // afterwards must not touch the desk; the tile was copied before for the same
                // reason.
                d.desk.reset();
            } else {
                d.desk->leave();
            }
        };
        d.desk->move(t, true);
        if (going) {
            test::drainEvents();
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return d.desk->jobsDone(); }));
        }
        // Expected to run into its 300 ms limit: the wait gives a stray third request time to show
        // up before the count is checked.
        EXPECT_FALSE(test::waitUntil([&] { return d.cloud->lists > 2; }, std::chrono::milliseconds(300)));
        EXPECT_EQ(d.cloud->lists, 2);
        EXPECT_TRUE(d.cloud->library.contains(d.archive.id));
    }
}

TEST(HorizonRelease, RefusedBeforeAnyRequest) {
    // A copy the cloud no longer lists, and a tile without a copy.
    ReleaseDesk d;
    HorizonThing t = d.tile();
    d.desk->leave();
    d.cloud->listing = {{}};
    d.startAndSettle();
    ASSERT_TRUE(d.desk->gone().contains(d.archive.id));
    d.cloud->libraryReads = 0;
    // The tile was taken before the listing became empty, so it still speaks of a cloud copy. The
    // release goes by the desk's gone set and refuses at once.
    t.place = HorizonPlace::both;  // as a caller might still hold it
    d.desk->move(t, true);
    ASSERT_TRUE(test::waitUntil([&] { return d.desk->jobsDone(); }));
    EXPECT_EQ(d.desk->status(), lastCopyText);
    EXPECT_EQ(d.cloud->libraryReads, 0);
    // One walk from the fixture's start and one from the restart; a third call would mean that the
    // release had searched the server.
    EXPECT_EQ(d.cloud->lists, 2);  // the two walks only
    EXPECT_TRUE(d.cloud->library.contains(d.archive.id));
}

// A refused proof is an answer about this copy, so its line is kept in proofs. A failure while
// recording says nothing about the copy and shows the generic text in the status alone. In both
// cases remove is not reached and the archive stays.
TEST(HorizonRelease, ProofFailures) {
    {
        ReleaseDesk d;
        d.cloud->proof = FakeCloud::Proof::refuse;
        d.releaseAndSettle();
        const auto refusal = CloudProofError::refused("placement_missing");
        const auto line = QString::fromUtf8(refusal.line().data(), static_cast<qsizetype>(refusal.line().size()));
        EXPECT_EQ(d.desk->status(), line);
        EXPECT_EQ(d.desk->proofs().at(d.archive.id), line);
        EXPECT_TRUE(d.cloud->library.contains(d.archive.id));
    }
    {
        ReleaseDesk d;
        d.cloud->proof = FakeCloud::Proof::failRecord;
        d.releaseAndSettle();
        EXPECT_EQ(d.desk->status(), QStringLiteral("Не получилось. Проверьте связь и попробуйте ещё раз."));
        EXPECT_FALSE(d.desk->proofs().contains(d.archive.id));
        EXPECT_TRUE(d.cloud->library.contains(d.archive.id));
    }
}

TEST(HorizonGateOps, SameComparesInConstantTime) {
    EXPECT_TRUE(ClassicHorizonDesk::same(secretBytes(1), secretBytes(1)));
    EXPECT_FALSE(ClassicHorizonDesk::same(secretBytes(1), secretBytes(2)));
    // Differs in the last byte alone, which a comparison that stopped too soon would miss. The
    // checks after it cover two empty values, which are equal, and values of different length,
    // which are not.
    Bytes last = secretBytes(1);
    last.back() = 0;
    EXPECT_FALSE(ClassicHorizonDesk::same(secretBytes(1), last));
    EXPECT_TRUE(ClassicHorizonDesk::same(Bytes{}, Bytes{}));
    EXPECT_FALSE(ClassicHorizonDesk::same(Bytes{1}, Bytes{}));
}

// The code gate against the freed-memory watch: neither the typed code nor
// the cloud secret it gives may be left in a block handed back through
// operator delete, on entering the code nor on confirming it before a
// release. The typed QString and its UTF-8 bytes are Qt's storage, freed
// past operator delete where the watch cannot see; the desk takes them into
// a wiping text at once (SecretText), and every copy after that is watched.
TEST(HorizonGateOps, CodeAndSecretLeaveNoFreedCopy) {
    // The three forms in which the secret could be left behind: the typed code, the raw bytes and
    // their hex. expectNoneLeft names the counts by position, so its names must keep this order.
    const auto patternsOf = [](const Bytes& secret) {
        return std::vector<std::string>{codeOf(secret), std::string(textOf(secret)), StoreHex::lower(secret)};
    };
    const auto expectNoneLeft = [](testing::FreedMemoryWatch& watch) {
        const std::vector<std::size_t> counts = watch.stopEach();
        const char* names[] = {"the code", "the cloud secret", "the cloud secret in hex"};
        for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], 0u) << names[i] << " left in freed memory";
    };
    {
        Bytes secret(32);
        // Bytes that differ from one another, for example 11, 48 and, at index 7, 270 - 256 = 14.
        // A run of one repeated value could also turn up in memory that has nothing to do with the
        // secret.
        for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i * 37 + 11);
        Desk d;
        d.cloud->policy.keyTag = tagOf(secret);
        d.make();
        d.startAndSettle();
        ASSERT_EQ(d.desk->gate(), HorizonGate::locked(true));
        // Made before the watch starts, because building them creates and frees copies of the
        // secret that are the test's own.
        const std::vector<std::string> patterns = patternsOf(secret);
        const QString typed = QStringLiteral(" ") + QString::fromStdString(patterns[0]) + QStringLiteral("\n");
        testing::FreedMemoryWatch watch(patterns);
        d.desk->enter(typed);
        d.settle();
        expectNoneLeft(watch);
        EXPECT_EQ(d.desk->gate(), HorizonGate::open());
        EXPECT_EQ(d.cloud->stored, secret);
    }
    {
        ReleaseDesk d({}, false);
        const auto t = d.tile();
        d.desk->move(t, true);
        ASSERT_EQ(d.desk->checking(), t);
        const std::vector<std::string> patterns = patternsOf(d.secret);
        const QString typed = QString::fromStdString(patterns[0]);
        testing::FreedMemoryWatch watch(patterns);
        d.desk->confirmCheck(typed);
        // Waits until the check and the release after it are both over, so the watch also covers
        // the copies made for opening the downloaded archive.
        ASSERT_TRUE(test::waitUntil([&] { return !d.desk->opening() && d.desk->jobsDone() && d.desk->status(); }));
        test::drainEvents();
        expectNoneLeft(watch);
        EXPECT_TRUE(d.cloud->mark);
    }
}

// The secret read from the device's keychain as the desk loads, against the
// freed-memory watch, on the ways a load ends before the desk opens: a server
// naming another code, a stored secret that makes no code, and the screen
// left while it was read. The fake keeps its own copy, held, not freed.
TEST(HorizonDesk, AStoredSecretThatDoesNotOpenLeavesNoFreedCopy) {
    struct Case {
        const char* name;
        // A secret of 31 bytes is one short, so no code can be made from it and the load ends as
        // failed instead of locked.
        std::size_t length;  // of the stored secret
        bool otherTag;
        bool leave;
        HorizonGate::Case gate;
    };
    const Case cases[] = {
        {"the server names another code", 32, true, false, HorizonGate::Case::locked},
        {"the stored secret makes no code", 31, false, false, HorizonGate::Case::failed},
        {"the screen is left while it is read", 32, false, true, HorizonGate::Case::loading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes secret(c.length);
        for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i * 53 + 7);
        Desk d;
        d.cloud->stored = secret;
        d.cloud->policy.keyTag = tagOf(c.length == 32 && !c.otherTag ? secret : secretBytes(9));
        d.make();
        // Leaves from inside the read, so the secret arrives at a load that has been cancelled.
        // The copy already handed over still has to be wiped.
        if (c.leave) d.cloud->onSecret = [&] { d.desk->leave(); };
        // Just two forms here, raw and hex: one of the stored secrets has no code text to look
        // for.
        const std::vector<std::string> patterns{std::string(textOf(secret)), StoreHex::lower(secret)};
        testing::FreedMemoryWatch watch(patterns);
        d.desk->start();
        ASSERT_TRUE(test::waitUntil([&] { return d.desk->idle(); }));
        // Stopped as soon as the desk is idle and before the remaining events are delivered, so
        // the load must have wiped its copies by the time it reports its end.
        const std::vector<std::size_t> counts = watch.stopEach();
        EXPECT_EQ(counts[0], 0u) << "the stored secret left in freed memory";
        EXPECT_EQ(counts[1], 0u) << "the stored secret in hex left in freed memory";
        test::drainEvents();
        EXPECT_EQ(d.desk->gate().which, c.gate);
        EXPECT_EQ(d.cloud->stored, secret);
    }
}

}  // namespace
}  // namespace qel
