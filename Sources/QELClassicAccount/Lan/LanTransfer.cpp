// The one file transfer of a LAN session: offer, answer, chunk stream,
// digest check, publishing and the acknowledgement.
#include "QELClassicAccount/Lan/LanLink.h"

#include "CQELCrypto/qel_crypto.h"
#include "CQELCrypto/qel_sha256.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELClassicAccount/Lan/LanFrames.h"
#include "QELWire/Binary.h"

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace qel {

namespace {

using Code = LanLinkError::Code;
using Stage = LanTransferView::Stage;

// Serialises a JSON message into the bytes that frame() takes. dump() throws on a string that is
// not valid UTF-8, so the callers that build the message inside their try block treat that like a
// failed write.
Bytes written(const nlohmann::json& value) {
    const std::string text = value.dump();
    return Bytes(text.begin(), text.end());
}



// The file offered for sending, opened once: what is sent is what this
// descriptor reads, whatever the path names later.
struct OpenedSource {
    std::shared_ptr<LanFileDescriptor> descriptor;
    std::int64_t size = 0;
};

OpenedSource openSource(const std::filesystem::path& path) {
    // Non-blocking so that a named pipe cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw LanLinkError(Code::fileKind);
    // The shared holder takes the descriptor before the checks below, so a refusal by throwing
    // also closes it.
    auto descriptor = std::make_shared<LanFileDescriptor>(fd);
    struct stat info {};
    // The checks ask the open descriptor, not the path, so they describe the very file that will
    // be read. Directories, pipes and devices are refused; an empty file passes.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        info.st_size > LanFileName::maxSize) {
        throw LanLinkError(Code::fileKind);
    }
    // Non-blocking mode served only the open. It is cleared once the file is known to be regular,
    // with the other status flags kept.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw LanLinkError(Code::fileKind);
    return {descriptor, static_cast<std::int64_t>(info.st_size)};
}

// Returns the next bytes from the descriptor's current position, possibly fewer than a full chunk.
// An empty result means end of file, which pump() tells apart from a read error because errors are
// thrown. A read interrupted by a signal is tried again.
Bytes readChunk(LanFileDescriptor& source) {
    Bytes buffer(LanFileName::chunk);
    while (true) {
        const ssize_t n = ::read(source.fd(), buffer.data(), buffer.size());
        if (n >= 0) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (errno != EINTR) throw LanFileFault();
    }
}

}  // namespace

struct LanDigest::Run {
    qel_crypto_sha256_run* run = nullptr;
};

// The context is needed only to start the run and is destroyed at once; the run goes on being used
// without it. When the constructor throws, the destructor does not run, so run_ has to be deleted
// by hand first.
LanDigest::LanDigest() : run_(new Run) {
    qel_crypto_ctx* context = qel_crypto_create();
    run_->run = context ? qel_crypto_sha256_init(context) : nullptr;
    if (context) qel_crypto_destroy(context);
    if (!run_->run) {
        delete run_;
        throw LanFileFault();
    }
}

LanDigest::~LanDigest() {
    qel_crypto_sha256_free(run_->run);
    delete run_;
}

void LanDigest::add(ByteView bytes) {
    if (qel_crypto_sha256_update(run_->run, bytes.data(), bytes.size()) != 1) throw LanFileFault();
}

// Closes the run and gives the 32 digest bytes as hex text, the form carried in the "sha256"
// fields. The run is finalised here, so call this after the last add().
std::string LanDigest::finish() {
    std::uint8_t out[32];
    if (qel_crypto_sha256_final(run_->run, out) != 1) throw LanFileFault();
    return LanIdentity::hex(ByteView(out, sizeof out));
}

// Runs blocking file work on files_ while the calling coroutine is suspended, then hands back its
// result or rethrows its exception. Other work on the strand can run in the meantime, so callers
// must check the transfer again after awaiting this.
template <class Work>
auto LanLink::offStrand(Work work) -> asio::awaitable<decltype(work())> {
    using Result = decltype(work());
    auto job = asio::co_spawn(
        files_, [work = std::move(work)]() mutable -> asio::awaitable<Result> { co_return work(); },
        asio::use_awaitable);
    co_return co_await std::move(job);
}

