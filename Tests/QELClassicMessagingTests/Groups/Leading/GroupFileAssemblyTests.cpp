// The reassembly of a downloaded group file: replies split anywhere give the
// plaintext back; a reply that is empty, longer than asked or beyond the
// blob, a wrong length or digest, and a changed byte are refused.

#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Files/ClassicFileBlob.h"
#include "QELClassicMessaging/Groups/Leading/GroupFileAssembly.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

const Bytes key(32, 0x3c);
constexpr std::string_view failed = "Не удалось выполнить запрос — повторите позже";

Bytes plainOf(std::size_t size) {
    Bytes plain(size);
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
    return plain;
}

Bytes sealedOf(const Bytes& plain) {
    const auto size = static_cast<std::int64_t>(plain.size());
    const std::int64_t parts = ClassicFileBlob::parts(size);
    Bytes blob;
    for (std::int64_t i = 0; i < parts; ++i) {
        const std::int64_t from = i * ClassicFileBlob::partBytes;
        const std::int64_t length = ClassicFileBlob::plainLength(size, i);
        const Bytes part = ClassicFileBlob::seal(ByteView(plain.data() + from, static_cast<std::size_t>(length)), key,
                                                 i, i + 1 == parts);
        blob.insert(blob.end(), part.begin(), part.end());
    }
    return blob;
}

std::string digestOf(const Bytes& plain) { return Hex::encode(WireHash::sha256(plain)); }

// Feeds the blob in replies of at most `most` bytes each, the server answering
// `shorten` bytes fewer while more than that is asked; the offsets asked for.
Bytes assemble(GroupFileAssembly& assembly, const Bytes& blob, std::int64_t most, std::int64_t shorten,
               std::vector<std::int64_t>* offsets = nullptr) {
    while (!assembly.complete()) {
        const std::int64_t asked = assembly.want(most);
        const std::int64_t from = assembly.offset();
        if (offsets) offsets->push_back(from);
        const std::int64_t length = asked > shorten ? asked - shorten : asked;
        assembly.take(ByteView(blob.data() + from, static_cast<std::size_t>(length)), asked);
    }
    return assembly.finish();
}

std::string refusal(const std::function<void()>& body) {
    try {
        body();
    } catch (const ClassicGroupRefusal& refused) {
        return refused.message();
    }
    return "not refused";
}

TEST(GroupFileAssemblyTest, RepliesSplitAnywhereGiveThePlaintextBack) {
    struct Case {
        std::size_t size;
        std::int64_t most;
        std::int64_t shorten;
        std::int64_t total;
    };
    const Case cases[] = {
        {0, 65536, 0, 16},                 // one empty part
        {65536, 65536, 0, 65552},          // exactly one part
        {65537, 65536, 0, 65569},          // two parts, the second of one byte
        {200'000, 7, 0, 200'064},          // replies far smaller than a part
        {200'000, 1'000'000, 0, 200'064},  // one reply for everything
        {150'001, 40'000, 123, 150'049},   // the server answers short each time
    };
    for (const Case& c : cases) {
        const Bytes plain = plainOf(c.size);
        const Bytes blob = sealedOf(plain);
        GroupFileAssembly assembly(static_cast<std::int64_t>(c.size), key, digestOf(plain));
        EXPECT_EQ(assembly.total(), c.total) << c.size;
        ASSERT_EQ(static_cast<std::int64_t>(blob.size()), c.total);
        EXPECT_EQ(assemble(assembly, blob, c.most, c.shorten), plain) << c.size << " by " << c.most;
    }
}

TEST(GroupFileAssemblyTest, AskedOffsetsFollowWhatArrived) {
    const Bytes plain = plainOf(100'000);
    const Bytes blob = sealedOf(plain);
    GroupFileAssembly assembly(100'000, key, digestOf(plain));
    std::vector<std::int64_t> offsets;
    assemble(assembly, blob, 40'000, 10'000, &offsets);
    // 30,000 bytes arrive for every 40,000 asked; then 10,032 are left, 32
    // of them arrive, and the last ask is for the 10,000 still missing.
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 30'000, 60'000, 90'000, 90'032}));
}

TEST(GroupFileAssemblyTest, BadRepliesAndBadResultsAreRefused) {
    const Bytes plain = plainOf(70'000);
    const Bytes blob = sealedOf(plain);
    const std::string digest = digestOf(plain);

    EXPECT_EQ(refusal([&] {
                  GroupFileAssembly assembly(70'000, key, digest);
                  assembly.take(ByteView(), 10);
              }),
              failed);
    EXPECT_EQ(refusal([&] {
                  GroupFileAssembly assembly(70'000, key, digest);
                  assembly.take(ByteView(blob.data(), 11), 10);
              }),
              failed);
    // More than the blob holds, though no more than asked.
    EXPECT_EQ(refusal([&] {
                  GroupFileAssembly assembly(70'000, key, digest);
                  Bytes longer = blob;
                  longer.push_back(0);
                  assembly.take(longer, static_cast<std::int64_t>(longer.size()));
              }),
              failed);
    // Finished early.
    EXPECT_EQ(refusal([&] {
                  GroupFileAssembly assembly(70'000, key, digest);
                  assembly.take(ByteView(blob.data(), 100), 100);
                  assembly.finish();
              }),
              failed);
    // The whole blob, but another digest on the record.
    EXPECT_EQ(refusal([&] {
                  GroupFileAssembly assembly(70'000, key, digestOf(plainOf(5)));
                  assembly.take(blob, static_cast<std::int64_t>(blob.size()));
                  assembly.finish();
              }),
              failed);
    // A record length no blob can have, and a key of the wrong length.
    EXPECT_EQ(refusal([&] { GroupFileAssembly(-1, key, digest); }), failed);
    EXPECT_EQ(refusal([&] { GroupFileAssembly(std::numeric_limits<std::int64_t>::max(), key, digest); }), failed);
    EXPECT_EQ(refusal([&] { GroupFileAssembly(70'000, Bytes(31, 1), digest); }), failed);

    // A changed byte stops the part that holds it.
    Bytes changed = blob;
    changed[66'000] ^= 0x01;
    GroupFileAssembly assembly(70'000, key, digest);
    assembly.take(ByteView(changed.data(), 65'552), 65'552);
    EXPECT_THROW(assembly.take(ByteView(changed.data() + 65'552, changed.size() - 65'552),
                               static_cast<std::int64_t>(changed.size())),
                 ClassicAttachmentError);
}

}  // namespace
}  // namespace qel
