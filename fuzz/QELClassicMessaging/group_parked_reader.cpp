// The held-letters decoder on any text. Property: what decodes encodes to a
// text that decodes to an equal list; anything else is refused with the
// store's own error.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Groups/Store/GroupParking.h"
#include "QELClassicMessaging/Groups/Store/GroupStoreError.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto list = qel::GroupParking::decode(text);
        QEL_FUZZ_CHECK(qel::GroupParking::decode(qel::GroupParking::encode(list)) == list);
    } catch (const qel::GroupStoreError& error) {
        QEL_FUZZ_CHECK(error.code() == qel::GroupStoreError::Code::storage);
    }
    return 0;
}
