// The group JSON reader. Properties: only GroupJSONError is thrown; a value
// that reads writes, in every form, a text that reads back to a value the
// same as it (and equal to it where member order is kept); each written
// text is a fixed point of reading and writing in its own form, the sorted
// compact digest forms included.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

using qel::GroupJSON;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<GroupJSON> read;
    try {
        read = GroupJSON::parse(qel::ByteView(data, size));
    } catch (const qel::GroupJSONError&) {
        return 0;
    }
    for (int switches = 0; switches < 8; ++switches) {
        const GroupJSON::Form form{(switches & 1) != 0, (switches & 2) != 0, (switches & 4) != 0};
        const std::string text = read->text(form);
        std::optional<GroupJSON> again;
        try {
            again = GroupJSON::parse(text);
        } catch (const qel::GroupJSONError&) {
        }
        QEL_FUZZ_CHECK(again.has_value());
        QEL_FUZZ_CHECK(again->same(*read));
        if (!form.sortKeys) QEL_FUZZ_CHECK(*again == *read);
        QEL_FUZZ_CHECK(again->text(form) == text);
        if (form.asciiOnly) {
            for (const char c : text) QEL_FUZZ_CHECK(static_cast<unsigned char>(c) < 0x7F);
        }
    }
    const GroupJSON copied = read->copy();
    QEL_FUZZ_CHECK(copied.same(*read) && copied == *read);
    return 0;
}
