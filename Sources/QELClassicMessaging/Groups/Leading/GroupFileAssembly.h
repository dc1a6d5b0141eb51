#pragma once

#include "QELWire/Binary.h"
#include "QELWire/Secret.h"

#include <cstdint>
#include <string>

namespace qel {

// Puts a downloaded group file back together from the "blob_read" replies,
// however the server split them: every complete sealed part at the front of
// what arrived is opened at once, so at most one partial part is held.
// A reply that is empty or longer than asked, and a finished file of the
// wrong length or digest, are refused with ClassicGroupRefusal; a part that
// does not open passes ClassicFileBlob's error on.
class GroupFileAssembly {
public:
    // `size` is the record's plaintext length (not negative), `key` the
    // 32-byte file key and `sha256` the record's lower-case hex digest.
    GroupFileAssembly(std::int64_t size, ByteView key, std::string sha256);

    // The sealed bytes of the whole blob.
    std::int64_t total() const { return total_; }
    // The sealed bytes taken so far: the next request's offset.
    std::int64_t offset() const { return offset_; }
    bool complete() const { return offset_ >= total_; }
    // How much the next "blob_read" asks for when a reply may hold `most` bytes.
    std::int64_t want(std::int64_t most) const;
    // One reply to a request for `asked` bytes.
    void take(ByteView body, std::int64_t asked);
    // The plaintext, once complete and checked.
    Bytes finish();

private:
    std::int64_t size_;
    std::int64_t total_;
    std::int64_t parts_;
    Secret key_;
    std::string sha256_;
    std::int64_t offset_ = 0;
    std::int64_t index_ = 0;
    Bytes pending_;
    Bytes output_;
};

}  // namespace qel
