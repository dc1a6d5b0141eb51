// The link's wire read back over an in-memory pipe: whatever way the
// decrypted stream is cut into records, and the records into transport
// chunks, the reader hands out exactly the units that were framed, one at a
// time, and refuses a bad length.
#include "CQELCrypto/qel_voice.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELClassicAccount/Lan/LanIdentity.h"
#include "QELClassicAccount/Lan/LanWire.h"
#include "../Calls/Wire/WireTestSupport.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <span>
#include <vector>

namespace qel {
namespace {

Bytes unitOf(std::size_t size, std::uint8_t seed) {
    Bytes unit(size);
    for (std::size_t i = 0; i < size; ++i) unit[i] = static_cast<std::uint8_t>(seed + i * 7);
    return unit;
}

Bytes framed(const Bytes& unit) {
    const auto n = static_cast<std::uint32_t>(unit.size());
    Bytes out{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
              static_cast<std::uint8_t>(n)};
    out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// A reader's wire against a bare engine on the writing side, so that the
// test decides how the plaintext is cut into records and the ciphertext into
// chunks.
class LanWireRead : public ::testing::Test {
protected:
    void SetUp() override {
        pipe_ = testing::Pipe::make();
        const LanIdentity a = LanIdentity::generate();
        const LanIdentity b = LanIdentity::generate();
        writerCore_ = a.tlsCore(false);
        auto writer = LanWire::make(writerCore_, pipe_->end(0));
        reader_ = LanWire::make(b.tlsCore(true), pipe_->end(1));
        auto clientShake = testing::spawn(io_, writer->handshake(false));
        auto serverShake = testing::spawn(io_, reader_->handshake(true));
        testing::drive(io_);
        ASSERT_TRUE(clientShake->value && serverShake->value);
    }

    // Seals each piece as one record and returns the ciphertext.
    Bytes records(const std::vector<Bytes>& pieces) {
        for (const Bytes& piece : pieces) {
            EXPECT_EQ(qel_voice_write(writerCore_->handle(), piece.data(), piece.size()), 1);
        }
        Bytes out(QEL_VOICE_BUFFER_MAX);
        const int n = qel_voice_drain(writerCore_->handle(), out.data(), out.size());
        EXPECT_GT(n, 0);
        out.resize(static_cast<std::size_t>(std::max(n, 0)));
        return out;
    }

    // Delivers `cipher` to the reader in chunks of `chunk` bytes.
    void deliver(const Bytes& cipher, std::size_t chunk) {
        for (std::size_t at = 0; at < cipher.size(); at += chunk) {
            const auto end = std::min(cipher.size(), at + chunk);
            pipe_->deliver(1, Bytes(cipher.begin() + static_cast<std::ptrdiff_t>(at),
                                    cipher.begin() + static_cast<std::ptrdiff_t>(end)));
        }
    }

    // Reads units until `count` arrived or the reader waits.
    std::vector<Bytes> readUnits(std::size_t count) {
        std::vector<Bytes> got;
        for (std::size_t i = 0; i < count; ++i) {
            if (quick_) {
                // What is already received comes without a suspension.
                Bytes unit;
                try {
                    if (reader_->tryRead(unit)) {
                        got.push_back(std::move(unit));
                        continue;
                    }
                } catch (...) {
                    error_ = std::current_exception();
                    break;
                }
            }
            auto reading = testing::spawn(io_, quick_ ? readInto() : reader_->read());
            testing::drive(io_);
            if (!reading->done) {
                pipe_->closeAll();
                testing::drive(io_);
                break;
            }
            if (!reading->value) {
                error_ = reading->error;
                break;
            }
            got.push_back(std::move(*reading->value));
        }
        return got;
    }

    // A read into a buffer the reader keeps, as the link's reader does.
    asio::awaitable<Bytes> readInto() {
        auto reading = reader_->read(kept_);
        co_await std::move(reading);
        co_return kept_;
    }

    bool quick_ = false;
    Bytes kept_;
    asio::io_context io_;
    std::shared_ptr<testing::Pipe> pipe_;
    std::shared_ptr<VoiceTLSCore> writerCore_;
    std::shared_ptr<LanWire> reader_;
    std::exception_ptr error_;
};

TEST_F(LanWireRead, UnitsComeOutWholeAndInOrderHoweverTheStreamIsCut) {
    const Bytes a = unitOf(1, 1);
    const Bytes b = unitOf(1024, 2);
    const Bytes c = unitOf(20000, 3);
    Bytes stream = framed(a);
    for (const Bytes* u : {&b, &c}) {
        const Bytes f = framed(*u);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    struct Case {
        const char* name;
        std::vector<std::size_t> cuts;  // record lengths; the rest is one last record
        std::size_t chunk;
    };
    const Case cases[] = {
        {"one record per unit", {5, 1028}, 4096},
        {"two units and a header start in one record", {5 + 1028 + 2}, 4096},
        {"a header split over three records", {1, 2, 1, 1}, 4096},
        {"each unit cut at its middle", {3, 514, 1030}, 4096},
        {"whole stream in two records, fed byte by byte", {16384}, 1},
        {"records fed in odd chunks", {700, 700, 700}, 333},
    };
    for (const bool quick : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            SCOPED_TRACE(quick ? "quick reads first" : "awaited reads");
            quick_ = quick;
            std::vector<Bytes> pieces;
            std::size_t at = 0;
            for (std::size_t n : k.cuts) {
                pieces.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                    stream.begin() + static_cast<std::ptrdiff_t>(at + n));
                at += n;
            }
            while (at < stream.size()) {
                const std::size_t n = std::min<std::size_t>(QEL_VOICE_PIECE_MAX, stream.size() - at);
                pieces.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                    stream.begin() + static_cast<std::ptrdiff_t>(at + n));
                at += n;
            }
            deliver(records(pieces), k.chunk);
            const auto got = readUnits(3);
            ASSERT_FALSE(error_);
            ASSERT_EQ(got.size(), 3u);
            EXPECT_EQ(got[0], a);
            EXPECT_EQ(got[1], b);
            EXPECT_EQ(got[2], c);
            // Nothing more is there: the next read waits.
            auto next = testing::spawn(io_, reader_->read());
            testing::drive(io_);
            EXPECT_FALSE(next->done);
            // A read that waits takes the unit that comes later.
            const Bytes one = unitOf(3, 9);
            deliver(records({framed(one)}), 4096);
            testing::drive(io_);
            ASSERT_TRUE(next->done);
            ASSERT_TRUE(next->value);
            EXPECT_EQ(*next->value, one);
        }
    }
}

TEST_F(LanWireRead, ABadLengthInARecordIsAnInvalidFrame) {
    struct Case {
        const char* name;
        Bytes record;
        std::size_t before;  // whole units ahead of the bad length
    };
    const Bytes good = framed(unitOf(10, 4));
    Bytes afterGood = good;
    afterGood.insert(afterGood.end(), {0, 0, 0, 0, 1});
    const Case cases[] = {
        {"zero length", {0, 0, 0, 0, 1, 2, 3}, 0},
        {"over the bound", {0, 0x06, 0x04, 0x01, 1}, 0},
        {"zero length after a whole unit", afterGood, 1},
    };
    for (const bool quick : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            SCOPED_TRACE(quick ? "quick reads first" : "awaited reads");
            SetUp();
            quick_ = quick;
            error_ = nullptr;
            deliver(records({k.record}), 4096);
            const auto got = readUnits(2);
            ASSERT_TRUE(error_);
            try {
                std::rethrow_exception(error_);
            } catch (const VoiceWireError& e) {
                EXPECT_EQ(e.code(), VoiceWireError::Code::invalidFrame);
            } catch (...) {
                ADD_FAILURE() << "another error";
            }
            ASSERT_EQ(got.size(), k.before);
            if (k.before == 1) {
                EXPECT_EQ(got[0], unitOf(10, 4));
            }
        }
    }
}

