/*
 * Drives blob uploads and downloads against a stand process and checks the replies, refusals and
 * connection failures a client sees. A blob is begun with its size, written in order from offset
 * 0, ended, and then read by id; upload and download run these steps for a whole blob, while the
 * tests call single steps to break the order. The tests on the fixture share one stand, which
 * counts quota and reads per login as they run, so a test that counts either must use logins whose
 * allowance is still unspent. Faults are armed through a separate connection and are cleared after
 * each test. The restart test runs stands of its own, one after another, over the same state
 * folder.
 */
#include "PartiesClient.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

namespace qel {
namespace {

using testing::member;
using testing::number;
using testing::PartiesClient;
using testing::settle;
using testing::StandProcess;
using Code = ChannelError::Code;

// Must equal the chunk limit that blobStand passes to the stand. If this grew alone, upload would
// send bodies the stand refuses as too_large.
constexpr std::int64_t kChunk = 65536;

// Bytes that differ from offset to offset, so a slip of one shows.
Bytes pattern(std::size_t size, unsigned seed) {
    Bytes out(size);
    // The term k / 251 keeps the bytes from repeating every 256 offsets. With seed 1, offset 0
    // gives 7 and offset 256 gives 8; without the term both would be 7, and a slip of 256 bytes
    // would go unnoticed.
    for (std::size_t k = 0; k < size; ++k) out[k] = static_cast<std::uint8_t>((k * 31 + seed * 7 + k / 251) & 0xff);
    return out;
}

// The end is clamped to the size, but `from` is not, so it must not lie past the end. Taking 65536
// bytes from offset 90000 of 100032 yields the last 10032.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), from + count)));
}

CanonicalValue::Object idOf(const std::string& id) { return {{"blob_id", CanonicalValue(id)}}; }

CanonicalValue::Object at(const std::string& id, std::int64_t offset) {
    return {{"blob_id", CanonicalValue(id)}, {"offset", CanonicalValue(offset)}};
}

CanonicalValue::Object range(const std::string& id, std::int64_t offset, std::int64_t size) {
    return {{"blob_id", CanonicalValue(id)}, {"offset", CanonicalValue(offset)}, {"size", CanonicalValue(size)}};
}

// The declared size counts against the account's daily quota from this moment, even if no byte is
// ever written. A refusal throws ChannelError out of ask.
std::string beginBlob(PartiesClient& c, std::int64_t size) {
    return member(c.ask("blob_begin", {{"size", CanonicalValue(size)}}).fields, "blob_id");
}

// Writes all of `bytes` in chunk-sized bodies and ends the blob.
std::string upload(PartiesClient& c, const Bytes& bytes) {
    const std::string id = beginBlob(c, static_cast<std::int64_t>(bytes.size()));
    // For 100032 bytes this makes two writes, 65536 at offset 0 and 34496 at offset 65536. The
    // offsets must follow on without gap or overlap, or the stand refuses the write.
    for (std::size_t offset = 0; offset < bytes.size(); offset += kChunk) {
        c.ask("blob_write", at(id, static_cast<std::int64_t>(offset)), slice(bytes, offset, kChunk));
    }
    // The stand accepts the end once the bytes written reach the declared size; until then other
    // accounts cannot read the blob.
    c.ask("blob_end", idOf(id));
    return id;
}

// Reads a whole blob of `size` bytes, asking for `ask` at a time.
Bytes download(PartiesClient& c, const std::string& id, std::int64_t size, std::int64_t ask = kChunk) {
    Bytes out;
    while (static_cast<std::int64_t>(out.size()) < size) {
        // The offset is taken from what has arrived, so a reply shorter than asked is simply
        // continued. For 100032 bytes at 40000 a time the requests are 40000, 40000 and 20032, and
        // each one uses up a read of the account's allowance.
        const auto want = std::min(ask, size - static_cast<std::int64_t>(out.size()));
        // The last argument caps the reply body at what was asked; a longer body makes the client
        // fail with tooLarge.
        const Reply reply = c.ask("blob_read", range(id, static_cast<std::int64_t>(out.size()), want), std::nullopt, want);
        if (!reply.body || reply.body->empty()) {
            ADD_FAILURE() << "an empty read at " << out.size();
            // Without this break an empty reply would leave the offset where it is and the loop
            // would not end.
            break;
        }
        out.insert(out.end(), reply.body->begin(), reply.body->end());
    }
    return out;
}

// The arguments of the stands of this file: a chunk and a blob limit of
// their own, a small quota and a small read allowance per account.
std::vector<std::string> blobStand(std::vector<std::string> more = {}) {
    // The tests count on these numbers: a blob of 300001 bytes is one too large, three full blobs
    // and 100000 bytes fill the quota, and the 41st read falls within the window and is refused.
    // Change them together with the tests.
    std::vector<std::string> arguments{"--test-mode",   "--limit",        "chunk=65536", "--limit",
                                       "blob=300000",   "--blob-quota",   "1000000",     "--blob-reads",
                                       "40",            "--blob-read-window", "3600"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The stand is static and serves the whole suite, while each test has its own io context. Quota
// and read counts therefore carry over from test to test under the same login.
class BlobsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stand_ = new StandProcess(blobStand()); }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    void TearDown() override {
        // Whatever a test armed and left is gone before the next one.
        client()->ask("test_blob_fault", {{"fault", CanonicalValue("none")}});
        // The clients are locals of the test bodies and are gone by now, so what they left on the
        // io context is dealt with while the context still exists.
        settle(io);
    }
    // Without a session the stand refuses blob requests with "auth" but still takes the test_
    // requests, which is why faults and scripts go through such a client.
    std::unique_ptr<PartiesClient> client(double replyTimeout = 15) {
        return std::make_unique<PartiesClient>(io, *stand_, replyTimeout);
    }
    std::unique_ptr<PartiesClient> as(const std::string& login, double replyTimeout = 15) {
        auto c = client(replyTimeout);
        c->sessionAs(login);
        return c;
    }

    static inline StandProcess* stand_ = nullptr;
    asio::io_context io;
};

TEST_F(BlobsTest, AnUploadedBlobIsReadByAnyAccountThatHasItsId) {
    auto ann = as("ann");
    // The size spans two writes with their border at 65536, so the second 40000-byte read below,
    // from 40000 to 80000, needs bytes of both.
    const Bytes sealed = pattern(100032, 1);
    const std::string id = upload(*ann, sealed);
    EXPECT_EQ(id.size(), 32u);
    // An id is 16 bytes in lower-case hex; the stand refuses upper-case ids as invalid.
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));

    auto ben = as("ben");
    EXPECT_EQ(download(*ben, id, 100032), sealed);
    // Replies straddle the writes: any offset, any size up to the chunk.
    EXPECT_EQ(download(*ben, id, 100032, 40000), sealed);
    EXPECT_EQ(ben->ask("blob_read", range(id, 100031, 1), std::nullopt, 1).body, slice(sealed, 100031, 1));
    // More than the chunk is answered with the chunk; past the end with the rest.
    EXPECT_EQ(ben->ask("blob_read", range(id, 0, 200000)).body, slice(sealed, 0, kChunk));
    // Only 10032 bytes remain from offset 90000, so the reply is shorter than the 65536 asked for,
    // without being an error.
    EXPECT_EQ(ben->ask("blob_read", range(id, 90000, kChunk)).body, slice(sealed, 90000, kChunk));

    // The smallest blob, and identifiers never repeat.
    const std::string tiny = upload(*ann, pattern(16, 2));
    EXPECT_NE(tiny, id);
    EXPECT_EQ(download(*ben, tiny, 16), pattern(16, 2));
    // The owner may end a finished blob again; nobody may write to it.
    EXPECT_NO_THROW(ann->ask("blob_end", idOf(tiny)));
    // The blob is full at 16 bytes, so offset 16 is where the next byte would go; the write is
    // refused even to the owner.
    EXPECT_EQ(ann->refusal("blob_write", at(tiny, 16), Bytes(1, 'x')), "invalid_request");
}

