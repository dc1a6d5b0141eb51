#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

namespace qel {

const char* ClassicTranscriptProblem::what() const noexcept {
    switch (reason_) {
    case Reason::redirect: return "redirect";
    case Reason::status: return "status";
    case Reason::unavailable: return "unavailable";
    case Reason::signedOut: return "signedOut";
    case Reason::ticket: return "ticket";
    case Reason::badTicket: return "badTicket";
    case Reason::noService: return "noService";
    case Reason::certificate: return "certificate";
    case Reason::pin: return "pin";
    case Reason::secure: return "secure";
    case Reason::late: return "late";
    case Reason::broken: return "broken";
    case Reason::badAnswer: return "badAnswer";
    case Reason::longText: return "longText";
    case Reason::cancelled: return "cancelled";
    case Reason::tooLong: return "tooLong";
    case Reason::tooLarge: return "tooLarge";
    case Reason::notVoice: return "notVoice";
    case Reason::tooShort: return "tooShort";
    }
    return "unknown";
}

}  // namespace qel
