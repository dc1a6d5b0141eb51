/*
 * Runs one peer-to-peer session over TLS: dialling or accepting, proof of identity, trust from
 * both sides, then messages and periodic renewal of the connection. Public calls run on the
 * strand, and phase_ decides what is allowed. Each session or reconnect gets a new generation_,
 * and suspended work compares the number it started with before it changes session state. A reader
 * task feeds handle, a ticker starts and times renewals, and sessions end through finish. The
 * dialler drives a renewal: prepare, ready, commit, then a second pass through open and prove.
 */
#include "QELClassicAccount/Lan/LanLink.h"

#include "QELAccountHello/StrictJSON.h"
#include "QELClassicAccount/Calls/Wire/VoiceDeadline.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELClassicAccount/Lan/LanFrames.h"
#include "QELClassicAccount/Lan/LanTCP.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

namespace qel {

namespace {

using Code = LanLinkError::Code;

Bytes written(const nlohmann::json& value) {
    const std::string text = value.dump();
    return Bytes(text.begin(), text.end());
}

// The bound 1.8e19 lies just under 2^64, so the cast stays defined: 1.5 seconds gives 1500000000.
// A negative, infinite, NaN or larger value stops the process, which happens while the link is
// being constructed.
std::uint64_t nanoseconds(double seconds) {
    const double value = seconds * 1e9;
    if (!std::isfinite(value) || value < 0 || value >= 1.8e19) std::abort();
    return static_cast<std::uint64_t>(value);
}


}  // namespace

// The link must be owned by a shared_ptr, because its methods call shared_from_this and
// weak_from_this.
std::shared_ptr<LanLink> LanLink::make(asio::any_io_executor executor, Parts parts) {
    return std::make_shared<LanLink>(std::move(executor), std::move(parts));
}

// The strand serialises the public calls and the background tasks, so the fields need no lock. An
// await still lets other work on the strand in, so state read before one has to be checked again
// after it.
LanLink::LanLink(asio::any_io_executor executor, Parts parts)
    : executor_(executor),
      strand_(asio::make_strand(executor)),
      store_(std::move(parts.store)),
      identity_(std::move(parts.identity)),
      clock_(std::move(parts.clock)),
      wall_(std::move(parts.wall)),
      dial_(std::move(parts.dial)),
      events_(std::move(parts.events)),
      verifyLimit_(nanoseconds(parts.verification)),
      interval_(nanoseconds(parts.renewal)),
      files_(parts.files ? parts.files : executor),
      freeSpace_(parts.freeSpace ? std::move(parts.freeSpace) : LanLink::FreeSpace(&LanFilePlace::freeSpace)) {}

// Handshaking and verifying also occur in a first connection, so there renewal_ tells the two
// cases apart.
bool LanLink::renewalRunning() const {
    switch (phase_) {
    case Phase::renewing:
    case Phase::ready:
    case Phase::committed:
    case Phase::awaitingPeer: return true;
    case Phase::handshaking:
    case Phase::verifying: return renewal_;
    default: return false;
    }
}

void LanLink::checkSending() const {
    // Tested first because the renewal phases are not secure either; the caller then learns that
    // the stop is temporary instead of getting notSecure.
    if (renewalRunning()) throw LanLinkError(Code::renewing);
    if (phase_ != Phase::secure) throw LanLinkError(Code::notSecure);
}

// The callback runs inline on the caller's stack, so phase_ and the fields that go with it are set
// before an event goes out.
void LanLink::emit(const LanEvent& event) {
    if (events_) events_(event);
}

asio::awaitable<LanLink::State> LanLink::state() {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self]() -> asio::awaitable<State> {
        State state{self->phase_, self->peerID_, self->peerFingerprint_,
                    self->acceptor_ && self->phase_ != Phase::idle && self->phase_ != Phase::closed, std::nullopt,
                    std::nullopt};
        // The field keeps its old value after a renewal, so the ID is reported only in these two
        // phases, before the commit.
        if (self->phase_ == Phase::renewing || self->phase_ == Phase::ready) state.renewalID = self->renewalID_;
        if (self->active_) {
            const Transfer& t = *self->active_;
            state.transfer = LanTransferView{t.id, t.name, t.size, t.outgoing, t.stage, t.count};
        }
        co_return state;
    });
    co_return co_await std::move(op);
}

