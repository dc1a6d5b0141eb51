// Reads a call line's proof frame as the tunnel does. The first byte picks
// the expected type and whether the version is checked; the rest is the
// frame. What is accepted keeps the readers' promises: features within
// their limits, a nonce that re-encodes to the member in lower case, binary
// members inside their ranges whose Base64 re-encodes to the member.

#include "QELAccountHello/GreetingError.h"
#include "QELClassicAccount/Calls/Proof/VoiceProofFrame.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELWire/Binary.h"

#include "../QELWire/FuzzCheck.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr const char* types[] = {"hello", "identity", "authenticated", "trust"};

void checkNonce(const qel::VoiceProofFrame& frame, const char* key) {
    try {
        const qel::Bytes nonce = frame.nonce(key);
        QEL_FUZZ_CHECK(nonce.size() == 32);
        std::string lower = *frame.fields().find(key)->stringValue();
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        QEL_FUZZ_CHECK(qel::Hex::encode(nonce) == lower);
    } catch (const qel::VoiceWireError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::VoiceWireError::Code::invalidFrame);
    }
}

void checkBinary(const qel::VoiceProofFrame& frame, const char* key, std::size_t min, std::size_t max) {
    try {
        const qel::Bytes bytes = frame.binary(key, min, max);
        QEL_FUZZ_CHECK(bytes.size() >= min && bytes.size() <= max);
        QEL_FUZZ_CHECK(qel::Base64::encode(bytes) == *frame.fields().find(key)->stringValue());
    } catch (const qel::VoiceWireError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::VoiceWireError::Code::invalidFrame);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const char* type = types[data[0] & 3];
    const bool version = (data[0] & 4) != 0;
    try {
        const qel::VoiceProofFrame frame(qel::ByteView(data + 1, size - 1), type, version);
        QEL_FUZZ_CHECK(size - 1 <= qel::VoiceProofFrame::maxFrame);
        QEL_FUZZ_CHECK(*frame.fields().find("type")->stringValue() == type);
        if (version) QEL_FUZZ_CHECK(*frame.fields().find("version")->numberText() == "3");
        try {
            const auto features = frame.features();
            QEL_FUZZ_CHECK(features.size() <= qel::VoiceProofFrame::maxFeatures);
            for (const auto& f : features) QEL_FUZZ_CHECK(!f.empty() && f.size() <= 4 * 32);
        } catch (const qel::VoiceWireError& e) {
            QEL_FUZZ_CHECK(e.code() == qel::VoiceWireError::Code::invalidFrame);
        }
        checkNonce(frame, "nonce");
        checkNonce(frame, "challenge");
        checkBinary(frame, "certificate", 1, 16384);
        checkBinary(frame, "pq_public", 2592, 2592);
        checkBinary(frame, "signature", 8, 72);
        checkBinary(frame, "pq_signature", 4627, 4627);
    } catch (const qel::VoiceWireError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::VoiceWireError::Code::invalidFrame);
    } catch (const qel::GreetingError&) {
    }
    return 0;
}
