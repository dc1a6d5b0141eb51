#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// What became of a received group key letter.
struct GroupKeyVerdict {
    enum class Kind { kept, refused };
    Kind kind = Kind::refused;
    bool lag = false;    // kept: the letter's roster binding is newer than the seat's roster
    bool taken = false;  // kept: the secret became an epoch secret of the seat

    static GroupKeyVerdict kept(bool lag, bool taken) { return {Kind::kept, lag, taken}; }
    static GroupKeyVerdict refused() { return {}; }

    friend bool operator==(const GroupKeyVerdict& a, const GroupKeyVerdict& b) noexcept {
        if (a.kind != b.kind) return false;
        return a.kind == Kind::refused || (a.lag == b.lag && a.taken == b.taken);
    }
};

namespace GroupVault {

// The normalised roster binding {"oseq", "seq", "digest"} of a key letter,
// or none when it does not read.
std::optional<GroupJSON> binding(const GroupJSON* value);

}  // namespace GroupVault

// A seat after a key letter or an announcement.
struct GroupKeyedSeat {
    GroupJSON seat;
    bool lag = false;
    bool taken = false;
};

// The vault after a key letter for a group the user is only invited to.
struct GroupKeyedInvitations {
    Bytes vault;
    bool taken = false;
    std::string title;  // of a matching invitation, for the refusal note
};

// Every secret a leader sends is held as that leader's offer; it becomes an
// epoch secret only once the server's announcement of the epoch names the
// same leader, whichever of the two arrives first.
namespace GroupKeying {

GroupKeyedSeat toSeat(const GroupJSON& seat, std::int64_t epoch, std::string_view sender, std::string_view secret,
                      const GroupJSON* binding, std::int64_t now);
GroupKeyedSeat announced(const GroupJSON& seat, std::int64_t epoch, std::string_view by, std::int64_t now);
// Throws GroupJSONError for a vault that does not read.
GroupKeyedInvitations toInvitations(ByteView vault, std::string_view group, std::int64_t epoch,
                                    std::string_view sender, std::string_view secret, std::string_view fingerprint,
                                    bool bound);

}  // namespace GroupKeying

}  // namespace qel
