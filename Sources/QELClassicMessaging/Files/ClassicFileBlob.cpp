/*
 * Seals and opens files as a run of separately authenticated AES-256-GCM parts, so that a large
 * file never has to be in memory whole. The writer takes plain parts in order, seals each onto a
 * buffer and cuts that buffer into upload bodies whose borders need not match the parts. The
 * reader does the reverse: it collects replies until a sealed part is whole, opens it, hashes the
 * plaintext and groups parts into batches. Both keep a running part index that feeds the nonce, so
 * parts must pass strictly in order. The reader's finish must come last, as only it checks the
 * whole length and digest.
 */
#include "QELClassicMessaging/Files/ClassicFileBlob.h"

#include "CQELCrypto/qel_crypto.h"
#include "CQELCrypto/qel_sha256.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qel {

namespace {

using Code = ClassicAttachmentError::Code;

[[noreturn]] void damaged() { throw ClassicAttachmentError(Code::damaged); }

constexpr std::string_view label = "yelto-blob-1";

// Four zero bytes, then the index in big-endian order: index 258 ends in the bytes 1, 2. The nonce
// depends on the index alone, so a key must not seal two different files, because GCM fails when a
// key and nonce repeat.
std::array<std::uint8_t, 12> nonce(std::int64_t index) {
    std::array<std::uint8_t, 12> out{};
    const auto value = static_cast<std::uint64_t>(index);
    for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
    return out;
}

// The label fills bytes 0 to 11 and the flag takes byte 12. Since the flag is authenticated, a
// file cut short after a middle part cannot pass that part off as the last.
std::array<std::uint8_t, 13> associated(bool last) {
    std::array<std::uint8_t, 13> out{};
    std::copy(label.begin(), label.end(), out.begin());
    out[12] = last ? 1 : 0;
    return out;
}

}  // namespace

std::int64_t ClassicFileBlob::parts(std::int64_t size) {
    // An empty file still has one part, so even it carries an authentication tag.
    if (size <= 0) return 1;
    return size / partBytes + (size % partBytes != 0 ? 1 : 0);
}

std::int64_t ClassicFileBlob::plainLength(std::int64_t size, std::int64_t index) {
    // For a size of two full parts plus 1 byte, indexes 0, 1 and 2 give partBytes, partBytes and
    // 1; an index past the end gives 0.
    return std::clamp<std::int64_t>(size - partBytes * index, 0, partBytes);
}

std::int64_t ClassicFileBlob::sealedSize(std::int64_t size) { return size + tagBytes * parts(size); }

Bytes ClassicFileBlob::seal(ByteView plain, ByteView key, std::int64_t index, bool last) {
    ClassicFileCipher cipher(key);
    return cipher.seal(plain, index, last);
}

Bytes ClassicFileBlob::open(ByteView sealed, ByteView key, std::int64_t index, bool last) {
    if (key.size() != keyBytes) damaged();
    ClassicFileCipher cipher(key);
    return cipher.open(sealed, index, last);
}

void ClassicFileBlob::checkSize(std::int64_t size, std::int64_t serverLimit) {
    if (size < 0) damaged();
    const std::int64_t limit = ClassicFileLimits::most(serverLimit);
    // A negative derived limit refuses every size, even 0. The error carries the server's figure,
    // not the derived one.
    if (limit < 0 || size > limit) throw ClassicAttachmentError(Code::encryptedSize, serverLimit);
}

// ---- the cipher

ClassicFileCipher::ClassicFileCipher(ByteView key) : key_(key), context_(nullptr) {
    if (key.size() != ClassicFileBlob::keyBytes) damaged();
    context_ = qel_crypto_create();
    if (context_ == nullptr) throw WireError::backend;
}

ClassicFileCipher::~ClassicFileCipher() { qel_crypto_destroy(context_); }

Bytes ClassicFileCipher::seal(ByteView plain, std::int64_t index, bool last) {
    Bytes out(plain.size() + ClassicFileBlob::tagBytes);
    sealInto(plain, index, last, out.data());
    return out;
}

