/*
 * Splits a byte string into its JSON head and the binary parts that head describes, accepting it
 * only if every byte is accounted for. The head is parsed first because its "parts" list alone
 * says where each part ends and which digest it must have.
 */
#include "QELWire/CompositeBody.h"

#include "QELWire/Binary.h"
#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"

#include <algorithm>
#include <set>
#include <utility>

namespace qel {

CompositeBody CompositeBody::parse(ByteView bytes) {
    if (bytes.size() < 4) throw WireError::format;
    // Each byte is widened before shifting; 00 00 01 2c gives 300.
    const std::size_t headLength = (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                                   (std::size_t{bytes[2]} << 8) | std::size_t{bytes[3]};
    // The size check above keeps this subtraction from wrapping.
    if (headLength > bytes.size() - 4) throw WireError::format;
    // Built in place: the head is read straight into the result.
    CompositeBody body;
    body.json_ = Canonical::parse(bytes.subspan(4, headLength));
    // The lookup gives null for a head that is not an object, so that case is refused here too.
    const CanonicalValue* entries = body.json_["parts"];
    if (entries == nullptr || entries->arrayValue() == nullptr) throw WireError::format;

    std::size_t offset = 4 + headLength;
    // The views refer to strings held in body.json_, which must not change during the loop.
    std::set<std::string_view> names;
    for (const CanonicalValue& entry : *entries->arrayValue()) {
        const CanonicalValue::Array* fields = entry.arrayValue();
        if (fields == nullptr || fields->size() != 3) throw WireError::format;
        const std::string* name = (*fields)[0].stringValue();
        if (name == nullptr || !Canonical::isKey(*name)) throw WireError::format;
        if (!names.insert(*name).second) throw WireError::format;
        const std::optional<std::int64_t> length = (*fields)[1].integerValue();
        if (!length || *length < 0) throw WireError::format;
        const std::string* digestText = (*fields)[2].stringValue();
        if (digestText == nullptr) throw WireError::format;
        const Bytes digest = Hex::decode(*digestText, WireHash::digestLength);
        const auto count = static_cast<std::uint64_t>(*length);
        // offset never exceeds the total size, so the difference cannot wrap, and comparing in 64
        // bits comes before narrowing to size_t. A length of zero is allowed.
        if (count > bytes.size() - offset) throw WireError::format;
        const ByteView data = bytes.subspan(offset, static_cast<std::size_t>(count));
        if (WireHash::sha256(data) != digest) throw WireError::format;
        body.parts_.push_back(Part{*name, Bytes(data.begin(), data.end())});
        offset += data.size();
    }
    // With a 300-byte head and one 16-byte part, the input must be exactly 320 bytes.
    if (offset != bytes.size()) throw WireError::format;
    return body;
}

// The view borrows from this object. An empty part gives an empty view, an unknown name gives
// nullopt.
std::optional<ByteView> CompositeBody::part(std::string_view name) const noexcept {
    const auto it = std::find_if(parts_.begin(), parts_.end(),
                                 [&](const Part& p) { return p.name == name; });
    if (it == parts_.end()) return std::nullopt;
    return ByteView(it->data);
}

}  // namespace qel