// Tells whether the transfer a coroutine started with is still the active one. Both parts matter:
// the id catches a transfer that ended or was replaced, the generation catches a link that has
// moved on. Check it after an await and before touching active_.
bool LanLink::current(const std::string& id, std::uint64_t generation) const {
    return generation == generation_ && active_ && active_->id == id;
}

// Remembers an ended id so that fileFrame() can drop its late frames and fileOffer() can refuse
// its reuse. The list is bounded and forgets the oldest first; a frame for a forgotten id counts
// as a protocol error again.
void LanLink::retire(const std::string& id) {
    retired_.push_back(id);
    while (retired_.size() > retiredLimit) retired_.pop_front();
}

bool LanLink::retired(const std::string& id) const {
    return std::find(retired_.begin(), retired_.end(), id) != retired_.end();
}

void LanLink::publishTransfer() {
    if (!active_) {
        emit(LanEvent::transferred(std::nullopt));
        return;
    }
    const Transfer& t = *active_;
    emit(LanEvent::transferred(LanTransferView{t.id, t.name, t.size, t.outgoing, t.stage, t.count}));
}

// Limits how often views are told about moved bytes: a report goes out when progressPeriod has
// passed since the last one, or when the count reaches the size. The final state is therefore
// reported even if the last chunk follows closely on the one before.
void LanLink::progress() {
    if (!active_) return;
    const std::uint64_t now = clock_->now();
    if (now - active_->progressAt >= progressPeriod || active_->count == active_->size) {
        active_->progressAt = now;
        publishTransfer();
    }
}

// Adds the history entry of a new offer, in either direction, with no stored name yet. An id
// already present in this peer's records is a protocol error and leaves them without a new entry.
void LanLink::record(const std::string& id, bool outgoing, const std::string& name, std::int64_t size,
                     const std::string& peerID) {
    const std::int64_t at = wall_();
    try {
        store_->update(peerID, [&](std::vector<LanRecord>& records) {
            for (const auto& one : records) {
                if (one.id == id) throw LanLinkError(Code::protocolError);
            }
            LanRecord entry;
            entry.id = id;
            entry.outgoing = outgoing;
            entry.text = LanFileName::text(name, size);
            entry.at = at;
            entry.status = LanRecord::Status::offered;
            entry.file = LanFileInfo{name, size, std::nullopt};
            records.push_back(std::move(entry));
        });
    } catch (const LanLinkError&) {
        // The duplicate-id error keeps its own code; other failures are reported as a store error.
        throw;
    } catch (...) {
        throw LanLinkError(Code::store);
    }
}

// The common end of a transfer, whatever the outcome: it frees the slot, retires the id, drops the
// files and tells the listeners. Calling it with no active transfer does nothing. Pass write as
// false when the record already holds its final status, as fileEnd() does.
void LanLink::endTransfer(LanRecord::Status status, bool write) {
    if (!active_) return;
    // The transfer is moved out and the slot emptied before anything else, so code that looks at
    // active_ from here on sees no transfer. References into the old *active_ must not be used
    // after this call.
    Transfer t = std::move(*active_);
    active_.reset();
    retire(t.id);
    // A chunk write may still hold the descriptor off the strand; it closes
    // with the last holder.
    t.sink.reset();
    t.source.reset();
    // Set only while an unpublished partial file exists. fileEnd() clears it after publishing, so
    // a received file is not removed here.
    if (t.partial) {
        std::error_code ignored;
        std::filesystem::remove(*t.partial, ignored);
    }
    if (write) {
        try {
            store_->update(t.peer, [&](std::vector<LanRecord>& records) {
                for (auto& one : records) {
                    if (one.id == t.id && one.outgoing == t.outgoing) {
                        one.status = status;
                        return;
                    }
                }
            });
        } catch (...) {
            // The status is lost with the store; the transfer is over anyway.
        }
    }
    emit(LanEvent::of(LanEvent::Kind::changed));
    emit(LanEvent::transferred(std::nullopt));
}