TEST_F(BlobsTest, RequestsOutsideTheRulesAreRefused) {
    auto cat = as("cat");
    auto dan = as("dan");
    const std::string open = beginBlob(*cat, 1000);
    // The blob now holds 400 of its 1000 bytes. The cases below lean on that: offset 401 leaves a
    // gap, 399 overlaps, and 601 bytes at 400 would reach 1001.
    cat->ask("blob_write", at(open, 0), Bytes(400, 'a'));
    const std::string done = upload(*cat, pattern(20, 3));
    // Well formed but not in use, so it is answered "unknown", whereas a malformed id is answered
    // "invalid_request".
    const std::string absent(32, '0');
    const struct {
        const char* name;
        PartiesClient* who;
        const char* op;
        CanonicalValue::Object fields;
        std::optional<Bytes> body;
        const char* code;
    } cases[] = {
        {"begin of nothing", cat.get(), "blob_begin", {{"size", CanonicalValue(0)}}, std::nullopt, "invalid_request"},
        {"begin without size", cat.get(), "blob_begin", {}, std::nullopt, "invalid_request"},
        {"begin size as text", cat.get(), "blob_begin", {{"size", CanonicalValue("16")}}, std::nullopt, "invalid_request"},
        {"begin past the blob limit", cat.get(), "blob_begin", {{"size", CanonicalValue(300001)}}, std::nullopt, "too_large"},
        {"write past the chunk", cat.get(), "blob_write", at(open, 400), Bytes(kChunk + 1, 'b'), "too_large"},
        {"write with a gap", cat.get(), "blob_write", at(open, 401), Bytes(10, 'b'), "invalid_request"},
        {"write over written bytes", cat.get(), "blob_write", at(open, 399), Bytes(10, 'b'), "invalid_request"},
        {"write past the size", cat.get(), "blob_write", at(open, 400), Bytes(601, 'b'), "invalid_request"},
        {"write without a body", cat.get(), "blob_write", at(open, 400), std::nullopt, "invalid_request"},
        {"write of another account", dan.get(), "blob_write", at(open, 400), Bytes(10, 'b'), "unknown"},
        {"write to no blob", cat.get(), "blob_write", at(absent, 0), Bytes(10, 'b'), "unknown"},
        {"write with an upper-case id", cat.get(), "blob_write", at("ABCDEF0123456789ABCDEF0123456789", 0), Bytes(1, 'b'), "invalid_request"},
        {"end before the size", cat.get(), "blob_end", idOf(open), std::nullopt, "invalid_request"},
        {"end of another account", dan.get(), "blob_end", idOf(open), std::nullopt, "unknown"},
        {"read of an unfinished blob", dan.get(), "blob_read", range(open, 0, 10), std::nullopt, "unknown"},
        {"read of no blob", dan.get(), "blob_read", range(absent, 0, 10), std::nullopt, "unknown"},
        {"read of a 15-byte id", dan.get(), "blob_read", range(open.substr(2), 0, 10), std::nullopt, "invalid_request"},
        {"read at the end", dan.get(), "blob_read", range(done, 20, 1), std::nullopt, "invalid_request"},
        {"read of nothing", dan.get(), "blob_read", range(done, 0, 0), std::nullopt, "invalid_request"},
        {"read without offset", dan.get(), "blob_read", {{"blob_id", CanonicalValue(done)}, {"size", CanonicalValue(5)}}, std::nullopt, "invalid_request"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A blob of another account, an unfinished one and a missing one all give "unknown", so
        // the answer does not tell them apart.
        EXPECT_EQ(k.who->refusal(k.op, k.fields, k.body), k.code);
    }
    // None of it moved the open blob: it still takes its next bytes and ends.
    cat->ask("blob_write", at(open, 400), Bytes(600, 'c'));
    cat->ask("blob_end", idOf(open));
    Bytes expected(400, 'a');
    expected.insert(expected.end(), 600, 'c');
    EXPECT_EQ(download(*dan, open, 1000), expected);

    auto stranger = client();
    for (const char* op : {"blob_begin", "blob_write", "blob_end", "blob_read"}) {
        SCOPED_TRACE(op);
        // The same fields go with each operation, though they do not fit blob_begin and blob_write
        // lacks its body. The answer is still "auth", so the session is checked before the fields.
        EXPECT_EQ(stranger->refusal(op, range(done, 0, 1)), "auth");
    }
}

TEST_F(BlobsTest, TheDailyQuotaAndTheReadPaceArePerAccount) {
    auto eve = as("eve");
    beginBlob(*eve, 300000);
    beginBlob(*eve, 300000);
    beginBlob(*eve, 300000);
    // 900000 bytes are declared by now, and 100001 more would make 1000001. The refused request
    // must not be counted, or the 100000 that follow would no longer fit.
    EXPECT_EQ(eve->refusal("blob_begin", {{"size", CanonicalValue(100001)}}), "full");
    EXPECT_NO_THROW(beginBlob(*eve, 100000));  // exactly the quota
    EXPECT_EQ(eve->refusal("blob_begin", {{"size", CanonicalValue(1)}}), "full");
    auto fay = as("fay");
    EXPECT_NO_THROW(beginBlob(*fay, 300000));

    const std::string id = upload(*fay, pattern(100, 4));
    auto gus = as("gus");
    // These reads spend the whole allowance of 40, one byte at a time: requests are counted, not
    // bytes.
    for (int k = 0; k < 40; ++k) gus->ask("blob_read", range(id, 0, 1), std::nullopt, 1);
    try {
        gus->ask("blob_read", range(id, 0, 1), std::nullopt, 1);
        ADD_FAILURE() << "the 41st read was answered";
    } catch (const ChannelError& e) {
        // An assertion, not an expectation, because the lines below dereference the refusal, which
        // belongs to this code.
        ASSERT_EQ(e.code(), Code::refused);
        EXPECT_EQ(e.refusal()->code, "limit");
        ASSERT_TRUE(e.refusal()->retryAfter);
        EXPECT_GE(*e.refusal()->retryAfter, 1);
        EXPECT_LE(*e.refusal()->retryAfter, 3600);
    }
    // An unknown blob costs a read too, and is refused for the pace first.
    EXPECT_EQ(gus->refusal("blob_read", range(std::string(32, '1'), 0, 1)), "limit");
    // The same blob is still readable by another account, so the pace is tied to the reader and
    // not to the blob.
    EXPECT_EQ(fay->ask("blob_read", range(id, 0, 100), std::nullopt, 100).body, pattern(100, 4));
}

TEST_F(BlobsTest, ArmedFaultsCutShortenEmptyAndOverfillTransfers) {
    auto hal = as("hal");
    const Bytes sealed = pattern(3000, 5);
    const std::string id = upload(*hal, sealed);
    auto arm = [&](const char* fault, std::optional<std::int64_t> bytes, std::int64_t count = 1) {
        CanonicalValue::Object fields{{"fault", CanonicalValue(fault)}, {"count", CanonicalValue(count)}};
        // Left out when absent, so the stand sees a missing field and not a zero.
        if (bytes) fields.emplace("bytes", CanonicalValue(*bytes));
        client()->ask("test_blob_fault", fields);
    };

    arm("read_short", 7);
    // The reply holds the 7 bytes from offset 100 to 106, although 1000 were asked for and are
    // there.
    EXPECT_EQ(hal->ask("blob_read", range(id, 100, 1000), std::nullopt, 1000).body, slice(sealed, 100, 7));
    arm("read_empty", std::nullopt);
    const Reply empty = hal->ask("blob_read", range(id, 100, 1000), std::nullopt, 1000);
    EXPECT_TRUE(!empty.body || empty.body->empty());
    arm("read_long", std::nullopt);
    // The cap of 4096 leaves room for the one byte too many, so the overlong reply can be seen;
    // the same fault under a cap of 1000 ends in tooLarge.
    EXPECT_EQ(hal->ask("blob_read", range(id, 0, 1000), std::nullopt, 4096).body->size(), 1001u);
    arm("read_long", std::nullopt);
    try {
        hal->ask("blob_read", range(id, 0, 1000), std::nullopt, 1000);
        ADD_FAILURE() << "a reply above the limit was taken";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code(), Code::tooLarge);
    }
    // Continues on a fresh connection after the reply that went over the cap.
    hal = as("hal");
    // Each fault is used once: the next read is whole again.
    EXPECT_EQ(hal->ask("blob_read", range(id, 0, 1000), std::nullopt, 1000).body, slice(sealed, 0, 1000));

    // A reply cut after 10 bytes of its body ends the connection.
    arm("cut_read", 10, 2);
    // The count of 2 covers both rounds. Each cut ends its connection, so each round needs a new
    // client, and the read after the loop is whole again.
    for (int k = 0; k < 2; ++k) {
        auto reader = as("hal");
        EXPECT_EQ(reader->failure("blob_read", range(id, 0, 1000)), Code::closed);
    }
    EXPECT_EQ(as("ian")->ask("blob_read", range(id, 0, 1000), std::nullopt, 1000).body, slice(sealed, 0, 1000));

    // An upload cut once the blob passes 100 bytes keeps those 100.
    arm("cut_write", 100);
    auto writer = as("jan");
    const std::string cut = beginBlob(*writer, 300);
    EXPECT_NO_THROW(writer->ask("blob_write", at(cut, 0), pattern(60, 6)));
    // The first write left 60 bytes, below the mark of 100. This one would reach 300, so it is cut
    // after 40 of its 240 bytes.
    EXPECT_EQ(writer->failure("blob_write", at(cut, 60), slice(pattern(300, 6), 60, 240)), Code::closed);
    auto again = as("jan");
    // Offset 60 is refused because the stand already holds 100 bytes; the upload must resume at
    // 100 with the remaining 200.
    EXPECT_EQ(again->refusal("blob_write", at(cut, 60), Bytes(1, 'x')), "invalid_request");
    again->ask("blob_write", at(cut, 100), slice(pattern(300, 6), 100, 200));
    again->ask("blob_end", idOf(cut));
    EXPECT_EQ(download(*again, cut, 300), pattern(300, 6));

    const struct {
        const char* name;
        CanonicalValue::Object fields;
        const char* code;
    } bad[] = {
        {"no name", {}, "invalid_request"},
        {"unknown name", {{"fault", CanonicalValue("melt")}}, "unknown_fault"},
        {"cut without bytes", {{"fault", CanonicalValue("cut_write")}}, "invalid_request"},
        {"short of nothing", {{"fault", CanonicalValue("read_short")}, {"bytes", CanonicalValue(0)}}, "invalid_request"},
        {"count 0", {{"fault", CanonicalValue("read_empty")}, {"count", CanonicalValue(0)}}, "invalid_request"},
        {"count 1001", {{"fault", CanonicalValue("read_empty")}, {"count", CanonicalValue(1001)}}, "invalid_request"},
    };
    auto probe = client();
    for (const auto& k : bad) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(probe->refusal("test_blob_fault", k.fields), k.code);
    }
}

