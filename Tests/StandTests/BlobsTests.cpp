/*
 * Drives the blob operations through a real Hub and a real SQLite state, with files, clock and
 * random bytes replaced by fakes the tests control. A test calls open() to build the hub and the
 * Blobs party, signs links in with as(), and sends requests with ask(), which returns the finished
 * frame bytes and what happens to the connection. Because open() can be called again over the same
 * state and files, a restart can be played within one test. Options must be changed before open(),
 * and time moves only when a test sets the clock.
 */
#include "Blobs/Blobs.h"
#include "Fields.h"
#include "Hub.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <map>
#include <stdexcept>

namespace qel::stand {
namespace {

// A link that discards what it is sent: these tests look at the Answer the hub returns, not at
// frames pushed to the link. Its open flag is the one thing it reports.
class FakeLink final : public Link {
public:
    explicit FakeLink(std::uint64_t id) : id_(id) {}
    std::uint64_t id() const override { return id_; }
    bool send(std::string) override { return open_; }
    asio::awaitable<bool> drained() override { co_return open_.load(); }
    void close() override { open_ = false; }
    bool open() const override { return open_; }

private:
    std::uint64_t id_;
    std::atomic<bool> open_{true};
};

// Blob files in memory, with switches that make a step fail.
class MemoryBlobFiles final : public BlobFiles {
public:
    // The failure switch is looked at before the map is touched, so a failed create leaves no
    // entry behind.
    void create(std::string_view name) override {
        if (failCreate) throw std::runtime_error("disk full");
        if (!files.emplace(std::string(name), std::string()).second) throw std::runtime_error("exists");
    }
    // Grows the file when needed but never shortens it, and overwrites in place. Writing 3 bytes
    // at offset 5 of an empty file gives 8 bytes, the first five zero. A name that was not created
    // makes at() throw.
    void write(std::string_view name, std::int64_t offset, std::string_view bytes) override {
        if (failWrite) throw std::runtime_error("disk full");
        std::string& file = files.at(std::string(name));
        const auto at = static_cast<std::size_t>(offset);
        if (file.size() < at + bytes.size()) file.resize(at + bytes.size());
        file.replace(at, bytes.size(), bytes);
    }
    std::string read(std::string_view name, std::int64_t offset, std::size_t count) override {
        const std::string& file = files.at(std::string(name));
        const auto at = static_cast<std::size_t>(offset);
        // The check comes first because substr throws when its start lies past the end; a count
        // that reaches too far is simply clamped.
        return at >= file.size() ? std::string() : file.substr(at, count);
    }
    // Keeps the names in call order, so a test can tell when a blob was synced and that it
    // happened once.
    void sync(std::string_view name) override { synced.push_back(std::string(name)); }
    void remove(std::string_view name) override { files.erase(std::string(name)); }
    std::vector<std::string> names() override {
        std::vector<std::string> out;
        for (const auto& [name, bytes] : files) out.push_back(name);
        return out;
    }

    std::map<std::string, std::string> files;
    std::vector<std::string> synced;
    bool failCreate = false;
    bool failWrite = false;
};

class SetClock final : public BlobClock {
public:
    std::int64_t now() override { return at; }
    std::int64_t at = 1000;
};

// Identifiers 01…01, 02…02, … unless the test lines up its own.
class CountingRandom final : public BlobRandom {
public:
    // Queued values are handed out first and as they are, whatever count was asked for, which lets
    // a test supply a draw of the wrong length. Otherwise the next counter value fills the whole
    // string: the first draw of 16 is sixteen bytes of 01. Queued draws do not advance the
    // counter.
    std::string bytes(std::size_t count) override {
        if (!queued.empty()) {
            std::string next = queued.front();
            queued.erase(queued.begin());
            return next;
        }
        return std::string(count, static_cast<char>(++drawn));
    }
    std::vector<std::string> queued;
    int drawn = 0;
};

// The identifier CountingRandom's draw becomes: 16 equal bytes written as 32 hex digits, so
// idHex(1) is "01" sixteen times.
std::string idHex(unsigned char byte) { return hexOf(std::string(16, static_cast<char>(byte))); }

// Everything the connection is handed for one request, in order.
struct Written {
    std::string bytes;
    Answer::After after;
};

class BlobsTest : public ::testing::Test {
protected:
    // The limits are tiny so that a few short strings reach them: 8 bytes in a chunk, 64 in a
    // blob, 100 begun in a day, 3 reads in 60 seconds, and 600 seconds before an unfinished blob
    // is stale.
    BlobsTest() : state(std::make_unique<StandState>(directory.path() / "stand.sqlite")) {
        options.limits = {{"chunk", 8}, {"blob", 64}};
        options.blobQuota = 100;
        options.blobReads = 3;
        options.blobReadWindow = 60;
        options.blobUnfinishedAge = 600;
        options.testMode = true;
    }

