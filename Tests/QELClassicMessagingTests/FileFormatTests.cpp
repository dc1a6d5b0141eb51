// The sealed blob, its limits and texts, the staging of parts and the
// running digest, checked against an independent reading of the format.
#include "CQELCrypto/qel_crypto.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Files/ClassicFileBlob.h"
#include "QELClassicMessaging/Files/ClassicFileDescriptor.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace qel {
namespace {

using Code = ClassicAttachmentError::Code;

// The key holds the bytes 1 to 32. Keeping it fixed lets two sealings of the same part be compared
// byte for byte, which the writer test relies on when it sets its stream against sealAll.
const Bytes fixedKey = [] {
    Bytes key(32);
    std::iota(key.begin(), key.end(), std::uint8_t{1});
    return key;
}();

// Each byte mixes its position, the seed and the number of its 512-byte block. Without the shifted
// term the bytes would repeat after 256, and two neighbouring 65536-byte parts would be equal.
// With seed 0, byte 0 is 0 and byte 65536 is 128, so a part put in its neighbour's place shows up
// in a comparison.
Bytes pattern(std::size_t size, std::uint8_t seed = 0) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 9));
    return out;
}

// The whole file sealed part after part.
Bytes sealAll(const Bytes& plain, ByteView key = fixedKey) {
    const auto size = static_cast<std::int64_t>(plain.size());
    // An empty file still counts as one part, so the loop runs once and the blob is a lone 16-byte
    // tag.
    const std::int64_t n = ClassicFileBlob::parts(size);
    Bytes blob;
    for (std::int64_t i = 0; i < n; ++i) {
        const auto begin = plain.begin() + i * 65536;
        // The end is clipped to the file size. For 100000 bytes, part 0 covers 0 to 65536 and part
        // 1 covers 65536 to 100000, which is 34464 bytes.
        const auto end = plain.begin() + std::min<std::int64_t>(size, (i + 1) * 65536);
        // The index and the last-part flag are both bound into the seal, so the flag must be true
        // for the final index alone. A wrong flag here would make the blob fail to open.
        const Bytes sealed = ClassicFileBlob::seal(Bytes(begin, end), key, i, i + 1 == n);
        blob.insert(blob.end(), sealed.begin(), sealed.end());
    }
    return blob;
}

// Runs the work and returns the code of the attachment error it throws. An exception of another
// type is not caught here and fails the test through the framework.
Code codeOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const ClassicAttachmentError& e) {
        return e.code();
    }
    // Work that throws nothing is recorded as a failure. The code returned afterwards just
    // satisfies the return type, and no caller in these tests expects it.
    ADD_FAILURE() << "no attachment error";
    return Code::unwritable;
}

// ---- the format, read by a parser of its own

TEST(FileBlob, ThreePartFileWalksAsNoncesDataBytesAndTags) {
    const Bytes plain = pattern(2 * 65536 + 100);
    const Bytes blob = sealAll(plain);
    // The sizes must agree before the walk starts, because the loop reads the blob at computed
    // offsets: 131172 plain bytes and three tags make 131220.
    ASSERT_EQ(blob.size(), plain.size() + 3 * 16);
    // The parts are opened through the C functions and not through ClassicFileBlob::open. A
    // mistake made alike in seal and open would cancel out in a round trip, but not here.
    qel_crypto_ctx* ctx = qel_crypto_create();
    std::size_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::size_t plainLength = i < 2 ? 65536 : 100;
        std::uint8_t nonce[12] = {};
        // The nonce is zero except for the part index at its end. One byte is enough for indexes 0
        // to 2; the next test covers an index that needs two.
        nonce[11] = static_cast<std::uint8_t>(i);
        // The associated data is 12 ASCII characters followed by one flag byte, 13 in all. It is
        // authenticated but not stored, so the reader has to rebuild it exactly.
        std::uint8_t aad[13] = {'y', 'e', 'l', 't', 'o', '-', 'b', 'l', 'o', 'b', '-', '1', 0};
        aad[12] = i == 2 ? 1 : 0;
        Bytes out(plainLength);
        // The length passed in covers ciphertext and tag together, so it is plainLength + 16. A
        // return of 1 means the tag matched and out holds the plain bytes.
        ASSERT_EQ(qel_crypto_aes256gcm_open(ctx, fixedKey.data(), nonce, aad, sizeof aad, blob.data() + offset,
                                            plainLength + 16, out.data()),
                  1);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + static_cast<std::ptrdiff_t>(i * 65536)));
        // The ciphertext is as long as the plain part: no byte of the
        // part's length, index or flag is stored in the blob.
        offset += plainLength + 16;
    }
    // Ending exactly at the blob's size shows that nothing follows the third tag.
    EXPECT_EQ(offset, blob.size());
    qel_crypto_destroy(ctx);
}

