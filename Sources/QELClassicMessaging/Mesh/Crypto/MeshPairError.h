#pragma once

#include <exception>

namespace qel {

// The error of the mesh's cryptography and pairing. It carries no user text:
// the node turns pairing failures into its own messages.
class MeshPairError : public std::exception {
public:
    enum class Code {
        malformed,       // a wrong length, a message in the wrong role or phase, a field past the end
        headerMismatch,  // an envelope header that does not match its pair record
        payload,         // an envelope whose payload does not read
        authentication,  // a signature, MAC, commitment or tag check fails; a crypto call fails
        codeMismatch,    // the typed comparison code differs from this device's
        untrusted,       // the peer shows this device's own identity or one that conflicts
        exhausted,       // the stored pairing generation reached its end
        budget,          // a pair record's budget is spent
        replay,          // a pairing identifier seen before, or a generation that does not rise
    };

    explicit MeshPairError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override;
    friend bool operator==(const MeshPairError& a, const MeshPairError& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace qel
