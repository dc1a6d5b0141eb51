// A revocation state file that reads keeps the memory's bounds and rules,
// and what it read writes back to a file that reads to an equal memory and
// is written again byte for byte.
#include "FuzzCheck.h"
#include "QELServerList/ListStore.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The store's own release keys: 32 bytes of 0x00, 0x11, 0x22 or 0x33.
    static const std::unordered_set<qel::Fingerprint> keeping = [] {
        std::unordered_set<qel::Fingerprint> out;
        for (int b : {0x00, 0x11, 0x22, 0x33}) {
            out.insert(qel::Fingerprint::fromBytes(qel::Bytes(32, static_cast<std::uint8_t>(b))));
        }
        return out;
    }();
    const auto memory = qel::ListStore::parseRevocations(qel::ByteView(data, size), keeping);
    if (!memory) return 0;
    QEL_FUZZ_CHECK(memory->evicted >= 0);
    QEL_FUZZ_CHECK(memory->digests.size() <= qel::ListStore::maxRevokedDigests);
    QEL_FUZZ_CHECK(memory->sha256.size() <= qel::ListStore::maxRevokedSHA256);
    for (const qel::Fingerprint& key : memory->keys) QEL_FUZZ_CHECK(keeping.contains(key));
    const std::set<qel::Bytes> lists(memory->lists.begin(), memory->lists.end());
    QEL_FUZZ_CHECK(lists.size() == memory->lists.size());
    QEL_FUZZ_CHECK(std::includes(lists.begin(), lists.end(), memory->pinned.begin(), memory->pinned.end()));
    QEL_FUZZ_CHECK(memory->lists.size() <= qel::ListStore::maxRevokedLists || lists == memory->pinned);

    const qel::Bytes written = qel::ListStore::encodeRevocations(*memory);
    const auto reread = qel::ListStore::parseRevocations(written, memory->keys);
    QEL_FUZZ_CHECK(reread && *reread == *memory);
    QEL_FUZZ_CHECK(qel::ListStore::encodeRevocations(*reread) == written);
    return 0;
}