TEST(FileBlob, PartNonceEndsInTheIndexBigEndian) {
    // Part 258 sealed with the blob's own operation opens with a nonce that
    // ends in 01 02 and nothing else.
    const Bytes sealed = ClassicFileBlob::seal(pattern(5), fixedKey, 258, false);
    std::uint8_t nonce[12] = {};
    // 258 is 1 * 256 + 2, so the last two bytes are 1 and 2. If just the low byte of the index
    // were written, parts 2 and 258 would share a nonce under one key, which AES-GCM does not
    // tolerate.
    nonce[10] = 1;
    nonce[11] = 2;
    // The closing 0 matches the false passed to seal: this part is not the last one.
    const std::uint8_t aad[13] = {'y', 'e', 'l', 't', 'o', '-', 'b', 'l', 'o', 'b', '-', '1', 0};
    qel_crypto_ctx* ctx = qel_crypto_create();
    Bytes out(5);
    EXPECT_EQ(qel_crypto_aes256gcm_open(ctx, fixedKey.data(), nonce, aad, 13, sealed.data(), sealed.size(), out.data()),
              1);
    qel_crypto_destroy(ctx);
    EXPECT_EQ(out, pattern(5));
}

// One row of the size table: the plain size, the number of parts and the length of the sealed
// blob.
struct SizeCase {
    std::int64_t size;
    std::int64_t parts;
    std::int64_t sealed;
};

TEST(FileBlob, SizesPartsAndSealedLengths) {
    // The sealed length is the plain size plus 16 for each part. 65536 bytes fill one part and
    // give 65552; one byte more opens a second part and gives 65537 + 32 = 65569. 3145728 bytes
    // are 48 full parts, which adds 768.
    const SizeCase cases[] = {{0, 1, 16}, {1, 1, 17}, {65536, 1, 65552}, {65537, 2, 65569}, {100000, 2, 100032},
                              {3145728, 48, 3146496}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(ClassicFileBlob::parts(c.size), c.parts);
        EXPECT_EQ(ClassicFileBlob::sealedSize(c.size), c.sealed);
        // The computed length is also held against a blob that was really sealed, so the formula
        // and the sealing cannot drift apart.
        EXPECT_EQ(static_cast<std::int64_t>(sealAll(pattern(static_cast<std::size_t>(c.size))).size()), c.sealed);
    }
}

TEST(FileBlob, OpensOnlyWithTheIndexFlagAndKeyItWasSealedWith) {
    const Bytes empty = ClassicFileBlob::seal({}, fixedKey, 0, true);
    ASSERT_EQ(empty.size(), 16u);
    EXPECT_TRUE(ClassicFileBlob::open(empty, fixedKey, 0, true).empty());

    const Bytes blob = sealAll(pattern(65537));
    // A full sealed part takes 65536 + 16 = 65552 bytes, so the blob splits there. The remaining
    // 17 bytes are one plain byte and its tag.
    const Bytes first(blob.begin(), blob.begin() + 65552);
    const Bytes second(blob.begin() + 65552, blob.end());
    ASSERT_EQ(second.size(), 17u);
    EXPECT_EQ(ClassicFileBlob::open(first, fixedKey, 0, false), pattern(65536));
    Bytes otherKey = fixedKey;
    otherKey[0] ^= 1;
    // Each entry departs from a valid call in one respect. The flag exposes a file cut off at a
    // part boundary, and the index exposes parts that were swapped. 15 bytes cannot even hold a
    // tag, and a 31-byte key is refused with the same code as a failed tag.
    const std::vector<std::pair<const char*, std::function<void()>>> refusals = {
        {"part 0 as the last", [&] { ClassicFileBlob::open(first, fixedKey, 0, true); }},
        {"the last part as not last", [&] { ClassicFileBlob::open(second, fixedKey, 1, false); }},
        {"part 1 as part 0", [&] { ClassicFileBlob::open(second, fixedKey, 0, true); }},
        {"another key", [&] { ClassicFileBlob::open(first, otherKey, 0, false); }},
        {"15 bytes", [&] { ClassicFileBlob::open(Bytes(empty.begin(), empty.end() - 1), fixedKey, 0, true); }},
        {"a short key", [&] { ClassicFileBlob::open(first, Bytes(31, 1), 0, false); }},
    };
    for (const auto& [name, work] : refusals) {
        SCOPED_TRACE(name);
        EXPECT_EQ(codeOf(work), Code::damaged);
    }
}

