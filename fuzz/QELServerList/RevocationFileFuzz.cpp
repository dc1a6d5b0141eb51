// A revocation file whose document and bundle read is framed again to its
// input and whose document writes back from its parsed sets; the file check
// refuses only with "format" and "signature".
#include "FuzzCheck.h"
#include "FuzzKeys.h"
#include "QELServerList/ListFile.h"
#include "QELServerList/Revocations.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>

// The input is read twice, independently: first through the whole file check, then by taking the
// frame apart by hand.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    try {
        // The result is dropped and a refusal does not end the run, so a file that fails its
        // signatures still reaches the document and bundle checks below.
        qel::RevocationFile::verify(input, fuzzKeyset(), {}, {});
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::format || e == qel::WireError::signature);
    }
    if (size < qel::ListFile::headerLength) return 0;
    // The document length is big-endian in bytes 14 to 17: 00 00 01 02 gives 258. The first two
    // casts widen before the shift, since a byte of 0x80 or more moved up by 24 would not fit a
    // 32-bit int.
    const std::size_t length = (std::size_t{data[14]} << 24) | (std::size_t{data[15]} << 16) |
                               (std::size_t{data[16]} << 8) | data[17];
    // The check above keeps this subtraction from wrapping; adding the header length to a large
    // length could wrap where size_t has 32 bits.
    if (size - qel::ListFile::headerLength < length) return 0;
    const qel::ByteView document = input.subspan(qel::ListFile::headerLength, length);
    try {
        const qel::RevocationList list = qel::RevocationList::parse(document);
        QEL_FUZZ_CHECK(list.canonical() == qel::Bytes(document.begin(), document.end()));
        QEL_FUZZ_CHECK(qel::Canonical::encode(list.value()) == list.canonical());
        QEL_FUZZ_CHECK(list.notes().size() <= qel::RevocationList::maxNotesBytes);
        const auto signatures = qel::ListFile::entries(input.subspan(qel::ListFile::headerLength + length),
                                                       qel::RevocationFile::maxBundleBytes,
                                                       qel::RevocationFile::maxBundleEntries);
        // The first 14 bytes are reused from the input, so the comparison tests what follows them:
        // length, document and bundle.
        const qel::Bytes again = qel::ListFile::frame(qel::textOf(input.first(14)), list.canonical(),
                                                      qel::ListFile::bundle(signatures));
        QEL_FUZZ_CHECK(again == qel::Bytes(input.begin(), input.end()));
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::format || e == qel::WireError::signature);
    }
    return 0;
}