// Opens the file, records the offer, makes it the active transfer and sends file_offer. The
// returned id names the transfer in later calls; the bytes start to flow when file_accept reaches
// fileFrame().
asio::awaitable<std::string> LanLink::offerFile(std::filesystem::path path) {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self, path = std::move(path)]() -> asio::awaitable<std::string> {
        auto ready = [&] {
            self->checkSending();
            if (!self->io_ || !self->peerID_) throw LanLinkError(Code::notSecure);
            if (self->active_) throw LanLinkError(Code::transferActive);
        };
        // Checked once before the file is opened and again after it, because the open is awaited
        // off the strand and another offer may have taken the slot by then.
        ready();
        const std::string name = path.filename().string();
        if (!LanFileName::valid(name)) throw LanLinkError(Code::fileName);
        const std::uint64_t generation = self->generation_;
        std::optional<OpenedSource> source;
        std::optional<Code> failure;
        try {
            auto opening = self->offStrand([path] { return openSource(path); });
            source.emplace(co_await std::move(opening));
        } catch (const LanLinkError& e) {
            failure = e.code();
        } catch (...) {
            failure = Code::fileKind;
        }
        if (failure) throw LanLinkError(*failure);
        // A changed generation means the session checked above is gone, even if a new one is
        // already up. The offer must not slip into that one.
        if (generation != self->generation_) throw LanLinkError(Code::notSecure);
        ready();
        const std::string id = LanText::freshID();
        const std::string peer = *self->peerID_;
        // Recorded before the transfer becomes active: if the store refuses, the error leaves no
        // half-started transfer behind.
        self->record(id, true, name, source->size, peer);
        Transfer transfer;
        transfer.id = id;
        transfer.name = name;
        transfer.size = source->size;
        transfer.outgoing = true;
        transfer.peer = peer;
        transfer.digest = std::make_shared<LanDigest>();
        transfer.source = source->descriptor;
        // The slot is filled before the frame is written. The peer's answer may arrive while that
        // write is still awaited, and fileFrame() would treat an answer without an active transfer
        // as a protocol error.
        self->active_ = std::move(transfer);
        self->emit(LanEvent::of(LanEvent::Kind::changed));
        self->publishTransfer();
        bool failed = false;
        try {
            auto writing = self->frame(
                self->io_, written({{"type", "file_offer"}, {"id", id}, {"name", name}, {"size", source->size}}));
            co_await std::move(writing);
        } catch (...) {
            failed = true;
        }
        if (failed) {
            self->finish(generation, Code::closed);
            throw LanLinkError(Code::closed);
        }
        co_return id;
    });
    co_return co_await std::move(op);
}

