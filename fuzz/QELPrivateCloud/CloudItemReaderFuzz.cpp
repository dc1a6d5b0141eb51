// Reads one cloud item object, and a "cloud_list" page, from outside bytes.
// An accepted item keeps the item rules (identifier, digest length, revision
// and size at least 1, expiry only and always for a temporary item after its
// commit), and the item written back as an object reads to the same item. An
// accepted page holds at most 8 items with different ids, a page without
// items has no next cursor, and the next cursor differs from the one sent.

#include "CloudReplyInput.h"
#include "QELWire/Binary.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using cloudfuzz::isIdentifier;

std::string written(const qel::CloudR1Item& item) {
    return R"({"id":")" + item.id + R"(","rev":)" + std::to_string(item.revision) + R"(,"size":)" +
           std::to_string(item.size) + R"(,"sha256":")" + qel::Hex::encode(item.digest) + R"(","committed_at":)" +
           std::to_string(item.committedAt) + R"(,"expires_at":)" +
           (item.expiresAt ? std::to_string(*item.expiresAt) : std::string("null")) + R"(,"kind":")" +
           std::string(qel::CloudR1Kinds::raw(item.kind)) + R"(","durability":{"level":"copy_only","evidence":null}})";
}

void checkItem(const qel::CloudR1Item& item) {
    if (!isIdentifier(item.id) || item.digest.size() != 32 || item.revision < 1 || item.size < 1) std::abort();
    if (item.kind == qel::CloudR1Kind::permanent && item.expiresAt) std::abort();
    if (item.kind == qel::CloudR1Kind::temp && (!item.expiresAt || *item.expiresAt <= item.committedAt)) std::abort();
    const std::string again = written(item);
    const qel::Bytes line(again.begin(), again.end());
    if (!(qel::CloudR1Replies::item(qel::StrictJSON::object(line, qel::StrictJSON::frameDepth)) == item)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    std::optional<qel::Reply> read = cloudfuzz::replyOf(data, size);
    if (!read) return 0;
    qel::Reply& reply = *read;
    try {
        checkItem(qel::CloudR1Replies::item(reply.fields));
    } catch (const qel::CloudR1Error& e) {
        if (e.code() != qel::CloudR1Error::Code::invalidReply) std::abort();
    }
    const std::string cursor(32, 'e');
    try {
        const qel::CloudR1Replies::Page page = qel::CloudR1Replies::page(reply, cursor);
        if (page.items.size() > 8 || (page.items.empty() && page.next) || (page.next && *page.next == cursor))
            std::abort();
        std::set<std::string> ids;
        for (const qel::CloudR1Item& item : page.items) {
            checkItem(item);
            if (!ids.insert(item.id).second) std::abort();
        }
        if (page.next && !isIdentifier(*page.next)) std::abort();
    } catch (const qel::CloudR1Error& e) {
        if (e.code() != qel::CloudR1Error::Code::invalidReply) std::abort();
    }
    return 0;
}
