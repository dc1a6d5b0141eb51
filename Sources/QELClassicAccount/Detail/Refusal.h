#pragma once

#include "QELChannel/Frames.h"

#include <exception>
#include <string_view>

namespace qel::detail {

// Whether `error` is the server refusing with `code`.
inline bool refusedWith(std::exception_ptr error, std::string_view code) {
    try {
        std::rethrow_exception(error);
    } catch (const ChannelError& e) {
        return e.code() == ChannelError::Code::refused && e.refusal() && e.refusal()->code == code;
    } catch (...) {
        return false;
    }
}

}  // namespace qel::detail