// Takes an incoming offer: checks the space, creates the partial file, moves to the receiving
// stage and sends file_accept. A failure to find the folder or create the file throws and leaves
// the offer open, so accepting can be tried again.
asio::awaitable<void> LanLink::acceptFile(std::string id) {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self, id = std::move(id)]() -> asio::awaitable<void> {
        auto offered = [&] {
            self->checkSending();
            const auto& t = self->active_;
            if (!self->io_ || !t || t->id != id || t->outgoing || t->stage != Stage::offered) {
                throw LanLinkError(Code::transferGone);
            }
        };
        offered();
        const std::uint64_t generation = self->generation_;
        std::filesystem::path folder;
        try {
            folder = self->store_->receivedFolder();
        } catch (...) {
            throw LanLinkError(Code::fileSave);
        }
        const std::optional<std::int64_t> free = self->freeSpace_(folder);
        // Keeps spaceReserve free on top of the file itself. With 1000 bytes free, a reserve of
        // 200 and a file of 900, 800 is less than 900 and the offer is rejected. If the free space
        // is unknown, the check is skipped.
        if (free && *free - spaceReserve < self->active_->size) {
            // The transfer ends before the reject frame is awaited, so frames that arrive for it
            // meanwhile are dropped as late ones.
            self->endTransfer(LanRecord::Status::rejected, true);
            bool failed = false;
            try {
                auto writing =
                    self->frame(self->io_, written({{"type", "file_reject"}, {"id", id}, {"reason", "rejected"}}));
                co_await std::move(writing);
            } catch (...) {
                failed = true;
            }
            if (failed) self->finish(generation, Code::closed);
            throw LanLinkError(Code::space);
        }
        using Partial = std::pair<std::filesystem::path, std::shared_ptr<LanFileDescriptor>>;
        std::optional<Partial> partial;
        try {
            auto making = self->offStrand([folder]() -> Partial {
                auto made = LanFilePlace::partial(folder);
                return {made.first, std::make_shared<LanFileDescriptor>(std::move(made.second))};
            });
            partial.emplace(co_await std::move(making));
        } catch (...) {
            throw LanLinkError(Code::fileSave);
        }
        // While the file was being created the offer may have been rejected or cancelled, or a
        // second accept may have got ahead. active_ does not know this partial file yet, so it has
        // to be removed here rather than by endTransfer().
        if (generation != self->generation_ || !self->active_ || self->active_->id != id ||
            self->active_->stage != Stage::offered) {
            partial->second.reset();
            std::error_code ignored;
            std::filesystem::remove(partial->first, ignored);
            throw LanLinkError(Code::transferGone);
        }
        // From here the partial file belongs to the transfer, and endTransfer() removes it if the
        // transfer fails.
        self->active_->partial = partial->first;
        self->active_->sink = partial->second;
        // Set before file_accept is written: the first chunk can arrive while that write is
        // awaited, and fileChunk() refuses chunks in another stage.
        self->active_->stage = Stage::receiving;
        self->publishTransfer();
        bool failed = false;
        try {
            auto writing = self->frame(self->io_, written({{"type", "file_accept"}, {"id", id}}));
            co_await std::move(writing);
        } catch (...) {
            failed = true;
        }
        if (failed) {
            self->finish(generation, Code::closed);
            throw LanLinkError(Code::closed);
        }
    });
    co_await std::move(op);
}

// Declines an incoming offer that has not been accepted yet; after acceptance, cancelFile() is the
// way to stop. The record is closed first, so the rejection stands locally even when the frame
// cannot be written and the call throws.
asio::awaitable<void> LanLink::rejectFile(std::string id) {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self, id = std::move(id)]() -> asio::awaitable<void> {
        self->checkSending();
        const auto& t = self->active_;
        if (!self->io_ || !t || t->id != id || t->outgoing || t->stage != Stage::offered) {
            throw LanLinkError(Code::transferGone);
        }
        const std::uint64_t generation = self->generation_;
        self->endTransfer(LanRecord::Status::rejected, true);
        bool failed = false;
        try {
            auto writing = self->frame(self->io_, written({{"type", "file_reject"}, {"id", id}, {"reason", "rejected"}}));
            co_await std::move(writing);
        } catch (...) {
            failed = true;
        }
        if (failed) {
            self->finish(generation, Code::closed);
            throw LanLinkError(Code::closed);
        }
    });
    co_await std::move(op);
}

// Ends the active transfer in either direction and at whatever stage. Without a connection it ends
// locally and nothing is sent. A failed write finishes the link but is not thrown, since the
// cancellation itself has already taken effect.
asio::awaitable<void> LanLink::cancelFile(std::string id) {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self, id = std::move(id)]() -> asio::awaitable<void> {
        if (!self->active_ || self->active_->id != id) throw LanLinkError(Code::transferGone);
        const std::uint64_t generation = self->generation_;
        self->endTransfer(LanRecord::Status::cancelled, true);
        if (!self->io_) co_return;
        bool failed = false;
        try {
            auto writing = self->frame(self->io_, written({{"type", "file_cancel"}, {"id", id}}));
            co_await std::move(writing);
        } catch (...) {
            failed = true;
        }
        if (failed) self->finish(generation, Code::closed);
    });
    co_await std::move(op);
}

