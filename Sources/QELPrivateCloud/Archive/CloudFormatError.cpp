/*
 * Turns an error code into its short name, both for lookup and for what().
 */
#include "QELPrivateCloud/Archive/CloudFormatError.h"

namespace qel {

std::string_view CloudFormatError::name(Code code) noexcept {
    switch (code) {
    case Code::code: return "code";
    case Code::header: return "header";
    case Code::size: return "size";
    case Code::scope: return "scope";
    case Code::authentication: return "authentication";
    case Code::integrity: return "integrity";
    case Code::manifest: return "manifest";
    }
    return "code";
}

// The names are string literals, so data() is null-terminated and outlives the error.
const char* CloudFormatError::what() const noexcept { return name(code_).data(); }

}  // namespace qel
