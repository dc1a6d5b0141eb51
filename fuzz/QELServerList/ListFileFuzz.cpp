// A list file whose list and bundle read is framed again to its input; the
// file check itself refuses only with the codes of its readers.
#include "FuzzCheck.h"
#include "FuzzKeys.h"
#include "QELServerList/ListFile.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>

// Runs the complete file check, then takes the file apart by hand into header, list and signature
// bundle, and frames the parts again for comparison. A refusal by the first step does not end the
// run, so framing is tested even when no signature verifies.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    const qel::ReleaseKeyset& keyset = fuzzKeyset();
    try {
        qel::ListFile::verify(input, std::span<const qel::ReleaseKeyset>(&keyset, 1), {});
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::format || e == qel::WireError::size || e == qel::WireError::signature);
    }
    if (size < qel::ListFile::headerLength) return 0;
    // The list length is big-endian: bytes 00 00 02 00 give 512.
    const std::size_t length = (std::size_t{data[14]} << 24) | (std::size_t{data[15]} << 16) |
                               (std::size_t{data[16]} << 8) | data[17];
    // Subtracting from size, already known to cover the header, cannot wrap, whereas adding length
    // to the header could with a 32-bit size type.
    if (size - qel::ListFile::headerLength < length) return 0;
    try {
        const qel::ServerList list = qel::ServerList::parse(input.subspan(qel::ListFile::headerLength, length));
        const auto signatures = qel::ListFile::entries(input.subspan(qel::ListFile::headerLength + length),
                                                       qel::ListFile::maxBundleBytes, qel::ListFile::maxBundleEntries);
        QEL_FUZZ_CHECK(!signatures.empty() && signatures.size() <= qel::ListFile::maxBundleEntries);
        // The first 14 bytes go back in as read, so the comparison tests the length, list and
        // bundle.
        const qel::Bytes again = qel::ListFile::frame(qel::textOf(input.first(14)), list.canonical(),
                                                      qel::ListFile::bundle(signatures));
        QEL_FUZZ_CHECK(again == qel::Bytes(input.begin(), input.end()));
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::format || e == qel::WireError::size || e == qel::WireError::signature);
    }
    return 0;
}
