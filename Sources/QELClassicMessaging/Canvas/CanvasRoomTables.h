#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELBundleVerifier/BundleVerifier.h"
#include "QELClassicMessaging/Canvas/CanvasBoard.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// One other member of the relay room.
struct CanvasSeat {
    std::string value;               // the relay's seat identifier, 32 hex digits
    std::optional<std::string> pid;  // proven by the seat's first accepted hello
    std::optional<std::uint64_t> seq;
    std::optional<std::string> here;  // the text of its last accepted "here"
    std::int64_t hereSerial = 0;
    std::uint64_t window = 0;  // start of the 60-second accounting window
    std::int64_t bad = 0;
    std::int64_t verified = 0;
    std::int64_t snapshotOps = 0;
    std::int64_t hellos = 0;
};

// A participant whose hello was verified.
struct CanvasAuthor {
    Bytes key;  // the ephemeral public point, 65 bytes uncompressed
    StrictJSONObject hello;
};

// What a room knows without waiting for anything: its authors, the other
// members' seats and the board, with the checks that let a participant in
// and its signed operations onto the board. Refusals throw CanvasError
// malformed unless another error is named.
class CanvasRoomTables {
public:
    static constexpr std::size_t maxAuthors = 12;
    static constexpr std::int64_t maxHellos = 12;

    // The room's own participant is an author from the start.
    CanvasRoomTables(Bytes rawSID, VerifiedBundle own, VerifiedBundle peer, const std::string& ownPID,
                     Bytes ownPoint, StrictJSONObject ownHello);

    const Bytes& rawSID() const noexcept { return rawSID_; }
    const VerifiedBundle& own() const noexcept { return own_; }
    const VerifiedBundle& peer() const noexcept { return peer_; }

    std::map<std::string, CanvasAuthor, std::less<>> authors;
    std::map<std::int64_t, CanvasSeat> seats;
    CanvasBoard board;

    // Checks a hello received on `slot` (or carried in a snapshot part when
    // neither `expected` nor `login` is given) and returns its participant
    // id; the author and its board row exist afterwards. A signature that
    // does not verify throws WireError "signature"; a body that is not JSON
    // the strict reader's error.
    std::string authenticate(std::int64_t slot, const StrictJSONObject& message,
                             const std::optional<std::string>& expected, const std::optional<std::string>& login);

    // Checks both halves of a hello's hybrid signature against `identity`'s
    // persona key.
    static void verifyHello(const StrictJSONObject& message, std::string_view body, ByteView rawSID,
                            const VerifiedBundle& identity);

    // The operation `text` signed by `signature`, checked against the stored
    // author `pid`.
    StrictJSONObject verifiedOp(std::string_view pid, std::string_view text, std::string_view signature) const;

    // A received preview: the preview to show instead of `current`, or
    // nothing when the message is to be dropped.
    std::optional<ClassicCanvasStroke> ink(const std::string& sender, const StrictJSONObject& message,
                                           const std::optional<ClassicCanvasStroke>& current) const;

private:
    Bytes rawSID_;
    VerifiedBundle own_;
    VerifiedBundle peer_;
};

// Reading helpers shared by the room's message handlers.
namespace CanvasRoomRead {

// The string at `key`, or nothing.
const std::string* text(const StrictJSONObject& object, std::string_view key);
// True when the object's keys are exactly `keys`.
bool keysAre(const StrictJSONObject& object, std::initializer_list<std::string_view> keys);
// The canonical Base64 text decoded, within the byte bounds and at most
// `maxText` characters long; CanvasError malformed otherwise.
Bytes base64(std::string_view text, std::size_t maxText, std::size_t minBytes, std::size_t maxBytes);

}  // namespace CanvasRoomRead

}  // namespace qel
