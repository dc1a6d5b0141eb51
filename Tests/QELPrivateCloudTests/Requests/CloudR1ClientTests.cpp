/*
 * Tests CloudR1Client's upload, list, download and prove against an in-memory channel that logs
 * each request and answers from a script or a function. The helpers build the JSON lines a cloud
 * would send, and honest answer functions play a working cloud; table cases replace one answer at
 * a time and let the rest fall through. Tests then compare the logged operations, their order and
 * their fields with the expected ones, so a request sent after a failure shows up as well. Proof
 * tests add signed receipts, a fixed clock and a pause that records waits instead of sleeping.
 */
#include "QELPrivateCloud/Requests/CloudR1Client.h"

#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"
#include "SyncRun.h"
#include "TestSigner.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace qel {
namespace {

const std::string scope = std::string(32, '5');
// A bare member without braces, spliced in front of the closing brace by itemJSON and provedItem.
const std::string durability = R"("durability":{"level":"copy_only","evidence":null})";

// Keeps both the raw line and the fields parsed from it, so the text must be valid strict JSON. An
// absent body and a present but empty one are different replies, and the infoWithEmptyBody case
// depends on that.
Reply reply(const std::string& json, std::optional<Bytes> body = std::nullopt) {
    Reply r;
    r.line = Bytes(json.begin(), json.end());
    r.fields = StrictJSON::object(r.line, StrictJSON::frameDepth);
    r.body = std::move(body);
    return r;
}

// Wraps a refusal line in the error the channel throws, so a test can throw it where a reply would
// otherwise be returned.
ChannelError refusal(const std::string& json) {
    return ChannelError(Refusal::from(reply(json)));
}

// Comparing the canonical encoding checks the whole set of fields at once: an extra or absent
// field fails as surely as a wrong value.
std::string text(const CanonicalValue& value) {
    const Bytes encoded = Canonical::encode(value);
    return std::string(encoded.begin(), encoded.end());
}

// One request as the fake channel saw it.
struct Sent {
    std::string op;
    CanonicalValue::Object fields;
    std::optional<Bytes> body;
    std::int64_t limit = 0;
    std::optional<double> timeout;

    // Throws if the key is absent, and the dereference requires the value to have the matching
    // type, so use it for fields the request is known to carry.
    std::int64_t integer(const char* key) const { return *fields.at(key).integerValue(); }
    std::string string(const char* key) const { return *fields.at(key).stringValue(); }
};

// The channel: answers each request with the next scripted reply or error,
// or with the answer function when set.
struct FakeCloud {
    using Answer = std::function<Reply(const Sent&)>;
    std::vector<Sent> sent;
    std::deque<std::variant<Reply, ChannelError>> script;
    // Takes precedence over the script when set; the script is then left untouched.
    Answer answer;
    std::function<void(const Sent&)> onSend;

    // The returned function holds a pointer to this object, so the FakeCloud must outlive the
    // client and must not be moved while in use.
    CloudR1Client::Send send() {
        return [this](ChannelRequest request, std::optional<Bytes> body, std::int64_t limit) -> asio::awaitable<Reply> {
            // Logged before any answer is chosen, so requests that end in an error count in ops()
            // too.
            sent.push_back({request.op(), request.fields(), std::move(body), limit, request.replyTimeout()});
            // Runs between logging and answering, which lets a test cancel the work while a
            // request is in flight.
            if (onSend) onSend(sent.back());
            if (answer) co_return answer(sent.back());
            // An exhausted script acts like a closed channel. A FakeCloud with neither a script
            // nor an answer therefore fails on the first request.
            if (script.empty()) throw ChannelError(ChannelError::Code::closed);
            auto next = std::move(script.front());
            script.pop_front();
            if (auto* error = std::get_if<ChannelError>(&next)) throw *error;
            co_return std::get<Reply>(std::move(next));
        };
    }
    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (const Sent& s : sent) out.push_back(s.op);
        return out;
    }
};

// The ttl text goes into the JSON unquoted, so pass a number or the word null. The key tag is
// quoted when present and becomes null otherwise, which stands for a scope with no tag bound yet.
std::string policy(const std::optional<std::string>& keyTag, std::int64_t part = 65536,
                   const std::string& ttl = "3600", const std::string& ttlSource = "global",
                   const std::string& policyScope = scope) {
    return R"({"quota_bytes":null,"free_bytes":null,"temp_ttl_s":)" + ttl +
           R"(,"used_bytes":0,"reserved_bytes":0,"quota_source":"unset","ttl_source":")" + ttlSource +
           R"(","max_part_bytes":)" + std::to_string(part) + R"(,"max_object_bytes":8388608,"policy_rev":1,"key_tag":)" +
           (keyTag ? "\"" + *keyTag + "\"" : "null") + R"(,"scope":")" + policyScope + R"(","server_time":1000})";
}

// Revision and commit time are fixed at 1 and 1000. As in policy(), the expiry goes in unquoted: a
// number or null.
std::string itemJSON(const std::string& id, std::int64_t size, ByteView digest, const std::string& kind = "permanent",
                     const std::string& expires = "null") {
    return R"({"id":")" + id + R"(","rev":1,"size":)" + std::to_string(size) + R"(,"sha256":")" + Hex::encode(digest) +
           R"(","committed_at":1000,"expires_at":)" + expires + R"(,"kind":")" + kind + "\"," + durability + "}";
}