TEST(FileBlob, EveryFlippedBitIsRefused) {
    const Bytes sealed = ClassicFileBlob::seal(pattern(24), fixedKey, 3, true);
    for (std::size_t byte = 0; byte < sealed.size(); ++byte) {
        // Bits 0, 3 and 6 of each byte are flipped, one at a time. The sealed part is 24 + 16 = 40
        // bytes, so 120 damaged copies are tried, covering ciphertext and tag alike.
        for (int bit = 0; bit < 8; bit += 3) {
            Bytes damaged = sealed;
            damaged[byte] ^= static_cast<std::uint8_t>(1 << bit);
            SCOPED_TRACE(byte);
            EXPECT_EQ(codeOf([&] { ClassicFileBlob::open(damaged, fixedKey, 3, true); }), Code::damaged);
        }
    }
}

// One row of the limit table. The size is plain, the limit applies to the sealed blob, and an
// empty refusal means the check must pass.
struct CheckCase {
    std::int64_t size;
    std::int64_t limit;
    std::optional<Code> refusal;
};

TEST(FileBlob, CheckSizeAgainstTheServerLimit) {
    // 33546240 bytes make 512 parts, whose tags add 8192, and this comes to exactly 33554432. One
    // more byte is refused, and so is a file whose plain size equals the limit. 17179869184 is a
    // ceiling of its own that holds even under a far larger server limit. A negative size counts
    // as damage, not as a file that is too big.
    const CheckCase cases[] = {
        {33546240, 33554432, std::nullopt},
        {33546241, 33554432, Code::encryptedSize},
        {33554432, 33554432, Code::encryptedSize},
        {0, 15, Code::encryptedSize},
        {0, 16, std::nullopt},
        {65536, 65552, std::nullopt},
        {65537, 65552, Code::encryptedSize},
        {65536, 65568, std::nullopt},
        {65537, 65569, std::nullopt},
        {17179869184, std::int64_t{1} << 40, std::nullopt},
        {17179869185, std::int64_t{1} << 40, Code::encryptedSize},
        {-1, 33554432, Code::damaged},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " under " + std::to_string(c.limit));
        try {
            ClassicFileBlob::checkSize(c.size, c.limit);
            // This line is reached when checkSize did not throw, so the row must expect no
            // refusal.
            EXPECT_FALSE(c.refusal);
        } catch (const ClassicAttachmentError& e) {
            // An unexpected refusal stops the test here, before the empty optional is dereferenced
            // below.
            ASSERT_TRUE(c.refusal);
            EXPECT_EQ(e.code(), *c.refusal);
            // The payload is the server's sealed limit, not the plain one.
            if (e.code() == Code::encryptedSize) {
                EXPECT_EQ(e.value(), c.limit);
            }
        }
    }
}

// ---- limits and texts

TEST(FileLimits, PlainLimitAndMost) {
    // The plain limit is the largest plain size whose sealed form still fits, or -1 when even the
    // 16-byte tag of an empty file does not. It stays at 65536 for limits from 65552 to 65568,
    // because a second part costs at least 17 bytes, a tag and one data byte. At 65569 it moves to
    // 65537.
    const std::pair<std::int64_t, std::int64_t> plain[] = {
        {15, -1}, {16, 0}, {17, 1}, {65552, 65536}, {65567, 65536}, {65568, 65536}, {65569, 65537},
        {33554432, 33546240}, {-5, -1}};
    for (const auto& [limit, expected] : plain) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(ClassicFileLimits::plainLimit(limit), expected);
    }
    EXPECT_EQ(ClassicFileLimits::most(15), -1);
    EXPECT_EQ(ClassicFileLimits::most(65552), 65536);
    // The result is capped at 17179869184, although a limit of 2^35 would leave room for more.
    EXPECT_EQ(ClassicFileLimits::most(std::int64_t{1} << 35), 17179869184);
}

