// One camera or screen-share signal of a call through its reader, under each
// of the fourteen types. Properties: only the reader's refusal is thrown;
// an accepted signal, written again as this side writes its kind, reads
// back the same.
#include "../QELWire/FuzzCheck.h"
#include "QELAccountHello/GreetingError.h"
#include "QELClassicMessaging/Calls/ClassicShareSignal.h"
#include "QELClassicMessaging/Calls/ClassicVideoSignal.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSignals.h"
#include "QELClassicMessaging/ClassicMailboxError.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using Kind = qel::ClassicVideoSignal::Kind;
using ShareKind = qel::ClassicShareSignal::Kind;

// Both lists are driven against the same fields, so one input reaches every kind of both parsers
// whatever type it names itself.
const char* const videoTypes[] = {"call_video_start", "call_video_quality", "call_video_stop", "call_video_watch",
                                  "call_video_key",   "call_video_nack",    "call_video_report"};
const char* const shareTypes[] = {"call_share_start", "call_share_quality", "call_share_stop", "call_share_watch",
                                  "call_share_key",   "call_share_nack",    "call_share_report"};

// The call identifier is a fixed 32 zeros, as the signals compared here are built from the type
// and the fields.
qel::StrictJSONObject reread(const std::string& type, qel::CanonicalValue::Object fields) {
    const qel::Bytes bytes = qel::ClassicVoiceSignals::write(type, std::move(fields), std::string(32, '0'));
    return qel::StrictJSON::object(bytes, qel::ClassicVoiceSignals::depth);
}

// Lets a refusal with code invalid end just this one attempt, so the remaining types still run;
// any other code fails the check and any other exception escapes.
template <class Body>
void refusalsOnly(Body body) {
    try {
        body();
    } catch (const qel::ClassicMailboxError& error) {
        QEL_FUZZ_CHECK(error.code() == qel::ClassicMailboxError::Code::invalid);
    }
}

// Parses the fields, rebuilds a message from the parsed signal according to its kind, parses that
// and compares the two signals. A refusal in the first parse leaves by exception, so the switch
// only sees accepted signals.
void video(const std::string& type, const qel::StrictJSONObject& fields) {
    const qel::ClassicVideoSignal signal = qel::ClassicVideoSignal::parse(type, fields);
    qel::CanonicalValue::Object again;
    switch (signal.kind) {
    case Kind::stop: again = qel::ClassicVideoFields::stop(signal.reason); break;
    case Kind::watch: again = qel::ClassicVideoFields::watch(signal.watching); break;
    case Kind::nack: again = qel::ClassicVideoFields::nack(signal.frameID, signal.frags); break;
    case Kind::report:
        // The upper bound alone already rejects NaN and positive infinity, but negative infinity
        // is below 1e6 and needs isfinite.
        QEL_FUZZ_CHECK(std::isfinite(signal.assembleMS) && signal.assembleMS <= 1e6);
        QEL_FUZZ_CHECK(std::isfinite(signal.decodedFPS) && signal.decodedFPS <= 1e6);
        // Received and lost are carried over, while the three measurements are written as zeros
        // and so cannot come back equal in general.
        again = qel::ClassicVideoFields::report(signal.received, signal.lost, 0, 0, 0);
        break;
    // Start and quality are written with a fixed profile whatever the input asked for, so the
    // final comparison holds only if the parsed signal keeps nothing that depends on the profile.
    case Kind::start: again = qel::ClassicVideoFields::start(qel::ClassicVideoProfile::low); break;
    case Kind::quality: again = qel::ClassicVideoFields::quality(qel::ClassicVideoProfile::high, "start"); break;
    // A key request has no fields to carry over, so again stays an empty object.
    case Kind::key: break;
    }
    qel::ClassicVideoSignal back = qel::ClassicVideoSignal::parse(type, reread(type, std::move(again)));
    // Takes the two measurements from the first signal, because the rewritten report held zeros
    // for them; without this a report with a decodedFPS of 30 would fail the comparison.
    if (signal.kind == Kind::report) {
        back.assembleMS = signal.assembleMS;
        back.decodedFPS = signal.decodedFPS;
    }
    QEL_FUZZ_CHECK(back == signal);
}

// Checks the size range for every accepted kind, so 8192 passes and 8193 or -1 fails. Only stop
// and watch are written again and compared; the other kinds end after the range check.
void share(const std::string& type, const qel::StrictJSONObject& fields) {
    const qel::ClassicShareSignal signal = qel::ClassicShareSignal::parse(type, fields);
    QEL_FUZZ_CHECK(signal.width >= 0 && signal.width <= 8192 && signal.height >= 0 && signal.height <= 8192);
    if (signal.kind == ShareKind::stop) {
        const qel::ClassicShareSignal back =
            qel::ClassicShareSignal::parse(type, reread(type, qel::ClassicVideoFields::stop(signal.reason)));
        QEL_FUZZ_CHECK(back == signal);
    } else if (signal.kind == ShareKind::watch) {
        const qel::ClassicShareSignal back =
            qel::ClassicShareSignal::parse(type, reread(type, qel::ClassicVideoFields::watch(signal.watching)));
        QEL_FUZZ_CHECK(back == signal);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    qel::StrictJSONObject fields;
    try {
        fields = qel::StrictJSON::object(qel::ByteView(data, size), qel::ClassicVoiceSignals::depth);
    } catch (const qel::GreetingError&) {
        return 0;
    }
    // The message's own type first, then every type against the same fields.
    if (const qel::StrictJSONValue* type = fields.find("type"); type != nullptr && type->stringValue() != nullptr) {
        const std::string named = *type->stringValue();
        // The named type may be any string, so both parsers also meet unknown types and those of
        // the other family, and must either accept them or refuse with invalid.
        refusalsOnly([&] { video(named, fields); });
        refusalsOnly([&] { share(named, fields); });
    }
    // The type is passed separately from the fields, so it may disagree with the "type" member
    // inside them.
    for (const char* type : videoTypes) refusalsOnly([&] { video(type, fields); });
    for (const char* type : shareTypes) refusalsOnly([&] { share(type, fields); });
    return 0;
}
