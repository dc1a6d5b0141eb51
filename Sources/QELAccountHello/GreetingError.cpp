#include "QELAccountHello/GreetingError.h"

namespace qel {

std::string_view rawValue(GreetingError::Code code) noexcept {
    switch (code) {
    case GreetingError::Code::invalidState: return "invalidState";
    case GreetingError::Code::truncated: return "truncated";
    case GreetingError::Code::lineTooLong: return "lineTooLong";
    case GreetingError::Code::invalidJSON: return "invalidJSON";
    case GreetingError::Code::unsupportedGreeting: return "unsupportedGreeting";
    }
    return "invalidJSON";
}

const char* GreetingError::what() const noexcept {
    // Every raw value is a literal, so its data is NUL-terminated.
    return rawValue(code_).data();
}

}  // namespace qel