TEST(FileLimits, RoomNeededAndRoomProblem) {
    // The expected figures are the plain size, 28 for each part and a fixed 67108864. For 65537
    // bytes that is 65537 + 56 + 67108864 = 67174457. A negative size is treated as 0.
    EXPECT_EQ(ClassicFileLimits::roomNeeded(0), 67108892);
    EXPECT_EQ(ClassicFileLimits::roomNeeded(-7), 67108892);
    EXPECT_EQ(ClassicFileLimits::roomNeeded(65536), 67174428);
    EXPECT_EQ(ClassicFileLimits::roomNeeded(65537), 67174457);
    // The sum stops at the largest 64-bit value. Overflowing into a negative number would make a
    // huge file seem to fit.
    EXPECT_EQ(ClassicFileLimits::roomNeeded(std::numeric_limits<std::int64_t>::max()),
              std::numeric_limits<std::int64_t>::max());
    // Free space equal to the need is enough, and one byte less is not. When the free space is
    // unknown, the answer is noRoom.
    EXPECT_FALSE(ClassicFileLimits::roomProblem(0, 67108892));
    EXPECT_EQ(ClassicFileLimits::roomProblem(0, 67108891)->code(), Code::noRoom);
    EXPECT_EQ(ClassicFileLimits::roomProblem(0, std::nullopt)->code(), Code::noRoom);
}

TEST(FileLimits, MemoryAndDownloadProblems) {
    // The bound is inclusive: 33554432 bytes pass and one more is refused.
    EXPECT_NO_THROW(ClassicFileLimits::fitsMemory(33554432));
    EXPECT_EQ(codeOf([] { ClassicFileLimits::fitsMemory(33554433); }), Code::notInMemory);
    EXPECT_EQ(ClassicFileLimits::downloadProblem(-1, 33554432)->code(), Code::damaged);
    // The whole error is compared, so the server limit it carries must match as well as the code.
    EXPECT_EQ(*ClassicFileLimits::downloadProblem(0, 15), ClassicAttachmentError(Code::overServer, 15));
    EXPECT_FALSE(ClassicFileLimits::downloadProblem(33546240, 33554432));
    EXPECT_EQ(*ClassicFileLimits::downloadProblem(33546241, 33554432),
              ClassicAttachmentError(Code::overServer, 33554432));
    EXPECT_EQ(ClassicFileLimits::downloadProblem(17179869185, std::int64_t{1} << 40)->code(), Code::overServer);
}

TEST(FileLimits, ShownSizes) {
    // The unit is chosen before rounding, which is why 1048575 shows as 1024 КБ and not as 1 МБ.
    // One decimal is kept after a comma and dropped when it is zero: 1075 / 1024 is about 1,05 and
    // shows as 1, while 1126 / 1024 is about 1,1. Negative sizes show as 0 Б.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 Б"},          {-5, "0 Б"},          {1023, "1023 Б"},           {1024, "1 КБ"},
        {1536, "1,5 КБ"},    {1075, "1 КБ"},       {1126, "1,1 КБ"},           {1048575, "1024 КБ"},
        {1572864, "1,5 МБ"}, {33554432, "32 МБ"}, {1610612736, "1,5 ГБ"}, {17179869184, "16 ГБ"}};
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(ClassicFileLimits::shown(bytes), text);
    }
}

