/*
 * Maps typed text to one scalar of a fixed reaction set, and a scalar back to UTF-8 text.
 * Membership and presentation are binary searches over two tables whose order is checked at
 * compile time.
 */
#include "QELClassicMessaging/Actions/Reactions/ReactionSet.h"

#include "QELClassicMessaging/Actions/Reactions/ReactionReader.h"
#include "QELWire/UTF8.h"

#include <algorithm>
#include <vector>

namespace qel::ReactionSet {

namespace {

// The order is strict, so an equal neighbour fails too and the tables hold no duplicates. An empty
// table passes.
constexpr bool ascending(std::span<const std::uint32_t> values) {
    for (std::size_t k = 1; k < values.size(); ++k)
        if (values[k - 1] >= values[k]) return false;
    return true;
}
static_assert(ascending(points) && ascending(textDefault));

bool isScalar(std::uint32_t value) noexcept { return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF); }

}  // namespace

bool contains(std::uint32_t scalar) noexcept { return std::binary_search(points.begin(), points.end(), scalar); }

bool isTextDefault(std::uint32_t scalar) noexcept {
    return std::binary_search(textDefault.begin(), textDefault.end(), scalar);
}

std::optional<std::uint32_t> typed(std::string_view text) {
    std::vector<std::uint32_t> scalars;
    try {
        scalars = ReactionReader::scalars(
            ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const ReactionRefusal&) {
        return std::nullopt;
    }
    // Selectors are dropped wherever they stand, so a scalar typed with or without one gives the
    // same answer; empty text and two emoji fail the size test.
    std::erase(scalars, emojiSelector);
    if (scalars.size() != 1 || !contains(scalars.front())) return std::nullopt;
    return scalars.front();
}

std::string shown(std::uint32_t scalar) {
    std::string out;
    if (!isScalar(scalar)) return out;
    appendUTF8(out, static_cast<char32_t>(scalar));
    if (isTextDefault(scalar)) appendUTF8(out, static_cast<char32_t>(emojiSelector));
    return out;
}

}  // namespace qel::ReactionSet
