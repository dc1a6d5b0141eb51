// The reassembly of a downloaded group file from replies split anywhere.
// The input picks the record's length, the reply lengths and, optionally,
// one byte to change or the blob's bytes themselves. Properties: only
// ClassicGroupRefusal and ClassicAttachmentError are thrown; an unchanged
// blob gives back exactly its plaintext; a changed one never completes.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Files/ClassicFileBlob.h"
#include "QELClassicMessaging/Groups/Leading/GroupFileAssembly.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELWire/WireHash.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const qel::Bytes key(32, 0x6b);

qel::Bytes plainOf(std::size_t size) {
    qel::Bytes plain(size);
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 11 + (i >> 7));
    return plain;
}

qel::Bytes sealedOf(const qel::Bytes& plain) {
    const auto size = static_cast<std::int64_t>(plain.size());
    const std::int64_t parts = qel::ClassicFileBlob::parts(size);
    qel::Bytes blob;
    for (std::int64_t i = 0; i < parts; ++i) {
        const std::int64_t from = i * qel::ClassicFileBlob::partBytes;
        const std::int64_t length = qel::ClassicFileBlob::plainLength(size, i);
        const qel::Bytes sealed = qel::ClassicFileBlob::seal(
            qel::ByteView(plain.data() + from, static_cast<std::size_t>(length)), key, i, i + 1 == parts);
        blob.insert(blob.end(), sealed.begin(), sealed.end());
    }
    return blob;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t mode = data[0] % 4;  // 0 intact, 1 one byte changed, 2 the input's bytes, 3 a wrong length
    const std::size_t plainSize = ((std::size_t(data[1]) << 8) | data[2]) * 3;  // up to 195,840 bytes
    const qel::Bytes plain = plainOf(plainSize);
    qel::Bytes blob = sealedOf(plain);
    std::size_t at = 3;
    std::int64_t claimed = static_cast<std::int64_t>(plainSize);
    if (mode == 1) {
        const std::size_t where = ((std::size_t(data[at]) << 10) + std::size_t(data[at]) * 41) % blob.size();
        blob[where] ^= static_cast<std::uint8_t>(data[at] | 1);
        ++at;
    }
    if (mode == 2) {
        blob.assign(data + at, data + size);
        at = size;
    }
    if (mode == 3) {
        claimed += static_cast<std::int64_t>(data[at]) - 128;
        if (claimed == static_cast<std::int64_t>(plainSize)) claimed += 1;
        ++at;
    }
    // Each pair of bytes: the most one reply may hold and how much shorter the
    // server answers (0 or more; never nothing unless the blob has run out).
    std::vector<std::pair<std::int64_t, std::int64_t>> replies;
    for (; at + 1 < size; at += 2) {
        replies.emplace_back((std::int64_t(data[at]) << 6) + 1, std::int64_t(data[at + 1] & 0x3f));
    }
    if (replies.empty()) replies.emplace_back(1 << 20, 0);

    bool completed = false;
    qel::Bytes out;
    try {
        qel::GroupFileAssembly assembly(claimed, key, qel::Hex::encode(qel::WireHash::sha256(plain)));
        std::size_t reply = 0;
        while (!assembly.complete()) {
            const auto [most, shorter] = replies[reply % replies.size()];
            ++reply;
            const std::int64_t asked = assembly.want(most);
            QEL_FUZZ_CHECK(asked >= 1 && asked <= most);
            const auto from = static_cast<std::size_t>(assembly.offset());
            const std::size_t left = from < blob.size() ? blob.size() - from : 0;
            const std::size_t length =
                std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(asked - shorter, 1)), left);
            const std::int64_t before = assembly.offset();
            assembly.take(qel::ByteView(blob.data() + from, length), asked);
            QEL_FUZZ_CHECK(assembly.offset() == before + static_cast<std::int64_t>(length));
        }
        out = assembly.finish();
        completed = true;
    } catch (const qel::ClassicGroupRefusal&) {
    } catch (const qel::ClassicAttachmentError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::ClassicAttachmentError::Code::damaged);
    }
    if (mode == 0) QEL_FUZZ_CHECK(completed);
    if (mode == 1 || mode == 3) QEL_FUZZ_CHECK(!completed);
    if (completed) QEL_FUZZ_CHECK(out == plain);
    return 0;
}
