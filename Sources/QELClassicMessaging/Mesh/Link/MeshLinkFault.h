#pragma once

#include <exception>

namespace qel {

// Why a link ends. The radio closes the link on any of them.
class MeshLinkFault : public std::exception {
public:
    enum class Code {
        protocolViolation,  // refused pieces, malformed or out-of-turn frames
        incompatible,       // another version, missing capabilities, a piece size out of range
        authentication,     // a frame that does not open
        expired,            // a deadline passed, or a sequence number ran out
        congested,          // the send queue is full
    };

    explicit MeshLinkFault(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override;
    friend bool operator==(const MeshLinkFault& a, const MeshLinkFault& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace qel
