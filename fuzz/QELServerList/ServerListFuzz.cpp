// A list that parses writes back to its input from its parsed fields, reads
// again to an equal list, and keeps the limits of its entries.
#include "FuzzCheck.h"
#include "QELServerList/ServerList.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    try {
        const qel::ServerList list = qel::ServerList::parse(input);
        // Equality with the whole input means that a second spelling of the same list, such as one
        // with extra whitespace, must be refused by the parser.
        QEL_FUZZ_CHECK(list.canonical() == qel::Bytes(input.begin(), input.end()));
        // This encodes value() afresh, so canonical() and value() cannot drift apart.
        QEL_FUZZ_CHECK(qel::Canonical::encode(list.value()) == list.canonical());
        QEL_FUZZ_CHECK(qel::ServerList(list.value()) == list);
        QEL_FUZZ_CHECK(!list.servers().empty() && list.servers().size() <= qel::ServerList::maxServers);
        QEL_FUZZ_CHECK(list.shortCode().size() == 24);
        for (const qel::ServerEntry& entry : list.servers()) {
            QEL_FUZZ_CHECK(qel::ListText::isServerID(entry.id()) && qel::ListText::isHost(entry.host()));
            QEL_FUZZ_CHECK(entry.pins().size() <= qel::ServerEntry::maxPins);
            QEL_FUZZ_CHECK(entry.pinDigests().size() == entry.pins().size());
            QEL_FUZZ_CHECK(entry.key().has_value() == entry.keyFingerprint().has_value());
            // Addresses are compared, not contents: the lookup must return the element inside
            // servers(). Two entries sharing an id would fail here too, because one id leads to
            // one address.
            QEL_FUZZ_CHECK(list.server(entry.id()) == &entry);
        }
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::format || e == qel::WireError::size);
    }
    return 0;
}