// Several records in one transport chunk: the first read awaits input, the
// rest are taken at once into the same buffer, and then the reader says it
// has to wait. A quick read is refused while a read is under way.
TEST_F(LanWireRead, QuickReadsTakeWhatIsReceivedIntoAKeptBuffer) {
    const Bytes a = unitOf(300, 1);
    const Bytes b = unitOf(200, 2);
    const Bytes c = unitOf(100, 3);
    deliver(records({framed(a), framed(b), framed(c)}), 4096);

    Bytes into;
    EXPECT_FALSE(reader_->tryRead(into));  // nothing fed to the engine yet
    auto first = testing::spawn(io_, readInto());
    testing::drive(io_);
    ASSERT_TRUE(first->value);
    EXPECT_EQ(*first->value, a);
    const std::size_t capacity = kept_.capacity();
    const std::uint8_t* storage = kept_.data();

    ASSERT_TRUE(reader_->tryRead(kept_));
    EXPECT_EQ(kept_, b);
    ASSERT_TRUE(reader_->tryRead(kept_));
    EXPECT_EQ(kept_, c);
    EXPECT_EQ(kept_.capacity(), capacity);
    EXPECT_EQ(kept_.data(), storage);
    EXPECT_FALSE(reader_->tryRead(kept_));
    EXPECT_EQ(kept_, c);  // a refused quick read leaves the buffer alone

    auto waiting = testing::spawn(io_, readInto());
    testing::drive(io_);
    ASSERT_FALSE(waiting->done);
    try {
        reader_->tryRead(into);
        ADD_FAILURE() << "a quick read during a read";
    } catch (const VoiceWireError& e) {
        EXPECT_EQ(e.code(), VoiceWireError::Code::invalidFrame);
    }
    deliver(records({framed(a)}), 4096);
    testing::drive(io_);
    ASSERT_TRUE(waiting->value);
    EXPECT_EQ(*waiting->value, a);
}

