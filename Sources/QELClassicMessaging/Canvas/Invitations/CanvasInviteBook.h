#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// An open invitation as the banner and the canvas screen see it.
struct ClassicCanvasInvitation {
    std::string sid;
    bool host = false;
    friend bool operator==(const ClassicCanvasInvitation&, const ClassicCanvasInvitation&) = default;
};

// The shared-canvas record of one chat, kept as the chat's canvas data in
// the chat store: whether the peer announced canvas support (and the time of
// the letter that said so), the invitations of the last day in order of
// arrival, and the receipt times of the invitations admitted from the peer
// within the last hour. A row is open while it holds its room secret.
struct CanvasInviteBook {
    struct Row {
        std::string sid;  // 32 lower-case hex digits
        bool host = false;
        std::int64_t created = 0;  // ms since 1970
        std::string server;
        std::optional<std::string> background;  // the background's SHA-256 in hex
        std::optional<PlainString> key;         // the room secret in hex while open, wiped when released
        friend bool operator==(const Row&, const Row&) = default;
    };

    static constexpr std::int64_t lifetimeMS = 86'400'000;
    static constexpr std::int64_t aheadMS = 300'000;
    static constexpr std::int64_t admissionWindowMS = 3'600'000;
    static constexpr std::size_t admissionsPerWindow = 6;
    static constexpr std::size_t maxRows = 64;
    static constexpr std::size_t maxOpen = 8;
    static constexpr std::int64_t maxBackgroundBytes = 8'388'608;

    std::string fingerprint;
    std::int64_t capabilityAt = -1;
    bool supported = false;
    std::vector<Row> rows;
    std::vector<std::int64_t> admitted;
    std::optional<std::int64_t> createdAt;

    friend bool operator==(const CanvasInviteBook&, const CanvasInviteBook&) = default;

    // The stored form: one JSON object of the members above (the row's
    // "background" and "key" and the book's "createdAt" left out when
    // absent), written in storage that wipes itself since it holds the open
    // rows' secrets. Reading ignores unknown keys and fails as a whole with
    // CanvasError malformed on the first missing or mistyped required member;
    // the text it read stays the caller's.
    PlainString encode() const;
    static CanvasInviteBook decode(ByteView stored);

    // Keeps the rows created in [now - 24 h, now + 5 min] and the admission
    // times of the last hour, in their order.
    void trim(std::int64_t now);
    // The open row with the greatest creation time (the earliest of equals).
    const Row* newest() const;
    // The first row with this sid.
    const Row* find(std::string_view sid) const;
    Row* find(std::string_view sid);

    // Applies one canvas letter timed `at`; answers the sid whose row
    // changed, or none when the letter changes nothing. Throws CanvasError
    // malformed or WireError "format" (bad hex) for a broken letter, leaving
    // the book as it was. When a new invitation finds eight rows open, the
    // first open row that is neither hosted nor `live` (the room in use)
    // loses its key.
    std::optional<std::string> receive(const StrictJSONObject& payload, std::int64_t at, std::int64_t now,
                                       const std::optional<std::string>& live = std::nullopt);

    // The sid a file letter's "canvas" member names, when the member keeps
    // to its rules; none otherwise. Never throws.
    static std::optional<std::string> resultSID(const StrictJSONObject& object);
    // Whether a letter's feature list (its "f" member, null when absent)
    // announces the shared canvas. Never throws.
    static bool announcesCanvas(const StrictJSONValue* features);
};

}  // namespace qel