    // Brings the party in on a new hub over the same state and files.
    void open() {
        // The old party holds a reference to the old hub, so it has to go before the hub is
        // replaced.
        blobs.reset();
        hub = std::make_unique<Hub>(io.get_executor(), *state);
        blobs = std::make_unique<Blobs>(*hub, options, files, clock, random);
        hub->join(*blobs);
    }

    // Signs in straight through the hub, with no request for it. Link numbers go up by one, so two
    // links of a test never share an id.
    std::shared_ptr<FakeLink> as(const std::string& login) {
        auto link = std::make_shared<FakeLink>(++links);
        hub->signIn(link, Session{login, "1"});
        return link;
    }

    // Plays one request from start to finish on the calling thread: the coroutine runs on io until
    // no work is left, then its answer is collected. An exception that leaves handle() is thrown
    // again by done.get(). Since run() has to come to an end by itself, this cannot be used while
    // the sweeper is running.
    Written ask(const std::shared_ptr<Link>& from, const std::string& op, nlohmann::json fields,
                std::optional<std::string> body = std::nullopt) {
        RequestFrame request;
        request.id = kId;
        request.op = op;
        fields["i"] = request.id;
        fields["t"] = op;
        // As the frame reader gives it: plain digits become unsigned numbers.
        request.header = nlohmann::json::parse(fields.dump());
        request.body = std::move(body);
        auto done = asio::co_spawn(
            io, [this, from, request]() -> asio::awaitable<Answer> { co_return co_await hub->handle(from, request); },
            asio::use_future);
        // The previous run() left the context stopped, and without a restart this one would return
        // at once and done.get() would wait forever.
        io.restart();
        io.run();
        Answer answer = done.get();
        Written out{answer.bytes, answer.after};
        // A body may come in pieces after the first bytes. They are joined here so that a test can
        // compare header and body as one string; an empty optional marks the end.
        while (answer.more) {
            auto frame = answer.more();
            if (!frame) break;
            out.bytes += *frame;
        }
        return out;
    }
    // The expected frame is put together by hand, so extra fields must sort before "i" and end
    // with a comma, as in "\"blob_id\":\"…\",".
    std::string reply(const std::string& fields = "") const {
        return "{" + fields + "\"i\":" + std::to_string(kId) + ",\"ok\":true}\n";
    }
    std::string refusal(const std::string& code) const {
        return "{\"code\":\"" + code + "\",\"i\":" + std::to_string(kId) + ",\"ok\":false}\n";
    }
    // Gives an empty string when the begin is refused, since a refusal has no blob_id. If the
    // connection is ended without a frame, parsing the empty bytes throws, so tests that expect
    // that call ask() instead.
    std::string begin(const std::shared_ptr<Link>& from, std::int64_t size) {
        const Written w = ask(from, "blob_begin", {{"size", size}});
        const auto header = nlohmann::json::parse(w.bytes);
        return header.value("blob_id", std::string());
    }

