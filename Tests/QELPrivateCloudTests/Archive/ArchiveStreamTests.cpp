/*
 * Seals records with CloudArchive::seal, opens them again with CloudArchive::open, and checks both
 * against a byte layout spelled out in the expectations. sealRecords gathers the written bytes and
 * the returned digest in memory; openStream feeds such bytes back through a reader and keeps the
 * staged records and the error code. Damage is done by offset, which rests on a 72-byte header:
 * magic at 0, scope at 4, id at 20, salt at 36, record count at 68. Each record after it is a
 * 4-byte length, the ciphertext and a 16-byte tag.
 */
#include "QELPrivateCloud/Archive/CloudArchive.h"
#include "QELPrivateCloud/Archive/CloudFormatError.h"
#include "QELPrivateCloud/Archive/CloudRecoveryCode.h"
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using Code = CloudFormatError::Code;

// Encodes 32 equal bytes as a recovery code and builds the object from that text, so equal seeds
// give equal codes. Sealing and opening agree by default because both helpers use seed 1.
CloudRecoveryCode codeOf(std::uint8_t seed) {
    const Bytes secret(32, seed);
    return CloudRecoveryCode(textOf(CloudRecoveryCode::encode(secret).view()));
}

// The lengths are part of the format: 16, 16 and 32 bytes. The refusal tests below use 15, 17 and
// 31.
const Bytes scope(16, 0x5c);
const Bytes id(16, 0x1d);
const Bytes salt(32, 0x5a);

struct Stream {
    Bytes bytes;
    std::array<std::uint8_t, 32> sha256{};
    // Counts calls to the sink, not bytes, which shows how far sealing got.
    int writes = 0;
};

Stream sealRecords(const std::vector<Bytes>& records, std::uint8_t seed = 1) {
    Stream out;
    std::size_t next = 0;
    // at() turns a request past the last record into std::out_of_range instead of a read outside
    // the vector. The view points into `records`, which outlives the seal call.
    const CloudArchive::Next source = [&]() -> ByteView { return records.at(next++); };
    const CloudArchive::Write sink = [&](ByteView bytes) {
        out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
        ++out.writes;
    };
    out.sha256 = CloudArchive::seal(codeOf(seed), scope, id, salt, static_cast<std::uint32_t>(records.size()), source, sink);
    return out;
}

// An empty `error` means that open returned normally. `staged` is kept on failure too, so a test
// can tell how many records were handed over before the error.
struct Opened {
    std::optional<Code> error;
    std::vector<Bytes> staged;
};

// Opens `bytes` handing out at most `chunk` bytes per read.
Opened openStream(const Bytes& bytes, ByteView sha256, std::size_t chunk = 1 << 20, std::uint8_t seed = 1,
                  ByteView expectedScope = scope, ByteView expectedID = id) {
    Opened out;
    std::size_t offset = 0;
    const CloudArchive::Read read = [&](std::size_t wanted) -> ByteView {
        // The last bound marks the end of the data: once all bytes are out, the reader returns an
        // empty view. `offset` never passes bytes.size(), so the subtraction cannot wrap.
        const std::size_t count = std::min({wanted, chunk, bytes.size() - offset});
        const ByteView piece(bytes.data() + offset, count);
        offset += count;
        return piece;
    };
    const CloudArchive::Stage stage = [&](ByteView record) { out.staged.emplace_back(record.begin(), record.end()); };
    // Only format errors become a result; any other exception leaves the helper and fails the
    // test.
    try {
        CloudArchive::open(codeOf(seed), expectedScope, expectedID, sha256, read, stage);
    } catch (const CloudFormatError& e) {
        out.error = e.code();
    }
    return out;
}

// The first two records have the same length, so swapping them later leaves the length fields
// valid and only the order wrong. The last is shorter, and together they hold 257 bytes.
std::vector<Bytes> threeRecords() {
    return {Bytes(100, 0x01), Bytes(100, 0x02), Bytes(57, 0x03)};
}

TEST(ArchiveStream, OneRecordOfOneByteIs93Bytes) {
    const Stream stream = sealRecords({Bytes{0x42}});
    // 72 for the header, 4 for the length, 1 of ciphertext and 16 of tag make 93; the ciphertext
    // is as long as the record.
    ASSERT_EQ(stream.bytes.size(), 93u);
    EXPECT_EQ(stream.writes, 4);  // the header, then length, ciphertext and tag
    EXPECT_EQ(std::string(stream.bytes.begin(), stream.bytes.begin() + 4), "QEC1");
    // The record count is stored with its most significant byte first.
    EXPECT_EQ(Bytes(stream.bytes.begin() + 68, stream.bytes.begin() + 72), (Bytes{0, 0, 0, 1}));
    // The returned digest covers the whole stream, header included.
    EXPECT_EQ(CloudCrypto::sha256(stream.bytes), stream.sha256);
    const Opened opened = openStream(stream.bytes, stream.sha256);
    ASSERT_FALSE(opened.error);
    ASSERT_EQ(opened.staged, std::vector<Bytes>{Bytes{0x42}});
}

