/*
 * Checks that Secret, and the key objects holding secret bytes, overwrite each buffer with zeros
 * before letting it go. The fixture installs a process-wide release hook that copies every buffer
 * at the moment of release into one shared list, and the tests judge that list by its count,
 * lengths and contents. Setup work and temporaries land in the same list, so tests clear it, or
 * note its size, just before the step they measure. The last test needs no hook and looks only at
 * what consume does to its source.
 */
#include "QELWire/Secret.h"

#include "QELAccountKeys/AccountKeys.h"
#include "QELAccountKeys/VaultSession.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>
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
        // The bytes are copied inside the hook because the memory may not be read once the release
        // is done. The lambda has no captures, so it reaches the list through released().
        Secret::releaseHookForTesting() = [](const std::uint8_t* base, std::size_t length) {
            released().emplace_back(base, base + length);
        };
    }
    // The hook outlives the fixture object unless it is removed, and later tests would then keep
    // adding to the list.
    void TearDown() override { Secret::releaseHookForTesting() = nullptr; }
};

TEST_F(SecretRelease, ReleasedBufferIsOverwrittenWhole) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{32}, std::size_t{4627}}) {
        SCOPED_TRACE(count);
        released().clear();
        {
            // A non-zero fill makes the zeros recorded later proof of an overwrite. This plain
            // Bytes does not go through the hook, so only the Secret is counted.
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
    // The recorded length is that of the allocation, not count(): an empty Secret reports 0 bytes
    // but releases 1.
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
    // b's and c's buffers: the moved-from a owns none.
    ASSERT_EQ(released().size(), 2u);
    for (const auto& buffer : released()) EXPECT_EQ(buffer, Bytes(buffer.size(), 0));
}

// Moving hands the same buffer over without allocating: the source is left
// empty with nothing to release, and only the target's old buffer goes.
TEST_F(SecretRelease, MovingCarriesTheBufferAndLeavesTheSourceEmpty) {
    static_assert(std::is_nothrow_move_constructible_v<Secret>);
    static_assert(std::is_nothrow_move_assignable_v<Secret>);
    const Bytes bytes(16, 0x5A);
    struct Case {
        const char* name;
        bool assign;
    };
    for (const Case c : {Case{"construct", false}, Case{"assign", true}}) {
        SCOPED_TRACE(c.name);
        released().clear();
        // The temporary is moved into the optional, so the address is read from the final holder.
        // The optionals let the test choose when each Secret is destroyed.
        std::optional<Secret> source{Secret{ByteView(bytes)}};
        const std::uint8_t* base = source->data();
        released().clear();
        std::optional<Secret> target;
        if (c.assign) {
            // The old value has 8 bytes against the source's 16, so the recorded length tells
            // which of the two buffers was released.
            target.emplace(ByteView(Bytes(8, 0x33)));
            released().clear();
            *target = std::move(*source);
            // The target's own 8 bytes, overwritten.
            ASSERT_EQ(released().size(), 1u);
            EXPECT_EQ(released()[0], Bytes(8, 0));
        } else {
            target.emplace(std::move(*source));
            EXPECT_TRUE(released().empty());
        }
        // An equal address shows that the buffer itself changed hands; equal contents alone would
        // also fit a copy.
        EXPECT_EQ(target->data(), base);
        EXPECT_EQ(Bytes(target->view().begin(), target->view().end()), bytes);

        EXPECT_TRUE(source->empty());
        EXPECT_EQ(source->count(), 0u);
        EXPECT_TRUE(source->view().empty());
        // Even without a buffer of its own, an emptied Secret returns a non-null pointer, to be
        // used with a count of 0.
        EXPECT_NE(source->data(), nullptr);
        released().clear();
        source.reset();
        EXPECT_TRUE(released().empty()) << "a moved-from Secret released a buffer of its own";

        target.reset();
        ASSERT_EQ(released().size(), 1u);
        EXPECT_EQ(released()[0], Bytes(16, 0));
    }
}

// A moved-from Secret takes a new value like any other.
TEST_F(SecretRelease, MovedFromSecretTakesANewValue) {
    Secret a{ByteView(Bytes(4, 0x01))};
    Secret b = std::move(a);
    // The copy is a temporary that is moved into a, so a ends up with a buffer separate from b's,
    // as the address check below confirms.
    a = b.copy();
    EXPECT_EQ(Bytes(a.view().begin(), a.view().end()), Bytes(4, 0x01));
    EXPECT_NE(a.data(), b.data());
}

// Every key object hands its secret buffers back cleansed.
TEST_F(SecretRelease, KeysAreCleansedWhenWipedOrReleased) {
    // An empty list also yields true, so each block pairs this with a check on how many buffers
    // were released.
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
        // Generating a key may itself release buffers, so the wipe is measured as a difference of
        // exactly one.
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
        // This text is 17 bytes long, so the plaintext buffer cannot be mistaken for a 32-byte key
        // when counting by length.
        const Bytes plain = test::bytesOf("{\"secret\":\"text\"}");
        const Bytes sealed = Vault::seal(plain, key, "alice", 1);
        VaultSession session("alice");
        session.open(key, sealed, 1);
        // Clearing after open leaves out whatever opening released. The local key is still alive,
        // so the single 32-byte buffer counted below is the session's own.
        released().clear();
        session.wipe();
        EXPECT_EQ(countOf(plain.size()), 1);
        EXPECT_EQ(countOf(32), 1);
        EXPECT_TRUE(allZero());
    }
}

TEST(SecretConsume, TakesBytesAndWipesSource) {
    Bytes source(8, 0x11);
    // The source is left with size 0, so the result is compared with a fresh buffer of the same
    // fill.
    const Secret s = Secret::consume(source);
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(Bytes(s.view().begin(), s.view().end()), Bytes(8, 0x11));
}

}  // namespace
}  // namespace qel
