// An accepted object encodes to its input without the whitespace between
// its own tokens; that form reads back to itself, member by member, and
// nested objects encode to their own compact form.
#include "FuzzCheck.h"
#include "QELWire/OrderedJSON.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>

namespace {

// Drops whitespace outside strings that is not inside a nested value.
qel::Bytes compact(qel::ByteView input) {
    qel::Bytes out;
    int level = 0;
    bool inString = false;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const std::uint8_t b = input[i];
        if (inString) {
            out.push_back(b);
            if (b == '\\') {
                out.push_back(input[++i]);
            } else if (b == '"') {
                inString = false;
            }
            continue;
        }
        if (b == '"') inString = true;
        if (b == '{' || b == '[') ++level;
        const bool space = b == ' ' || b == '\t' || b == '\n' || b == '\r';
        if (!space || level > 1) out.push_back(b);
        if (b == '}' || b == ']') --level;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    qel::OrderedJSON object;
    try {
        object = qel::OrderedJSON::parse(input, 8);
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::format);
        return 0;
    }
    const qel::Bytes encoded = object.encode();
    QEL_FUZZ_CHECK(encoded == compact(input));
    qel::OrderedJSON again = qel::OrderedJSON::parse(encoded, 8);
    QEL_FUZZ_CHECK(again.size() == object.size());
    for (std::size_t i = 0; i < object.size(); ++i) {
        const std::string key(object.key(i));
        QEL_FUZZ_CHECK(again.key(i) == key);
        const qel::ByteView value = object.value(i);
        QEL_FUZZ_CHECK(qel::Bytes(value.begin(), value.end()) == qel::Bytes(again.value(i).begin(), again.value(i).end()));
        if (const auto inner = object.object(key)) {
            QEL_FUZZ_CHECK(inner->encode() == compact(value));
        }
        // Setting a member to its own text changes nothing.
        const qel::Bytes text(value.begin(), value.end());
        again.set(key, text);
    }
    QEL_FUZZ_CHECK(again.encode() == encoded);
    return 0;
}
