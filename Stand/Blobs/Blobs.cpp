/*
 * Takes blobs in from signed-in accounts piece by piece and serves them back, with the bytes in
 * files and the sizes, progress and daily quota in database tables. An upload runs through begin,
 * contiguous writes and end, and read serves a blob only once end has marked it finished. The
 * index row is the authority on how far a blob has come; bytes in a file beyond its count mean
 * nothing. attach must run first, since it sets the tables that the requests and the sweep use.
 * The sweep drops abandoned uploads, and in test mode testFault queues faults that write and read
 * then act out.
 */
#include "Blobs/Blobs.h"

#include "Fields.h"
#include "Frames.h"
#include "Hub.h"

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace qel::stand {

namespace {

using nlohmann::json;

constexpr std::int64_t kDay = 86400;

Answer refuse(const Call& call, std::string_view code) { return Answer::of(refusalFrame(call.id, code)); }

// A limit of the greeting as the store enforces it: a value the client would
// refuse (zero or negative) leaves the store at the value a client assumes.
std::int64_t enforced(const StandOptions& options, std::string_view name, std::int64_t fallback) {
    const std::int64_t value = options.limit(name, fallback);
    return value > 0 ? value : fallback;
}

// One frame handed to the connection through Answer::more, so that a large
// reply waits for the socket to drain instead of passing the write bound.
Answer streamed(std::string frame) {
    // The frame is shared, so copies of the callable still hand it out only once; later calls
    // return nullopt.
    auto held = std::make_shared<std::optional<std::string>>(std::move(frame));
    Answer answer;
    answer.more = [held]() {
        std::optional<std::string> out;
        out.swap(*held);
        return out;
    };
    return answer;
}

void logFailure(const char* what, std::exception_ptr error) {
    // The completion handler of co_spawn gets a null pointer when the coroutine ends without an
    // exception.
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::cerr << "qel-stand: " << what << ": " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "qel-stand: " << what << " failed" << std::endl;
    }
}

}  // namespace

// The chunk and blob limits are settled once here, while the quota and the read pace are looked up
// in the options at each request.
Blobs::Blobs(Hub& hub, const StandOptions& options, BlobFiles& files, BlobClock& clock, BlobRandom& random)
    : hub_(hub),
      options_(options),
      files_(files),
      clock_(clock),
      random_(random),
      chunk_(enforced(options, "chunk", defaultChunk)),
      limit_(enforced(options, "blob", defaultBlob)) {}

std::vector<std::string> Blobs::migrations() const {
    return {
        // One row per blob, named by the hex of its identifier; `finished`
        // stays empty until "blob_end"; `touched` is the last begin or write.
        "CREATE TABLE blobs_index ("
        " name TEXT PRIMARY KEY, owner TEXT NOT NULL, size INTEGER NOT NULL, written INTEGER NOT NULL,"
        " begun INTEGER NOT NULL, touched INTEGER NOT NULL, finished INTEGER) WITHOUT ROWID;"
        "CREATE INDEX blobs_index_unfinished ON blobs_index(touched) WHERE finished IS NULL;"
        // The sealed bytes each account began on each day (days since 1970, UTC).
        "CREATE TABLE blobs_quota (login TEXT NOT NULL, day INTEGER NOT NULL, bytes INTEGER NOT NULL,"
        " PRIMARY KEY(login, day)) WITHOUT ROWID;",
    };
}

void Blobs::attach(Dispatch& table, Tables tables) {
    tables_ = std::move(tables);
    table.add(*this, {
                         {"blob_begin", &Blobs::begin},
                         {"blob_write", &Blobs::write},
                         {"blob_end", &Blobs::end},
                         {"blob_read", &Blobs::read},
                     });
    if (options_.testMode) {
        table.add(*this, {{"test_blob_fault", &Blobs::testFault}});
        table.allowBeforeSignIn("test_blob_fault");
    }
    // Needs tables_ set. The sweep removes stale rows with their files; the loop after it removes
    // files that have no row, as left by a stop between the two steps of discard or before begin's
    // transaction committed.
    sweep();
    for (const std::string& name : files_.names()) {
        if (!find(name)) files_.remove(name);
    }
}

void Blobs::startSweeping() {
    // Running on the hub's strand keeps a sweep from overlapping other work there. The loop has no
    // end of its own and uses `this`, so the object must outlive it.
    asio::co_spawn(
        hub_.strand(), [this]() { return sweepEvery(*this); },
        [](std::exception_ptr error) { logFailure("blob sweep stopped", error); });
}

