/*
 * Runs two TLS engines against each other over an in-memory pipe and checks the framed message
 * layer on top: handshake, limits, queueing, failures and close. A message sent on one side gets a
 * four-byte length, is encrypted, crosses the pipe and comes out of one read on the other side.
 * The tests start operations with spawn, let them progress with drive and then look at the
 * outcome. The pipe can hold or fail writes and count them, which shows what a refused or failed
 * send left unwritten. Except where the handshake is itself under test, it must complete before
 * messages are exchanged.
 */
#include "WireTestSupport.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireIO.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

namespace qel {
namespace {

using testing::Outcome;
using testing::Pipe;
using testing::TestPersona;
using testing::drive;
using testing::spawn;

// No error gives false, so an operation that succeeded or is still waiting does not match.
bool failsWith(const std::exception_ptr& error, VoiceWireError::Code code) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const VoiceWireError& e) {
        return e.code() == code;
    } catch (...) {
        return false;
    }
}

// The length goes in high byte first and is independent of the body's real size, so a prefix can
// announce more than follows: frameOf(394241, 8) is 00 06 04 01 and eight filler bytes.
Bytes frameOf(std::uint32_t length, std::size_t body) {
    Bytes frame{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    frame.resize(4 + body, 0x5A);
    return frame;
}

// Two engines of two personas over one pipe: 0 is the TLS server, 1 the client.
class WirePair : public ::testing::Test {
protected:
    void SetUp() override {
        // The personas are made once and shared by the tests, while the engines, the pipe and both
        // ends are new at each call. That lets a test call SetUp again to start over.
        static const TestPersona callee = TestPersona::fresh("callee");
        static const TestPersona caller = TestPersona::fresh("caller");
        pipe = Pipe::make();
        serverCore = VoiceVaultIdentity::make(callee.vault, true);
        clientCore = VoiceVaultIdentity::make(caller.vault, false);
        server = VoiceWireIO::make(io.get_executor(), serverCore, pipe->end(0), [this] { check(); });
        client = VoiceWireIO::make(io.get_executor(), clientCore, pipe->end(1), [this] { check(); });
    }

    // Both ends run this as their owner's check, so setting refuse affects the server and the
    // client alike.
    void check() {
        if (refuse) throw std::runtime_error("not authorised");
    }

    void handshake() {
        // Both sides are started before drive runs, because each needs the other's messages to
        // finish.
        serverInfo = spawn(io, server->handshake(true));
        clientInfo = spawn(io, client->handshake(false));
        drive(io);
        ASSERT_TRUE(serverInfo->value && clientInfo->value);
    }

    // Writes `plain` as application data of the client's engine straight to
    // the pipe, around the client's framing.
    void clientWritesRaw(const Bytes& plain) {
        // Using the engine directly skips send, which would add its own correct length. The
        // handshake must be done first, and the ciphertext has to fit the 65536-byte buffer, since
        // it is drained once.
        qel_voice_handle* handle = clientCore->handle();
        ASSERT_EQ(qel_voice_write(handle, plain.data(), plain.size()), 1);
        Bytes cipher(65536);
        const int n = qel_voice_drain(handle, cipher.data(), cipher.size());
        ASSERT_GT(n, 0);
        cipher.resize(static_cast<std::size_t>(n));
        pipe->deliver(0, std::move(cipher));
    }

    asio::io_context io;
    std::shared_ptr<Pipe> pipe;
    std::shared_ptr<VoiceTLSCore> serverCore, clientCore;
    std::shared_ptr<VoiceWireIO> server, client;
    std::shared_ptr<Outcome<VoiceTLSInfo>> serverInfo, clientInfo;
    bool refuse = false;
};

TEST_F(WirePair, HandshakeGivesBothSidesTheSameFinishedAndTheServerNoPeerCertificate) {
    handshake();
    const VoiceTLSInfo& s = *serverInfo->value;
    const VoiceTLSInfo& c = *clientInfo->value;
    // The client has a certificate of its own, but the server reports none from its peer; only the
    // server's crosses, and the client sees it as peerCert.
    EXPECT_TRUE(s.peerCert.empty());
    EXPECT_EQ(c.peerCert, s.ownCert);
    EXPECT_FALSE(c.ownCert.empty());
    EXPECT_EQ(s.finished, c.finished);
    EXPECT_GE(s.finished.size(), 1u);
    EXPECT_EQ(s.pq, serverCore->publicPQ());
    EXPECT_EQ(c.pq, clientCore->publicPQ());
    EXPECT_EQ(s.nonce.size(), 32u);
    EXPECT_NE(s.nonce, c.nonce);
}

TEST_F(WirePair, MessagesOfTheLimitsCrossAndOutOfRangeOnesAreRefusedUnwritten) {
    handshake();
    for (const std::size_t size : {std::size_t{1}, std::size_t{1000}, VoiceWireIO::maxMessage}) {
        SCOPED_TRACE(size);
        Bytes message(size);
        // Steps of 7 go through all 256 byte values before repeating, so lost or shifted data
        // shows up in the comparison.
        for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<std::uint8_t>(i * 7);
        auto sent = spawn(io, client->send(message));
        auto got = spawn(io, server->read());
        drive(io);
        ASSERT_TRUE(sent->value);
        ASSERT_TRUE(got->value);
        EXPECT_EQ(*got->value, message);
    }
    for (const std::size_t size : {std::size_t{0}, VoiceWireIO::maxMessage + 1}) {
        SCOPED_TRACE(size);
        // The count of writes before the send is kept so that a refusal can be shown to happen
        // before anything reaches the pipe.
        const int writes = pipe->writes_[1];
        auto sent = spawn(io, client->send(Bytes(size, 1)));
        drive(io);
        EXPECT_TRUE(failsWith(sent->error, VoiceWireError::Code::invalidFrame));
        EXPECT_EQ(pipe->writes_[1], writes);
    }
}

TEST_F(WirePair, TwoFramesInOneRecordComeOutOfTwoReads) {
    handshake();
    Bytes two = frameOf(3, 3);
    const Bytes second = frameOf(5, 5);
    two.insert(two.end(), second.begin(), second.end());
    // One write of 16 bytes carries both frames, 4 + 3 and 4 + 5. The first read takes 7 of them,
    // and the 9 left over must be kept for the next.
    clientWritesRaw(two);
    auto first = spawn(io, server->read());
    drive(io);
    ASSERT_TRUE(first->value);
    EXPECT_EQ(first->value->size(), 3u);
    // Nothing more reaches the pipe: the second frame is already decrypted.
    auto next = spawn(io, server->read());
    drive(io);
    ASSERT_TRUE(next->value);
    EXPECT_EQ(next->value->size(), 5u);
}

TEST_F(WirePair, ALengthPrefixOutOfRangeFailsTheRead) {
    for (const std::uint32_t length : {0u, 394241u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        // A bad length ends the line's use, so each case gets fresh engines and a fresh pipe.
        SetUp();
        handshake();
        clientWritesRaw(frameOf(length, 8));
        // Only eight body bytes ever arrive, so the read has to fail on the prefix alone; waiting
        // for the announced length would leave it pending.
        auto got = spawn(io, server->read());
        drive(io);
        EXPECT_TRUE(failsWith(got->error, VoiceWireError::Code::invalidFrame));
    }
}

TEST_F(WirePair, ASecondConcurrentReadFailsAtOnceAndTheFirstStillCompletes) {
    handshake();
    auto first = spawn(io, server->read());
    drive(io);
    EXPECT_FALSE(first->done);
    auto second = spawn(io, server->read());
    // The second read is refused without touching the first, which stays parked and receives the
    // message sent afterwards.
    drive(io);
    EXPECT_TRUE(failsWith(second->error, VoiceWireError::Code::invalidFrame));
    auto sent = spawn(io, client->send(Bytes{9, 8, 7}));
    drive(io);
    ASSERT_TRUE(first->value);
    EXPECT_EQ(*first->value, (Bytes{9, 8, 7}));
}

TEST_F(WirePair, OutstandingWritesAreBoundedByCountAndBytes) {
    handshake();
    pipe->holdWrites(1, true);
    std::vector<std::shared_ptr<Outcome<bool>>> sends;
    // The 24 sends stay outstanding because the pipe holds the first of them. One more exceeds the
    // count, however small it is.
    for (int i = 0; i < 24; ++i) sends.push_back(spawn(io, client->send(Bytes{1})));
    drive(io);
    EXPECT_EQ(pipe->heldWrites(), 1u);  // the chain hands them over one by one
    auto refused = spawn(io, client->send(Bytes{2}));
    drive(io);
    EXPECT_TRUE(failsWith(refused->error, VoiceWireError::Code::backpressure));
    pipe->holdWrites(1, false);
    // A finished write lets the next in the chain reach the pipe, so releasing and driving repeat
    // until nothing is held.
    while (pipe->heldWrites() > 0) {
        pipe->releaseWrites();
        drive(io);
    }
    for (auto& s : sends) EXPECT_TRUE(s->value);

    pipe->holdWrites(1, true);
    // Two messages of the largest size fit the byte limit and a third does not. With so few
    // outstanding, the refusal cannot come from the count of 24.
    auto big1 = spawn(io, client->send(Bytes(VoiceWireIO::maxMessage, 3)));
    auto big2 = spawn(io, client->send(Bytes(VoiceWireIO::maxMessage, 3)));
    drive(io);
    auto big3 = spawn(io, client->send(Bytes(VoiceWireIO::maxMessage, 3)));
    drive(io);
    EXPECT_TRUE(failsWith(big3->error, VoiceWireError::Code::backpressure));
    EXPECT_FALSE(big1->done);
    EXPECT_FALSE(big2->done);
    pipe->holdWrites(1, false);
    while (pipe->heldWrites() > 0) {
        pipe->releaseWrites();
        drive(io);
    }
    EXPECT_TRUE(big1->value && big2->value);
}

TEST_F(WirePair, AFailedWriteFailsTheWritesQueuedBehindItWithoutWritingThem) {
    handshake();
    pipe->holdWrites(1, true);
    auto a = spawn(io, client->send(Bytes{1}));
    auto b = spawn(io, client->send(Bytes{2}));
    drive(io);
    // The first write is still held and not yet in written_, so an unchanged size later proves
    // that neither message was written.
    const std::size_t before = pipe->written_[1].size();
    pipe->failNext_[1] = true;
    pipe->holdWrites(1, false);
    pipe->releaseWrites();
    drive(io);
    ASSERT_TRUE(a->error && b->error);
    EXPECT_TRUE(a->failedWith<std::runtime_error>());
    EXPECT_TRUE(b->failedWith<std::runtime_error>());
    EXPECT_EQ(pipe->written_[1].size(), before);
    // The chain is over once nothing is outstanding: a later write is tried
    // again (the owner closes a line whose write failed).
    auto c = spawn(io, client->send(Bytes{3}));
    drive(io);
    EXPECT_TRUE(c->value);
    EXPECT_GT(pipe->written_[1].size(), before);
}

TEST_F(WirePair, AnOversizedTransportChunkEndsTheStep) {
    auto info = spawn(io, server->handshake(true));
    // One byte over the largest chunk is enough, and the error is closed, not invalidFrame,
    // because the limit is on the transport and not on a message.
    pipe->deliverWhole(0, Bytes(VoiceWireIO::maxChunk + 1, 0x16));
    drive(io);
    EXPECT_TRUE(failsWith(info->error, VoiceWireError::Code::closed));
}

TEST_F(WirePair, TheOwnersCheckStopsEveryStepAndCloseEndsTheLine) {
    handshake();
    refuse = true;
    auto sent = spawn(io, client->send(Bytes{1}));
    drive(io);
    // The owner's own exception must come out unchanged and not be turned into a wire error.
    EXPECT_TRUE(sent->failedWith<std::runtime_error>());
    refuse = false;
    auto pending = spawn(io, server->read());
    drive(io);
    server->close();
    // A second close must be harmless. The waiting read ends with closed, and so does a send
    // started afterwards.
    server->close();
    drive(io);
    EXPECT_TRUE(failsWith(pending->error, VoiceWireError::Code::closed));
    EXPECT_TRUE(pipe->closed_);
    auto later = spawn(io, server->send(Bytes{1}));
    drive(io);
    EXPECT_TRUE(failsWith(later->error, VoiceWireError::Code::closed));
}

}  // namespace
}  // namespace qel
