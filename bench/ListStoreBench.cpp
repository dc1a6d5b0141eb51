// Server-list checks against the same C-interface work done directly: a
// list file signed by three release keys against its three hybrid
// signature checks and the hashes they need, and the opening of a store of
// eight such lists against their eight checks.
#include "CQELCrypto/qel_crypto.h"
#include "QELServerList/DiskListStoreFiles.h"
#include "QELServerList/ListFile.h"
#include "QELServerList/ListStore.h"
#include "QELServerList/ReleaseKeyset.h"
#include "QELWire/Binary.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/WirePrefix.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qel::Bytes;
using qel::CanonicalValue;

using Context = std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)>;

// Gives a new context or aborts, so callers need no null check. The deleter is a function pointer
// and has to be passed along with the context.
Context context() {
    Context ctx(qel_crypto_create(), &qel_crypto_destroy);
    if (!ctx) std::abort();
    return ctx;
}

// A release key pair from fixed seeds.
struct ReleaseSigner {
    std::array<std::uint8_t, 32> scalar{};
    std::array<std::uint8_t, 32> seed{};
    std::unique_ptr<qel::KeyObject> key;

    // Signer 0 gets 32 bytes of 0x60 as its P-256 scalar and 32 bytes of 0xa0 as its ML-DSA seed,
    // signer 1 gets 0x61 and 0xa1, and so on. The keys differ between signers but are the same in
    // every run. Only the public halves go into key; scalar and seed stay here for sign().
    explicit ReleaseSigner(std::uint8_t n) {
        const Context ctx = context();
        scalar.fill(static_cast<std::uint8_t>(0x60 + n));
        seed.fill(static_cast<std::uint8_t>(0xa0 + n));
        Bytes spki(qel::KeyObject::spkiLength);
        Bytes mldsa(qel::KeyObject::mldsaLength);
        if (qel_crypto_p256_from_scalar(ctx.get(), scalar.data(), spki.data()) != 1 ||
            qel_crypto_mldsa87_from_seed(ctx.get(), seed.data(), mldsa.data()) != 1) {
            std::abort();
        }
        key = std::make_unique<qel::KeyObject>(std::move(spki), std::move(mldsa));
    }

    // Signs the bytes exactly as given, once with each key, so the caller has to put the wire
    // prefix in front beforehand.
    qel::HybridSignature sign(const Bytes& message) const {
        const Context ctx = context();
        Bytes ecdsa(QEL_CRYPTO_ECDSA_SIG_MAX);
        std::size_t length = 0;
        Bytes mldsa(qel::HybridSignature::mldsaLength);
        if (qel_crypto_ecdsa_p256_sign(ctx.get(), scalar.data(), message.data(), message.size(), ecdsa.data(),
                                       &length) != 1 ||
            qel_crypto_mldsa87_sign(ctx.get(), seed.data(), message.data(), message.size(), mldsa.data()) != 1) {
            std::abort();
        }
        // The buffer was made for the longest signature. Without the cut, its unused trailing
        // zeros would become part of this one.
        ecdsa.resize(length);
        return qel::HybridSignature(qel::Fingerprint::of(qel::KeyRole::release, *key), std::move(ecdsa),
                                    std::move(mldsa));
    }
};

// Other code relies on the order: signer n makes signatures[n] of a list and stands in the keyset
// under the number n + 1.
const std::vector<ReleaseSigner>& signers() {
    static const std::vector<ReleaseSigner> all = [] {
        std::vector<ReleaseSigner> out;
        for (std::uint8_t n = 0; n < 3; ++n) out.emplace_back(n);
        return out;
    }();
    return all;
}

const qel::ReleaseKeyset& keyset() {
    static const qel::ReleaseKeyset set = [] {
        CanonicalValue::Array release;
        for (std::size_t n = 0; n < signers().size(); ++n) {
            CanonicalValue::Object key = *signers()[n].key->canonical().objectValue();
            key.emplace("n", static_cast<int>(n + 1));
            release.emplace_back(std::move(key));
        }
        CanonicalValue::Object object{{"delay_days", 1}, {"epoch", 1},     {"product", "Yelto"},
                                      {"release", std::move(release)}, {"threshold", 2}, {"v", 2}};
        // The fingerprint is computed over the object without a fingerprint member. C++17
        // evaluates the right side of this assignment first, so the copy that is hashed does not
        // hold the new member yet. Members changed after this line would not be covered.
        object["fingerprint"] = qel::Hex::encode(qel::ReleaseKeyset::fingerprintOf(CanonicalValue(object)));
        return qel::ReleaseKeyset(CanonicalValue(object));
    }();
    return set;
}