CloudR1Archive archiveOf(std::size_t size, const std::string& keyTag = std::string(32, 'c')) {
    CloudR1Archive archive;
    archive.scope = scope;
    archive.id = std::string(32, 'a');
    archive.keyTag = keyTag;
    archive.bytes.resize(size);
    // The i / 251 term keeps parts apart. With i * 7 alone the bytes repeat every 256, so parts
    // cut at 0 and 65536 would start alike; here byte 0 is 0 and byte 65536 is 5, because 65536 /
    // 251 is 261 and wraps to 5. A part taken from the wrong offset then fails the comparison.
    for (std::size_t i = 0; i < size; ++i) archive.bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    archive.digest = WireHash::sha256(archive.bytes);
    return archive;
}

// A cloud that keeps one uploading object and answers writes honestly.
FakeCloud::Answer uploadingCloud(const CloudR1Archive& archive, std::int64_t nextOffset, std::int64_t maxPart,
                                 std::optional<std::string> keyTag, std::int64_t policyPart = 65536,
                                 const std::string& committedKind = "permanent") {
    // Captures by value, since the returned function is used after the arguments may be gone.
    return [=](const Sent& s) -> Reply {
        if (s.op == "cloud_info") return reply(policy(keyTag, policyPart));
        // Echoes the tag from the request, as the client expects its own tag to be confirmed.
        if (s.op == "cloud_bind") return reply(R"({"key_tag":")" + s.string("key_tag") + "\"}");
        if (s.op == "cloud_begin")
            return reply(R"({"state":"uploading","id":")" + archive.id + R"(","next_offset":)" +
                         std::to_string(nextOffset) + R"(,"max_part_bytes":)" + std::to_string(maxPart) +
                         R"(,"upload_until":2000})");
        // Confirms exactly what arrived: offset 131072 with an 18928-byte body gives a next offset
        // of 150000.
        if (s.op == "cloud_write")
            return reply(R"({"id":")" + archive.id + R"(","next_offset":)" +
                         std::to_string(s.integer("offset") + static_cast<std::int64_t>(s.body->size())) + "}");
        // A temp commit carries an expiry of 5000 and a permanent one carries null, so kind and
        // expiry agree with each other.
        if (s.op == "cloud_commit")
            return reply(R"({"state":"ready","item":)" +
                         itemJSON(archive.id, static_cast<std::int64_t>(archive.bytes.size()), archive.digest,
                                  committedKind, committedKind == "temp" ? "5000" : "null") +
                         "}");
        // Any operation outside the upload sequence fails the call, so an unexpected request
        // cannot pass unnoticed.
        throw ChannelError(ChannelError::Code::protocol);
    };
}

// Each call gets its own io_context, so no pending work leaks from one call to the next. The
// client and the fake cloud do keep their state between calls.
template <class T>
T run(asio::awaitable<T> work) {
    asio::io_context io;
    return testing::runAll(io, std::move(work));
}

// Runs f and returns the exception for closer checks. An exception of another type passes through
// and fails the test by itself; if nothing is thrown there is no E to return, so it reports a
// failure and throws.
template <class E, class F>
E thrown(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "nothing of the expected type thrown";
    throw std::logic_error("not thrown");
}

// The part size is the smaller of the policy's limit and the one from cloud_begin, and writing
// starts at the offset cloud_begin returns. For 150000 bytes and parts of 65536 that makes two
// full parts and a last one of 18928. With parts of 32768 it makes four full ones and the same
// rest. A resume at 150000 writes nothing and goes straight to the commit.
TEST(CloudR1ClientTest, UploadCutsParts) {
    struct Case {
        const char* name;
        std::int64_t policyPart;
        std::int64_t maxPart;
        std::int64_t nextOffset;
        std::vector<std::pair<std::int64_t, std::size_t>> writes;
    };
    const Case cases[] = {
        {"threeParts", 65536, 65536, 0, {{0, 65536}, {65536, 65536}, {131072, 18928}}},
        {"beginSmaller", 65536, 32768, 0, {{0, 32768}, {32768, 32768}, {65536, 32768}, {98304, 32768}, {131072, 18928}}},
        {"policySmaller", 32768, 65536, 0, {{0, 32768}, {32768, 32768}, {65536, 32768}, {98304, 32768}, {131072, 18928}}},
        {"resumeAtSecondPart", 65536, 65536, 65536, {{65536, 65536}, {131072, 18928}}},
        {"resumeAtEnd", 65536, 65536, 150000, {}},
    };
    const CloudR1Archive archive = archiveOf(150000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCloud cloud;
        cloud.answer = uploadingCloud(archive, c.nextOffset, c.maxPart, std::string(32, 'c'), c.policyPart);
        CloudR1Client client(true, false, std::nullopt, cloud.send());
        const CloudR1Item item = run(client.upload(archive, CloudR1Kind::permanent));
        EXPECT_EQ(item.id, archive.id);
        EXPECT_EQ(item.size, 150000);

        std::vector<std::pair<std::int64_t, std::size_t>> writes;
        for (const Sent& s : cloud.sent) {
            if (s.op != "cloud_write") continue;
            writes.emplace_back(s.integer("offset"), s.body->size());
            // The expected slice is cut from the archive at the offset the request names, so a
            // wrong offset and wrong bytes are both caught.
            const Bytes expected(archive.bytes.begin() + s.integer("offset"),
                                 archive.bytes.begin() + s.integer("offset") + static_cast<std::ptrdiff_t>(s.body->size()));
            EXPECT_EQ(*s.body, expected);
            EXPECT_EQ(s.string("part_sha256"), Hex::encode(WireHash::sha256(expected)));
            // A limit of zero: the client allows no body in the answer to a write.
            EXPECT_EQ(s.limit, 0);
        }
        EXPECT_EQ(writes, c.writes);
        ASSERT_FALSE(cloud.sent.empty());
        EXPECT_EQ(cloud.sent.back().op, "cloud_commit");
        // The commit names the digest and size of the whole archive even when a resume sent just
        // part of it or nothing.
        EXPECT_EQ(text(CanonicalValue(cloud.sent.back().fields)),
                  R"({"id":")" + archive.id + R"(","sha256":")" + Hex::encode(archive.digest) + R"(","size":150000})");
    }
}

