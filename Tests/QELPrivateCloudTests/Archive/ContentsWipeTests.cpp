#include "FreedMemory.h"

#include "QELPrivateCloud/Archive/CloudContents.h"
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qel {
namespace {

// Long enough to live on the heap in any string.
const std::string secret = "archived-text-5f2c9a1e-of-a-chat";

std::string manifestWithSecret() {
    const Bytes file = bytesOf("abc");
    const std::string files = R"([{"id":"f1","name":")" + secret + R"(.txt","size":3,"sha256":")" +
                              Hex::encode(CloudCrypto::sha256(file)) + R"("}])";
    // One text read straight, one through escapes.
    const std::string messages = R"([{"chat":"account:direct:bob","id":"m1","direction":"in","time":1,"text":")" + secret +
                                 R"(","file_ids":["f1"]},{"chat":"account:direct:bob","id":"m2","direction":"out","time":2,)"
                                 R"("text":"\u00e9\n)" + secret + R"(\"","file_ids":[]}])";
    return R"({"v":1,"messages":)" + messages + R"(,"files":)" + files + "}";
}

Bytes plaintextOf(const std::string& manifest) {
    Bytes out(4 + manifest.size());
    CloudCrypto::putU32(out.data(), static_cast<std::uint32_t>(manifest.size()));
    std::memcpy(out.data() + 4, manifest.data(), manifest.size());
    const Bytes file = bytesOf("abc");
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

// The manifest is read while freed memory is watched and what it gives is
// kept until the watch ends, so any block seen holding a text is one the
// reader released without wiping.
TEST(ArchiveContentsWipe, ReadingTheManifestLeavesNoTextBehind) {
    const std::string manifest = manifestWithSecret();
    const Bytes bytes = bytesOf(manifest);
    const Bytes whole = plaintextOf(manifest);
    {
        testing::FreedMemoryWatch watch(secret);
        const CloudContents contents = CloudContents::parse(bytes);
        EXPECT_EQ(watch.stop(), 0u);
        ASSERT_EQ(contents.messages.size(), 2u);
        EXPECT_EQ(contents.messages[0].text, secret);
        EXPECT_EQ(contents.messages[1].text, "\xc3\xa9\n" + secret + "\"");
    }
    {
        std::size_t offset = 0;
        const CloudContents::Read read = [&](std::size_t wanted) -> ByteView {
            const std::size_t count = std::min({wanted, std::size_t{7}, whole.size() - offset});
            const ByteView piece(whole.data() + offset, count);
            offset += count;
            return piece;
        };
        testing::FreedMemoryWatch watch(secret);
        const CloudContents contents = CloudContents::validate(read);
        EXPECT_EQ(watch.stop(), 0u);
        ASSERT_EQ(contents.files.size(), 1u);
        EXPECT_EQ(contents.files[0].name, secret + ".txt");
    }
}

}  // namespace
}  // namespace qel
