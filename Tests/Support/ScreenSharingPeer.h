#pragma once

// The sharing side of a call, for tests. The program only ever watches a
// shared screen, so a test lets one of its real clients play the sharer:
// the peer wraps that client's call network, learns the relay pair from the
// meeting it enters, and taps the call's line to learn the call identifier
// and both key shares from the offer and answer that pass through it. It
// then writes the sharing side's signals on that line and seals screen
// chunks for its own direction, written here from the datagram layout:
//
//   "QE" | 1 | kind 1 | flags | call tag (8) | sequence (6) | frame id (4) |
//   index (2) | count (2) | AES-256-GCM ciphertext | tag (16)
//
// with the 27 header bytes as associated data, the nonce the six sequence
// bytes and the direction's six-byte salt, and the key and salt from
// HKDF-SHA256 over caller share | callee share, salted with the call id,
// under "yelto-screen-1|<c2s or s2c>|video" (and "…|nonce" for the salt).
// The test has the stand's relay deliver the chunks (test_call_inject).

#include "CQELCrypto/qel_crypto.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELClassicMessaging/Calls/ClassicVoiceNetwork.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSignals.h"
#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"

#include <asio/awaitable.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qel::testing {

class ScreenSharingPeer : public std::enable_shared_from_this<ScreenSharingPeer> {
public:
    static constexpr int maxDatagram = 1200;
    static constexpr int headerBytes = 27;
    static constexpr int tagBytes = 16;

    // Wraps the meeting and the line of `network` in place; the peer lives
    // as long as the wrapped network holds it.
    static std::shared_ptr<ScreenSharingPeer> wrap(ClassicVoiceNetwork& network) {
        auto peer = std::shared_ptr<ScreenSharingPeer>(new ScreenSharingPeer());
        auto meeting = std::move(network.meeting);
        network.meeting = [peer, meeting]() -> asio::awaitable<std::shared_ptr<ClassicVoiceRendezvous>> {
            auto opening = meeting();
            std::shared_ptr<ClassicVoiceRendezvous> inner = co_await std::move(opening);
            co_return std::make_shared<Rendezvous>(std::move(inner), peer);
        };
        auto authenticate = std::move(network.authenticate);
        network.authenticate = [peer, authenticate](std::shared_ptr<ClassicVoiceRendezvous> rendezvous, UUID session,
                                                    bool server, VerifiedBundle expected,
                                                    std::vector<std::string> features)
            -> asio::awaitable<std::shared_ptr<ClassicVoiceLine>> {
            auto opening =
                authenticate(std::move(rendezvous), session, server, std::move(expected), std::move(features));
            std::shared_ptr<ClassicVoiceLine> inner = co_await std::move(opening);
            auto tapped = std::make_shared<Line>(std::move(inner), peer);
            peer->opened(tapped);
            co_return tapped;
        };
        return peer;
    }

    // The relay pair of the call's meeting, once entered.
    std::optional<std::string> pair() const {
        std::lock_guard hold(lock_);
        return pair_;
    }
    // Both shares and the call id are known: chunks can be sealed.
    bool keyed() const {
        std::lock_guard hold(lock_);
        return callID_ && callerShare_ && calleeShare_;
    }
    // Whether this side placed the call (it wrote the offer).
    bool isCaller() const {
        std::lock_guard hold(lock_);
        return isCaller_;
    }
    // The relay side ("wait" for the callee, "connect" for the caller) the
    // chunks go to: the other side of the call.
    std::string watcherSide() const { return isCaller() ? "wait" : "connect"; }
    // Every signal type the peer's line carried from the other side.
    std::vector<std::string> heard() const {
        std::lock_guard hold(lock_);
        return heard_;
    }
    // The "watching" values of the other side's "call_share_watch", in order.
    std::vector<bool> watching() const {
        std::lock_guard hold(lock_);
        return watching_;
    }

    // One signal of the sharing side on the call's line.
    asio::awaitable<void> signal(std::string type, CanonicalValue::Object fields) {
        std::shared_ptr<ClassicVoiceLine> line;
        std::optional<std::string> id;
        {
            std::lock_guard hold(lock_);
            line = line_.lock();
            id = wireID_;
        }
        if (!line || !id) throw std::logic_error("the sharing peer has no call yet");
        Bytes frame = ClassicVoiceSignals::write(type, std::move(fields), id);
        auto sending = line->send(std::move(frame));
        co_await std::move(sending);
    }