// Connection failures are reported as an ended event, not as an exception. A normal return does
// not mean that the link is secure: a new peer still waits for confirm, and a pinned one for the
// peer's trust frame.
asio::awaitable<void> LanLink::connect(std::string host, std::uint16_t port) {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self, host = std::move(host), port]() -> asio::awaitable<void> {
        // A link that already has a session ignores the call and emits nothing.
        if (self->phase_ != Phase::idle && self->phase_ != Phase::closed) co_return;
        if (!LanTCPStream::validHost(host) || port == 0) {
            self->emit(LanEvent::ended(Code::address));
            co_return;
        }
        self->host_ = host;
        self->port_ = port;
        // The new number disowns tasks left from the last session. seen_ is emptied here and for a
        // new session in accept, but not by a renewal, so a renewal ID cannot be repeated within a
        // session.
        const std::uint64_t generation = ++self->generation_;
        self->acceptor_ = false;
        self->renewal_ = false;
        self->seen_.clear();
        self->peerID_.reset();
        self->peerFingerprint_.reset();
        self->phase_ = Phase::handshaking;
        self->emit(LanEvent::of(LanEvent::Kind::connecting));
        std::optional<Code> failure;
        try {
            auto opening = self->open(generation);
            co_await std::move(opening);
        } catch (const LanLinkError& e) {
            failure = e.code();
        } catch (...) {
            failure = Code::tls;
        }
        if (failure) self->finish(generation, failure);
    });
    co_await std::move(op);
}

asio::awaitable<void> LanLink::open(std::uint64_t generation) {
    std::shared_ptr<ChannelTransport> transport;
    try {
        auto dialling = dial_(host_, port_);
        transport = co_await std::move(dialling);
    } catch (const LanLinkError&) {
        throw;
    } catch (...) {
        throw LanLinkError(Code::unreachable);
    }
    if (!transport) throw LanLinkError(Code::unreachable);
    // The session may have ended during the dial. finish could not close this transport, since
    // transport_ is set only in prove, so it is closed here.
    if (generation != generation_) {
        transport->close();
        throw LanLinkError(Code::closed);
    }
    auto proving = prove(generation, transport, false);
    co_await std::move(proving);
}

asio::awaitable<void> LanLink::accept(std::shared_ptr<ChannelTransport> transport) {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self, transport]() -> asio::awaitable<void> {
        // A dialler returning after a renewal keeps this generation, which renewalCommit has
        // already raised, along with peerID_, peerFingerprint_ and renewal_. prove compares the
        // newcomer with them.
        std::uint64_t generation = self->generation_;
        if (self->phase_ == Phase::idle || self->phase_ == Phase::closed) {
            generation = ++self->generation_;
            self->acceptor_ = true;
            self->renewal_ = false;
            self->seen_.clear();
            self->host_.clear();
            self->port_ = 0;
            self->peerID_.reset();
            self->peerFingerprint_.reset();
            self->phase_ = Phase::handshaking;
            self->emit(LanEvent::of(LanEvent::Kind::incoming));
        } else if (self->acceptor_ && self->phase_ == Phase::awaitingPeer) {
            // The dialler coming back after a renewal commit.
            self->phase_ = Phase::handshaking;
        } else {
            // The running session is left untouched. The refused dialler sees its handshake cut
            // off, which prove reports on that side as busy.
            transport->close();
            self->emit(LanEvent::notice(std::string(LanAcceptCopy::busy)));
            co_return;
        }
        std::optional<Code> failure;
        try {
            auto proving = self->prove(generation, transport, true);
            co_await std::move(proving);
        } catch (const LanLinkError& e) {
            failure = e.code();
        } catch (...) {
            failure = Code::tls;
        }
        if (failure) self->finish(generation, failure);
    });
    co_await std::move(op);
}

