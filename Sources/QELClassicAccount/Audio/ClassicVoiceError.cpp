/*
 * Gives every voice error code the fixed name of its enumerator; a value outside the enum falls
 * through to "audio".
 */
#include "QELClassicAccount/Audio/ClassicVoiceError.h"

namespace qel {

const char* ClassicVoiceError::what() const noexcept {
    switch (code_) {
        case Code::audio: return "audio";
        case Code::invalidFrame: return "invalidFrame";
        case Code::sequenceExhausted: return "sequenceExhausted";
        case Code::unavailable: return "unavailable";
        case Code::alreadyStarted: return "alreadyStarted";
    }
    return "audio";
}

}  // namespace qel