    // The order matters: members are destroyed from the last to the first, so the party goes
    // before the hub it refers to, and both before the fakes, the state, io and the folder that
    // holds the database.
    TempDirectory directory;
    asio::io_context io;
    std::unique_ptr<StandState> state;
    StandOptions options;
    MemoryBlobFiles files;
    SetClock clock;
    CountingRandom random;
    std::unique_ptr<Hub> hub;
    std::unique_ptr<Blobs> blobs;
    std::uint64_t links = 0;
    // Every request carries this number, so the expected frames are known
    // before the request is made.
    static constexpr std::uint64_t kId = 7;
};

// Each case builds a party directly, without joining it, because the limits are settled by its
// constructor. A limit that is absent, zero or negative falls back to its default, and when a name
// is repeated the last value counts: chunk 10 then 20 gives 20.
TEST_F(BlobsTest, TheLimitsEnforcedAreTheOnesTheGreetingAnnounces) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::int64_t>> limits;
        std::int64_t chunk;
        std::int64_t blob;
    } cases[] = {
        {"none named", {}, 1048576, 33554432},
        {"both named", {{"chunk", 65536}, {"blob", 67108864}}, 65536, 67108864},
        {"the last of a name", {{"chunk", 10}, {"chunk", 20}}, 20, 33554432},
        {"values a client refuses", {{"chunk", 0}, {"blob", -5}}, 1048576, 33554432},
        {"other names", {{"tts_chars", 9}}, 1048576, 33554432},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandOptions o;
        o.limits = c.limits;
        Hub other(io.get_executor(), *state);
        const Blobs party(other, o, files, clock, random);
        EXPECT_EQ(party.chunk(), c.chunk);
        EXPECT_EQ(party.limit(), c.blob);
    }
}

// Twenty bytes go up as 8, 8 and 4. Between the good writes come bad ones, and the later good
// writes prove that a refusal does not move the position.
TEST_F(BlobsTest, ABlobIsWrittenContiguouslyEndedAtItsSizeAndReadByOthers) {
    open();
    auto ann = as("ann");
    EXPECT_EQ(ask(ann, "blob_begin", {{"size", 20}}).bytes, reply("\"blob_id\":\"" + idHex(1) + "\","));
    const std::string id = idHex(1);
    EXPECT_EQ(files.files.count(id), 1u);
    EXPECT_EQ(ask(ann, "blob_write", {{"blob_id", id}, {"offset", 0}}, "abcdefgh").bytes, reply());
    // Nine bytes exceed the chunk of 8, though the offset is right.
    EXPECT_EQ(ask(ann, "blob_write", {{"blob_id", id}, {"offset", 8}}, "abcdefghi").bytes, refusal("too_large"));
    // Eight bytes are stored, so a write at 9 would leave a gap.
    EXPECT_EQ(ask(ann, "blob_write", {{"blob_id", id}, {"offset", 9}}, "x").bytes, refusal("invalid_request"));
    EXPECT_EQ(ask(ann, "blob_write", {{"blob_id", id}, {"offset", 8}}, "ijklmnop").bytes, reply());
    // At 16 of the 20 promised bytes the blob cannot be ended yet.
    EXPECT_EQ(ask(ann, "blob_end", {{"blob_id", id}}).bytes, refusal("invalid_request"));
    // 16 + 5 is 21, one byte past the promised size. The chunk limit would have allowed it, so the
    // refusal differs from the one for nine bytes.
    EXPECT_EQ(ask(ann, "blob_write", {{"blob_id", id}, {"offset", 16}}, "qrstu").bytes, refusal("invalid_request"));
    EXPECT_EQ(ask(ann, "blob_write", {{"blob_id", id}, {"offset", 16}}, "qrst").bytes, reply());
    // Writes alone do not sync; that is left to the end, which is the point where the blob becomes
    // complete.
    EXPECT_TRUE(files.synced.empty());
    EXPECT_EQ(ask(ann, "blob_end", {{"blob_id", id}}).bytes, reply());
    EXPECT_EQ(files.synced, std::vector<std::string>{id});

    auto ben = as("ben");
    EXPECT_EQ(ask(ben, "blob_read", {{"blob_id", id}, {"offset", 3}, {"size", 4}}).bytes,
              "{\"blob\":4,\"i\":" + std::to_string(kId) + ",\"ok\":true}\ndefg");
    // No more than the chunk, nor past the end.
    EXPECT_EQ(ask(ben, "blob_read", {{"blob_id", id}, {"offset", 14}, {"size", 50}}).bytes,
              "{\"blob\":6,\"i\":" + std::to_string(kId) + ",\"ok\":true}\nopqrst");
    EXPECT_EQ(ask(ben, "blob_read", {{"blob_id", id}, {"offset", 4}, {"size", 50}}).bytes,
              "{\"blob\":8,\"i\":" + std::to_string(kId) + ",\"ok\":true}\nefghijkl");
    // Another account may read the blob, but its attempt to end it is answered as if there were no
    // such blob.
    EXPECT_EQ(ask(ben, "blob_end", {{"blob_id", id}}).bytes, refusal("unknown"));
    // This link was never signed in.
    EXPECT_EQ(ask(std::make_shared<FakeLink>(99), "blob_read", {{"blob_id", id}, {"offset", 0}, {"size", 1}}).bytes,
              refusal("auth"));
}