// Works in three steps: the TLS handshake, the identity handshake and a comparison with the stored
// pins. Errors leave as LanLinkError and the caller passes them to finish. With a pinned peer
// phase_ stays at handshaking until both trust frames have passed; with a new one it moves to
// verifying.
asio::awaitable<void> LanLink::prove(std::uint64_t generation, std::shared_ptr<ChannelTransport> transport,
                                     bool server) {
    std::shared_ptr<VoiceTLSCore> core;
    try {
        core = identity_.tlsCore(server);
    } catch (...) {
        transport->close();
        throw LanLinkError(Code::tls);
    }
    auto io = LanWire::make(core, transport);
    // Stored before the first await, so that finish can close the connection under a running
    // handshake.
    io_ = io;
    transport_ = transport;
    // Trust belongs to one connection, not to the session, so each renewal exchanges it again.
    ownTrust_ = false;
    peerTrust_ = false;

    std::optional<VoiceTLSInfo> info;
    try {
        auto shaking = withVoiceDeadline<VoiceTLSInfo>(*clock_, clock_->now() + stepLimit, transport,
                                                       [io, server] { return io->handshake(server); });
        info.emplace(co_await std::move(shaking));
    } catch (const VoiceWireError& e) {
        // For a dialler, an early close is how an acceptor with another session refuses it. For
        // the acceptor the same event is only a failed handshake.
        throw LanLinkError(e.code() == VoiceWireError::Code::closed && !server ? Code::busy : Code::tls);
    } catch (const LanLinkError& e) {
        // The stream itself ended: the peer shut the connection.
        throw LanLinkError(e.code() == Code::closed && !server ? Code::busy : Code::tls);
    } catch (const std::system_error&) {
        throw LanLinkError(server ? Code::tls : Code::busy);
    } catch (...) {
        throw LanLinkError(Code::tls);
    }
    std::optional<VoiceProofPeer> peer;
    try {
        const LanIdentity& identity = identity_;
        VoiceTLSInfo local = *info;
        auto handshake = [io, local, &identity, server]() -> asio::awaitable<std::optional<VoiceProofPeer>> {
            auto op = LanHandshake::run(io, local, identity, server);
            co_return co_await std::move(op);
        };
        auto running = withVoiceDeadline<std::optional<VoiceProofPeer>>(*clock_, clock_->now() + stepLimit, transport,
                                                                        std::move(handshake));
        peer = co_await std::move(running);
    } catch (...) {
        throw LanLinkError(Code::tls);
    }
    if (!peer) throw LanLinkError(Code::tls);
    // The session may have ended during the two handshakes. From here to startVerifier nothing
    // suspends, so the peer fields are written for the same session that was checked.
    if (generation != generation_) throw LanLinkError(Code::closed);
    const std::string peerID = peer->legacyID;
    const std::string fingerprint = peer->fingerprint.hex();
    // The peer presents this device's own legacy ID, as when a link dials itself.
    if (peerID == identity_.legacyID()) throw LanLinkError(Code::keyChanged);
    std::vector<LanPeerPin> pins;
    try {
        pins = store_->pins();
    } catch (...) {
        throw LanLinkError(Code::store);
    }
    const LanPeerPin* pin = nullptr;
    for (const auto& one : pins) {
        if (one.legacyID == peerID) {
            pin = &one;
            break;
        }
    }
    // A known ID with another fingerprint is refused without asking the user. The legacy ID covers
    // the P-256 key alone while the fingerprint covers both keys, so a changed ML-DSA key shows up
    // here.
    if (pin && pin->fingerprint != fingerprint) throw LanLinkError(Code::keyChanged);
    if (renewal_) {
        // A renewal must bring back exactly the session's pinned peer.
        if (!pin || peerID_ != peerID || peerFingerprint_ != fingerprint) throw LanLinkError(Code::keyChanged);
    } else if (!server) {
        // An address belongs to one peer: if this host and port are pinned to A and B answers, the
        // dial fails, even when B is pinned under another address.
        for (const auto& one : pins) {
            if (one.host == host_ && one.port == port_ && one.legacyID != peerID) throw LanLinkError(Code::keyChanged);
        }
    } else {
        // The acceptor has no dialable address for its peer, so it takes the pinned one. sendTrust
        // then writes the same address back instead of blanking it.
        host_ = pin ? pin->host : std::string();
        port_ = pin ? pin->port : 0;
    }
    peerID_ = peerID;
    peerFingerprint_ = fingerprint;
    // Started before any trust frame, so the time limit covers the wait for the user as well as
    // for the peer.
    startVerifier(generation);
    if (pin) {
        // A pinned peer is trusted at once. Its "trust" goes out before the
        // reader starts: a connection lost on that write fails the handshake
        // instead of reading as a session that dropped.
        bool trusted = true;
        try {
            auto trusting = sendTrust(generation);
            co_await std::move(trusting);
        } catch (...) {
            trusted = false;
        }
        if (!trusted) throw LanLinkError(Code::tls);
        startReader(generation, io);
        co_return;
    }
    // The reader has to run while the user decides, because the peer's trust frame may arrive
    // first. handle then notes it in peerTrust_, and confirm completes the pair.
    startReader(generation, io);
    phase_ = Phase::verifying;
    emit(LanEvent::peer(LanEvent::Kind::verify, peerID, fingerprint));
}

