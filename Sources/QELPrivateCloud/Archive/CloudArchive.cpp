/*
 * Seals records into an archive stream and opens such a stream again, both ways deriving the key
 * from the recovery code, scope, id and salt. Sealing pulls each record from `next` and pushes
 * header, length, ciphertext and tag through `write`, hashing the same bytes in the same order.
 * Opening reads through Taker, which hashes what it hands out, and stages a record once its tag
 * has verified. The end of the stream and the digest are checked last, so records may already be
 * staged when open throws.
 */
#include "QELPrivateCloud/Archive/CloudArchive.h"

#include "QELPrivateCloud/Archive/CloudFormatError.h"
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "CQELCrypto/qel_crypto.h"

#include <algorithm>
#include <cstring>

namespace qel::CloudArchive {

namespace {

using Code = CloudFormatError::Code;

constexpr std::size_t tagLength = 16;
constexpr std::size_t aadLength = headerLength + 8;

// The index fills the last four bytes and the rest stay zero, so every archive uses the same
// nonces. A key must therefore serve one archive only, which the id and salt in its derivation
// provide for.
std::array<std::uint8_t, 12> nonce(std::uint32_t index) noexcept {
    std::array<std::uint8_t, 12> out{};
    CloudCrypto::putU32(out.data() + 8, index);
    return out;
}

// Binding the header, index and length makes a record fail to authenticate when it is moved, taken
// from another archive or given another length. The record count is covered too, being part of the
// header.
std::array<std::uint8_t, aadLength> associated(const std::array<std::uint8_t, headerLength>& header,
                                               std::uint32_t index, const std::uint8_t* lengthField) noexcept {
    std::array<std::uint8_t, aadLength> aad{};
    std::copy(header.begin(), header.end(), aad.begin());
    CloudCrypto::putU32(aad.data() + headerLength, index);
    std::copy_n(lengthField, 4, aad.begin() + headerLength + 4);
    return aad;
}

// Exact reads from the caller's reader, hashed on the way. A reader that
// hands out the whole count at once is used in place; pieces are joined in
// `scratch`.
class Taker {
public:
    Taker(const Read& read, CloudCrypto::Hash& hash) : read_(read), hash_(hash) {}