asio::awaitable<void> LanLink::fileOffer(const StrictJSONObject& fields, std::shared_ptr<LanWire> io,
                                         std::string peerID) {
    const LanFrames::Offer offer = LanFrames::offer(fields);
    const std::string& id = offer.id;
    const std::string* name = &offer.name;
    const std::optional<std::int64_t> size = offer.size;
    // One transfer at a time: a second offer is answered with "busy" and a notice. It is neither
    // recorded nor allowed to disturb the active one.
    if (active_) {
        auto refusing = frame(io, written({{"type", "file_reject"}, {"id", id}, {"reason", "busy"}}));
        co_await std::move(refusing);
        emit(LanEvent::notice(std::string(LanFileCopy::busyIncoming)));
        co_return;
    }
    // An id that belonged to an ended transfer cannot be offered again, since its frames would be
    // dropped as late ones.
    if (retired(id)) throw LanLinkError(Code::protocolError);
    record(id, false, *name, *size, peerID);
    Transfer transfer;
    transfer.id = id;
    transfer.name = *name;
    transfer.size = *size;
    transfer.outgoing = false;
    transfer.peer = peerID;
    transfer.digest = std::make_shared<LanDigest>();
    active_ = std::move(transfer);
    emit(LanEvent::of(LanEvent::Kind::changed));
    publishTransfer();
}

// Routes a frame to the active transfer after matching its id, and checks that direction and stage
// allow that type. A frame out of turn throws a protocol error.
asio::awaitable<void> LanLink::fileFrame(const std::string& type, const StrictJSONObject& fields,
                                         std::shared_ptr<LanWire> io, std::uint64_t generation) {
    const std::string id = LanFrames::id(fields);
    // Late frames of an ended transfer are dropped.
    if (retired(id)) co_return;
    if (!active_ || active_->id != id) throw LanLinkError(Code::protocolError);
    Transfer& t = *active_;
    if (type == "file_accept") {
        if (!t.outgoing || t.stage != Stage::offered) throw LanLinkError(Code::protocolError);
        // The stage changes before the pump is spawned because pump() sends nothing outside the
        // sending stage.
        t.stage = Stage::sending;
        publishTransfer();
        std::weak_ptr<LanLink> weak = weak_from_this();
        // The pump runs as a task of its own, so handling this frame does not wait for the whole
        // file. It captures a weak pointer, so a pump that has not started yet does not keep the
        // link alive.
        pump_ = BackgroundTask::spawn(strand_, [weak, id, generation]() -> asio::awaitable<void> {
            auto self = weak.lock();
            if (!self) co_return;
            auto pumping = self->pump(id, generation);
            co_await std::move(pumping);
        });
    } else if (type == "file_reject") {
        if (!t.outgoing || t.stage != Stage::offered) throw LanLinkError(Code::protocolError);
        const std::string* reason = LanFrames::text(fields, "reason");
        endTransfer(reason && *reason == "busy" ? LanRecord::Status::busy : LanRecord::Status::rejected, true);
    } else if (type == "file_cancel") {
        endTransfer(LanRecord::Status::cancelled, true);
    } else if (type == "file_chunk") {
        auto taking = fileChunk(fields, io, generation);
        co_await std::move(taking);
    } else if (type == "file_end") {
        auto ending = fileEnd(fields, io, generation);
        co_await std::move(ending);
    } else if (type == "file_ack") {
        const std::string* sha = LanFrames::text(fields, "sha256");
        // The acknowledgement must repeat the digest that pump() computed over the bytes it sent.
        // Only then is the file recorded as delivered.
        if (!t.outgoing || t.stage != Stage::awaitingAck || !sha || !t.sha || *t.sha != *sha) {
            throw LanLinkError(Code::protocolError);
        }
        endTransfer(LanRecord::Status::delivered, true);
    } else {
        throw LanLinkError(Code::protocolError);
    }
}

// Tells the user and the peer that the received file could not be saved. The transfer is over
// before the frame is written; a failed write is left to the caller as an exception.
asio::awaitable<void> LanLink::cancelAfterSaveFailure(std::string id, std::shared_ptr<LanWire> io) {
    endTransfer(LanRecord::Status::failed, true);
    emit(LanEvent::notice(std::string(LanFileCopy::saveFailed)));
    auto cancelling = frame(io, written({{"type", "file_cancel"}, {"id", id}}));
    co_await std::move(cancelling);
}

