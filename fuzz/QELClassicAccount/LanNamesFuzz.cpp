// The LAN link's text rules on any bytes: local names stay within 255 UTF-8
// bytes and never split a scalar, a valid short name is its own first local
// name, size texts and hosts re-spell exactly, identifiers stay canonical.
#include "QELClassicAccount/Lan/LanFileNames.h"
#include "QELClassicAccount/Lan/LanLinkError.h"
#include "QELClassicAccount/Lan/LanScalars.h"
#include "QELClassicAccount/Lan/LanTCP.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool utf8 = qel::LanScalars::decode(text).has_value();
    const bool valid = qel::LanFileName::valid(text);
    if (valid && !utf8) std::abort();
    for (const int number : {1, 2, 37, 9999}) {
        const std::string local = qel::LanFileName::localName(text, number);
        if (local.size() > 255) std::abort();
        if (!qel::LanScalars::decode(local)) std::abort();
        if (number == 1 && valid && text.size() < 256 && local != text) std::abort();
        if (number > 1 && local.find(" (" + std::to_string(number) + ")") == std::string::npos) std::abort();
    }
    if (const auto value = qel::LanFileName::size(text)) {
        if (std::to_string(*value) != text || *value > qel::LanFileName::maxSize) std::abort();
    }
    if (const auto id = qel::LanText::canonical(text)) {
        if (qel::LanText::canonical(*id) != id) std::abort();
    }
    if (qel::LanTCPStream::validHost(text)) {
        if (text.size() < 7 || text.size() > 15 || text.find_first_not_of("0123456789.") != std::string::npos) {
            std::abort();
        }
    }
    if (qel::LanText::valid(text) && (!utf8 || text.empty() || text.size() > qel::LanText::maxBytes)) std::abort();
    return 0;
}
