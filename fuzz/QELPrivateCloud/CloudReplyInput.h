#pragma once

// What the cloud reply readers' fuzz targets share: outside bytes taken as a
// reply line, and the identifier check of accepted values.

#include "QELPrivateCloud/Requests/CloudR1Replies.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace cloudfuzz {

// The reply holding `line`, or none when the line is no JSON object.
inline std::optional<qel::Reply> replyOf(const std::uint8_t* line, std::size_t size) {
    qel::Reply reply;
    reply.line.assign(line, line + size);
    try {
        reply.fields = qel::StrictJSON::object(reply.line, qel::StrictJSON::frameDepth);
    } catch (...) {
        return std::nullopt;
    }
    return reply;
}

// Lower-case hexadecimal of 32 characters.
inline bool isIdentifier(const std::string& text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace cloudfuzz