// A key of the right shape for list entries, which nothing here checks.
CanonicalValue entryKey(std::uint8_t n) {
    // Keeps the real SPKI prefix and pads only the rest with the byte n, up to the full length.
    Bytes spki(qel::KeyObject::spkiPrefix.begin(), qel::KeyObject::spkiPrefix.end());
    spki.resize(qel::KeyObject::spkiLength, n);
    return qel::KeyObject(std::move(spki), Bytes(qel::KeyObject::mldsaLength, n)).canonical();
}

// A list of three account servers under `seq`.
qel::ServerList makeList(std::int64_t seq) {
    CanonicalValue::Array servers;
    for (std::uint8_t n = 1; n <= 3; ++n) {
        const std::string id = "s" + std::to_string(n);
        // Id, host, key and pin all follow from n, so the entries differ: n = 2 gives s2,
        // s2.example.net and a pin made of 32 bytes of value 2.
        servers.emplace_back(CanonicalValue::Object{
            {"connect", true},
            {"host", id + ".example.net"},
            {"id", id},
            {"key", entryKey(n)},
            {"neutral", false},
            {"pins", CanonicalValue::Array{std::string(qel::Pin::prefix) + qel::Base64::encode(Bytes(32, n))}},
            {"ports", CanonicalValue::Object{{"account", CanonicalValue::Array{443}},
                                             {"peer", CanonicalValue::Array{8443}}}},
            {"roles", CanonicalValue::Array{"account", "vote"}},
        });
    }
    return qel::ServerList(CanonicalValue(CanonicalValue::Object{
        {"issued", 1700000000}, {"kind", "servers"}, {"product", "Yelto"}, {"seq", seq},
        {"servers", std::move(servers)}, {"v", 1}}));
}

// Keeps two forms of one list together: file is what the qel side reads, while list and signatures
// let rawCheck work without parsing anything.
struct SignedList {
    qel::ServerList list;
    Bytes file;
    std::vector<qel::HybridSignature> signatures;
};

SignedList signedList(std::int64_t seq) {
    qel::ServerList list = makeList(seq);
    // The signed bytes are the prefix followed by the canonical list. rawCheck builds the same
    // sequence again, and a change in only one of the two places makes its verification abort.
    const Bytes message = [&] {
        Bytes out = qel::WirePrefix::servers();
        out.insert(out.end(), list.canonical().begin(), list.canonical().end());
        return out;
    }();
    std::vector<qel::HybridSignature> signatures;
    for (const ReleaseSigner& s : signers()) signatures.push_back(s.sign(message));
    Bytes file = qel::ListFile::frame(qel::ListFile::magic, list.canonical(), qel::ListFile::bundle(signatures));
    return {std::move(list), std::move(file), std::move(signatures)};
}

