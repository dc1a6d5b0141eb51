#include "QELClassicAccount/Lan/LanLink.h"

#include "QELAccountHello/StrictJSON.h"
#include "QELClassicAccount/Calls/Wire/VoiceDeadline.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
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

std::uint64_t nanoseconds(double seconds) {
    const double value = seconds * 1e9;
    if (!std::isfinite(value) || value < 0 || value >= 1.8e19) std::abort();
    return static_cast<std::uint64_t>(value);
}

const std::string* stringMember(const StrictJSONObject& fields, std::string_view key) {
    const StrictJSONValue* value = fields.find(key);
    return value ? value->stringValue() : nullptr;
}

}  // namespace

std::shared_ptr<LanLink> LanLink::make(asio::any_io_executor executor, Parts parts) {
    return std::make_shared<LanLink>(std::move(executor), std::move(parts));
}

LanLink::LanLink(asio::any_io_executor executor, Parts parts)
    : executor_(executor),
      strand_(asio::make_strand(executor)),
      store_(std::move(parts.store)),
      identity_(std::move(parts.identity)),
      clock_(std::move(parts.clock)),
      wall_(std::move(parts.wall)),
      dial_(std::move(parts.dial)),
      events_(std::move(parts.events)),
      verifyLimit_(nanoseconds(parts.verification)) {}

void LanLink::emit(const LanEvent& event) {
    if (events_) events_(event);
}

asio::awaitable<LanLink::State> LanLink::state() {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self]() -> asio::awaitable<State> {
        co_return State{self->phase_, self->peerID_, self->peerFingerprint_,
                        self->acceptor_ && self->phase_ != Phase::idle && self->phase_ != Phase::closed};
    });
    co_return co_await std::move(op);
}

asio::awaitable<void> LanLink::connect(std::string host, std::uint16_t port) {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self, host = std::move(host), port]() -> asio::awaitable<void> {
        if (self->phase_ != Phase::idle && self->phase_ != Phase::closed) co_return;
        if (!LanTCPStream::validHost(host) || port == 0) {
            self->emit(LanEvent::ended(Code::address));
            co_return;
        }
        self->host_ = host;
        self->port_ = port;
        const std::uint64_t generation = ++self->generation_;
        self->acceptor_ = false;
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
        if (self->phase_ != Phase::idle && self->phase_ != Phase::closed) {
            transport->close();
            self->emit(LanEvent{LanEvent::Kind::notice, {}, {}, std::string(LanAcceptCopy::busy), std::nullopt});
            co_return;
        }
        const std::uint64_t generation = ++self->generation_;
        self->acceptor_ = true;
        self->host_.clear();
        self->port_ = 0;
        self->peerID_.reset();
        self->peerFingerprint_.reset();
        self->phase_ = Phase::handshaking;
        self->emit(LanEvent::of(LanEvent::Kind::incoming));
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

asio::awaitable<void> LanLink::prove(std::uint64_t generation, std::shared_ptr<ChannelTransport> transport,
                                     bool server) {
    std::shared_ptr<VoiceTLSCore> core;
    try {
        core = identity_.tlsCore(server);
    } catch (...) {
        transport->close();
        throw LanLinkError(Code::tls);
    }
    auto io = VoiceWireIO::make(executor_, core, transport, [] {});
    io_ = io;
    transport_ = transport;
    ownTrust_ = false;
    peerTrust_ = false;

    std::optional<VoiceTLSInfo> info;
    try {
        auto shaking = withVoiceDeadline<VoiceTLSInfo>(*clock_, clock_->now() + stepLimit, transport,
                                                       [io, server] { return io->handshake(server); });
        info.emplace(co_await std::move(shaking));
    } catch (const VoiceWireError& e) {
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
    if (generation != generation_) throw LanLinkError(Code::closed);
    const std::string peerID = peer->legacyID;
    const std::string fingerprint = peer->fingerprint.hex();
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
    if (pin && pin->fingerprint != fingerprint) throw LanLinkError(Code::keyChanged);
    if (!server) {
        for (const auto& one : pins) {
            if (one.host == host_ && one.port == port_ && one.legacyID != peerID) throw LanLinkError(Code::keyChanged);
        }
    } else {
        host_ = pin ? pin->host : std::string();
        port_ = pin ? pin->port : 0;
    }
    peerID_ = peerID;
    peerFingerprint_ = fingerprint;
    startReader(generation, io);
    startVerifier(generation);
    if (pin) {
        auto trusting = sendTrust(generation);
        co_await std::move(trusting);
        co_return;
    }
    phase_ = Phase::verifying;
    emit(LanEvent{LanEvent::Kind::verify, peerID, fingerprint, {}, std::nullopt});
}

asio::awaitable<void> LanLink::confirm() {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self]() -> asio::awaitable<void> {
        if (self->phase_ != Phase::verifying || !self->peerID_ || !self->peerFingerprint_) co_return;
        const std::uint64_t generation = self->generation_;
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
        self->finish(self->generation_, Code::verification);
        co_return;
    });
    co_await std::move(op);
}

asio::awaitable<void> LanLink::disconnect() {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self]() -> asio::awaitable<void> {
        self->finish(self->generation_, std::nullopt);
        co_return;
    });
    co_await std::move(op);
}