asio::awaitable<void> LanLink::confirm() {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self]() -> asio::awaitable<void> {
        if (self->phase_ != Phase::verifying || !self->peerID_ || !self->peerFingerprint_) co_return;
        const std::uint64_t generation = self->generation_;
        // Unlike the refresh in sendTrust, a failed store here ends the session: the peer is not
        // told that it is trusted when no pin was kept.
        try {
            self->store_->trust({*self->peerID_, *self->peerFingerprint_, self->host_, self->port_});
        } catch (...) {
            self->finish(generation, Code::store);
            co_return;
        }
        bool failed = false;
        try {
            auto trusting = self->sendTrust(generation);
            co_await std::move(trusting);
        } catch (...) {
            failed = true;
        }
        if (failed) self->finish(generation, Code::closed);
    });
    co_await std::move(op);
}

asio::awaitable<void> LanLink::reject() {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self]() -> asio::awaitable<void> {
        // Not tied to the verifying phase: this ends the session wherever it stands, and finish
        // ignores it once closed.
        self->finish(self->generation_, Code::verification);
        co_return;
    });
    co_await std::move(op);
}

asio::awaitable<void> LanLink::disconnect() {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self]() -> asio::awaitable<void> {
        // The absent code marks an ending that was asked for, so a listener can tell it from a
        // failure.
        self->finish(self->generation_, std::nullopt);
        co_return;
    });
    co_await std::move(op);
}

asio::awaitable<void> LanLink::sendTrust(std::uint64_t generation) {
    if (generation != generation_ || !io_) throw LanLinkError(Code::closed);
    // In a renewal, prove has just found the pin and matched it, so it is not written again.
    if (peerID_ && !renewal_) {
        try {
            store_->trust({*peerID_, *peerFingerprint_, host_, port_});
        } catch (...) {
            // Refreshing the address is not worth ending the session for.
        }
    }
    auto writing = frame(io_, written({{"type", "trust"}}));
    co_await std::move(writing);
    // The link may have closed during the write. If the peer's trust came in meanwhile, this side
    // completes the pair; otherwise handle does so when that frame arrives.
    if (generation != generation_) throw LanLinkError(Code::closed);
    ownTrust_ = true;
    if (peerTrust_) becomeSecure(generation);
}

// Reached from sendTrust or handle, whichever sets the second of the two trust flags. The ticker
// survives a renewal, so it is started only if none is running, while the next due time counts
// afresh from now.
void LanLink::becomeSecure(std::uint64_t generation) {
    if (generation != generation_ || !peerID_ || !peerFingerprint_) return;
    verifier_.cancel();
    phase_ = Phase::secure;
    dueAt_ = clock_->now() + interval_;
    retryAt_ = 0;
    const bool renewed = std::exchange(renewal_, false);
    if (!ticker_.running()) startTicker();
    if (renewed) {
        emit(LanEvent::of(LanEvent::Kind::renewed));
    } else {
        emit(LanEvent::peer(LanEvent::Kind::secure, *peerID_, *peerFingerprint_));
    }
}