TEST_F(BlobsTest, ScriptedRefusalsAndStallsReachTheBlobRequests) {
    // The reply timeout of 0.5 keeps the stalled write below from holding up the test for the
    // default 15.
    auto kay = as("kay", 0.5);
    auto script = client();
    script->ask("test_refuse", {{"op", CanonicalValue("blob_begin")}, {"code", CanonicalValue("full")}});
    EXPECT_EQ(kay->refusal("blob_begin", {{"size", CanonicalValue(16)}}), "full");
    script->ask("test_refuse", {{"op", CanonicalValue("blob_read")},
                                {"code", CanonicalValue("limit")},
                                {"retry_after", CanonicalValue(5)}});
    try {
        // This id belongs to no blob and would be answered "unknown", so a "limit" can come only
        // from the script.
        kay->ask("blob_read", range(std::string(32, '2'), 0, 1));
        ADD_FAILURE() << "accepted";
    } catch (const ChannelError& e) {
        ASSERT_EQ(e.code(), Code::refused);
        EXPECT_EQ(e.refusal()->code, "limit");
        EXPECT_EQ(e.refusal()->retryAfter, 5);
    }
    const std::string id = beginBlob(*kay, 16);
    script->ask("test_stall", {{"op", CanonicalValue("blob_write")}});
    EXPECT_EQ(kay->failure("blob_write", at(id, 0), Bytes(16, 's')), Code::timeout);
    // The stalled write was never carried out.
    auto next = as("kay");
    // Offset 0 is accepted, which it would not be if the stalled write had stored its 16 bytes.
    next->ask("blob_write", at(id, 0), Bytes(16, 's'));
    next->ask("blob_end", idOf(id));
}

