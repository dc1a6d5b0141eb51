#pragma once

// Giving up the device's own copy of a cloud object: only after the cloud
// has just proved, with receipts from two placements, that it holds exactly
// that object, only after the release is recorded, and only while the proof
// is still fresh by the device's monotonic clocks. A stale first proof is
// followed by one more; a second stale proof ends with `late`.

#include "QELPrivateCloud/Proof/CloudProofEvidence.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <string>

namespace qel {

class CloudR1Client;

namespace CloudRelease {

// One proof of the item in its scope, timed with the clock.
using Prove = std::function<asio::awaitable<CloudProofEvidence>(CloudR1Item, std::string, CloudProofClock)>;
// The record step and the remove step.
using Step = std::function<asio::awaitable<void>()>;

// Returns the evidence the removal was allowed on. Throws CloudProofError
// temporary (before any proof), late, or whatever a proof, `record` or
// `remove` throws, or a cancellation error. `remove` runs at most once and
// only after `record` succeeded and the evidence allowed it at that moment.
asio::awaitable<CloudProofEvidence> release(CloudR1Item item, std::string scope, Prove prove,
                                            CloudProofClock clock, Step record, Step remove);
// The same with the client's proof and its default pause.
asio::awaitable<CloudProofEvidence> release(CloudR1Item item, std::string scope, CloudR1Client& client,
                                            CloudProofClock clock, Step record, Step remove);

}  // namespace CloudRelease

}  // namespace qel
