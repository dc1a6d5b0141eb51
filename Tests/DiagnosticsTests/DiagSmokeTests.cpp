/*
 * Runs DiagSmoke::crypto and DiagSmoke::worker over the real library and over a wrapper that can
 * spoil single operations. The crypto run starts four workers of 16 rounds each, 64 in all, and
 * reports in six lines: a summary, one line per thread and a verdict. The tests read those lines
 * as well as the passed flag, since the text is what tells which step failed. Times differ from
 * run to run, so they are matched by pattern.
 */
#include "DiagnosticSmoke.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <regex>

namespace qel {
namespace {

// The real library with chosen faults.
class FaultyCrypto : public DiagCrypto {
public:
    LibraryDiagCrypto real;
    bool zeroRandom = false;
    bool noContext = false;
    // Zero switches the fault off, and the test on it below also keeps the modulo from dividing by
    // zero.
    int spoilEvery = 0;  // every n-th decapsulation, across threads, gives a wrong secret
    std::atomic<int> decapsulations = 0;

    qel_crypto_ctx* create() override { return noContext ? nullptr : real.create(); }
    void destroy(qel_crypto_ctx* ctx) override { real.destroy(ctx); }
    int random(qel_crypto_ctx* ctx, std::uint8_t* out, std::size_t length) override {
        // With the fault on, the library is not asked at all: the whole buffer becomes zero and
        // the call returns 1.
        if (!zeroRandom) return real.random(ctx, out, length);
        std::memset(out, 0, length);
        return 1;
    }
    int mlkemFromSeed(qel_crypto_ctx* ctx, const std::uint8_t* seed, std::uint8_t* pub) override {
        return real.mlkemFromSeed(ctx, seed, pub);
    }
    int mlkemEncapsulate(qel_crypto_ctx* ctx, const std::uint8_t* pub, std::uint8_t* ct, std::uint8_t* secret) override {
        return real.mlkemEncapsulate(ctx, pub, ct, secret);
    }
    int mlkemDecapsulate(qel_crypto_ctx* ctx, const std::uint8_t* seed, const std::uint8_t* ct,
                         std::uint8_t* secret) override {
        const int result = real.mlkemDecapsulate(ctx, seed, ct, secret);
        // The atomic increment gives each call its own number, so the total of spoiled calls does
        // not depend on how the threads interleave. One flipped bit makes the two secrets differ
        // while the library's result code is passed on unchanged.
        if (spoilEvery > 0 && ++decapsulations % spoilEvery == 0) secret[0] ^= 1;
        return result;
    }
    int x25519Public(qel_crypto_ctx* ctx, const std::uint8_t* priv, std::uint8_t* pub) override {
        return real.x25519Public(ctx, priv, pub);
    }
    int x25519(qel_crypto_ctx* ctx, const std::uint8_t* priv, const std::uint8_t* peer, std::uint8_t* shared) override {
        return real.x25519(ctx, priv, peer, shared);
    }
};

TEST(DiagSmokeTest, TheLibraryPassesOnFourThreads) {
    LibraryDiagCrypto library;
    const DiagSmokeResult result = DiagSmoke::crypto(library);
    EXPECT_TRUE(result.passed);
    // Asserted, not just expected, because the checks below index up to lines[5].
    ASSERT_EQ(result.lines.size(), 6u);
    EXPECT_EQ(result.lines[0], "qel_crypto: 4 потока одновременно, по 16 кругов; пройдено 64 из 64");
    for (int n = 0; n < 4; ++n) {
        EXPECT_TRUE(std::regex_match(result.lines[1 + n], std::regex("qel_crypto поток " + std::to_string(n) +
                                                                     ": 16/16, [0-9]+\\.[0-9]{2} с")))
            << result.lines[1 + n];
    }
    EXPECT_TRUE(std::regex_match(result.lines[5], std::regex("qel_crypto: итог пройден, [0-9]+\\.[0-9]{2} с")));
}

TEST(DiagSmokeTest, AZeroFilledRandomSourceFailsEveryRound) {
    FaultyCrypto crypto;
    crypto.zeroRandom = true;
    const DiagSmokeResult result = DiagSmoke::crypto(crypto);
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.lines[0], "qel_crypto: 4 потока одновременно, по 16 кругов; пройдено 0 из 64");
    EXPECT_NE(result.lines[1].find(": 0/16, "), std::string::npos);
    // Each of the thread's 16 rounds counts as an error, but the line spells out only the first,
    // here the random bytes step.
    EXPECT_NE(result.lines[1].find("; ошибок 16, первая: случайные байты"), std::string::npos);
    EXPECT_EQ(result.lines[5].rfind("qel_crypto: итог НЕ пройден, ", 0), 0u);
}

TEST(DiagSmokeTest, FaultsUnderConcurrencyAndAMissingContext) {
    FaultyCrypto crypto;
    crypto.spoilEvery = 5;
    const DiagSmokeResult spoiled = DiagSmoke::crypto(crypto);
    EXPECT_FALSE(spoiled.passed);
    // With every fifth of 64 decapsulations spoiled, calls 5, 10 and so on up to 60 go wrong. That
    // is 12 failures, which leaves 52 rounds passed.
    EXPECT_EQ(spoiled.lines[0], "qel_crypto: 4 потока одновременно, по 16 кругов; пройдено 52 из 64");
    int failures = 0;
    // Which thread draws a spoiled call depends on scheduling, and a thread may draw none. Only
    // the sum over the four lines is fixed, so a line without the error part is skipped.
    for (int n = 1; n <= 4; ++n) {
        const std::string& line = spoiled.lines[n];
        if (const std::size_t at = line.find("; ошибок "); at != std::string::npos) {
            // stoi stops at the comma after the number, so the rest of the line does no harm.
            failures += std::stoi(line.substr(at + std::strlen("; ошибок ")));
            EXPECT_NE(line.find(", первая: ML-KEM-1024: секреты различаются"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(failures, 12);

    FaultyCrypto none;
    none.noContext = true;
    // Calls one worker directly. Without a context it gives up before the first round: a single
    // failure naming the create call, not 16 of them, and no time spent.
    const DiagCryptoWorker worker = DiagSmoke::worker(none, 16);
    EXPECT_EQ(worker.passed, 0);
    EXPECT_EQ(worker.failures, std::vector<std::string>{"qel_crypto_create"});
    EXPECT_EQ(worker.seconds, 0);
}

}  // namespace
}  // namespace qel
