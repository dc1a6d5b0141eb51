// The arrival time of an outside letter event: its frame line read as the
// channel reads it, then the "at" member read as whole seconds. Properties:
// reading never throws; an answer is a non-negative whole number of seconds
// in milliseconds, and exactly the "at" number's own digits, written without
// a sign, a fraction, an exponent or a leading zero.
#include "../QELWire/FuzzCheck.h"
#include "QELAccountHello/GreetingError.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELClassicMessaging/Actions/Edits/ClassicEditRules.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qel::ServerEvent event;
    event.name = "letter";
    event.line.assign(data, data + size);
    try {
        event.fields = qel::StrictJSON::object(event.line, qel::StrictJSON::frameDepth);
    } catch (const qel::GreetingError&) {
        return 0;
    }
    std::optional<std::int64_t> at;
    try {
        at = qel::ClassicEditRules::serverTime(event);
    } catch (...) {
        QEL_FUZZ_CHECK(false);
    }
    if (!at) return 0;
    QEL_FUZZ_CHECK(*at >= 0 && *at % 1000 == 0);
    const qel::StrictJSONValue* member = event.fields.find("at");
    QEL_FUZZ_CHECK(member != nullptr && member->numberText() != nullptr);
    QEL_FUZZ_CHECK(*member->numberText() == std::to_string(*at / 1000));
    return 0;
}
