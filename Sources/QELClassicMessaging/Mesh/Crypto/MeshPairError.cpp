/*
 * Maps each error code to a fixed text, so what() allocates nothing and tells the category alone.
 */
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"

namespace qel {

const char* MeshPairError::what() const noexcept {
    switch (code_) {
    case Code::malformed: return "mesh: malformed";
    case Code::headerMismatch: return "mesh: header mismatch";
    case Code::payload: return "mesh: payload";
    case Code::authentication: return "mesh: authentication";
    case Code::codeMismatch: return "mesh: code mismatch";
    case Code::untrusted: return "mesh: untrusted";
    case Code::exhausted: return "mesh: exhausted";
    case Code::budget: return "mesh: budget";
    case Code::replay: return "mesh: replay";
    }
    // Reached with a value outside the enumeration. Without a default case, compilers can warn
    // about an unhandled new code.
    return "mesh";
}

}  // namespace qel