    // The view points into the reader's buffer or into `scratch`, so it must be used or copied
    // before the next take. An early end and an oversized piece both count as a size error.
    ByteView take(std::size_t count, Bytes& scratch) {
        const ByteView first = read_(count);
        if (first.empty() || first.size() > count) throw CloudFormatError(Code::size);
        if (first.size() == count) {
            hash_.add(first);
            return first;
        }
        scratch.resize(count);
        // The first piece is copied before reading on, because its bytes are valid only until the
        // next call of the reader.
        std::memcpy(scratch.data(), first.data(), first.size());
        std::size_t have = first.size();
        while (have < count) {
            const std::size_t wanted = count - have;
            const ByteView piece = read_(wanted);
            if (piece.empty() || piece.size() > wanted) throw CloudFormatError(Code::size);
            std::memcpy(scratch.data() + have, piece.data(), piece.size());
            have += piece.size();
        }
        const ByteView joined(scratch.data(), count);
        hash_.add(joined);
        return joined;
    }

private:
    const Read& read_;
    CloudCrypto::Hash& hash_;
};

}  // namespace

Sealed seal(const CloudRecoveryCode& code, ByteView scope, std::uint32_t recordCount, const Next& next,
            const Write& write) {
    const Bytes id = CloudCrypto::random(16);
    const Bytes salt = CloudCrypto::random(32);
    Sealed result;
    std::copy(id.begin(), id.end(), result.id.begin());
    result.sha256 = seal(code, scope, id, salt, recordCount, next, write);
    return result;
}

std::array<std::uint8_t, 32> seal(const CloudRecoveryCode& code, ByteView scope, ByteView id, ByteView salt,
                                  std::uint32_t recordCount, const Next& next, const Write& write) {
    // The fixed offsets below rely on these lengths: 4 + 16 = 20, 20 + 16 = 36, 36 + 32 = 68, and
    // the 4-byte count ends the header at 72.
    if (scope.size() != 16 || id.size() != 16 || salt.size() != 32) throw CloudFormatError(Code::header);
    if (recordCount < 1 || recordCount > maxRecords) throw CloudFormatError(Code::size);
    std::array<std::uint8_t, headerLength> header{};
    std::memcpy(header.data(), magic.data(), magic.size());
    std::copy(scope.begin(), scope.end(), header.begin() + 4);
    std::copy(id.begin(), id.end(), header.begin() + 20);
    std::copy(salt.begin(), salt.end(), header.begin() + 36);
    CloudCrypto::putU32(header.data() + 68, recordCount);
    const Secret key = code.archiveKey(scope, id, salt);

    CloudCrypto::Hash hash;
    hash.add(header);
    write(header);
    // Needs 64 bits: 65536 records of 65536 bytes make 4294967296, one more than 32 bits can hold.
    std::uint64_t total = 0;
    Bytes sealed;
    sealed.reserve(maxRecord + tagLength);
    for (std::uint32_t i = 0; i < recordCount; ++i) {
        const ByteView plain = next();
        // An empty record is refused, so `next` has to supply all `recordCount` records. A throw
        // here leaves the header and earlier records already written.
        if (plain.empty() || plain.size() > maxRecord || total + plain.size() > maxPlaintext) {
            throw CloudFormatError(Code::size);
        }
        total += plain.size();
        std::array<std::uint8_t, 4> lengthField{};
        CloudCrypto::putU32(lengthField.data(), static_cast<std::uint32_t>(plain.size()));
        const auto aad = associated(header, i, lengthField.data());
        const auto iv = nonce(i);
        // One buffer takes the ciphertext with the tag right behind it; a 100-byte record fills
        // 116 bytes, with the tag at offset 100.
        sealed.resize(plain.size() + tagLength);
        CloudCrypto::seal(key.view(), iv, aad, plain, sealed.data());
        const ByteView ciphertext(sealed.data(), plain.size());
        const ByteView tag(sealed.data() + plain.size(), tagLength);
        hash.add(lengthField);
        write(lengthField);
        hash.add(ciphertext);
        write(ciphertext);
        hash.add(tag);
        write(tag);
    }
    return hash.finish();
}

void open(const CloudRecoveryCode& code, ByteView scope, ByteView id, ByteView sha256, const Read& read,
          const Stage& stage) {
    // The digest's length is checked up front because the final comparison reads 32 bytes from it.
    if (scope.size() != 16 || id.size() != 16 || sha256.size() != 32) throw CloudFormatError(Code::header);
    CloudCrypto::Hash hash;
    Taker taker(read, hash);
    Bytes scratch;
    scratch.reserve(maxRecord + tagLength);
    std::array<std::uint8_t, headerLength> header{};
    const ByteView headerBytes = taker.take(header.size(), scratch);
    std::copy(headerBytes.begin(), headerBytes.end(), header.begin());
    if (std::memcmp(header.data(), magic.data(), magic.size()) != 0) throw CloudFormatError(Code::header);
    // Compared with the caller's values before the key is derived, so an archive of another scope
    // or id is reported as such and not as a failed authentication.
    if (!std::equal(scope.begin(), scope.end(), header.begin() + 4) ||
        !std::equal(id.begin(), id.end(), header.begin() + 20)) {
        throw CloudFormatError(Code::scope);
    }
    const std::uint32_t count = CloudCrypto::getU32(header.data() + 68);
    if (count < 1 || count > maxRecords) throw CloudFormatError(Code::size);
    const Secret key = code.archiveKey(ByteView(header.data() + 4, 16), ByteView(header.data() + 20, 16),
                                       ByteView(header.data() + 36, 32));

    std::uint64_t total = 0;
    PlainBytes plain;
    plain.reserve(maxRecord);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::array<std::uint8_t, 4> lengthField{};
        const ByteView lengthBytes = taker.take(lengthField.size(), scratch);
        std::copy(lengthBytes.begin(), lengthBytes.end(), lengthField.begin());
        const std::uint32_t length = CloudCrypto::getU32(lengthField.data());
        // The length is not authenticated yet, so it is bounded before it sizes a read. A changed
        // length within the bounds fails at the tag.
        if (length < 1 || length > maxRecord || total + length > maxPlaintext) throw CloudFormatError(Code::size);
        total += length;
        // The ciphertext and its tag in one exact read.
        const ByteView sealed = taker.take(length + tagLength, scratch);
        const auto aad = associated(header, i, lengthField.data());
        const auto iv = nonce(i);
        plain.resize(length);
        if (!CloudCrypto::open(key.view(), iv, aad, sealed, plain.data())) {
            throw CloudFormatError(Code::authentication);
        }
        stage(ByteView(plain.data(), plain.size()));
    }
    // Read directly and not through Taker, which treats an empty answer as an error; here empty is
    // the one accepted answer.
    const ByteView extra = read(1);
    if (!extra.empty()) throw CloudFormatError(Code::integrity);
    const CloudCrypto::Digest digest = hash.finish();
    if (!qel_crypto_equal32(digest.data(), sha256.data())) throw CloudFormatError(Code::integrity);
}

}  // namespace qel::CloudArchive
