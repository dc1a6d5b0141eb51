// A registry that parses is exactly the canonical document of its nodes, and
// its digest is the input's; every defect is the refusal format.
#include "FuzzCheck.h"
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "QELPrivateCloud/Proof/CloudReceipts.h"
#include "QELWire/Binary.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Parses the input as a node registry, copies its nodes into plain entries and builds the document
// again from them. Byte equality with the input then shows that parsing dropped nothing and
// accepted no second spelling of the same registry.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    try {
        const qel::CloudNodeRegistry registry = qel::CloudNodeRegistry::parse(input);
        std::vector<qel::CloudNodeRegistry::Entry> entries;
        for (const auto& n : registry.nodes) {
            QEL_FUZZ_CHECK(qel::CloudReceipts::isName(n.node) && qel::CloudReceipts::isName(n.placement));
            QEL_FUZZ_CHECK(n.from < n.until);
            // The entry below carries no fingerprint, so the parsed one is checked here against
            // both public keys.
            QEL_FUZZ_CHECK(n.fingerprint == qel::CloudReceipts::fingerprint(n.spki, n.mldsa));
            entries.push_back({n.node, n.placement, n.label, n.spki, n.mldsa, n.from, n.until});
        }
        QEL_FUZZ_CHECK(entries.size() >= 2 && entries.size() <= 4);
        QEL_FUZZ_CHECK(qel::CloudNodeRegistry::document(entries) == qel::Bytes(input.begin(), input.end()));
        QEL_FUZZ_CHECK(registry.sha256 == qel::Hex::encode(qel::CloudCrypto::sha256(input)));
        // Reading with the registry's own digest as the pin must succeed and give an equal value.
        QEL_FUZZ_CHECK(qel::CloudNodeRegistry::pinned(input, registry.sha256) == registry);
    } catch (const qel::CloudReceiptRefusal& e) {
        QEL_FUZZ_CHECK(e.code() == qel::CloudReceiptRefusal::Code::format);
    }
    return 0;
}
