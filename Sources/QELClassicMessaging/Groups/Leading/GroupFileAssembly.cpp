/*
 * Turns the sealed bytes of a group file, arriving in pieces of any length, back into the plain
 * file. The caller repeats want and take until all sealed bytes are in, then calls finish once.
 * Bytes wait in a buffer until a whole part is there, and each part is opened in order. The length
 * and hash are checked only at the end.
 */
#include "QELClassicMessaging/Groups/Leading/GroupFileAssembly.h"

#include "QELClassicMessaging/Files/ClassicFileBlob.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELWire/WireHash.h"

#include <algorithm>

namespace qel {

namespace {

[[noreturn]] void failed() { throw ClassicGroupRefusal(std::string(ClassicGroupCopy::failed)); }

}  // namespace

// A length no sealed blob can have is refused before any sum is made with it.
constexpr std::int64_t mostSize = std::int64_t{1} << 52;

// Initialisers run before the check in the body, hence the clamp on the size.
GroupFileAssembly::GroupFileAssembly(std::int64_t size, ByteView key, std::string sha256)
    : size_(size),
      total_(ClassicFileBlob::sealedSize(std::clamp<std::int64_t>(size, 0, mostSize))),
      parts_(ClassicFileBlob::parts(size)),
      key_(key),
      sha256_(std::move(sha256)) {
    if (size < 0 || size > mostSize || key.size() != ClassicFileBlob::keyBytes) failed();
}

// Asks for at least one byte while any remain, and 0 once all are in.
std::int64_t GroupFileAssembly::want(std::int64_t most) const {
    return std::min(total_ - offset_, std::max<std::int64_t>(most, 1));
}

void GroupFileAssembly::take(ByteView body, std::int64_t asked) {
    const auto length = static_cast<std::int64_t>(body.size());
    if (length == 0 || length > asked || length > total_ - offset_) failed();
    pending_.insert(pending_.end(), body.begin(), body.end());
    offset_ += length;
    // One body may complete several parts or none; the rest stays pending.
    while (index_ < parts_) {
        const std::int64_t need = ClassicFileBlob::plainLength(size_, index_) + ClassicFileBlob::tagBytes;
        if (static_cast<std::int64_t>(pending_.size()) < need) break;
        const Bytes plain = ClassicFileBlob::open(ByteView(pending_.data(), static_cast<std::size_t>(need)),
                                                  key_.view(), index_, index_ == parts_ - 1);
        output_.insert(output_.end(), plain.begin(), plain.end());
        pending_.erase(pending_.begin(), pending_.begin() + need);
        ++index_;
    }
}

Bytes GroupFileAssembly::finish() {
    if (!complete() || index_ != parts_ || !pending_.empty() || static_cast<std::int64_t>(output_.size()) != size_ ||
        Hex::encode(WireHash::sha256(output_)) != sha256_) {
        failed();
    }
    // Moves the output away, so a second call cannot return it.
    return std::move(output_);
}

}  // namespace qel
