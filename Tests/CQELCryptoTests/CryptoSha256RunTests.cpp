// SHA-256 fed in chunks: the known answers and the one-shot digest over any
// cut of the input, and the refusals that end a run.
#include "CryptoTestSupport.h"

#include "CQELCrypto/qel_sha256.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace qel::test {
namespace {

struct RunFree {
    void operator()(qel_crypto_sha256_run* run) const { qel_crypto_sha256_free(run); }
};
using OwnedRun = std::unique_ptr<qel_crypto_sha256_run, RunFree>;

// How a message is cut into the chunks fed to one run: the length of the
// next chunk, given the bytes fed so far and what is left (never above it).
struct Cut {
    const char* name;
    std::function<std::size_t(std::size_t fed, std::size_t left)> next;
};

const Cut kCuts[] = {
    {"whole", [](std::size_t, std::size_t left) { return left; }},
    {"bytes", [](std::size_t, std::size_t) { return std::size_t{1}; }},
    {"block_less_one", [](std::size_t, std::size_t left) { return std::min<std::size_t>(63, left); }},
    {"block", [](std::size_t, std::size_t left) { return std::min<std::size_t>(64, left); }},
    {"block_and_one", [](std::size_t, std::size_t left) { return std::min<std::size_t>(65, left); }},
    {"growing", [](std::size_t fed, std::size_t left) { return std::min<std::size_t>(fed % 97 + 1, left); }},
    {"file_part", [](std::size_t, std::size_t left) { return std::min<std::size_t>(65536, left); }},
    {"uneven_large", [](std::size_t fed, std::size_t left) {
         return std::min<std::size_t>(fed % 2 == 0 ? 100003 : 7, left);
     }},
};

class CryptoSha256Run : public CryptoTest {
protected:
    // The digest of `data` fed in the chunks `cut` gives, with an empty
    // update between every two of them.
    std::string fed(const std::uint8_t* data, std::size_t size, const Cut& cut) {
        OwnedRun run(qel_crypto_sha256_init(ctx_));
        EXPECT_NE(run, nullptr);
        if (!run) return {};
        std::size_t at = 0;
        while (at < size) {
            const std::size_t n = cut.next(at, size - at);
            EXPECT_GE(n, 1u);
            EXPECT_EQ(qel_crypto_sha256_update(run.get(), data + at, n), 1);
            EXPECT_EQ(qel_crypto_sha256_update(run.get(), nullptr, 0), 1);
            at += n;
        }
        std::uint8_t out[32];
        EXPECT_EQ(qel_crypto_sha256_final(run.get(), out), 1);
        return toHex(out, 32);
    }

    std::string oneShot(const Bytes& data) {
        std::uint8_t out[32];
        EXPECT_EQ(qel_crypto_sha256(ctx_, data.data(), data.size(), out), 1);
        return toHex(out, 32);
    }
};

TEST_F(CryptoSha256Run, KnownAnswersOverEveryCut) {
    struct Case {
        const char* name;
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"million_a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        for (const Cut& cut : kCuts) {
            SCOPED_TRACE(std::string(c.name) + " " + cut.name);
            EXPECT_EQ(fed(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size(), cut), c.digest);
        }
    }
}

// Lengths around the block and padding edges and around a file part, each
// fed in every cut, against the one-shot digest of the same bytes.
TEST_F(CryptoSha256Run, EqualsOneShotForEveryLengthAndCut) {
    const std::size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 65535, 65536, 65537, 200003};
    for (const std::size_t length : lengths) {
        Bytes data(length);
        for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
        const std::string expected = oneShot(data);
        for (const Cut& cut : kCuts) {
            SCOPED_TRACE(std::to_string(length) + " " + cut.name);
            EXPECT_EQ(fed(data.data(), data.size(), cut), expected);
        }
    }
    // A change of one byte anywhere changes the digest.
    Bytes data(1000, 0x5a);
    const std::string plain = fed(data.data(), data.size(), kCuts[5]);
    for (const std::size_t at : damageSpots(data.size())) {
        SCOPED_TRACE(at);
        const Bytes damaged = flipped(data, at);
        EXPECT_NE(fed(damaged.data(), damaged.size(), kCuts[5]), plain);
    }
}

TEST_F(CryptoSha256Run, KeepsWorkingAfterItsHandleIsGone) {
    qel_crypto_ctx* handle = qel_crypto_create();
    ASSERT_NE(handle, nullptr);
    OwnedRun run(qel_crypto_sha256_init(handle));
    qel_crypto_destroy(handle);
    ASSERT_NE(run, nullptr);
    const std::string abc = "abc";
    ASSERT_EQ(qel_crypto_sha256_update(run.get(), reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()), 1);
    std::uint8_t out[32];
    ASSERT_EQ(qel_crypto_sha256_final(run.get(), out), 1);
    EXPECT_EQ(toHex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Every misuse answers -1, leaves the output alone and ends the run for
// good, so a caller cannot take a digest of bytes other than it fed.
TEST_F(CryptoSha256Run, MisuseEndsTheRun) {
    const std::uint8_t byte = 1;
    std::uint8_t out[32];
    struct Case {
        const char* name;
        std::function<int(qel_crypto_sha256_run*)> misuse;
    };
    const Case cases[] = {
        {"null_data_with_length", [](qel_crypto_sha256_run* r) { return qel_crypto_sha256_update(r, nullptr, 1); }},
        {"null_output", [](qel_crypto_sha256_run* r) { return qel_crypto_sha256_final(r, nullptr); }},
        {"final_twice",
         [&out](qel_crypto_sha256_run* r) {
             EXPECT_EQ(qel_crypto_sha256_final(r, out), 1);
             std::memset(out, 0xA5, sizeof out);
             return qel_crypto_sha256_final(r, out);
         }},
        {"update_after_final",
         [&out, &byte](qel_crypto_sha256_run* r) {
             EXPECT_EQ(qel_crypto_sha256_final(r, out), 1);
             std::memset(out, 0xA5, sizeof out);
             return qel_crypto_sha256_update(r, &byte, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedRun run(qel_crypto_sha256_init(ctx_));
        ASSERT_NE(run, nullptr);
        ASSERT_EQ(qel_crypto_sha256_update(run.get(), &byte, 1), 1);
        std::memset(out, 0xA5, sizeof out);
        EXPECT_EQ(c.misuse(run.get()), -1);
        EXPECT_EQ(qel_crypto_sha256_update(run.get(), &byte, 1), -1);
        EXPECT_EQ(qel_crypto_sha256_update(run.get(), nullptr, 0), -1);
        EXPECT_EQ(qel_crypto_sha256_final(run.get(), out), -1);
        for (const std::uint8_t b : out) EXPECT_EQ(b, 0xA5);
    }
    EXPECT_EQ(qel_crypto_sha256_init(nullptr), nullptr);
    EXPECT_EQ(qel_crypto_sha256_update(nullptr, &byte, 1), -1);
    EXPECT_EQ(qel_crypto_sha256_final(nullptr, out), -1);
    // Freeing NULL, an unfinished run and a failed one are all fine.
    qel_crypto_sha256_free(nullptr);
    qel_crypto_sha256_run* unfinished = qel_crypto_sha256_init(ctx_);
    ASSERT_NE(unfinished, nullptr);
    EXPECT_EQ(qel_crypto_sha256_update(unfinished, &byte, 1), 1);
    qel_crypto_sha256_free(unfinished);
}

}  // namespace
}  // namespace qel::test
