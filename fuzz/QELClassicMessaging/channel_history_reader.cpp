// The history reply reader on any bytes. Property: the posts lie in the
// input one after another, each as its 16-byte record head (the seq in its
// first four bytes, the length in its last four) followed by its blob, the
// blob cut short only by the input's end.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Channels/ChannelPostRules.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

std::uint64_t bigEndian(const std::uint8_t* at) {
    return std::uint64_t(at[0]) << 24 | std::uint64_t(at[1]) << 16 | std::uint64_t(at[2]) << 8 | at[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<qel::ChannelHistoryPost> posts = qel::ChannelPostRules::historyPosts(qel::ByteView(data, size));
    std::size_t at = 0;
    for (const qel::ChannelHistoryPost& post : posts) {
        QEL_FUZZ_CHECK(size - at >= 16);
        QEL_FUZZ_CHECK(static_cast<std::uint64_t>(post.seq) == bigEndian(data + at));
        const std::uint64_t length = bigEndian(data + at + 12);
        const std::size_t start = at + 16;
        QEL_FUZZ_CHECK(post.blob.size() == std::min<std::uint64_t>(length, size - start));
        QEL_FUZZ_CHECK(std::equal(post.blob.begin(), post.blob.end(), data + start));
        at = start + post.blob.size();
    }
    // Nothing readable is left behind.
    QEL_FUZZ_CHECK(size - at < 16);
    return 0;
}