// One timer bounds the whole trust exchange. It holds the link weakly, so a sleeping task does not
// keep it alive, and it checks the generation, so a late wake-up cannot end a newer session.
void LanLink::startVerifier(std::uint64_t generation) {
    verifier_.cancel();
    std::weak_ptr<LanLink> weak = weak_from_this();
    auto clock = clock_;
    const std::uint64_t deadline = clock_->now() + verifyLimit_;
    verifier_ = BackgroundTask::spawn(strand_, [weak, clock, deadline, generation]() -> asio::awaitable<void> {
        auto sleeping = clock->sleep(deadline);
        co_await std::move(sleeping);
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) co_return;
        auto self = weak.lock();
        if (!self || generation != self->generation_) co_return;
        if (self->phase_ == Phase::handshaking || self->phase_ == Phase::verifying || !self->ownTrust_ ||
            !self->peerTrust_) {
            self->finish(generation, Code::verification);
        }
    });
}

void LanLink::startReader(std::uint64_t generation, std::shared_ptr<LanWire> io) {
    reader_.cancel();
    std::weak_ptr<LanLink> weak = weak_from_this();
    // The task shares ownership of the connection but holds the link weakly. The strong reference
    // taken below lasts for one message and is released before the next read.
    reader_ = BackgroundTask::spawn(strand_, [weak, io, generation]() -> asio::awaitable<void> {
        while (true) {
            Bytes data;
            bool failed = false;
            try {
                // A message already received is taken without a suspension.
                if (!io->tryRead(data)) {
                    auto reading = io->read(data);
                    co_await std::move(reading);
                }
            } catch (...) {
                failed = true;
            }
            const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
            auto self = weak.lock();
            // Tested before failed: finish cancels the reader and then closes the connection, and
            // the read error this causes must not count as a dropped session.
            if (!self || state.cancelled() != asio::cancellation_type::none) co_return;
            if (failed) {
                auto ending = self->readerEnded(generation);
                co_await std::move(ending);
                co_return;
            }
            auto handling = self->handle(std::move(data), generation);
            if (!co_await std::move(handling)) co_return;
        }
    });
}

// Returns whether the reader should go on. Until both sides have sent trust, the only frame
// accepted is a single trust from the peer. A later trust falls through to the last branch and is
// a protocol error.
asio::awaitable<bool> LanLink::handle(Bytes data, std::uint64_t generation) {
    if (generation != generation_ || !io_ || !peerID_) co_return false;
    LanFrames::Body body;
    try {
        body = LanFrames::read(data);
    } catch (...) {
        finish(generation, Code::protocolError);
        co_return false;
    }
    const StrictJSONObject& fields = body.fields;
    const std::string* type = &body.type;
    if (!(ownTrust_ && peerTrust_)) {
        if (*type != "trust" || peerTrust_) {
            finish(generation, Code::protocolError);
            co_return false;
        }
        peerTrust_ = true;
        if (ownTrust_) becomeSecure(generation);
        co_return true;
    }
    // By answering ready the acceptor agreed to the switch, so nothing but the commit may follow.
    if (phase_ == Phase::ready && *type != "refresh_commit") {
        finish(generation, Code::protocolError);
        co_return false;
    }
    std::optional<Code> failure;
    try {
        // The local copy keeps the connection object alive if finish clears io_ during an await
        // below.
        auto io = io_;
        if (*type == "message") {
            auto receiving = incoming(fields, io, *peerID_);
            co_await std::move(receiving);
        } else if (*type == "ack") {
            acknowledged(fields, *peerID_);
        } else if (*type == "refresh_defer" || *type == "refresh_ready") {
            auto answering = renewalAnswer(*type, fields, io);
            co_await std::move(answering);
        } else if (*type == "refresh_prepare") {
            auto preparing = renewalPrepare(fields, io);
            co_await std::move(preparing);
        } else if (*type == "refresh_commit") {
            renewalCommit(fields);
        } else if (type->starts_with("file_")) {
            if (phase_ == Phase::committed) throw LanLinkError(Code::protocolError);
            if (*type == "file_offer") {
                auto offered = fileOffer(fields, io, *peerID_);
                co_await std::move(offered);
            } else {
                auto handling = fileFrame(*type, fields, io, generation);
                co_await std::move(handling);
            }
        } else {
            throw LanLinkError(Code::protocolError);
        }
    } catch (const LanLinkError& e) {
        failure = e.code();
    } catch (...) {
        failure = Code::protocolError;
    }
    if (failure) {
        finish(generation, failure);
        co_return false;
    }
    // renewalCommit raises generation_, so the reader of the old connection stops here without an
    // error.
    co_return generation == generation_;
}