asio::awaitable<void> LanLink::fileChunk(const StrictJSONObject& fields, std::shared_ptr<LanWire> io,
                                         std::uint64_t generation) {
    Transfer& t = *active_;
    if (t.outgoing || t.stage != Stage::receiving || !t.sink) throw LanLinkError(Code::protocolError);
    Bytes chunk = LanFrames::chunk(fields);
    // Refuses excess bytes before they reach the disk. With a size of 100000 and a count of 65536,
    // a chunk of 34464 fits exactly and one of 34465 is a protocol error.
    if (t.count + static_cast<std::int64_t>(chunk.size()) > t.size) throw LanLinkError(Code::protocolError);
    const std::string id = t.id;
    const auto length = static_cast<std::int64_t>(chunk.size());
    bool saved = true;
    try {
        // The job holds its own shares of the descriptor and the digest, so both stay valid if the
        // transfer ends during the write. Bytes are hashed after they have been written.
        auto writing = offStrand([sink = t.sink, digest = t.digest, chunk = std::move(chunk)] {
            sink->write(chunk);
            digest->add(chunk);
        });
        co_await std::move(writing);
    } catch (...) {
        saved = false;
    }
    // The user may have ended the transfer while the bytes were written.
    if (!current(id, generation)) co_return;
    if (!saved) {
        auto cancelling = cancelAfterSaveFailure(id, io);
        co_await std::move(cancelling);
        co_return;
    }
    // Counted only once the bytes are saved. This goes through active_ anew, since the reference
    // taken before the await may no longer be valid.
    active_->count += length;
    progress();
}

// Completes a received file in a fixed order: compare digest and length, flush and publish, store
// the record, end the transfer, acknowledge. The peer thus hears of success only after the file
// and its record are in place. An empty file arrives here without a chunk and passes with both
// counts at zero.
asio::awaitable<void> LanLink::fileEnd(const StrictJSONObject& fields, std::shared_ptr<LanWire> io,
                                       std::uint64_t generation) {
    Transfer& t = *active_;
    if (t.outgoing || t.stage != Stage::receiving || !t.partial || !t.sink) throw LanLinkError(Code::protocolError);
    const std::string digest = t.digest->finish();
    const std::string* sha = LanFrames::text(fields, "sha256");
    if (!sha || *sha != digest || t.count != t.size) {
        endTransfer(LanRecord::Status::failed, true);
        throw LanLinkError(Code::protocolError);
    }
    // Copies for the time after the await, when t may refer to a transfer that has ended.
    const std::string id = t.id;
    const std::filesystem::path partial = *t.partial;
    // Taking the sink out makes fileChunk() and fileEnd() refuse further frames while publishing
    // is under way.
    std::shared_ptr<LanFileDescriptor> sink = std::exchange(t.sink, nullptr);
    std::optional<std::string> published;
    try {
        auto publishing = offStrand([sink, partial, name = t.name]() -> std::string {
            // The contents are flushed before the file gets its final name, so a failed flush
            // leaves nothing published.
            if (sink->fd() < 0 || ::fsync(sink->fd()) != 0) throw LanFileFault();
            sink->close();
            return LanFilePlace::publish(partial, name, partial.parent_path());
        });
        published.emplace(co_await std::move(publishing));
    } catch (...) {
        published.reset();
    }
    if (!current(id, generation)) {
        // Ended meanwhile: a file published for an ended transfer goes too.
        std::error_code ignored;
        if (published) std::filesystem::remove(partial.parent_path() / *published, ignored);
        co_return;
    }
    if (!published) {
        auto cancelling = cancelAfterSaveFailure(id, io);
        co_await std::move(cancelling);
        co_return;
    }
    // The partial file has become the published one; with this cleared, endTransfer() has nothing
    // to remove.
    active_->partial.reset();
    try {
        store_->update(active_->peer, [&](std::vector<LanRecord>& records) {
            for (auto& one : records) {
                if (one.id == id && !one.outgoing) {
                    one.status = LanRecord::Status::received;
                    if (one.file) one.file->stored = *published;
                    return;
                }
            }
        });
    } catch (...) {
        throw LanLinkError(Code::store);
    }
    endTransfer(LanRecord::Status::received, false);
    // The transfer is already gone from active_ while its acknowledgement is being written; this
    // counter shows that one is still under way. The exception is held back so that the counter
    // goes down on failure as well.
    ++acking_;
    std::exception_ptr failure;
    try {
        auto acknowledging = frame(io, written({{"type", "file_ack"}, {"id", id}, {"sha256", digest}}));
        co_await std::move(acknowledging);
    } catch (...) {
        failure = std::current_exception();
    }
    --acking_;
    if (failure) std::rethrow_exception(failure);
}

