#pragma once

// Why a device copy of a cloud copy was not released: the two-host proof
// failed or is impossible, or the cloud could not be shown to hold exactly
// the copy the device keeps (the device copy may be the last sound one).

#include "QELPrivateCloud/Proof/CloudProofEvidence.h"

#include <exception>
#include <optional>
#include <string>

namespace qel {

class HorizonRefusal : public std::exception {
public:
    enum class Code { proof, lastCopy };

    static HorizonRefusal proof(CloudProofError error) { return HorizonRefusal(std::move(error)); }
    static HorizonRefusal lastCopy() { return HorizonRefusal(std::nullopt); }

    Code code() const noexcept { return proof_ ? Code::proof : Code::lastCopy; }
    const std::optional<CloudProofError>& proofError() const noexcept { return proof_; }
    // The user text.
    std::string text() const;
    const char* what() const noexcept override;

private:
    explicit HorizonRefusal(std::optional<CloudProofError> proof) : proof_(std::move(proof)) {}
    std::optional<CloudProofError> proof_;
};

}  // namespace qel
