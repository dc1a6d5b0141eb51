#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupLetter.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <map>
#include <string_view>

namespace qel {

// Every letter sealed so far, by its 39-byte header, so that sealing the
// same group, epoch and message id again gives the very same bytes without
// signing anew. A plain value with no lock and no bound; its owner keeps it
// for one signed-in session.
class GroupSealLedger {
public:
    // The letter stored under this header, or else a new GroupLetter::seal,
    // stored and returned. A stored letter ignores every other argument; a
    // failed seal stores nothing and its error passes through.
    const Bytes& seal(std::string_view login, ByteView groupID, std::uint32_t epoch, ByteView secret,
                      ByteView payload, std::uint64_t timeMS, ByteView messageID,
                      const GroupLetterSign& sign);
    // The letter stored under that header, or nothing (nullptr).
    const Bytes* blob(ByteView groupID, std::uint32_t epoch, ByteView messageID) const;

    std::size_t size() const noexcept { return blobs_.size(); }

private:
    std::map<Bytes, Bytes> blobs_;
};

}  // namespace qel