TEST(FileLimits, EveryTextExactly) {
    // The first three errors carry a number that goes into the text, two sizes in bytes and a wait
    // in seconds. The others give a fixed sentence.
    const std::pair<ClassicAttachmentError, const char*> cases[] = {
        {ClassicAttachmentError(Code::encryptedSize, 33554432), "Файл больше 32 МБ — это предел сервера."},
        {ClassicAttachmentError(Code::overServer, 1572864),
         "Файл больше 1,5 МБ — это больше предела сервера, скачать его нельзя."},
        {ClassicAttachmentError(Code::limited, 30), "Сервер ограничил загрузку. Повторите через 30 с."},
        {ClassicAttachmentError(Code::tooLarge),
         "Файл больше 32 МБ так не отправить — выберите его через «Выбрать файл»."},
        {ClassicAttachmentError(Code::notInMemory),
         "Файл больше 32 МБ — откройте его кнопкой «Открыть» или «Сохранить в…»."},
        {ClassicAttachmentError(Code::serverLimitChanged), "Предел сервера изменился: файл больше допустимого."},
        {ClassicAttachmentError(Code::serverFull),
         "На сервере нет места или исчерпана дневная норма. Попробуйте позже."},
        {ClassicAttachmentError(Code::damaged), "Файл повреждён. Копия не сохранена."},
        {ClassicAttachmentError(Code::unavailable), "Файл больше недоступен на сервере."},
        {ClassicAttachmentError(Code::noRoom), "Недостаточно места на устройстве."},
        {ClassicAttachmentError(Code::busy), "Дождитесь окончания загрузки файла."},
        {ClassicAttachmentError(Code::network), "Загрузка прервалась. Проверьте связь и повторите."},
        {ClassicAttachmentError(Code::unreadable), "Не удалось прочитать файл."},
        {ClassicAttachmentError(Code::unwritable), "Не удалось записать файл."},
    };
    for (const auto& [error, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error.text(), text);
        // what() has to give the same words as text(), so a handler that knows just std::exception
        // still gets the user's message.
        EXPECT_STREQ(error.what(), text);
    }
}

TEST(FileLimits, FailureReasonTexts) {
    EXPECT_EQ(ClassicFileFailure::text(std::nullopt), std::nullopt);
    // A reason without a text of its own yields no value, which leaves the choice of wording to
    // the caller.
    for (const char* reason : {"too_large", "upload", "invalid", ""}) {
        SCOPED_TRACE(reason);
        EXPECT_EQ(ClassicFileFailure::text(std::string(reason)), std::nullopt);
    }
    // The server's reason is mapped to the text of an attachment error, so the same condition
    // reads alike however it was reported.
    EXPECT_EQ(ClassicFileFailure::text(std::string("blob_full")), ClassicAttachmentError(Code::serverFull).text());
    EXPECT_EQ(ClassicFileFailure::text(std::string("blob_too_large")),
              ClassicAttachmentError(Code::serverLimitChanged).text());
}

// ---- the running digest, staging, writing and reading

TEST(FileDigest, MatchesTheOneShotDigestAcrossAnySplit) {
    // The sizes sit around SHA-256's 64-byte blocks. Padding needs 9 bytes, so 55 still fits one
    // block and 56 spills into a second; 119 and 120 do the same one block later. 70000 exceeds
    // the largest step, so it takes at least two updates for each step.
    for (const std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u, 70000u}) {
        const Bytes bytes = pattern(size, 7);
        for (const std::size_t step : {1u, 7u, 64u, 65536u}) {
            SCOPED_TRACE(std::to_string(size) + " in steps of " + std::to_string(step));
            ClassicFileDigest hasher;
            for (std::size_t at = 0; at < size; at += step) {
                // The last slice is cut to what is left: 1000 bytes in steps of 64 take 15 full
                // updates and one of 40. For size 0 there is no update at all, and finish must
                // still give the digest of no bytes.
                hasher.update(ByteView(bytes.data() + at, std::min(step, size - at)));
            }
            EXPECT_EQ(hasher.finish(), WireHash::sha256(bytes));
        }
    }
    // A finished digest takes nothing more: no second digest of other bytes.
    ClassicFileDigest hasher;
    hasher.update(pattern(10, 1));
    EXPECT_EQ(hasher.finish(), WireHash::sha256(pattern(10, 1)));
    // Misusing a finished digest raises WireError and not an attachment error, so codeOf would not
    // catch it.
    EXPECT_THROW(hasher.update(pattern(1, 2)), WireError);
    EXPECT_THROW(hasher.finish(), WireError);
}