asio::awaitable<void> LanLink::sendTrust(std::uint64_t generation) {
    if (generation != generation_ || !io_) throw LanLinkError(Code::closed);
    if (peerID_) {
        try {
            store_->trust({*peerID_, *peerFingerprint_, host_, port_});
        } catch (...) {
            // Refreshing the address is not worth ending the session for.
        }
    }
    auto writing = frame(io_, written({{"type", "trust"}}));
    co_await std::move(writing);
    if (generation != generation_) throw LanLinkError(Code::closed);
    ownTrust_ = true;
    if (peerTrust_) becomeSecure(generation);
}

void LanLink::becomeSecure(std::uint64_t generation) {
    if (generation != generation_ || !peerID_ || !peerFingerprint_) return;
    verifier_.cancel();
    phase_ = Phase::secure;
    emit(LanEvent{LanEvent::Kind::secure, *peerID_, *peerFingerprint_, {}, std::nullopt});
}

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

void LanLink::startReader(std::uint64_t generation, std::shared_ptr<VoiceWireIO> io) {
    reader_.cancel();
    std::weak_ptr<LanLink> weak = weak_from_this();
    reader_ = BackgroundTask::spawn(strand_, [weak, io, generation]() -> asio::awaitable<void> {
        while (true) {
            Bytes data;
            bool failed = false;
            try {
                auto reading = io->read();
                data = co_await std::move(reading);
            } catch (...) {
                failed = true;
            }
            const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
            auto self = weak.lock();
            if (!self || state.cancelled() != asio::cancellation_type::none) co_return;
            if (failed) {
                if (generation == self->generation_) self->finish(generation, Code::closed);
                co_return;
            }
            auto handling = self->handle(std::move(data), generation);
            if (!co_await std::move(handling)) co_return;
        }
    });
}

asio::awaitable<bool> LanLink::handle(Bytes data, std::uint64_t generation) {
    if (generation != generation_ || !io_ || !peerID_) co_return false;
    StrictJSONObject fields;
    try {
        fields = StrictJSON::object(data, frameDepth);
    } catch (...) {
        finish(generation, Code::protocolError);
        co_return false;
    }
    const std::string* type = stringMember(fields, "type");
    if (!type) {
        finish(generation, Code::protocolError);
        co_return false;
    }
    if (!(ownTrust_ && peerTrust_)) {
        if (*type != "trust" || peerTrust_) {
            finish(generation, Code::protocolError);
            co_return false;
        }
        peerTrust_ = true;
        if (ownTrust_) becomeSecure(generation);
        co_return true;
    }
    std::optional<Code> failure;
    try {
        if (*type == "message") {
            auto receiving = incoming(fields, io_, *peerID_);
            co_await std::move(receiving);
        } else if (*type == "ack") {
            acknowledged(fields, *peerID_);
        } else {
            // Key renewal and file frames are not spoken by this side.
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
    co_return generation == generation_;
}

asio::awaitable<void> LanLink::incoming(const StrictJSONObject& fields, std::shared_ptr<VoiceWireIO> io,
                                        std::string peerID) {
    const std::string* idText = stringMember(fields, "id");
    const std::string* text = stringMember(fields, "text");
    if (!idText || !text) throw LanLinkError(Code::protocolError);
    const auto id = LanText::canonical(*idText);
    if (!id || !LanText::valid(*text)) throw LanLinkError(Code::protocolError);
    const std::int64_t at = wall_();
    try {
        store_->update(peerID, [&](std::vector<LanRecord>& records) {
            for (const auto& record : records) {
                if (record.id != *id) continue;
                if (record.outgoing || record.file || record.text != *text) throw LanLinkError(Code::protocolError);
                return;
            }
            LanRecord record;
            record.id = *id;
            record.outgoing = false;
            record.text = *text;
            record.at = at;
            record.status = LanRecord::Status::received;
            records.push_back(std::move(record));
        });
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
    const std::string* idText = stringMember(fields, "id");
    const auto id = idText ? LanText::canonical(*idText) : std::nullopt;
    if (!id) throw LanLinkError(Code::protocolError);
    if (pending_.erase(*id) == 0) throw LanLinkError(Code::protocolError);
    try {
        store_->update(peerID, [&](std::vector<LanRecord>& records) {
            for (auto& record : records) {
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

asio::awaitable<void> LanLink::send(std::string text) {
    auto self = shared_from_this();
    auto op = onStrand(strand_, [self, text = std::move(text)]() -> asio::awaitable<void> {
        if (!LanText::valid(text)) throw LanLinkError(Code::text);
        if (self->phase_ != Phase::secure || !self->io_ || !self->peerID_) throw LanLinkError(Code::notSecure);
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

asio::awaitable<void> LanLink::frame(std::shared_ptr<VoiceWireIO> io, Bytes body) {
    if (!io || !transport_) throw LanLinkError(Code::closed);
    auto transport = io->transport();
    auto sending = withVoiceDeadline<void>(*clock_, clock_->now() + stepLimit, transport,
                                           [io, body = std::move(body)]() mutable { return io->send(std::move(body)); });
    co_await std::move(sending);
}

void LanLink::finish(std::uint64_t generation, std::optional<Code> error) {
    if (generation != generation_ || phase_ == Phase::closed) return;
    phase_ = Phase::closed;
    ++generation_;
    reader_.cancel();
    verifier_.cancel();
    if (transport_) transport_->close();
    transport_.reset();
    if (auto io = std::exchange(io_, nullptr)) io->close();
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
    emit(LanEvent::ended(error));
}

}  // namespace qel