// What checking one list file needs of the C interface: the list's hash,
// and for each signature the signer's fingerprint and both halves.
void rawCheck(qel_crypto_ctx* ctx, const SignedList& signedFile) {
    // The list's hash starts with its own label, not with the prefix that the signatures cover.
    // digest is overwritten by each later hash and never compared, because only the cost of the
    // hashing matters here.
    const Bytes& listLabel = qel::WirePrefix::serversList();
    Bytes hashed(listLabel.begin(), listLabel.end());
    hashed.insert(hashed.end(), signedFile.list.canonical().begin(), signedFile.list.canonical().end());
    std::uint8_t digest[32];
    if (qel_crypto_sha256(ctx, hashed.data(), hashed.size(), digest) != 1) std::abort();
    Bytes message = qel::WirePrefix::servers();
    message.insert(message.end(), signedFile.list.canonical().begin(), signedFile.list.canonical().end());
    // Relies on the signatures being in the order of signers(); a swapped pair would fail to
    // verify and abort.
    for (std::size_t n = 0; n < signers().size(); ++n) {
        const qel::KeyObject& key = *signers()[n].key;
        const qel::HybridSignature& signature = signedFile.signatures[n];
        Bytes keyed = qel::prefix(qel::KeyRole::release);
        keyed.insert(keyed.end(), key.spki().begin(), key.spki().end());
        keyed.insert(keyed.end(), key.mldsa().begin(), key.mldsa().end());
        if (qel_crypto_sha256(ctx, keyed.data(), keyed.size(), digest) != 1) std::abort();
        if (qel_crypto_verify_ecdsa(ctx, key.spki().data(), key.spki().size(), message.data(), message.size(),
                                    signature.ecdsa().data(), signature.ecdsa().size()) != 1 ||
            qel_crypto_verify_mldsa(ctx, key.mldsa().data(), key.mldsa().size(), message.data(), message.size(),
                                    signature.mldsa().data(), signature.mldsa().size()) != 1) {
            std::abort();
        }
    }
}

void ListVerifyQel(benchmark::State& state) {
    const SignedList one = signedList(2);
    const qel::ReleaseKeyset& set = keyset();
    for (auto _ : state) {
        benchmark::DoNotOptimize(qel::ListFile::verify(one.file, std::span<const qel::ReleaseKeyset>(&set, 1), {}));
    }
}

// Signing happens before the loop. The context is made anew on each pass, so its creation counts
// toward this side's time.
void ListVerifyRaw(benchmark::State& state) {
    const SignedList one = signedList(2);
    for (auto _ : state) {
        const Context ctx = context();
        rawCheck(ctx.get(), one);
    }
}

// A store directory holding eight accepted lists.
struct EightLists {
    fs::path folder;
    std::vector<SignedList> lists;

    EightLists() {
        // mkdtemp() replaces the six X characters in place, so it needs a writable string, and
        // folder can be set only afterwards.
        std::string pattern = (fs::temp_directory_path() / "qel-bench-lists-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern;
        // Sequences 2 to 9 give the eight lists, all above the list with sequence 1 that the store
        // starts from. They are accepted in rising order, and any answer but newList aborts, so no
        // benchmark runs on a partly filled folder.
        for (std::int64_t seq = 2; seq <= 9; ++seq) lists.push_back(signedList(seq));
        qel::ListStore store(files(), makeList(1), keyset());
        if (store.open(0) != qel::ListStoreCondition::ready) std::abort();
        for (const SignedList& l : lists) {
            if (store.accept(l.file, 0) != qel::ListAcceptance::newList) std::abort();
        }
    }
    ~EightLists() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Each call gives a new object over the same folder, so a store made later works on what the
    // constructor's store left on disk.
    std::shared_ptr<qel::ListStoreFiles> files() const {
        return std::make_shared<qel::DiskListStoreFiles>(folder, qel::ListFileProtection::noProtection);
    }
};

void ListStoreOpenQel(benchmark::State& state) {
    // Declared before the store and so destroyed after it: the folder is removed only when the
    // store is gone.
    const EightLists disk;
    qel::ListStore store(disk.files(), makeList(1), keyset());
    for (auto _ : state) {
        // The same store object is opened again on each pass. The count of eight is checked so
        // that an opening which kept fewer lists cannot pass as a fast one.
        if (store.open(10) != qel::ListStoreCondition::ready || store.stored().size() != 8) std::abort();
    }
}

void ListStoreOpenRaw(benchmark::State& state) {
    const EightLists disk;
    for (auto _ : state) {
        // Works on the lists held in memory and reads no file. A context is made for each list, so
        // a pass includes eight creations.
        for (const SignedList& l : disk.lists) {
            const Context ctx = context();
            rawCheck(ctx.get(), l);
        }
    }
}

}  // namespace

BENCHMARK(ListVerifyQel)->Name("list_verify/qel");
BENCHMARK(ListVerifyRaw)->Name("list_verify/raw");
BENCHMARK(ListStoreOpenQel)->Name("list_store_open/qel");
BENCHMARK(ListStoreOpenRaw)->Name("list_store_open/raw");
