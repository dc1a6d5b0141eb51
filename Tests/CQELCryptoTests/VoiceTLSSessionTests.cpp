// Two engine ends talking over memory only: the handshake, what it offers
// and picks on the wire, application data both ways, and the refusals of
// bad calls, overfull buffers and damaged records.
#include "VoiceTLSSupport.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>
#include <ostream>

namespace qel::voicetest {
namespace {

// Wire values, compared below with two-byte numbers that Reader puts together high byte first.
constexpr std::uint16_t hybridGroup = 0x11ed;  // SecP384r1MLKEM1024
constexpr std::uint16_t suiteAes256 = 0x1302;  // TLS_AES_256_GCM_SHA384
constexpr std::uint16_t tls13 = 0x0304;

// The fields of a ClientHello or ServerHello that the profile fixes.
struct Hello {
    std::uint8_t type = 0;
    std::vector<std::uint16_t> suites;
    // Keyed by extension type, so wire order is lost and a repeated type keeps just its last body.
    // The bodies are copies, which lets a Hello outlive the flight it was parsed from.
    std::map<std::uint16_t, Bytes> extensions;
};

// A bounds-checked cursor over borrowed bytes, which must outlive it and every view that take()
// returns. A read past the end does not throw. It returns 0 or an empty view and clears ok_ for
// good, so a caller can chain reads and check ok() once at the end.
class Reader {
public:
    explicit Reader(ByteView bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    std::size_t left() const { return bytes_.size() - at_; }
    std::uint32_t number(std::size_t width) {
        if (left() < width) return fail();
        std::uint32_t v = 0;
        // Big-endian: the bytes 11 ed give 0x11, then 0x1100 | 0xed = 0x11ed. The result holds 32
        // bits, so width must not exceed 4; the callers here use 1 to 3.
        for (std::size_t i = 0; i < width; ++i) v = (v << 8) | bytes_[at_++];
        return v;
    }
    ByteView take(std::size_t n) {
        if (left() < n) {
            fail();
            return {};
        }
        ByteView out = bytes_.subspan(at_, n);
        at_ += n;
        return out;
    }

private:
    // Moving to the end makes left() 0, which stops the loops that run while bytes are left. It
    // also means that left() == 0 alone does not prove a good parse; ok() has to be checked with
    // it.
    std::uint32_t fail() {
        ok_ = false;
        at_ = bytes_.size();
        return 0;
    }
    ByteView bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Reads the first handshake record of a flight as a hello message.
std::optional<Hello> parseHello(ByteView flight) {
    // Each length prefix opens a nested Reader limited to that many bytes, so a wrong inner length
    // cannot run into the following field. Only the first record is read: later records of a
    // server flight are ignored, and a hello that does not fit into that one record gives nullopt.
    Reader record(flight);
    if (record.number(1) != 0x16) return std::nullopt;
    record.number(2);
    // The inner number(2) runs first and consumes the length, then take() consumes that many
    // bytes. If the record is cut short, take() yields an empty view, the readers below fail in
    // turn, and the check at the end rejects the result.
    Reader message(record.take(record.number(2)));
    Hello hello;
    hello.type = static_cast<std::uint8_t>(message.number(1));
    Reader body(message.take(message.number(3)));
    body.number(2);   // legacy version
    body.take(32);    // random
    body.take(body.number(1));  // session id
    // Type 1 is a ClientHello, which carries lists of suites and compression methods. Any other
    // type is read with the ServerHello layout, one suite and one compression byte, so callers
    // must check hello.type themselves.
    if (hello.type == 1) {
        Reader suites(body.take(body.number(2)));
        while (suites.ok() && suites.left() > 0) hello.suites.push_back(static_cast<std::uint16_t>(suites.number(2)));
        body.take(body.number(1));  // compression methods
    } else {
        hello.suites.push_back(static_cast<std::uint16_t>(body.number(2)));
        body.number(1);
    }
    Reader extensions(body.take(body.number(2)));
    while (extensions.ok() && extensions.left() > 0) {
        auto type = static_cast<std::uint16_t>(extensions.number(2));
        ByteView data = extensions.take(extensions.number(2));
        // A failed read can still store an entry here, but it has cleared ok(), so the check after
        // the loop throws the whole Hello away.
        hello.extensions[type] = Bytes(data.begin(), data.end());
    }
    if (!record.ok() || !message.ok() || !body.ok() || !extensions.ok()) return std::nullopt;
    return hello;
}

// Decodes a length-prefixed list of two-byte values, where lengthWidth is the size of the prefix.
// With width 2, 00 02 11 ed gives {0x11ed}; with width 1, 02 03 04 gives {0x0304}. A prefix longer
// than the data gives an empty list, which then fails the caller's comparison.
std::vector<std::uint16_t> listOf(ByteView data, std::size_t lengthWidth) {
    Reader r(data);
    Reader items(r.take(r.number(lengthWidth)));
    std::vector<std::uint16_t> out;
    while (items.ok() && items.left() > 0) out.push_back(static_cast<std::uint16_t>(items.number(2)));
    return out;
}

// Asks for at most 1024 bytes per call, so 3000 bytes take calls of 1024, 1024 and 952. A failed
// call is recorded as a test failure but does not stop the loop, and the returned size is n either
// way.
Bytes randomBytes(qel_crypto_ctx* ctx, std::size_t n) {
    Bytes out(n);
    for (std::size_t at = 0; at < n; at += 1024) {
        std::size_t len = std::min<std::size_t>(1024, n - at);
        if (qel_crypto_random(ctx, out.data() + at, len) != 1) ADD_FAILURE() << "random failed";
    }
    return out;
}

class VoiceSession : public ::testing::Test {
protected:
    // The client is built from the shortForm key and the server from the longForm one, so both
    // forms pass through qel_voice_new in each test. Both handles are fresh, with no handshake
    // begun. A fatal failure here keeps the test body from running.
    void SetUp() override {
        crypto_.reset(qel_crypto_create());
        ASSERT_TRUE(crypto_);
        clientId_ = makeIdentity(crypto_.get());
        serverId_ = makeIdentity(crypto_.get());
        client_ = newHandle(clientId_.shortForm, QEL_VOICE_CLIENT);
        server_ = newHandle(serverId_.longForm, QEL_VOICE_SERVER);
        ASSERT_TRUE(client_);
        ASSERT_TRUE(server_);
    }

    // The result can be empty when creation fails, so callers assert on it before use.
    Handle newHandle(const Bytes& key, int role) {
        return Handle(qel_voice_new(crypto_.get(), key.data(), key.size(), role));
    }

    // An ASSERT leaves only this helper, not the test that called it. Callers therefore wrap the
    // call in ASSERT_NO_FATAL_FAILURE, or they would go on with an unconnected pair.
    void connect() {
        VoiceEndpoint c(client_.get());
        VoiceEndpoint s(server_.get());
        HandshakeOutcome r = runHandshake(c, s);
        ASSERT_TRUE(r.moved);
        ASSERT_EQ(r.client, 1);
        ASSERT_EQ(r.server, 1);
    }

    // Writes `data` in pieces on `from` and reads all of it on `to`.
    Bytes send(qel_voice_handle* from, qel_voice_handle* to, const Bytes& data) {
        // All pieces are written before anything is moved, so the data plus 22 bytes of record
        // overhead per piece must stay within QEL_VOICE_BUFFER_MAX. 100000 bytes become six pieces
        // of 16384 and one of 1696, or 100154 bytes on the wire.
        for (std::size_t at = 0; at < data.size(); at += QEL_VOICE_PIECE_MAX) {
            std::size_t len = std::min<std::size_t>(QEL_VOICE_PIECE_MAX, data.size() - at);
            EXPECT_EQ(qel_voice_write(from, data.data() + at, len), 1);
        }
        EXPECT_TRUE(transfer(from, to));
        Bytes got;
        // The checks in this helper are non-fatal, so a short result still reaches the caller,
        // whose comparison with the original data then fails too.
        EXPECT_EQ(readUpTo(to, data.size(), got), 1);
        return got;
    }

    Bytes drained(qel_voice_handle* handle) {
        VoiceEndpoint end(handle);
        Bytes out;
        EXPECT_TRUE(end.drain(out));
        return out;
    }

    // Members are destroyed in reverse order, so both handles are released before the context they
    // were created from. Keep crypto_ first.
    Crypto crypto_;
    Identity clientId_;
    Identity serverId_;
    Handle client_;
    Handle server_;
};

// Drives each step by hand instead of through runHandshake, to pin the return values: 0 means the
// handshake is not finished and output may be waiting, 1 means it is complete on this side. Output
// has to be drained and fed to the peer after each step, including after the client's 1, since the
// server cannot finish without those last bytes.
TEST_F(VoiceSession, HandshakeFollowsTheCallingOrderAndBothSeeTheClientFinished) {
    ASSERT_EQ(qel_voice_handshake(client_.get()), 0);
    Bytes clientHello = drained(client_.get());
    ASSERT_FALSE(clientHello.empty());

    EXPECT_EQ(qel_voice_handshake(server_.get()), 0) << "the server has nothing to answer yet";
    EXPECT_TRUE(drained(server_.get()).empty());

    ASSERT_EQ(qel_voice_feed(server_.get(), clientHello.data(), clientHello.size()), 1);
    ASSERT_EQ(qel_voice_handshake(server_.get()), 0);
    Bytes serverFlight = drained(server_.get());
    ASSERT_FALSE(serverFlight.empty());

    ASSERT_EQ(qel_voice_feed(client_.get(), serverFlight.data(), serverFlight.size()), 1);
    ASSERT_EQ(qel_voice_handshake(client_.get()), 1);
    Bytes clientFinished = drained(client_.get());
    ASSERT_FALSE(clientFinished.empty()) << "the client's Finished waits after the call that returns 1";

    EXPECT_EQ(qel_voice_handshake(server_.get()), 0) << "the server needs the client's Finished";
    ASSERT_EQ(qel_voice_feed(server_.get(), clientFinished.data(), clientFinished.size()), 1);
    ASSERT_EQ(qel_voice_handshake(server_.get()), 1);
    EXPECT_TRUE(drained(server_.get()).empty()) << "no session ticket follows the handshake";

    std::array<std::uint8_t, 64> onClient{};
    std::array<std::uint8_t, 64> onServer{};
    // 48 is the output length of SHA-384, the hash of the fixed suite. The buffer is 64 bytes, so
    // the value leaves 16 bytes unused.
    ASSERT_EQ(qel_voice_finished(client_.get(), onClient.data()), 48);
    ASSERT_EQ(qel_voice_finished(server_.get(), onServer.data()), 48);
    EXPECT_EQ(onClient, onServer);
    // Guards against two buffers that match only because nothing was written to them. The next
    // check wants the 16 bytes after the value to be zero.
    EXPECT_NE(std::count(onClient.begin(), onClient.begin() + 48, 0), 48);
    EXPECT_EQ(std::count(onClient.begin() + 48, onClient.end(), 0), 16);
}

TEST_F(VoiceSession, ClientHelloOffersOnlyTheFixedProfile) {
    ASSERT_EQ(qel_voice_handshake(client_.get()), 0);
    std::optional<Hello> hello = parseHello(drained(client_.get()));
    ASSERT_TRUE(hello.has_value());
    ASSERT_EQ(hello->type, 1);

    std::vector<std::uint16_t> suites = hello->suites;
    // 0x00ff is a signalling value of TLS, not a cipher suite. Dropping it lets the comparison
    // demand exactly one real suite whether or not the value was sent.
    suites.erase(std::remove(suites.begin(), suites.end(), std::uint16_t{0x00ff}), suites.end());
    EXPECT_EQ(suites, std::vector<std::uint16_t>{suiteAes256});

    // Presence is asserted before each lookup because operator[] on the map would insert an empty
    // body for a missing type. The group list has a two-byte length prefix and the client's
    // version list a one-byte one, hence the different widths.
    ASSERT_TRUE(hello->extensions.contains(0x000a));
    EXPECT_EQ(listOf(hello->extensions[0x000a], 2), std::vector<std::uint16_t>{hybridGroup});
    ASSERT_TRUE(hello->extensions.contains(0x002b));
    EXPECT_EQ(listOf(hello->extensions[0x002b], 1), std::vector<std::uint16_t>{tls13});

    ASSERT_TRUE(hello->extensions.contains(0x0033));
    // The client's key shares are a two-byte total length followed by entries of group, key length
    // and key. An uncompressed P-384 point is 1 + 48 + 48 = 97 bytes, so the single key is 97 +
    // 1568 = 1665 bytes long. The readers borrow from the map inside hello and must not outlive
    // it.
    Reader shares(hello->extensions[0x0033]);
    Reader list(shares.take(shares.number(2)));
    EXPECT_EQ(list.number(2), hybridGroup);
    EXPECT_EQ(list.number(2), 97u + 1568u) << "a P-384 point and an ML-KEM-1024 key";
    list.take(97 + 1568);
    // Needed beside the left() check: a failed take() would also report 0 bytes left.
    EXPECT_TRUE(list.ok());
    EXPECT_EQ(list.left(), 0u) << "one key share only";

    EXPECT_FALSE(hello->extensions.contains(0x002a)) << "no early data";
    EXPECT_FALSE(hello->extensions.contains(0x0029)) << "no pre-shared key";
    EXPECT_FALSE(hello->extensions.contains(0x0023)) << "no ticket";
}

TEST_F(VoiceSession, ServerHelloPicksTheFixedProfile) {
    ASSERT_EQ(qel_voice_handshake(client_.get()), 0);
    ASSERT_TRUE(transfer(client_.get(), server_.get()));
    ASSERT_EQ(qel_voice_handshake(server_.get()), 0);
    std::optional<Hello> hello = parseHello(drained(server_.get()));
    ASSERT_TRUE(hello.has_value());
    ASSERT_EQ(hello->type, 2);
    EXPECT_EQ(hello->suites, std::vector<std::uint16_t>{suiteAes256});
    ASSERT_TRUE(hello->extensions.contains(0x002b));
    // A server names one version with no list around it, so the raw bytes are compared instead of
    // going through listOf.
    EXPECT_EQ(hello->extensions[0x002b], (Bytes{0x03, 0x04}));
    ASSERT_TRUE(hello->extensions.contains(0x0033));
    // The server's share is one bare entry with no outer length. A HelloRetryRequest also has type
    // 2, but its entry carries just the group; the next read would then return 0 and fail the
    // length check.
    Reader share(hello->extensions[0x0033]);
    EXPECT_EQ(share.number(2), hybridGroup);
    EXPECT_EQ(share.number(2), 97u + 1568u) << "a P-384 point and an ML-KEM-1024 ciphertext";
    EXPECT_FALSE(hello->extensions.contains(0x0029)) << "not resumed";
}

TEST_F(VoiceSession, EveryConnectionHasItsOwnFinished) {
    ASSERT_NO_FATAL_FAILURE(connect());
    std::array<std::uint8_t, 64> first{};
    ASSERT_EQ(qel_voice_finished(client_.get(), first.data()), 48);

    // The same two identities are used again, so a different Finished cannot be put down to
    // different keys. The first value is taken from the client and the second from the server,
    // which works because both ends of one connection report the same value.
    Handle client2 = newHandle(clientId_.shortForm, QEL_VOICE_CLIENT);
    Handle server2 = newHandle(serverId_.longForm, QEL_VOICE_SERVER);
    ASSERT_TRUE(client2 && server2);
    VoiceEndpoint c(client2.get());
    VoiceEndpoint s(server2.get());
    HandshakeOutcome r = runHandshake(c, s);
    ASSERT_EQ(r.client, 1);
    ASSERT_EQ(r.server, 1);
    std::array<std::uint8_t, 64> second{};
    ASSERT_EQ(qel_voice_finished(server2.get(), second.data()), 48);
    EXPECT_NE(first, second) << "a full handshake every time, nothing resumed";
}

TEST_F(VoiceSession, SecondHandshakeIsRefused) {
    ASSERT_NO_FATAL_FAILURE(connect());
    // Once the handshake is complete, another call returns -1, not a second 1. The refusal leaves
    // the connection usable, as the data sent below shows.
    EXPECT_EQ(qel_voice_handshake(client_.get()), -1);
    EXPECT_EQ(qel_voice_handshake(server_.get()), -1);
    EXPECT_EQ(qel_voice_handshake(nullptr), -1);
    // The connection still carries data.
    Bytes data = bytesOf("still here");
    EXPECT_EQ(send(client_.get(), server_.get(), data), data);
}

// Every data call needs the verified state: before the handshake, in the
// middle of it, and after one that failed.
TEST_F(VoiceSession, DataCallsNeedAVerifiedHandshake) {
    struct Call {
        const char* name;
        std::function<int(qel_voice_handle*)> run;
    };
    // Each entry passes a valid buffer and size, so a -1 comes from the handle's state and not
    // from its arguments.
    const std::vector<Call> calls = {
        {"read", [](qel_voice_handle* h) { std::array<std::uint8_t, 16> b{}; return qel_voice_read(h, b.data(), b.size()); }},
        {"write", [](qel_voice_handle* h) { std::array<std::uint8_t, 16> b{}; return qel_voice_write(h, b.data(), b.size()); }},
        {"finished", [](qel_voice_handle* h) { std::array<std::uint8_t, 64> b{}; b.fill(0xaa); int r = qel_voice_finished(h, b.data());
             // A refused call must also clear all 64 bytes. The buffer starts as 0xaa, and if any
             // byte stays non-zero the lambda returns 99, which fails the comparison with -1
             // below.
             return std::count(b.begin(), b.end(), 0) == 64 ? r : 99; }},
        {"own certificate", [](qel_voice_handle* h) { Bytes b(QEL_VOICE_CERT_MAX); return qel_voice_certificate(h, 1, b.data(), b.size()); }},
        {"peer certificate", [](qel_voice_handle* h) { Bytes b(QEL_VOICE_CERT_MAX); return qel_voice_certificate(h, 0, b.data(), b.size()); }},
    };

    Handle failed = newHandle(clientId_.shortForm, QEL_VOICE_CLIENT);
    ASSERT_TRUE(failed);
    ASSERT_EQ(qel_voice_handshake(failed.get()), 0);
    Bytes garbage(64, 0x42);
    // Feeding only queues bytes and does not judge them, so it accepts the garbage. The error
    // shows up in the next handshake call.
    ASSERT_EQ(qel_voice_feed(failed.get(), garbage.data(), garbage.size()), 1);
    ASSERT_EQ(qel_voice_handshake(failed.get()), -1);
    EXPECT_EQ(qel_voice_handshake(failed.get()), -1) << "a failed handshake stays failed";

    ASSERT_EQ(qel_voice_handshake(client_.get()), 0);  // the client is now half-way
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        // The null handle comes first, then the three states: server_ has had no handshake call,
        // client_ has sent its hello and waits, and failed has already returned -1.
        EXPECT_EQ(call.run(nullptr), -1);
        EXPECT_EQ(call.run(server_.get()), -1) << "created";
        EXPECT_EQ(call.run(client_.get()), -1) << "handshaking";
        EXPECT_EQ(call.run(failed.get()), -1) << "failed";
    }
}

class VoiceSessionData : public VoiceSession, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(VoiceSessionData, CrossesBothWays) {
    ASSERT_NO_FATAL_FAILURE(connect());
    Bytes up = randomBytes(crypto_.get(), GetParam());
    Bytes down = randomBytes(crypto_.get(), GetParam());
    EXPECT_EQ(send(client_.get(), server_.get(), up), up);
    EXPECT_EQ(send(server_.get(), client_.get(), down), down);
    std::array<std::uint8_t, 16> rest{};
    // Here 0 means that no data is waiting, as opposed to -1 for an error. It proves that send()
    // left nothing behind and that no extra bytes arrived.
    EXPECT_EQ(qel_voice_read(server_.get(), rest.data(), rest.size()), 0) << "nothing more waits";
    EXPECT_EQ(qel_voice_read(client_.get(), rest.data(), rest.size()), 0);
}

// One byte, one full piece, and more than one piece (up to what fits in the
// incoming buffer at once).
INSTANTIATE_TEST_SUITE_P(Sizes, VoiceSessionData,
                         ::testing::Values(std::size_t{1}, std::size_t{1000}, std::size_t{16384},
                                           std::size_t{16385}, std::size_t{100000}));

TEST_F(VoiceSession, ReadHandsAPieceOutInSmallParts) {
    ASSERT_NO_FATAL_FAILURE(connect());
    Bytes data = randomBytes(crypto_.get(), 16384);
    ASSERT_EQ(qel_voice_write(client_.get(), data.data(), data.size()), 1);
    ASSERT_TRUE(transfer(client_.get(), server_.get()));
    Bytes got;
    std::array<std::uint8_t, 1000> part{};
    // With full reads, 16384 bytes come out as 16 parts of 1000 and one of 384, and the next read
    // returns 0. An error also ends the loop, but then got is short and the comparison below
    // fails.
    for (int n; (n = qel_voice_read(server_.get(), part.data(), part.size())) > 0;) {
        EXPECT_LE(n, 1000);
        got.insert(got.end(), part.begin(), part.begin() + n);
    }
    EXPECT_EQ(got, data);
}

TEST_F(VoiceSession, RecordFedByteByByteIsReadOnlyWhenWhole) {
    ASSERT_NO_FATAL_FAILURE(connect());
    Bytes data = bytesOf("one record");
    ASSERT_EQ(qel_voice_write(server_.get(), data.data(), data.size()), 1);
    Bytes record = drained(server_.get());
    ASSERT_GT(record.size(), data.size());
    std::array<std::uint8_t, 64> out{};
    // Feeds everything but the last byte. The ten bytes of text make a record of 5 + 10 + 1 + 16 =
    // 32 bytes, so 31 reads return 0 and only the 32nd byte releases the text. The tag comes last,
    // and no plaintext may come out before it has been verified.
    for (std::size_t i = 0; i + 1 < record.size(); ++i) {
        ASSERT_EQ(qel_voice_feed(client_.get(), &record[i], 1), 1);
        ASSERT_EQ(qel_voice_read(client_.get(), out.data(), out.size()), 0) << "byte " << i;
    }
    ASSERT_EQ(qel_voice_feed(client_.get(), &record.back(), 1), 1);
    ASSERT_EQ(qel_voice_read(client_.get(), out.data(), out.size()), static_cast<int>(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
}

// The pending count never says 0 while a read could still hand out data,
// and says 0 once everything fed was read.
TEST_F(VoiceSession, PendingIsZeroExactlyWhenAReadNeedsInput) {
    EXPECT_EQ(qel_voice_pending(nullptr), -1);
    // Unlike the data calls, the count does not need a finished handshake: a fresh handle gives 0,
    // not -1.
    EXPECT_EQ(qel_voice_pending(server_.get()), 0) << "before the handshake";
    ASSERT_NO_FATAL_FAILURE(connect());
    std::array<std::uint8_t, QEL_VOICE_PIECE_MAX> out{};
    EXPECT_EQ(qel_voice_pending(server_.get()), 0);
    EXPECT_EQ(qel_voice_read(server_.get(), out.data(), out.size()), 0);

    // Two records fed at once, the first read in parts.
    const Bytes first = randomBytes(crypto_.get(), 3000);
    const Bytes second = bytesOf("second record");
    ASSERT_EQ(qel_voice_write(client_.get(), first.data(), first.size()), 1);
    ASSERT_EQ(qel_voice_write(client_.get(), second.data(), second.size()), 1);
    ASSERT_TRUE(transfer(client_.get(), server_.get()));
    Bytes got;
    // The two records hold 3000 + 13 bytes, so reads of up to 1000 should need four rounds. The
    // limit of 10 stops the loop if reads return too little. Pending must be positive before each
    // read, also when the first record is used up and the second has not been opened yet.
    for (int round = 0; round < 10 && got.size() < first.size() + second.size(); ++round) {
        ASSERT_GT(qel_voice_pending(server_.get()), 0) << "after " << got.size() << " bytes";
        const int n = qel_voice_read(server_.get(), out.data(), 1000);
        ASSERT_GT(n, 0);
        got.insert(got.end(), out.begin(), out.begin() + n);
    }
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(qel_voice_pending(server_.get()), 0);
    EXPECT_EQ(qel_voice_read(server_.get(), out.data(), out.size()), 0);

    // A record fed byte by byte: whenever the count is 0, a read has nothing.
    const Bytes third = bytesOf("third");
    ASSERT_EQ(qel_voice_write(client_.get(), third.data(), third.size()), 1);
    const Bytes record = drained(client_.get());
    for (std::size_t i = 0; i < record.size(); ++i) {
        ASSERT_EQ(qel_voice_feed(server_.get(), &record[i], 1), 1);
        const int pending = qel_voice_pending(server_.get());
        ASSERT_GE(pending, 0);
        const int n = qel_voice_read(server_.get(), out.data(), out.size());
        // The check goes one way only. A positive count with a partial record is allowed even
        // though the read returns 0, but a count of 0 must mean the read has nothing to give.
        if (pending == 0) {
            ASSERT_EQ(n, 0) << "byte " << i;
        }
        if (n > 0) {
            // Text may appear only with the record's final byte.
            EXPECT_EQ(i + 1, record.size());
            EXPECT_TRUE(std::equal(third.begin(), third.end(), out.begin()));
        }
    }
    EXPECT_EQ(qel_voice_pending(server_.get()), 0);
}

// An error some other code left in the thread's queue does not turn a read
// that waits for input, or a write, into a failure.
TEST_F(VoiceSession, AnErrorLeftOnTheThreadDoesNotFailTheNextCall) {
    ASSERT_NO_FATAL_FAILURE(connect());
    std::array<std::uint8_t, 64> out{};
    // OpenSSL consults the thread's error queue when it works out why a call returned no data, so
    // a stale entry could make "needs input" look like a failure. The zero from ERR_peek_error
    // afterwards shows that the old entry is gone too.
    ERR_raise(ERR_LIB_USER, 1);
    EXPECT_EQ(qel_voice_read(server_.get(), out.data(), out.size()), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);

    const Bytes data = bytesOf("after a stale error");
    ERR_raise(ERR_LIB_USER, 2);
    ASSERT_EQ(qel_voice_write(client_.get(), data.data(), data.size()), 1);
    ASSERT_TRUE(transfer(client_.get(), server_.get()));
    ERR_raise(ERR_LIB_USER, 3);
    ASSERT_EQ(qel_voice_read(server_.get(), out.data(), out.size()), static_cast<int>(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    // The queue belongs to the thread and outlives this test, so it is emptied for tests that
    // expect it to be empty.
    ERR_clear_error();
}

TEST_F(VoiceSession, ArgumentsOutsideTheLimitsAreRefused) {
    ASSERT_NO_FATAL_FAILURE(connect());
    // One byte over the buffer limit. It serves as input for write and feed and as the target for
    // read and drain.
    Bytes big(QEL_VOICE_BUFFER_MAX + 1, 0x17);
    qel_voice_handle* h = client_.get();
    struct Case {
        const char* name;
        int result;
    };
    // The calls run here, in order, while the list is being built; the loop below only compares
    // the stored results. All of them act on an established connection, so the state is not what
    // gets them refused.
    const std::vector<Case> cases = {
        {"write of 16,385 bytes", qel_voice_write(h, big.data(), 16385)},
        {"write of 0 bytes", qel_voice_write(h, big.data(), 0)},
        {"write of NULL", qel_voice_write(h, nullptr, 10)},
        {"write on NULL", qel_voice_write(nullptr, big.data(), 10)},
        {"read into 16,385", qel_voice_read(h, big.data(), 16385)},
        {"read into 0", qel_voice_read(h, big.data(), 0)},
        {"read into NULL", qel_voice_read(h, nullptr, 10)},
        {"read on NULL", qel_voice_read(nullptr, big.data(), 10)},
        {"feed of 131,073 bytes", qel_voice_feed(h, big.data(), big.size())},
        {"feed of 0 bytes", qel_voice_feed(h, big.data(), 0)},
        {"feed of NULL", qel_voice_feed(h, nullptr, 10)},
        {"feed on NULL", qel_voice_feed(nullptr, big.data(), 10)},
        {"drain into 131,073", qel_voice_drain(h, big.data(), big.size())},
        {"drain into 0", qel_voice_drain(h, big.data(), 0)},
        {"drain into NULL", qel_voice_drain(h, nullptr, 10)},
        {"drain on NULL", qel_voice_drain(nullptr, big.data(), 10)},
        {"finished into NULL", qel_voice_finished(h, nullptr)},
        {"certificate into NULL", qel_voice_certificate(h, 1, nullptr, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, -1);
    }
    // None of the refusals queued anything; the largest legal piece passes.
    EXPECT_TRUE(drained(client_.get()).empty());
    Bytes piece(QEL_VOICE_PIECE_MAX, 0x5a);
    EXPECT_EQ(send(client_.get(), server_.get(), piece), piece);
}

TEST_F(VoiceSession, FeedRefusesWhatWouldOverfillTheIncomingBuffer) {
    Bytes chunk(100000, 0x16);
    // 100000 bytes fit and another 100000 do not. The refused feed must queue nothing: 131072 -
    // 100000 = 31072 more bytes still fit exactly, and after that even one byte is too many. No
    // handshake is needed, because feeding does not look at the content.
    EXPECT_EQ(qel_voice_feed(server_.get(), chunk.data(), chunk.size()), 1);
    EXPECT_EQ(qel_voice_feed(server_.get(), chunk.data(), chunk.size()), -1);
    EXPECT_EQ(qel_voice_feed(server_.get(), chunk.data(), QEL_VOICE_BUFFER_MAX - chunk.size()), 1)
        << "exactly full is allowed";
    EXPECT_EQ(qel_voice_feed(server_.get(), chunk.data(), 1), -1);

    Bytes full(QEL_VOICE_BUFFER_MAX, 0x16);
    EXPECT_EQ(qel_voice_feed(client_.get(), full.data(), full.size()), 1);
}

TEST_F(VoiceSession, DrainRefusesAnOutgoingBacklogOverTheBound) {
    ASSERT_NO_FATAL_FAILURE(connect());
    Bytes piece(QEL_VOICE_PIECE_MAX, 0x33);
    // A full piece is 16384 + 22 = 16406 bytes on the wire. Seven make 114842, under the limit of
    // 131072; eight make 131248, just over it. The writes themselves succeed either way, and the
    // limit takes effect at the drain.
    for (int i = 0; i < 7; ++i) ASSERT_EQ(qel_voice_write(client_.get(), piece.data(), piece.size()), 1);
    Bytes seven = drained(client_.get());
    EXPECT_GT(seven.size(), 7u * QEL_VOICE_PIECE_MAX);
    EXPECT_LE(seven.size(), std::size_t{QEL_VOICE_BUFFER_MAX});

    for (int i = 0; i < 8; ++i) ASSERT_EQ(qel_voice_write(server_.get(), piece.data(), piece.size()), 1);
    Bytes out(QEL_VOICE_BUFFER_MAX);
    EXPECT_EQ(qel_voice_drain(server_.get(), out.data(), out.size()), -1);
    // The whole backlog is measured, not the size asked for, so a small buffer does not get round
    // the limit.
    EXPECT_EQ(qel_voice_drain(server_.get(), out.data(), 10), -1) << "no part of the backlog comes out";
}

// The waiting-output count is exactly what one drain can hand out at once,
// counting changes nothing, and a backlog a drain refuses is refused here too.
TEST_F(VoiceSession, OutgoingCountsWhatOneDrainTakes) {
    EXPECT_EQ(qel_voice_outgoing(nullptr), -1);
    EXPECT_EQ(qel_voice_outgoing(server_.get()), 0) << "nothing written yet";
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(qel_voice_outgoing(client_.get()), 0) << "the handshake's flights were drained";

    const Bytes data = bytesOf("counted before the drain");
    ASSERT_EQ(qel_voice_write(client_.get(), data.data(), data.size()), 1);
    ASSERT_EQ(qel_voice_write(client_.get(), data.data(), data.size()), 1);
    const int waiting = qel_voice_outgoing(client_.get());
    // Each record is a 5-byte header, 24 bytes of text, one content type byte and a 16-byte tag,
    // 46 in all, so two make 92. Asking again must give the same number, since counting takes
    // nothing out.
    ASSERT_EQ(waiting, static_cast<int>(2 * (5 + data.size() + 1 + 16))) << "two records";
    EXPECT_EQ(qel_voice_outgoing(client_.get()), waiting);
    Bytes out(static_cast<std::size_t>(waiting) + 10, 0);
    ASSERT_EQ(qel_voice_drain(client_.get(), out.data(), static_cast<std::size_t>(waiting)), waiting);
    EXPECT_EQ(qel_voice_outgoing(client_.get()), 0);
    // Cuts off the ten spare bytes, which would otherwise be fed to the server as the start of
    // another record.
    out.resize(static_cast<std::size_t>(waiting));
    ASSERT_EQ(qel_voice_feed(server_.get(), out.data(), out.size()), 1);
    Bytes got;
    ASSERT_EQ(readUpTo(server_.get(), 2 * data.size(), got), 1);
    Bytes twice = data;
    twice.insert(twice.end(), data.begin(), data.end());
    EXPECT_EQ(got, twice);

    // Right at the bound and past it.
    Bytes piece(QEL_VOICE_PIECE_MAX, 0x33);
    for (int i = 0; i < 7; ++i) ASSERT_EQ(qel_voice_write(client_.get(), piece.data(), piece.size()), 1);
    const int seven = qel_voice_outgoing(client_.get());
    EXPECT_GT(seven, 7 * QEL_VOICE_PIECE_MAX);
    EXPECT_EQ(drained(client_.get()).size(), static_cast<std::size_t>(seven));
    for (int i = 0; i < 8; ++i) ASSERT_EQ(qel_voice_write(server_.get(), piece.data(), piece.size()), 1);
    EXPECT_EQ(qel_voice_outgoing(server_.get()), -1);
}

TEST_F(VoiceSession, DrainHandsOutAtMostCap) {
    ASSERT_NO_FATAL_FAILURE(connect());
    Bytes data = bytesOf("split across drains");
    ASSERT_EQ(qel_voice_write(client_.get(), data.data(), data.size()), 1);
    Bytes record;
    std::array<std::uint8_t, 7> part{};
    // The 19 bytes of text make a record of 41 bytes, which is five parts of 7 and one of 6 when
    // each drain fills its buffer. Feeding the joined parts proves that no byte was lost or
    // repeated between drains.
    for (int n; (n = qel_voice_drain(client_.get(), part.data(), part.size())) > 0;) {
        EXPECT_LE(n, 7);
        record.insert(record.end(), part.begin(), part.begin() + n);
    }
    ASSERT_EQ(record.size(), 5 + data.size() + 1 + 16) << "header, text, content type, tag";
    ASSERT_EQ(qel_voice_feed(server_.get(), record.data(), record.size()), 1);
    Bytes got;
    ASSERT_EQ(readUpTo(server_.get(), data.size(), got), 1);
    EXPECT_EQ(got, data);
}

// A record of 100 bytes: 5 header bytes, then 101 encrypted bytes (text and
// content type) and a 16-byte tag.
struct Damage {
    const char* name;
    // Counts from the start of the record, header included, and must stay below 122, the full
    // length for 100 bytes of text.
    std::size_t offset;
};

// Names the case in test listings instead of its raw bytes.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class VoiceSessionTamper : public VoiceSession, public ::testing::WithParamInterface<Damage> {};

TEST_P(VoiceSessionTamper, DamagedRecordIsRefusedAndEndsTheConnection) {
    ASSERT_NO_FATAL_FAILURE(connect());
    Bytes data(100, 0x61);
    ASSERT_EQ(qel_voice_write(client_.get(), data.data(), data.size()), 1);
    Bytes record = drained(client_.get());
    ASSERT_EQ(record.size(), 5u + 101u + 16u);
    // Flipping one bit guarantees a changed byte whatever its value was. The feed below still
    // succeeds, because the damage is found only when the record is opened by the read.
    record[GetParam().offset] ^= 0x01;
    ASSERT_EQ(qel_voice_feed(server_.get(), record.data(), record.size()), 1);
    std::array<std::uint8_t, 128> out{};
    EXPECT_EQ(qel_voice_read(server_.get(), out.data(), out.size()), -1);
    EXPECT_EQ(ERR_peek_error(), 0u) << "a failure leaves nothing queued for the next call";

    // Nothing the client sends afterwards is accepted, and nothing is written.
    ASSERT_EQ(qel_voice_write(client_.get(), data.data(), data.size()), 1);
    ASSERT_TRUE(transfer(client_.get(), server_.get()));
    EXPECT_EQ(qel_voice_read(server_.get(), out.data(), out.size()), -1);
    EXPECT_EQ(qel_voice_write(server_.get(), data.data(), data.size()), -1);
}

INSTANTIATE_TEST_SUITE_P(Offsets, VoiceSessionTamper,
                         ::testing::Values(Damage{"content type", 0}, Damage{"version", 2},
                                           Damage{"first encrypted byte", 5},
                                           Damage{"middle of the text", 55},
                                           Damage{"hidden content type", 105},
                                           Damage{"first tag byte", 106}, Damage{"last tag byte", 121}),
                         [](const ::testing::TestParamInfo<Damage>& tp) {
                             // Test names may not contain spaces, so "first tag byte" becomes
                             // "first_tag_byte". The names must also differ from one another.
                             std::string name = tp.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(VoiceSession, ReplayedRecordIsRefused) {
    ASSERT_NO_FATAL_FAILURE(connect());
    Bytes data = bytesOf("only once");
    ASSERT_EQ(qel_voice_write(client_.get(), data.data(), data.size()), 1);
    Bytes record = drained(client_.get());
    std::array<std::uint8_t, 64> out{};
    ASSERT_EQ(qel_voice_feed(server_.get(), record.data(), record.size()), 1);
    ASSERT_EQ(qel_voice_read(server_.get(), out.data(), out.size()), static_cast<int>(data.size()));
    // The bytes are the same as those just accepted. TLS 1.3 mixes a running record number into
    // each nonce, so the copy is opened as record 1 although it was sealed as record 0, and its
    // tag does not match.
    ASSERT_EQ(qel_voice_feed(server_.get(), record.data(), record.size()), 1);
    EXPECT_EQ(qel_voice_read(server_.get(), out.data(), out.size()), -1);
}

TEST_F(VoiceSession, DamagedServerFlightFailsTheClient) {
    ASSERT_EQ(qel_voice_handshake(client_.get()), 0);
    ASSERT_TRUE(transfer(client_.get(), server_.get()));
    ASSERT_EQ(qel_voice_handshake(server_.get()), 0);
    Bytes flight = drained(server_.get());
    ASSERT_GT(flight.size(), 100u);
    flight.back() ^= 0x80;  // the tag of the record that carries the server's Finished
    // As with data records, the feed accepts the damaged bytes and the handshake call reports the
    // failure. The client then has no Finished value to give out.
    ASSERT_EQ(qel_voice_feed(client_.get(), flight.data(), flight.size()), 1);
    EXPECT_EQ(qel_voice_handshake(client_.get()), -1);
    EXPECT_EQ(ERR_peek_error(), 0u);
    std::array<std::uint8_t, 64> out{};
    EXPECT_EQ(qel_voice_finished(client_.get(), out.data()), -1);
}

// Separate connections share only the library context, so they may run on
// different threads at once.
TEST(VoiceSessionThreads, SeparateConnectionsRunAtOnce) {
    // Declared before the workers and destroyed after they are joined, since every thread uses it
    // by reference.
    Crypto crypto(qel_crypto_create());
    ASSERT_TRUE(crypto);
    constexpr int threads = 4;
    constexpr int rounds = 3;
    // Sized up front and never resized. Each thread writes only its own element, so no lock is
    // needed, and the main thread reads the counts after the joins.
    std::vector<int> passed(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while earlier threads are running.
        workers.emplace_back([&crypto, &passed, t] {
            for (int round = 0; round < rounds; ++round) {
                Identity a = makeIdentity(crypto.get());
                Identity b = makeIdentity(crypto.get());
                Handle client(qel_voice_new(crypto.get(), a.shortForm.data(), a.shortForm.size(), QEL_VOICE_CLIENT));
                Handle server(qel_voice_new(crypto.get(), b.longForm.data(), b.longForm.size(), QEL_VOICE_SERVER));
                // Workers use plain returns instead of assertions. A failure ends that thread's
                // remaining rounds and leaves its count below 3, which the final comparison
                // reports.
                if (!client || !server) return;
                VoiceEndpoint c(client.get());
                VoiceEndpoint s(server.get());
                HandshakeOutcome r = runHandshake(c, s);
                if (r.client != 1 || r.server != 1) return;
                // The fill byte is the thread's number, so data that strayed over from another
                // connection would not compare equal.
                Bytes data(3000, static_cast<std::uint8_t>(t));
                if (qel_voice_write(client.get(), data.data(), data.size()) != 1
                    || !transfer(client.get(), server.get()))
                    return;
                Bytes got;
                if (readUpTo(server.get(), data.size(), got) != 1 || got != data) return;
                ++passed[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(passed, std::vector<int>(threads, rounds));
}

}  // namespace
}  // namespace qel::voicetest
