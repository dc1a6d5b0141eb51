// The download's reassembly of a sealed blob from replies split anywhere.
// The input picks the plain size, the reply lengths and, optionally, one
// byte to change or the blob's bytes themselves. Properties: only
// ClassicAttachmentError damaged is thrown; an unchanged blob gives back
// exactly its plaintext, in part 0 and batches numbered in order; a changed
// one never reads to completion.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Files/ClassicFileBlob.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const qel::Bytes key(32, 0x5a);

qel::Bytes plainOf(std::size_t size) {
    qel::Bytes plain(size);
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    return plain;
}

qel::Bytes sealedOf(const qel::Bytes& plain) {
    const auto size = static_cast<std::int64_t>(plain.size());
    const std::int64_t parts = qel::ClassicFileBlob::parts(size);
    qel::Bytes blob;
    for (std::int64_t i = 0; i < parts; ++i) {
        const auto begin = plain.begin() + i * 65536;
        const auto end = plain.begin() + std::min<std::int64_t>(size, (i + 1) * 65536);
        const qel::Bytes sealed = qel::ClassicFileBlob::seal(qel::Bytes(begin, end), key, i, i + 1 == parts);
        blob.insert(blob.end(), sealed.begin(), sealed.end());
    }
    return blob;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t mode = data[0] % 3;  // 0 intact, 1 one byte changed, 2 the input's own bytes
    const std::size_t plainSize = ((std::size_t(data[1]) << 8) | data[2]) * 5;  // up to 326,400 bytes
    const qel::Bytes plain = plainOf(plainSize);
    qel::Bytes blob = sealedOf(plain);
    std::size_t at = 3;
    if (mode == 1) {
        const std::size_t where = ((std::size_t(data[at]) << 12) | (std::size_t(data[at]) * 37)) % blob.size();
        blob[where] ^= static_cast<std::uint8_t>(data[at] | 1);
        ++at;
    }
    if (mode == 2) {
        blob.assign(data + at, data + size);
        at = size;
    }
    std::vector<std::int64_t> splits;
    for (; at + 1 < size; at += 2) splits.push_back(((std::int64_t(data[at]) << 8) | data[at + 1]) * 17 + 1);
    if (splits.empty()) splits.push_back(1048576);

    bool completed = false;
    qel::Bytes whole;
    try {
        qel::ClassicBlobReader reader(static_cast<std::int64_t>(plainSize), key);
        std::vector<qel::ClassicFileBatch> batches;
        std::size_t reply = 0;
        std::size_t offset = 0;
        while (!reader.complete()) {
            const std::int64_t asked = reader.want(splits[reply % splits.size()]);
            ++reply;
            const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(asked), blob.size() - offset);
            for (auto& batch : reader.take(qel::ByteView(blob.data() + offset, length), asked)) {
                batches.push_back(std::move(batch));
            }
            offset += length;
        }
        if (auto last = reader.finish(qel::Hex::encode(qel::WireHash::sha256(plain)))) batches.push_back(std::move(*last));
        whole = reader.first();
        std::int64_t next = 1;
        for (const auto& batch : batches) {
            QEL_FUZZ_CHECK(batch.first == next);
            next += static_cast<std::int64_t>(batch.parts.size());
            for (const auto& part : batch.parts) whole.insert(whole.end(), part.begin(), part.end());
        }
        completed = true;
    } catch (const qel::ClassicAttachmentError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::ClassicAttachmentError::Code::damaged);
    }
    if (mode == 0) QEL_FUZZ_CHECK(completed);
    if (mode == 1) QEL_FUZZ_CHECK(!completed);
    if (completed) QEL_FUZZ_CHECK(whole == plain);
    return 0;
}
