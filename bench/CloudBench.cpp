// The private cloud against the primitives it stands on, on the same inputs
// in the same run: sealing and opening an 8 MiB archive against AES-256-GCM
// over the same records plus the SHA-256 passes the archive makes (the file
// digest, the contents check and the stream digest when sealing; the stream
// digest and the contents check when opening), and a set of four storage
// receipts against four bare hybrid verifications of the same messages.
#include "CQELCrypto/qel_crypto.h"
#include "QELPrivateCloud/Archive/CloudR1Archive.h"
#include "QELPrivateCloud/Proof/CloudReceipts.h"
#include "QELWire/Canonical.h"

#include "TestSigner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times the archive and receipt code side by side with loops that call the primitives directly.
// ArchiveInputs and ReceiptInputs are built once, on first use, and then shared read-only by their
// qel and raw benchmarks, which keeps that setup out of the timed loops. rawSeal lays its output
// out as 72 bytes in front, then for each record 4 bytes, the ciphertext and a 16-byte tag.
// cloudOpenRaw also calls it, to prepare boxes that it can open. In the raw loops a failing
// primitive aborts or skips the run, so it cannot pass as a fast result.
constexpr std::size_t fileSize = 8380000;
constexpr std::size_t record = 65536;
const std::string scope = "00112233445566778899aabbccddeeff";

