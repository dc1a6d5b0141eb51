#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/PlainJSONReader.h"
#include "QELWire/Secret.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace qel {

// A JSON tree for documents that hold keys (the vault, a persona): its
// strings, containers and the reader's own buffers wipe what they release.
using PlainJSON = nlohmann::basic_json<std::map, std::vector, PlainString, bool, std::int64_t, std::uint64_t, double,
                                       WipingAllocator>;

// Such a document read as nlohmann's own parser reads it; nothing for bytes
// that are not JSON.
inline std::optional<PlainJSON> readPlainDocument(ByteView bytes) { return readPlainJSON<PlainJSON>(textOf(bytes)); }

// The vault or a persona document read the same way, but nothing for
// bytes that start with a byte-order mark: no vault is written with one,
// and every reader of the vault refuses it alike.
inline std::optional<PlainJSON> readVaultDocument(ByteView bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return std::nullopt;
    return readPlainDocument(bytes);
}

// The text of a string value, as a view into the tree.
inline std::string_view plainText(const PlainJSON& value) {
    const PlainString& text = value.get_ref<const PlainString&>();
    return {text.data(), text.size()};
}

}  // namespace qel
