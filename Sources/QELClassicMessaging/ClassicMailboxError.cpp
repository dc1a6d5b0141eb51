/*
 * Maps each error code to fixed text that matches its enumerator's name, as string literals that
 * stay valid after the exception is gone.
 */
#include "QELClassicMessaging/ClassicMailboxError.h"

namespace qel {

const char* ClassicMailboxError::what() const noexcept {
    switch (code_) {
    case Code::keyChanged: return "keyChanged";
    case Code::unknownContact: return "unknownContact";
    case Code::invalid: return "invalid";
    case Code::disconnected: return "disconnected";
    }
    // Reached only by a value outside the enumeration.
    return "invalid";
}

const char* ClassicLocalError::what() const noexcept {
    switch (code_) {
    case Code::vault: return "vault";
    case Code::encoding: return "encoding";
    }
    return "vault";
}

}  // namespace qel