asio::awaitable<void> Blobs::sweepEvery(Blobs& blobs) {
    asio::steady_timer timer(blobs.hub_.strand());
    // Goes through a double so that a period with a fraction of a second keeps it.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(blobs.options_.blobSweepEvery));
    for (;;) {
        // Set anew after each sweep, so the period counts from the end of the last one. The first
        // sweep here comes one period after the start; attach has already done one.
        timer.expires_after(period);
        co_await timer.async_wait(asio::use_awaitable);
        // A failed sweep is logged and tried again next period. An error from the timer is outside
        // the try, ends the loop and reaches logFailure.
        try {
            blobs.sweep();
        } catch (const std::exception& e) {
            std::cerr << "qel-stand: blob sweep: " << e.what() << std::endl;
        }
    }
}

// Returns the number of unfinished uploads dropped; quota rows and read windows are not counted.
std::size_t Blobs::sweep() {
    const std::int64_t now = clock_.now();
    // Names are collected first, so that discard does not delete rows from the table while the
    // query is still stepping through it.
    std::vector<std::string> stale;
    auto old = tables_->prepare("SELECT name FROM blobs_index WHERE finished IS NULL AND touched <= ?1");
    // With an age of 3600 and now at 10000, uploads last touched at 6400 or earlier go.
    old.bind(1, now - options_.blobUnfinishedAge);
    while (old.step()) stale.push_back(old.text(0));
    for (const std::string& name : stale) discard(name);
    auto days = tables_->prepare("DELETE FROM blobs_quota WHERE day < ?1");
    // begin looks up only the current day's row, so earlier days are no longer needed.
    days.bind(1, now / kDay);
    days.run();
    for (auto pace = paces_.begin(); pace != paces_.end();) {
        // read would restart such a window anyway, so dropping the entry changes no outcome and
        // keeps the map from growing with every account that ever read. The second test covers a
        // clock that was set back.
        if (now >= pace->second.since + options_.blobReadWindow || now < pace->second.since) {
            pace = paces_.erase(pace);
        } else {
            ++pace;
        }
    }
    return stale.size();
}

void Blobs::discard(const std::string& name) {
    // The row goes first: a stop before the file is removed leaves a file without a row, which the
    // next attach clears. The other order could leave a row whose file is gone.
    auto remove = tables_->prepare("DELETE FROM blobs_index WHERE name = ?1");
    remove.bind(1, name);
    remove.run();
    files_.remove(name);
}

std::optional<Blobs::Row> Blobs::find(const std::string& name) {
    auto found = tables_->prepare("SELECT owner, size, written, finished FROM blobs_index WHERE name = ?1");
    found.bind(1, name);
    if (!found.step()) return std::nullopt;
    return Row{found.text(0), found.integer(1), found.integer(2), !found.isNull(3)};
}

// Only the front fault is in force; the ones behind it wait until spend has used it up. The
// pointer refers into the deque, so it must not be used after spend, which may pop that element.
const Blobs::Fault* Blobs::armed(const std::deque<Fault>& faults) { return faults.empty() ? nullptr : &faults.front(); }

void Blobs::spend(std::deque<Fault>& faults) {
    if (!faults.empty() && --faults.front().left <= 0) faults.pop_front();
}

Answer Blobs::begin(const Call& call) {
    if (!call.from->session()) return refuse(call, "auth");
    const auto size = wireIntegerMember(call.header, "size");
    if (!size || *size < 1) return refuse(call, "invalid_request");
    if (*size > limit_) return refuse(call, "too_large");
    const std::string login = call.from->session()->login;
    const std::int64_t now = clock_.now();
    const std::int64_t day = now / kDay;
    auto quota = tables_->prepare("SELECT bytes FROM blobs_quota WHERE login = ?1 AND day = ?2");
    quota.bind(1, login).bind(2, day);
    const std::int64_t used = quota.step() ? quota.integer(0) : 0;
    // The whole announced size is charged at the start, and discard gives nothing back. With a
    // quota of 1000 and 900 used, a size of 100 passes and 101 is refused.
    if (used + *size > options_.blobQuota) return refuse(call, "full");

    std::string name;
    // A name already in the index is drawn again. Attempts count from 0, so the ninth collision in
    // a row throws; random identifiers would hardly ever get there.
    for (int attempt = 0;; ++attempt) {
        const std::string id = random_.bytes(idBytes);
        if (id.size() != idBytes) throw std::runtime_error("random source gave a short identifier");
        name = hexOf(id);
        if (!find(name)) break;
        if (attempt == 8) throw std::runtime_error("no fresh blob identifier");
    }
    // The row and the quota charge stand or fall together, so no upload exists uncharged and no
    // charge stays for an upload that failed to begin.
    tables_->transaction([&] {
        auto insert = tables_->prepare(
            "INSERT INTO blobs_index(name, owner, size, written, begun, touched) VALUES(?1, ?2, ?3, 0, ?4, ?4)");
        insert.bind(1, name).bind(2, login).bind(3, *size).bind(4, now);
        insert.run();
        auto count = tables_->prepare(
            "INSERT INTO blobs_quota(login, day, bytes) VALUES(?1, ?2, ?3)"
            " ON CONFLICT(login, day) DO UPDATE SET bytes = bytes + ?3");
        count.bind(1, login).bind(2, day).bind(3, *size);
        count.run();
        // Last: when it fails, the row and the count are undone with it.
        files_.create(name);
    });
    return Answer::of(replyFrame(call.id, {{"blob_id", name}}));
}