// Through two wires with the writer's own framing: sizes at and around the
// record bound, several sends before any read.
TEST(LanWireBoth, MessagesAroundTheRecordBoundCrossIntact) {
    const LanIdentity a = LanIdentity::generate();
    const LanIdentity b = LanIdentity::generate();
    asio::io_context io;
    auto pipe = testing::Pipe::make();
    auto writer = LanWire::make(a.tlsCore(false), pipe->end(0));
    auto reader = LanWire::make(b.tlsCore(true), pipe->end(1));
    auto clientShake = testing::spawn(io, writer->handshake(false));
    auto serverShake = testing::spawn(io, reader->handshake(true));
    testing::drive(io);
    ASSERT_TRUE(clientShake->value && serverShake->value);

    const std::vector<std::size_t> sizes = {1, 16379, 16380, 16381, 32768, 394240, 2};
    for (const bool view : {false, true}) {
        SCOPED_TRACE(view ? "sent from a view" : "sent as owned bytes");
        auto writing = [&]() -> asio::awaitable<void> {
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                if (view) {
                    const Bytes message = unitOf(sizes[i], static_cast<std::uint8_t>(i));
                    auto sending = writer->send(std::span<const std::uint8_t>(message));
                    co_await std::move(sending);
                } else {
                    auto sending = writer->send(unitOf(sizes[i], static_cast<std::uint8_t>(i)));
                    co_await std::move(sending);
                }
            }
        };
        std::vector<Bytes> got;
        auto reading = [&]() -> asio::awaitable<void> {
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                auto next = reader->read();
                got.push_back(co_await std::move(next));
            }
        };
        auto wrote = testing::spawn(io, writing());
        auto read = testing::spawn(io, reading());
        testing::drive(io);
        ASSERT_TRUE(wrote->value);
        ASSERT_TRUE(read->value);
        ASSERT_EQ(got.size(), sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            SCOPED_TRACE(sizes[i]);
            EXPECT_EQ(got[i], unitOf(sizes[i], static_cast<std::uint8_t>(i)));
        }
    }
}

// A transport with no direct write: the wire hands each batch over.
class OwnedBytesOnly final : public ChannelTransport {
public:
    explicit OwnedBytesOnly(std::shared_ptr<ChannelTransport> inner) : inner_(std::move(inner)) {}
    asio::awaitable<std::optional<Bytes>> read() override { return inner_->read(); }
    asio::awaitable<void> write(Bytes bytes) override { return inner_->write(std::move(bytes)); }
    void close() override { inner_->close(); }

private:
    std::shared_ptr<ChannelTransport> inner_;
};

