/*
 * Edits and splits vault JSON as text, so that parts left alone keep their exact bytes. One
 * function parses the whole document and sets the two save members; the other scans an array once
 * and returns the slices between its top-level commas. They share no state and do not call each
 * other.
 */
#include "QELClassicAccount/Vault/VaultDocument.h"

#include "QELClassicAccount/ClassicAccountError.h"
#include "QELWire/OrderedJSON.h"
#include "QELWire/PlainJSON.h"
#include "QELWire/WireError.h"

#include <limits>

namespace qel::VaultDocument {

Bytes stamped(ByteView document, std::int64_t savedRev, std::uint64_t savedAt) {
    std::optional<OrderedJSON> object;
    try {
        object.emplace(OrderedJSON::parse(document, 64));
    } catch (const WireError&) {
        // JSON in another form than the vault's own: read through the
        // wiping reader, the document holding every key.
        if (readPlainDocument(document)) {
            throw ClassicAccountError(ClassicAccountError::Code::noVault);
        }
        throw;
    }
    object->setInteger("saved_rev", savedRev);
    // The time is clamped to the signed maximum, because a larger unsigned value would otherwise
    // turn negative in the conversion.
    const auto at = savedAt > std::uint64_t(std::numeric_limits<long long>::max())
                        ? std::numeric_limits<long long>::max()
                        : static_cast<long long>(savedAt);
    object->setInteger("saved_at", at);
    return object->encode();
}

namespace {

bool space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// The returned views point into the caller's buffer, which must outlive them. The scan only finds
// boundaries and does not check that an element is valid JSON.
std::vector<ByteView> arrayElements(ByteView array) {
    std::size_t i = 0;
    const std::size_t n = array.size();
    while (i < n && space(array[i])) ++i;
    if (i == n || array[i] != '[') throw WireError(WireError::Code::format);
    ++i;
    std::vector<ByteView> elements;
    int depth = 0;
    bool inString = false;
    std::size_t start = i;
    bool closed = false;
    for (; i < n; ++i) {
        const std::uint8_t c = array[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string. If the text
                // stops right after a backslash, the loop ends unclosed and the check below
                // throws.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == ']')) {
            std::size_t a = start;
            std::size_t b = i;
            while (a < b && space(array[a])) ++a;
            while (b > a && space(array[b - 1])) --b;
            // An empty slot is accepted only as the whole content of [ ]. Both [1,] and [,1]
            // throw.
            if (a == b) {
                if (c == ']' && elements.empty()) {
                    closed = true;
                    break;
                }
                throw WireError(WireError::Code::format);
            }
            elements.push_back(array.subspan(a, b - a));
            start = i + 1;
            if (c == ']') {
                closed = true;
                break;
            }
        }
    }
    if (!closed) throw WireError(WireError::Code::format);
    for (++i; i < n; ++i) {
        if (!space(array[i])) throw WireError(WireError::Code::format);
    }
    return elements;
}

}  // namespace qel::VaultDocument
