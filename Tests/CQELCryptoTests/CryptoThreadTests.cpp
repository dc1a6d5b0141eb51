// The interface called from several threads at once: results must match the
// ones computed on one thread, and one thread's refusals must not leak into
// another thread's results.
#include "CryptoTestSupport.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace qel::test {
namespace {

// Runs each job on its own thread, all released together; returns how many
// iterations failed.
int runTogether(const std::vector<std::function<bool()>>& jobs, int iterations) {
    // Both atomics live on this stack frame and the threads refer to them, so the function must
    // not return before every thread is joined.
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (const auto& job : jobs) {
        // Each thread holds its own copy of the job, since the loop variable moves on. What the
        // job itself captured by reference is still shared between the threads.
        threads.emplace_back([&, job] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < iterations; ++i)
                if (!job()) failures.fetch_add(1);
        });
    }
    go.store(true);
    // Joining first makes the count final: a load before this could miss failures of threads still
    // running.
    for (auto& t : threads) t.join();
    return failures.load();
}

// Inputs and expected results are made on this thread before any other starts, and the jobs only
// read them. Each job writes into buffers of its own, so a wrong result points at state shared
// inside the interface.
TEST(CryptoThreads, ConcurrentCallsGiveTheSingleThreadResults) {
    qel_crypto_ctx* shared = qel_crypto_create();
    ASSERT_NE(shared, nullptr);
    const Bytes key(32, 0x01), nonce(12, 0x02), aad(20, 0x03), plain(4096, 0x04);
    // GCM adds a 16-byte tag, so 4096 bytes of plaintext seal to 4112.
    Bytes sealed(plain.size() + 16);
    ASSERT_EQ(qel_crypto_aes256gcm_seal(shared, key.data(), nonce.data(), aad.data(), aad.size(), plain.data(),
                                        plain.size(), sealed.data()),
              1);
    Bytes scalar(32, 0);
    scalar[31] = 77;
    // A P-256 public key in this form is a 26-byte header and a 65-byte uncompressed point, 91
    // bytes together.
    Bytes spki(91);
    ASSERT_EQ(qel_crypto_p256_from_scalar(shared, scalar.data(), spki.data()), 1);
    const Bytes kemSeed(64, 0x09);
    Bytes kemPub(1568);
    ASSERT_EQ(qel_crypto_mlkem1024_from_seed(shared, kemSeed.data(), kemPub.data()), 1);
    // A fixed key pair input and its fixed result let the X25519 job compare with a known value
    // rather than with another call.
    const Bytes alice = fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Bytes bobPub = fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const Bytes expectedShared = fromHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    const Bytes garbage(91, 0x30);

    std::vector<std::function<bool()>> jobs;
    // Sealing on the shared handle and on a handle of its own.
    for (bool own : {false, true}) {
        // The flag is captured by value because the loop variable is gone when the job runs; the
        // rest is captured by reference and outlives the threads, which are joined inside this
        // test.
        jobs.push_back([&, own] {
            // The job with its own handle creates and destroys one in every iteration, so both
            // operations also overlap with work on the shared handle.
            qel_crypto_ctx* ctx = own ? qel_crypto_create() : shared;
            Bytes out(sealed.size()), back(plain.size());
            // Key, nonce and input are fixed, so the sealed bytes must equal the ones made on one
            // thread. The result is kept in ok rather than returned, so the job's own handle is
            // still destroyed after a failure.
            bool ok = qel_crypto_aes256gcm_seal(ctx, key.data(), nonce.data(), aad.data(), aad.size(), plain.data(),
                                                plain.size(), out.data()) == 1
                      && out == sealed
                      && qel_crypto_aes256gcm_open(ctx, key.data(), nonce.data(), aad.data(), aad.size(),
                                                   out.data(), out.size(), back.data()) == 1
                      && back == plain;
            if (own) qel_crypto_destroy(ctx);
            return ok;
        });
    }
    jobs.push_back([&] {
        const Bytes msg(64, 0x55);
        // A DER signature for P-256 takes at most 72 bytes and is often shorter, so verification
        // must use the length written to len, not the buffer size.
        Bytes sig(72);
        std::size_t len = 0;
        return qel_crypto_ecdsa_p256_sign(shared, scalar.data(), msg.data(), msg.size(), sig.data(), &len) == 1
               && qel_crypto_verify_ecdsa(shared, spki.data(), spki.size(), msg.data(), msg.size(), sig.data(), len) == 1;
    });
    jobs.push_back([&] {
        // Encapsulation draws fresh randomness, so there is no fixed ciphertext to compare with;
        // the check is that decapsulation gives back the same secret.
        Bytes ct(1568), secret(32), back(32);
        return qel_crypto_mlkem1024_encapsulate(shared, kemPub.data(), kemPub.size(), ct.data(), secret.data()) == 1
               && qel_crypto_mlkem1024_decapsulate(shared, kemSeed.data(), ct.data(), ct.size(), back.data()) == 1
               && back == secret;
    });
    jobs.push_back([&] {
        Bytes out(32);
        return qel_crypto_x25519(shared, alice.data(), bobPub.data(), out.data()) == 1 && out == expectedShared;
    });
    // Refusals that fill the thread's error queue while the others work.
    jobs.push_back([&] {
        // Filled with a non-zero byte first, so finding zeros afterwards proves that the refused
        // call cleared the output.
        Bytes out(32, 0xA5);
        return qel_crypto_canonical_p256(shared, garbage.data(), garbage.size()) == 0
               && qel_crypto_p256_scalar_from_pkcs8(shared, garbage.data(), garbage.size(), out.data()) == 0
               && qel_crypto_verify_ecdsa(shared, spki.data(), spki.size(), garbage.data(), 1, garbage.data(), 8) == 0
               && allZero(out);
    });
    // Six jobs run 20 times each, so 120 runs must succeed.
    EXPECT_EQ(runTogether(jobs, 20), 0);
    qel_crypto_destroy(shared);
}