// The caller must provide room for plain.size() + tagBytes bytes at out.
void ClassicFileCipher::sealInto(ByteView plain, std::int64_t index, bool last, std::uint8_t* out) {
    const auto n = nonce(index);
    const auto aad = associated(last);
    const int result = qel_crypto_aes256gcm_seal(context_, key_.data(), n.data(), aad.data(), aad.size(),
                                                 plain.empty() ? nullptr : plain.data(), plain.size(), out);
    if (result != 1) throw WireError::backend;
}

Bytes ClassicFileCipher::open(ByteView sealed, std::int64_t index, bool last) {
    if (sealed.size() < static_cast<std::size_t>(ClassicFileBlob::tagBytes)) damaged();
    const auto n = nonce(index);
    const auto aad = associated(last);
    Bytes out(sealed.size() - ClassicFileBlob::tagBytes);
    const int result = qel_crypto_aes256gcm_open(context_, key_.data(), n.data(), aad.data(), aad.size(),
                                                 sealed.data(), sealed.size(), out.empty() ? nullptr : out.data());
    // A wrong key, index or last flag and altered bytes all fail authentication alike, so they
    // share one error.
    if (result != 1) damaged();
    return out;
}

// ---- the digest

ClassicFileDigest::ClassicFileDigest() : run_(nullptr) {
    qel_crypto_ctx* context = qel_crypto_create();
    if (context != nullptr) run_ = qel_crypto_sha256_init(context);
    // The context serves only to start the hash; the run lives on until the destructor frees it.
    qel_crypto_destroy(context);
    if (run_ == nullptr) throw WireError::backend;
}

ClassicFileDigest::~ClassicFileDigest() { qel_crypto_sha256_free(run_); }

void ClassicFileDigest::update(ByteView bytes) {
    if (qel_crypto_sha256_update(run_, bytes.data(), bytes.size()) != 1) throw WireError::backend;
}

Bytes ClassicFileDigest::finish() {
    Bytes out(32);
    if (qel_crypto_sha256_final(run_, out.data()) != 1) throw WireError::backend;
    return out;
}

// ---- staging

std::optional<ClassicFileBatch> ClassicFileStaging::add(Bytes part) {
    ++taken_;
    if (taken_ == 1) {
        // The first part is held apart in first_ and never enters a batch.
        first_ = std::move(part);
        return std::nullopt;
    }
    waiting_.push_back(std::move(part));
    if (waiting_.size() < batchParts) return std::nullopt;
    ClassicFileBatch batch{next_, std::move(waiting_)};
    // A moved-from vector has unspecified contents, so it is cleared before it is filled again.
    waiting_.clear();
    next_ += static_cast<std::int64_t>(batchParts);
    return batch;
}

std::optional<ClassicFileBatch> ClassicFileStaging::rest() {
    if (waiting_.empty()) return std::nullopt;
    ClassicFileBatch batch{next_, std::move(waiting_)};
    waiting_.clear();
    // The remainder may be shorter than batchParts, so the position advances by the real count.
    next_ += static_cast<std::int64_t>(batch.parts.size());
    return batch;
}

// ---- writing

ClassicBlobWriter::ClassicBlobWriter(std::int64_t size, ByteView key, std::int64_t chunk)
    : cipher_(key),
      size_(size),
      total_(ClassicFileBlob::sealedSize(size)),
      parts_(ClassicFileBlob::parts(size)),
      chunk_(std::max<std::int64_t>(chunk, 1)) {
    if (size < 0 || size > ClassicFileLimits::letter) damaged();
    // The reservation counts at most 16 MiB of the chunk, so a huge chunk size does not claim its
    // memory up front.
    buffer_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(chunk_, 1 << 24) + ClassicFileBlob::sealedPartBytes));
}

