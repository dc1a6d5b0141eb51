/*
 * Maps the storage kind to its text and back, and an error code to a fixed name; `from` matches
 * the exact text, so other spellings give nothing.
 */
#include "QELPrivateCloud/Requests/CloudR1Values.h"

namespace qel {

namespace CloudR1Kinds {

std::string_view raw(CloudR1Kind kind) noexcept { return kind == CloudR1Kind::temp ? "temp" : "permanent"; }

std::optional<CloudR1Kind> from(std::string_view text) noexcept {
    if (text == "temp") return CloudR1Kind::temp;
    if (text == "permanent") return CloudR1Kind::permanent;
    return std::nullopt;
}

}  // namespace CloudR1Kinds

const char* CloudR1Error::what() const noexcept {
    switch (code_) {
    case Code::unavailable: return "unavailable";
    case Code::readOnly: return "readOnly";
    case Code::invalidReply: return "invalidReply";
    case Code::wrongCode: return "wrongCode";
    case Code::changed: return "changed";
    case Code::tooLarge: return "tooLarge";
    case Code::empty: return "empty";
    }
    // Reached only for a value outside the enumerators, which the switch leaves unhandled.
    return "cloud";
}

}  // namespace qel