// Sends made while a write is held back join one batch behind it; whether
// the transport writes from the wire's buffers or takes each batch, every
// message arrives intact, and a refused write fails every send it held.
TEST(LanWireBoth, SendsBehindAHeldWriteJoinOneBatch) {
    for (const bool direct : {true, false}) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(direct ? "direct writes" : "batches handed over");
            SCOPED_TRACE(refused ? "the held write is refused" : "the held write goes");
            const LanIdentity a = LanIdentity::generate();
            const LanIdentity b = LanIdentity::generate();
            asio::io_context io;
            auto pipe = testing::Pipe::make();
            std::shared_ptr<ChannelTransport> end = pipe->end(0);
            if (!direct) end = std::make_shared<OwnedBytesOnly>(end);
            auto writer = LanWire::make(a.tlsCore(false), end);
            auto reader = LanWire::make(b.tlsCore(true), pipe->end(1));
            auto clientShake = testing::spawn(io, writer->handshake(false));
            auto serverShake = testing::spawn(io, reader->handshake(true));
            testing::drive(io);
            ASSERT_TRUE(clientShake->value && serverShake->value);

            const int before = pipe->writes_[0];
            const std::vector<Bytes> messages = {unitOf(5000, 1), unitOf(300, 2), unitOf(40000, 3)};
            pipe->holdWrites(0, true);
            std::vector<std::shared_ptr<testing::Outcome<bool>>> sends;
            for (const Bytes& m : messages) {
                sends.push_back(testing::spawn(io, writer->send(Bytes(m))));
                testing::drive(io);
            }
            EXPECT_EQ(pipe->heldWrites(), 1u);
            for (const auto& sent : sends) EXPECT_FALSE(sent->done);
            if (refused) pipe->failNext_[0] = true;
            pipe->holdWrites(0, false);
            pipe->releaseWrites();
            testing::drive(io);
            for (const auto& sent : sends) {
                ASSERT_TRUE(sent->done);
                if (refused) {
                    EXPECT_TRUE(sent->failedWith<std::runtime_error>());
                } else {
                    EXPECT_TRUE(sent->value);
                }
            }
            if (refused) continue;
            EXPECT_EQ(pipe->writes_[0] - before, 2) << "the first send, then the two behind it";

            // Later sends reuse the buffers and still carry their own bytes.
            std::vector<Bytes> all = messages;
            all.push_back(unitOf(70, 4));
            all.push_back(unitOf(20000, 5));
            for (std::size_t i = 3; i < all.size(); ++i) {
                auto sent = testing::spawn(io, writer->send(Bytes(all[i])));
                testing::drive(io);
                ASSERT_TRUE(sent->value);
            }
            std::vector<Bytes> got;
            auto reading = [&]() -> asio::awaitable<void> {
                for (std::size_t i = 0; i < all.size(); ++i) {
                    auto next = reader->read();
                    got.push_back(co_await std::move(next));
                }
            };
            auto read = testing::spawn(io, reading());
            testing::drive(io);
            ASSERT_TRUE(read->value);
            EXPECT_EQ(got, all);
        }
    }
}

// The pipe copies a direct write, joins it to the direct writes queued just
// before, and reads it like any other write: up to a read's size across
// write boundaries, a whole chunk alone.
TEST(LanPipe, DirectWritesReadLikeASocket) {
    asio::io_context io;
    auto pipe = testing::Pipe::make();
    auto from = pipe->end(0);
    auto to = pipe->end(1);
    auto write = [&](Bytes& source) {
        auto wrote = testing::spawn(io, from->writeFrom(ByteView(source)));
        testing::drive(io);
        ASSERT_TRUE(wrote->value);
        // What was written is the pipe's own: the source may change now.
        std::fill(source.begin(), source.end(), std::uint8_t{0xee});
    };
    auto read = [&]() -> Bytes {
        auto got = testing::spawn(io, to->read());
        testing::drive(io);
        if (!got->value || !*got->value) {
            ADD_FAILURE() << "no chunk";
            return {};
        }
        return std::move(**got->value);
    };
    auto part = [](const Bytes& bytes, std::size_t begin, std::size_t end) {
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(begin), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    };

    const Bytes stream = unitOf(6000, 1);
    Bytes first = part(stream, 0, 3000);
    Bytes second = part(stream, 3000, 6000);
    write(first);
    write(second);
    pipe->deliverWhole(1, Bytes{9, 9, 9});
    Bytes last = unitOf(100, 2);
    write(last);
    EXPECT_EQ(read(), part(stream, 0, testing::Pipe::readSize));
    EXPECT_EQ(read(), part(stream, testing::Pipe::readSize, 6000));
    EXPECT_EQ(read(), (Bytes{9, 9, 9}));
    EXPECT_EQ(read(), unitOf(100, 2));
    EXPECT_EQ(pipe->writes_[0], 3);
    Bytes written = stream;
    const Bytes tail = unitOf(100, 2);
    written.insert(written.end(), tail.begin(), tail.end());
    EXPECT_EQ(pipe->written_[0], written);

    // A long run read from its front while it grows keeps its bytes in order.
    const Bytes run = unitOf(70000, 3);
    for (std::size_t at = 0; at < run.size(); at += 10000) {
        Bytes piece = part(run, at, at + 10000);
        write(piece);
    }
    Bytes got;
    for (int i = 0; i < 17; ++i) {
        const Bytes chunk = read();
        ASSERT_EQ(chunk.size(), testing::Pipe::readSize);
        got.insert(got.end(), chunk.begin(), chunk.end());
    }
    Bytes more = unitOf(10, 4);
    write(more);
    const Bytes rest = read();
    got.insert(got.end(), rest.begin(), rest.end());
    Bytes expected = run;
    const Bytes extra = unitOf(10, 4);
    expected.insert(expected.end(), extra.begin(), extra.end());
    EXPECT_EQ(rest.size(), 70000 - 17 * testing::Pipe::readSize + 10);
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace qel
