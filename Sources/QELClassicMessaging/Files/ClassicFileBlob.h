#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct qel_crypto_ctx;
struct qel_crypto_sha256_run;

namespace qel {

// The sealed blob of one file: its plain parts of 65,536 bytes, each sealed
// with AES-256-GCM under the file's own key, nonce = 4 zero bytes and the
// part index as 64-bit big-endian, associated data = "yelto-blob-1" and one
// byte that is 1 for the last part; ciphertext then tag, concatenated in
// index order with no header. The plain size comes from the descriptor.
struct ClassicFileBlob {
    ClassicFileBlob() = delete;

    static constexpr std::int64_t partBytes = 65'536;
    static constexpr std::int64_t tagBytes = 16;
    static constexpr std::int64_t sealedPartBytes = partBytes + tagBytes;
    static constexpr std::size_t keyBytes = 32;

    // Parts of a plain size: max(1, ceil(size / 65,536)).
    static std::int64_t parts(std::int64_t size);
    // The plain length of part `index`: 65,536 or the rest.
    static std::int64_t plainLength(std::int64_t size, std::int64_t index);
    // The sealed size of a plain size.
    static std::int64_t sealedSize(std::int64_t size);

    // One sealed part; WireError backend when the primitive fails.
    static Bytes seal(ByteView plain, ByteView key, std::int64_t index, bool last);
    // One opened part; ClassicAttachmentError damaged for every failure.
    static Bytes open(ByteView sealed, ByteView key, std::int64_t index, bool last);
    // damaged for a negative size; encryptedSize(serverLimit) when the
    // sealed file does not fit the server's limit or the size is above
    // the most a file letter may announce.
    static void checkSize(std::int64_t size, std::int64_t serverLimit);
};

// AES-256-GCM under one file key with a crypto context of its own.
class ClassicFileCipher {
public:
    // ClassicAttachmentError damaged for a key that is not 32 bytes.
    explicit ClassicFileCipher(ByteView key);
    ~ClassicFileCipher();
    ClassicFileCipher(const ClassicFileCipher&) = delete;
    ClassicFileCipher& operator=(const ClassicFileCipher&) = delete;

    Bytes seal(ByteView plain, std::int64_t index, bool last);
    // Seals into `out`, which holds exactly plain.size() + 16 bytes.
    void sealInto(ByteView plain, std::int64_t index, bool last, std::uint8_t* out);
    Bytes open(ByteView sealed, std::int64_t index, bool last);

private:
    Secret key_;
    qel_crypto_ctx* context_;
};

// SHA-256 of a file's plaintext, fed chunk by chunk as the file is read or
// opened, so it is never held whole.
class ClassicFileDigest {
public:
    // WireError backend when no running hash can be made.
    ClassicFileDigest();
    ~ClassicFileDigest();
    ClassicFileDigest(const ClassicFileDigest&) = delete;
    ClassicFileDigest& operator=(const ClassicFileDigest&) = delete;

    // WireError backend when the hash fails or was finished.
    void update(ByteView bytes);
    // The 32-byte digest of everything fed; once.
    Bytes finish();

private:
    qel_crypto_sha256_run* run_;
};

// A run of plain parts that goes to the store in one transaction.
struct ClassicFileBatch {
    std::int64_t first = 1;
    std::vector<Bytes> parts;
    friend bool operator==(const ClassicFileBatch&, const ClassicFileBatch&) = default;
};

// Part 0 is held back until the end (it marks a complete file); parts 1
// and up leave in batches of 64.
class ClassicFileStaging {
public:
    static constexpr std::size_t batchParts = 64;

    // Takes the next part; a full batch when 64 parts wait.
    std::optional<ClassicFileBatch> add(Bytes part);
    // The parts still waiting, if any.
    std::optional<ClassicFileBatch> rest();
    const Bytes& first() const { return first_; }
    std::int64_t taken() const { return taken_; }

private:
    Bytes first_;
    std::int64_t taken_ = 0;
    std::vector<Bytes> waiting_;
    std::int64_t next_ = 1;
};

// Turns the stored plain parts of a file into the bodies of its writes:
// every body but the last exactly `chunk` sealed bytes, the last the rest,
// never empty.
class ClassicBlobWriter {
public:
    // ClassicAttachmentError damaged for a bad key or size; chunk below 1 counts as 1.
    ClassicBlobWriter(std::int64_t size, ByteView key, std::int64_t chunk);

    std::int64_t total() const { return total_; }
    std::int64_t partCount() const { return parts_; }
    std::int64_t nextPart() const { return index_; }
    // Seals the next plain part (damaged when its length is not the
    // part's) and hands back the bodies now complete.
    std::vector<Bytes> add(ByteView plain);

private:
    ClassicFileCipher cipher_;
    std::int64_t size_;
    std::int64_t total_;
    std::int64_t parts_;
    std::int64_t chunk_;
    std::int64_t index_ = 0;
    Bytes buffer_;
};

// Opens a sealed blob from replies split anywhere: chunks straddling
// replies are put together, opened in order and hashed; part 0 is kept
// until the end, the others handed out 64 at a time.
class ClassicBlobReader {
public:
    // ClassicAttachmentError damaged for a bad key or size.
    ClassicBlobReader(std::int64_t size, ByteView key);

    std::int64_t total() const { return total_; }
    std::int64_t received() const { return received_; }
    bool complete() const { return received_ == total_; }
    // The size of the next request: min(total - received, chunk).
    std::int64_t want(std::int64_t chunk) const;
    // Takes one reply body to a request for `asked` bytes; damaged for an
    // empty body, one above `asked` or beyond the blob, and any chunk that
    // does not open. The batches of 64 parts now complete.
    std::vector<ClassicFileBatch> take(ByteView body, std::int64_t asked);
    // After the last byte: damaged for bytes left over, parts missing or a
    // digest other than `sha256` (lower-case hex). The batch still waiting,
    // if any; part 0 is first() afterwards.
    std::optional<ClassicFileBatch> finish(const std::string& sha256);
    const Bytes& first() const { return first_; }

private:
    // Opens the whole chunks at the front of `bytes`; how many bytes they took.
    std::size_t openChunks(ByteView bytes, std::vector<ClassicFileBatch>& out);

    ClassicFileCipher cipher_;
    std::int64_t size_;
    std::int64_t total_;
    std::int64_t parts_;
    std::int64_t received_ = 0;
    std::int64_t index_ = 0;
    Bytes pending_;
    Bytes first_;
    std::vector<Bytes> batch_;
    std::int64_t next_ = 1;
    ClassicFileDigest hasher_;
};

}  // namespace qel
