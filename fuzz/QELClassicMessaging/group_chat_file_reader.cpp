// The group chat file decoder on any text. Property: what decodes encodes to
// a text that decodes to an equal file, and encoding that again gives the
// same text; anything else is refused with the store's own error.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Groups/Store/GroupChatFile.h"
#include "QELClassicMessaging/Groups/Store/GroupStoreError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const qel::GroupChatFile file = qel::GroupChatFile::decode(text);
        const qel::PlainString written = file.encode();
        const qel::GroupChatFile again = qel::GroupChatFile::decode(written);
        QEL_FUZZ_CHECK(again == file);
        QEL_FUZZ_CHECK(again.encode() == written);
    } catch (const qel::GroupStoreError& error) {
        QEL_FUZZ_CHECK(error.code() == qel::GroupStoreError::Code::storage);
    }
    return 0;
}
