// Reads a reply header's members as sign-in and registration do: "device"
// (32 bytes), "wrap_pw" and "wrap_seed" (60 bytes each) as lower-case hex,
// and "rev" as a canonical integer. Whatever is accepted spells its text
// exactly: the hex re-encodes to the member, the revision's decimal form is
// the number as written and lies within 0...2^53 - 1.

#include "QELAccountHello/StrictJSON.h"
#include "QELClassicAccount/Link/ClassicGreeting.h"
#include "QELWire/Binary.h"

#include "../QELWire/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace {

void checkHex(const qel::StrictJSONObject& fields, const char* key, std::size_t count) {
    const std::optional<qel::Bytes> bytes = qel::ClassicReplyFields::hex(fields, key, count);
    if (!bytes) return;
    QEL_FUZZ_CHECK(bytes->size() == count);
    QEL_FUZZ_CHECK(qel::Hex::encode(*bytes) == *fields.find(key)->stringValue());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    qel::StrictJSONObject fields;
    try {
        fields = qel::StrictJSON::object(qel::ByteView(data, size), qel::StrictJSON::frameDepth);
    } catch (const std::exception&) {
        return 0;
    }
    checkHex(fields, "device", 32);
    checkHex(fields, "wrap_pw", 60);
    checkHex(fields, "wrap_seed", 60);
    if (const std::optional<std::int64_t> rev = qel::ClassicReplyFields::revision(fields)) {
        QEL_FUZZ_CHECK(*rev >= 0 && *rev <= 9007199254740991);
        QEL_FUZZ_CHECK(std::to_string(*rev) == *fields.find("rev")->numberText());
    }
    return 0;
}
