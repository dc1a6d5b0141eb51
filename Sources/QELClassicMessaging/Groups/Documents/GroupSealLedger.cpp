/*
 * Looks each letter up by the header built from group id, epoch and message id, and signs only
 * when that header has no letter yet.
 */
#include "QELClassicMessaging/Groups/Documents/GroupSealLedger.h"

#include <utility>

namespace qel {

const Bytes& GroupSealLedger::seal(std::string_view login, ByteView groupID, std::uint32_t epoch,
                                   ByteView secret, ByteView payload, std::uint64_t timeMS,
                                   ByteView messageID, const GroupLetterSign& sign) {
    Bytes header = GroupLetter::header(groupID, epoch, messageID);
    if (const auto stored = blobs_.find(header); stored != blobs_.end()) return stored->second;
    Bytes letter = GroupLetter::seal(login, groupID, epoch, secret, payload, timeMS, messageID, sign);
    // Inserting into a std::map leaves other entries in place, so the returned reference stays
    // valid across later seals, as long as the ledger lives.
    return blobs_.emplace(std::move(header), std::move(letter)).first->second;
}

const Bytes* GroupSealLedger::blob(ByteView groupID, std::uint32_t epoch, ByteView messageID) const {
    const auto stored = blobs_.find(GroupLetter::header(groupID, epoch, messageID));
    return stored == blobs_.end() ? nullptr : &stored->second;
}

}  // namespace qel