Answer Blobs::write(const Call& call) {
    if (!call.from->session()) return refuse(call, "auth");
    const auto id = hexMember(call.header, "blob_id", idBytes);
    const auto offset = wireIntegerMember(call.header, "offset");
    if (!id || !offset || !call.body || call.body->empty()) return refuse(call, "invalid_request");
    const auto length = static_cast<std::int64_t>(call.body->size());
    if (length > chunk_) return refuse(call, "too_large");
    const std::string name = hexOf(*id);
    const auto row = find(name);
    // Another account's blob gets the same answer as a missing one, so the reply does not tell
    // that it exists.
    if (!row || row->owner != call.from->session()->login) return refuse(call, "unknown");
    // Contiguous and within the begun size; a finished blob takes nothing more.
    if (row->finished || *offset != row->written || length > row->size - row->written) {
        return refuse(call, "invalid_request");
    }
    std::string_view bytes = *call.body;
    bool cut = false;
    // The mark counts from the start of the blob, not of this request. With a mark of 100 and 60
    // written, a body of 64 keeps its first 40 bytes; with 120 already written it keeps none, and
    // the file and the row stay untouched.
    if (const Fault* fault = armed(writeFaults_); fault && row->written + length > fault->bytes) {
        // The blob passes the fault's mark: what comes before it is kept,
        // and the connection ends without a reply.
        bytes = bytes.substr(0, static_cast<std::size_t>(std::max<std::int64_t>(0, fault->bytes - row->written)));
        spend(writeFaults_);
        cut = true;
    }
    if (!bytes.empty()) {
        // The bytes first: a stop between leaves them beyond what the index
        // counts, and the next write at the counted offset covers them.
        files_.write(name, *offset, bytes);
        auto advance = tables_->prepare("UPDATE blobs_index SET written = ?2, touched = ?3 WHERE name = ?1");
        // Renewing `touched` keeps a slow but active upload out of the sweep's reach.
        advance.bind(1, name).bind(2, *offset + static_cast<std::int64_t>(bytes.size())).bind(3, clock_.now());
        advance.run();
    }
    if (cut) return Answer{std::string(), nullptr, Answer::After::close};
    return Answer::of(replyFrame(call.id));
}

Answer Blobs::end(const Call& call) {
    if (!call.from->session()) return refuse(call, "auth");
    const auto id = hexMember(call.header, "blob_id", idBytes);
    if (!id) return refuse(call, "invalid_request");
    const std::string name = hexOf(*id);
    const auto row = find(name);
    if (!row || row->owner != call.from->session()->login) return refuse(call, "unknown");
    // Repeating "blob_end" succeeds, so a client that lost the first reply can ask again.
    if (row->finished) return Answer::of(replyFrame(call.id));
    if (row->written != row->size) return refuse(call, "invalid_request");
    // Must come before the update: a row marked finished then always refers to bytes already
    // flushed.
    files_.sync(name);
    const std::int64_t now = clock_.now();
    auto finish = tables_->prepare("UPDATE blobs_index SET finished = ?2, touched = ?2 WHERE name = ?1");
    finish.bind(1, name).bind(2, now);
    finish.run();
    return Answer::of(replyFrame(call.id));
}

