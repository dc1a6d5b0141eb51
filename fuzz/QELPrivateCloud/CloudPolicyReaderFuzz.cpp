// Reads a "cloud_info" policy from outside bytes. An accepted policy has a
// lower-case 32-character scope (and key tag when present), a part of
// 1...65,536 bytes, a largest object of 1...8,388,608 bytes, free bytes
// exactly when a quota is set and a temporary lifetime of at least 1 s.

#include "CloudReplyInput.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using cloudfuzz::isIdentifier;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    std::optional<qel::Reply> read = cloudfuzz::replyOf(data, size);
    if (!read) return 0;
    qel::Reply& reply = *read;
    try {
        const qel::CloudR1Info info = qel::CloudR1Replies::info(reply);
        if (!isIdentifier(info.scope) || (info.keyTag && !isIdentifier(*info.keyTag))) std::abort();
        if (info.part < 1 || info.part > 65536 || info.maxObject < 1 || info.maxObject > 8388608) std::abort();
        if (info.quota.has_value() != info.free.has_value()) std::abort();
        if (info.free && (*info.free < 0 || *info.free > *info.quota)) std::abort();
        if (info.temporarySeconds && *info.temporarySeconds < 1) std::abort();
    } catch (const qel::CloudR1Error& e) {
        if (e.code() != qel::CloudR1Error::Code::invalidReply) std::abort();
    }
    return 0;
}