TEST(ArchiveStream, OpensWhateverTheChunkingOfItsReader) {
    const Stream stream = sealRecords(threeRecords());
    // Each record costs 20 bytes beyond its content, 4 of length and 16 of tag: 72 + 257 + 60 =
    // 389.
    EXPECT_EQ(stream.bytes.size(), 72u + 257u + 3 * 20u);
    // With one byte a read, the header, length fields and tags all arrive in pieces, so open has
    // to gather short reads before it uses a field.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
        SCOPED_TRACE(chunk);
        const Opened opened = openStream(stream.bytes, stream.sha256, chunk);
        ASSERT_FALSE(opened.error);
        EXPECT_EQ(opened.staged, threeRecords());
    }
}

TEST(ArchiveStream, TheShortFormDrawsAFreshIdAndSalt) {
    const CloudRecoveryCode code = codeOf(2);
    const Bytes record(300, 7);
    std::vector<Bytes> outputs;
    std::vector<CloudArchive::Sealed> results;
    for (int i = 0; i < 2; ++i) {
        Bytes out;
        // Code, scope and record are the same in both rounds, so a difference in the output has to
        // come from what seal draws itself.
        const CloudArchive::Next source = [&]() -> ByteView { return record; };
        const CloudArchive::Write sink = [&](ByteView b) { out.insert(out.end(), b.begin(), b.end()); };
        results.push_back(CloudArchive::seal(code, scope, 1, source, sink));
        outputs.push_back(out);
    }
    EXPECT_NE(results[0].id, results[1].id);
    EXPECT_NE(results[0].sha256, results[1].sha256);
    // Bytes 36 to 67 are the salt. The next check starts at 72, after the header, where the length
    // field is 300 both times and so the ciphertext or tag must differ.
    EXPECT_NE(Bytes(outputs[0].begin() + 36, outputs[0].begin() + 68), Bytes(outputs[1].begin() + 36, outputs[1].begin() + 68));
    EXPECT_NE(Bytes(outputs[0].begin() + 72, outputs[0].end()), Bytes(outputs[1].begin() + 72, outputs[1].end()));
    EXPECT_TRUE(std::equal(results[0].id.begin(), results[0].id.end(), outputs[0].begin() + 20));
}

