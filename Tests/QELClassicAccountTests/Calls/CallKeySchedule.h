#pragma once

// The key schedule of a call's media packets worked out here from the
// crypto primitives alone, so that the packet classes are checked against
// what the other phone derives rather than against themselves: HKDF-SHA256
// over the caller's key share then the callee's, salted with the call id,
// under "<prefix><c2s or s2c><suffix>" for the key and the same with
// "|nonce" appended for the six-byte nonce salt; the call tag is the first
// eight bytes of SHA-256 over the call id.

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/Bytes.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace qel::testing {

class CallKeySchedule {
public:
    struct Direction {
        Bytes key;
        Bytes salt;
    };

    CallKeySchedule(Bytes callID, Bytes callerShare, Bytes calleeShare)
        : context_(qel_crypto_create()), callID_(std::move(callID)) {
        if (!context_) throw std::runtime_error("crypto context");
        material_ = std::move(callerShare);
        material_.insert(material_.end(), calleeShare.begin(), calleeShare.end());
    }

    Direction direction(const std::string& label) const {
        return {derive(label, 32), derive(label + "|nonce", 6)};
    }

    Bytes tag() const {
        Bytes digest(32);
        if (qel_crypto_sha256(context_.get(), callID_.data(), callID_.size(), digest.data()) != 1) {
            throw std::runtime_error("sha256");
        }
        return Bytes(digest.begin(), digest.begin() + 8);
    }

    // AES-256-GCM under `d` with the nonce of the six sequence bytes at
    // `sequenceAt` followed by the salt, the first `headerSize` bytes as the
    // associated data: the plaintext, or none when the packet does not open.
    std::optional<Bytes> open(const Direction& d, ByteView packet, std::size_t headerSize,
                              std::size_t sequenceAt) const {
        if (packet.size() < headerSize + 16) return std::nullopt;
        const Bytes nonce = nonceOf(d, packet.subspan(sequenceAt, 6));
        Bytes plain(packet.size() - headerSize - 16);
        if (qel_crypto_aes256gcm_open(context_.get(), d.key.data(), nonce.data(), packet.data(), headerSize,
                                      packet.data() + headerSize, packet.size() - headerSize,
                                      plain.empty() ? nullptr : plain.data()) != 1) {
            return std::nullopt;
        }
        return plain;
    }

    // `header` (whose six sequence bytes are at `sequenceAt`) followed by
    // the sealed `plain` and its tag.
    Bytes seal(const Direction& d, Bytes header, std::size_t sequenceAt, ByteView plain) const {
        const Bytes nonce = nonceOf(d, ByteView(header).subspan(sequenceAt, 6));
        Bytes sealed(plain.size() + 16);
        if (qel_crypto_aes256gcm_seal(context_.get(), d.key.data(), nonce.data(), header.data(), header.size(),
                                      plain.empty() ? nullptr : plain.data(), plain.size(), sealed.data()) != 1) {
            throw std::runtime_error("seal");
        }
        header.insert(header.end(), sealed.begin(), sealed.end());
        return header;
    }

private:
    struct ContextFree {
        void operator()(qel_crypto_ctx* c) const { qel_crypto_destroy(c); }
    };

    Bytes derive(const std::string& info, std::size_t length) const {
        Bytes out(length);
        if (qel_crypto_hkdf_sha256(context_.get(), material_.data(), material_.size(), callID_.data(), callID_.size(),
                                   reinterpret_cast<const std::uint8_t*>(info.data()), info.size(), out.data(),
                                   out.size()) != 1) {
            throw std::runtime_error("hkdf");
        }
        return out;
    }

    static Bytes nonceOf(const Direction& d, ByteView sequence) {
        Bytes nonce(sequence.begin(), sequence.end());
        nonce.insert(nonce.end(), d.salt.begin(), d.salt.end());
        return nonce;
    }

    std::unique_ptr<qel_crypto_ctx, ContextFree> context_;
    Bytes callID_;
    Bytes material_;
};

}  // namespace qel::testing