// Ends an outgoing transfer whose file could not be read or no longer matches the offered size.
// The pump has no caller waiting for an error, so a failed write goes to finish() instead of being
// thrown.
asio::awaitable<void> LanLink::failSending(std::string id, std::uint64_t generation) {
    if (!current(id, generation) || !io_) co_return;
    endTransfer(LanRecord::Status::failed, true);
    emit(LanEvent::notice(std::string(LanFileCopy::readFailed)));
    bool failed = false;
    try {
        auto cancelling = frame(io_, written({{"type", "file_cancel"}, {"id", id}}));
        co_await std::move(cancelling);
    } catch (...) {
        failed = true;
    }
    if (failed) finish(generation, Code::closed);
}

// Sends the file chunk by chunk, then file_end with the digest, and leaves the transfer awaiting
// its acknowledgement. Its shares of the source and the digest outlive the transfer, so a read
// under way when the transfer ends stays valid.
asio::awaitable<void> LanLink::pump(std::string id, std::uint64_t generation) {
    if (!current(id, generation) || !active_->source) co_return;
    std::shared_ptr<LanFileDescriptor> source = active_->source;
    std::shared_ptr<LanDigest> digest = active_->digest;
    auto sending = [&] { return current(id, generation) && active_->stage == Stage::sending && io_; };
    while (sending()) {
        std::optional<Bytes> chunk;
        try {
            auto reading = offStrand([source] { return readChunk(*source); });
            chunk.emplace(co_await std::move(reading));
        } catch (...) {
            chunk.reset();
        }
        if (!sending()) co_return;
        // No chunk at all means the read failed; an empty chunk, handled below, means end of file.
        if (!chunk) {
            auto failing = failSending(id, generation);
            co_await std::move(failing);
            co_return;
        }
        Transfer& t = *active_;
        if (chunk->empty()) {
            // The file ended before the offered size was reached, so it shrank after the offer.
            if (t.count != t.size) {
                auto failing = failSending(id, generation);
                co_await std::move(failing);
                co_return;
            }
            t.sha = digest->finish();
            // Digest and stage are set before file_end is written, because the acknowledgement may
            // arrive while that write is awaited and is checked against both.
            t.stage = Stage::awaitingAck;
            publishTransfer();
            bool failed = false;
            try {
                auto ending = frame(io_, written({{"type", "file_end"}, {"id", id}, {"sha256", *t.sha}}));
                co_await std::move(ending);
            } catch (...) {
                failed = true;
            }
            if (failed) finish(generation, Code::closed);
            co_return;
        }
        // The file grew after the offer. With 10 bytes offered and 12 read, nothing of this chunk
        // is sent, since the receiver would refuse it.
        if (t.count + static_cast<std::int64_t>(chunk->size()) > t.size) {
            auto failing = failSending(id, generation);
            co_await std::move(failing);
            co_return;
        }
        bool failed = false;
        try {
            auto writing = frame(io_, written({{"type", "file_chunk"}, {"id", id}, {"data", Base64::encode(*chunk)}}));
            co_await std::move(writing);
        } catch (...) {
            failed = true;
        }
        if (failed) {
            finish(generation, Code::closed);
            co_return;
        }
        if (!current(id, generation)) co_return;
        // Hashed after the write, in sending order, so the digest covers exactly the bytes that
        // went out.
        digest->add(*chunk);
        active_->count += static_cast<std::int64_t>(chunk->size());
        progress();
        try {
            auto pausing = clock_->sleep(clock_->now() + chunkPause);
            co_await std::move(pausing);
        } catch (...) {
            // Cut short: the checks at the top decide.
        }
        // The sleep's exception is swallowed above, so a cancelled pump has to ask for its state
        // here; otherwise it would go on as long as the transfer is in the sending stage.
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) co_return;
    }
}

}  // namespace qel
