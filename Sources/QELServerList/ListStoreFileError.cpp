/*
 * Names the two file failures with string literals, which what() exposes as C strings.
 */
#include "QELServerList/ListStoreFileError.h"

namespace qel {

std::string_view ListStoreFileError::rawValue(Code code) noexcept {
    switch (code) {
    case Code::missing: return "missing";
    case Code::unavailable: return "unavailable";
    }
    return "unavailable";
}

}  // namespace qel