asio::awaitable<void> LanLink::incoming(const StrictJSONObject& fields, std::shared_ptr<LanWire> io,
                                        std::string peerID) {
    // An acceptor answers ready only with nothing pending and then refuses to send, so a message
    // that arrives after the commit breaks the protocol.
    if (phase_ == Phase::committed) throw LanLinkError(Code::protocolError);
    const LanFrames::Text text = LanFrames::message(fields);
    const std::string* id = &text.id;
    const std::int64_t at = wall_();
    try {
        // Stored before the ack goes out, because the sender marks the message delivered on that
        // ack. If the store fails, the session ends without one and the sender's record becomes
        // unconfirmed.
        store_->update(peerID, [&](std::vector<LanRecord>& records) { LanFrames::receive(records, text, at); });
    } catch (const LanLinkError&) {
        throw;
    } catch (...) {
        throw LanLinkError(Code::store);
    }
    emit(LanEvent::of(LanEvent::Kind::changed));
    auto answering = frame(io, written({{"type", "ack"}, {"id", *id}}));
    co_await std::move(answering);
}

void LanLink::acknowledged(const StrictJSONObject& fields, const std::string& peerID) {
    const std::string canonical = LanFrames::id(fields);
    const std::string* id = &canonical;
    // Each ID can be acknowledged once; a second ack, or one for an unknown ID, ends the session.
    if (pending_.erase(*id) == 0) throw LanLinkError(Code::protocolError);
    try {
        store_->update(peerID, [&](std::vector<LanRecord>& records) {
            for (auto& record : records) {
                // IDs of received records come from the peer, so the ID alone does not prove that
                // a record is one of ours.
                if (record.id == *id && record.outgoing) {
                    record.status = LanRecord::Status::delivered;
                    return;
                }
            }
        });
    } catch (...) {
        throw LanLinkError(Code::store);
    }
    emit(LanEvent::of(LanEvent::Kind::changed));
}