TEST(ArchiveStream, SealingRefusesBadArgumentsAndRecords) {
    const CloudRecoveryCode code = codeOf(1);
    int writes = 0;
    const CloudArchive::Write sink = [&](ByteView) { ++writes; };
    const Bytes record(10, 1);
    const Bytes empty;
    const Bytes tooBig(65537, 1);
    // `writes` is the number of sink calls before the refusal. Bad arguments are refused before
    // anything is written, but a bad record is seen only after the header went out, so a caller
    // whose seal throws may already hold the start of an archive.
    const struct {
        const char* name;
        Bytes scope, id, salt;
        std::uint32_t count;
        const Bytes* record;
        Code expected;
        int writes;
    } cases[] = {
        {"short scope", Bytes(15), id, salt, 1, &record, Code::header, 0},
        {"long id", scope, Bytes(17), salt, 1, &record, Code::header, 0},
        {"short salt", scope, id, Bytes(31), 1, &record, Code::header, 0},
        {"no records", scope, id, salt, 0, &record, Code::size, 0},
        {"65,537 records", scope, id, salt, 65537, &record, Code::size, 0},
        {"an empty record", scope, id, salt, 1, &empty, Code::size, 1},
        {"a record over 65,536 bytes", scope, id, salt, 1, &tooBig, Code::size, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink is shared by all cases, so its counter starts again for each.
        writes = 0;
        const CloudArchive::Next source = [&]() -> ByteView { return *c.record; };
        try {
            (void)CloudArchive::seal(code, c.scope, c.id, c.salt, c.count, source, sink);
            ADD_FAILURE() << "sealed";
        } catch (const CloudFormatError& e) {
            EXPECT_EQ(e.code(), c.expected);
        }
        EXPECT_EQ(writes, c.writes);
    }
}

TEST(ArchiveStream, CatchesEveryTampering) {
    const Stream stream = sealRecords(threeRecords());
    // Works on a copy, so each case damages the intact stream in one way only.
    const auto changed = [&](std::function<void(Bytes&)> change) {
        Bytes bytes = stream.bytes;
        change(bytes);
        return bytes;
    };
    // Size on disk of records 0 and 1: 120 bytes. Record 0 starts at 72, record 1 at 192 and
    // record 2 at 312.
    const std::size_t record = 4 + 100 + 16;
    Bytes wrongDigest(stream.sha256.begin(), stream.sha256.end());
    wrongDigest[5] ^= 1;
    // `staged` tells when the damage is noticed. Header damage, the raised count among it, stops
    // opening before the first record is staged, while a bad byte in record 2 comes after two good
    // ones. The digest is compared last, so a wrong digest or an extra byte is reported with all 3
    // records staged: staged data must not be taken as final until open returns.
    const struct {
        const char* name;
        Bytes bytes;
        Bytes digest;
        Code expected;
        std::size_t staged;
    } cases[] = {
        {"records 0 and 1 swapped", changed([&](Bytes& b) {
             // Exchanges bytes 72 to 191 with 192 to 311. Both records are intact, yet the first
             // one fails, so a record authenticates only in its own position.
             std::swap_ranges(b.begin() + 72, b.begin() + 72 + record, b.begin() + 72 + record);
         }),
         Bytes(stream.sha256.begin(), stream.sha256.end()), Code::authentication, 0},
        {"cut inside a record", Bytes(stream.bytes.begin(), stream.bytes.begin() + 72 + record + 50),
         Bytes(stream.sha256.begin(), stream.sha256.end()), Code::size, 1},
        {"a salt byte", changed([](Bytes& b) { b[50] ^= 0x80; }), Bytes(stream.sha256.begin(), stream.sha256.end()),
         Code::authentication, 0},
        {"the record count raised", changed([](Bytes& b) { b[71] = 4; }),
         Bytes(stream.sha256.begin(), stream.sha256.end()), Code::authentication, 0},
        {"the record count zero", changed([](Bytes& b) { b[71] = 0; }),
         Bytes(stream.sha256.begin(), stream.sha256.end()), Code::size, 0},
        {"a length field out of bounds", changed([](Bytes& b) { b[72] = 1; }),
         Bytes(stream.sha256.begin(), stream.sha256.end()), Code::size, 0},
        {"a length field one less", changed([](Bytes& b) { b[75] = 99; }),
         Bytes(stream.sha256.begin(), stream.sha256.end()), Code::authentication, 0},
        {"a ciphertext byte of record 2", changed([&](Bytes& b) { b[72 + 2 * record + 10] ^= 1; }),
         Bytes(stream.sha256.begin(), stream.sha256.end()), Code::authentication, 2},
        {"a tag byte", changed([&](Bytes& b) { b[72 + record - 1] ^= 1; }),
         Bytes(stream.sha256.begin(), stream.sha256.end()), Code::authentication, 0},
        {"the magic", changed([](Bytes& b) { b[3] = '2'; }), Bytes(stream.sha256.begin(), stream.sha256.end()),
         Code::header, 0},
        {"the scope", changed([](Bytes& b) { b[4] ^= 1; }), Bytes(stream.sha256.begin(), stream.sha256.end()),
         Code::scope, 0},
        {"the id", changed([](Bytes& b) { b[35] ^= 1; }), Bytes(stream.sha256.begin(), stream.sha256.end()),
         Code::scope, 0},
        {"a wrong digest", stream.bytes, wrongDigest, Code::integrity, 3},
        {"one extra byte", changed([](Bytes& b) { b.push_back(0); }),
         Bytes(stream.sha256.begin(), stream.sha256.end()), Code::integrity, 3},
        {"the header only", Bytes(stream.bytes.begin(), stream.bytes.begin() + 72),
         Bytes(stream.sha256.begin(), stream.sha256.end()), Code::size, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Opened opened = openStream(c.bytes, c.digest);
        // Has to be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(opened.error);
        EXPECT_EQ(*opened.error, c.expected);
        EXPECT_EQ(opened.staged.size(), c.staged);
    }
}

TEST(ArchiveStream, OpeningRefusesBadArgumentsAndReaders) {
    const Stream stream = sealRecords(threeRecords());
    const ByteView digest(stream.sha256);
    // A wrong recovery code has no error of its own: it shows as a failed authentication, before
    // any record is staged.
    EXPECT_EQ(openStream(stream.bytes, digest, 1 << 20, 9).error, Code::authentication);
    EXPECT_TRUE(openStream(stream.bytes, digest, 1 << 20, 9).staged.empty());
    EXPECT_EQ(openStream(stream.bytes, digest, 1 << 20, 1, Bytes(15)).error, Code::header);
    EXPECT_EQ(openStream(stream.bytes, digest, 1 << 20, 1, scope, Bytes(17)).error, Code::header);
    EXPECT_EQ(openStream(stream.bytes, Bytes(31)).error, Code::header);

    // A reader that hands out more than it was asked for.
    std::size_t offset = 0;
    // Returns one byte too many while the stream lasts; the minimum keeps the view inside the
    // buffer. open must refuse this as a size error rather than use or drop the surplus.
    const CloudArchive::Read greedy = [&](std::size_t wanted) -> ByteView {
        const std::size_t count = std::min(wanted + 1, stream.bytes.size() - offset);
        const ByteView piece(stream.bytes.data() + offset, count);
        offset += count;
        return piece;
    };
    try {
        CloudArchive::open(codeOf(1), scope, id, digest, greedy, [](ByteView) {});
        ADD_FAILURE() << "opened";
    } catch (const CloudFormatError& e) {
        EXPECT_EQ(e.code(), Code::size);
    }

    // A reader's own error passes unchanged.
    const CloudArchive::Read failing = [](std::size_t) -> ByteView { throw std::runtime_error("disk"); };
    EXPECT_THROW(CloudArchive::open(codeOf(1), scope, id, digest, failing, [](ByteView) {}), std::runtime_error);
}

}  // namespace
}  // namespace qel
