#pragma once

#include <exception>

namespace qel {

// The error of the video chunk packets: `invalidFrame` for a bad argument
// (key material lengths, an empty or oversized frame, an MTU out of range, a
// frame id out of order, too many retransmission indexes),
// `sequenceExhausted` once the frame-id or sequence space is used up.
class ClassicVideoPacketError : public std::exception {
public:
    enum class Code { invalidFrame, sequenceExhausted };

    explicit ClassicVideoPacketError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override;

private:
    Code code_;
};

}  // namespace qel