TEST(FileStaging, HoldsPartZeroAndHandsOutBatchesOf64) {
    struct Case {
        std::int64_t parts;
        std::vector<std::pair<std::int64_t, std::size_t>> batches;  // first, count while adding
        std::optional<std::pair<std::int64_t, std::size_t>> rest;
    };
    // Part 0 is held back and never counted in a batch, so batches start at part 1. With 65 parts,
    // 1 to 64 fill one batch and nothing remains. With 130, batches start at 1 and 65, and part
    // 129 is left for rest().
    const Case cases[] = {{1, {}, std::nullopt}, {2, {}, {{1, 1}}}, {65, {{1, 64}}, std::nullopt},
                          {66, {{1, 64}}, {{65, 1}}}, {130, {{1, 64}, {65, 64}}, {{129, 1}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts);
        ClassicFileStaging staging;
        std::vector<std::pair<std::int64_t, std::size_t>> seen;
        for (std::int64_t i = 0; i < c.parts; ++i) {
            if (auto batch = staging.add(Bytes(1, static_cast<std::uint8_t>(i)))) {
                // Each part is a single byte holding its own index, so the front part proves that
                // the batch's first index is right.
                EXPECT_EQ(batch->parts.front(), Bytes(1, static_cast<std::uint8_t>(batch->first)));
                seen.emplace_back(batch->first, batch->parts.size());
            }
        }
        EXPECT_EQ(seen, c.batches);
        EXPECT_EQ(staging.first(), Bytes(1, 0));
        const auto rest = staging.rest();
        EXPECT_EQ(rest.has_value(), c.rest.has_value());
        // A mismatch in presence is already reported above; this guard keeps an empty optional
        // from being read.
        if (rest && c.rest) {
            EXPECT_EQ(std::make_pair(rest->first, rest->parts.size()), *c.rest);
        }
    }
}

// One row: the plain size, the length of an upload body and the body lengths expected in order.
struct WriteCase {
    std::int64_t size;
    std::int64_t chunk;
    std::vector<std::size_t> bodies;
};

TEST(FileBlobWriter, BodiesAreChunkSlicesOfTheSealedStream) {
    // Bodies are cut from the sealed stream without regard to part boundaries. 100000 bytes seal
    // to 100032, which gives 65536 and then 34496. 3145728 bytes seal to 3146496, which is three
    // bodies of 1048576 and a remainder of 768.
    const WriteCase cases[] = {
        {0, 65536, {16}},
        {65536, 1048576, {65552}},
        {100000, 65536, {65536, 34496}},
        {65537, 65552, {65552, 17}},
        {3145728, 1048576, {1048576, 1048576, 1048576, 768}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes plain = pattern(static_cast<std::size_t>(c.size));
        ClassicBlobWriter writer(c.size, fixedKey, c.chunk);
        Bytes stream;
        std::vector<std::size_t> lengths;
        for (std::int64_t i = 0; i < writer.partCount(); ++i) {
            const auto begin = plain.begin() + i * 65536;
            const auto end = plain.begin() + std::min<std::int64_t>(c.size, (i + 1) * 65536);
            // Parts are passed without an index, so the order of the calls decides it. One call
            // may return no body or several: in the 48-part case the final part completes the
            // third body and also releases the last 768 bytes. There is no separate closing call.
            for (const Bytes& body : writer.add(Bytes(begin, end))) {
                lengths.push_back(body.size());
                stream.insert(stream.end(), body.begin(), body.end());
            }
        }
        EXPECT_EQ(lengths, c.bodies);
        EXPECT_EQ(stream, sealAll(plain));
    }
}

TEST(FileBlobWriter, RefusesAPartOfTheWrongLength) {
    ClassicBlobWriter writer(100000, fixedKey, 65536);
    // A part that is not the last must be exactly 65536 bytes; one byte less is refused at once.
    EXPECT_EQ(codeOf([&] { writer.add(pattern(65535)); }), Code::damaged);
    ClassicBlobWriter last(100000, fixedKey, 65536);
    (void)last.add(pattern(65536));
    // The last part of 100000 bytes must be 100000 - 65536 = 34464 bytes long, so 34463 is
    // refused.
    EXPECT_EQ(codeOf([&] { last.add(pattern(34463)); }), Code::damaged);
}

// Reads a blob in replies of the given lengths (the last repeated).
std::pair<Bytes, std::vector<ClassicFileBatch>> readIn(const Bytes& plain, const Bytes& blob,
                                                       std::vector<std::int64_t> replies) {
    ClassicBlobReader reader(static_cast<std::int64_t>(plain.size()), fixedKey);
    std::vector<ClassicFileBatch> batches;
    std::size_t next = 0;
    while (!reader.complete()) {
        // want takes the size on offer and returns how much to request. The slice below depends on
        // the answer staying within the rest of the blob, even when a reply of 1048576 is offered
        // for a much shorter one.
        const std::int64_t asked = reader.want(replies[std::min(next, replies.size() - 1)]);
        ++next;
        // The position is read before take, which moves received() forward.
        const auto at = blob.begin() + reader.received();
        for (ClassicFileBatch& batch : reader.take(Bytes(at, at + asked), asked)) batches.push_back(std::move(batch));
    }
    // finish compares the digest of the whole plain file and hands over the parts that did not
    // fill a batch.
    if (auto last = reader.finish(Hex::encode(WireHash::sha256(plain)))) batches.push_back(std::move(*last));
    // Part 0 is in none of the batches, so it has to be put in front before they are joined.
    Bytes whole = reader.first();
    for (const ClassicFileBatch& batch : batches) {
        for (const Bytes& part : batch.parts) whole.insert(whole.end(), part.begin(), part.end());
    }
    return {whole, batches};
}

TEST(FileBlobReader, ReassemblesChunksThatStraddleReplies) {
    const Bytes plain = pattern(3 * 65536 + 5);
    const Bytes blob = sealAll(plain);
    // Replies of 65552 line up with sealed parts, while 65536 falls 16 bytes further behind with
    // each part. Single bytes split every tag, and 1048576 delivers the whole blob of 196677 bytes
    // in one reply.
    const std::vector<std::vector<std::int64_t>> splits = {{65552}, {65536}, {1}, {100000, 7}, {1048576}, {17, 65535}};
    for (const auto& split : splits) {
        SCOPED_TRACE(split.front());
        EXPECT_EQ(readIn(plain, blob, split).first, plain);
    }
}

TEST(FileBlobReader, WritesBatchesAt64PartsAndTheRestAtTheEnd) {
    // 65 full parts are part 0 and one exact batch of 64. One extra byte creates part 65, which
    // arrives from finish as a second batch.
    for (const std::int64_t size : {std::int64_t{65} * 65536, std::int64_t{65} * 65536 + 1}) {
        SCOPED_TRACE(size);
        const Bytes plain = pattern(static_cast<std::size_t>(size));
        const auto [whole, batches] = readIn(plain, sealAll(plain), {1048576});
        EXPECT_EQ(whole, plain);
        ASSERT_EQ(batches.size(), size % 65536 == 0 ? 1u : 2u);
        EXPECT_EQ(batches[0].first, 1);
        EXPECT_EQ(batches[0].parts.size(), 64u);
        if (batches.size() == 2) {
            EXPECT_EQ(batches[1].first, 65);
            EXPECT_EQ(batches[1].parts, std::vector<Bytes>{Bytes(1, plain.back())});
        }
    }
}

TEST(FileBlobReader, RefusesBadReplies) {
    const Bytes plain = pattern(70000);
    const Bytes blob = sealAll(plain);
    const std::string digest = Hex::encode(WireHash::sha256(plain));
    // The refusals come from three places: the length of a reply, the tag of a part and the final
    // digest. The reply of 101 bytes is refused although its bytes are genuine, because 100 were
    // asked for.
    const std::vector<std::pair<const char*, std::function<void()>>> refusals = {
        {"an empty reply", [&] { ClassicBlobReader(70000, fixedKey).take({}, 100); }},
        {"more than asked", [&] { ClassicBlobReader(70000, fixedKey).take(Bytes(blob.begin(), blob.begin() + 101), 100); }},
        {"beyond the blob",
         [&] {
             Bytes longer = blob;
             longer.push_back(0);
             // The blob is 70032 bytes and the reply 70033. It is within the amount asked, so the
             // blob's own size has to be the bound that refuses it.
             ClassicBlobReader(70000, fixedKey).take(longer, 1 << 20);
         }},
        {"a changed byte",
         [&] {
             Bytes changed = blob;
             // Part 1 starts at 65552, so byte 70000 lies in its ciphertext. Part 0 is intact, and
             // the reply is refused all the same.
             changed[70000] ^= 1;
             ClassicBlobReader(70000, fixedKey).take(changed, 1 << 20);
         }},
        {"another digest",
         [&] {
             ClassicBlobReader reader(70000, fixedKey);
             (void)reader.take(blob, 1 << 20);
             // Each tag matched here, so the comparison of digests is what refuses the file.
             reader.finish(std::string(64, '0'));
         }},
        {"finished early",
         [&] {
             ClassicBlobReader reader(70000, fixedKey);
             (void)reader.take(Bytes(blob.begin(), blob.begin() + 65552), 65552);
             // The digest is the right one, but just part 0 has arrived. Finishing must not pass
             // off a partial file as whole.
             reader.finish(digest);
         }},
        {"a blob of another size", [&] { ClassicBlobReader(69999, fixedKey).take(blob, 1 << 20); }},
    };
    for (const auto& [name, work] : refusals) {
        SCOPED_TRACE(name);
        EXPECT_EQ(codeOf(work), Code::damaged);
    }
}

// ---- descriptors made on this device

TEST(FileDescriptorMade, InMemoryChecksInOrder) {
    const Bytes big(33554433, 0);
    // This call also has the kind and the missing preview that fail as damaged on 3 bytes below.
    // Getting tooLarge shows that the size is checked first.
    EXPECT_EQ(codeOf([&] { ClassicFileDescriptor::inMemory(big, "a", "video", std::nullopt); }), Code::tooLarge);
    EXPECT_EQ(codeOf([] { ClassicFileDescriptor::inMemory(pattern(3), "a", "video", std::nullopt); }), Code::damaged);
    // A preview of 8193 bytes is one too long; 8192 is accepted further down.
    EXPECT_EQ(codeOf([] { ClassicFileDescriptor::inMemory(pattern(3), "a", "image", Bytes(8193, 1)); }),
              Code::damaged);
    EXPECT_NO_THROW(ClassicFileDescriptor::inMemory(Bytes(33554432, 0), "a", "file", std::nullopt));

    const ClassicFileDescriptor d = ClassicFileDescriptor::inMemory(pattern(3), "../x/photo.jpg", "image", Bytes(8192, 9));
    // Just the last component of a path is kept as the name, so directories and steps upward do
    // not reach the descriptor.
    EXPECT_EQ(d.name, "photo.jpg");
    EXPECT_EQ(d.size, 3);
    EXPECT_EQ(d.sha256, Hex::encode(WireHash::sha256(pattern(3))));
    EXPECT_EQ(d.kind, "image");
    EXPECT_EQ(Base64::decode(*d.thumb), Bytes(8192, 9));
    EXPECT_EQ(d.f, std::vector<std::string>{"canvas-1"});
    EXPECT_FALSE(d.blob);
    EXPECT_FALSE(d.seconds);
    // Encoding and reading back must give an equal descriptor, so no field may be lost or altered
    // in the stored form.
    EXPECT_EQ(ClassicFileDescriptor::stored(d.encode()), d);
    // Every descriptor has a key of its own.
    EXPECT_NE(ClassicFileDescriptor::inMemory(pattern(3), "a", "file", std::nullopt).key, d.key);
}

TEST(FileDescriptorMade, Streamed) {
    const Bytes digest(32, 0xab);
    // The caller supplies the size and the finished digest, so the file itself need not be in
    // memory. The size is the largest one allowed, and backslashes separate path components too.
    const ClassicFileDescriptor d = ClassicFileDescriptor::streamed(17179869184, digest, "C:\\temp\\a.pdf");
    EXPECT_EQ(d.name, "a.pdf");
    EXPECT_EQ(d.kind, "file");
    EXPECT_EQ(d.sha256, Hex::encode(digest));
    EXPECT_EQ(Hex::decode(d.key, 32).size(), 32u);
    EXPECT_FALSE(d.thumb);
    // One byte above the ceiling, a negative size and a digest that is not 32 bytes long are each
    // refused as damaged.
    EXPECT_EQ(codeOf([&] { ClassicFileDescriptor::streamed(17179869185, digest, "a"); }), Code::damaged);
    EXPECT_EQ(codeOf([&] { ClassicFileDescriptor::streamed(-1, digest, "a"); }), Code::damaged);
    EXPECT_EQ(codeOf([] { ClassicFileDescriptor::streamed(1, Bytes(31, 0), "a"); }), Code::damaged);
}

}  // namespace
}  // namespace qel
