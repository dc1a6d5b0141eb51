// Signed channel posts: the bytes walked by a parser of the test's own, the
// size limit at its edge, the writer's refusals, and each refusal of the
// check from its own damaged post.

#include "../Groups/GroupLetterSupport.h"
#include "QELClassicMessaging/Channels/ChannelPostCrypto.h"
#include "QELClassicMessaging/Groups/Documents/GroupBytes.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

// The bytes run 0xA0 to 0xAF, all different, so a shifted or reordered id can't compare equal to
// this one.
const Bytes kID = [] {
    Bytes id(16);
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0xA0 + i);
    return id;
}();
constexpr std::uint64_t kTime = 1'767'000'000'123;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A test's own reading of a post, field by field.
struct Walked {
    // author is read as raw bytes like name, so a length mismatch or an embedded zero byte shows
    // up in the comparison.
    std::string name, author;
    Bytes id, payload, ecdsa, mldsa;
    std::uint64_t time = 0;
    // Offset just past the payload. It separates the signed body from the two signature halves,
    // and the tests below derive their offsets from it.
    std::size_t bodyEnd = 0;
};

// Reads front to back with one cursor, at, which the lambdas share by reference. A truncated post
// throws, because a gtest ASSERT can't be used in a function that returns a value. Wrong magic or
// version is recorded as a failure, but the walk goes on.
Walked walk(const Bytes& post) {
    std::size_t at = 0;
    auto need = [&](std::size_t n) {
        // The subtraction is unsigned, so it relies on at never passing post.size(). That holds
        // because need runs before each advance of the cursor.
        if (post.size() - at < n) throw std::runtime_error("short at " + std::to_string(at));
    };
    auto number = [&](std::size_t width) {
        need(width);
        std::uint64_t v = 0;
        // Big-endian: the bytes 0x00 0x04 give 0 and then 4, the length of "news". The width goes
        // up to 8 here, which just fills v.
        for (std::size_t i = 0; i < width; ++i) v = v << 8 | post[at++];
        return v;
    };
    // Reads a length of the given width, then that many bytes. The length is checked against what
    // is left before the copy, so an oversized one throws instead of reading past the end.
    auto field = [&](std::size_t width) {
        const auto n = static_cast<std::size_t>(number(width));
        need(n);
        Bytes out(post.begin() + static_cast<std::ptrdiff_t>(at), post.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return out;
    };
    Walked w;
    need(3);
    EXPECT_EQ(post[0], 'Z');
    EXPECT_EQ(post[1], 'P');
    EXPECT_EQ(post[2], 0x01);
    at = 3;
    const Bytes name = field(2);
    w.name.assign(name.begin(), name.end());
    need(16);
    w.id.assign(post.begin() + static_cast<std::ptrdiff_t>(at), post.begin() + static_cast<std::ptrdiff_t>(at + 16));
    at += 16;
    w.time = number(8);
    const Bytes author = field(2);
    w.author.assign(author.begin(), author.end());
    w.payload = field(4);
    // Must be taken here, after the payload and before the first signature half moves the cursor
    // on.
    w.bodyEnd = at;
    w.ecdsa = field(2);
    w.mldsa = field(2);
    EXPECT_EQ(at, post.size()) << "bytes after the signature";
    return w;
}

// The two members are made once for the suite and shared by its tests, which only read them. The
// helpers are static because they need nothing but these two pointers.
class ChannelPost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        alice_ = new GroupMember(GroupMember::make("alice", 41));
        bob_ = new GroupMember(GroupMember::make("bob", 42));
    }
    static void TearDownTestSuite() {
        delete alice_;
        delete bob_;
    }

    static GroupLetterSign signer(const GroupMember& m) {
        // m is captured by reference, so the member must outlive the returned signer. alice_ and
        // bob_ do, as they live until the suite is torn down.
        return [&m](ByteView message) { return m.sign(message); };
    }
    // The keys the server announced: alice's and bob's.
    static GroupLetterResolve known() {
        // Captures nothing and reads the static pointers when called. The comparison is exact, so
        // "Alice" gets no keys here.
        return [](const std::string& login) -> std::optional<GroupLetterKeys> {
            if (login == "alice") return alice_->keys;
            if (login == "bob") return bob_->keys;
            return std::nullopt;
        };
    }
    // The default payload is a temporary that lives until the end of the calling expression, long
    // enough since sign returns its own bytes.
    static Bytes post(std::string_view name = "news", std::string_view author = "alice",
                      const Bytes& payload = bytes(R"({"text":"hi"})"), std::uint64_t time = kTime) {
        // Any author other than "bob" is signed for by alice, so this helper alone doesn't give a
        // matching key pair for other names.
        const GroupMember& m = author == "bob" ? *bob_ : *alice_;
        return ChannelPostCrypto::sign(name, payload, time, kID, author, signer(m));
    }

    static GroupMember* alice_;
    static GroupMember* bob_;
};