TEST_F(BlobsTest, AnIdentifierAlreadyTakenIsDrawnAgain) {
    open();
    auto ann = as("ann");
    EXPECT_EQ(begin(ann, 10), idHex(1));
    // The first two draws match the blob that exists already, so the third is the one that must be
    // used.
    random.queued = {std::string(16, '\x01'), std::string(16, '\x01'), std::string(16, '\x07')};
    EXPECT_EQ(begin(ann, 10), idHex(7));
    // Fifteen bytes cannot make an identifier. That ends the connection instead of producing a
    // shorter name.
    random.queued = {std::string(15, '\x09')};
    EXPECT_EQ(ask(ann, "blob_begin", {{"size", 10}}).after, Answer::After::close);
}

// The quota adds up the sizes promised at begin, so these blobs count although no byte is ever
// written.
TEST_F(BlobsTest, TheQuotaCountsEveryBeginOfTheDayAndAFailedBeginCountsNothing) {
    open();
    auto ann = as("ann");
    // Starts 100 seconds into a day, so that the next day comes after 86300 seconds. The last
    // check would fail if the quota looked back a full 24 hours.
    clock.at = 86400 * 20000 + 100;
    begin(ann, 60);
    // 60 + 41 is 101, one over the quota of 100.
    EXPECT_EQ(ask(ann, "blob_begin", {{"size", 41}}).bytes, refusal("full"));
    // This breaks both the blob limit of 64 and the quota; the blob limit gives the answer.
    EXPECT_EQ(ask(ann, "blob_begin", {{"size", 65}}).bytes, refusal("too_large"));
    files.failCreate = true;
    EXPECT_EQ(ask(ann, "blob_begin", {{"size", 40}}).after, Answer::After::close);
    files.failCreate = false;
    // 60 + 40 meets the quota exactly, which is allowed, and would not fit if the failed begin had
    // been counted.
    EXPECT_FALSE(begin(ann, 40).empty());  // the failed one left no count behind
    EXPECT_EQ(ask(ann, "blob_begin", {{"size", 1}}).bytes, refusal("full"));
    // The count is kept per account.
    EXPECT_FALSE(begin(as("ben"), 64).empty());
    clock.at = 86400 * 20001;  // a new day
    EXPECT_FALSE(begin(ann, 64).empty());
}

