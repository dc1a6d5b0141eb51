#pragma once

#include "QELLetters/LetterCrypto.h"
#include "QELLetters/Persona.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::testing {

// A repeatable byte stream (xorshift64*), so that keys and pads are the
// same in every run.
class SeededRandom final : public LetterRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    void fill(std::span<std::uint8_t> out) override {
        for (auto& b : out) {
            state_ ^= state_ >> 12;
            state_ ^= state_ << 25;
            state_ ^= state_ >> 27;
            b = static_cast<std::uint8_t>((state_ * 0x2545F4914F6CDD1Dull) >> 56);
        }
        drawn += out.size();
    }
    std::size_t drawn = 0;

private:
    std::uint64_t state_;
};

inline constexpr std::uint64_t created = 1'700'000'000;

// A vault of `login` made from `seed`, with extra epochs appended.
inline Bytes makeVault(const std::string& login, std::uint64_t seed, std::vector<std::uint32_t> moreEpochs = {},
                       std::uint64_t at = created) {
    SeededRandom random(seed);
    Bytes vault = Persona::newClassicVault(login, at, random);
    if (moreEpochs.empty()) return vault;
    nlohmann::json json = nlohmann::json::parse(vault.begin(), vault.end());
    for (std::uint32_t n : moreEpochs) json["enc"].push_back(Persona::freshEncryptionEpoch(n, at, random));
    const std::string text = json.dump();
    return Bytes(text.begin(), text.end());
}

// A persona with its vault and its current bundle.
struct Identity {
    Bytes vault;
    std::unique_ptr<Persona> persona;
    VerifiedBundle bundle;

    static Identity make(const std::string& login, std::uint64_t seed, std::vector<std::uint32_t> moreEpochs = {}) {
        Identity id;
        id.vault = makeVault(login, seed, std::move(moreEpochs));
        id.persona = std::make_unique<Persona>(id.vault);
        id.bundle = id.persona->bundle(created);
        return id;
    }
};

// The reject code of a WireError thrown by `action`, or "" for none.
inline std::string wireCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const WireError& e) {
        return e.reject();
    }
    return "";
}

inline std::uint64_t bigEndian(ByteView bytes) {
    std::uint64_t v = 0;
    for (std::uint8_t b : bytes) v = (v << 8) | b;
    return v;
}

// Reads fields front to back, failing the test on a short read.
class Walker {
public:
    explicit Walker(ByteView bytes) : bytes_(bytes) {}
    ByteView take(std::size_t n) {
        if (bytes_.size() - at_ < n) {
            ADD_FAILURE() << "short read of " << n << " at " << at_;
            return {};
        }
        ByteView out = bytes_.subspan(at_, n);
        at_ += n;
        return out;
    }
    std::uint64_t number(std::size_t width) { return bigEndian(take(width)); }
    ByteView field(std::size_t width) { return take(static_cast<std::size_t>(number(width))); }
    std::size_t left() const { return bytes_.size() - at_; }

private:
    ByteView bytes_;
    std::size_t at_ = 0;
};

}  // namespace qel::testing