Answer Blobs::read(const Call& call) {
    if (!call.from->session()) return refuse(call, "auth");
    const auto id = hexMember(call.header, "blob_id", idBytes);
    const auto offset = wireIntegerMember(call.header, "offset");
    const auto size = wireIntegerMember(call.header, "size");
    if (!id || !offset || !size || *size < 1) return refuse(call, "invalid_request");

    // The pace of one account: so many reads in each window of seconds.
    const std::int64_t now = clock_.now();
    // An account's first read creates an entry with count 0, which the next line turns into a
    // window starting now. The window also restarts if the clock went back behind its start, which
    // could otherwise block the account for long.
    Pace& pace = paces_[call.from->session()->login];
    if (pace.count == 0 || now >= pace.since + options_.blobReadWindow || now < pace.since) pace = Pace{now, 0};
    if (pace.count >= options_.blobReads) {
        // With a window of 60 seconds begun at 1000, a refusal at 1045 says to retry after 15.
        const std::int64_t wait = std::max<std::int64_t>(1, pace.since + options_.blobReadWindow - now);
        const json refusal = {{"code", "limit"}, {"i", call.id}, {"ok", false}, {"retry_after", wait}};
        return Answer::of(refusal.dump() + "\n");
    }
    // Counted before the lookup, so asking for unknown blobs uses up the pace too; malformed
    // requests were refused earlier and do not.
    ++pace.count;

    const std::string name = hexOf(*id);
    const auto row = find(name);
    // Unlike write and end, this compares no owner: a signed-in account reads by identifier, and
    // an unfinished blob looks the same as a missing one.
    if (!row || !row->finished) return refuse(call, "unknown");
    if (*offset >= row->size) return refuse(call, "invalid_request");
    // Asking for 500 with a chunk of 200 and 150 bytes left gives 150. A shorter reply is normal,
    // and the client goes on from the next offset.
    const std::int64_t want = std::min({*size, chunk_, row->size - *offset});
    std::string body = files_.read(name, *offset, static_cast<std::size_t>(want));
    if (static_cast<std::int64_t>(body.size()) != want) throw std::runtime_error("blob " + name + " is shorter than its index");

    // Reached only by a read that would have succeeded, so refused reads do not use up a fault.
    if (const Fault* fault = armed(readFaults_)) {
        // Copied because spend may remove the element `fault` points to.
        const Fault taken = *fault;
        spend(readFaults_);
        switch (taken.kind) {
        case Fault::Kind::cutRead: {
            // The header promises the whole body; fewer bytes follow.
            const auto keep = static_cast<std::size_t>(std::min<std::int64_t>(taken.bytes, want - 1));
            std::string frame = replyFrame(call.id, {{"blob", body.size()}});
            // `keep` stays below the full length, so the body is always cut: of 100 bytes, a mark
            // of 40 sends 40 and a mark of 200 sends 99.
            frame.append(body, 0, keep);
            return Answer{std::move(frame), nullptr, Answer::After::close};
        }
        case Fault::Kind::readShort: body.resize(static_cast<std::size_t>(std::min<std::int64_t>(taken.bytes, want))); break;
        case Fault::Kind::readEmpty: body.clear(); break;
        case Fault::Kind::readLong: {
            // One byte more than asked (within the chunk, more than served).
            const std::int64_t longer = std::min(*size, chunk_) + 1;
            body = files_.read(name, *offset, static_cast<std::size_t>(longer));
            // Where the file ends too early to supply the extra bytes, zeros make up the length.
            body.resize(static_cast<std::size_t>(longer), '\0');
            break;
        }
        // testFault puts this kind in the write queue only; the case just completes the switch.
        case Fault::Kind::cutWrite: break;
        }
    }
    return streamed(bodyReplyFrame(call.id, body));
}

Answer Blobs::testFault(const Call& call) {
    const auto name = stringMember(call.header, "fault");
    const auto count = call.header.contains("count") ? wireIntegerMember(call.header, "count") : std::optional<std::int64_t>(1);
    const bool hasBytes = call.header.contains("bytes");
    // A malformed number becomes -1, which the check below refuses, while an absent one counts as
    // 0 and is judged by the kind of fault.
    const std::int64_t bytes = hasBytes ? wireIntegerMember(call.header, "bytes").value_or(-1) : 0;
    if (!name || !count || *count < 1 || *count > maxFaultCount || bytes < 0) return refuse(call, "invalid_request");
    if (*name == "none") {
        writeFaults_.clear();
        readFaults_.clear();
        return Answer::of(replyFrame(call.id));
    }
    static const std::map<std::string, Fault::Kind, std::less<>> kinds = {
        {"cut_write", Fault::Kind::cutWrite},   {"cut_read", Fault::Kind::cutRead},
        {"read_short", Fault::Kind::readShort}, {"read_empty", Fault::Kind::readEmpty},
        {"read_long", Fault::Kind::readLong},
    };
    const auto kind = kinds.find(*name);
    if (kind == kinds.end()) return refuse(call, "unknown_fault");
    const bool needsBytes = kind->second == Fault::Kind::cutWrite || kind->second == Fault::Kind::cutRead ||
                            kind->second == Fault::Kind::readShort;
    if (needsBytes && !hasBytes) return refuse(call, "invalid_request");
    // Zero bytes would be the same as "read_empty", so it is not accepted under this name.
    if (kind->second == Fault::Kind::readShort && bytes < 1) return refuse(call, "invalid_request");
    // Faults queue behind those already armed: after a "read_short" with count 2, a "read_empty"
    // takes effect from the third served read.
    const Fault fault{kind->second, bytes, *count};
    (kind->second == Fault::Kind::cutWrite ? writeFaults_ : readFaults_).push_back(fault);
    return Answer::of(replyFrame(call.id));
}

}  // namespace qel::stand