// Throws on failure, unlike connect. A normal return means that the frame was written; delivery
// shows later, when acknowledged changes the status of the record.
asio::awaitable<void> LanLink::send(std::string text) {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self, text = std::move(text)]() -> asio::awaitable<void> {
        if (!LanText::valid(text)) throw LanLinkError(Code::text);
        self->checkSending();
        if (!self->io_ || !self->peerID_) throw LanLinkError(Code::notSecure);
        const std::uint64_t generation = self->generation_;
        const std::string id = LanText::freshID();
        const std::int64_t at = self->wall_();
        try {
            self->store_->update(*self->peerID_, [&](std::vector<LanRecord>& records) {
                LanRecord record;
                record.id = id;
                record.outgoing = true;
                record.text = text;
                record.at = at;
                record.status = LanRecord::Status::pending;
                records.push_back(std::move(record));
            });
        } catch (...) {
            throw LanLinkError(Code::store);
        }
        // Entered before the write, since the ack can arrive while the write is still suspended,
        // and acknowledged refuses an ID it does not find. A store failure above leaves the
        // session open with nothing sent.
        self->pending_.insert(id);
        self->emit(LanEvent::of(LanEvent::Kind::changed));
        bool failed = false;
        try {
            auto writing = self->frame(self->io_, written({{"type", "message"}, {"id", id}, {"text", text}}));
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

// Sends one frame within stepLimit, on the connection the caller names. The lambda moves body out,
// so it can be run only once.
asio::awaitable<void> LanLink::frame(std::shared_ptr<LanWire> io, Bytes body) {
    if (!io || !transport_) throw LanLinkError(Code::closed);
    auto transport = io->transport();
    auto sending = withVoiceDeadline<void>(*clock_, clock_->now() + stepLimit, transport,
                                           [io, body = std::move(body)]() mutable { return io->send(std::move(body)); });
    co_await std::move(sending);
}

// Callers pass the generation they started under, so a stale or repeated call does nothing and a
// session cannot be ended twice.
void LanLink::finish(std::uint64_t generation, std::optional<Code> error) {
    if (generation != generation_ || phase_ == Phase::closed) return;
    phase_ = Phase::closed;
    // Raised before anything is cancelled or closed, so suspended work finds itself out of date
    // when it resumes.
    ++generation_;
    reader_.cancel();
    ticker_.cancel();
    verifier_.cancel();
    reconnect_.cancel();
    pump_.cancel();
    dropConnection();
    endTransfer(LanRecord::Status::unconfirmed, true);
    // A message without an ack may or may not have arrived. Of three sent with one acknowledged,
    // the other two become unconfirmed.
    if (peerID_ && !pending_.empty()) {
        try {
            store_->update(*peerID_, [&](std::vector<LanRecord>& records) {
                for (auto& record : records) {
                    if (record.outgoing && pending_.count(record.id)) record.status = LanRecord::Status::unconfirmed;
                }
            });
        } catch (...) {
            // The marks are lost with the store; the session ends anyway.
        }
    }
    pending_.clear();
    renewal_ = false;
    emit(LanEvent::ended(error));
}

void LanLink::dropConnection() {
    // The field is emptied before close is called, and frame refuses to write once it is null.
    if (auto transport = std::exchange(transport_, nullptr)) transport->close();
    if (auto io = std::exchange(io_, nullptr)) io->close();
}

asio::awaitable<void> LanLink::readerEnded(std::uint64_t generation) {
    if (generation != generation_) co_return;
    // The committed phase is entered in renewalAnswer, on the dialling side. In another phase a
    // lost connection ends the session.
    if (phase_ != Phase::committed) {
        finish(generation, Code::closed);
        co_return;
    }
    // The dialling side of a renewal: the acceptor closed the old
    // connection; dial the same address again for fresh keys.
    dropConnection();
    renewal_ = true;
    phase_ = Phase::handshaking;
    // attemptAt_ stays as tick set it, so the ticker's limit runs from the prepare frame through
    // the new handshake.
    startReconnect(++generation_);
}

void LanLink::startReconnect(std::uint64_t generation) {
    std::weak_ptr<LanLink> weak = weak_from_this();
    reconnect_ = BackgroundTask::spawn(strand_, [weak, generation]() -> asio::awaitable<void> {
        // This task holds the link strongly for the whole dial, because open works on its fields
        // across awaits.
        auto self = weak.lock();
        if (!self || generation != self->generation_) co_return;
        std::optional<Code> failure;
        try {
            auto opening = self->open(generation);
            co_await std::move(opening);
        } catch (const LanLinkError& e) {
            failure = e.code();
        } catch (...) {
            failure = Code::closed;
        }
        if (failure) self->finish(generation, failure);
    });
}

void LanLink::startTicker() {
    std::weak_ptr<LanLink> weak = weak_from_this();
    auto clock = clock_;
    ticker_ = BackgroundTask::spawn(strand_, [weak, clock]() -> asio::awaitable<void> {
        while (true) {
            // A sleep cut short is caught below, so without this test cancellation would not stop
            // the loop while the link lives.
            const asio::cancellation_state before = co_await asio::this_coro::cancellation_state;
            if (before.cancelled() != asio::cancellation_type::none) co_return;
            try {
                auto sleeping = clock->sleep(clock->now() + tickPeriod);
                co_await std::move(sleeping);
            } catch (...) {
                // Cut short by cancellation: the last tick finds the session over.
            }
            auto self = weak.lock();
            if (!self) co_return;
            auto ticking = self->tick();
            co_await std::move(ticking);
        }
    });
}

asio::awaitable<void> LanLink::tick() {
    const std::uint64_t now = clock_->now();
    const std::uint64_t generation = generation_;
    switch (phase_) {
    case Phase::renewing:
    case Phase::ready:
    case Phase::committed:
    case Phase::awaitingPeer:
        // attemptAt_ is set when the dialler begins a renewal and when the acceptor agrees to one,
        // so each side gives up by its own clock. A first handshake is timed by the limits in
        // prove and the verifier instead.
        if (now - attemptAt_ > renewalStepLimit) finish(generation, Code::closed);
        co_return;
    case Phase::handshaking:
    case Phase::verifying:
        if (renewal_ && now - attemptAt_ > renewalStepLimit) finish(generation, Code::closed);
        co_return;
    case Phase::secure: break;
    default: co_return;
    }
    // Only the dialler starts a renewal, and only with nothing pending, no active transfer and
    // acking_ at zero. If a condition fails, a later tick tests again, so a renewal can begin well
    // after dueAt_.
    if (acceptor_ || now < dueAt_ || now < retryAt_ || !pending_.empty() || active_ || acking_ > 0 || !io_) co_return;
    renewalID_ = LanText::freshID();
    // Set before the write, so checkSending refuses new messages while the prepare frame is on its
    // way.
    phase_ = Phase::renewing;
    attemptAt_ = now;
    emit(LanEvent::of(LanEvent::Kind::renewing));
    bool failed = false;
    try {
        auto writing = frame(io_, written({{"type", "refresh_prepare"}, {"id", renewalID_}}));
        co_await std::move(writing);
    } catch (...) {
        failed = true;
    }
    if (failed) finish(generation, Code::closed);
}

asio::awaitable<void> LanLink::renewalPrepare(const StrictJSONObject& fields, std::shared_ptr<LanWire> io) {
    if (!acceptor_) throw LanLinkError(Code::protocolError);
    const std::string renewalID = LanFrames::renewal(fields, true);
    const std::string* id = &renewalID;
    // The ID is recorded even if the answer is defer, so a retry needs a fresh one; tick makes one
    // for each attempt.
    if (phase_ != Phase::secure || !seen_.insert(*id).second) throw LanLinkError(Code::protocolError);
    if (!pending_.empty() || active_ || acking_ > 0) {
        auto deferring = frame(io, written({{"type", "refresh_defer"}, {"id", *id}}));
        co_await std::move(deferring);
        co_return;
    }
    // Changing the phase before the await closes the sending side first. A message sent after
    // ready could reach a dialler that has already committed, and incoming would reject it.
    phase_ = Phase::ready;
    renewalID_ = *id;
    attemptAt_ = clock_->now();
    emit(LanEvent::of(LanEvent::Kind::renewing));
    auto readying = frame(io, written({{"type", "refresh_ready"}, {"id", *id}}));
    co_await std::move(readying);
}

asio::awaitable<void> LanLink::renewalAnswer(const std::string& type, const StrictJSONObject& fields,
                                             std::shared_ptr<LanWire> io) {
    const std::string answered = LanFrames::renewal(fields, false);
    const std::string* id = &answered;
    if (phase_ != Phase::renewing || *id != renewalID_) throw LanLinkError(Code::protocolError);
    // Defer puts the dialler back to normal sending. tick tries again with a new ID once retryAt_
    // has passed.
    if (type == "refresh_defer") {
        phase_ = Phase::secure;
        retryAt_ = clock_->now() + renewalRetry;
        co_return;
    }
    if (!pending_.empty() || active_) throw LanLinkError(Code::protocolError);
    const std::uint64_t generation = generation_;
    auto committing = frame(io, written({{"type", "refresh_commit"}, {"id", *id}}));
    co_await std::move(committing);
    // This runs inside the reader task, so the acceptor's close is not read until phase_ is
    // committed, and readerEnded relies on that to reconnect instead of ending the session. The
    // tests cover a finish that ran during the write.
    if (generation == generation_ && phase_ == Phase::renewing) phase_ = Phase::committed;
}

void LanLink::renewalCommit(const StrictJSONObject& fields) {
    if (!acceptor_) throw LanLinkError(Code::protocolError);
    const std::string id = LanFrames::renewal(fields, false);
    if (phase_ != Phase::ready || id != renewalID_) throw LanLinkError(Code::protocolError);
    if (!pending_.empty() || active_ || acking_ > 0) throw LanLinkError(Code::protocolError);
    // The session goes on without a connection. peerID_ and peerFingerprint_ stay, so that prove
    // can demand the same peer, and trust starts over.
    phase_ = Phase::awaitingPeer;
    renewal_ = true;
    ++generation_;
    ownTrust_ = false;
    peerTrust_ = false;
    verifier_.cancel();
    // The close is the dialler's signal: its reader fails in the committed phase and it dials
    // again.
    dropConnection();
}

}  // namespace qel
