// A stored file descriptor through its reader. Properties: only the
// reader's own refusal is thrown; what reads writes a record that reads
// back to the same values; what passes the stored-descriptor check has a
// lower-case key and digest of 32 bytes and a size of at most 16 GiB.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Files/ClassicFileDescriptor.h"
#include "QELWire/Binary.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    qel::ClassicFileDescriptor read;
    try {
        read = qel::ClassicFileDescriptor::decode(input);
    } catch (const qel::ClassicFileDescriptorError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::ClassicFileDescriptorError::Code::format);
        return 0;
    }
    try {
        const qel::PlainBytes written = read.encode();
        QEL_FUZZ_CHECK(qel::ClassicFileDescriptor::decode(written) == read);
    } catch (const qel::ClassicLocalError& e) {
        // Texts that are not UTF-8 cannot be written again.
        QEL_FUZZ_CHECK(e.code() == qel::ClassicLocalError::Code::encoding);
    }
    try {
        const qel::ClassicFileDescriptor stored = qel::ClassicFileDescriptor::stored(input);
        QEL_FUZZ_CHECK(stored == read);
        QEL_FUZZ_CHECK(stored.k == "file" && stored.size >= 0 && stored.size <= qel::ClassicFileDescriptor::maxSize);
        QEL_FUZZ_CHECK(qel::Hex::encode(qel::Hex::decode(stored.key, 32)) == std::string_view(stored.key));
        QEL_FUZZ_CHECK(qel::Hex::encode(qel::Hex::decode(stored.sha256, 32)) == stored.sha256);
    } catch (const qel::ClassicFileDescriptorError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::ClassicFileDescriptorError::Code::damaged);
    }
    return 0;
}
