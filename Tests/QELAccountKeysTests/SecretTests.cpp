#include "QELWire/Secret.h"

#include "QELAccountKeys/AccountKeys.h"
#include "QELAccountKeys/VaultSession.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel {
namespace {

// Copies of every buffer released while the hook is installed.
std::vector<Bytes>& released() {
    static std::vector<Bytes> list;
    return list;
}

class SecretRelease : public ::testing::Test {
protected:
    void SetUp() override {
        released().clear();
        Secret::releaseHookForTesting() = [](const std::uint8_t* base, std::size_t length) {
            released().emplace_back(base, base + length);
        };
    }
    void TearDown() override { Secret::releaseHookForTesting() = nullptr; }
};

TEST_F(SecretRelease, ReleasedBufferIsOverwrittenWhole) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{32}, std::size_t{4627}}) {
        SCOPED_TRACE(count);
        released().clear();
        {
            const Bytes bytes(count, 0xA5);
            const Secret s{ByteView(bytes)};
            EXPECT_EQ(s.count(), count);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), s.view().begin()));
        }
        ASSERT_EQ(released().size(), 1u);
        EXPECT_EQ(released()[0], Bytes(count, 0));
    }
}

TEST_F(SecretRelease, EmptySecretOwnsOneCleansedByte) {
    { const Secret s; EXPECT_EQ(s.count(), 0u); EXPECT_TRUE(s.empty()); }
    ASSERT_EQ(released().size(), 1u);
    EXPECT_EQ(released()[0], Bytes(1, 0));
}

TEST_F(SecretRelease, MovedAndCopiedSecretsAreEachCleansed) {
    {
        const Bytes bytes(16, 0x5A);
        Secret a{ByteView(bytes)};
        Secret b = std::move(a);
        EXPECT_EQ(a.count(), 0u);
        EXPECT_EQ(b.count(), 16u);
        const Secret c = b.copy();
        EXPECT_TRUE(std::equal(c.view().begin(), c.view().end(), bytes.begin()));
    }
    // a's replacement byte, b's and c's buffers.
    ASSERT_EQ(released().size(), 3u);
    for (const auto& buffer : released()) EXPECT_EQ(buffer, Bytes(buffer.size(), 0));
}

// Every key object hands its secret buffers back cleansed.
TEST_F(SecretRelease, KeysAreCleansedWhenWipedOrReleased) {
    auto allZero = [] {
        for (const auto& buffer : released()) {
            if (buffer != Bytes(buffer.size(), 0)) return false;
        }
        return true;
    };
    auto countOf = [](std::size_t length) {
        return std::count_if(released().begin(), released().end(),
                             [&](const Bytes& b) { return b.size() == length; });
    };
    {
        SCOPED_TRACE("account key");
        released().clear();
        AccountKey key = AccountKey::generate();
        const std::size_t before = released().size();
        key.wipe();
        EXPECT_EQ(released().size(), before + 1);
        EXPECT_EQ(released().back(), Bytes(32, 0));
        EXPECT_TRUE(allZero());
    }
    {
        SCOPED_TRACE("device key");
        released().clear();
        { const DeviceKey device = DeviceKey::generate(); }
        // The scalar and the seed.
        EXPECT_GE(countOf(32), 2);
        EXPECT_TRUE(allZero());
    }
    {
        SCOPED_TRACE("vault session");
        const AccountKey key = AccountKey::generate();
        const Bytes plain = test::bytesOf("{\"secret\":\"text\"}");
        const Bytes sealed = Vault::seal(plain, key, "alice", 1);
        VaultSession session("alice");
        session.open(key, sealed, 1);
        released().clear();
        session.wipe();
        EXPECT_EQ(countOf(plain.size()), 1);
        EXPECT_EQ(countOf(32), 1);
        EXPECT_TRUE(allZero());
    }
}

TEST(SecretConsume, TakesBytesAndWipesSource) {
    Bytes source(8, 0x11);
    const Secret s = Secret::consume(source);
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(Bytes(s.view().begin(), s.view().end()), Bytes(8, 0x11));
}

}  // namespace
}  // namespace qel
