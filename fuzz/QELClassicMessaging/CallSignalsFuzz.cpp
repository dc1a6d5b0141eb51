// One peer call signal through the call's readers: the offer or answer's key
// share, the media packet, a key refresh request, the call identifier and
// the reasons. Properties: only the readers' refusals are thrown; an
// accepted value written again reads back the same.
#include "../QELWire/FuzzCheck.h"
#include "QELAccountHello/GreetingError.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSignals.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>

namespace S = qel::ClassicVoiceSignals;

namespace {

// No handler in this harness names GreetingError around this call, so a message that S::write
// produces and the parser refuses ends the run.
qel::StrictJSONObject reread(const qel::Bytes& written) { return qel::StrictJSON::object(written, S::depth); }

// Runs one reader's checks and swallows the two permitted refusals, a mailbox error with code
// invalid or a wire error equal to format. Other codes fail the check, and other exception types
// pass through. Each call has its own try, so a refused key share does not keep the same fields
// from the media and identifier readers.
template <class Body>
void refusalsOnly(Body body) {
    try {
        body();
    } catch (const qel::ClassicMailboxError& error) {
        QEL_FUZZ_CHECK(error.code() == qel::ClassicMailboxError::Code::invalid);
    } catch (const qel::WireError& error) {
        QEL_FUZZ_CHECK(error == qel::WireError::format);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    qel::StrictJSONObject fields;
    try {
        fields = qel::StrictJSON::object(qel::ByteView(data, size), S::depth);
    } catch (const qel::GreetingError&) {
        return 0;
    }
    refusalsOnly([&] {
        const qel::Bytes share = S::keyShare(fields);
        QEL_FUZZ_CHECK(share.size() == 32);
        // Port 0 and the call identifier of 32 zeros are filler; just the share is compared, its
        // 32 bytes travelling as 64 hex digits.
        const qel::Bytes again = S::write(
            "call_offer", {{"key_share", qel::CanonicalValue(qel::Hex::encode(share))}, {"udp_port", qel::CanonicalValue(0)}},
            std::string(32, '0'));
        QEL_FUZZ_CHECK(S::keyShare(reread(again)) == share);
    });
    refusalsOnly([&] {
        const qel::Bytes packet = S::mediaPacket(fields);
        QEL_FUZZ_CHECK(packet.size() <= S::maxMediaPacket);
        // Both pointers are dereferenced unchecked, so this must stay after mediaPacket, which is
        // relied on to refuse fields without a numeric seq.
        const std::optional<std::uint64_t> seq = S::canonicalUnsigned(*fields.find("seq")->numberText(), S::seqMax);
        QEL_FUZZ_CHECK(seq.has_value());
        const qel::Bytes again =
            S::write("call_media",
                     {{"seq", qel::CanonicalValue(static_cast<std::int64_t>(*seq))},
                      {"data", qel::CanonicalValue(qel::Base64::encode(packet))}},
                     std::string(32, '0'));
        QEL_FUZZ_CHECK(S::mediaPacket(reread(again)) == packet);
    });
    // This reader and the ones below run outside refusalsOnly: they refuse by returning an empty
    // optional, and an exception would end the run.
    if (const std::optional<std::string> id = S::refreshID(fields)) {
        const qel::Bytes again = S::write("refresh_prepare", {{"id", qel::CanonicalValue(*id)}}, std::nullopt);
        QEL_FUZZ_CHECK(S::refreshID(reread(again)) == id);
    }
    if (const std::optional<qel::Bytes> id = S::callID(fields)) {
        QEL_FUZZ_CHECK(id->size() == 16);
        // The member list is empty because the identifier goes in as the third argument, 16 bytes
        // becoming 32 hex digits.
        const qel::Bytes again = S::write("call_end", {}, qel::Hex::encode(*id));
        QEL_FUZZ_CHECK(S::callID(reread(again)) == id);
    }
    (void)S::retryFlag(fields);
    // The text is passed on only when reason is present and a string. The results are dropped,
    // since the point is that no text makes either call throw.
    if (const qel::StrictJSONValue* reason = fields.find("reason"); reason && reason->stringValue()) {
        (void)S::endMessage(*reason->stringValue());
        (void)S::rejectMessage(*reason->stringValue());
    }
    return 0;
}