// Three reads open and fill a window of 60 seconds that starts at 5000. The wait in a refusal is
// what remains of it: 50 seconds at 5010 and 1 at 5059, and at 5060 reading works again.
TEST_F(BlobsTest, ReadsArePacedPerAccountAndTheRefusalSaysHowLongToWait) {
    open();
    auto ann = as("ann");
    const std::string id = begin(ann, 4);
    ask(ann, "blob_write", {{"blob_id", id}, {"offset", 0}}, "wxyz");
    ask(ann, "blob_end", {{"blob_id", id}});
    const nlohmann::json one = {{"blob_id", id}, {"offset", 0}, {"size", 1}};
    auto ben = as("ben");
    const auto limited = [&](std::int64_t wait) {
        return "{\"code\":\"limit\",\"i\":" + std::to_string(kId) + ",\"ok\":false,\"retry_after\":" +
               std::to_string(wait) + "}\n";
    };
    clock.at = 5000;
    // The last byte of the answer tells the outcome: "w" is the one byte of the body, while a
    // refusal ends in a line feed.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ask(ben, "blob_read", one).bytes.back(), 'w');
    clock.at = 5010;
    EXPECT_EQ(ask(ben, "blob_read", one).bytes, limited(50));
    clock.at = 5059;
    EXPECT_EQ(ask(ben, "blob_read", one).bytes, limited(1));
    EXPECT_EQ(ask(ann, "blob_read", one).bytes.back(), 'w');  // another account's pace
    clock.at = 5060;
    EXPECT_EQ(ask(ben, "blob_read", one).bytes.back(), 'w');
    // Refused reads do not count; an unknown blob does.
    EXPECT_EQ(ask(ben, "blob_read", {{"blob_id", idHex(0xee)}, {"offset", 0}, {"size", 1}}).bytes, refusal("unknown"));
    // Third read of the window that began at 5060: one good read, one unknown blob, and this one.
    // The next has to wait the full 60 seconds.
    EXPECT_EQ(ask(ben, "blob_read", one).bytes.back(), 'w');
    EXPECT_EQ(ask(ben, "blob_read", one).bytes, limited(60));
}

// Age is measured from the last touch, not from the begin. The idle blob was last touched at 1000
// and is due at 1600; the busy one was written at 1300 and is due at 1900. Exactly 600 seconds is
// old enough, 599 is not.
TEST_F(BlobsTest, TheSweepRemovesUnfinishedBlobsLeftUntouchedForTheAge) {
    open();
    auto ann = as("ann");
    clock.at = 1000;
    const std::string idle = begin(ann, 8);
    const std::string busy = begin(ann, 8);
    const std::string done = begin(ann, 1);
    ask(ann, "blob_write", {{"blob_id", done}, {"offset", 0}}, "d");
    ask(ann, "blob_end", {{"blob_id", done}});
    clock.at = 1300;
    ask(ann, "blob_write", {{"blob_id", busy}, {"offset", 0}}, "b");
    clock.at = 1599;
    // sweep() returns how many blobs it removed.
    EXPECT_EQ(blobs->sweep(), 0u);
    clock.at = 1600;
    EXPECT_EQ(blobs->sweep(), 1u);
    EXPECT_EQ(files.files.count(idle), 0u);
    EXPECT_EQ(ask(ann, "blob_write", {{"blob_id", idle}, {"offset", 0}}, "i").bytes, refusal("unknown"));
    clock.at = 1900;
    EXPECT_EQ(blobs->sweep(), 1u);
    clock.at = 10000000;
    EXPECT_EQ(blobs->sweep(), 0u);
    // A finished blob has no age limit, however far the clock moves on.
    EXPECT_EQ(files.files.count(done), 1u);
    EXPECT_EQ(ask(ann, "blob_read", {{"blob_id", done}, {"offset", 0}, {"size", 1}}).bytes.back(), 'd');
}

