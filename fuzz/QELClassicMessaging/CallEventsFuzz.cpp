// The server's call events and its reply to "call", the input being the
// event line. Properties: nothing is thrown; an accepted ring, state or
// ticket written again reads back the same.
#include "../QELWire/FuzzCheck.h"
#include "QELAccountHello/GreetingError.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSignals.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace S = qel::ClassicVoiceSignals;

namespace {

// Goes through real text: the members are encoded canonically and parsed under the same depth
// limit as the input, so the readers see them just as they would a received line.
qel::StrictJSONObject reread(const qel::CanonicalValue::Object& members) {
    return qel::StrictJSON::object(qel::Canonical::encode(qel::CanonicalValue(members)), S::depth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    qel::StrictJSONObject fields;
    try {
        // A refusal by the JSON parser is the one exception caught here; anything the readers
        // below throw escapes and ends the run.
        fields = qel::StrictJSON::object(qel::ByteView(data, size), S::depth);
    } catch (const qel::GreetingError&) {
        return 0;
    }
    // The same fields are tried with both flag values, and a ring or state accepted with true
    // fails its check.
    for (const bool body : {false, true}) {
        if (const std::optional<S::Ring> ring = S::ring(fields, body, "alice")) {
            QEL_FUZZ_CHECK(!body);
            QEL_FUZZ_CHECK(ring->from != "alice");
            const qel::StrictJSONObject again = reread({{"from", qel::CanonicalValue(ring->from)},
                                                        {"pair", qel::CanonicalValue(ring->pair)},
                                                        {"secret", qel::CanonicalValue(ring->secret)}});
            // Both sides are optionals and ring holds a value, so a second read that gives nothing
            // fails as well.
            QEL_FUZZ_CHECK(S::ring(again, false, "alice") == ring);
        }
        if (const std::optional<S::State> state = S::state(fields, body)) {
            QEL_FUZZ_CHECK(!body);
            const qel::StrictJSONObject again =
                reread({{"pair", qel::CanonicalValue(state->pair)}, {"state", qel::CanonicalValue(state->state)}});
            QEL_FUZZ_CHECK(S::state(again, false) == state);
        }
    }
    if (const std::optional<S::Ring> ticket = S::ticket(fields)) {
        const std::string_view secret(ticket->secret);
        // Exactly 64 lowercase hex digits pass; 63 digits, or a single "A", fail.
        QEL_FUZZ_CHECK(S::isHex32(&ticket->pair) && secret.size() == 64 &&
                       secret.find_first_not_of("0123456789abcdef") == std::string_view::npos);
        // Pair and secret alone must be enough to rebuild an equal ticket.
        const qel::StrictJSONObject again =
            reread({{"pair", qel::CanonicalValue(ticket->pair)}, {"secret", qel::CanonicalValue(ticket->secret)}});
        QEL_FUZZ_CHECK(S::ticket(again) == ticket);
    }
    return 0;
}
