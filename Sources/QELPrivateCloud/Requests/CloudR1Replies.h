#pragma once

// The strict readers of the cloud's replies. Each reader takes the reply (or
// the fields of one object in it) and the values the client sent or expects,
// and throws CloudR1Error at the first rule broken: invalidReply for a reply
// that breaks a rule, changed where the reply speaks of another object or
// key tag than the one asked for. Nothing of a failing reply is kept.

#include "QELChannel/Frames.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::CloudR1Replies {

inline constexpr std::int64_t maxObject = 8'388'608;  // the client's cap on one object
inline constexpr std::int64_t maxPart = 65'536;       // largest part of one write
inline constexpr std::int64_t pageLimit = 8;          // items of one "cloud_list" page
inline constexpr std::int64_t proofBodyMax = 32'768;  // the receipt set of a proof reply

// The number under `key`: a JSON number written with ASCII digits only,
// below 2^53. A missing key, null, a text holding digits, a sign, a point or
// an exponent are invalidReply.
std::int64_t number(const StrictJSONObject& fields, std::string_view key);
// An identifier: a text of exactly 32 characters 0-9 and a-f, kept as received.
std::string identifier(const StrictJSONValue* value);
// A digest: a text of exactly 64 characters 0-9 and a-f; the 32 decoded bytes.
Bytes digest(const StrictJSONValue* value);

// One item object; every failure is invalidReply.
CloudR1Item item(const StrictJSONObject& fields);

// The policy of a "cloud_info" reply.
CloudR1Info info(const Reply& reply);

// One "cloud_list" page read against the cursor that was sent.
struct Page {
    std::vector<CloudR1Item> items;
    std::optional<std::string> next;
    friend bool operator==(const Page&, const Page&) = default;
};
Page page(const Reply& reply, const std::optional<std::string>& cursor);

// A "cloud_bind" reply: invalidReply without an identifier "key_tag",
// changed when it is not the sent one.
void bound(const Reply& reply, std::string_view keyTag);

// A ready reply (commit, or begin of an object already committed): the item,
// whose id, size and digest must be the archive's (else changed).
CloudR1Item accepted(const Reply& reply, std::string_view id, std::int64_t size, ByteView digest);

// A "cloud_begin" reply: either the ready item, or where the upload goes on.
struct Begun {
    std::optional<CloudR1Item> ready;
    std::int64_t nextOffset = 0;
    std::int64_t maxPart = 0;
    std::int64_t uploadUntil = 0;
};
Begun begun(const Reply& reply, std::string_view id, std::int64_t size, ByteView digest, std::int64_t serverTime);

// A "cloud_write" reply for the part [offset, offset + length).
void written(const Reply& reply, std::string_view id, std::int64_t offset, std::int64_t length);

// The lease of a "cloud_open" reply, read before anything else; a failure
// here means no lease was granted.
std::string lease(const Reply& reply);
// The rest of a "cloud_open" reply for the item asked for.
struct Opened {
    std::int64_t readUntil = 0;
    std::int64_t serverTime = 0;
};
Opened opened(const Reply& reply, const CloudR1Item& asked);

// A "cloud_read" reply for `size` bytes at `offset`; the body.
const Bytes& read(const Reply& reply, std::int64_t offset, std::int64_t size);

// A "cloud_proof" reply for the item being proved: "level" "two_hosts", the
// same item, and a body of at most 32,768 bytes, which is returned. Every
// failure is invalidReply (the client makes it the proof's answer error).
const Bytes& proved(const Reply& reply, const CloudR1Item& asked);

}  // namespace qel::CloudR1Replies
