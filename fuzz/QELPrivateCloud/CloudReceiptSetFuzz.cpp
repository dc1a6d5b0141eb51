// A receipt set is refused only with a refusal, and an accepted one keeps
// the promises its caller relies on. Receipts are signed here with the key
// of the node they name, so the checker's other rules decide alone.
#include "FuzzCheck.h"
#include "FuzzSigner.h"
#include "QELPrivateCloud/Proof/CloudReceipts.h"
#include "QELWire/Canonical.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Puts the input through the receipt set check twice: first as it stands, then, if it parses and
// holds a receipts array, with each known node's receipt signed anew by that node's key. Both
// passes end in checkPromises, which uses the same registry, object, nonce and time, so only the
// set differs between them.
constexpr std::int64_t now = 1700000000;
const std::string nonce = "0123456789abcdef0123456789abcdef";
const char* const names[] = {"node-a", "node-b", "node-c"};
// node-a and node-c share a placement on purpose: both passing gives two names but one place,
// which must not be enough for an accepted set.
const char* const places[] = {"east", "west", "east"};

// The index ties names, places and signers together: signer i holds the key registered for
// names[i], and the signing loop below relies on that order.
struct Fixture {
    std::vector<std::unique_ptr<FuzzSigner>> signers;
    qel::CloudNodeRegistry registry;
    qel::CloudProofObject object{"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100", 3, 1000,
                                 "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", "permanent",
                                 std::nullopt};
    Fixture() {
        std::vector<qel::CloudNodeRegistry::Entry> entries;
        for (int i = 0; i < 3; ++i) {
            signers.push_back(std::make_unique<FuzzSigner>(static_cast<std::uint8_t>(0x21 + i),
                                                           static_cast<std::uint8_t>(0x41 + i), qel::KeyRole::server));
            // The validity span, 1000 to 2000000000, contains now, so no node's key is out of date
            // during the check.
            entries.push_back({names[i], places[i], "n", signers.back()->key->spki(), signers.back()->key->mldsa(),
                               1000, 2000000000});
        }
        registry = qel::CloudNodeRegistry::parse(qel::CloudNodeRegistry::document(entries));
    }
};

void checkPromises(const qel::ByteView set, const Fixture& f) {
    try {
        const qel::CloudReceiptSet result = qel::CloudReceipts::checkSet(set, f.registry, f.object, nonce, now);
        QEL_FUZZ_CHECK(result.passed.size() >= 2);
        QEL_FUZZ_CHECK(result.shortestValid >= 1 && result.shortestValid <= 300);
        std::set<std::string> placements;
        for (const std::string& name : result.passed) {
            const auto* node = f.registry.node(name);
            // This must hold before the next line reads the placement through the pointer.
            QEL_FUZZ_CHECK(node != nullptr);
            placements.insert(node->placement);
        }
        QEL_FUZZ_CHECK(placements.size() >= 2);
        // A name may be skipped only because the registry does not know it; a known node among the
        // skipped ones is a failure.
        for (const std::string& name : result.skipped) QEL_FUZZ_CHECK(f.registry.node(name) == nullptr);
    } catch (const qel::CloudReceiptRefusal&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture fixture;
    const qel::ByteView input(data, size);
    checkPromises(input, fixture);
    // Sign each receipt's body with its node's key and check again.
    qel::CanonicalValue value;
    try {
        value = qel::Canonical::parse(input);
    } catch (const qel::WireError&) {
        return 0;
    }
    const qel::CanonicalValue* receipts = value["receipts"];
    if (receipts == nullptr || receipts->arrayValue() == nullptr) return 0;
    std::vector<qel::CanonicalValue> signedReceipts;
    for (const qel::CanonicalValue& receipt : *receipts->arrayValue()) {
        const qel::CanonicalValue* body = receipt["r"];
        const qel::CanonicalValue* node = body ? (*body)["node"] : nullptr;
        if (node == nullptr || node->stringValue() == nullptr) return 0;
        const FuzzSigner* signer = nullptr;
        for (int i = 0; i < 3; ++i) {
            if (*node->stringValue() == names[i]) signer = fixture.signers[static_cast<std::size_t>(i)].get();
        }
        // A node without a key here keeps its receipt unchanged, so the second pass still meets
        // names the registry lacks.
        if (signer == nullptr) {
            signedReceipts.push_back(receipt);
            continue;
        }
        try {
            const qel::Bytes message = qel::CloudReceipts::signedMessage(*body);
            const qel::HybridSignature signature = signer->sign(message);
            // Only the body comes from the input; the fingerprint and both signatures are
            // replaced, so mutated bodies get past the signature check to the rules behind it.
            signedReceipts.push_back(qel::CloudReceipts::receipt(
                *body, qel::CloudReceipts::fingerprint(signer->key->spki(), signer->key->mldsa()), signature.ecdsa(),
                signature.mldsa()));
        } catch (const qel::CloudReceiptRefusal&) {
            return 0;
        }
    }
    qel::Bytes resigned;
    try {
        resigned = qel::CloudReceipts::set(std::move(signedReceipts));
    } catch (const qel::WireError&) {
        return 0;
    }
    checkPromises(resigned, fixture);
    return 0;
}