    static CanonicalValue::Object sizeFields(int width, int height) {
        return {{"width", CanonicalValue(width)},
                {"height", CanonicalValue(height)},
                {"fps", CanonicalValue(30)},
                {"quality", CanonicalValue("1080p30")}};
    }
    static CanonicalValue::Object startFields(int width, int height, bool audio = false) {
        CanonicalValue::Object fields = sizeFields(width, height);
        fields["stream"] = CanonicalValue("screen");
        fields["audio"] = CanonicalValue(audio);
        fields["auto"] = CanonicalValue(true);
        return fields;
    }
    static CanonicalValue::Object qualityFields(int width, int height) {
        CanonicalValue::Object fields = sizeFields(width, height);
        fields["kbps"] = CanonicalValue(2500);
        fields["reason"] = CanonicalValue("manual");
        return fields;
    }

    // The chunks of one encoded frame, in fragment order, under the next
    // frame id and fresh sequence numbers.
    std::vector<Bytes> seal(ByteView frame, bool keyframe, int mtu = maxDatagram) {
        std::lock_guard hold(lock_);
        if (!callID_ || !callerShare_ || !calleeShare_) throw std::logic_error("the sharing peer has no keys yet");
        if (frame.empty() || mtu <= headerBytes + tagBytes || mtu > maxDatagram) throw std::invalid_argument("frame");
        if (!key_) derive();
        const std::size_t chunk = static_cast<std::size_t>(mtu - headerBytes - tagBytes);
        const std::size_t count = (frame.size() + chunk - 1) / chunk;
        if (count > 65535) throw std::invalid_argument("too many fragments");
        const std::uint32_t id = nextFrame_++;
        std::vector<Bytes> out;
        for (std::size_t index = 0; index < count; ++index) {
            Bytes header;
            header.push_back('Q');
            header.push_back('E');
            header.push_back(1);
            header.push_back(1);
            header.push_back(static_cast<std::uint8_t>((keyframe ? 1 : 0) | (index + 1 == count ? 2 : 0)));
            header.insert(header.end(), tag_.begin(), tag_.end());
            const std::uint64_t seq = nextSeq_++;
            put(header, seq, 6);
            put(header, id, 4);
            put(header, index, 2);
            put(header, count, 2);
            std::uint8_t nonce[12];
            std::copy(header.begin() + 13, header.begin() + 19, nonce);
            std::copy(salt_.begin(), salt_.end(), nonce + 6);
            const std::size_t from = index * chunk;
            const std::size_t length = std::min(chunk, frame.size() - from);
            Bytes packet = header;
            packet.resize(header.size() + length + tagBytes);
            if (qel_crypto_aes256gcm_seal(context_.get(), key_->data(), nonce, header.data(), header.size(),
                                          frame.data() + from, length, packet.data() + header.size()) != 1) {
                throw std::runtime_error("seal");
            }
            out.push_back(std::move(packet));
        }
        return out;
    }

private:
    struct ContextFree {
        void operator()(qel_crypto_ctx* c) const { qel_crypto_destroy(c); }
    };

    class Rendezvous final : public ClassicVoiceRendezvous {
    public:
        Rendezvous(std::shared_ptr<ClassicVoiceRendezvous> inner, std::shared_ptr<ScreenSharingPeer> peer)
            : inner_(std::move(inner)), peer_(std::move(peer)) {}
        asio::awaitable<void> enter(std::string pair, SecretText secret, bool server) override {
            {
                std::lock_guard hold(peer_->lock_);
                peer_->pair_ = pair;
            }
            auto entering = inner_->enter(std::move(pair), std::move(secret), server);
            co_await std::move(entering);
        }
        asio::awaitable<void> paired(bool server) override {
            auto pairing = inner_->paired(server);
            co_await std::move(pairing);
        }
        std::shared_ptr<ClassicVoiceRelayRoute> relay() const override { return inner_->relay(); }
        std::shared_ptr<ChannelTransport> transport() override { return inner_->transport(); }
        void close() override { inner_->close(); }

    private:
        std::shared_ptr<ClassicVoiceRendezvous> inner_;
        std::shared_ptr<ScreenSharingPeer> peer_;
    };