// Owns one crypto context for a raw benchmark. It aborts when none can be made, so its users need
// no null check, and it cannot be copied, since two copies would destroy the same context.
struct Handle {
    Handle() : ctx(qel_crypto_create()) {
        if (ctx == nullptr) std::abort();
    }
    ~Handle() { qel_crypto_destroy(ctx); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    qel_crypto_ctx* ctx;
};

struct ArchiveInputs {
    std::string code;
    qel::CloudR1Selection selection;
    qel::CloudR1Archive archive;
    // The message lists the id out-m1, which is also the id of the file. The archive is made last
    // because it needs the finished selection and code.
    ArchiveInputs() {
        const qel::Bytes secret(32, 0x5e);
        code = std::string(qel::textOf(qel::CloudR1Archive::code(secret).view()));
        qel::PlainBytes bytes(fileSize);
        // The cast keeps the low 8 bits: 7, 138, then 269 - 256 = 13, a pattern that repeats after
        // 256 bytes.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
        selection.messages.push_back({"account:direct:bob", "m1", "out", 1700000000, "", {"out-m1"}});
        selection.files.push_back({"out-m1", "video.mp4", std::move(bytes)});
        archive = qel::CloudR1Archive::make(selection, scope, code, qel::CloudR1Archive::largest);
    }
};

const ArchiveInputs& archiveInputs() {
    static const ArchiveInputs inputs;
    return inputs;
}

// The primitives of sealing: GCM over every record and the SHA-256 passes.
void rawSeal(qel_crypto_ctx* ctx, const std::uint8_t* plain, std::size_t length, std::vector<std::uint8_t>& out,
             int plainHashes) {
    // cloudOpenRaw repeats this key, the nonce scheme and the 80 bytes of associated data. A
    // change here must be made there too, or its opens fail and abort.
    const std::uint8_t key[32] = {1};
    std::uint8_t nonce[12] = {};
    std::uint8_t aad[80] = {};
    std::uint8_t digest[32];
    // cloudMakeRaw asks for 2 passes; cloudOpenRaw asks for 0, as it needs just the boxes.
    for (int i = 0; i < plainHashes; ++i) {
        if (qel_crypto_sha256(ctx, plain, length, digest) != 1) std::abort();
    }
    std::size_t at = 72;
    for (std::size_t offset = 0; offset < length; offset += record) {
        // 8380000 bytes make 127 full records and a last one of 56928.
        const std::size_t n = std::min(record, length - offset);
        // The record number goes into the last nonce byte, so nonces stay distinct for up to 256
        // records; 8380000 bytes use the numbers 0 to 127.
        nonce[11] = static_cast<std::uint8_t>(offset / record);
        if (qel_crypto_aes256gcm_seal(ctx, key, nonce, aad, sizeof aad, plain + offset, n, out.data() + at + 4) != 1) {
            std::abort();
        }
        // 4 bytes kept free before the box, n of ciphertext and 16 of tag: the second record
        // starts at 72 + 65536 + 20 = 65628.
        at += n + 20;
    }
    // at now stands at the end of the last record, so the digest covers the whole stream but not
    // the spare room behind it.
    if (qel_crypto_sha256(ctx, out.data(), at, digest) != 1) std::abort();
    benchmark::DoNotOptimize(digest);
}

void cloudMakeQel(benchmark::State& state) {
    const ArchiveInputs& in = archiveInputs();
    for (auto _ : state) {
        qel::CloudR1Archive archive = qel::CloudR1Archive::make(in.selection, scope, in.code, qel::CloudR1Archive::largest);
        benchmark::DoNotOptimize(archive.bytes.data());
    }
}

void cloudMakeRaw(benchmark::State& state) {
    const ArchiveInputs& in = archiveInputs();
    Handle h;
    // Allocated once and reused by each pass. rawSeal does not check the size; for this file it
    // writes up to 72 + 8380000 + 128 * 20 = 8382632 bytes.
    std::vector<std::uint8_t> out(in.archive.bytes.size() + record);
    const qel::PlainBytes& plain = in.selection.files[0].bytes;
    for (auto _ : state) {
        // The file digest and the contents check hash the file twice.
        rawSeal(h.ctx, plain.data(), plain.size(), out, 2);
        benchmark::DoNotOptimize(out.data());
    }
}

void cloudOpenQel(benchmark::State& state) {
    const ArchiveInputs& in = archiveInputs();
    for (auto _ : state) {
        qel::CloudR1Selection selection = in.archive.open(in.code);
        benchmark::DoNotOptimize(selection.files.data());
    }
}

void cloudOpenRaw(benchmark::State& state) {
    const ArchiveInputs& in = archiveInputs();
    Handle h;
    const qel::Bytes& sealed = in.archive.bytes;
    // The record count is read big-endian from bytes 68 to 71: 00 00 00 80 gives 128. Taking 72
    // bytes and 20 per record off the archive then leaves the plaintext length.
    const std::size_t records = (std::size_t{sealed[68]} << 24) | (std::size_t{sealed[69]} << 16) |
                                (std::size_t{sealed[70]} << 8) | std::size_t{sealed[71]};
    const std::size_t length = sealed.size() - 72 - 20 * records;
    // The same records sealed once under the raw side's key, so that it opens real boxes.
    std::vector<std::uint8_t> source(length, 0x3c);
    std::vector<std::uint8_t> boxes(sealed.size() + record);
    rawSeal(h.ctx, source.data(), source.size(), boxes, 0);
    std::vector<std::uint8_t> plain(length);
    const std::uint8_t key[32] = {1};
    std::uint8_t nonce[12] = {};
    std::uint8_t aad[80] = {};
    std::uint8_t digest[32];
    for (auto _ : state) {
        // The digest runs over the real archive, while the boxes opened below are the raw side's
        // own, made for the same plaintext length.
        if (qel_crypto_sha256(h.ctx, sealed.data(), sealed.size(), digest) != 1) std::abort();
        std::size_t at = 72;
        for (std::size_t offset = 0; offset < length; offset += record) {
            const std::size_t n = std::min(record, length - offset);
            // Must follow the numbering in rawSeal, or the tag check fails.
            nonce[11] = static_cast<std::uint8_t>(offset / record);
            if (qel_crypto_aes256gcm_open(h.ctx, key, nonce, aad, sizeof aad, boxes.data() + at + 4, n + 16,
                                          plain.data() + offset) != 1) {
                std::abort();
            }
            at += n + 20;
        }
        // The contents check hashes the file bytes.
        if (qel_crypto_sha256(h.ctx, plain.data() + (length - fileSize), fileSize, digest) != 1) std::abort();
        benchmark::DoNotOptimize(digest);
    }
}

// Four signers each make one receipt for the same object and nonce. signers, messages, ecdsa and
// mldsa share one index, which cloudCheckSetRaw relies on to pair keys with signatures.
struct ReceiptInputs {
    std::vector<std::unique_ptr<qel::test::TestSigner>> signers;
    qel::CloudNodeRegistry registry;
    qel::CloudProofObject object{scope, "ffeeddccbbaa99887766554433221100", 1, 1000,
                                 "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", "permanent",
                                 std::nullopt};
    std::string nonce = "0123456789abcdef0123456789abcdef";
    qel::Bytes set;
    std::vector<qel::Bytes> messages, ecdsa, mldsa;
    ReceiptInputs() {
        std::vector<qel::CloudNodeRegistry::Entry> entries;
        std::vector<qel::CanonicalValue> receipts;
        const char* names[] = {"node-a", "node-b", "node-c", "node-d"};
        for (std::uint8_t i = 0; i < 4; ++i) {
            signers.push_back(std::make_unique<qel::test::TestSigner>(static_cast<std::uint8_t>(i + 1)));
            const qel::KeyObject& key = signers.back()->key();
            entries.push_back({names[i], i % 2 ? "west" : "east", "n", key.spki(), key.mldsa(), 1000, 2000000000});
            qel::CanonicalValue body =
                qel::CloudReceipts::receiptBody(names[i], object, nonce, 1700000000, 1700000120, 1700001000);
            // The message is taken from body before the receipt call below moves body away.
            messages.push_back(qel::CloudReceipts::signedMessage(body));
            ecdsa.push_back(signers.back()->ecdsa(messages.back()));
            mldsa.push_back(signers.back()->mldsa(messages.back()));
            receipts.push_back(qel::CloudReceipts::receipt(std::move(body),
                                                           qel::CloudReceipts::fingerprint(key.spki(), key.mldsa()),
                                                           ecdsa.back(), mldsa.back()));
        }
        registry = qel::CloudNodeRegistry::parse(qel::CloudNodeRegistry::document(entries));
        set = qel::CloudReceipts::set(std::move(receipts));
    }
};

const ReceiptInputs& receiptInputs() {
    static const ReceiptInputs inputs;
    return inputs;
}

void cloudCheckSetQel(benchmark::State& state) {
    const ReceiptInputs& in = receiptInputs();
    for (auto _ : state) {
        // Object and nonce are those the receipts were made with, and 1700000100 lies between the
        // 1700000000 and 1700000120 written into each body.
        qel::CloudReceiptSet result = qel::CloudReceipts::checkSet(in.set, in.registry, in.object, in.nonce, 1700000100);
        benchmark::DoNotOptimize(result.passed.data());
    }
}

void cloudCheckSetRaw(benchmark::State& state) {
    const ReceiptInputs& in = receiptInputs();
    Handle h;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 4; ++i) {
            const qel::KeyObject& key = in.signers[i]->key();
            if (qel_crypto_verify_ecdsa(h.ctx, key.spki().data(), key.spki().size(), in.messages[i].data(),
                                        in.messages[i].size(), in.ecdsa[i].data(), in.ecdsa[i].size()) != 1 ||
                qel_crypto_verify_mldsa(h.ctx, key.mldsa().data(), key.mldsa().size(), in.messages[i].data(),
                                        in.messages[i].size(), in.mldsa[i].data(), in.mldsa[i].size()) != 1) {
                // Leaves at the first failure, so the run reports an error in place of a time.
                state.SkipWithError("verification failed");
                return;
            }
        }
    }
}

}  // namespace

BENCHMARK(cloudMakeQel)->Name("cloud_make/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(cloudMakeRaw)->Name("cloud_make/raw")->Unit(benchmark::kMillisecond);
BENCHMARK(cloudOpenQel)->Name("cloud_open/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(cloudOpenRaw)->Name("cloud_open/raw")->Unit(benchmark::kMillisecond);
BENCHMARK(cloudCheckSetQel)->Name("cloud_check_set/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(cloudCheckSetRaw)->Name("cloud_check_set/raw")->Unit(benchmark::kMillisecond);
