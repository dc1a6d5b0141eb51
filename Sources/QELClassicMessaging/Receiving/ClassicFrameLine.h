#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELChannel/Frames.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qel {

// The header line of a letter event as the classic inbox and the held
// frames keep it beside its body: the line exactly as the server sent it,
// read back with the strict reader when the frame is replayed or released.
class ClassicFrameLine {
public:
    static constexpr int depth = 32;

    // The members the writer knows, in the line's own names.
    struct Letter {
        std::int64_t seq = 0;                // "seq", 1...2^53-1
        std::string kind;                    // "kind"
        std::optional<std::string> from;     // "from"
        std::optional<std::string> group;    // "group"
        std::optional<std::int64_t> at;      // "at", Unix ms, 0...2^53-1
        std::optional<std::int64_t> blob;    // "blob": the body's length when one follows
        friend bool operator==(const Letter&, const Letter&) = default;
    };

    // Reads a kept line. Throws the strict reader's error (GreetingError
    // invalidJSON, also for a line over FrameLimits::maxLine bytes) and
    // ClassicMailboxError invalid when its "e" is not "letter".
    static ClassicFrameLine read(ByteView line);

    // The canonical header line of a letter event (no line feed), as the
    // stand-in server writes it; WireError "format" for a "seq" or "at"
    // outside the canonical integers, an empty kind or a negative "blob".
    static Bytes write(const Letter& letter);

    const StrictJSONObject& fields() const noexcept { return fields_; }
    // "from" when it is a string, else empty.
    const std::string& sender() const noexcept { return sender_; }

    // The letter event again: name "letter", the line, its members and the
    // body, present exactly when the line announces one with "blob".
    ServerEvent event(ByteView line, ByteView body) const;

private:
    ClassicFrameLine(StrictJSONObject fields, std::string sender)
        : fields_(std::move(fields)), sender_(std::move(sender)) {}

    StrictJSONObject fields_;
    std::string sender_;
};

}  // namespace qel