GroupMember* ChannelPost::alice_ = nullptr;
GroupMember* ChannelPost::bob_ = nullptr;

TEST_F(ChannelPost, TheSignedBytesFieldByFieldAndBackThroughTheCheck) {
    struct Case {
        const char* what;
        std::string name, author;
        Bytes payload;
        std::uint64_t time;
    };
    const Case cases[] = {
        {"a text post", "news", "alice", bytes(R"({"text":"привет"})"), kTime},
        {"time zero", "news", "alice", bytes("x"), 0},
        {"the largest time", "news", "alice", bytes("x"), std::numeric_limits<std::uint64_t>::max()},
        {"an empty payload", "news", "bob", Bytes{}, kTime},
        {"a name in Cyrillic", "новости", "bob", bytes("{}"), kTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes signedPost = post(c.name, c.author, c.payload, c.time);
        const Walked w = walk(signedPost);
        EXPECT_EQ(w.name, c.name);
        EXPECT_EQ(w.id, kID);
        EXPECT_EQ(w.time, c.time);
        EXPECT_EQ(w.author, c.author);
        EXPECT_EQ(w.payload, c.payload);
        // 35 is the fixed part of the body: 3 for magic and version, 2 for the name's length, 16
        // for the id, 8 for the time, 2 for the author's length and 4 for the payload's. With
        // "news", "alice" and "x" that makes 35 + 4 + 5 + 1 = 45. Sizes count bytes, not letters,
        // which matters for the Cyrillic name.
        EXPECT_EQ(w.bodyEnd, 35 + c.name.size() + c.author.size() + c.payload.size());
        // The body alone is the post up to the payload's end.
        EXPECT_EQ(ChannelPostCrypto::body(c.name, kID, c.time, c.author, c.payload),
                  Bytes(signedPost.begin(), signedPost.begin() + static_cast<std::ptrdiff_t>(w.bodyEnd)));
        const ChannelPostOpened opened = ChannelPostCrypto::verify(signedPost, known());
        // The outer parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ(opened, (ChannelPostOpened{c.name, c.author, kID, c.time, c.payload}));
    }
}

TEST_F(ChannelPost, TheSignerSignsThePrefixAndTheBodyOnce) {
    std::vector<Bytes> asked;
    const GroupLetterSign counting = [&](ByteView message) {
        // The view is copied, as the bytes are compared after sign has returned.
        asked.emplace_back(message.begin(), message.end());
        return alice_->sign(message);
    };
    const Bytes payload = bytes("p");
    const Bytes signedPost = ChannelPostCrypto::sign("news", payload, kTime, kID, "alice", counting);
    // ASSERT, not EXPECT, because asked[0] is read below and must exist.
    ASSERT_EQ(asked.size(), 1u);
    // The length is given because the prefix ends in a zero byte: 12 characters plus the zero make
    // 13. Built from the bare literal, the view would stop before the zero and the comparison
    // would fail.
    Bytes expected = bytes(std::string_view("yelto-post-1\0", 13));
    const Bytes body = ChannelPostCrypto::body("news", kID, kTime, "alice", payload);
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(asked[0], expected);

    // The signer's own error passes through unchanged.
    const GroupLetterSign failing = [](ByteView) -> std::pair<Bytes, Bytes> { throw std::logic_error("no key"); };
    EXPECT_THROW(ChannelPostCrypto::sign("news", payload, kTime, kID, "alice", failing), std::logic_error);
}

TEST_F(ChannelPost, TheLimitIsTheWholeSignedPost) {
    // Halves of fixed lengths, so that the size is known in advance.
    const GroupLetterSign fixed = [](ByteView) { return std::pair{Bytes(71, 1), Bytes(4627, 2)}; };
    // Adds up to 4746: a body of 44 without its payload, then each half with its 2-byte length, 73
    // and 4629. What is left of the limit is the largest payload.
    const std::size_t overhead = 35 + 4 + 5 + 2 + 71 + 2 + 4627;  // name "news", author "alice"
    const Bytes fits(ChannelPostCrypto::limit - overhead, 'a');
    EXPECT_EQ(ChannelPostCrypto::sign("news", fits, kTime, kID, "alice", fixed).size(), ChannelPostCrypto::limit);
    // One byte more than the payload accepted above, so the pair pins the edge exactly.
    const Bytes over(ChannelPostCrypto::limit - overhead + 1, 'a');
    EXPECT_EQ(thrown([&] { ChannelPostCrypto::sign("news", over, kTime, kID, "alice", fixed); }), "format");
}

TEST_F(ChannelPost, TheWriterRefusesWhatCannotBeWritten) {
    struct Case {
        const char* what;
        std::string name, author;
        Bytes id;
        // A count, not the bytes: the loop builds a payload of this many sevens.
        std::size_t payload;
        std::string refusal;
    };
    // Name and author have 2-byte lengths, so 65,535 is the largest that fits; 65,536 is 0x10000
    // and would lose its top bit. An empty refusal marks a case that must be accepted.
    const Case cases[] = {
        {"an empty author is written with length 0", "news", "", kID, 1, ""},
        {"an empty name", "", "alice", kID, 1, "format"},
        {"an id of 15 bytes", "news", "alice", Bytes(15, 1), 1, "format"},
        {"an id of 17 bytes", "news", "alice", Bytes(17, 1), 1, "format"},
        {"a name of 65,536 bytes", std::string(65536, 'n'), "alice", kID, 1, "format"},
        {"an author of 65,536 bytes", "news", std::string(65536, 'a'), kID, 1, "format"},
        {"a name of 65,535 bytes", std::string(65535, 'n'), "alice", kID, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the lambda so that the size can be checked after the call.
        Bytes body;
        EXPECT_EQ(thrown([&] { body = ChannelPostCrypto::body(c.name, c.id, kTime, c.author, Bytes(c.payload, 7)); }),
                  c.refusal);
        if (c.refusal.empty()) {
            EXPECT_EQ(body.size(), 35 + c.name.size() + c.author.size() + c.payload);
        }
    }
    const Bytes noAuthor = ChannelPostCrypto::body("news", kID, kTime, "", Bytes{});
    // The author's length sits after magic, version, name and its length, id and time.
    const std::size_t authorAt = 3 + 2 + 4 + 16 + 8;
    EXPECT_EQ(noAuthor[authorAt], 0);
    EXPECT_EQ(noAuthor[authorAt + 1], 0);
}

TEST_F(ChannelPost, EachRefusalOfTheCheckFromItsOwnPost) {
    const Bytes good = post();
    const Walked w = walk(good);
    const std::size_t idAt = 3 + 2 + 4;
    const std::size_t timeAt = idAt + 16;
    // Counted back from the body's end. For the default post the body ends at 57 and the payload
    // has 13 bytes, so this is 44 and the payload's length starts at 40.
    const std::size_t payloadAt = w.bodyEnd - w.payload.size();
    // Flips one bit in a copy, so the byte surely differs and the size stays the same. The offsets
    // passed in avoid the length fields; the post still parses and the refusal comes from the
    // signature.
    auto changed = [&](std::size_t at) {
        Bytes out = good;
        out[at] ^= 0x01;
        return out;
    };
    // Bob's post renamed to a login without keys, and to "Alice".
    auto authored = [](std::string_view author) {
        const Bytes body = ChannelPostCrypto::body("news", kID, kTime, author, bytes("x"));
        Bytes message = bytes(std::string_view("yelto-post-1\0", 13));
        message.insert(message.end(), body.begin(), body.end());
        // Alice signs whatever author is named. The signature is therefore good under her keys,
        // and in the "Alice" case only the login comparison is left to refuse the post.
        const auto [ecdsa, mldsa] = alice_->sign(message);
        Bytes out = body;
        GroupBytes::appendVar(ecdsa, 2, out);
        GroupBytes::appendVar(mldsa, 2, out);
        return out;
    };
    const GroupLetterResolve caseless = [](const std::string& login) -> std::optional<GroupLetterKeys> {
        if (login == "Alice") return alice_->keys;  // keys of "alice"
        return std::nullopt;
    };
    struct Case {
        const char* what;
        Bytes post;
        GroupLetterResolve resolve;
        std::string refusal;
    };
    // The damaged lengths are picked to break parsing: 0xFF in the top byte turns a payload length
    // of 13 into 0xFF00000D, far past the end. The ECDSA offset skips the half's 2-byte length,
    // and the last byte of the post lies in the ML-DSA half.
    const Case cases[] = {
        {"one byte appended", [&] { Bytes p = good; p.push_back(0); return p; }(), known(), "format"},
        {"the last byte cut off", Bytes(good.begin(), good.end() - 1), known(), "format"},
        {"version 2", [&] { Bytes p = good; p[2] = 0x02; return p; }(), known(), "format"},
        {"another magic", [&] { Bytes p = good; p[1] = 'G'; return p; }(), known(), "format"},
        {"two bytes", Bytes{'Z', 'P'}, known(), "format"},
        {"empty", Bytes{}, known(), "format"},
        {"a payload length past the end", [&] { Bytes p = good; p[payloadAt - 4] = 0xFF; return p; }(), known(),
         "format"},
        {"a byte of the id", changed(idAt), known(), "signature"},
        {"a byte of the time", changed(timeAt + 7), known(), "signature"},
        {"a byte of the payload", changed(payloadAt), known(), "signature"},
        {"a byte of the ECDSA half", changed(w.bodyEnd + 2 + 10), known(), "signature"},
        {"a byte of the ML-DSA half", changed(good.size() - 1), known(), "signature"},
        {"bob's keys under alice's name", good,
         [](const std::string&) -> std::optional<GroupLetterKeys> {
             GroupLetterKeys k = bob_->keys;
             // Relabelled so that the login matches and the check gets as far as the signature.
             // With bob's own login the refusal is "sender", as in the last case.
             k.login = "alice";
             return k;
         },
         "signature"},
        {"an author without keys", authored("mallory"), known(), "sender"},
        {"keys of a login differing in case", authored("Alice"), caseless, "sender"},
        {"the resolver answers for another login", good,
         [](const std::string&) -> std::optional<GroupLetterKeys> { return bob_->keys; }, "sender"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(thrown([&] { ChannelPostCrypto::verify(c.post, c.resolve); }), c.refusal);
    }

    // The resolver's own error passes through, before any signature check.
    const GroupLetterResolve failing = [](const std::string&) -> std::optional<GroupLetterKeys> {
        throw std::runtime_error("keys not known yet");
    };
    // The post is a good one, so the exception can come only from the resolver.
    EXPECT_THROW(ChannelPostCrypto::verify(good, failing), std::runtime_error);
}

TEST_F(ChannelPost, APostNamingNoChannelParses) {
    // The writer refuses an empty name; a post made by hand with one is read
    // and checked, and the caller decides.
    Bytes body{'Z', 'P', 0x01, 0, 0};
    // The order of these appends is the format itself: id, 8-byte time, author, payload, following
    // the two zero bytes of the name's length.
    body.insert(body.end(), kID.begin(), kID.end());
    GroupBytes::append(kTime, 8, body);
    GroupBytes::appendVar(bytes("alice"), 2, body);
    GroupBytes::appendVar(bytes("x"), 4, body);
    Bytes message = bytes(std::string_view("yelto-post-1\0", 13));
    message.insert(message.end(), body.begin(), body.end());
    const auto [ecdsa, mldsa] = alice_->sign(message);
    // The halves go onto a copy of the body without the prefix, which is signed but never stored
    // in the post.
    Bytes signedPost = body;
    GroupBytes::appendVar(ecdsa, 2, signedPost);
    GroupBytes::appendVar(mldsa, 2, signedPost);
    const ChannelPostOpened opened = ChannelPostCrypto::verify(signedPost, known());
    EXPECT_EQ(opened.name, "");
    EXPECT_EQ(opened.author, "alice");
    EXPECT_EQ(opened.payload, bytes("x"));
}

}  // namespace
}  // namespace qel::testing
