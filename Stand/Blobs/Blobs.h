#pragma once

#include "Blobs/BlobFiles.h"
#include "Party.h"
#include "StandOptions.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace qel::stand {

class Hub;

// The blob store: sealed files the clients upload with "blob_begin",
// "blob_write" and "blob_end" and fetch with "blob_read". The stand never
// looks inside a blob. Its bytes lie in one file each, named by the random
// identifier the stand gave it; the index (owner, size, bytes written, when)
// and the daily quotas are tables of the state database. A finished blob is
// kept across restarts and any signed-in account that knows its identifier
// may read it; an unfinished one is written only by the account that began
// it, contiguously, and is swept once it has lain untouched for a while.
// DESIGN.md says what the requests carry.
class Blobs final : public Party {
public:
    // What the greeting's "chunk" and "blob" mean when it names none.
    static constexpr std::int64_t defaultChunk = 1048576;
    static constexpr std::int64_t defaultBlob = 33554432;
    static constexpr std::size_t idBytes = 16;
    static constexpr std::int64_t maxFaultCount = 1000;

    Blobs(Hub& hub, const StandOptions& options, BlobFiles& files, BlobClock& clock, BlobRandom& random);

    std::string name() const override { return "blobs"; }
    std::vector<std::string> migrations() const override;
    // Registers the rows and sweeps once: unfinished blobs past their age,
    // and files the index does not know (left by a stop between the two).
    void attach(Dispatch& table, Tables tables) override;
    // Once the stand runs: sweeps again every `--blob-sweep` seconds.
    void startSweeping();
    // On the hub's strand: removes every unfinished blob untouched for the
    // age or longer, and quota days gone by; how many blobs went.
    std::size_t sweep();

    // The largest "blob_write" body and "blob_read" reply, and the largest
    // blob, as the greeting announces them.
    std::int64_t chunk() const { return chunk_; }
    std::int64_t limit() const { return limit_; }

    Answer begin(const Call& call);
    Answer write(const Call& call);
    Answer end(const Call& call);
    Answer read(const Call& call);
    // Test mode: arms a fault of the blob requests (README.md lists them).
    Answer testFault(const Call& call);

private:
    struct Fault {
        enum class Kind { cutWrite, cutRead, readShort, readEmpty, readLong };
        Kind kind;
        std::int64_t bytes;
        std::int64_t left;
    };
    struct Row {
        std::string owner;
        std::int64_t size;
        std::int64_t written;
        bool finished;
    };
    // The reads of one account in the current window.
    struct Pace {
        std::int64_t since;
        std::int64_t count;
    };

    // The index row of a blob by its name (the hex of its identifier).
    std::optional<Row> find(const std::string& name);
    // Removes the row first, then the file: a stop between leaves only a
    // file the index does not know, which the next start removes.
    void discard(const std::string& name);
    // The oldest armed fault of one side, and its use by one request.
    static const Fault* armed(const std::deque<Fault>& faults);
    static void spend(std::deque<Fault>& faults);
    static asio::awaitable<void> sweepEvery(Blobs& blobs);

    Hub& hub_;
    const StandOptions& options_;
    BlobFiles& files_;
    BlobClock& clock_;
    BlobRandom& random_;
    std::int64_t chunk_;
    std::int64_t limit_;
    std::optional<Tables> tables_;
    // Touched only on the hub's strand: read pacing per login, and the armed
    // test faults of writes and of reads, oldest first.
    std::map<std::string, Pace, std::less<>> paces_;
    std::deque<Fault> writeFaults_;
    std::deque<Fault> readFaults_;
};

}  // namespace qel::stand
