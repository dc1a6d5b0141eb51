/*
 * Checks one screen-sharing message by its type and turns it into a ClassicShareSignal. parse
 * reads the fields through the ClassicSignalFields helpers; an unknown type or a word outside its
 * list throws ClassicMailboxError. Only the size, audio flag, stop reason and watching flag are
 * kept, and the other values are read for their checks alone.
 */
#include "QELClassicMessaging/Calls/ClassicShareSignal.h"

#include "QELClassicMessaging/Calls/ClassicSignalFields.h"
#include "QELClassicMessaging/ClassicMailboxError.h"

#include <algorithm>

namespace qel {

namespace F = ClassicSignalFields;

namespace {

[[noreturn]] void invalid() { throw ClassicMailboxError(ClassicMailboxError::Code::invalid); }

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, const std::string& value) {
    // The match is exact, so a word in different case is refused by the callers.
    return std::find(names.begin(), names.end(), value) != names.end();
}

// "width", "height", "fps" and a screen quality name; gives the size.
void size(const StrictJSONObject& fields, ClassicShareSignal& signal) {
    // The upper bound of 8192 is far below the limit of int, so the cast loses nothing.
    signal.width = static_cast<int>(F::integer(fields, "width", 2, 8192));
    signal.height = static_cast<int>(F::integer(fields, "height", 2, 8192));
    F::integer(fields, "fps", 1, 120);
    if (!listed(ClassicShareSignal::steps, F::text(fields, "quality"))) invalid();
}

}  // namespace

ClassicShareSignal ClassicShareSignal::parse(std::string_view type, const StrictJSONObject& fields) {
    ClassicShareSignal signal;
    if (type == "call_share_start") {
        if (F::text(fields, "stream") != "screen") invalid();
        size(fields, signal);
        signal.audio = F::flag(fields, "audio");
        F::flag(fields, "auto");
        signal.kind = Kind::start;
    } else if (type == "call_share_quality") {
        // A quality change carries the full size again, so the signal does not depend on an
        // earlier start message.
        size(fields, signal);
        F::integer(fields, "kbps", 1, 1'000'000);
        if (!listed(qualityReasons, F::text(fields, "reason"))) invalid();
        signal.kind = Kind::quality;
    } else if (type == "call_share_stop") {
        signal.reason = F::text(fields, "reason");
        if (!listed(stopReasons, signal.reason)) invalid();
        signal.kind = Kind::stop;
    } else if (type == "call_share_watch") {
        signal.watching = F::flag(fields, "watching");
        signal.kind = Kind::watch;
    } else if (type == "call_share_key") {
        signal.kind = Kind::key;
    } else if (type == "call_share_nack") {
        F::integer(fields, "frame_id", 0, F::maxFrameID);
        F::fragments(fields);
        signal.kind = Kind::nack;
    } else if (type == "call_share_report") {
        F::integer(fields, "received", 0, F::maxCount);
        F::integer(fields, "lost", 0, F::maxCount);
        F::integer(fields, "late", 0, F::maxCount);
        F::measurement(fields, "assemble_ms");
        F::measurement(fields, "decoded_fps");
        // This count is checked only when present, so a report without it is still accepted.
        if (fields.contains("dropped")) F::integer(fields, "dropped", 0, F::maxCount);
        signal.kind = Kind::report;
    } else {
        // A new message type needs its own branch above before parse accepts it.
        invalid();
    }
    return signal;
}

}  // namespace qel
