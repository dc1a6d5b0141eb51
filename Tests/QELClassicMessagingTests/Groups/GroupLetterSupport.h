#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"
#include "QELClassicMessaging/Groups/Documents/GroupLetterKeys.h"
#include "QELLetters/LetterCrypto.h"
#include "QELLetters/Persona.h"
#include "QELWire/WireError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace qel::testing {

// A repeatable byte stream (xorshift64*), so that identities are the same in
// every run.
class GroupSeededRandom final : public LetterRandom {
public:
    explicit GroupSeededRandom(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    void fill(std::span<std::uint8_t> out) override {
        for (auto& b : out) {
            state_ ^= state_ >> 12;
            state_ ^= state_ << 25;
            state_ ^= state_ >> 27;
            b = static_cast<std::uint8_t>((state_ * 0x2545F4914F6CDD1Dull) >> 56);
        }
    }

private:
    std::uint64_t state_;
};

// A member with a persona made from a seed, and its public keys.
struct GroupMember {
    std::unique_ptr<Persona> persona;
    GroupLetterKeys keys;

    static GroupMember make(const std::string& login, std::uint64_t seed) {
        GroupSeededRandom random(seed);
        GroupMember m;
        m.persona = std::make_unique<Persona>(Persona::newClassicVault(login, 1'700'000'000, random));
        auto [spki, mldsa] = m.persona->signingKeys();
        m.keys = GroupLetterKeys{login, std::move(spki), std::move(mldsa)};
        return m;
    }
    std::pair<Bytes, Bytes> sign(ByteView message) const { return persona->signatureHalves(message); }
};

// What `action` threw: the refusal's text, "wire:" and a wire code, or "" for
// nothing.
inline std::string thrown(const std::function<void()>& action) {
    try {
        action();
    } catch (const GroupCryptoRefusal& e) {
        return std::string(e.text());
    } catch (const WireError& e) {
        return "wire:" + e.reject();
    }
    return "";
}

}  // namespace qel::testing
