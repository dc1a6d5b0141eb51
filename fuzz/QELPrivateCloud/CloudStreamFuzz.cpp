// A sealed stream that opens seals again, record by record under its own
// header, to exactly the bytes read; reads come in pieces of any size.
#include "FuzzCheck.h"
#include "QELPrivateCloud/Archive/CloudArchive.h"
#include "QELPrivateCloud/Archive/CloudFormatError.h"
#include "QELPrivateCloud/Archive/CloudRecoveryCode.h"
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte sets the reader's piece size; the rest is the stream.
    const std::size_t piece = data[0] % 17 + 1;
    const qel::Bytes stream(data + 1, data + size);
    static const qel::CloudRecoveryCode code(
        qel::textOf(qel::CloudRecoveryCode::encode(qel::Bytes(32, 0x11)).view()));
    // Scope and id are taken from the stream so that the header check can pass.
    const qel::Bytes scope = stream.size() >= 20 ? qel::Bytes(stream.begin() + 4, stream.begin() + 20) : qel::Bytes(16);
    const qel::Bytes id = stream.size() >= 36 ? qel::Bytes(stream.begin() + 20, stream.begin() + 36) : qel::Bytes(16);
    const qel::CloudCrypto::Digest digest = qel::CloudCrypto::sha256(stream);
    std::size_t offset = 0;
    const qel::CloudArchive::Read read = [&](std::size_t wanted) -> qel::ByteView {
        const std::size_t count = std::min({wanted, piece, stream.size() - offset});
        const qel::ByteView out(stream.data() + offset, count);
        offset += count;
        return out;
    };
    std::vector<qel::Bytes> records;
    const qel::CloudArchive::Stage stage = [&](qel::ByteView r) { records.emplace_back(r.begin(), r.end()); };
    try {
        qel::CloudArchive::open(code, scope, id, digest, read, stage);
    } catch (const qel::CloudFormatError&) {
        return 0;
    }
    QEL_FUZZ_CHECK(offset == stream.size());
    std::size_t next = 0;
    qel::Bytes again;
    const qel::CloudArchive::Next source = [&]() -> qel::ByteView { return records.at(next++); };
    const qel::CloudArchive::Write sink = [&](qel::ByteView b) { again.insert(again.end(), b.begin(), b.end()); };
    const qel::ByteView salt(stream.data() + 36, 32);
    const auto sealed = qel::CloudArchive::seal(code, scope, id, salt, static_cast<std::uint32_t>(records.size()), source, sink);
    QEL_FUZZ_CHECK(again == stream);
    QEL_FUZZ_CHECK(std::equal(sealed.begin(), sealed.end(), digest.begin()));
    return 0;
}
