/*
 * Translates camera signals between JSON fields and ClassicVideoSignal, in both directions.
 * Parsing picks a branch by the type word and checks the fields that branch requires before it
 * returns, so the caller gets either a checked signal or an exception. The builders go the other
 * way: they fill field objects from a profile, a reason or counters and leave checking to the
 * receiving side. Nothing is kept between calls.
 */
#include "QELClassicMessaging/Calls/ClassicVideoSignal.h"

#include "QELClassicMessaging/Calls/ClassicSignalFields.h"
#include "QELClassicMessaging/ClassicMailboxError.h"

#include <algorithm>

namespace qel {

namespace F = ClassicSignalFields;

namespace {

[[noreturn]] void invalid() { throw ClassicMailboxError(ClassicMailboxError::Code::invalid); }

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, const std::string& value) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

// "width", "height", "fps" and a camera quality name.
void positiveSize(const StrictJSONObject& fields) {
    // The numbers are read for their range checks alone and then dropped: a width of 1 is refused,
    // 2 passes.
    F::integer(fields, "width", 2, 8192);
    F::integer(fields, "height", 2, 8192);
    F::integer(fields, "fps", 1, 120);
    if (!videoProfileNamed(F::text(fields, "quality"))) invalid();
}

// The short side becomes the width, so the announced picture is upright. Start and quality both
// build on this, which gives them the four fields positiveSize demands.
CanonicalValue::Object sized(ClassicVideoProfile profile) {
    return {{"width", CanonicalValue(shortSide(profile))},
            {"height", CanonicalValue(longSide(profile))},
            {"fps", CanonicalValue(30)},
            {"quality", CanonicalValue(rawValue(profile))}};
}

}  // namespace

ClassicVideoSignal ClassicVideoSignal::parse(std::string_view type, const StrictJSONObject& fields) {
    ClassicVideoSignal signal;
    if (type == "call_video_start") {
        positiveSize(fields);
        // A start that announces sound is refused. The "auto" flag after it is read without using
        // the result, so that a missing or mistyped one still fails.
        if (F::flag(fields, "audio")) invalid();
        F::flag(fields, "auto");
        signal.kind = Kind::start;
    } else if (type == "call_video_quality") {
        positiveSize(fields);
        F::integer(fields, "kbps", 1, 1'000'000);
        if (!listed(qualityReasons, F::text(fields, "reason"))) invalid();
        signal.kind = Kind::quality;
    } else if (type == "call_video_stop") {
        signal.reason = F::text(fields, "reason");
        if (!listed(stopReasons, signal.reason)) invalid();
        signal.kind = Kind::stop;
    } else if (type == "call_video_watch") {
        signal.watching = F::flag(fields, "watching");
        signal.kind = Kind::watch;
    } else if (type == "call_video_key") {
        signal.kind = Kind::key;
    } else if (type == "call_video_nack") {
        signal.frameID = F::integer(fields, "frame_id", 0, F::maxFrameID);
        signal.frags = F::fragments(fields);
        signal.kind = Kind::nack;
    } else if (type == "call_video_report") {
        signal.received = F::integer(fields, "received", 0, F::maxCount);
        signal.lost = F::integer(fields, "lost", 0, F::maxCount);
        F::integer(fields, "late", 0, F::maxCount);
        // Optional, yet checked when present. The report built below does not write it, so
        // demanding it would refuse this side's own reports.
        if (fields.contains("dropped")) F::integer(fields, "dropped", 0, F::maxCount);
        signal.assembleMS = F::measurement(fields, "assemble_ms");
        signal.decodedFPS = F::measurement(fields, "decoded_fps");
        signal.kind = Kind::report;
    } else {
        invalid();
    }
    return signal;
}

namespace ClassicVideoFields {

CanonicalValue::Object start(ClassicVideoProfile profile) {
    CanonicalValue::Object fields = sized(profile);
    // Has to stay false, since parse refuses a start whose "audio" is true.
    fields["audio"] = CanonicalValue(false);
    fields["auto"] = CanonicalValue(true);
    return fields;
}

CanonicalValue::Object quality(ClassicVideoProfile profile, std::string_view reason) {
    CanonicalValue::Object fields = sized(profile);
    fields["kbps"] = CanonicalValue(kbps(profile));
    // Passed on unchecked; a word outside qualityReasons makes a receiver that uses parse throw.
    fields["reason"] = CanonicalValue(reason);
    return fields;
}

CanonicalValue::Object stop(std::string_view reason) { return {{"reason", CanonicalValue(reason)}}; }

CanonicalValue::Object watch(bool watching) { return {{"watching", CanonicalValue(watching)}}; }

CanonicalValue::Object nack(std::int64_t frameID, const std::vector<int>& frags) {
    CanonicalValue::Array indexes;
    // Surplus indexes are cut off without an error: of 70 given, the first 64 go out and the last
    // six are left out.
    for (std::size_t i = 0; i < frags.size() && i < F::maxFragments; ++i) indexes.emplace_back(frags[i]);
    return {{"frame_id", CanonicalValue(frameID)}, {"frags", CanonicalValue(std::move(indexes))}};
}

CanonicalValue::Object report(std::int64_t received, std::int64_t lost, std::int64_t late, std::int64_t assembleMS,
                              std::int64_t decodedFPS) {
    return {{"received", CanonicalValue(received)},
            {"lost", CanonicalValue(lost)},
            {"late", CanonicalValue(late)},
            {"assemble_ms", CanonicalValue(assembleMS)},
            {"decoded_fps", CanonicalValue(decodedFPS)}};
}

}  // namespace ClassicVideoFields

}  // namespace qel
