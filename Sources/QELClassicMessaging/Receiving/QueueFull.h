#pragma once

#include "QELChatStore/ChatStoreError.h"

#include <exception>

namespace qel {

// Whether a failure of the store was its refusal of one more held letter or
// kept frame: the letter then stays on the server rather than being lost.
inline bool isQueueFull(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ChatStoreError& e) {
        return e.code() == ChatStoreError::Code::queueFull;
    } catch (...) {
        return false;
    }
}

}  // namespace qel