TEST_F(BlobsTest, OnceStartedTheSweepComesBackOnItsOwn) {
    // Must be set before open(), which hands the options to the party; a short pause keeps the
    // test quick.
    options.blobSweepEvery = 0.001;
    open();
    auto ann = as("ann");
    const std::string first = begin(ann, 8);
    clock.at += 600;
    blobs->startSweeping();
    // The sweeper never ends, so the loop runs it until it has done its
    // work, for at most a few hundred steps (each pass takes a handful).
    const auto swept = [&](const std::string& name) {
        // Runs one handler at a time, since run() would not come back. The step limit turns a
        // sweep that never happens into a failed check instead of a hang.
        for (int step = 0; step < 500 && files.files.count(name) != 0; ++step) io.run_one();
        return files.files.count(name) == 0;
    };
    // The begin above ran io until it stopped.
    io.restart();
    EXPECT_TRUE(swept(first));
    // And again, for a blob begun after the first pass.
    files.files[idHex(0x42)] = "";
    // Written straight into the index, because ask() would not return now that the sweeper is
    // running. With touched at 0 and the clock at 1600, the row is long past its age.
    state->tablesOf("blobs").exec("INSERT INTO blobs_index(name, owner, size, written, begun, touched) VALUES('" +
                                  idHex(0x42) + "', 'ann', 8, 0, 0, 0)");
    EXPECT_TRUE(swept(idHex(0x42)));
}

// The second open() stands for a restart over the same files and index. Of three files just the
// finished blob survives: the unfinished one is 600 seconds old, and the third has no row in the
// index.
TEST_F(BlobsTest, AStartSweepsAndRemovesFilesTheIndexDoesNotKnow) {
    open();
    auto ann = as("ann");
    const std::string kept = begin(ann, 1);
    ask(ann, "blob_write", {{"blob_id", kept}, {"offset", 0}}, "k");
    ask(ann, "blob_end", {{"blob_id", kept}});
    const std::string stale = begin(ann, 5);
    files.files[idHex(0xab)] = "left by a stop";
    clock.at += 600;
    open();
    EXPECT_EQ(files.names(), std::vector<std::string>{kept});
    EXPECT_EQ(ask(as("ben"), "blob_read", {{"blob_id", kept}, {"offset", 0}, {"size", 1}}).bytes.back(), 'k');
    EXPECT_EQ(ask(ann, "blob_end", {{"blob_id", stale}}).bytes, refusal("unknown"));
}

// The stored position must follow the bytes that were really written. After the failure it is
// still 0, so offset 3 is refused as a gap and the client can repeat from 0.
TEST_F(BlobsTest, AFailedWriteCountsNothingAndTheNextWriteAtTheSameOffsetIsTaken) {
    open();
    auto ann = as("ann");
    const std::string id = begin(ann, 6);
    files.failWrite = true;
    EXPECT_EQ(ask(ann, "blob_write", {{"blob_id", id}, {"offset", 0}}, "abc").after, Answer::After::close);
    files.failWrite = false;
    EXPECT_EQ(ask(ann, "blob_write", {{"blob_id", id}, {"offset", 3}}, "def").bytes, refusal("invalid_request"));
    EXPECT_EQ(ask(ann, "blob_write", {{"blob_id", id}, {"offset", 0}}, "abcdef").bytes, reply());
    EXPECT_EQ(ask(ann, "blob_end", {{"blob_id", id}}).bytes, reply());
}

