// A letter event through the envelope reader: the input is the header line,
// a line feed and the body. Properties: only the reader's own refusals are
// thrown; an accepted envelope carries the line's "seq", a direct sender is
// a normal login with a body of 1...65536 bytes, a group id is 32 hex
// digits, a receipt id 16 bytes; reading twice gives the same envelope.
#include "../QELWire/FuzzCheck.h"
#include "QELAccountHello/GreetingError.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Receiving/ClassicEnvelope.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using qel::ClassicEnvelope;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* const end = data + size;
    const std::uint8_t* const feed = std::find(data, end, '\n');
    qel::ServerEvent event;
    event.name = "letter";
    event.line.assign(data, feed);
    if (feed != end) event.body = qel::Bytes(feed + 1, end);
    try {
        event.fields = qel::StrictJSON::object(event.line, 32);
    } catch (const qel::GreetingError&) {
        return 0;
    }
    try {
        const ClassicEnvelope envelope(event);
        QEL_FUZZ_CHECK(envelope.sequence() == ClassicEnvelope::sequence(event));
        QEL_FUZZ_CHECK(envelope.sequence().has_value());
        if (const auto* direct = envelope.as<ClassicEnvelope::Direct>()) {
            QEL_FUZZ_CHECK(qel::AccountLogin::isNormal(direct->from));
            QEL_FUZZ_CHECK(!direct->body.empty() && direct->body.size() <= ClassicEnvelope::maxBody);
        }
        if (const auto* group = envelope.as<ClassicEnvelope::Group>()) {
            QEL_FUZZ_CHECK(ClassicEnvelope::isGroupID(group->group));
            QEL_FUZZ_CHECK(group->body.size() <= ClassicEnvelope::maxBody);
        }
        if (const auto* letter = envelope.as<ClassicEnvelope::GroupEvent>()) {
            QEL_FUZZ_CHECK(ClassicEnvelope::isGroupID(letter->letter.group));
        }
        if (const auto* receipt = envelope.as<ClassicEnvelope::Delivered>()) {
            QEL_FUZZ_CHECK(receipt->id.size() == 16 && qel::AccountLogin::isNormal(receipt->to));
        }
        if (const auto* retained = envelope.as<ClassicEnvelope::Retained>()) {
            QEL_FUZZ_CHECK(!retained->label.empty());
        }
        QEL_FUZZ_CHECK(ClassicEnvelope(event).value() == envelope.value());
    } catch (const qel::ClassicMailboxError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::ClassicMailboxError::Code::invalid);
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::loginInvalid || e == qel::WireError::format);
    } catch (const qel::GreetingError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::GreetingError::Code::invalidJSON);
    }
    return 0;
}