    class Line final : public ClassicVoiceLine {
    public:
        Line(std::shared_ptr<ClassicVoiceLine> inner, std::shared_ptr<ScreenSharingPeer> peer)
            : inner_(std::move(inner)), peer_(std::move(peer)) {}
        asio::awaitable<Bytes> read() override {
            auto reading = inner_->read();
            Bytes frame = co_await std::move(reading);
            if (auto peer = peer_.lock()) peer->passed(frame, false);
            co_return frame;
        }
        asio::awaitable<void> send(Bytes data) override {
            if (auto peer = peer_.lock()) peer->passed(data, true);
            auto sending = inner_->send(std::move(data));
            co_await std::move(sending);
        }
        void close() override { inner_->close(); }
        const std::set<std::string>& peerFeatures() const override { return inner_->peerFeatures(); }

    private:
        std::shared_ptr<ClassicVoiceLine> inner_;
        std::weak_ptr<ScreenSharingPeer> peer_;
    };

    ScreenSharingPeer() : context_(qel_crypto_create()) {
        if (!context_) throw std::runtime_error("crypto library unavailable");
    }

    void opened(const std::shared_ptr<ClassicVoiceLine>& line) {
        std::lock_guard hold(lock_);
        line_ = line;
        // A new call: nothing of the last one carries over.
        wireID_.reset();
        callID_.reset();
        callerShare_.reset();
        calleeShare_.reset();
        key_.reset();
        heard_.clear();
        watching_.clear();
        nextSeq_ = 0;
        nextFrame_ = 0;
    }

    // Notes what the offer and answer carry; `own` for what this side wrote.
    void passed(ByteView frame, bool own) {
        StrictJSONObject fields;
        try {
            fields = StrictJSON::object(frame, ClassicVoiceSignals::depth);
        } catch (const std::exception&) {
            return;
        }
        const StrictJSONValue* type = fields.find("type");
        if (type == nullptr || type->stringValue() == nullptr) return;
        const std::string name = *type->stringValue();
        std::lock_guard hold(lock_);
        if (!own) heard_.push_back(name);
        if (name == "call_share_watch" && !own) {
            if (const StrictJSONValue* on = fields.find("watching"); on != nullptr && on->boolValue()) {
                watching_.push_back(*on->boolValue());
            }
        }
        if (name != "call_offer" && name != "call_answer") return;
        const std::optional<Bytes> id = ClassicVoiceSignals::callID(fields);
        if (!id) return;
        Bytes share;
        try {
            share = ClassicVoiceSignals::keyShare(fields);
        } catch (const std::exception&) {
            return;
        }
        wireID_ = *fields.find("call_id")->stringValue();
        callID_ = *id;
        if (name == "call_offer") {
            isCaller_ = own;
            callerShare_ = std::move(share);
        } else {
            calleeShare_ = std::move(share);
        }
    }

    static void put(Bytes& out, std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    // Under lock_.
    void derive() {
        Bytes material = *callerShare_;
        material.insert(material.end(), calleeShare_->begin(), calleeShare_->end());
        const std::string label = std::string("yelto-screen-1|") + (isCaller_ ? "c2s" : "s2c") + "|video";
        const std::string saltLabel = label + "|nonce";
        Bytes key(32);
        Bytes salt(6);
        if (qel_crypto_hkdf_sha256(context_.get(), material.data(), material.size(), callID_->data(), callID_->size(),
                                   reinterpret_cast<const std::uint8_t*>(label.data()), label.size(), key.data(),
                                   key.size()) != 1 ||
            qel_crypto_hkdf_sha256(context_.get(), material.data(), material.size(), callID_->data(), callID_->size(),
                                   reinterpret_cast<const std::uint8_t*>(saltLabel.data()), saltLabel.size(),
                                   salt.data(), salt.size()) != 1) {
            throw std::runtime_error("hkdf");
        }
        std::uint8_t digest[32];
        if (qel_crypto_sha256(context_.get(), callID_->data(), callID_->size(), digest) != 1) {
            throw std::runtime_error("sha256");
        }
        key_ = std::move(key);
        salt_ = std::move(salt);
        tag_.assign(digest, digest + 8);
    }

    mutable std::mutex lock_;
    std::unique_ptr<qel_crypto_ctx, ContextFree> context_;
    std::weak_ptr<ClassicVoiceLine> line_;
    std::optional<std::string> pair_;
    std::optional<std::string> wireID_;
    std::optional<Bytes> callID_;
    std::optional<Bytes> callerShare_;
    std::optional<Bytes> calleeShare_;
    bool isCaller_ = false;
    std::optional<Bytes> key_;
    Bytes salt_;
    Bytes tag_;
    std::vector<std::string> heard_;
    std::vector<bool> watching_;
    std::uint64_t nextSeq_ = 0;
    std::uint32_t nextFrame_ = 0;
};

}  // namespace qel::testing