// Faults wait in a queue and are used up by the replies they shape, one each unless a count is
// given. Reads and writes have separate queues. The blob holds ten digits, and the repeated read
// asks for its last four, "6789".
TEST_F(BlobsTest, ArmedFaultsShapeTheNextRepliesInOrder) {
    open();
    auto ann = as("ann");
    const std::string id = begin(ann, 10);
    ask(ann, "blob_write", {{"blob_id", id}, {"offset", 0}}, "01234567");
    ask(ann, "blob_write", {{"blob_id", id}, {"offset", 8}}, "89");
    ask(ann, "blob_end", {{"blob_id", id}});
    auto arm = [&](nlohmann::json fields) { EXPECT_EQ(ask(ann, "test_blob_fault", std::move(fields)).bytes, reply()); };
    arm({{"fault", "cut_read"}, {"bytes", 3}});
    arm({{"fault", "read_short"}, {"bytes", 2}, {"count", 2}});
    arm({{"fault", "read_empty"}});
    arm({{"fault", "read_long"}});
    arm({{"fault", "cut_read"}, {"bytes", 100}});
    const nlohmann::json four = {{"blob_id", id}, {"offset", 6}, {"size", 4}};
    // The promised size and the body are separate arguments because a cut reply promises more than
    // it delivers.
    const auto frame = [&](std::size_t promised, const std::string& body) {
        return "{\"blob\":" + std::to_string(promised) + ",\"i\":" + std::to_string(kId) + ",\"ok\":true}\n" + body;
    };
    clock.at = 100;  // a fresh read window for each three reads
    Written w = ask(ann, "blob_read", four);
    EXPECT_EQ(w.bytes, frame(4, "678"));
    EXPECT_EQ(w.after, Answer::After::close);
    // A short read stays a well-formed frame: it promises 2 bytes and sends 2. A cut one promises
    // 4, sends 3 and closes.
    EXPECT_EQ(ask(ann, "blob_read", four).bytes, frame(2, "67"));
    EXPECT_EQ(ask(ann, "blob_read", four).bytes, frame(2, "67"));
    clock.at = 200;
    EXPECT_EQ(ask(ann, "blob_read", four).bytes, frame(0, ""));
    // One byte more than was asked for: the four real bytes and a zero byte, with the promise
    // raised to 5.
    EXPECT_EQ(ask(ann, "blob_read", four).bytes, frame(5, std::string("6789") + '\0'));
    // Never the whole promise, however many bytes the cut allows.
    w = ask(ann, "blob_read", four);
    EXPECT_EQ(w.bytes, frame(4, "678"));
    EXPECT_EQ(w.after, Answer::After::close);
    // The queue is used up, so this read is untouched. Exactly three reads follow from here, which
    // fills the window of three.
    clock.at = 300;
    EXPECT_EQ(ask(ann, "blob_read", four).bytes, frame(4, "6789"));

    // A cut of writes waits for the write that takes a blob past its mark.
    arm({{"fault", "cut_write"}, {"bytes", 5}, {"count", 2}});
    arm({{"fault", "read_empty"}});
    const std::string up = begin(ann, 12);
    // Three bytes stay below the mark of 5, so the cut is not used up.
    EXPECT_EQ(ask(ann, "blob_write", {{"blob_id", up}, {"offset", 0}}, "abc").bytes, reply());
    // 3 + 4 would reach 7, so two bytes are kept to arrive at 5, and the connection closes without
    // a reply.
    w = ask(ann, "blob_write", {{"blob_id", up}, {"offset", 3}}, "defg");
    EXPECT_TRUE(w.bytes.empty());
    EXPECT_EQ(w.after, Answer::After::close);
    EXPECT_EQ(files.files.at(up), "abcde");
    // The second cut: this blob is past the mark already, so nothing is kept.
    w = ask(ann, "blob_write", {{"blob_id", up}, {"offset", 5}}, "f");
    EXPECT_EQ(w.after, Answer::After::close);
    // Both cuts are spent. The bytes kept before a cut count as written, so the client goes on at
    // offset 5.
    EXPECT_EQ(ask(ann, "blob_write", {{"blob_id", up}, {"offset", 5}}, "fghijkl").bytes, reply());
    EXPECT_EQ(files.files.at(up), "abcdefghijkl");
    // The read queue went on apart from the writes'.
    EXPECT_EQ(ask(ann, "blob_read", four).bytes, frame(0, ""));
    arm({{"fault", "read_empty"}, {"count", 5}});
    // "none" clears what is still waiting, here five empty reads.
    arm({{"fault", "none"}});
    EXPECT_EQ(ask(ann, "blob_read", four).bytes, frame(4, "6789"));
}

TEST_F(BlobsTest, WithoutTheTestModeNoFaultCanBeArmed) {
    // Set before open(), as the party is built with the options there. The operation is then
    // answered like one that does not exist.
    options.testMode = false;
    open();
    EXPECT_EQ(ask(as("ann"), "test_blob_fault", {{"fault", "none"}}).bytes, refusal("unknown_op"));
}

}  // namespace
}  // namespace qel::stand