// Each thread writes only its own slot, and the vector has its full size before the first thread
// starts, so the references stay valid.
TEST(CryptoThreads, FirstHandlesCreatedTogetherShareOneWorkingLibrary) {
    std::vector<qel_crypto_ctx*> handles(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& h : handles) threads.emplace_back([&h] { h = qel_crypto_create(); });
    for (auto& t : threads) t.join();
    for (auto* h : handles) {
        ASSERT_NE(h, nullptr);
        std::uint8_t out[32];
        // A null pointer with length zero is hashed as the empty message; the call shows that each
        // handle works, not just that it exists.
        EXPECT_EQ(qel_crypto_sha256(h, nullptr, 0, out), 1);
        qel_crypto_destroy(h);
    }
}

TEST(CryptoThreads, ConcurrentMlDsaSignaturesVerify) {
    qel_crypto_ctx* ctx = qel_crypto_create();
    ASSERT_NE(ctx, nullptr);
    const Bytes seed(32, 0x21);
    Bytes pub(2592);
    ASSERT_EQ(qel_crypto_mldsa87_from_seed(ctx, seed.data(), pub.data()), 1);
    std::vector<std::function<bool()>> jobs;
    for (int j = 0; j < 4; ++j) {
        // Each thread signs a message of its own length and content, such as 102 bytes of value 2
        // for j = 2, so a mix-up between threads would fail verification.
        jobs.push_back([&, j] {
            const Bytes msg(static_cast<std::size_t>(100 + j), static_cast<std::uint8_t>(j));
            Bytes sig(4627);
            return qel_crypto_mldsa87_sign(ctx, seed.data(), msg.data(), msg.size(), sig.data()) == 1
                   && qel_crypto_verify_mldsa(ctx, pub.data(), pub.size(), msg.data(), msg.size(), sig.data(),
                                              sig.size()) == 1;
        });
    }
    EXPECT_EQ(runTogether(jobs, 5), 0);
    qel_crypto_destroy(ctx);
}

}  // namespace
}  // namespace qel::test