std::vector<Bytes> ClassicBlobWriter::add(ByteView plain) {
    if (index_ >= parts_) damaged();
    // Each part must have exactly the length its index calls for; a short read in the middle is
    // refused rather than sealed.
    if (static_cast<std::int64_t>(plain.size()) != ClassicFileBlob::plainLength(size_, index_)) damaged();
    const bool last = index_ + 1 == parts_;
    // Sealed straight onto the end of the buffer: no copy of its own.
    const std::size_t at = buffer_.size();
    buffer_.resize(at + plain.size() + static_cast<std::size_t>(ClassicFileBlob::tagBytes));
    cipher_.sealInto(plain, index_, last, buffer_.data() + at);
    ++index_;
    std::vector<Bytes> bodies;
    std::size_t start = 0;
    const auto chunk = static_cast<std::size_t>(chunk_);
    // Full chunks leave at once, and a shorter one leaves only after the last part. With a chunk
    // of 10 and 25 bytes buffered, two bodies of 10 go out and 5 bytes wait, or follow as a third
    // body if this part was the last.
    while (buffer_.size() - start >= chunk || (last && buffer_.size() > start)) {
        const std::size_t take = std::min(chunk, buffer_.size() - start);
        bodies.emplace_back(buffer_.begin() + static_cast<std::ptrdiff_t>(start),
                            buffer_.begin() + static_cast<std::ptrdiff_t>(start + take));
        start += take;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
    return bodies;
}

// ---- reading

ClassicBlobReader::ClassicBlobReader(std::int64_t size, ByteView key)
    : cipher_(key),
      size_(size),
      total_(ClassicFileBlob::sealedSize(size)),
      parts_(ClassicFileBlob::parts(size)) {
    if (size < 0 || size > ClassicFileLimits::letter) damaged();
}

std::int64_t ClassicBlobReader::want(std::int64_t chunk) const {
    // With 25 sealed bytes in total and a chunk of 10, successive calls give 10, 10, 5 and then 0
    // once everything has arrived.
    return std::min(total_ - received_, std::max<std::int64_t>(chunk, 1));
}

std::vector<ClassicFileBatch> ClassicBlobReader::take(ByteView body, std::int64_t asked) {
    const auto length = static_cast<std::int64_t>(body.size());
    // An empty reply, one longer than asked or one running past the total is refused before any of
    // it is counted.
    if (length == 0 || length > asked || length > total_ - received_) damaged();
    received_ += length;
    std::vector<ClassicFileBatch> out;
    if (pending_.empty()) {
        // The reply begins at a chunk: its whole chunks open where they
        // lie, and only the unfinished one at its end is kept.
        const std::size_t used = openChunks(body, out);
        pending_.assign(body.begin() + static_cast<std::ptrdiff_t>(used), body.end());
        return out;
    }
    pending_.insert(pending_.end(), body.begin(), body.end());
    const std::size_t used = openChunks(pending_, out);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return out;
}

// Opens as many whole sealed parts as the bytes hold and returns how many bytes they took; the
// caller keeps the rest. If sealed parts are 100 bytes long, 250 bytes yield two parts and a
// return of 200.
std::size_t ClassicBlobReader::openChunks(ByteView bytes, std::vector<ClassicFileBatch>& out) {
    std::size_t start = 0;
    while (index_ < parts_) {
        const auto sealedLength =
            static_cast<std::size_t>(ClassicFileBlob::plainLength(size_, index_) + ClassicFileBlob::tagBytes);
        if (bytes.size() - start < sealedLength) break;
        Bytes plain = cipher_.open(ByteView(bytes.data() + start, sealedLength), index_, index_ + 1 == parts_);
        start += sealedLength;
        // The hash covers plaintext in part order, including the first part that is kept out of
        // the batches.
        hasher_.update(plain);
        if (index_ == 0) {
            first_ = std::move(plain);
        } else {
            batch_.push_back(std::move(plain));
        }
        if (batch_.size() == ClassicFileStaging::batchParts) {
            out.push_back(ClassicFileBatch{next_, std::move(batch_)});
            batch_.clear();
            next_ += static_cast<std::int64_t>(ClassicFileStaging::batchParts);
        }
        ++index_;
    }
    return start;
}

std::optional<ClassicFileBatch> ClassicBlobReader::finish(const std::string& sha256) {
    // Byte count, part count and an empty remainder must all agree, so a download that stopped
    // early cannot finish.
    if (received_ != total_ || index_ != parts_ || !pending_.empty()) damaged();
    std::optional<ClassicFileBatch> out;
    if (!batch_.empty()) {
        out = ClassicFileBatch{next_, std::move(batch_)};
        batch_.clear();
    }
    // Batches from take were handed out before this check, so their parts count as the expected
    // file only once finish returns. The digest is compared as text and must match the form
    // Hex::encode writes.
    if (Hex::encode(hasher_.finish()) != sha256) damaged();
    return out;
}

}  // namespace qel