TEST(BlobsRestartTest, FinishedBlobsSurviveAKillAndUnfinishedOnesAreSwept) {
    std::string folder = (std::filesystem::temp_directory_path() / "qel-blobs-XXXXXX").string();
    // mkdtemp replaces the six X in place, so the path may be copied from `folder` only after this
    // call.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::filesystem::path state = folder;
    asio::io_context io;
    const Bytes sealed = pattern(70000, 7);
    std::string finished;
    std::string unfinished;
    {
        auto stand = std::make_unique<StandProcess>(blobStand(), "127.0.0.1", state);
        {
            PartiesClient leo(io, *stand);
            leo.sessionAs("leo");
            finished = upload(leo, sealed);
            unfinished = beginBlob(leo, 5000);
            leo.ask("blob_write", at(unfinished, 0), Bytes(1000, 'u'));
        }
        // SIGKILL cannot be caught, so the stand gets no chance to tidy up or store anything; what
        // the next stand finds was stored before. The inner scope has closed the client already.
        ASSERT_EQ(kill(stand->pid(), SIGKILL), 0);
    }
    settle(io);
    EXPECT_TRUE(std::filesystem::exists(state / "blobs" / unfinished));
    {
        // The default age keeps the unfinished blob, which takes its next bytes.
        StandProcess stand(blobStand(), "127.0.0.1", state);
        PartiesClient leo(io, stand);
        leo.sessionAs("leo");
        EXPECT_EQ(download(leo, finished, 70000), sealed);
        // Offset 1000 is accepted only if the 1000 bytes written before the kill were kept.
        EXPECT_NO_THROW(leo.ask("blob_write", at(unfinished, 1000), Bytes(1000, 'v')));
    }
    settle(io);
    {
        StandProcess stand(blobStand({"--blob-unfinished-age", "0"}), "127.0.0.1", state);
        PartiesClient mia(io, stand);
        mia.sessionAs("mia");
        EXPECT_EQ(download(mia, finished, 70000), sealed);
        PartiesClient leo(io, stand);
        leo.sessionAs("leo");
        // The blob holds 2000 bytes, so this offset would be the right one; "unknown" shows that
        // an age of 0 swept the blob away.
        EXPECT_EQ(leo.refusal("blob_write", at(unfinished, 2000), Bytes(10, 'w')), "unknown");
        EXPECT_FALSE(std::filesystem::exists(state / "blobs" / unfinished));
        EXPECT_TRUE(std::filesystem::exists(state / "blobs" / finished));
    }
    settle(io);
    // The overload with an error code keeps a failed clean-up from throwing out of the test.
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);
}

}  // namespace
}  // namespace qel
