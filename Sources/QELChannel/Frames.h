#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELAccountTLS/Trust.h"
#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"
#include "QELWire/Secret.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace qel {

// Frame limits of the channel, in bytes.
namespace FrameLimits {
inline constexpr std::size_t maxLine = 4096;             // header line, without its line feed
inline constexpr std::int64_t defaultBodyLimit = 65536;  // reply body limit when none is given
inline constexpr std::int64_t maxBodyLimit = 4194304;    // largest reply body limit a request may ask
inline constexpr std::int64_t eventBodyLimit = 65536;
inline constexpr std::int64_t serverOutBodyLimit = 327680;  // the event named "server_out"
}  // namespace FrameLimits

// The order of waiting requests: a lower value is served first.
enum class ChannelPriority : int { service = 0, receipts = 1, letters = 2, attachments = 3 };
// The priority of a raw value 0...3; nothing for any other.
std::optional<ChannelPriority> channelPriority(int raw);

// A number as the wire writes integers: 1 to 16 digits, no sign, fraction,
// exponent or leading zero, at most 2^53 - 1. Nothing for any other value.
std::optional<std::int64_t> wireInteger(const StrictJSONValue& value);

// One request. The op goes under "t"; "i" and "blob" are the channel's.
class ChannelRequest {
public:
    // Members whose values are secret texts (a device token's hex).
    using SecretFields = Canonical::SecretMembers;

    // Throws WireError::format for an empty op or a field named "i", "t" or
    // "blob", and whatever canonical encoding of the fields throws.
    explicit ChannelRequest(std::string op, CanonicalValue::Object fields = {},
                            std::optional<double> replyTimeout = std::nullopt);
    // The same with secret members: they go into the line as strings beside
    // the fields (a key in both is WireError::format), never into fields(),
    // and every copy the request makes of them is wiped when released.
    ChannelRequest(std::string op, CanonicalValue::Object fields, SecretFields secrets,
                   std::optional<double> replyTimeout = std::nullopt);

    // A copy whose bytes leave only under the given authorisation.
    ChannelRequest authorized(std::shared_ptr<TLSWriteAuthorization> authorization) const;

    const std::shared_ptr<TLSWriteAuthorization>& writeAuthorization() const { return writeAuthorization_; }
    const std::string& op() const { return op_; }
    const CanonicalValue::Object& fields() const { return fields_; }
    const SecretFields& secretFields() const { return secrets_; }
    std::optional<double> replyTimeout() const { return replyTimeout_; }
    // The request's own reply deadline when it lies within 0.001...150 s.
    std::optional<std::uint64_t> replyNanoseconds() const;

    // The canonical client line with its line feed; ChannelError tooLarge
    // when the text is over maxLine. It holds the secret members in the
    // clear: the caller wipes it.
    Bytes line(std::int64_t id, std::optional<std::int64_t> blob) const;
    // The line for the body ("blob" its byte count) followed by the body,
    // in one buffer made at its full size, so that growing it leaves no
    // copy behind; the same errors and the same care as line().
    Bytes frame(std::int64_t id, const std::optional<Bytes>& body) const;

private:
    // The canonical object of the line, without its line feed.
    PlainBytes text(std::optional<std::int64_t> id, std::optional<std::int64_t> blob) const;
    Bytes frame(std::int64_t id, std::optional<std::int64_t> blob, ByteView body) const;

    std::shared_ptr<TLSWriteAuthorization> writeAuthorization_;
    std::string op_;
    CanonicalValue::Object fields_;
    SecretFields secrets_;
    std::optional<double> replyTimeout_;
};

// The answer to a request: the header line as received, its members and the
// body ("blob" 0 gives a present, empty body).
struct Reply {
    Bytes line;
    StrictJSONObject fields;
    std::optional<Bytes> body;
    friend bool operator==(const Reply&, const Reply&) = default;
};

// A frame the server pushes on its own.
struct ServerEvent {
    std::string name;
    Bytes line;
    StrictJSONObject fields;
    std::optional<Bytes> body;
    // The most memory the event holds: its own fields and every block they
    // allocated (name, line, body and the tree its header was read into),
    // each with what the allocator adds to it. A header line of 4096 bytes
    // may hold a tree a hundred times its size, so this, not the bytes
    // received, is what the event buffer counts.
    std::size_t heldBytes() const;
    friend bool operator==(const ServerEvent&, const ServerEvent&) = default;
};

// A reply with "ok": false.
struct Refusal {
    std::string code;
    std::optional<std::int64_t> retryAfter;
    std::optional<std::int64_t> left;
    std::optional<std::string> scope;
    Reply reply;

    // Reads the refusal of a reply; ChannelError protocol when malformed.
    static Refusal from(const Reply& reply);
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The channel's thrown error.
class ChannelError : public std::exception {
public:
    enum class Code { refused, timeout, closed, protocol, tooLarge };

    explicit ChannelError(Code code) : code_(code) {}
    explicit ChannelError(Refusal refusal) : code_(Code::refused), refusal_(std::move(refusal)) {}

    Code code() const { return code_; }
    // The server's refusal of a refused request.
    const std::optional<Refusal>& refusal() const { return refusal_; }
    const char* what() const noexcept override;

    friend bool operator==(const ChannelError& a, const ChannelError& b) {
        return a.code_ == b.code_ && a.refusal_ == b.refusal_;
    }

private:
    Code code_;
    std::optional<Refusal> refusal_;
};

// A parsed server header line.
struct FrameHeader {
    enum class Kind { reply, event };

    // Throws ChannelError protocol for any line that is not a reply or event header.
    explicit FrameHeader(ByteView line);

    Kind kind;
    std::int64_t id = 0;  // reply: "i", at least 1
    bool ok = false;      // reply: "ok"
    std::string name;     // event: "e", not empty
    Bytes line;
    StrictJSONObject fields;
    std::optional<std::int64_t> blob;
};

// Cuts header lines out of the incoming bytes; each byte is searched for a
// line feed once however the bytes arrive.
class FrameReader {
public:
    void append(ByteView bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }
    // The next complete line without its line feed, or nothing yet;
    // ChannelError tooLarge past maxLine bytes.
    std::optional<Bytes> line();
    // Takes `count` bytes of body from the start; the caller checks size() first.
    Bytes takeBody(std::size_t count);
    std::size_t size() const { return pending_.size(); }

private:
    Bytes pending_;
    std::size_t scanned_ = 0;
};

}  // namespace qel
