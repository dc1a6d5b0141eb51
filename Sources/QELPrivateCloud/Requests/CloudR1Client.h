#pragma once

// The client through which one signed-in session uses the private cloud:
// the policy, one page of objects, the upload and download of a sealed
// archive in parts, and a two-host storage proof. Each operation is a fixed
// sequence of the cloud's requests over the session's send function. The
// client keeps nothing between calls (an upload's progress lives in the
// cloud), so calls on one client may interleave freely; it needs no strand.
// Cancellation is checked before every request is built, after every reply,
// before every proof attempt and after every pause.

#include "QELChannel/Frames.h"
#include "QELPrivateCloud/Archive/CloudR1Archive.h"
#include "QELPrivateCloud/Proof/CloudProofEvidence.h"
#include "QELPrivateCloud/Proof/CloudReceipts.h"
#include "QELPrivateCloud/Requests/CloudR1Replies.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"
#include "QELWire/Canonical.h"
#include "QELWire/SecretText.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

class CloudR1Client {
public:
    // Sends one request with an optional body and a reply body limit on the
    // session's channel; throws the channel's errors and the account's.
    using Send = std::function<asio::awaitable<Reply>(ChannelRequest, std::optional<Bytes>, std::int64_t)>;
    // Waits the given nanoseconds.
    using Pause = std::function<asio::awaitable<void>(std::uint64_t)>;

    static constexpr std::string_view feature = "private-cloud-1";
    static constexpr std::int64_t maxObject = 8'388'608;
    static constexpr double proofWait = 20;       // seconds, the reply deadline of "cloud_proof"
    static constexpr int busyLimit = 3;           // "busy" refusals waited out in one proof
    static constexpr int copyingLimit = 12;       // "pending" "copying" refusals waited out
    static constexpr std::int64_t longestWait = 30;   // seconds; a longer retry_after ends the proof
    static constexpr std::int64_t defaultWait = 5;    // seconds, without retry_after

    CloudR1Client(bool canUpload, bool canProve, std::optional<CloudNodeRegistry> registry, Send send);
    virtual ~CloudR1Client() = default;

    bool canUpload() const noexcept { return canUpload_; }
    bool canProve() const noexcept { return canProve_; }
    const std::optional<CloudNodeRegistry>& registry() const noexcept { return registry_; }
    // Proofs need the right and a registry.
    bool proves() const noexcept { return canProve_ && registry_.has_value(); }

    // Sends "cloud_" + name; a reply body is allowed only for "read".
    virtual asio::awaitable<Reply> request(std::string name, CanonicalValue::Object fields,
                                           std::optional<Bytes> body, std::int64_t limit);
    virtual asio::awaitable<CloudR1Info> info();
    // One page of at most 8 items of the expected scope.
    virtual asio::awaitable<CloudR1Replies::Page> list(std::string scope, std::optional<std::string> cursor);
    // Uploads (or resumes uploading) an archive; the committed item.
    virtual asio::awaitable<CloudR1Item> upload(CloudR1Archive archive, CloudR1Kind kind);
    // Downloads an item under a lease; the archive is not opened. The
    // recovery code goes as soon as its key tag is known.
    virtual asio::awaitable<CloudR1Archive> download(CloudR1Item item, std::string scope, SecretText recovery);
    // Evidence that the cloud holds a permanent item in two placements.
    asio::awaitable<CloudProofEvidence> prove(CloudR1Item item, std::string scope, CloudProofClock clock,
                                              Pause pause = sleep());

    // A pause that sleeps on the current executor's steady timer.
    static Pause sleep();

private:
    bool canUpload_;
    bool canProve_;
    std::optional<CloudNodeRegistry> registry_;
    Send send_;
};

}  // namespace qel
