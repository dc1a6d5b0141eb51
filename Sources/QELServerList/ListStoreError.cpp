/*
 * Maps error codes to string literals, so what() can return their null-terminated data().
 */
#include "QELServerList/ListStoreError.h"

namespace qel {

std::string_view ListStoreError::rawValue(Code code) noexcept {
    switch (code) {
    case Code::unavailable: return "unavailable";
    case Code::damaged: return "damaged";
    }
    return "unavailable";
}

}  // namespace qel