// The policy's key tag decides the path. No tag means the client binds its own before it begins,
// an equal tag skips the bind, and a different one stops the upload after cloud_info. A temp
// upload without a lifetime also stops there, before anything is bound, and a client without
// upload rights sends nothing at all.
TEST(CloudR1ClientTest, UploadBindsAndChecksTheKeyTag) {
    const CloudR1Archive archive = archiveOf(10);
    struct Case {
        const char* name;
        std::optional<std::string> policyTag;
        CloudR1Kind kind;
        std::string ttl;
        bool canUpload;
        std::vector<std::string> ops;
        std::optional<CloudR1Error::Code> error;
    };
    const Case cases[] = {
        {"bindBeforeBegin", std::nullopt, CloudR1Kind::permanent, "3600", true,
         {"cloud_info", "cloud_bind", "cloud_begin", "cloud_write", "cloud_commit"}, std::nullopt},
        {"sameTagNoBind", archive.keyTag, CloudR1Kind::permanent, "3600", true,
         {"cloud_info", "cloud_begin", "cloud_write", "cloud_commit"}, std::nullopt},
        {"otherTag", std::string(32, 'd'), CloudR1Kind::permanent, "3600", true, {"cloud_info"},
         CloudR1Error::Code::wrongCode},
        {"tempWithoutLifetime", std::nullopt, CloudR1Kind::temp, "null", true, {"cloud_info"},
         CloudR1Error::Code::unavailable},
        {"readOnly", std::nullopt, CloudR1Kind::permanent, "3600", false, {}, CloudR1Error::Code::readOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCloud cloud;
        auto honest = uploadingCloud(archive, 0, 65536, c.policyTag);
        // Replaces the policy to vary the lifetime and leaves the other operations to the honest
        // cloud. The references it captures live as long as this loop pass.
        cloud.answer = [&](const Sent& s) {
            if (s.op == "cloud_info") return reply(policy(c.policyTag, 65536, c.ttl, c.ttl == "null" ? "unset" : "global"));
            return honest(s);
        };
        CloudR1Client client(c.canUpload, false, std::nullopt, cloud.send());
        if (c.error) {
            EXPECT_EQ(thrown<CloudR1Error>([&] { run(client.upload(archive, c.kind)); }).code(), *c.error);
        } else {
            run(client.upload(archive, c.kind));
        }
        // Checked for failing cases too, so a request sent after the error would be noticed.
        EXPECT_EQ(cloud.ops(), c.ops);
    }
}

// Each lie returns a reply for the one operation it falsifies and nullopt for the others, which
// then get the honest answer. Replies that are well formed but describe something else count as
// changed; replies that break the protocol's own rules count as invalid.
TEST(CloudR1ClientTest, UploadRefusesWhatTheCloudGetsWrong) {
    const CloudR1Archive archive = archiveOf(100);
    struct Case {
        const char* name;
        std::function<std::optional<Reply>(const Sent&)> lie;
        CloudR1Error::Code error;
    };
    const Case cases[] = {
        {"otherScope",
         [](const Sent& s) -> std::optional<Reply> {
             if (s.op == "cloud_info") return reply(policy(std::nullopt, 65536, "3600", "global", std::string(32, '6')));
             return std::nullopt;
         },
         CloudR1Error::Code::changed},
        {"bindOtherTag",
         [](const Sent& s) -> std::optional<Reply> {
             if (s.op == "cloud_bind") return reply(R"({"key_tag":")" + std::string(32, 'e') + "\"}");
             return std::nullopt;
         },
         CloudR1Error::Code::changed},
        {"commitOtherKind",
         [&](const Sent& s) -> std::optional<Reply> {
             // Id, size and digest are right; the kind and its expiry are what differ from the
             // permanent upload asked for.
             if (s.op == "cloud_commit")
                 return reply(R"({"state":"ready","item":)" + itemJSON(archive.id, 100, archive.digest, "temp", "5000") + "}");
             return std::nullopt;
         },
         CloudR1Error::Code::changed},
        {"writeShort",
         [&](const Sent& s) -> std::optional<Reply> {
             // All 100 bytes go out in a single write from offset 0, so the next offset has to be
             // 100 and 99 is refused.
             if (s.op == "cloud_write") return reply(R"({"id":")" + archive.id + R"(","next_offset":99})");
             return std::nullopt;
         },
         CloudR1Error::Code::invalidReply},
        {"infoWithEmptyBody",
         [](const Sent& s) -> std::optional<Reply> {
             // The policy itself is correct. A body that is present but empty is enough to refuse
             // a reply that should have none.
             if (s.op == "cloud_info") return reply(policy(std::nullopt), Bytes{});
             return std::nullopt;
         },
         CloudR1Error::Code::invalidReply},
        {"writeWithBody",
         [&](const Sent& s) -> std::optional<Reply> {
             // The offset of 100 is correct here, so the unexpected body is the sole reason for
             // the refusal.
             if (s.op == "cloud_write") return reply(R"({"id":")" + archive.id + R"(","next_offset":100})", Bytes{1});
             return std::nullopt;
         },
         CloudR1Error::Code::invalidReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCloud cloud;
        // Starts without a bound tag, so the upload goes through cloud_bind and the bindOtherTag
        // lie is reached.
        auto honest = uploadingCloud(archive, 0, 65536, std::nullopt);
        cloud.answer = [&](const Sent& s) {
            if (auto lie = c.lie(s)) return *lie;
            return honest(s);
        };
        CloudR1Client client(true, false, std::nullopt, cloud.send());
        EXPECT_EQ(thrown<CloudR1Error>([&] { run(client.upload(archive, CloudR1Kind::permanent)); }).code(), c.error);
    }

    // A channel error passes unchanged.
    FakeCloud closed;
    CloudR1Client client(true, false, std::nullopt, closed.send());
    EXPECT_EQ(thrown<ChannelError>([&] { run(client.upload(archive, CloudR1Kind::permanent)); }).code(),
              ChannelError::Code::closed);
}

TEST(CloudR1ClientTest, ListSendsTheCursorAndChecksTheScope) {
    FakeCloud cloud;
    const std::string cursor = std::string(32, '9');
    // Two replies serve the first list call. The third is a policy for another scope, after which
    // the script is empty, so a further request would fail with a channel error instead of the
    // expected one.
    cloud.script = {reply(policy(std::nullopt)), reply(R"({"items":[],"next":null})"),
                    reply(policy(std::nullopt, 65536, "3600", "global", std::string(32, '6')))};
    CloudR1Client client(false, false, std::nullopt, cloud.send());
    const CloudR1Replies::Page page = run(client.list(scope, cursor));
    EXPECT_TRUE(page.items.empty());
    ASSERT_EQ(cloud.sent.size(), 2u);
    // The fields hold the cursor and a page limit of 8; the scope is checked against the policy
    // and not sent with the list request.
    EXPECT_EQ(text(CanonicalValue(cloud.sent[1].fields)), R"({"cursor":")" + cursor + R"(","limit":8})");
    EXPECT_EQ(thrown<CloudR1Error>([&] { run(client.list(scope, std::nullopt)); }).code(),
              CloudR1Error::Code::changed);
    EXPECT_EQ(cloud.sent.size(), 3u);  // no "cloud_list" for another scope
}

// A download fixture: a cloud holding `stored` under a lease.
struct Download {
    std::string recovery;
    std::string tag;
    Bytes stored;
    CloudR1Item item;
    std::string lease = std::string(32, '4');

    // Makes a new recovery code and derives the tag from it and the scope, so the policy sent by
    // honest() matches the code the tests pass to download. The item's digest comes from the
    // stored bytes, so an honest read ends in a match.
    Download() {
        const Secret code = CloudR1Archive::newRecoveryCode();
        recovery.assign(code.view().begin(), code.view().end());
        tag = CloudR1Archive::tag(recovery, scope);
        stored = archiveOf(1000).bytes;
        item = CloudR1Item{std::string(32, 'a'), 1, 1000, WireHash::sha256(stored), CloudR1Kind::permanent, 1000,
                           std::nullopt};
    }

    // Captures this, so the Download must outlive the returned function. The part size becomes the
    // policy's limit and so decides how many reads the client makes.
    FakeCloud::Answer honest(std::int64_t part = 300) const {
        return [this, part](const Sent& s) -> Reply {
            if (s.op == "cloud_info") return reply(policy(tag, part));
            if (s.op == "cloud_open")
                return reply(R"({"lease":")" + lease + R"(","item":)" + itemJSON(item.id, item.size, item.digest) +
                             R"(,"read_until":3000,"server_time":1000})");
            if (s.op == "cloud_read") {
                const std::int64_t offset = s.integer("offset");
                const std::int64_t size = s.integer("size");
                // Serves whatever range is asked for, which has to lie within the 1000 stored
                // bytes.
                return reply(R"({"offset":)" + std::to_string(offset) + R"(,"size":)" + std::to_string(size) + "}",
                             Bytes(stored.begin() + offset, stored.begin() + offset + size));
            }
            if (s.op == "cloud_close") return reply("{}");
            throw ChannelError(ChannelError::Code::protocol);
        };
    }
};

// 1000 bytes in parts of 300 take reads at 0, 300, 600 and 900, the last one for 100 bytes. That
// last read is entry 5 of the log, after info, open and three full reads.
TEST(CloudR1ClientTest, DownloadReadsPartsUnderALease) {
    Download d;
    FakeCloud cloud;
    cloud.answer = d.honest(300);
    CloudR1Client client(false, false, std::nullopt, cloud.send());
    const CloudR1Archive archive = run(client.download(d.item, scope, d.recovery));
    EXPECT_EQ(archive.bytes, d.stored);
    EXPECT_EQ(archive.keyTag, d.tag);
    EXPECT_EQ(archive.scope, scope);
    EXPECT_EQ(archive.id, d.item.id);
    EXPECT_EQ(cloud.ops(), (std::vector<std::string>{"cloud_info", "cloud_open", "cloud_read", "cloud_read",
                                                     "cloud_read", "cloud_read", "cloud_close"}));
    EXPECT_EQ(cloud.sent[5].integer("offset"), 900);
    EXPECT_EQ(cloud.sent[5].integer("size"), 100);
    // The body limit equals the size asked for, so it shrinks with the last part.
    EXPECT_EQ(cloud.sent[5].limit, 100);
}

// Once a lease has been granted, a failed download still gives it back; before that there is
// nothing to close. With parts of 600 a full download takes two reads, at 0 for 600 bytes and at
// 600 for 400, which is the sequence kept in whole.
TEST(CloudR1ClientTest, DownloadClosesAfterAFailure) {
    Download d;
    struct Case {
        const char* name;
        std::function<std::optional<Reply>(const Sent&)> lie;
        std::optional<CloudR1Error::Code> error;
        std::vector<std::string> ops;
    };
    const std::vector<std::string> whole{"cloud_info", "cloud_open", "cloud_read", "cloud_read", "cloud_close"};
    const Case cases[] = {
        {"readShort",
         [](const Sent& s) -> std::optional<Reply> {
             // The line claims 600 bytes but the body has 599. The client stops at this first
             // read, yet still closes.
             if (s.op == "cloud_read") return reply(R"({"offset":0,"size":600})", Bytes(599));
             return std::nullopt;
         },
         CloudR1Error::Code::invalidReply, {"cloud_info", "cloud_open", "cloud_read", "cloud_close"}},
        {"otherBytes",
         [](const Sent& s) -> std::optional<Reply> {
             // Offsets and sizes are all right and just the content is wrong, so the mismatch
             // surfaces after the last read, when the whole is checked against the item.
             if (s.op == "cloud_read")
                 return reply(R"({"offset":)" + std::to_string(s.integer("offset")) + R"(,"size":)" +
                              std::to_string(s.integer("size")) + "}",
                              Bytes(static_cast<std::size_t>(s.integer("size")), 0));
             return std::nullopt;
         },
         CloudR1Error::Code::changed, whole},
        {"openOtherItem",
         [&](const Sent& s) -> std::optional<Reply> {
             // The size is 999 instead of 1000. The reply did grant a lease, so the close is still
             // due although no read is made.
             if (s.op == "cloud_open")
                 return reply(R"({"lease":")" + d.lease + R"(","item":)" + itemJSON(d.item.id, 999, d.item.digest) +
                              R"(,"read_until":3000,"server_time":1000})");
             return std::nullopt;
         },
         CloudR1Error::Code::changed, {"cloud_info", "cloud_open", "cloud_close"}},
        {"openWithoutLease",
         [&](const Sent& s) -> std::optional<Reply> {
             if (s.op == "cloud_open") return reply(R"({"item":null})");
             return std::nullopt;
         },
         CloudR1Error::Code::invalidReply, {"cloud_info", "cloud_open"}},
        {"closeFailsStillReturns",
         [](const Sent& s) -> std::optional<Reply> {
             // Throws in place of the honest answer. A failed close must not cost the caller a
             // download that has already succeeded.
             if (s.op == "cloud_close") throw ChannelError(ChannelError::Code::timeout);
             return std::nullopt;
         },
         std::nullopt, whole},
        {"policyWithoutTag",
         [](const Sent& s) -> std::optional<Reply> {
             // Without a bound tag no recovery code can match, so this ends like a wrong code and
             // the object is not opened.
             if (s.op == "cloud_info") return reply(policy(std::nullopt, 600));
             return std::nullopt;
         },
         CloudR1Error::Code::wrongCode, {"cloud_info"}},
        {"policyOtherTag",
         [](const Sent& s) -> std::optional<Reply> {
             if (s.op == "cloud_info") return reply(policy(std::string(32, 'f'), 600));
             return std::nullopt;
         },
         CloudR1Error::Code::wrongCode, {"cloud_info"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCloud cloud;
        auto honest = d.honest(600);
        cloud.answer = [&](const Sent& s) {
            if (auto lie = c.lie(s)) return *lie;
            return honest(s);
        };
        CloudR1Client client(false, false, std::nullopt, cloud.send());
        if (c.error) {
            EXPECT_EQ(thrown<CloudR1Error>([&] { run(client.download(d.item, scope, d.recovery)); }).code(), *c.error);
        } else {
            EXPECT_EQ(run(client.download(d.item, scope, d.recovery)).bytes, d.stored);
        }
        EXPECT_EQ(cloud.ops(), c.ops);
        for (const Sent& s : cloud.sent) {
            if (s.op == "cloud_close") {
                // The close must name the lease that cloud_open handed out.
                EXPECT_EQ(s.string("lease"), d.lease);
            }
        }
    }

    FakeCloud cloud;
    cloud.answer = d.honest();
    CloudR1Client client(false, false, std::nullopt, cloud.send());
    EXPECT_EQ(thrown<CloudR1Error>([&] { run(client.download(d.item, scope, "QELC1-NOT-A-CODE")); }).code(),
              CloudR1Error::Code::wrongCode);
    CloudR1Item huge = d.item;
    // One byte above the object limit of 8388608 that policy() reports.
    huge.size = 8388609;
    EXPECT_EQ(thrown<CloudR1Error>([&] { run(client.download(huge, scope, d.recovery)); }).code(),
              CloudR1Error::Code::tooLarge);
}

TEST(CloudR1ClientTest, ACancelledDownloadSendsNoClose) {
    Download d;
    FakeCloud cloud;
    cloud.answer = d.honest(300);
    asio::cancellation_signal cancel;
    // Cancels during the first read. The channel still answers that read, so the client has to
    // stop by itself; unlike after an ordinary failure, no close follows.
    cloud.onSend = [&](const Sent& s) {
        if (s.op == "cloud_read") cancel.emit(asio::cancellation_type::terminal);
    };
    CloudR1Client client(false, false, std::nullopt, cloud.send());
    asio::io_context io;
    std::exception_ptr failure;
    asio::co_spawn(io, client.download(d.item, scope, d.recovery),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, CloudR1Archive) { failure = e; }));
    io.run();
    ASSERT_TRUE(failure);
    // Cancellation arrives as a system_error, not as one of the client's own error types.
    EXPECT_THROW(std::rethrow_exception(failure), std::system_error);
    EXPECT_EQ(cloud.ops(), (std::vector<std::string>{"cloud_info", "cloud_open", "cloud_read"}));
}

// Two nodes in two placements with keys made here, signing honest receipts.
struct Nodes {
    test::TestSigner a{1};
    test::TestSigner b{2};
    CloudNodeRegistry registry;

    // The registry goes through its document form and back, so the tests use one that parse() has
    // accepted.
    Nodes() {
        std::vector<CloudNodeRegistry::Entry> entries;
        entries.push_back({"node-a", "east", "Node A", a.key().spki(), a.key().mldsa(), 0, 4'000'000'000});
        entries.push_back({"node-b", "west", "Node B", b.key().spki(), b.key().mldsa(), 0, 4'000'000'000});
        registry = CloudNodeRegistry::parse(CloudNodeRegistry::document(entries));
    }

    // Builds one receipt per node for the given object and nonce, valid from 1000 to 1000 +
    // validity, or 1120 by default. Each node signs the same message with both of its keys.
    Bytes receipts(const CloudProofObject& object, const std::string& nonce, std::int64_t validity = 120) const {
        std::vector<CanonicalValue> list;
        for (const auto& [name, signer] : {std::pair<const char*, const test::TestSigner*>{"node-a", &a}, {"node-b", &b}}) {
            CanonicalValue body = CloudReceipts::receiptBody(name, object, nonce, 1000, 1000 + validity, 1000 + validity + 600);
            // Encoded before body is moved into the receipt below, because the signatures must
            // cover these exact contents.
            const Bytes message = CloudReceipts::signedMessage(body);
            list.push_back(CloudReceipts::receipt(std::move(body), registry.node(name)->fingerprint,
                                                  signer->ecdsa(message), signer->mldsa(message)));
        }
        return CloudReceipts::set(std::move(list));
    }
};

// Only the wall time varies between tests. The counters stay at 7 and 5, so the sent time in the
// evidence can be compared exactly.
CloudProofClock fixedClock(std::int64_t wall) {
    return CloudProofClock{[wall] { return CloudProofInstant{7, 5, wall}; }};
}

struct Proof {
    Nodes nodes;
    CloudR1Item item{std::string(32, 'a'), 3, 10, Bytes(32, 9), CloudR1Kind::permanent, 1000, std::nullopt};
    std::vector<std::uint64_t> pauses;

    CloudR1Client::Pause pause() {
        // Notes the wait in nanoseconds and returns at once, so even the 30-second cases take no
        // real time.
        return [this](std::uint64_t ns) -> asio::awaitable<void> {
            pauses.push_back(ns);
            co_return;
        };
    }
};

// Differs from itemJSON in taking the revision from the item. Commit time, expiry and kind are
// fixed, so it suits permanent items committed at 1000, like the one in Proof.
std::string provedItem(const CloudR1Item& item) {
    return R"({"id":")" + item.id + R"(","rev":)" + std::to_string(item.revision) + R"(,"size":)" +
           std::to_string(item.size) + R"(,"sha256":")" + Hex::encode(item.digest) +
           R"(","committed_at":1000,"expires_at":null,"kind":"permanent",)" + durability + "}";
}

TEST(CloudR1ClientTest, ProveGathersTwoReceipts) {
    Proof p;
    FakeCloud cloud;
    std::vector<std::string> nonces;
    // Signs for the nonce found in the request, since the client makes a new one the test cannot
    // know beforehand.
    cloud.answer = [&](const Sent& s) {
        nonces.push_back(s.string("nonce"));
        return reply(R"({"level":"two_hosts","item":)" + provedItem(p.item) + "}",
                     p.nodes.receipts(CloudProofObject::of(scope, p.item), s.string("nonce")));
    };
    CloudR1Client client(true, true, p.nodes.registry, cloud.send());
    ASSERT_TRUE(client.proves());
    const CloudProofEvidence evidence = run(client.prove(p.item, scope, fixedClock(1100), p.pause()));
    EXPECT_EQ(evidence.item, p.item);
    EXPECT_EQ(evidence.nonce, nonces.at(0));
    EXPECT_EQ(evidence.receipts.passed, (std::vector<std::string>{"node-a", "node-b"}));
    // The full span from 1000 to 1120, not the 20 seconds left at the clock's 1100.
    EXPECT_EQ(evidence.receipts.shortestValid, 120);
    EXPECT_EQ(evidence.sent, (CloudProofInstant{7, 5, 1100}));
    ASSERT_EQ(cloud.sent.size(), 1u);
    EXPECT_EQ(cloud.sent[0].op, "cloud_proof");
    EXPECT_EQ(cloud.sent[0].limit, 32768);
    EXPECT_EQ(cloud.sent[0].timeout, 20.0);
    EXPECT_EQ(cloud.sent[0].integer("rev"), 3);
    // Sixteen bytes written as 32 hex digits, which the decode below confirms.
    EXPECT_EQ(nonces[0].size(), 32u);
    EXPECT_NO_THROW(Hex::decode(nonces[0], 16));

    // Receipts for another nonce than the request's are refused.
    cloud.answer = [&](const Sent&) {
        return reply(R"({"level":"two_hosts","item":)" + provedItem(p.item) + "}",
                     p.nodes.receipts(CloudProofObject::of(scope, p.item), std::string(32, '0')));
    };
    EXPECT_EQ(thrown<CloudProofError>([&] { run(client.prove(p.item, scope, fixedClock(1100), p.pause())); }),
              CloudProofError::receipts(CloudReceiptRefusal::Code::nonce));
}

// A busy or still copying cloud is asked again after a pause; other refusals end the proof at
// once. A wait of 0 is raised to one second, an absent one becomes five for busy, and one above 30
// gives up without pausing. Of the pending reasons only the exact text "copying" is retried: an
// absent, unknown or non-string reason counts as refused.
TEST(CloudR1ClientTest, ProveWaitsAndGivesUp) {
    using Script = std::vector<std::string>;  // refusal lines; "answer" for a good reply
    struct Case {
        const char* name;
        Script script;
        std::optional<CloudProofError> error;
        std::vector<std::uint64_t> pauses;
    };
    const std::uint64_t s = 1'000'000'000ULL;
    const std::string busy0 = R"({"ok":false,"code":"busy","retry_after":0})";
    const std::string copying = R"({"ok":false,"code":"pending","why":"copying","retry_after":2})";
    // The copying line in the middle shows that the two counts are separate. The first three busy
    // lines each lead to a one-second pause, copying adds one of two seconds, and the fourth busy
    // line ends the proof.
    Script fourBusy{busy0, copying, busy0, busy0, busy0};
    // Twelve copying lines are waited out and the thirteenth is final. The script below, with an
    // answer in that place, succeeds after the same twelve pauses.
    Script thirteenCopying(13, copying);
    Script twelveCopying(12, copying);
    twelveCopying.push_back("answer");
    const Case cases[] = {
        {"busyRetryZeroWaitsOneSecond", {busy0, "answer"}, std::nullopt, {s}},
        {"busyWithoutRetryWaitsFive", {R"({"ok":false,"code":"busy"})", "answer"}, std::nullopt, {5 * s}},
        {"busyRetry31", {R"({"ok":false,"code":"busy","retry_after":31})"},
         CloudProofError(CloudProofError::Code::busy), {}},
        {"busyRetry30Waits", {R"({"ok":false,"code":"busy","retry_after":30})", "answer"}, std::nullopt, {30 * s}},
        {"fourthBusy", fourBusy, CloudProofError(CloudProofError::Code::busy), {s, 2 * s, s, s}},
        {"pendingOffline", {R"({"ok":false,"code":"pending","why":"offline"})"},
         CloudProofError::pending(CloudProofWhy::offline), {}},
        {"pendingFull", {R"({"ok":false,"code":"pending","why":"full","retry_after":1})"},
         CloudProofError::pending(CloudProofWhy::full), {}},
        {"pendingRefused", {R"({"ok":false,"code":"pending","why":"refused"})"},
         CloudProofError::pending(CloudProofWhy::refused), {}},
        {"pendingWithoutWhy", {R"({"ok":false,"code":"pending"})"}, CloudProofError::pending(CloudProofWhy::refused),
         {}},
        {"pendingOtherWhy", {R"({"ok":false,"code":"pending","why":"Copying"})"},
         CloudProofError::pending(CloudProofWhy::refused), {}},
        {"pendingWhyNumber", {R"({"ok":false,"code":"pending","why":1})"},
         CloudProofError::pending(CloudProofWhy::refused), {}},
        {"copyingLongWait", {R"({"ok":false,"code":"pending","why":"copying","retry_after":31})"},
         CloudProofError::pending(CloudProofWhy::copying), {}},
        {"twelveCopyingThenAnswer", twelveCopying, std::nullopt, std::vector<std::uint64_t>(12, 2 * s)},
        {"thirteenthCopying", thirteenCopying, CloudProofError::pending(CloudProofWhy::copying),
         std::vector<std::uint64_t>(12, 2 * s)},
        {"otherCode", {R"({"ok":false,"code":"integrity"})"}, CloudProofError::refused("integrity"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Proof p;
        FakeCloud cloud;
        std::size_t next = 0;
        cloud.answer = [&](const Sent& sent) -> Reply {
            // Running past the script throws out_of_range, so one attempt too many fails the case.
            // The counter is compared with the script's length afterwards to catch one too few.
            const std::string& line = c.script.at(next++);
            if (line == "answer")
                return reply(R"({"level":"two_hosts","item":)" + provedItem(p.item) + "}",
                             p.nodes.receipts(CloudProofObject::of(scope, p.item), sent.string("nonce")));
            throw refusal(line);
        };
        CloudR1Client client(true, true, p.nodes.registry, cloud.send());
        if (c.error) {
            EXPECT_EQ(thrown<CloudProofError>([&] { run(client.prove(p.item, scope, fixedClock(1100), p.pause())); }),
                      *c.error);
        } else {
            run(client.prove(p.item, scope, fixedClock(1100), p.pause()));
        }
        EXPECT_EQ(next, c.script.size());
        EXPECT_EQ(p.pauses, c.pauses);
        // Every attempt carries a fresh nonce.
        std::set<std::string> nonces;
        for (const Sent& sent : cloud.sent) nonces.insert(sent.string("nonce"));
        // A repeated nonce would collapse in the set and leave it smaller than the number of
        // requests.
        EXPECT_EQ(nonces.size(), cloud.sent.size());
    }
}

// Proving needs both the registry and the right given by the second flag, and the item must be
// permanent without an expiry. The first four calls are refused locally, which the empty log
// confirms. The later cases do send a request and get an answer that does not fit it.
TEST(CloudR1ClientTest, ProveRefusesBeforeAskingAndBadAnswers) {
    Proof p;
    FakeCloud cloud;
    CloudR1Client noRegistry(true, true, std::nullopt, cloud.send());
    EXPECT_FALSE(noRegistry.proves());
    EXPECT_EQ(thrown<CloudProofError>([&] { run(noRegistry.prove(p.item, scope, fixedClock(1), p.pause())); }).code(),
              CloudProofError::Code::off);
    CloudR1Client noRight(true, false, p.nodes.registry, cloud.send());
    EXPECT_EQ(thrown<CloudProofError>([&] { run(noRight.prove(p.item, scope, fixedClock(1), p.pause())); }).code(),
              CloudProofError::Code::off);
    CloudR1Client client(true, true, p.nodes.registry, cloud.send());
    CloudR1Item temp = p.item;
    temp.kind = CloudR1Kind::temp;
    temp.expiresAt = 5000;
    EXPECT_EQ(thrown<CloudProofError>([&] { run(client.prove(temp, scope, fixedClock(1), p.pause())); }).code(),
              CloudProofError::Code::temporary);
    CloudR1Item expiring = p.item;
    expiring.expiresAt = 5000;
    EXPECT_EQ(thrown<CloudProofError>([&] { run(client.prove(expiring, scope, fixedClock(1), p.pause())); }).code(),
              CloudProofError::Code::temporary);
    EXPECT_TRUE(cloud.sent.empty());

    CloudR1Item otherRevision = p.item;
    // Revision 4 instead of 3 is the one difference, which shows that a proof for another revision
    // of the same object is not accepted.
    otherRevision.revision = 4;
    struct Case {
        const char* name;
        std::string line;
        std::optional<Bytes> body;
    };
    // In the first three cases the line is at fault and the body is ten filler bytes. In the last
    // one the line is right and the receipts are absent.
    const Case cases[] = {
        {"copyOnlyLevel", R"({"level":"copy_only","item":)" + provedItem(p.item) + "}", Bytes(10)},
        {"otherItem", R"({"level":"two_hosts","item":)" + provedItem(otherRevision) + "}", Bytes(10)},
        {"brokenItem", R"({"level":"two_hosts","item":{"id":"x"}})", Bytes(10)},
        {"noBody", R"({"level":"two_hosts","item":)" + provedItem(p.item) + "}", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.answer = [&](const Sent&) { return reply(c.line, c.body); };
        EXPECT_EQ(thrown<CloudProofError>([&] { run(client.prove(p.item, scope, fixedClock(1), p.pause())); }).code(),
                  CloudProofError::Code::answer);
    }
    // Errors other than refusals pass unchanged.
    cloud.answer = [](const Sent&) -> Reply { throw ChannelError(ChannelError::Code::timeout); };
    EXPECT_EQ(thrown<ChannelError>([&] { run(client.prove(p.item, scope, fixedClock(1), p.pause())); }).code(),
              ChannelError::Code::timeout);
}

}  // namespace
}  // namespace qel
